#pragma once
// The JSON call protocol on both sides. A call is one POST to the service URL with the operation's
// name as the last path segment and a JSON object of the input parameters by name; the reply holds
// "Result" and the out parameters by name, or, with status 500, {"Exception":{"ClassName":…,
// "Message":…}}. Replies are deflated (raw, level 1) when the client accepts it and it is shorter.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonIO.h"
#include "foundation/KVXWServices.h"
#include "platform/Clock.h"

namespace nc {

// The service path for one operation: the method name in place of "%operationName%" (any case)
// when the path holds it; else appended after a "/", before the query.
std::string JsonOperationPath(const std::string& path, const std::string& methodName);

// One call as a caller may make it later: the operation and its parameter object's text.
struct TJsonCall {
    std::string Method;
    std::string Params;
};

// What a generated recorder of calls (S_Calls) keeps.
class TJsonCallList {
public:
    std::vector<TJsonCall>& Calls() { return calls_; }
    bool Empty() const { return calls_.empty(); }

protected:
    void add(std::string method, const TJsonNode& params);

private:
    std::vector<TJsonCall> calls_;
};

// Generated client proxies derive from this and call ExecuteMethod once per operation; the
// serializer's readers and writers are theirs by inheritance.
class TJSonWebServiceClientProxy : public TWebServiceClientProxy, public TJSONSerializer {
public:
    using TWebServiceClientProxy::TWebServiceClientProxy;

    // Calls sent together (PostTogether: to the suite's own server, one connection and no wait
    // between them, so that it takes writes sent so into one commit), in order; each call's
    // failure, as ExecuteMethod raises it, or nullptr. Replies' results are not read: these are
    // calls whose results nobody needs.
    std::vector<std::exception_ptr> ExecuteTogether(const std::vector<TJsonCall>& calls);

    // Posts params and returns the reply object. Status 500 raises ERemoteException; other
    // failures raise plain exceptions naming the method.
    TJsonNode ExecuteMethod(const std::string& methodName, const TJsonNode& params);
    // The same with the parameter object already written (a JSON object's text).
    TJsonNode ExecuteMethodText(const std::string& methodName, std::string_view body);

private:
    static TJsonNode replyOf(const std::string& methodName, const TServiceReply& reply);
};

// One request as the HTTP server hands it to a JSON service, whatever carries it.
struct TJsonServiceRequest {
    std::string Method;  // HTTP method (not checked)
    std::string PathInfo;
    std::string Query;
    std::string CompleteURL;
    std::string UserName;  // as the server's authentication step assigned it
    bool Restricted = false;  // as the authentication step decided: UserName's rights apply
    std::string Content;   // the body's bytes
    bool AcceptsDeflate = false;
};

struct TJsonServiceReply {
    int32_t StatusCode = 200;
    std::string ContentType;
    int32_t MaxAge = -1;
    std::string ContentEncoding;  // "deflate" or empty
    std::string Body;
};

// Generated server proxies derive from this and implement DispatchMethod: a case-insensitive
// chain of operation names, each reading its parameters from params and writing "Result" and
// the out parameters into result; MethodNotFound when no name matches.
class TJSonWebServiceServerProxy : public TWebServiceServerProxy, public TJSONSerializer {
public:
    // The clock times each call for OnMethodCompleted.
    explicit TJSonWebServiceServerProxy(IClock& clock = MonotonicClock()) : clock_(clock) {}

    void InvokeMethod(const std::string& methodName, const TJsonNode& params, TJsonNode& result) override;
    // Runs one call: timing and events, and the exception object with status 500 when it raises.
    virtual void ExecuteRequest(const TWebServiceRequestContext& context, const std::string& methodName,
                                const TJsonNode& params, TJsonNode& result, const TWSRequestParameters& requestParams,
                                TWSResponseParameters& responseParams);
    virtual void DispatchMethod(const std::string& methodName, const TJsonNode& params, TJsonNode& result) = 0;

    // The whole request: parameters from the body, the method from the last path segment, the call,
    // and the reply.
    TJsonServiceReply HandleRequest(const TJsonServiceRequest& request);

    // The steps of HandleRequest. A body that is empty or not JSON gives a null node, on which
    // every required member is missing; a JSON value followed by other text raises EConvertError.
    static TJsonNode ReadRequestParams(std::string_view content);
    static TWSRequestParameters GetRequestParameters(const TJsonServiceRequest& request);
    static void WriteResponse(const TJsonNode& result, const TWSResponseParameters& responseParams,
                              bool acceptsDeflate, TJsonServiceReply& reply);
    // The reply of a call that failed with e: the exception object, with its status.
    static TJsonServiceReply ExceptionReply(const std::exception& e, bool acceptsDeflate);
    // The reply of a call whose result (the "Result" and out parameters) came later.
    static TJsonServiceReply ResultReply(const TJsonNode& result, bool acceptsDeflate);
    // The text after the path's last "/" or ":".
    static std::string MethodNameOf(std::string_view pathInfo);
    // Raises "Web service does not contain a method named "%s"".
    [[noreturn]] static void MethodNotFound(const std::string& methodName);

private:
    IClock& clock_;
};

}  // namespace nc
