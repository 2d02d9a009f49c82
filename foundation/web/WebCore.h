#pragma once
// The running HTTP server behind TWebServer, read one part at a time:
// - WebConnections.cpp: the I/O loops (TIoShard) and the connections each owns: accepting, heads,
//   bodies, the time-outs of each connection, refusals and closing.
// - WebRoutes.cpp: where a complete request runs (TRoute), with one job type per road: a request
//   thread or a thread for requests that wait on peers (TThreadJob), the main loop (TMainJob), or
//   the I/O loop that read it (TIoLoopJob); and what every road runs alike: the login check, the
//   action, the static file.
// - WebReplies.cpp: replies back to their connection's loop, sent in the order the client sent the
//   requests; parked requests.
// - WebLimits.h, WebOutput.h: what clients may hold together, and how a reply is made and written.
// - WebCore.cpp: starting and stopping the loops and threads, and the counts for monitoring.
// A connection belongs to the I/O loop that it was handed to; everything else reaches it by
// posting to that loop with the connection's id, and a connection that is gone by then is no more.
#include <sys/epoll.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "foundation/WorkQueue.h"
#include "foundation/web/WebActions.h"
#include "foundation/web/WebLimits.h"
#include "foundation/web/WebOutput.h"
#include "platform/MainLoop.h"
#include "platform/OncePerPeriod.h"
#include "platform/Sockets.h"

namespace nc {

class TWebCore;
class TParkedReply;

// Where a complete request runs.
enum class TRoute {
    RequestThread,  // one of the request threads
    MainLoop,       // the main loop's thread (single-threaded actions)
    OffLoopThread,  // a thread for requests that wait on peers (TActionStruct::RunsOffLoop)
    IoLoop,         // the I/O loop that read it (TActionStruct::RunsOnIoLoop)
};

struct TWebConnection {
    // Draining: the reply that ended the connection is out and its sending side shut; what the
    // client still sends is read and dropped until it closes (TWebCore::Drain).
    enum TState { Head, Authenticating, Body, Working, Sending, Parked, Draining };
    uint64_t id = 0;
    int fd = -1;
    TConnectionInfo info;
    TAdmissionKey admitted;  // who it counts against
    TState state = Head;
    uint32_t watching = 0;
    std::string in;  // received and not yet taken: a head and what came with it
    size_t scanned = 0;
    std::shared_ptr<TWebRequest> request;
    std::shared_ptr<const TActionArray> actions;
    bool authenticated = false;
    TRoute route = TRoute::RequestThread;
    TRequestBody body;
    int64_t bodyLength = 0;
    int64_t charged = 0;  // body bytes counted in TWebCore::bodies
    TWebOutput out;
    int64_t acceptedAt = 0;
    int64_t deadline = 0;      // of the head, the body's next bytes or the reply's progress
    int64_t bodyDeadline = 0;  // of the whole body, or of the whole drain
    int64_t rateWindowStart = 0;  // the body's rate is judged over windows from here
    int64_t rateWindowBytes = 0;
    bool awaitingBodyTurn = false;  // in TIoShard::bodyTurns
    // The client sends no more (it closed, or shut down its sending side after its last request):
    // what it sent whole is still answered, and the connection closes once nothing of it is left.
    // What it sent before its end may still wait in the socket (a parked request hears the end
    // before what is behind it is read).
    bool inputEnded = false;
    int64_t drained = 0;  // bytes read and dropped while Draining
    // Held weakly: once the action lets go of a handle it never completed, no reply will come.
    std::weak_ptr<TParkedReply> parked;
    // Requests the client sent behind the one under way that the main loop runs right after it
    // (TWebCore::TakeRunAhead), oldest first; each becomes the one under way once the reply
    // before it is out.
    struct TAhead {
        uint64_t seq;
        std::shared_ptr<TWebRequest> request;
        std::optional<TWebOutput> out;       // its reply, once made
        std::weak_ptr<TParkedReply> parked;  // parked, its reply still to come
        bool isParked = false;
    };
    std::deque<TAhead> ahead;
    uint64_t seq = 0;  // of the request under way
    uint64_t lastSeq = 0;
    TAhead* Ahead(uint64_t s) {
        for (TAhead& a : ahead)
            if (a.seq == s) return &a;
        return nullptr;
    }
};

// A request on its way through an action (or its login check), away from its connection. Each
// road has its own kind, which says where the reply goes once it is made.
struct TWebJob {
    // With a copy of what it needs of the connection's request under way.
    explicit TWebJob(const TWebConnection& c)
        : id(c.id), seq(c.seq), fd(c.fd), authenticated(c.authenticated), request(c.request), actions(c.actions) {}
    virtual ~TWebJob() = default;
    // Takes the reply once made. True when the calling thread may wait for the connection's next
    // request itself (TWebCore::Linger), which is then in the job.
    virtual bool Deliver(TWebCore& core, std::shared_ptr<TWebOutput> out) = 0;

    uint64_t id;
    uint64_t seq;  // of the request on its connection
    int fd;
    bool authenticated;  // the login was checked already
    std::shared_ptr<TWebRequest> request;
    std::shared_ptr<const TActionArray> actions;
    std::shared_ptr<TParkedReply> parked;
    int64_t charged = 0;  // body bytes counted in TWebCore::bodies, given back once the request is done
};

// On a request thread or a thread for peers. The loop leaves the connection alone meanwhile, so the
// reply is written at once.
struct TThreadJob final : TWebJob {
    using TWebJob::TWebJob;
    bool Deliver(TWebCore& core, std::shared_ptr<TWebOutput> out) override;
    // The loop has stopped watching the connection: the thread may wait a little for the client's
    // next request itself rather than hand the connection back after each reply. What it then
    // needs of the connection comes along.
    bool mayLinger = false;
    TConnectionInfo info;
    int64_t acceptedAt = 0;
};

// On the main loop's thread. Counts as not done (ticket) until its reply is handed back; the
// replies of one pass of the main loop go to the I/O loops together.
struct TMainJob final : TWebJob {
    TMainJob(const TWebConnection& c, std::shared_ptr<void> ticket) : TWebJob(c), ticket(std::move(ticket)) {}
    bool Deliver(TWebCore& core, std::shared_ptr<TWebOutput> out) override;
    std::shared_ptr<void> ticket;
    // Run ahead of the reply before it: its reply goes to the loop, never to the socket.
    bool ahead = false;
};

// On the I/O loop that read it: the reply stays here for the loop to go on with.
struct TIoLoopJob final : TWebJob {
    using TWebJob::TWebJob;
    bool Deliver(TWebCore& core, std::shared_ptr<TWebOutput> out) override;
    std::shared_ptr<TWebOutput> out;
    int written = -1;
};

// The handle of a parked request. It holds the server's core only weakly: once the server has
// stopped, completing does nothing. Everything Complete uses is the core's own.
class TParkedReply final : public TParkedRequest {
public:
    TParkedReply(std::weak_ptr<TWebCore> core, uint64_t id, uint64_t seq, std::shared_ptr<TWebRequest> request)
        : core_(std::move(core)), id_(id), seq_(seq), request_(std::move(request)) {}
    // One never completed tells its connection that no reply will come.
    ~TParkedReply() override;
    TWebRequest& Request() override { return *request_; }
    void Complete(TWebResponse& response) override;
    bool Abandoned() const override { return abandoned_.load(); }
    bool InputEnded() const override { return inputEnded_.load(); }
    void OnInputEnded(std::function<void()> handler) override;

    // No reply can reach the client, which sends no more either.
    void Abandon();
    void EndInput();
    // The loop has taken the connection as parked: a completion that came first is sent now.
    std::optional<TWebOutput> Arm();

private:
    std::weak_ptr<TWebCore> core_;
    uint64_t id_;
    uint64_t seq_;
    std::shared_ptr<TWebRequest> request_;
    std::mutex lock_;
    bool armed_ = false;
    bool done_ = false;
    std::optional<TWebOutput> stashed_;
    std::function<void()> onInputEnded_;
    std::atomic<bool> abandoned_{false};
    std::atomic<bool> inputEnded_{false};
};

// One I/O loop and the connections it owns; all but the posting lock are its thread's alone.
struct TIoShard {
    size_t index = 0;
    std::jthread thread;
    // Posting goes through here so that nothing posts to a loop that is gone.
    std::mutex loopLock;
    TMainLoop* loop = nullptr;
    bool Post(std::function<void()> work) {
        std::lock_guard lock(loopLock);
        if (!loop) return false;
        loop->post(std::move(work));
        return true;
    }

    TMainLoop* ioLoop = nullptr;  // the same, for the loop thread itself
    std::unordered_map<uint64_t, std::unique_ptr<TWebConnection>> connections;
    // Connections whose body is to be read on, in turn; a read of them is posted while any wait.
    std::deque<uint64_t> bodyTurns;
    bool bodyPumpPosted = false;
    TimerId sweep = 0;  // runs while there are connections: an idle loop sleeps
    uint64_t reading = 0;  // the connection ReadSome reads on, which goes on after a quick read
};

// The sockets a server listens on; its owner opens and closes them.
struct TWebListeners {
    std::vector<TSocketHandle> tcp;
    TSocketHandle local = INVALID_SOCKET_HANDLE;  // requests carry the client's user
    TSocketHandle relay = INVALID_SOCKET_HANDLE;  // requests relayed for someone elsewhere
};

class TWebCore : public std::enable_shared_from_this<TWebCore> {
public:
    // server: what actions are given; it stops this core before it goes.
    TWebCore(TWebServer& server, std::shared_ptr<TWebSettings> settings, TWebListeners listeners);

    // WebCore.cpp
    void Start();
    // Lets what runs finish, drops what waits, closes every connection and joins every thread.
    void Stop();
    size_t CountInLoop(TWebConnection::TState state);
    // Posts work to the loop that owns connection id; false when that loop is gone.
    bool Post(uint64_t id, std::function<void()> work);

    // WebRoutes.cpp
    std::shared_ptr<TParkedRequest> Park(TWebRequest& request);
    bool CanPark(const TWebRequest& request) const;

    TWebServer& server;
    const std::shared_ptr<TWebSettings> settings;
    TMainLoop* const mainLoop;
    IClock& clock;
    const TWebLimits& limits;
    const TWebListeners listeners;

    // Requests in general; and those that wait on peers, which must never keep the others from a
    // thread. Their threads start as requests come. A request thread lingering on its connection
    // gives it back when another request waits for a thread (WorkWaiting).
    std::unique_ptr<TWorkQueue> requests;
    // A kind of request for peers (its path names the operation and so the peer it waits on) is a
    // share: one whose peer does not answer keeps no other kind from a place or a thread.
    std::unique_ptr<TWorkQueue> offLoop;
    // A connection's id carries the I/O loop that owns it in its low bits.
    static constexpr uint64_t ShardBits = 3;
    static constexpr uint64_t ShardMask = (uint64_t(1) << ShardBits) - 1;
    static constexpr size_t MaxShards = size_t(1) << ShardBits;
    std::vector<std::unique_ptr<TIoShard>> shards;
    // Requests running on the I/O loops (Stop waits for them: they may wait for the main loop), and
    // whether the server stops, which starts no more.
    std::atomic<size_t> runningOnIoLoops{0};
    std::atomic<bool> stopping{false};
    TAdmission admission;
    TBodyMemory bodies;
    // Requests handed straight to the main loop and not yet done there (or dropped by it).
    std::atomic<size_t> onMain{0};
    TPackedFiles packed;

    // Edge-triggered, once for the connection's life: every state reads or writes until the socket
    // has no more, so no change of the watch is needed from request to request.
    static constexpr uint32_t ConnectionEvents = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    // While a request thread has the connection and may read from it: no readiness wakes the loop.
    static constexpr uint32_t NoConnectionEvents = EPOLLET;
    static constexpr size_t ReadChunk = 16384;

    // ---- WebConnections.cpp: on an I/O loop's thread. Calls that may close the connection are
    // marked: the caller does not touch it afterwards.
    void LoopThreadBody(TIoShard& shard, std::promise<void>& ready);
    TIoShard& Shard();
    TMainLoop& Loop();
    TWebConnection* Find(uint64_t id);
    void Adopt(std::unique_ptr<TWebConnection> c);
    void WatchListeners(bool on);
    void PauseAccepting();
    void AcceptAll(int listener);
    // A connection just accepted: who it is, and the room it counts against.
    struct TAccepted {
        int fd;
        TConnectionInfo info;
        TAdmissionKey key;
    };
    static constexpr size_t AcceptBatch = 32;
    void IdentifyTcpClients(std::vector<TAccepted>& batch);
    // Admits it and hands it to a loop, or refuses it at once.
    void Take(TAccepted& a);
    void RefuseAtOnce(int fd);
    void Rewatch(TWebConnection& c, uint32_t events);
    void OnEvent(uint64_t id, uint32_t events);
    void ReadSome(TWebConnection& c);                        // may close
    void QueueBodyRead(TWebConnection& c);
    void PumpBodies();                                       // may close
    void Advance(TWebConnection& c);                         // may close
    void StartRequest(TWebConnection& c, std::string head);  // may close
    void ReadBody(TWebConnection& c);
    void Authenticated(uint64_t id);
    // ended: the client's input ended after what was received.
    void Resume(uint64_t id, std::string received, bool ended);  // may close
    void NextRequest(TWebConnection& c);                     // may close
    void InputEnded(TWebConnection& c);                      // may close
    void HearParkedEnd(TWebConnection& c);                   // may close
    bool WholeHeadWaits(const TWebConnection& c) const;
    void Fail(TWebConnection& c, int status, bool http10);   // closes
    void ChargeBody(TWebConnection& c);
    bool BodyFits(int64_t more) const;
    void Uncharge(TWebConnection& c);
    // graceful: the reply that ends the connection is out, and the client may still be sending
    // (Draining); else closed at once.
    void Drop(uint64_t id, bool graceful);
    void AbandonParked(TWebConnection& c);
    void Drain(TWebConnection& c);  // may close
    void Sweep();
    // On the accepting loop: a connection refused, said at once and then as a count a period.
    enum TRefusal { PerAddress, FromThisMachine, TcpInAll, PerProcess, SocketsInAll, NoDescriptor, RefusalKinds };
    void Refused(TRefusal kind, const std::string& who);
    void ReportRefusals();

    // ---- WebRoutes.cpp
    // The request a head makes, with the checks every road runs before anything of it does (a
    // method the server knows, a framing it can read, one Host): 0, or the status to refuse it with
    // (request is then set where the head could be read at all).
    int ReadRequest(std::string head, const TConnectionInfo& info, int64_t acceptedAt,
                    std::shared_ptr<TWebRequest>& request) const;
    TRoute RouteOf(const TActionArray& actions, const TWebRequest& request) const;
    // On the loop: a complete request (Submit), or the login check of one whose body is still to
    // come (SubmitLoginCheck).
    void Submit(TWebConnection& c);           // may close
    void SubmitLoginCheck(TWebConnection& c);  // may close
    bool SubmitToMain(TWebConnection& c, bool loginCheck);
    std::shared_ptr<TWebRequest> TakeRunAhead(TWebConnection& c);
    void RunOnIoLoop(TWebConnection& c);  // may close
    // Where the job runs. Run: true when the reply is out and the thread may wait for the
    // connection's next request (Linger), which is then in job.
    void Work(TThreadJob& job);
    void GiveBack(TWebJob& job);
    bool Run(TWebJob& job);
    void CheckLogin(TWebJob& job);
    void Dispatch(TWebJob& job, TWebRequest& request, TWebResponse& response);
    bool Authenticate(TWebRequest& request, TWebResponse& response);
    bool Reply(TWebJob& job, TWebResponse& response);
    bool Linger(TThreadJob& job);
    bool TakeLingered(TThreadJob& job, const std::string& in, size_t headLength);

    // ---- WebReplies.cpp: on the connection's loop (the Post* calls from anywhere).
    void PostReplied(uint64_t id, uint64_t seq, std::shared_ptr<TWebOutput> out, int written);
    void RepliedOnMain(uint64_t id, uint64_t seq, std::shared_ptr<TWebOutput> out, int written,
                       std::shared_ptr<void> ticket);
    // seq: the request's on its connection (one run ahead keeps its reply until its turn).
    void Replied(uint64_t id, uint64_t seq, TWebOutput out, int written);  // may close
    void Parked(uint64_t id, uint64_t seq, std::shared_ptr<TParkedReply> parked);
    void SendParked(uint64_t id, uint64_t seq, TWebOutput out);            // may close
    void Unanswered(uint64_t id, uint64_t seq);                            // may close
    void Flush(TWebConnection& c);                                          // may close
    void Sent(TWebConnection& c);                                           // may close

private:
    // Main loop only: the replies its requests of this pass wrote, handed to the I/O loops
    // together at the end of the pass, one wake-up instead of one per reply.
    struct TRepliedOnMain {
        uint64_t id;
        uint64_t seq;
        std::shared_ptr<TWebOutput> out;
        int written;
        std::shared_ptr<void> ticket;
    };
    std::vector<TRepliedOnMain> repliedOnMain_;

    // The first loop's: it accepts and hands connections round to the loops.
    uint64_t nextId_ = 1;
    size_t nextShard_ = 0;
    int reserveFd_ = -1;
    bool acceptPaused_ = false;
    struct TRefusals {
        size_t count[RefusalKinds] = {};
        std::string who[RefusalKinds];  // the last client refused, by kind
        int64_t since = 0;
        TimerId timer = 0;  // runs while refusals come
    } refusals_;
    std::vector<TAccepted> accepted_;
    std::vector<TPeerQuestion> questions_;
    // Calls from this machine whose account the kernel could not be asked for.
    TOncePerPeriod unasked_{60000};
    void Unasked(const std::string& why);
};

}  // namespace nc
