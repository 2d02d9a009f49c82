/*
 * Runs web service calls on both sides of the wire. On the server side, thread-local slots carry
 * the request context and the reply hold of the call running on a thread, and scope objects put
 * the outer call's values back afterwards. A deferred outcome joins two events that may come in
 * either order, the result and its sender, and replies when both are there. On the client side, a
 * post becomes a checked transport request, goes out alone or with others, and its answer passes
 * one status and inflate step. Transport errors are reworded on the way into messages naming the
 * method and the failed step.
 */
#include "foundation/KVXWServices.h"

#include <nlohmann/json.hpp>

#include "foundation/HTTPClient.h"
#include "foundation/ServiceSocket.h"
#include "platform/Deflate.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// The class name is quoted only when the far side gave one, so an empty name never shows up as a
// class "" in the message.
std::string remoteMessage(const std::string& method, const std::string& remoteClassName,
                          const std::string& faultString) {
    if (!remoteClassName.empty())
        return "A server-side exception of class \"" + remoteClassName + "\" was raised while executing method \"" +
               method + "\". Details: " + faultString;
    return "A server-side exception was raised while executing method \"" + method + "\". Details: " + faultString;
}

// Both slots belong to one thread: work handed to another thread starts with nullptr in each and
// must be given its context again through RunWithContext.
thread_local const TWebServiceRequestContext* tCurrentContext = nullptr;
thread_local TReplyHold* tCurrentHold = nullptr;

const char kUserAgent[] = "Corvalis Web Services client proxy";

}  // namespace

// The base class is built before any member, so the message is composed while the strings are
// still whole; the moves into the members come after it.
ERemoteException::ERemoteException(std::string method, std::string remoteClassName, std::string faultCode,
                                   std::string faultString, std::string faultData)
    : EWebServiceException(remoteMessage(method, remoteClassName, faultString)),
      faultCode_(std::move(faultCode)),
      faultString_(std::move(faultString)),
      faultData_(std::move(faultData)),
      method_(std::move(method)),
      remoteClassName_(std::move(remoteClassName)) {}

void TWebServiceImplementation::ExecuteMethod(TWebServiceServerProxy& proxy, const std::string& methodName,
                                              const TJsonNode& params, TJsonNode& result) {
    proxy.InvokeMethod(methodName, params, result);
}

// The pointer is borrowed from the caller of RunWithContext and must not be kept after the call
// returns.
const TWebServiceRequestContext* TWebServiceImplementation::GetRequestContext() { return tCurrentContext; }

void TReplyOutcome::Finish(std::exception_ptr failure) { finish(failure, nullptr); }

// The result moves into shared storage owned by the outcome, so the pointer a sender receives
// stays valid while the outcome lives, even if the sender is given much later.
void TReplyOutcome::FinishWith(TJsonNode result) {
    finish(nullptr, std::make_shared<const TJsonNode>(std::move(result)));
}

// The first finish wins and later ones are dropped, so a call that reports both a result and an
// error replies once.
void TReplyOutcome::finish(std::exception_ptr failure, std::shared_ptr<const TJsonNode> result) {
    TSender send;
    {
        std::lock_guard lock(lock_);
        if (finished_) return;
        finished_ = true;
        failure_ = failure;
        result_ = std::move(result);
        // The sender is taken out under the lock but called after it is released; a sender that
        // came back to this outcome would otherwise block on the same mutex.
        send = std::move(send_);
    }
    if (send) send(failure, result_.get());
}

// Before the finish the sender is only stored, and finish calls it on the finishing thread. After
// the finish it runs at once on the caller's thread.
void TReplyOutcome::Then(TSender send) {
    {
        std::lock_guard lock(lock_);
        if (!finished_) {
            send_ = std::move(send);
            return;
        }
    }
    // Reading without the lock works because failure_ and result_ no longer change once finished_
    // is set.
    send(failure_, result_.get());
}

// A nested call (one service calling another in-process) cannot hold the outer call's reply.
TReplyHold::TReplyHold(bool possible) : outer_(tCurrentHold) { tCurrentHold = possible ? this : nullptr; }

// Holds must end on the thread that opened them and in reverse order, as scoped locals do, or the
// slot would point to the wrong hold.
TReplyHold::~TReplyHold() { tCurrentHold = outer_; }

TReplyHold* TReplyHold::Current() { return tCurrentHold; }

void RunWithContext(const TWebServiceRequestContext& context, const std::function<void()>& fn) {
    // The slot refers to the context only while the call runs.
    struct TRestore {
        // The previous context is saved before the slot is overwritten, and the destructor puts it
        // back also when fn throws, so a nested call leaves the outer call's context in place.
        const TWebServiceRequestContext* previous;
        ~TRestore() { tCurrentContext = previous; }
    } restore{tCurrentContext};
    tCurrentContext = &context;
    fn();
}

void ExecuteWithContext(TWebServiceImplementation& implementation, TWebServiceServerProxy& proxy,
                        const TWebServiceRequestContext& context, const std::string& methodName,
                        const TJsonNode& params, TJsonNode& result) {
    RunWithContext(context, [&] { implementation.ExecuteMethod(proxy, methodName, params, result); });
}

TWebServiceImplementation& TWebServiceServerProxy::GetImplementedInstance() {
    // If the maker throws, the flag stays unset and the next call tries again.
    std::call_once(created_, [this] { implementation_ = GetImplementationClass()(); });
    return *implementation_;
}

// The position is found in upper-cased copies and applied to the original, which relies on
// UpperCase keeping the length. With "urn:%OPERATIONNAME%", the pattern "%operationName%" and the
// replacement "Ping", the match is at 4, 15 characters are dropped and "urn:Ping" remains.
std::string ReplaceFirstText(const std::string& text, std::string_view pattern, std::string_view replacement) {
    size_t at = UpperCase(text).find(UpperCase(pattern));
    if (at == std::string::npos) return text;
    return text.substr(0, at) + std::string(replacement) + text.substr(at + pattern.size());
}

void SplitServiceURL(const std::string& url, std::string& scheme, std::string& host, std::string& path,
                     uint16_t& port) {
    SplitURL(url, scheme, host, path, port);
}

namespace {

std::string stepText(const std::string& messageMethod, const std::string& step, const std::string& message) {
    return "Error executing web service method \"" + messageMethod + "\": " + step + " failed with message \"" +
           message + "\".";
}

// The step is reported under a WinHTTP function name; only a setup failure brings its own name
// along. The error number is kept in Code, so callers need not parse the text.
[[noreturn]] void raiseTransport(const std::string& messageMethod, const EHttpTransport& e) {
    std::string step = e.Step == THttpStep::Setup     ? e.Function
                       : e.Step == THttpStep::Send    ? "WinHTTPSendRequest"
                       : e.Step == THttpStep::Receive ? "WinHttpReceiveResponse"
                                                      : "WinHttpQueryDataAvailable";
    throw EWebServiceTransport(stepText(messageMethod, step, e.Message()), e.Code);
}

}  // namespace

TWebServiceClientProxy::TWebServiceClientProxy(std::string url, TListeners listeners) : FURL(std::move(url)) {
    Listeners = std::move(listeners);
}
TWebServiceClientProxy::~TWebServiceClientProxy() = default;

// Checks the address and builds the request without sending it. After a normal return hSession
// exists, which both posting methods rely on.
THttpRequest TWebServiceClientProxy::serviceRequest(const std::string& messageMethod,
                                                    const std::function<std::string(const std::string& path)>& buildPath,
                                                    const std::vector<std::string>& headers, std::string_view body) {
    std::string scheme, host, path;
    uint16_t port;
    SplitServiceURL(FURL, scheme, host, path, port);
    if (SameText(host, "localhost")) host = "127.0.0.1";
    path = buildPath(path);
    if (!SameText(scheme, "http") && !SameText(scheme, "https"))
        throw Exception("Unsupported schema \"" + scheme + "\". Supported schemas are \"http://\" and \"https://\"");
    if (host.empty())
        throw Exception("Error executing web service method \"" + messageMethod + "\": WinHttpConnect to host \"" +
                        host + "\" failed with message \"" + WinHttpErrorMessage(whInvalidUrl) + "\".");
    if (!hSession) hSession = std::make_unique<THttpTransport>();

    THttpRequest r;
    // Assigns only the settings part of the request, so changes made to the proxy's settings
    // between calls take effect with the next one.
    static_cast<THttpClientSettings&>(r) = *this;
    r.Verb = "POST";
    r.URL = TransportURL(scheme, host, port, path);
    r.Headers = headers;
    // The suite's own programs call the database server of this machine over its socket, as the
    // service, and only when the kernel vouches that the server is the one; no caller has to ask.
    // Whatever name leads here counts, and one that leads elsewhere is held to where it led.
    if (SameText(scheme, "http")) {
        TDBServerRoute route = RouteToDBServer(host, port);
        if (route.Local) {
            r.LocalPeer = true;
            r.UnixSocket = ServiceSocketPath();
            r.UnixSocketUids = ServiceServerUids();
        } else if (port == DBServerPort) {
            if (route.Addresses.empty())
                raiseTransport(messageMethod, EHttpTransport(THttpStep::Send, "", whNameNotResolved));
            for (const TNetAddress& a : route.Addresses) r.HostAddresses.push_back(a.Text());
        }
    }
    r.Body = body;
    r.UserAgent = kUserAgent;
    r.Redirects = rbDisallowHTTPSToHTTP;  // WinHTTP's default policy
    // A call's parameters hold its access tokens and keys: a service that moved is reached by
    // its address, never by a redirect that would take them to another server.
    r.KeepToServer = true;
    // The request points into this proxy object and must not outlive it.
    r.Proxy = &proxyConf_;
    return r;
}

TWebServiceClientProxy::TServiceReply TWebServiceClientProxy::serviceReply(const std::string& messageMethod,
                                                                           const THttpResponseHead& head,
                                                                           std::string body) const {
    TServiceReply reply;
    reply.StatusCode = head.StatusCode;
    reply.StatusText = head.StatusText;
    // Status 500 passes because a service reports its own faults with it, and the protocol layer
    // reads them from the body. A 404, say, ends here with its code and text.
    if (reply.StatusCode != 200 && reply.StatusCode != 500)
        throw Exception("Error executing web service method \"" + messageMethod + "\": the server returned status code " +
                        std::to_string(reply.StatusCode) + " (" + reply.StatusText + ").");
    reply.Body = std::move(body);
    if (SameText(head.Value("Content-Encoding"), "deflate")) {
        std::string inflated;
        // The limit applies again to the inflated size, since a small deflated body can grow far
        // beyond what was received.
        if (!RawInflate(reply.Body, size_t(MaxReplySize), inflated))
            throw Exception("Error executing web service method \"" + messageMethod +
                            "\": the deflated reply is invalid or larger than " + std::to_string(MaxReplySize) +
                            " bytes.");
        reply.Body = std::move(inflated);
    }
    return reply;
}

TWebServiceClientProxy::TServiceReply TWebServiceClientProxy::PostToService(
    const std::string& messageMethod, const std::function<std::string(const std::string& path)>& buildPath,
    const std::vector<std::string>& headers, std::string_view body) {
    const THttpRequest r = serviceRequest(messageMethod, buildPath, headers, body);
    // Closes the exchange on every way out, exceptions included. It is declared after the request,
    // so it is destroyed first and the request is still alive during Close.
    struct TCloseRequest {
        THttpTransport& session;
        ~TCloseRequest() { session.Close(); }
    } closeRequest{*hSession};
    try {
        hSession->Open(r);
    } catch (const EHttpTransport& e) {
        raiseTransport(messageMethod, e);
    }
    const THttpResponseHead& head = hSession->Head();
    std::string received;
    // For other statuses the body is left unread, as serviceReply raises an error from the head
    // alone.
    if (head.StatusCode == 200 || head.StatusCode == 500) {
        std::string block;
        try {
            while (hSession->Read(block)) {
                // Checked before appending, so the buffer never exceeds the limit; a reply of
                // exactly MaxReplySize bytes is accepted.
                if (int64_t(received.size() + block.size()) > MaxReplySize)
                    throw Exception(stepText(messageMethod, "WinHttpReadData", WinHttpErrorMessage(whHeaderSizeOverflow)));
                received += block;
            }
        } catch (const EHttpTransport& e) {
            raiseTransport(messageMethod, e);
        }
    }
    return serviceReply(messageMethod, head, std::move(received));
}

std::vector<TWebServiceClientProxy::TServiceOutcome> TWebServiceClientProxy::PostTogether(
    const std::vector<TServicePost>& posts) {
    std::vector<TServiceOutcome> outcomes(posts.size());
    std::vector<THttpRequest> requests;
    // Posts that could not be built have no request, so answer positions differ from post
    // positions. If the second of three fails, sent is {0, 2} and answers[1] belongs to
    // outcomes[2].
    std::vector<size_t> sent;  // the post of each request
    for (size_t i = 0; i < posts.size(); ++i) {
        try {
            requests.push_back(serviceRequest(posts[i].Method, posts[i].BuildPath, posts[i].Headers, posts[i].Body));
            sent.push_back(i);
        } catch (...) {
            outcomes[i].Failure = std::current_exception();
        }
    }
    // Without a single built request hSession may still be null, so the return must come before
    // Exchange.
    if (requests.empty()) return outcomes;
    std::vector<THttpAnswer> answers = hSession->Exchange(requests, size_t(MaxReplySize));
    for (size_t k = 0; k < sent.size(); ++k) {
        TServiceOutcome& outcome = outcomes[sent[k]];
        const std::string& method = posts[sent[k]].Method;
        try {
            if (answers[k].Failure) {
                try {
                    std::rethrow_exception(answers[k].Failure);
                } catch (const EHttpTransport& e) {
                    // A body over the limit gets the same plain exception as in PostToService; the
                    // same code at another step counts as a transport failure.
                    if (e.Code == whHeaderSizeOverflow && e.Step == THttpStep::Body)
                        throw Exception(stepText(method, "WinHttpReadData", WinHttpErrorMessage(whHeaderSizeOverflow)));
                    raiseTransport(method, e);
                }
            }
            outcome.Reply = serviceReply(method, answers[k].Head, std::move(answers[k].Body));
        } catch (...) {
            // One post's error is stored with that post, and the loop goes on to the remaining
            // answers.
            outcome.Failure = std::current_exception();
        }
    }
    return outcomes;
}

}  // namespace nc
