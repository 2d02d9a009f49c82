#pragma once
// The embedded HTTP/1.1 server. A few event-loop threads (Limits().IoThreads, one per CPU by
// default) share the connections, each owning those it was given at accept and doing all their
// waiting: idle keep-alive connections, heads and bodies still arriving and replies the client is
// slow to read cost no thread. A quick read (RunsOnRequestThread) is served on the loop that read
// it, as an event-driven server does, so that no more threads than CPUs compete for them. Any other
// complete request (head and whole body) goes to a thread: one of the request threads (at most
// Limits().RequestThreads, created on demand), which runs its action and writes the reply. A
// client whose next request comes within Limits().LingerMs is served on by the same thread while
// no other request waits for one; otherwise the connection goes back to its loop (with what is
// left of the reply to send) and the thread is free again. When every thread is busy, complete
// requests wait in a bounded queue; beyond it the server answers 503 with Retry-After and closes.
// Requests of actions that wait on peers (RunsOffLoop) have threads and a queue of their own
// (Limits().OffLoopThreads, MaxQueuedOffLoop), so they never keep other
// requests from a thread. The loops never block and never stop accepting; connections per client
// address and in all are limited.
//
// Authenticated paths are checked before their body is read (on the main loop when there is one),
// so a client that may not use them cannot make the server hold its body. Bodies are read into
// memory that grows with what arrives, up to one body's limit per connection and under a smaller
// cap for all connections together; a body that comes slower than a floor is answered 408. The
// registered action for the path runs on a request thread (MultiThreaded), on a thread for peers
// (RunsOffLoop) or on the main loop's thread, which then gets the request straight from the
// server's loop and runs the authentication procedure too; otherwise the authentication runs on
// the thread that runs the action. What matches no action is a static file under the root path
// (sent from the file, or from a cached compressed copy), else 404. An action that raises gives a
// 500 page. An action may park its request (Park) and complete it later from any thread; a parked
// request holds no thread. Every time-out is read from the server's clock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/DigestAuth.h"
#include "foundation/WebRequest.h"
#include "platform/Clock.h"
#include "platform/Sockets.h"

namespace nc {

class TMainLoop;
class TTCPServerSocket;
class TTCPChildSocket;
class TWebServer;

using TWebProc = std::function<void(TWebServer& server, TWebRequest& request, TWebResponse& response)>;
using TRequestCompletedEvent = TWebProc;

enum TWebRequestAccessType { atAlways = 0, atNever = 1, atCredentials = 2 };

// Called for every authenticated action and every request that matches no action, on a request
// thread (several may run at once) or, for a single-threaded action, on the main loop's thread;
// before the body is read when the body had not come with the head. It may answer the request itself
// (finish the response), set the request's user name, or ask for credentials: entry i of
// passwordList is the password of entry i of userList. accessType starts atAlways and realm as the
// server's default realm.
using TWebRequestAuthenticationProc =
    std::function<void(TWebServer& server, TWebRequest& request, TWebResponse& response,
                       TWebRequestAccessType& accessType, std::string& realm, std::vector<std::string>& userList,
                       std::vector<std::string>& passwordList)>;

// Whether a request waits on a peer or a program, and so runs on the server's threads for such
// requests (never on the main loop, never on a request thread); given the request's path. The same
// form tells which requests of a single-threaded action are quick reads that run off the main loop
// all the same: on the I/O thread that read them, which they must never keep waiting.
using TRunsOffLoopFunc = std::function<bool(const std::string& pathInfo)>;

struct TActionStruct {
    std::string PathInfo;  // an exact path, or a prefix followed by "*"; matched without regard to case
    TWebProc Proc;
    bool MultiThreaded = true;  // run on the request thread; else on the main loop's thread
    bool Authenticated = false;
    TRunsOffLoopFunc RunsOffLoop;  // empty: never
    TRunsOffLoopFunc RunsOnRequestThread;  // quick reads of a single-threaded action; empty: none
};
using TActionArray = std::vector<TActionStruct>;

struct TWebserverBinding {
    uint16_t Port = 0;  // 0 takes any free port (see Port())
    std::string IPAddress;
};

// A request an action parked (TWebServer::Park): the connection waits in the server's loop, holding
// no thread, until Complete sends the reply. Any thread may complete it, once; the handle may
// outlive the server (completing it then does nothing).
class TParkedRequest {
public:
    virtual ~TParkedRequest() = default;
    virtual TWebRequest& Request() = 0;
    // Sends the response and gives the connection back to the server; later calls do nothing.
    virtual void Complete(TWebResponse& response) = 0;
    // True once the client has closed the connection or the server has stopped.
    virtual bool Abandoned() const = 0;
};

class TWebServer {
public:
    // mainLoop: where single-threaded actions run (nullptr: on the request thread, one at a time).
    // clock: what every time-out of the server is read from.
    explicit TWebServer(TMainLoop* mainLoop, IClock& clock = MonotonicClock());
    // Stops the server first.
    ~TWebServer();
    TWebServer(const TWebServer&) = delete;
    TWebServer& operator=(const TWebServer&) = delete;

    // 0.0.0.0 port 80, the current folder as root path, "/" as default page.
    void Start();
    void Start(const std::string& ipAddress, uint16_t port, const std::string& rootPath, const std::string& defaultPage);
    // Raises the socket error when an address cannot be bound; the server then stays stopped.
    void Start(const std::vector<TWebserverBinding>& bindings, const std::string& rootPath,
               const std::string& defaultPage);
    // Before Start: the server listens on a Unix socket at path too (mode 0600, replacing one an
    // earlier run left; removed at Stop). Its requests carry the client's user (TConnectionInfo::
    // PeerUid), for the authentication procedure to judge.
    void SetLocalSocket(std::string path) { local_.path = std::move(path); }
    // Before Start: a second Unix socket at path (the same way), for requests a program relays for
    // someone elsewhere: they carry neither the relay's user nor an address, so they count as coming
    // from outside, and each connection carries one request (TConnectionInfo::Relayed).
    void SetRelaySocket(std::string path) { relay_.path = std::move(path); }
    // Stops accepting, lets the request threads finish what they run and joins them, and closes
    // every connection. Called on the main loop's thread, it runs the loop's work meanwhile, so
    // requests waiting for it can finish.
    void Stop();
    bool Running() const { return socket_ != nullptr; }
    // The port that binding index listens on.
    uint16_t Port(size_t index = 0) const;

    // Actions match in registration order, exact paths before prefixes. Registering while running
    // takes effect for connections handed over afterwards.
    // A request for a single-threaded action goes from the server's loop straight to the main loop,
    // which runs the authentication and the action, unless runsOffLoop or runsOnRequestThread says
    // otherwise for its path.
    bool AddAction(const std::string& pathInfo, TWebProc proc, bool multiThreaded, bool authenticated,
                   TRunsOffLoopFunc runsOffLoop = {}, TRunsOffLoopFunc runsOnRequestThread = {});
    // Runs once for a request that matches no action, after the authentication, before the
    // static-file step (on the request thread); finishing the response ends the request there.
    // Static files come only from the root path given to Start (empty: none).
    void SetUnknownActionProc(TWebProc proc) { unknownAction_ = std::move(proc); }
    void SetAuthenticationConfiguration(TWebRequestAuthenticationProc proc, const std::string& defaultRealm);
    // The computer's name as realm.
    void SetAuthenticationConfiguration(TWebRequestAuthenticationProc proc);

    // Settings; change them before Start.
    const std::string& RootPath() const { return rootPath_; }
    void SetRootPath(const std::string& path) { rootPath_ = path; }
    const std::string& DefaultPage() const { return defaultPage_; }
    int FileExpiration() const { return fileExpiration_; }
    void SetFileExpiration(int seconds) { fileExpiration_ = seconds; }
    const std::string& ServerBanner() const { return serverBanner_; }
    void SetServerBanner(const std::string& banner) { serverBanner_ = banner; }
    const std::string& CompressedExtensions() const { return compressedExtensions_; }
    void SetCompressedExtensions(const std::string& list) { compressedExtensions_ = list; }
    // Runs on the request thread after each response was handed over to be sent.
    void SetOnRequestCompleted(TRequestCompletedEvent handler) { onRequestCompleted_ = std::move(handler); }
    TWebLimits& Limits() { return limits_; }

    int RequestThreadCount();
    // Open connections, complete requests waiting for a request thread, requests of actions that
    // wait on peers (running or waiting), and the memory bodies being received hold (for tests
    // and monitoring).
    size_t ConnectionCount();
    size_t QueuedRequests();
    size_t OffLoopRequests();
    int64_t BodyBytesInFlight();
    // Connections whose reply the loop is still sending, and those the loop holds until their next
    // head has come (ask the loop; 0 when stopped).
    size_t SendingReplies();
    size_t WaitingForHeads();
    // The digest nonces. Fill it before Start; afterwards the server alone touches it.
    TNonceTable& Nonces() { return nonces_; }

    // Runs work on the main loop's thread (at once without a loop, one at a time), waiting for it.
    void RunOnMain(const std::function<void()>& work);
    // Called by an action while it serves the request (on its request thread or the main loop's):
    // the server sends no reply when the action returns; the handle sends it later. Raises outside
    // an action.
    std::shared_ptr<TParkedRequest> Park(TWebRequest& request);
    // Whether the calling thread runs the action that serves request, which may park it.
    bool CanPark(const TWebRequest& request) const;

private:
    struct TCore;
    struct TConnection;
    struct TJob;
    struct TOutput;
    class TParked;
    struct TShard;
    // Where a complete request runs; Here: on the I/O thread that read it.
    enum class TRoute { RequestThread, MainLoop, OffLoopThread, Here };

    // On request threads.
    void Work(TJob& job);
    void GiveBack(TJob& job);
    // Run and Reply: true when the reply is out and the thread may wait for the connection's next
    // request (Linger), which is then in job.
    bool Run(TJob& job);
    bool Linger(TJob& job);
    bool TakeLingered(TJob& job, const std::string& in, size_t headLength);
    void Dispatch(TJob& job, TWebRequest& request, TWebResponse& response);
    bool Authenticate(TWebRequest& request, TWebResponse& response);
    bool Reply(TJob& job, TWebResponse& response);
    TOutput BuildOutput(const TWebRequest& request, TWebResponse& response);
    std::shared_ptr<const std::string> PackedCopy(const std::string& path, int fd, int64_t size, int64_t mtime);

    // On the server's loop thread. Calls that may close the connection are marked: the caller
    // does not touch it afterwards.
    void LoopThreadBody(TShard& shard, std::promise<void>& ready);
    TMainLoop& Loop();
    void Adopt(std::unique_ptr<TConnection> c);
    void WatchListeners(bool on);
    void PauseAccepting();
    void AcceptAll(int listener);
    TConnection* Find(uint64_t id);
    void Rewatch(TConnection& c, uint32_t events);
    void OnEvent(uint64_t id, uint32_t events);
    void ReadSome(TConnection& c);                               // may close
    void QueueBodyRead(TConnection& c);
    void PumpBodies();                                           // may close
    void Advance(TConnection& c);                                // may close
    void StartRequest(TConnection& c, std::string head);         // may close
    TRoute RouteOf(const TActionArray& actions, const TWebRequest& request) const;
    void ReadBody(TConnection& c);
    void Submit(TConnection& c, bool authenticateOnly);          // may close
    bool SubmitToMain(TConnection& c, bool authenticateOnly);
    void RunHere(TConnection& c);                                // may close
    void Authenticated(uint64_t id);
    std::shared_ptr<TWebRequest> TakeRunAhead(TConnection& c);
    // seq: the request's on its connection (one run ahead keeps its reply until its turn).
    void Replied(uint64_t id, uint64_t seq, TOutput out, int written);
    void Parked(uint64_t id, uint64_t seq, std::shared_ptr<TParked> parked);
    void SendParked(uint64_t id, uint64_t seq, TOutput out);
    void Flush(TConnection& c);                                  // may close
    void Resume(uint64_t id, std::string received);             // may close
    void Sent(TConnection& c);                                   // may close
    void NextRequest(TConnection& c);                            // may close
    void Fail(TConnection& c, int status, bool http10);          // closes
    void ChargeBody(TConnection& c);
    bool BodyFits(int64_t more) const;
    void Uncharge(TConnection& c);
    void Drop(uint64_t id, bool graceful);
    void Sweep();
    size_t CountInLoop(int state);

    TMainLoop* mainLoop_;
    IClock& clock_;
    std::mutex mainLock_;  // stands in for the main thread when there is no loop

    std::string rootPath_;
    std::string defaultPage_;
    std::string defaultRealm_;
    std::string serverBanner_ = "WebSrv/1.3 (HTTP/1.1)";
    std::string compressedExtensions_ = "js;htm;html;txt;css";
    int fileExpiration_ = 0;
    TWebLimits limits_;
    TWebProc unknownAction_;
    TRequestCompletedEvent onRequestCompleted_;
    TWebRequestAuthenticationProc authenticationProc_;
    TNonceTable nonces_;

    std::mutex actionsLock_;
    std::shared_ptr<const TActionArray> actions_ = std::make_shared<TActionArray>();

    std::mutex noncesLock_;

    std::unique_ptr<TTCPServerSocket> socket_;
    // A Unix socket the server listens on besides TCP (none while path is empty).
    struct TUnixListener {
        std::string path;
        TSocketHandle fd = INVALID_SOCKET_HANDLE;
        uint64_t inode = 0;  // of the socket file this server made
        void Open();         // raises
        void Close();
    };
    TUnixListener local_, relay_;
    std::shared_ptr<TCore> core_;
};

}  // namespace nc
