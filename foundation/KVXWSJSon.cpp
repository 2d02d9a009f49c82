/*
 * Carries a call as JSON from a client proxy to a server proxy and back. On the client the
 * parameters are written to text, posted to a path built for the operation, and the reply is
 * parsed into a node or turned into an exception. On the server the body is parsed, the method
 * name taken from the path, the call dispatched, and the result or an exception object written
 * out, deflated where that pays. The exception object written by the server is what replyOf reads
 * back when the status is 500.
 */
#include "foundation/KVXWSJSon.h"

#include "foundation/ServiceGuard.h"
#include "platform/Deflate.h"
#include "platform/SysUtils.h"

namespace nc {

std::string JsonOperationPath(const std::string& path, const std::string& methodName) {
    // The path is upper-cased for the test only; the replacement works on the original text, so
    // the rest of the path keeps its case.
    if (UpperCase(path).find("%OPERATIONNAME%") != std::string::npos)
        return ReplaceFirstText(path, "%operationName%", methodName);
    // Splits the path at the first "?" so that the name goes before the query: "/json/Svc?x=1"
    // with "Ping" gives "/json/Svc/Ping?x=1". Without a "?", q is npos and substr takes the whole
    // path.
    size_t q = path.find('?');
    std::string before = Trim(std::string_view(path).substr(0, q));
    std::string query;
    if (q != std::string::npos) {
        std::string_view rest = std::string_view(path).substr(q + 1);
        // A second "?" ends the query: of "a?b?c" only "b" is kept.
        query = Trim(rest.substr(0, rest.find('?')));
    }
    // An empty path becomes "/", so the result still starts with a slash; a path that already ends
    // in one does not get a second.
    if (before.empty() || before.back() != '/') before += '/';
    before += methodName;
    if (!query.empty()) before += "?" + query;
    return before;
}

namespace {

// Replaces the whole result, so out parameters written before the call failed do not go out beside
// the exception.
void exceptionResult(const std::exception& e, TJsonNode& result, TWSResponseParameters& responseParams) {
    result = TJsonNode::object();
    result["Exception"] = {{"ClassName", ExceptionClassName(e)}, {"Message", e.what()}};
    responseParams.StatusCode = ServiceErrorStatus(e);
}

}  // namespace

TJsonNode TJSonWebServiceClientProxy::ExecuteMethod(const std::string& methodName, const TJsonNode& params) {
    return ExecuteMethodText(methodName, JsonWrite(params));
}

namespace {
const std::vector<std::string> JsonCallHeaders{"Content-Type: application/json; charset=\"utf-8\"",
                                               "Accept-encoding: deflate"};
}  // namespace

void TJsonCallList::add(std::string method, const TJsonNode& params) {
    // The parameters are turned into text now, so later changes to the caller's node do not alter
    // the recorded call.
    calls_.push_back({std::move(method), JsonWrite(params)});
}

TJsonNode TJSonWebServiceClientProxy::ExecuteMethodText(const std::string& methodName, std::string_view body) {
    return replyOf(methodName, PostToService(
                                   methodName, [&](const std::string& path) { return JsonOperationPath(path, methodName); },
                                   JsonCallHeaders, body));
}

// Builds one post per call and returns one entry per call at the same index. A null entry means
// that the call succeeded.
std::vector<std::exception_ptr> TJSonWebServiceClientProxy::ExecuteTogether(const std::vector<TJsonCall>& calls) {
    std::vector<TServicePost> posts;
    posts.reserve(calls.size());
    for (const TJsonCall& call : calls)
        posts.push_back({call.Method,
                         [method = call.Method](const std::string& path) { return JsonOperationPath(path, method); },
                         JsonCallHeaders, call.Params});
    // The loop below pairs outcomes[i] with calls[i], so the outcomes must come back complete and
    // in the order of the posts.
    std::vector<TServiceOutcome> outcomes = PostTogether(posts);
    std::vector<std::exception_ptr> failures(calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        failures[i] = outcomes[i].Failure;
        // A post that failed has no reply worth checking, and its own failure must not be
        // overwritten.
        if (failures[i]) continue;
        try {
            // Called for its exceptions alone; the parsed result is dropped. Catching here keeps
            // one bad reply from hiding the outcomes of the calls after it.
            replyOf(calls[i].Method, outcomes[i].Reply);
        } catch (...) {
            failures[i] = std::current_exception();
        }
    }
    return failures;
}

TJsonNode TJSonWebServiceClientProxy::replyOf(const std::string& methodName, const TServiceReply& reply) {
    TJsonNode result;
    // The body is parsed before the status is looked at, so a 500 reply whose body is not JSON
    // raises this plain exception, not ERemoteException.
    if (!JsonParse(reply.Body, result))
        throw Exception("Error executing web service method \"" + methodName +
                        "\": the server did not return a valid JSON response.");
    if (reply.StatusCode == 500) {
        const TJsonNode* exception = FindChildNode(result, "Exception");
        // A reply without an "Exception" member is read as if ClassName and Message stood at its
        // top level.
        const TJsonNode& holder = exception ? *exception : result;
        throw ERemoteException(methodName, Read_String(FindChildNode(holder, "ClassName")), "",
                               Read_String(FindChildNode(holder, "Message")), "");
    }
    return result;
}

void TJSonWebServiceServerProxy::InvokeMethod(const std::string& methodName, const TJsonNode& params,
                                              TJsonNode& result) {
    DispatchMethod(methodName, params, result);
}

void TJSonWebServiceServerProxy::ExecuteRequest(const TWebServiceRequestContext& context, const std::string& methodName,
                                                const TJsonNode& params, TJsonNode& result,
                                                const TWSRequestParameters& requestParams,
                                                TWSResponseParameters& responseParams) {
    int64_t started = clock_.NowMs();
    try {
        ExecuteWithContext(GetImplementedInstance(), *this, context, methodName, params, result);
        // The event runs inside the try block: an exception from its handler is reported to the
        // client like one from the call itself.
        if (OnMethodCompleted) OnMethodCompleted(*this, methodName, clock_.NowMs() - started);
    } catch (const std::exception& e) {
        if (OnMethodException) OnMethodException(*this, requestParams.PathInfo, e);
        exceptionResult(e, result, responseParams);
    }
    // Set after the try block so that results and exception objects go out with the same type and
    // age.
    responseParams.ContentType = "application/json; charset=utf-8";
    responseParams.MaxAge = -1;
}

// Builds the same exception object as ExecuteRequest but needs no instance and raises no event, so
// it also serves calls that never started and calls that failed after the handler returned.
TJsonServiceReply TJSonWebServiceServerProxy::ExceptionReply(const std::exception& e, bool acceptsDeflate) {
    TJsonNode result;
    TWSResponseParameters responseParams;
    exceptionResult(e, result, responseParams);
    responseParams.ContentType = "application/json; charset=utf-8";
    TJsonServiceReply reply;
    WriteResponse(result, responseParams, acceptsDeflate, reply);
    return reply;
}

TJsonServiceReply TJSonWebServiceServerProxy::ResultReply(const TJsonNode& result, bool acceptsDeflate) {
    TWSResponseParameters responseParams;
    responseParams.ContentType = "application/json; charset=utf-8";
    TJsonServiceReply reply;
    WriteResponse(result, responseParams, acceptsDeflate, reply);
    return reply;
}

TJsonServiceReply TJSonWebServiceServerProxy::HandleRequest(const TJsonServiceRequest& request) {
    TWSResponseParameters responseParams;
    TJsonNode params;
    try {
        params = ReadRequestParams(request.Content);
    } catch (const std::exception& e) {
        // Unreadable parameters are answered here, before ExecuteRequest, so neither the method
        // nor the events run.
        return ExceptionReply(e, request.AcceptsDeflate);
    }
    // Starts as an object, so a method that writes nothing answers {} and not null.
    TJsonNode result = TJsonNode::object();
    std::string methodName = MethodNameOf(request.PathInfo);
    TWebServiceRequestContext context{request.CompleteURL, request.UserName, request.Restricted};
    TWSRequestParameters requestParams = GetRequestParameters(request);
    ExecuteRequest(context, methodName, params, result, requestParams, responseParams);
    TJsonServiceReply reply;
    WriteResponse(result, responseParams, request.AcceptsDeflate, reply);
    return reply;
}

TJsonNode TJSonWebServiceServerProxy::ReadRequestParams(std::string_view content) {
    TJsonNode params;
    // The strict parse accepts a body that is one whole JSON value. If it fails, the looser parse
    // tells two cases apart: {"a":1} x still parses and is refused, while an empty body or plain
    // words parse neither way and give null.
    if (JsonParse(content, params, true)) return params;
    // A value with text after it would be read as less than the client sent.
    if (JsonParse(content, params)) throw EConvertError("The request's JSON value is followed by other text");
    return nullptr;
}

TWSRequestParameters TJSonWebServiceServerProxy::GetRequestParameters(const TJsonServiceRequest& request) {
    return {request.Method, request.CompleteURL, request.PathInfo, request.Query};
}

void TJSonWebServiceServerProxy::WriteResponse(const TJsonNode& result, const TWSResponseParameters& responseParams,
                                               bool acceptsDeflate, TJsonServiceReply& reply) {
    reply.StatusCode = responseParams.StatusCode;
    reply.ContentType = responseParams.ContentType;
    reply.MaxAge = responseParams.MaxAge;
    reply.Body = JsonWrite(result);
    // The caller's reply object may hold an earlier encoding; left in place, it would mislabel a
    // body that is sent plain.
    reply.ContentEncoding.clear();
    if (acceptsDeflate) {
        std::string deflated = RawDeflate(reply.Body, 1);
        // Short bodies can grow when deflated: {} is two bytes and its deflated form is longer, so
        // it goes out plain.
        if (deflated.size() < reply.Body.size()) {
            reply.Body = std::move(deflated);
            reply.ContentEncoding = "deflate";
        }
    }
}

std::string TJSonWebServiceServerProxy::MethodNameOf(std::string_view pathInfo) {
    // "/json/DBService/Ping" gives "Ping", a path without either separator is the name itself, and
    // one that ends in a separator gives an empty name.
    size_t at = pathInfo.find_last_of("/:");
    return std::string(at == std::string_view::npos ? pathInfo : pathInfo.substr(at + 1));
}

void TJSonWebServiceServerProxy::MethodNotFound(const std::string& methodName) {
    throw Exception("Web service does not contain a method named \"" + methodName + "\"");
}

}  // namespace nc
