// The video worker's step logic on a manual clock, with a camera the test answers for.
#include "video/videothread/MainFormMJ.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/FileUtil.h"
#include "foundation/IniFile.h"
#include "foundation/ProgramEnvironment.h"
#include "foundation/Setup.h"
#include "model/VideoFrameRegion.h"
#include "platform/Jpeg.h"
#include "platform/SysUtils.h"
#include "tests/support/TempDataDir.h"
#include "tests/video/videothread/MJPEGFixtures.h"

namespace nc {
namespace {

constexpr int32_t DeviceID = 7;

// Answers the form from one feed record. An ID other than the feed's throws, which the bad start
// with "12" relies on; each endpoint belongs to DeviceID, so online reports carry 7.
class TFakeData final : public TVideoWorkerData {
public:
    explicit TFakeData(DB_VideoFeed feed) : feed_(std::move(feed)) {}
    DB_VideoFeed GetVideoFeed(int32_t EndpointID) override {
        if (EndpointID != feed_.EndpointID) throw Exception("Could not find a video feed with the specified ID.");
        return feed_;
    }
    DB_Endpoint GetEndpoint(int32_t EndpointID) override {
        DB_Endpoint e;
        e.EndpointID = EndpointID;
        e.DeviceID = DeviceID;
        return e;
    }
    DB_Device GetDevice(int32_t) override { return {}; }
    void SetDeviceOnlineStatus(int32_t Device, bool IsOnline) override {
        // Online reports can come from a thread other than the test's, so this method and the
        // tests that look at the list both take the lock.
        std::lock_guard guard(lock);
        online.push_back({Device, IsOnline});
    }
    std::mutex lock;
    std::vector<std::pair<int32_t, bool>> online;

private:
    DB_VideoFeed feed_;
};

// A camera whose answers the test gives.
struct TFakeCamera final : ICameraSession {
    TCameraSetup setup;
    TCameraEvents events;
    int fetches = 0;
    bool throwOnFetch = false;
    // Points to the fixture's cameraGone_. The destructor sets it, so a test learns that the form
    // has ended the session without touching the dead object.
    bool* gone;
    TFakeCamera(TCameraSetup s, TCameraEvents e, bool* goneFlag) : setup(std::move(s)), events(std::move(e)), gone(goneFlag) {}
    ~TFakeCamera() override { *gone = true; }
    void FetchSnapshot() override {
        // Thrown before the count goes up, so fetches holds only the requests that were accepted.
        if (throwOnFetch) throw Exception("the camera broke");
        ++fetches;
    }
};

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The shared picture region is named by this ID, so test programs running side by side
        // need different ones. Process 1234567 gets 1000000000 + 234567 * 100 = 1023456700 plus
        // the counter. The largest base, 1099999900, fits an int32_t; beyond 99 tests the IDs
        // would run into the next process's range.
        endpointID_ = 1000000000 + int32_t(getpid() % 1000000) * 100 + counter_++;
        folder_ = GetTempDir() + "worker-" + std::to_string(endpointID_) + "/";
        ForceDirectoryPath(folder_);
        // On success getcwd returns the buffer it was given, so this compares pointers, not paths.
        ASSERT_EQ(getcwd(previousDir_, sizeof previousDir_), previousDir_);
        // The working directory belongs to the whole process, so TearDown has to go back to the
        // previous one.
        ASSERT_EQ(chdir(folder_.c_str()), 0);
        WriteCanvas(320, 240);
        feed_.EndpointID = endpointID_;
        feed_.DeviceModel = "AXIS-CAM";
        feed_.Host = "camera.local";
        feed_.Port = 80;
        data_ = std::make_shared<TFakeData>(feed_);
    }
    void TearDown() override {
        // The form must go first. It is declared before cameraGone_, exitCodes_ and log_, so plain
        // destruction would end those members while the form's callbacks could still write to
        // them.
        form_.reset();
        ASSERT_EQ(chdir(previousDir_), 0);
        RemoveSharedMemoryName(VideoFrameRegionName(endpointID_));
    }

    // Writes the background for status pictures as a plain one-colour JPEG. Its size, 320 x 240
    // from SetUp, differs from the 352 x 288 of the recorded frames, so a test can tell from a
    // status picture which size was used.
    void WriteCanvas(int w, int h) {
        TBitmapData canvas;
        canvas.Width = w;
        canvas.Height = h;
        canvas.Pixels.assign(size_t(w) * size_t(h), 0x203040);
        std::vector<uint8_t> jpeg = EncodeJpeg(canvas);
        ASSERT_TRUE(WriteBytesToFile(folder_ + "VideoCanvas.jpg", jpeg));
    }

    void Start() {
        TVideoWorkerOptions options;
        std::shared_ptr<TFakeData> shared = data_;
        // Each call makes a new view for the form to own, and all views pass their calls on to the
        // same TFakeData. Reports therefore gather in one list whichever view they came through,
        // and the shared pointer keeps that object alive as long as a view exists.
        options.Data = [shared](std::shared_ptr<TAbortSignal>) {
            struct TView final : TVideoWorkerData {
                std::shared_ptr<TFakeData> d;
                DB_VideoFeed GetVideoFeed(int32_t id) override { return d->GetVideoFeed(id); }
                DB_Endpoint GetEndpoint(int32_t id) override { return d->GetEndpoint(id); }
                DB_Device GetDevice(int32_t id) override { return d->GetDevice(id); }
                void SetDeviceOnlineStatus(int32_t id, bool on) override { d->SetDeviceOnlineStatus(id, on); }
            };
            auto view = std::make_unique<TView>();
            view->d = shared;
            return std::unique_ptr<TVideoWorkerData>(std::move(view));
        };
        options.Cameras = [this](const TCameraSetup& setup, TCameraEvents events) {
            // Cleared before the new camera exists. This relies on the form having destroyed the
            // previous session by now: a later destructor would set the flag again, and camera()
            // would hide the new session.
            cameraGone_ = false;
            auto camera = std::make_unique<TFakeCamera>(setup, std::move(events), &cameraGone_);
            // The form owns the session; this plain pointer is good only while cameraGone_ is
            // false, so tests go through camera().
            camera_ = camera.get();
            ++starts_;
            startTicks_.push_back(clock_.NowMs());
            return std::unique_ptr<ICameraSession>(std::move(camera));
        };
        // The code is recorded and the process goes on, so a test can look at the form after it
        // has asked to end.
        options.Terminate = [this](int code) { exitCodes_.push_back(code); };
        options.LogLine = [this](const std::string& line) {
            std::lock_guard guard(logLock_);
            log_.push_back(line);
        };
        form_ = std::make_unique<TMainForm>(loop_, std::move(options));
        ASSERT_TRUE(form_->Initialize({std::to_string(endpointID_)}));
    }

    void ExpectAStallEndsTheWorkerAfter(int64_t idleMs);
    // The open camera, when the last one the form asked for is still there.
    TFakeCamera* camera() { return cameraGone_ ? nullptr : camera_; }

    void Advance(int64_t ms) { loop_.advance(ms); }
    // Lets what off-loop workers report reach the loop.
    void Settle(const std::function<bool()>& done) {
        // The number of rounds is limited, so a report that never comes fails the test and does
        // not hang it.
        for (int i = 0; i < 2000 && !done(); ++i) loop_.runOnce(5);
        ASSERT_TRUE(done());
    }
    void RequestViewer() { RequestVideoFrame(endpointID_); }

    bool Logged(const std::string& text) {
        std::lock_guard guard(logLock_);
        // Compares the whole line, prefix and endpoint ID included. Count below looks only at the
        // end of a line, after a colon and a space.
        const std::string line = "VideoServer (MJPEG VideoThread:" + std::to_string(endpointID_) + "): " + text;
        return std::find(log_.begin(), log_.end(), line) != log_.end();
    }
    size_t Count(const std::string& text) {
        std::lock_guard guard(logLock_);
        return size_t(std::count_if(log_.begin(), log_.end(), [&](const std::string& l) { return l.ends_with(": " + text); }));
    }

    // The region's picture: live flag and bytes (empty when none is new).
    std::vector<uint8_t> Picture(bool liveOnly) {
        // Starting from 0 each time means that the reader claims to have seen nothing, so a
        // picture that is still there can be read again by a second call.
        int32_t id = 0;
        std::vector<uint8_t> frame;
        ReadVideoFrame(endpointID_, liveOnly, id, frame);
        return frame;
    }

    void Connect(bool snapshots = false, std::string picture = {}) {
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_NE(camera(), nullptr);
        TCameraStart start;
        start.Outcome = TCameraStart::csConnected;
        start.SnapshotMode = snapshots;
        start.Picture = std::move(picture);
        // Plays the session's part: the form gets its answer inside this call, so the test can
        // check the result right after it without advancing the clock.
        camera()->events.OnStarted(std::move(start));
    }
    void Fail(TCameraStart::TOutcome outcome, const std::string& message) {
        ASSERT_NE(camera(), nullptr);
        TCameraStart start;
        start.Outcome = outcome;
        start.Message = message;
        camera()->events.OnStarted(std::move(start));
    }

    test::TTempDataDir dataDir_;
    // The loop refers to this clock, so it has to be declared first. Time moves only when a test
    // advances it, which is why waits of minutes take no real time.
    TManualClock clock_{1000000};
    TMainLoop loop_{clock_};
    int32_t endpointID_ = 0;
    std::string folder_;
    char previousDir_[4096];
    DB_VideoFeed feed_;
    std::shared_ptr<TFakeData> data_;
    std::unique_ptr<TMainForm> form_;
    TFakeCamera* camera_ = nullptr;
    // True also before the first start, so camera() gives null until the form has asked for a
    // session.
    bool cameraGone_ = true;
    int starts_ = 0;
    std::vector<int64_t> startTicks_;
    std::vector<int> exitCodes_;
    std::mutex logLock_;
    std::vector<std::string> log_;
    // Static because each test gets a new fixture object; a plain member would give all tests the
    // same ID.
    static inline int counter_ = 0;
};

TEST_F(MainFormTest, StartShowsPleaseWaitAndLogsTheFeed) {
    Start();
    EXPECT_TRUE(Logged("Feed is starting."));
    EXPECT_TRUE(Logged("Feed started."));
    const std::vector<uint8_t> wait = Picture(false);
    int w = 0, h = 0;
    // Reading the size proves that the status picture is a real JPEG drawn on the 320 x 240
    // canvas.
    ASSERT_TRUE(ReadJpegSize(std::string_view(reinterpret_cast<const char*>(wait.data()), wait.size()), w, h));
    EXPECT_EQ(std::pair(w, h), std::pair(320, 240));
    EXPECT_TRUE(Picture(true).empty()) << "a status picture is not live";
    // The first test falls somewhere in a window of 15 to 75 seconds, so only its limits can be
    // checked.
    EXPECT_GE(form_->NextCameraTest() - clock_.NowMs(), 15000);
    EXPECT_LT(form_->NextCameraTest() - clock_.NowMs(), 75000);
}

// A start that fails says why in the log (the program answers a missing ID with its usage).
TEST_F(MainFormTest, BadStartsEndTheProgramAndSayWhy) {
    // No argument, one that is not a number, and an ID that the data does not know.
    const std::vector<std::vector<std::string>> commandLines = {{}, {"abc"}, {"12"}};
    for (const auto& arguments : commandLines) {
        TVideoWorkerOptions options;
        options.Data = [this](std::shared_ptr<TAbortSignal>) {
            return std::unique_ptr<TVideoWorkerData>(std::make_unique<TFakeData>(feed_));
        };
        options.Cameras = [](const TCameraSetup&, TCameraEvents) -> std::unique_ptr<ICameraSession> { return nullptr; };
        options.LogLine = [this](const std::string& line) { log_.push_back(line); };
        TMainForm form(loop_, options);
        EXPECT_FALSE(form.Initialize(arguments)) << arguments.size();
    }
    // Two lines for three starts: the one without arguments logs nothing here.
    ASSERT_EQ(log_.size(), 2u);
    for (const auto& line : log_) EXPECT_NE(line.find("Feed cannot start: "), std::string::npos) << line;
}

// Without viewers, an unreachable camera is tried once 15 to 75 s after the start, then every
// two minutes.
TEST_F(MainFormTest, UnreachableCameraIsTestedAfterTheStartAndThenEveryTwoMinutes) {
    Start();
    const int64_t started = clock_.NowMs();
    // Stops one step before the earliest moment of the test. The next advance ends one step after
    // the latest, 75 s, so the start must lie between the two.
    Advance(15000 - TBaseVideoForm::StepMs);
    EXPECT_EQ(starts_, 0);
    Advance(60000 + 2 * TBaseVideoForm::StepMs);
    ASSERT_EQ(starts_, 1);
    EXPECT_GE(startTicks_[0] - started, 15000);
    EXPECT_TRUE(Logged("Camera starting (test in progress)."));
    Fail(TCameraStart::csFailed, "The server name cannot be resolved.");
    const int64_t failed = clock_.NowMs();
    EXPECT_TRUE(Logged("Could not start camera stream: The server name cannot be resolved."));
    // The two minutes run from the failure, not from the start. This stops one step short of them
    // and the next advance goes one step past.
    Advance(120000 - TBaseVideoForm::StepMs);
    EXPECT_EQ(starts_, 1) << "no retry after 20 s while nobody wants the camera";
    Advance(2 * TBaseVideoForm::StepMs);
    ASSERT_EQ(starts_, 2);
    EXPECT_NEAR(double(startTicks_[1] - failed), 120000.0, 2.0 * TBaseVideoForm::StepMs);
}

// A camera that stays unreachable: its failure is said once at once, then once an hour with a count
// while it repeats; the attempts themselves say nothing meanwhile, a new failure and the camera's
// return are said at once.
TEST_F(MainFormTest, ACameraThatKeepsFailingIsLoggedOnceAnHourWithACount) {
    Start();
    const std::string unresolved = "The server name cannot be resolved.";
    // Waits in pieces of 5 s for the next start, up to 200 s, which covers the two-minute
    // interval, and then fails it. Small pieces keep the clock close to the moment of the start.
    auto attempt = [&](const std::string& message) {
        const int before = starts_;
        for (int i = 0; i < 40 && starts_ == before; ++i) Advance(5000);
        ASSERT_EQ(starts_, before + 1);
        Fail(TCameraStart::csFailed, message);
    };
    auto lines = [&] {
        std::lock_guard guard(logLock_);
        return log_.size();
    };
    attempt(unresolved);
    EXPECT_EQ(Count("Could not start camera stream: " + unresolved), 1u);
    EXPECT_EQ(Count("Activity: Error: " + unresolved), 0u) << "the same failure twice";
    const size_t afterFirst = lines();
    const int64_t firstFailure = clock_.NowMs();
    int repeats = 0;
    // An attempt takes about 120 to 125 s, so stopping 130 s early keeps the last one inside the
    // hour. At that pace some 28 attempts fit, and the check for at least 25 makes sure that the
    // silence was really put to the test.
    while (clock_.NowMs() - firstFailure < TBaseVideoForm::StartFailureReportMs - 130000) {
        attempt(unresolved);
        ++repeats;
    }
    EXPECT_EQ(lines(), afterFirst) << "an hour of attempts that fail the same way";
    EXPECT_GE(repeats, 25);
    // These two attempts carry the clock over the hour. Together they may add just one line, whose
    // count is one more than the repeats of the loop.
    attempt(unresolved);
    attempt(unresolved);
    EXPECT_EQ(lines(), afterFirst + 1);
    EXPECT_TRUE(Logged("Could not start camera stream: " + unresolved + " (" + std::to_string(repeats + 1) +
                       " times since the last report)"));
    // A different message does not wait for the hour, so the log grows by one line at once.
    attempt("Connection refused");
    EXPECT_TRUE(Logged("Could not start camera stream: Connection refused"));
    EXPECT_EQ(lines(), afterFirst + 2);
    // The camera answers again: said at once, and a later failure is new.
    const int before = starts_;
    // The same wait as in attempt, but this start succeeds.
    for (int i = 0; i < 40 && starts_ == before; ++i) Advance(5000);
    Connect();
    EXPECT_TRUE(Logged("Camera started."));
    EXPECT_EQ(form_->Activity(), "Ok");
}

TEST_F(MainFormTest, WantedCameraThatFailsIsRetriedAfterTwentySeconds) {
    Start();
    RequestViewer();
    // A request is noticed by the form's next step, so one step is enough to start the camera.
    Advance(TBaseVideoForm::StepMs);
    ASSERT_EQ(starts_, 1);
    EXPECT_TRUE(Logged("Camera starting."));
    Fail(TCameraStart::csRefused, "Unauthorized");
    EXPECT_EQ(form_->Activity(), "Error: Unauthorized");
    // Three rounds make 15 s, and the advance after them stops one step short of 20 s. Without the
    // repeated requests the camera would no longer be wanted when the retry is due.
    for (int i = 0; i < 3; ++i) {  // the viewer goes on asking
        Advance(5000);
        RequestViewer();
    }
    Advance(5000 - TBaseVideoForm::StepMs);
    EXPECT_EQ(starts_, 1);
    RequestViewer();
    Advance(2 * TBaseVideoForm::StepMs);
    EXPECT_EQ(starts_, 2);
    EXPECT_GE(startTicks_[1] - startTicks_[0], 20000);
}

TEST_F(MainFormTest, ViewerKeepsTheStreamAndItStopsTenSecondsAfterTheLastRequest) {
    Start();
    RequestViewer();
    Advance(TBaseVideoForm::StepMs);
    Connect();
    EXPECT_TRUE(Logged("Camera started."));
    EXPECT_EQ(form_->Activity(), "Ok");
    const std::string& frame = FfmpegRecording().frames[0];
    int64_t lastRequest = 0;
    // Twelve rounds of ten pictures, 500 ms apart, make 60 s. The requests come 5 s apart, well
    // inside the ten seconds that one keeps the stream going.
    for (int i = 0; i < 12; ++i) {  // a minute of streaming, a viewer every 5 s
        RequestViewer();
        lastRequest = clock_.NowMs();
        for (int j = 0; j < 10; ++j) {
            Advance(500);
            ASSERT_NE(camera(), nullptr);
            camera()->events.OnPicture(frame);
        }
    }
    EXPECT_FALSE(Logged("Camera stopping."));
    // From here pictures go on but requests do not, so a stop can only come from the missing
    // viewer. The 15 s limit ends the loop if the stop never happens.
    while (camera()) {
        Advance(TBaseVideoForm::StepMs);
        // The step just taken may have destroyed the session, so it is looked up again.
        if (camera()) camera()->events.OnPicture(frame);
        ASSERT_LT(clock_.NowMs() - lastRequest, 15000);
    }
    EXPECT_NEAR(double(clock_.NowMs() - lastRequest), 10000.0, 2.0 * TBaseVideoForm::StepMs);
    EXPECT_TRUE(Logged("Camera stopping."));
    EXPECT_TRUE(Logged("Camera stopped."));
    // Stopping for want of viewers is normal work and must not end the worker.
    EXPECT_TRUE(exitCodes_.empty());
    // The live pictures were the camera's bytes; closing shows "Please wait..." again.
    EXPECT_TRUE(Picture(true).empty());
}

// A stream that stalls idleMs (ten seconds, or Setup.ini's StreamIdleSeconds) ends the worker.
void MainFormTest::ExpectAStallEndsTheWorkerAfter(int64_t idleMs) {
    Start();
    RequestViewer();
    Advance(TBaseVideoForm::StepMs);
    Connect();
    const int64_t connected = clock_.NowMs();
    camera()->events.OnPicture(FfmpegRecording().frames[0]);
    // Asking before each step keeps the viewer present, so that the lack of pictures is the only
    // thing that can run out. The limit of idleMs + 2000 stops a worker that never ends.
    while (exitCodes_.empty()) {
        RequestViewer();
        Advance(TBaseVideoForm::StepMs);
        ASSERT_LT(clock_.NowMs() - connected, idleMs + 2000);
    }
    EXPECT_EQ(exitCodes_, std::vector<int>{1});
    EXPECT_NEAR(double(clock_.NowMs() - connected), double(idleMs), 2.0 * TBaseVideoForm::StepMs);
    EXPECT_TRUE(Logged("Lost communication with video feed. The feed will be restarted."));
}

TEST_F(MainFormTest, StreamThatStallsTenSecondsEndsTheWorker) { ExpectAStallEndsTheWorkerAfter(10000); }

TEST_F(MainFormTest, StreamIdleSecondsOfSetupIniSetsTheStall) {
    // Written before the form is made, so the setting is in place whenever the form reads it.
    GetSetupIni().WriteInteger("Video Server", "StreamIdleSeconds", 3);
    ExpectAStallEndsTheWorkerAfter(3000);
}

// A camera whose pictures do not fit the region streams all the same: its viewers are told once, by
// a status picture, and the worker does not end as if the stream had stalled (a new one would get
// the same pictures, and end again, for ever).
TEST_F(MainFormTest, PicturesTooLargeForTheRegionAreToldOnceAndTheStreamGoesOn) {
    Start();
    RequestViewer();
    Advance(TBaseVideoForm::StepMs);
    Connect();
    // Kept from one read to the next, unlike in Picture, so Unchanged means that nothing was
    // published since the last read.
    int32_t seen = 0;
    std::vector<uint8_t> frame;
    ASSERT_EQ(ReadVideoFrame(endpointID_, false, seen, frame), TVideoFrameRead::Copied);  // "Please wait..."
    for (int second = 0; second < 30; ++second) {
        camera()->events.OnPictureTooLarge("The camera's pictures are larger than 42467328 bytes");
        const TVideoFrameRead read = ReadVideoFrame(endpointID_, false, seen, frame);
        // The first report replaces "Please wait..." with a status picture. The 29 that follow
        // must leave the region alone, though each still counts as a sign of life from the camera.
        if (second == 0) {
            ASSERT_EQ(read, TVideoFrameRead::Copied);
            EXPECT_TRUE(Picture(true).empty()) << "a status picture";
        } else {
            ASSERT_EQ(read, TVideoFrameRead::Unchanged) << second;
        }
        for (int step = 0; step < 10; ++step) {
            RequestViewer();
            Advance(TBaseVideoForm::StepMs);
        }
    }
    EXPECT_TRUE(exitCodes_.empty());
    ASSERT_NE(camera(), nullptr);
    // A stream that then goes silent has stalled, as any other.
    while (exitCodes_.empty() && clock_.NowMs() < startTicks_.back() + 60000) {
        // Viewers go on asking while the camera says nothing, so the worker ends because of the
        // silence. The loop's limit of 60 s after the start keeps it from running for ever.
        RequestViewer();
        Advance(TBaseVideoForm::StepMs);
    }
    EXPECT_EQ(exitCodes_, std::vector<int>{1});
    EXPECT_EQ(Count("Lost communication with video feed. The feed will be restarted."), 1u);
}

TEST_F(MainFormTest, StreamThatEndsEndsTheWorker) {
    Start();
    RequestViewer();
    Advance(TBaseVideoForm::StepMs);
    Connect();
    // Unlike a stall, the end of the stream acts at once: the exit code is there and the session
    // gone without the clock moving.
    camera()->events.OnStreamEnded();
    EXPECT_EQ(exitCodes_, std::vector<int>{1});
    EXPECT_EQ(camera(), nullptr);
}

// A working camera without viewers is started about every five minutes, gives one picture, and
// is stopped again; the first picture stores the camera's size for later status pictures.
TEST_F(MainFormTest, LivePicturePostponesTheTestAndStoresTheCameraSize) {
    Start();
    // One step beyond the latest moment of the first test, so it has happened wherever in the
    // window it fell.
    Advance(75000 + TBaseVideoForm::StepMs);
    ASSERT_EQ(starts_, 1);
    Connect();
    const std::string& frame = FfmpegRecording().frames[0];
    camera()->events.OnPicture(frame);
    const int64_t live = clock_.NowMs();
    EXPECT_EQ(Picture(true), std::vector<uint8_t>(frame.begin(), frame.end()));
    Advance(TBaseVideoForm::StepMs);
    EXPECT_EQ(camera(), nullptr) << "nobody wants the camera after the test";
    EXPECT_EQ(form_->Resolution().Width, 352);
    EXPECT_EQ(form_->Resolution().Height, 288);
    // The size is in the form at once, but it is stored outside the loop, so the test has to wait
    // until it can be read back.
    Settle([&] {
        int32_t w, h;
        ReadFeedResolution(endpointID_, w, h);
        return w == 352 && h == 288;
    });
    // The stop published "Please wait..." before the size was stored; the next status picture
    // has the camera's size.
    Advance(5 * 60000 - 2 * TBaseVideoForm::StepMs);
    // One step has passed since the live picture, so the clock stands one step short of five
    // minutes. The next advance ends one step past them.
    EXPECT_EQ(starts_, 1);
    Advance(2 * TBaseVideoForm::StepMs);
    ASSERT_EQ(starts_, 2);
    EXPECT_NEAR(double(startTicks_[1] - live), 300000.0, 2.0 * TBaseVideoForm::StepMs);
    const std::vector<uint8_t> wait = Picture(false);
    int w = 0, h = 0;
    ASSERT_TRUE(ReadJpegSize(std::string_view(reinterpret_cast<const char*>(wait.data()), wait.size()), w, h));
    // This start's status picture has the stored camera size and no longer the canvas's 320 x 240.
    EXPECT_EQ(std::pair(w, h), std::pair(352, 288));
}

// A camera that keeps its answer trickling never gets the worker stuck in "Connecting...".
TEST_F(MainFormTest, AStartThatNeverEndsFailsAtItsDeadlineAndIsRetried) {
    Start();
    RequestViewer();
    Advance(TBaseVideoForm::StepMs);
    ASSERT_EQ(starts_, 1);
    EXPECT_EQ(form_->Activity(), "Connecting...");
    // With a deadline of 60 s this makes ten rounds, 50 s in all. The two advances below bring it
    // to 60 s and one step. Requests every 5 s keep the camera wanted, so that only the deadline
    // can end the session.
    for (int64_t waited = 0; waited < TMainForm::StartDeadlineMs - 10000; waited += 5000) {
        Advance(5000);
        RequestViewer();
    }
    EXPECT_EQ(form_->Activity(), "Connecting...");
    EXPECT_NE(camera(), nullptr);
    Advance(5000);
    RequestViewer();
    Advance(5000 + TBaseVideoForm::StepMs);
    EXPECT_EQ(camera(), nullptr) << "the session ends, its calls aborted";
    EXPECT_EQ(form_->Activity(), "Error: The camera did not start its stream within 60 seconds");
    EXPECT_TRUE(Logged("Could not start camera stream: The camera did not start its stream within 60 seconds"));
    RequestViewer();
    Advance(TMainForm::StartRetryMs + TBaseVideoForm::StepMs);
    // Asked again after the retry wait, so that a current request is there when the second start
    // is due.
    RequestViewer();
    Advance(TBaseVideoForm::StepMs);
    EXPECT_EQ(starts_, 2);
}

// The size in a picture's header is the camera's word: one beyond any camera is never the feed's.
TEST_F(MainFormTest, AnImpossiblePictureSizeIsNeverStoredAndStatusPicturesGoOn) {
    std::string frame = FfmpegRecording().frames[0];
    const size_t sof = frame.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // In a baseline frame header the height begins 5 bytes after the marker's first byte and the
    // width 7 bytes after it, high byte first. 0x1F40 is 8000, so the header claims 8000 x 8000
    // while the picture data stays as it was.
    for (size_t at : {sof + 5, sof + 7}) frame[at] = char(0x1F), frame[at + 1] = char(0x40);  // 8000 x 8000
    int w = 0, h = 0;
    ASSERT_TRUE(ReadJpegSize(frame, w, h));
    ASSERT_EQ(std::pair(w, h), std::pair(8000, 8000));
    Start();
    RequestViewer();
    Advance(TBaseVideoForm::StepMs);
    Connect();
    camera()->events.OnPicture(frame);
    // Zero means that no size was taken over from the refused picture.
    EXPECT_EQ(form_->Resolution().Width, 0);
    EXPECT_TRUE(Logged("Picture size 8000x8000 refused as the camera's"));
    // Stored before by a worker that took it: the status picture keeps the background's size.
    WriteFeedResolution(endpointID_, 65000, 65000);
    camera()->events.OnStreamEnded();
    Picture(false);
    form_->PublishStatusFrame("Stopped");
    const std::vector<uint8_t> status = Picture(false);
    ASSERT_FALSE(status.empty());
    ASSERT_TRUE(ReadJpegSize(std::string_view(reinterpret_cast<const char*>(status.data()), status.size()), w, h));
    // Neither the picture's 8000 nor the stored 65000 may reach the status picture, which stays at
    // the size of its canvas.
    EXPECT_EQ(std::pair(w, h), std::pair(320, 240));
}

TEST_F(MainFormTest, DeviceIsReportedOnlineAtTheStartAndAtMostEveryThirtySeconds) {
    Start();
    RequestViewer();
    Advance(TBaseVideoForm::StepMs);
    Connect();
    // The report is made outside the loop, so the test waits for the first one before it counts
    // any more.
    Settle([&] {
        std::lock_guard guard(data_->lock);
        return data_->online.size() == 1;
    });
    // Fifty rounds of 500 ms stay under the thirty seconds, so the log may hold only the report
    // from the start.
    for (int i = 0; i < 50; ++i) {  // 25 s of pictures
        RequestViewer();
        Advance(500);
        camera()->events.OnPicture(FfmpegRecording().frames[0]);
    }
    loop_.runOnce(50);
    {
        std::lock_guard guard(data_->lock);
        EXPECT_LE(data_->online.size(), 2u);
        for (const auto& [device, on] : data_->online) EXPECT_TRUE(device == DeviceID && on);
    }
    EXPECT_EQ(Count("Video device is online"), 1u);
    // Another 10 s brings the total to 35 s: past the first thirty, short of the next, so exactly
    // one more line is due.
    for (int i = 0; i < 20; ++i) {
        RequestViewer();
        Advance(500);
        camera()->events.OnPicture(FfmpegRecording().frames[0]);
    }
    EXPECT_EQ(Count("Video device is online"), 2u);
}

TEST_F(MainFormTest, SnapshotsComeBackToBackAndAFailureStopsTheCamera) {
    Start();
    RequestViewer();
    Advance(TBaseVideoForm::StepMs);
    const std::string& frame = FfmpegRecording().frames[1];
    // A snapshot camera can bring its first picture with the answer to the start. The form shows
    // it and asks for the next without waiting for a step.
    Connect(true, frame);
    EXPECT_EQ(Picture(true), std::vector<uint8_t>(frame.begin(), frame.end()));
    EXPECT_EQ(camera()->fetches, 1) << "the next snapshot is asked for at once";
    // Each picture that arrives leads to one new fetch: 1 + 5 = 6. The step that follows must add
    // none, because the sixth is still unanswered.
    for (int i = 0; i < 5; ++i) camera()->events.OnPicture(frame);
    EXPECT_EQ(camera()->fetches, 6);
    Advance(TBaseVideoForm::StepMs);
    EXPECT_EQ(camera()->fetches, 6) << "one fetch at a time";
    camera()->events.OnSnapshotFailed("timed out");
    EXPECT_EQ(camera(), nullptr);
    EXPECT_TRUE(Picture(true).empty());
    // The viewer's request is only a few seconds old, yet it does not bring the camera back: the
    // failure used it up.
    Advance(3000);
    EXPECT_EQ(starts_, 1) << "wanted again only on a new request";
    RequestViewer();
    Advance(TBaseVideoForm::StepMs);
    EXPECT_EQ(starts_, 2);
}

TEST_F(MainFormTest, ExceptionInAStepEndsTheWorker) {
    Start();
    RequestViewer();
    Advance(TBaseVideoForm::StepMs);
    Connect(true, FfmpegRecording().frames[0]);
    camera()->events.OnPicture(FfmpegRecording().frames[0]);  // the fetch under way ends
    // Set only now, so the earlier fetches succeed and the next picture's fetch is the one that
    // throws. The form must catch that, log it with its class name and end with code 1; otherwise
    // it would come out of OnPicture into the test.
    camera()->throwOnFetch = true;
    camera()->events.OnPicture(FfmpegRecording().frames[0]);
    EXPECT_EQ(exitCodes_, std::vector<int>{1});
    EXPECT_TRUE(Logged("An exception was raised while processing video frames with class TMainForm: the camera broke"));
}

TEST_F(MainFormTest, OneTimeConfigurationIsAskedForUntilItWentThrough) {
    Start();
    RequestViewer();
    Advance(TBaseVideoForm::StepMs);
    EXPECT_TRUE(camera()->setup.NeedsConfig);
    Fail(TCameraStart::csFailed, "refused");
    // Five rounds of 5 s cover the twenty-second retry wait, with a request in each so that the
    // camera stays wanted. The failed start sent no configuration, so the second must ask for it
    // again.
    for (int i = 0; i < 5; ++i) {
        RequestViewer();
        Advance(5000);
    }
    ASSERT_EQ(starts_, 2);
    EXPECT_TRUE(camera()->setup.NeedsConfig);
    TCameraStart start;
    start.Outcome = TCameraStart::csConnected;
    // The session's word that the configuration went through; this is what lets the form stop
    // asking.
    start.ConfigurationSent = true;
    camera()->events.OnStarted(std::move(start));
    camera()->events.OnStreamEnded();
    // Called directly to get a third session at once. The end of the stream has asked the worker
    // to end, but the test's Terminate only records that, so the form is still there.
    form_->ConnectCamera();
    EXPECT_FALSE(camera()->setup.NeedsConfig);
}

}  // namespace
}  // namespace nc
