/*
 * Connects the JSON server proxy to the web server. The constructor registers an action per path;
 * each action passes its request to HandleRequest, which has the guard check it, copies it into a
 * transport-neutral call and lets the base class run that. The reply is written at once, or, when
 * the call deferred it, the request is parked and answered from a callback. While a call runs, a
 * per-thread pointer gives the operation access to its HTTP request.
 */
#include "foundation/KVXWSJsonKVX.h"

#include "foundation/ServiceGuard.h"
#include "foundation/WebSrv.h"

namespace nc {

TKVXJSonWebServiceServerProxy::TKVXJSonWebServiceServerProxy(const std::string& nameSpace, TWebServer& webServer,
                                                             const std::vector<std::string>& fullPath,
                                                             bool multiThreaded, IClock& clock)
    : TJSonWebServiceServerProxy(clock), guard_(clock) {
    (void)nameSpace;
    // RunsOffLoop and RunsOnIoLoop are called from within lambdas, not from this constructor,
    // where a derived class's overrides would not be in effect yet. Both get the bare method name,
    // not the path.
    for (const std::string& path : fullPath)
        webServer.AddAction(
            path, [this](TWebServer& server, TWebRequest& request, TWebResponse& response) {
                HandleRequest(server, request, response);
            },
            multiThreaded, true,
            [this](const std::string& pathInfo) { return RunsOffLoop(MethodNameOf(pathInfo)); },
            [this](const std::string& pathInfo) { return RunsOnIoLoop(MethodNameOf(pathInfo)); });
}

bool TKVXJSonWebServiceServerProxy::RunsOffLoop(const std::string&) const { return false; }
bool TKVXJSonWebServiceServerProxy::RunsOnIoLoop(const std::string&) const { return false; }

namespace {
// Each thread has its own pointer, so calls running at once on several threads do not see each
// other's request.
thread_local const TServiceHttpCall* tCurrentHttpCall = nullptr;
}

const TServiceHttpCall* CurrentServiceHttpCall() { return tCurrentHttpCall; }

TKVXJSonWebServiceServerProxy::TKVXJSonWebServiceServerProxy(const std::string& nameSpace, TWebServer& webServer,
                                                             const std::string& fullPath, bool multiThreaded,
                                                             IClock& clock)
    : TKVXJSonWebServiceServerProxy(nameSpace, webServer, std::vector<std::string>{fullPath}, multiThreaded, clock) {}

namespace {

void writeReply(const TJsonServiceReply& reply, TWebResponse& response) {
    response.SetStatusCode(reply.StatusCode);
    response.SetContentType(reply.ContentType);
    response.SetMaxAge(reply.MaxAge);
    response.SetContentEncoding(reply.ContentEncoding);
    response.Write(reply.Body);
}

}  // namespace

void TKVXJSonWebServiceServerProxy::WriteExceptionReply(const std::exception& e, const TWebRequest& request,
                                                        TWebResponse& response) {
    writeReply(ExceptionReply(e, request.SupportsCompression()), response);
}

void TKVXJSonWebServiceServerProxy::HandleRequest(TWebServer& server, TWebRequest& request, TWebResponse& response) {
    if (guard_.RefuseForeignRequest(request, response)) return;  // before anything of the call runs
    const TServiceHttpCall httpCall{server, request};
    // Puts the previous pointer back on every way out, exceptions included. It restores the old
    // value and not nullptr, so that a call handled inside another leaves the outer one's pointer
    // intact. Being declared after httpCall, it is destroyed first, and the pointer never outlives
    // its target.
    struct TRestore {
        const TServiceHttpCall* previous;
        ~TRestore() { tCurrentHttpCall = previous; }
    } restore{tCurrentHttpCall};
    tCurrentHttpCall = &httpCall;
    TJsonServiceRequest call;
    call.Method = request.Method();
    call.PathInfo = request.PathInfo();
    call.Query = request.Query();
    call.CompleteURL = request.CompleteURL();
    call.UserName = request.UserName();
    call.Restricted = request.Restricted();
    call.Content = std::string(request.ContentText());
    call.AcceptsDeflate = request.SupportsCompression();
    // Must be created before the call runs, because the call decides during its run whether to
    // defer the reply.
    TReplyHold hold(server.CanPark(request));
    TJsonServiceReply reply = HandleRequest(call);
    if (const std::shared_ptr<TReplyOutcome>& outcome = hold.Deferred()) {
        // The reply tells what the call stored: it goes out once that is committed.
        std::shared_ptr<TParkedRequest> parked = server.Park(request);
        // The callback may run after this function has returned, so it owns the reply, the banner
        // and the deflate flag, and shares the parked request; it must not capture call, request
        // or response by reference.
        outcome->Then([parked, reply = std::move(reply), banner = server.ServerBanner(),
                       deflate = call.AcceptsDeflate](std::exception_ptr failure, const TJsonNode* result) mutable {
            // A later result replaces the reply made during the call, and a failure replaces
            // either. With neither, the reply from the call goes out as it was.
            if (result) reply = ResultReply(*result, deflate);
            if (failure) {
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& e) {
                    reply = ExceptionReply(e, deflate);
                } catch (...) {
                    reply = ExceptionReply(Exception("Unknown exception"), deflate);
                }
            }
            // The handler's own response belongs to a call that is over by now, so a new one is
            // filled and handed to the parked request.
            TWebResponse response(0, banner);
            writeReply(reply, response);
            parked->Complete(response);
        });
        return;
    }
    writeReply(reply, response);
}

}  // namespace nc
