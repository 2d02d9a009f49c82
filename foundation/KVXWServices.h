#pragma once
// The base classes every web service of the suite is built on, on both sides of the wire: the
// service implementation, the server proxy that runs a named operation on it, the client proxy
// whose methods turn local calls into requests, the framework's exceptions and the per-call
// request context. The JSON protocol is in KVXWSJSon.h, the SOAP client in KVXWSSoap.h.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonFwd.h"
#include "platform/Exception.h"
#include "platform/HttpTransport.h"

namespace nc {

NC_DECLARE_EXCEPTION(EWebServiceException, Exception);

// A call that failed on its way to the server or back (connecting, sending, waiting for or reading
// the reply); Code is the WinHTTP error number, so a caller can tell an unreachable server from a
// refusal. Peers know it as a plain Exception.
class EWebServiceTransport : public Exception {
public:
    EWebServiceTransport(std::string message, int code) : Exception(std::move(message)), Code(code) {}
    int Code;
};

// A failure the far side reported: a JSON exception object or a SOAP fault.
class ERemoteException : public EWebServiceException {
public:
    ERemoteException(std::string method, std::string remoteClassName, std::string faultCode, std::string faultString,
                     std::string faultData);
    std::string ClassName() const override { return "ERemoteException"; }
    const std::string& FaultCode() const { return faultCode_; }
    const std::string& FaultString() const { return faultString_; }
    const std::string& FaultData() const { return faultData_; }
    const std::string& Method() const { return method_; }
    const std::string& RemoteClassName() const { return remoteClassName_; }

private:
    std::string faultCode_, faultString_, faultData_, method_, remoteClassName_;
};

// What the service that runs a call attaches to it for the routines the call reaches (the
// transaction it shares with other calls, say). The service makes it; it lives while the call runs.
class TServiceCallPart {
public:
    virtual ~TServiceCallPart() = default;
};

// The call that runs on the current thread, as the HTTP server describes it.
struct TWebServiceRequestContext {
    std::string CompleteURL;
    std::string UserName;
    // The caller logged in where it had to be able to: the service holds it to UserName's rights.
    // Otherwise (and for in-process calls, which have no context) it may do everything.
    bool Restricted = false;
    // The service's own part of the call; nullptr as the binding makes the context.
    TServiceCallPart* Part = nullptr;
};

struct TWSRequestParameters {
    std::string Method;  // the HTTP method
    std::string CompleteURL;
    std::string PathInfo;
    std::string Query;
};

struct TWSResponseParameters {
    std::string ContentType;
    int32_t MaxAge = -1;  // cache lifetime for the HTTP response; -1: not cacheable
    int32_t StatusCode = 200;
};

class TWebServiceServerProxy;

// A reply that may wait until what its call wrote is committed, or until the call, handed on to
// another thread, has its result. A binding that can hold its reply opens a TReplyHold around the
// call (on the thread that runs it); a service that shares the call's commit with later calls, or
// runs the call elsewhere, hands it an outcome, and the binding sends the reply when the outcome is
// known: nullptr (committed: the reply the call made), a result that takes the place of the reply
// the call made, or the error the call then fails with.
class TReplyOutcome {
public:
    using TSender = std::function<void(std::exception_ptr failure, const TJsonNode* result)>;
    // The outcome is known: sends the reply now, or as soon as the binding gives its sender.
    void Finish(std::exception_ptr failure);
    void FinishWith(TJsonNode result);
    void Then(TSender send);

private:
    void finish(std::exception_ptr failure, std::shared_ptr<const TJsonNode> result);

    std::mutex lock_;
    bool finished_ = false;
    std::exception_ptr failure_;
    std::shared_ptr<const TJsonNode> result_;
    TSender send_;
};

class TReplyHold {
public:
    explicit TReplyHold(bool possible);
    ~TReplyHold();
    TReplyHold(const TReplyHold&) = delete;
    TReplyHold& operator=(const TReplyHold&) = delete;
    // The hold of the call on this thread, nullptr when its binding cannot hold the reply.
    static TReplyHold* Current();
    void Defer(std::shared_ptr<TReplyOutcome> outcome) { outcome_ = std::move(outcome); }
    const std::shared_ptr<TReplyOutcome>& Deferred() const { return outcome_; }

private:
    TReplyHold* outer_;
    std::shared_ptr<TReplyOutcome> outcome_;
};

// A service's operations. Implementations keep no per-call state: one instance serves every thread.
class TWebServiceImplementation {
public:
    virtual ~TWebServiceImplementation() = default;
    // Runs one call; a service may override it to wrap every call (a transaction, say).
    virtual void ExecuteMethod(TWebServiceServerProxy& proxy, const std::string& methodName, const TJsonNode& params,
                               TJsonNode& result);
    // The context of the call running on this thread; nullptr outside a call.
    static const TWebServiceRequestContext* GetRequestContext();
};

// Runs fn with context as the calling thread's request context (a service giving the routines of
// its call a part of its own, say).
void RunWithContext(const TWebServiceRequestContext& context, const std::function<void()>& fn);

// Makes context the calling thread's request context for the duration of the call.
void ExecuteWithContext(TWebServiceImplementation& implementation, TWebServiceServerProxy& proxy,
                        const TWebServiceRequestContext& context, const std::string& methodName,
                        const TJsonNode& params, TJsonNode& result);

// What GetImplementationClass returns: a maker of a plain instance of the service's class.
using TWebServiceImplementationClass = std::unique_ptr<TWebServiceImplementation> (*)();
template <class T>
std::unique_ptr<TWebServiceImplementation> ImplementationClassOf() {
    return std::make_unique<T>();
}

class TWebServiceProxy {
public:
    virtual ~TWebServiceProxy() = default;
};

using TWebMethodCompletedEvent =
    std::function<void(TWebServiceServerProxy& sender, const std::string& methodName, int64_t executionDuration)>;
using TWebMethodExceptionEvent =
    std::function<void(TWebServiceServerProxy& sender, const std::string& methodName, const std::exception& e)>;

class TWebServiceServerProxy : public TWebServiceProxy {
public:
    // Set before the first call; called on whatever thread runs the call.
    TWebMethodCompletedEvent OnMethodCompleted;
    TWebMethodExceptionEvent OnMethodException;

    // The implementation, created on first use (once, also when two first calls race).
    TWebServiceImplementation& GetImplementedInstance();
    virtual TWebServiceImplementationClass GetImplementationClass() const = 0;
    // Runs one named method with its parameter object and its result object.
    virtual void InvokeMethod(const std::string& methodName, const TJsonNode& params, TJsonNode& result) = 0;

private:
    std::once_flag created_;
    std::unique_ptr<TWebServiceImplementation> implementation_;
};

// The text with its first occurrence of pattern (without regard to case) replaced.
std::string ReplaceFirstText(const std::string& text, std::string_view pattern, std::string_view replacement);

// Splits a service URL: the scheme before "://"; the host up to the first "/"; the path from that
// "/" on, query included (empty without one); the port after a ":" in the host, else 443 for https
// and 80 otherwise. A port that is not a number raises EConvertError.
void SplitServiceURL(const std::string& url, std::string& scheme, std::string& host, std::string& path,
                     uint16_t& port);

// Time-outs (30000 ms each) and the CA file come with THttpClientSettings.
class TWebServiceClientProxy : public TWebServiceProxy, public THttpClientSettings {
public:
    // listeners: who may listen where the proxy connects on this machine (THttpClientSettings).
    TWebServiceClientProxy(std::string url, TListeners listeners);
    ~TWebServiceClientProxy() override;

    // Replies larger than this, before or after inflating, are refused.
    int64_t MaxReplySize = int64_t(128) << 20;

    THTTPClientProxyConfiguration& Proxy() { return proxyConf_; }
    const std::string& URL() const { return FURL; }

protected:
    struct TServiceReply {
        int StatusCode = 0;
        std::string StatusText;
        std::string Body;  // inflated
    };
    // The transport both protocols share: posts body to the proxy's URL, whose path buildPath may
    // rewrite; raises the step errors with messageMethod, and the status error for a status other
    // than 200 and 500; reads the whole reply and inflates it when it came deflated.
    TServiceReply PostToService(const std::string& messageMethod,
                                const std::function<std::string(const std::string& path)>& buildPath,
                                const std::vector<std::string>& headers, std::string_view body);
    // Several posts to the service sent together: all at once on one connection where the
    // transport can (the suite's own server on this machine), each before the reply of the one
    // before has come, so that the server has them all at once; one after the other otherwise.
    // Each post's reply or failure, in order, as PostToService would give or raise it.
    struct TServicePost {
        std::string Method;  // for messages
        std::function<std::string(const std::string& path)> BuildPath;
        std::vector<std::string> Headers;
        std::string Body;
    };
    struct TServiceOutcome {
        TServiceReply Reply;
        std::exception_ptr Failure;
    };
    std::vector<TServiceOutcome> PostTogether(const std::vector<TServicePost>& posts);

    std::string FURL;

private:
    THttpRequest serviceRequest(const std::string& messageMethod,
                                const std::function<std::string(const std::string& path)>& buildPath,
                                const std::vector<std::string>& headers, std::string_view body);
    TServiceReply serviceReply(const std::string& messageMethod, const THttpResponseHead& head, std::string body) const;

    THTTPClientProxyConfiguration proxyConf_;
    std::unique_ptr<THttpTransport> hSession;  // opened by the first call, kept for the proxy's life
};

}  // namespace nc
