/*
 * Talks to one camera on a dedicated thread and hands the results to the main loop. The thread
 * sends the planned requests and reports the outcome once; after a success it either fetches a
 * picture whenever FetchSnapshot asks, or feeds the open stream to the multipart parser block by
 * block. Results go through post, which drops them once the session is destroyed. Both threads
 * share the newest picture and two flags under lock_. The session must be destroyed on the loop,
 * since alive_ has no lock.
 */
#include "video/videothread/CameraSession.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "foundation/HTTPClient.h"
#include "foundation/ServiceSocket.h"
#include "model/VideoFrameRegion.h"
#include "platform/AbortSignal.h"
#include "platform/Exception.h"
#include "platform/MainLoop.h"
#include "video/videothread/CameraModels.h"
#include "video/videothread/MJPEGStream.h"

namespace nc {

namespace {

constexpr int32_t ConnectTimeoutMs = 5000;
constexpr int32_t ReceiveTimeoutMs = 20000;
// Replies to the requests before the pictures are short pages.
constexpr int64_t MaxCommandReply = 1 << 20;
constexpr size_t MaxShownContentType = 200;

class THTTPCameraSession final : public ICameraSession {
public:
    THTTPCameraSession(TMainLoop& loop, TVideoWorkerDataFactory data, TCameraSetup setup, TCameraEvents events)
        : loop_(loop),
          data_(std::move(data)),
          setup_(std::move(setup)),
          events_(std::move(events)),
          abort_(std::make_shared<TAbortSignal>()),
          alive_(std::make_shared<bool>(true)),
          thread_([this](std::stop_token stop) { run(stop); }) {}

    // The order matters: clearing alive_ turns callbacks already queued into no-ops, Fire ends a
    // blocking request, and the stop request wakes a wait for the next snapshot. Only then can
    // join return promptly, and it must do so before the members the thread uses go away.
    ~THTTPCameraSession() override {
        *alive_ = false;
        abort_->Fire();
        thread_.request_stop();
        thread_.join();
    }

    // Calls made before the thread picks up the flag merge into one fetch; a call during a running
    // fetch leads to one more. In stream mode nothing reads the flag.
    void FetchSnapshot() override {
        {
            std::lock_guard guard(lock_);
            fetchWanted_ = true;
        }
        wake_.notify_one();
    }

private:
    // --- the session's thread ---------------------------------------------------------------
    void run(std::stop_token stop) {
        TCameraStart start = connect();
        // Both values are read before start is moved into the posted callback. In snapshot mode
        // the first picture travels inside OnStarted, not through OnPicture.
        const bool connected = start.Outcome == TCameraStart::csConnected;
        const bool snapshots = start.SnapshotMode;
        post([this, start = std::move(start)]() mutable { call(events_.OnStarted, std::move(start)); });
        if (!connected) return;
        if (snapshots) {
            fetchSnapshots(stop);
        } else {
            ReadStream(stop);
        }
    }

    // Each client gets the same abort signal, so one Fire reaches whichever is busy.
    // ReceiveTimeout is left to the caller.
    std::unique_ptr<THTTPClient> newClient() {
        auto client = std::make_unique<THTTPClient>(ConfiguredPeerListeners());
        client->ConnectTimeout = ConnectTimeoutMs;
        client->SendTimeout = ConnectTimeoutMs;
        client->IgnoreUnsupportedHeaders = true;
        client->Abort = abort_;
        return client;
    }

    // Turns a std::exception from any step into csFailed, so run has an outcome to report; a
    // picture request answered with anything but 200 gives csRefused instead. ConfigurationSent
    // keeps its value when a later step fails, so the loop still learns that the configuration got
    // through.
    TCameraStart connect() {
        TCameraStart result;
        const DB_VideoFeed& feed = setup_.Feed;
        try {
            if (!IsValidCameraHost(feed.Host))
                throw Exception("The camera's host name \"" + feed.Host + "\" is not valid");
            TMJPGCamParameters mjpgCam;
            if (IsMJPGCamModel(feed.DeviceModel)) {
                auto data = data_(abort_);
                mjpgCam = ReadMJPGCamParameters(data->GetDevice(data->GetEndpoint(feed.EndpointID).DeviceID).Parameters);
            }
            const TCameraPlan plan = PlanCameraRequests(feed, mjpgCam, setup_.NeedsConfig);
            client_ = newClient();
            client_->SetCredentials(plan.Auth, feed.UserName, feed.Password);
            client_->UserAgent = plan.UserAgent;
            client_->MaxBodySize = MaxCommandReply;
            for (const TCameraRequest& request : plan.Before) {
                try {
                    client_->Get(CameraURL(feed.Host, feed.Port, request.Path));
                    if (request.Configuration) result.ConfigurationSent = true;
                } catch (const Exception&) {
                    // An optional request may fail, but an abort must not be swallowed: the thread
                    // would carry on with the next request while the destructor waits in join.
                    if (request.FailsStart || abort_->Fired()) throw;
                }
            }
            client_->ReceiveTimeout = ReceiveTimeoutMs;
            const std::string url = CameraURL(feed.Host, feed.Port, plan.PicturePath);
            result.SnapshotMode = plan.SnapshotMode;
            int status = 0;
            std::string message;
            if (plan.SnapshotMode) {
                snapshotURL_ = url;
                std::string body = getPicture(*client_, url, status, message);
                if (status == 200) result.Picture = ResolveSnapshotPage(std::move(body));
            } else {
                client_->StartGet(url, status, message);
                if (status == 200) {
                    std::optional<std::string> delimiter = BoundaryFromContentType(client_->ContentType());
                    if (!delimiter)
                        throw Exception("The camera's reply of type \"" +
                                        client_->ContentType().substr(0, MaxShownContentType) +
                                        "\" names no multipart boundary");
                    // ReadStream uses the parser unchecked. In stream mode csConnected requires
                    // status 200, so the parser exists by then.
                    parser_.emplace(*delimiter, size_t(VideoFrameMaxPicture));
                }
            }
            result.Outcome = status == 200 ? TCameraStart::csConnected : TCameraStart::csRefused;
            result.Message = message;
        } catch (const std::exception& e) {
            result.Outcome = TCameraStart::csFailed;
            result.Message = e.what();
        }
        if (result.Outcome != TCameraStart::csConnected) client_.reset();
        return result;
    }

    // A whole picture, never more than the frame region holds.
    std::string getPicture(THTTPClient& client, const std::string& url, int& status, std::string& message) {
        client.MaxBodySize = VideoFrameMaxPicture;
        try {
            return client.Get(url, status, message);
        } catch (const Exception& e) {
            // A body beyond MaxBodySize is recognized by its message text; other errors pass on
            // unchanged. The log gets one line per session, the caller an exception each time.
            if (e.Message() != WinHttpErrorMessage(whHeaderSizeOverflow)) throw;
            noteOnce(oversizeLogged_, "Dropped a camera picture larger than " + std::to_string(VideoFrameMaxPicture) +
                                          " bytes");
            throw Exception("The camera's picture is larger than " + std::to_string(VideoFrameMaxPicture) + " bytes");
        }
    }

    // The picture of a snapshot reply; one that is no JPEG picture (a camera's error page that came
    // with status 200) is never published as the camera's picture.
    std::string ResolveSnapshotPage(std::string body) {
        std::string picture = fetchSnapshotPage(std::move(body));
        if (picture.size() < 2 || uint8_t(picture[0]) != 0xFF || uint8_t(picture[1]) != 0xD8)
            throw Exception("The camera's snapshot is no JPEG picture");
        return picture;
    }

    // A body without a picture link is returned as it came. Otherwise one more request goes to the
    // same host and port, for example to /snapPic/a.jpg. A page in that second reply is not
    // followed and fails the caller's JPEG check.
    std::string fetchSnapshotPage(std::string body) {
        std::optional<std::string> path = SnapshotPagePath(body);
        if (!path) return body;
        // The picture the page points at comes without credentials.
        auto client = newClient();
        client->ReceiveTimeout = ReceiveTimeoutMs;
        const std::string url = CameraURL(setup_.Feed.Host, setup_.Feed.Port, "/" + *path);
        int status = 0;
        std::string message;
        std::string picture = getPicture(*client, url, status, message);
        if (status < 200 || status > 299)
            throw Exception("Error receiving response for URL \"" + MaskURLCredentials(url) +
                            "\": the server returned status code " + std::to_string(status) + " (" + message + ").");
        return picture;
    }

    void fetchSnapshots(std::stop_token stop) {
        for (;;) {
            {
                std::unique_lock guard(lock_);
                // The wait returns the predicate's value, so it is false only when a stop was
                // requested with no fetch pending. With one pending the fetch still begins under
                // the fired abort signal, and the stop test after it ends the thread.
                if (!wake_.wait(guard, stop, [this] { return fetchWanted_; })) return;
                fetchWanted_ = false;
            }
            std::string picture, failure;
            try {
                int status = 0;
                std::string message;
                std::string body = getPicture(*client_, snapshotURL_, status, message);
                if (status != 200)
                    throw Exception("The camera answered " + std::to_string(status) + " (" + message + ")");
                picture = ResolveSnapshotPage(std::move(body));
            } catch (const std::exception& e) {
                failure = e.what();
            }
            // The destructor fires the abort before it requests the stop, so a fetch may fail
            // before the stop is visible here. Its failure is then posted, and the alive_ test in
            // post discards it.
            if (stop.stop_requested()) return;
            if (failure.empty()) {
                post([this, picture = std::move(picture)]() mutable { call(events_.OnPicture, std::move(picture)); });
            } else {
                post([this, failure = std::move(failure)]() mutable { call(events_.OnSnapshotFailed, std::move(failure)); });
            }
        }
    }

    void ReadStream(std::stop_token stop) {
        std::string block;
        // The picture is a view into the parser's buffer, valid during this call only; handOver
        // copies it.
        const auto sink = [this](std::string_view picture) { handOver(picture); };
        TMJPEGStreamParser::TStats seen;
        while (client_->ReadBlock(block)) {
            parser_->Feed(block, sink);
            noteDrops(seen);
        }
        if (!stop.stop_requested()) post([this] { call(events_.OnStreamEnded); });
    }

    void noteDrops(TMJPEGStreamParser::TStats& seen) {
        const TMJPEGStreamParser::TStats& now = parser_->Stats();
        // A part too large for the region may take longer to come than a silent stream may last:
        // while its bytes come, the loop hears again now and then that the stream lives.
        constexpr uint64_t AliveEvery = 1 << 20;
        // An event goes out when another oversized part was counted or the skipped bytes cross a
        // multiple of 1,048,576. From 900,000 to 1,100,000 the quotient changes from 0 to 1 and
        // posts; from 1,100,000 to 1,200,000 it stays 1 and does not.
        if (now.Oversize != seen.Oversize || now.OversizeBytes / AliveEvery != seen.OversizeBytes / AliveEvery) {
            if (now.Oversize != seen.Oversize)
                noteOnce(oversizeLogged_, "Dropped a stream part larger than " +
                                              std::to_string(VideoFrameMaxPicture) + " bytes");
            post([this] {
                call(events_.OnPictureTooLarge,
                     "The camera's pictures are larger than " + std::to_string(VideoFrameMaxPicture) + " bytes");
            });
        }
        if (now.NotJpeg != seen.NotJpeg) noteOnce(notJpegLogged_, "Dropped a stream part that is no JPEG picture");
        if (now.BadHeaders != seen.BadHeaders)
            noteOnce(badHeadersLogged_, "Dropped a stream part whose headers exceed " +
                                            std::to_string(TMJPEGStreamParser::MaxHeaderBytes) + " bytes");
        seen = now;
    }

    void noteOnce(bool& logged, const std::string& text) {
        if (logged || !setup_.Log) return;
        logged = true;
        setup_.Log(text);
    }

    // The loop takes the newest picture; one it has not taken yet is replaced.
    void handOver(std::string_view picture) {
        bool post = false;
        {
            std::lock_guard guard(lock_);
            latest_.assign(picture);
            // At most one takeLatest is queued. If three pictures arrive before the loop runs, the
            // first queues the call, the other two overwrite latest_, and the loop gets the third.
            post = !latestQueued_;
            latestQueued_ = true;
        }
        if (post) this->post([this] { takeLatest(); });
    }

    // --- the loop ---------------------------------------------------------------------------
    void takeLatest() {
        std::string picture;
        {
            std::lock_guard guard(lock_);
            // The swap takes the picture without copying it, and clearing the flag under the same
            // lock makes the next picture queue a new call. The lock is released before the
            // handler runs, because the handler may destroy the mutex along with the session.
            picture.swap(latest_);
            latestQueued_ = false;
        }
        call(events_.OnPicture, std::move(picture));
    }

    // The handler may destroy the session, its own copy of the handler included: it runs from a
    // copy, and nothing of the session is touched after it.
    template <class F, class... A>
    static void call(const F& handler, A&&... arguments) {
        F copy = handler;
        copy(std::forward<A>(arguments)...);
    }

    // The queued function owns a share of the flag, so it can be read after the session is gone,
    // and the session's pointer inside work is touched only while the flag is true.
    void post(std::function<void()> work) {
        loop_.post([alive = alive_, work = std::move(work)] {
            if (*alive) work();
        });
    }

    TMainLoop& loop_;
    TVideoWorkerDataFactory data_;
    TCameraSetup setup_;
    TCameraEvents events_;
    std::shared_ptr<TAbortSignal> abort_;
    std::shared_ptr<bool> alive_;  // read and cleared on the loop only

    // The session's thread alone.
    std::unique_ptr<THTTPClient> client_;
    std::optional<TMJPEGStreamParser> parser_;
    std::string snapshotURL_;
    bool oversizeLogged_ = false, notJpegLogged_ = false, badHeadersLogged_ = false;

    std::mutex lock_;
    // The plain std::condition_variable has no wait that takes a stop token.
    std::condition_variable_any wake_;
    std::string latest_;
    bool latestQueued_ = false;
    bool fetchWanted_ = false;

    std::jthread thread_;  // last: everything above exists before it starts
};

}  // namespace

// The factory keeps a reference to loop, which must outlive it and its sessions, and copies data
// into each session. The thread starts in the constructor, so events may be queued before the
// caller holds the pointer.
TCameraSessionFactory HTTPCameraSessions(TMainLoop& loop, TVideoWorkerDataFactory data) {
    return [&loop, data = std::move(data)](const TCameraSetup& setup, TCameraEvents events) {
        return std::unique_ptr<ICameraSession>(std::make_unique<THTTPCameraSession>(loop, data, setup, std::move(events)));
    };
}

}  // namespace nc
