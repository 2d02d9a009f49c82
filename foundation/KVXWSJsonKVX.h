#pragma once
// The JSON server proxy on the suite's HTTP server (WebSrv.h): every path pattern it is given
// becomes an authenticated action whose handler takes the request's body, path and user to the call
// (KVXWSJSon.h) and writes the reply into the response. The generated server proxies of the
// services derive from it.
#include <string>
#include <vector>

#include "foundation/KVXWSJSon.h"
#include "foundation/ServiceGuard.h"

namespace nc {

class TWebServer;
class TWebRequest;
class TWebResponse;

// The HTTP request that the service call running on this thread answers, for an operation that
// parks it (TWebServer::Park) and replies later; nullptr when the call did not come through the
// HTTP server.
struct TServiceHttpCall {
    TWebServer& Server;
    TWebRequest& Request;
};
const TServiceHttpCall* CurrentServiceHttpCall();

class TKVXJSonWebServiceServerProxy : public TJSonWebServiceServerProxy {
public:
    // Registers one action per pattern, in order ("/json/DBService/*" and the like): authenticated,
    // run on the request thread when multiThreaded, else on the server's main loop, except the
    // operations that RunsOffLoop names, which run on the server's threads for requests that wait
    // on peers, and those that RunsOnIoLoop names, which run on the I/O loop that read them. A request whose Host is not one of this machine's names, or that another web page
    // sent, is refused before anything of the call runs (ServiceGuard.h). nameSpace is not
    // used. The actions call this object and cannot be removed: create the proxy before the
    // server starts, and stop the server before the proxy goes.
    TKVXJSonWebServiceServerProxy(const std::string& nameSpace, TWebServer& webServer,
                                  const std::vector<std::string>& fullPath, bool multiThreaded,
                                  IClock& clock = MonotonicClock());
    TKVXJSonWebServiceServerProxy(const std::string& nameSpace, TWebServer& webServer, const std::string& fullPath,
                                  bool multiThreaded, IClock& clock = MonotonicClock());

    using TJSonWebServiceServerProxy::HandleRequest;
    // The action itself.
    void HandleRequest(TWebServer& server, TWebRequest& request, TWebResponse& response);
    // The reply of a call that failed with e before it could run (its login check, say), as every
    // failed call answers.
    static void WriteExceptionReply(const std::exception& e, const TWebRequest& request, TWebResponse& response);
    // Operations that wait on a peer or a program: kept off the main loop (the schema's "offloop").
    virtual bool RunsOffLoop(const std::string& methodName) const;
    // Operations of a single-threaded service that may run beside its other calls, each on the
    // server's I/O loop that read it (the schema's "read").
    virtual bool RunsOnIoLoop(const std::string& methodName) const;

private:
    TServiceGuard guard_;
};

}  // namespace nc
