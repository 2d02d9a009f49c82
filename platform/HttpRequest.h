#pragma once
// What an HTTP request and the head of its answer are, and how a failure is reported (WinHTTP's
// error numbers, whose texts callers show): shared by the libcurl transport and the direct one.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Exception.h"
#include "platform/Outbound.h"
#include "platform/Sockets.h"

namespace nc {

class TAbortSignal;

// Authentication schemes by their WinHTTP flag values.
enum TWinHTTPAuthType { atNone = 0, atBasic = 1, atNTLM = 2, atPassport = 4, atDigest = 8, atNegotiate = 16 };
// Redirect policies by their WinHTTP option values.
enum TWinHttpRedirectBehavior { rbNever = 0, rbDisallowHTTPSToHTTP = 1, rbAlways = 2 };

// A named proxy with its own credentials.
class THTTPClientProxyConfiguration {
public:
    std::string Name;  // host
    int32_t Port = 80;
    bool Enabled = false;
    std::string UserName;
    std::string Password;
    TWinHTTPAuthType AuthType = atBasic;
    // Who may hold the proxy's port should it be on this machine (ConfiguredPeerListeners for the
    // home's proxy): its credentials go to nobody else.
    TListeners Listeners = TListeners::OwnAccount();
};

// WinHTTP error numbers the transport reports.
enum TWinHttpError : int {
    whAccessDenied = 5,  // the server is not who it must be (a Unix socket's peer of another user)
    whNotEnoughMemory = 8,
    whInvalidParameter = 87,
    whTimeout = 12002,
    whInternalError = 12004,
    whInvalidUrl = 12005,
    whUnrecognizedScheme = 12006,
    whNameNotResolved = 12007,
    whLoginFailure = 12015,
    whOperationCancelled = 12017,
    whCannotConnect = 12029,
    whConnectionError = 12030,
    whClientAuthCertNeeded = 12044,
    whInvalidServerResponse = 12152,
    whInvalidHeader = 12153,
    whRedirectFailed = 12156,
    whSecureFailure = 12175,
    whHeaderSizeOverflow = 12184,
};

// The English text of a WinHTTP or system error number.
std::string WinHttpErrorMessage(int code);

// Where a request failed: while setting it up (Function names the WinHTTP call), while connecting
// and sending, while waiting for the response's head, or while reading its body.
enum class THttpStep { Setup, Send, Receive, Body };

class EHttpTransport : public Exception {
public:
    EHttpTransport(THttpStep step, std::string function, int code)
        : Exception(WinHttpErrorMessage(code)), Step(step), Function(std::move(function)), Code(code) {}
    // With a text of its own where the number's says too little.
    EHttpTransport(THttpStep step, std::string function, int code, std::string message)
        : Exception(std::move(message)), Step(step), Function(std::move(function)), Code(code) {}
    THttpStep Step;
    std::string Function;
    int Code;
};

// What a client object sets once for all its requests.
struct THttpClientSettings {
    int32_t ConnectTimeout = 30000;  // ms for resolving and connecting; <= 0: no limit
    int32_t SendTimeout = 30000;     // ms without progress while sending
    int32_t ReceiveTimeout = 30000;  // ms without progress while receiving
    // ms for the whole request, from connecting to the body's end, however it trickles; <= 0: none.
    int32_t TotalTimeout = 0;
    // A request that moves fewer than LowSpeedBytesPerSecond bytes a second, on average over each span
    // of LowSpeedSeconds, fails as timed out (a peer that drips); 0 in either: no such limit.
    int32_t LowSpeedBytesPerSecond = 0;
    int32_t LowSpeedSeconds = 0;
    // HTTPS servers are checked against this file; empty: DefaultCAFile(), and when that is empty
    // too, the system's certificate store.
    std::string CAFile;
    // When set and fired (from any thread), the request under way and every later one fail at
    // once with whOperationCancelled.
    std::shared_ptr<TAbortSignal> Abort;
    // The server is one of the suite's own on this machine (plain http to 127.x.x.x): the request
    // goes over a socket of the transport's own without loading libcurl, unless it needs a proxy,
    // credentials or a speed limit. Such a server never redirects; a redirect would be the answer.
    bool LocalPeer = false;
    // Who may listen where a request connects, should that be this machine (the connection is made
    // by ConnectOutbound): anyone else's listener fails the request with whAccessDenied, naming the
    // address, the port and the account, before a byte of it is sent. Servers elsewhere are not
    // asked. A client names whom it calls: SuiteListeners, ConfiguredPeerListeners, or anyone for
    // a script's own calls; by default only the process's own account and root.
    TListeners Listeners = TListeners::OwnAccount();
    // Which addresses a redirect counts as this machine's (tests); empty: the kernel's word.
    std::function<bool(const TNetAddress&)> IsThisMachine;
};

struct THttpRequest : THttpClientSettings {
    // The server is the suite's database server on this machine: the request goes over this Unix
    // socket (the direct way, never libcurl, never TCP, whatever else is asked for), and only when the
    // process at its other end runs as one of UnixSocketUids, which the kernel vouches for; else it
    // fails with whAccessDenied before a byte is sent. The URL still names host and port (Host).
    std::string UnixSocket;
    std::vector<uint32_t> UnixSocketUids;
    // The addresses the URL's host was found at when the request was decided on: the server is
    // reached there alone, never at what a later look-up of the name says. Empty: looked up as usual.
    std::vector<std::string> HostAddresses;
    std::string Verb = "GET";
    std::string URL;                   // absolute, http or https
    std::vector<std::string> Headers;  // complete lines, "Name: value"
    std::string_view Body;             // sent when not empty; must stay valid until Open returns
    std::string UserAgent;             // empty: none
    TWinHttpRedirectBehavior Redirects = rbAlways;
    // The request carries a credential beyond what the transport strips on a redirect (an access
    // token among a service call's parameters, a secret header): a redirect to another server fails
    // the request instead of taking its body and headers there.
    bool KeepToServer = false;
    TWinHTTPAuthType AuthType = atNone;  // server credentials
    std::string UserName;
    std::string Password;
    const THTTPClientProxyConfiguration* Proxy = nullptr;
};

struct THttpResponseHead {
    int StatusCode = 0;  // 0 when the status line holds no number
    std::string StatusText;
    std::vector<std::pair<std::string, std::string>> Fields;  // name and trimmed value, in order
    std::string Raw;  // the status line and every header line, each followed by CR LF
    // The first field of that name (without regard to case); empty when absent.
    std::string Value(std::string_view name) const;
    bool Has(std::string_view name) const;
};

// The whole answer to one of several requests sent together, or why there is none.
struct THttpAnswer {
    THttpResponseHead Head;
    std::string Body;
    std::exception_ptr Failure;
};

}  // namespace nc
