#pragma once
// What the embedded HTTP server is given to serve: the actions with the paths they answer and
// where each runs, the login procedure, a parked request's handle, and the settings every part of
// a running server reads (TWebSettings). Plain data and callbacks; no thread of its own.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/DigestAuth.h"
#include "foundation/WebRequest.h"
#include "platform/Clock.h"
#include "platform/Sockets.h"

namespace nc {

class TMainLoop;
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

// Given a request's path, whether it takes a road of its own (see TActionStruct).
using TRunsOffLoopFunc = std::function<bool(const std::string& pathInfo)>;

struct TActionStruct {
    std::string PathInfo;  // an exact path, or a prefix followed by "*"; matched without regard to case
    TWebProc Proc;
    bool MultiThreaded = true;  // run on the request thread; else on the main loop's thread
    bool Authenticated = false;
    // Requests that wait on a peer or a program: they run on the server's threads for such requests
    // (never on the main loop, never on a request thread). Empty: none.
    TRunsOffLoopFunc RunsOffLoop;
    // Quick reads of a single-threaded action: with a main loop they run off it all the same, on
    // the I/O loop that read them, which they must never keep waiting. Empty: none.
    TRunsOffLoopFunc RunsOnIoLoop;
};
using TActionArray = std::vector<TActionStruct>;

// The action for path: exact paths first, then prefixes, each in registration order.
const TActionStruct* FindAction(const TActionArray& actions, const std::string& path);

struct TWebserverBinding {
    uint16_t Port = 0;  // 0 takes any free port (see TWebServer::Port())
    std::string IPAddress;
};

// A request an action parked (TWebServer::Park): the connection waits in the server's loop, holding
// no thread, until Complete sends the reply. Any thread may complete it, once; the handle may
// outlive the server (completing it then does nothing). Letting go of the handle without completing
// it closes the connection, which could carry nothing more.
class TParkedRequest {
public:
    virtual ~TParkedRequest() = default;
    virtual TWebRequest& Request() = 0;
    // Sends the response and gives the connection back to the server; later calls do nothing.
    virtual void Complete(TWebResponse& response) = 0;
    // True once no reply can reach the client: the connection failed or was reset, or the server
    // has stopped. An action may then give up what it waits for.
    virtual bool Abandoned() const = 0;
    // True once the client has stopped sending, whatever it sent behind this request (requests
    // pipelined behind it are answered after it), and once the request is abandoned. It may still
    // read (a client may shut down its sending side after its last request; one that closed looks
    // the same until a write fails), so the request is still answered.
    virtual bool InputEnded() const = 0;
    // Runs handler once the input has ended: at once on the calling thread when it already has,
    // else on the server's I/O thread, which it must not keep (nor raise on it). Each action
    // decides what the end means for its wait: the connection, its descriptor and its place in
    // its client's share are held until the request is answered, so an answer that is worth as
    // much now as later (a long poll's "nothing yet") goes out at once, while work that must end
    // anyway (a command sent to a device) may finish first. The handler must not hold the handle.
    virtual void OnInputEnded(std::function<void()> handler) = 0;
};

// How a server is set up. Its owner (TWebServer) fills it before the server starts; the running
// server shares it, so that what outlives the owner (a parked request's handle) still reads it.
struct TWebSettings {
    TWebSettings(TMainLoop* mainLoop, IClock& clock) : mainLoop(mainLoop), clock(clock), nonces(clock) {}

    // Runs work on the main loop's thread (at once without a loop, one at a time), waiting for it.
    void RunOnMain(const std::function<void()>& work);
    // The table of actions as it is now (a connection keeps the one it was accepted with).
    std::shared_ptr<const TActionArray> Actions();
    void AddAction(TActionStruct action);

    TMainLoop* const mainLoop;  // where single-threaded actions run; nullptr: under mainLock
    IClock& clock;              // what every time-out is read from
    std::mutex mainLock;        // stands in for the main thread when there is no loop

    std::string rootPath;
    std::string defaultPage;
    std::string defaultRealm;
    std::string serverBanner = "WebSrv/1.3 (HTTP/1.1)";
    std::string compressedExtensions = "js;htm;html;txt;css";
    int fileExpiration = 0;
    TWebLimits limits;
    TWebProc unknownAction;
    TRequestCompletedEvent onRequestCompleted;
    // Where the server says what it refused (connections for want of descriptors); empty: nowhere.
    std::function<void(const std::string& text)> onWarning;
    TWebRequestAuthenticationProc authenticationProc;
    // Which clients' addresses count as this machine for admission (empty: the kernel's word).
    std::function<bool(const TNetAddress&)> isThisMachine;
    std::mutex noncesLock;
    TNonceTable nonces;

private:
    std::mutex actionsLock_;
    std::shared_ptr<const TActionArray> actions_ = std::make_shared<TActionArray>();
};

}  // namespace nc
