#pragma once
// The embedded HTTP/1.1 server. One connection thread accepts connections and hands each to one of
// at most 50 request threads (created on demand, kept until the server stops); a request thread
// serves its connection request after request (keep-alive) until the client closes it, asks to
// close it or stays silent past the header time-out. While all 50 are busy the connection thread
// waits and accepts nothing more.
//
// A request's head and body are read whole on its request thread. The registered action for its
// path then runs on the request thread (MultiThreaded) or on the main loop's thread through
// TMainLoop::invoke; the authentication procedure always runs on the main loop's thread, so it and
// the single-threaded actions never run at the same time. What matches no action is a static file
// under the root path, else 404. An action that raises gives a 500 page. Nothing in an idle server
// wakes up: threads sleep in poll or on a condition variable.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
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

// Called for every authenticated action and every request that matches no action. It may answer
// the request itself (finish the response), set the request's user name, or ask for credentials:
// entry i of passwordList is the password of entry i of userList. accessType starts atAlways and
// realm as the server's default realm.
using TWebRequestAuthenticationProc =
    std::function<void(TWebServer& server, TWebRequest& request, TWebResponse& response,
                       TWebRequestAccessType& accessType, std::string& realm, std::vector<std::string>& userList,
                       std::vector<std::string>& passwordList)>;

struct TActionStruct {
    std::string PathInfo;  // an exact path, or a prefix followed by "*"; matched without regard to case
    TWebProc Proc;
    bool MultiThreaded = true;  // run on the request thread; else on the main loop's thread
    bool Authenticated = false;
};
using TActionArray = std::vector<TActionStruct>;

struct TWebserverBinding {
    uint16_t Port = 0;  // 0 takes any free port (see Port())
    std::string IPAddress;
};

class TWebServer {
public:
    static constexpr int MaxRequestThreads = 50;

    // mainLoop: where single-threaded actions and the authentication run (the process's main loop
    // when null). Without any loop they run on the request thread, one at a time.
    explicit TWebServer(TMainLoop* mainLoop = nullptr, IClock& clock = MonotonicClock());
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
    // Stops accepting, wakes every waiting thread and joins them. Called on the main loop's
    // thread, it runs the loop's work meanwhile, so requests waiting for it can finish.
    void Stop();
    bool Running() const { return socket_ != nullptr; }
    // The port that binding index listens on.
    uint16_t Port(size_t index = 0) const;

    // Actions match in registration order, exact paths before prefixes. Registering while running
    // takes effect for connections handed over afterwards.
    bool AddAction(const std::string& pathInfo, TWebProc proc, bool multiThreaded, bool authenticated);
    // Runs once for a request that matches no action, after the authentication, before the
    // static-file step (on the request thread); finishing the response ends the request there.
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
    // Runs on the request thread after each response was sent.
    void SetOnRequestCompleted(TRequestCompletedEvent handler) { onRequestCompleted_ = std::move(handler); }
    TWebLimits& Limits() { return limits_; }

    int RequestThreadCount();
    // The digest nonces; touched on the main loop's thread only.
    TNonceTable& Nonces() { return nonces_; }

private:
    struct TRequestThread;

    void ConnectionThreadBody();
    bool HandOver(TTCPChildSocket* connection);
    void RequestThreadBody(TRequestThread& thread);
    // true when the connection was detached
    bool Serve(TRequestThread& thread, TTCPChildSocket& connection);
    void Dispatch(TRequestThread& thread, TWebRequest& request, TWebResponse& response);
    bool Authenticate(TWebRequest& request, TWebResponse& response);
    bool AuthenticateOnMain(TWebRequest& request, TWebResponse& response);
    template <class F>
    auto OnMain(F&& work);
    bool SendResponse(TTCPChildSocket& connection, const TRequestThread& thread, TWebRequest& request,
                      TWebResponse& response);
    void SendStatus(TTCPChildSocket& connection, int status, bool http10);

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

    std::unique_ptr<TTCPServerSocket> socket_;
    std::unique_ptr<TWakeEvent> stop_;
    std::atomic<bool> stopping_{false};
    std::jthread connectionThread_;
    std::mutex poolLock_;
    std::condition_variable idle_;  // a request thread became idle
    std::vector<std::unique_ptr<TRequestThread>> pool_;
};

}  // namespace nc
