#pragma once
// The embedded HTTP/1.1 server. A few event-loop threads (Limits().IoThreads, one per CPU by
// default) share the connections, each owning those it was given at accept and doing all their
// waiting: idle keep-alive connections, heads and bodies still arriving and replies the client is
// slow to read cost no thread. A quick read (RunsOnIoLoop) is served on the loop that read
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
// (all addresses of this machine are one client) and in all are limited by the descriptors the
// process has, and those on the Unix sockets (the suite's own programs) have a budget of their own,
// per process, that no TCP client can take.
//
// Authenticated paths are checked before their body is read (on the main loop when there is one),
// so a client that may not use them cannot make the server hold its body. Bodies are read into
// memory that grows with what arrives, up to one body's limit per connection and under a smaller
// cap for all connections together, which refuses no body of one read's size (16 KiB) or less: a
// small call is answered while uploads fill it. A body that comes slower than a floor is answered
// 408. The registered action for the path runs on a request thread (MultiThreaded), on a thread
// for peers (RunsOffLoop) or on the main loop's thread, which then gets the request straight from
// the server's loop and runs the authentication procedure too; otherwise the authentication runs
// on the thread that runs the action. What matches no action is a static file under the root path
// (sent from the file, or from a cached compressed copy), else 404. An action that raises gives a
// 500 page. An action may park its request (Park) and complete it later from any thread; a parked
// request holds no thread. Every time-out is read from the server's clock.
//
// This class holds the settings and the sockets; the running server is in foundation/web/
// (WebCore.h tells which file does what).
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/web/WebActions.h"
#include "platform/Sockets.h"

namespace nc {

class TTCPServerSocket;
class TWebCore;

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
    // which runs the authentication and the action, unless runsOffLoop or runsOnIoLoop says
    // otherwise for its path.
    bool AddAction(const std::string& pathInfo, TWebProc proc, bool multiThreaded, bool authenticated,
                   TRunsOffLoopFunc runsOffLoop = {}, TRunsOffLoopFunc runsOnIoLoop = {});
    // Runs once for a request that matches no action, after the authentication, before the
    // static-file step (on the request thread); finishing the response ends the request there.
    // Static files come only from the root path given to Start (empty: none).
    void SetUnknownActionProc(TWebProc proc) { settings_->unknownAction = std::move(proc); }
    void SetAuthenticationConfiguration(TWebRequestAuthenticationProc proc, const std::string& defaultRealm);
    // The computer's name as realm.
    void SetAuthenticationConfiguration(TWebRequestAuthenticationProc proc);

    // Settings; change them before Start.
    const std::string& RootPath() const { return settings_->rootPath; }
    void SetRootPath(const std::string& path) { settings_->rootPath = path; }
    const std::string& DefaultPage() const { return settings_->defaultPage; }
    int FileExpiration() const { return settings_->fileExpiration; }
    void SetFileExpiration(int seconds) { settings_->fileExpiration = seconds; }
    const std::string& ServerBanner() const { return settings_->serverBanner; }
    void SetServerBanner(const std::string& banner) { settings_->serverBanner = banner; }
    const std::string& CompressedExtensions() const { return settings_->compressedExtensions; }
    void SetCompressedExtensions(const std::string& list) { settings_->compressedExtensions = list; }
    // Runs on the request thread after each response was handed over to be sent.
    void SetOnRequestCompleted(TRequestCompletedEvent handler) { settings_->onRequestCompleted = std::move(handler); }
    // Runs on a loop of the server with a line for the log: connections refused for want of
    // descriptors, the first at once, then a count once a minute while refusals go on.
    void SetOnWarning(std::function<void(const std::string& text)> handler) {
        settings_->onWarning = std::move(handler);
    }
    TWebLimits& Limits() { return settings_->limits; }
    // Before Start: which client addresses count as this machine, all of whose addresses share one
    // client's room (ClientOfAddress); by default those the kernel delivers here. For tests that
    // need a client from elsewhere.
    void SetThisMachine(std::function<bool(const TNetAddress&)> isThisMachine) {
        settings_->isThisMachine = std::move(isThisMachine);
    }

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
    TNonceTable& Nonces() { return settings_->nonces; }

    // Runs work on the main loop's thread (at once without a loop, one at a time), waiting for it.
    void RunOnMain(const std::function<void()>& work);
    // Called by an action while it serves the request (on its request thread or the main loop's):
    // the server sends no reply when the action returns; the handle sends it later. Raises outside
    // an action.
    std::shared_ptr<TParkedRequest> Park(TWebRequest& request);
    // Whether the calling thread runs the action that serves request, which may park it.
    bool CanPark(const TWebRequest& request) const;

private:
    // Shared with the running core, which a parked request's handle may keep after the server.
    std::shared_ptr<TWebSettings> settings_;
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
    // While running: the loops, the threads and the connections (foundation/web/WebCore.h).
    std::shared_ptr<TWebCore> core_;
};

}  // namespace nc
