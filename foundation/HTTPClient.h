#pragma once
// The synchronous HTTP and HTTPS client of the suite: GET, POST and PUT with the body in memory or
// in a file, or a GET whose body the caller pulls block by block (camera streams). One client is
// one session: its connections stay alive between requests. A client is used by one thread at a
// time; every call blocks until it ends or times out.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/HttpTransport.h"

namespace nc {

class THTTPClient;

// Called as body bytes arrive; setting cancel ends the request with "Cancelled".
using TReadProgressEvent = std::function<void(THTTPClient& sender, int64_t bytesRead, bool& cancel)>;
using THeaderLines = std::vector<std::string>;

class THTTPClient : public THttpClientSettings {
public:
    // listeners: who may listen where the client connects on this machine (THttpClientSettings).
    explicit THTTPClient(TListeners listeners);
    ~THTTPClient();
    THTTPClient(const THTTPClient&) = delete;
    THTTPClient& operator=(const THTTPClient&) = delete;

    std::string PostContentType;  // sent as Content-Type with every request when set
    std::string UserAgent;
    std::string Accept;
    std::string AcceptEncoding;
    TWinHttpRedirectBehavior RedirectBehavior = rbAlways;
    // Header lines WinHTTP would refuse; the transport accepts them anyway.
    bool IgnoreUnsupportedHeaders = false;
    TReadProgressEvent OnReadProgress;
    // Bodies read into memory larger than this fail ("exceeds an internal WinHTTP size limit").
    int64_t MaxBodySize = int64_t(256) << 20;

    // A request is open (after StartGet, until its body has been read or Close).
    bool Active() const;
    const std::string& ContentType() const { return contentType_; }
    int64_t ContentLength() const { return contentLength_; }  // -1 when the response has none
    const std::string& ResponseHeaders() const { return responseHeaders_; }
    THTTPClientProxyConfiguration& Proxy() { return proxy_; }

    void SetCredentials(TWinHTTPAuthType authType, const std::string& userName, const std::string& password);
    void ClearCredentials();

    // Raising forms fail with the status-code message outside 200-299; the forms with status
    // outputs return the status instead. Transport failures always raise.
    std::string Get(const std::string& url, const THeaderLines& headers = {});
    std::string Get(const std::string& url, int& statusCode, std::string& statusMessage);
    std::string Get(const std::string& url, const THeaderLines& headers, int& statusCode, std::string& statusMessage);
    void GetToFile(const std::string& url, const std::string& fileName, const THeaderLines& headers = {});
    void GetToFile(const std::string& url, const std::string& fileName, int& statusCode, std::string& statusMessage);
    void GetToFile(const std::string& url, const THeaderLines& headers, const std::string& fileName, int& statusCode,
                   std::string& statusMessage);
    std::string Post(const std::string& url, std::string_view data, const THeaderLines& headers = {});
    std::string Post(const std::string& url, const void* data, size_t length);
    std::string Post(const std::string& url, std::string_view data, int& statusCode, std::string& statusMessage);
    std::string Post(const std::string& url, const THeaderLines& headers, std::string_view data, int& statusCode,
                     std::string& statusMessage);
    std::string Put(const std::string& url, std::string_view data, const THeaderLines& headers = {});
    std::string Put(const std::string& url, std::string_view data, int& statusCode, std::string& statusMessage);
    std::string Put(const std::string& url, const THeaderLines& headers, std::string_view data, int& statusCode,
                    std::string& statusMessage);

    // Opens a GET and leaves it open for ReadBlock.
    void StartGet(const std::string& url, int& statusCode, std::string& statusMessage);
    void StartGet(const std::string& url, const THeaderLines& headers, int& statusCode, std::string& statusMessage);
    // The next block of the body as it arrives; false (and the request closed) at its end or when
    // the transport fails.
    bool ReadBlock(std::string& buffer);
    // A header of the open request's response, at most 1024 characters; empty when absent.
    std::string GetResponseHeader(const std::string& header) const;
    // Closes the current request; the session stays.
    void Close();

private:
    void open(const std::string& verb, const std::string& url, const THeaderLines& headers, std::string_view data,
              int& statusCode, std::string& statusMessage);
    template <class Sink>
    void readBody(Sink&& sink);
    std::string readToMemory();
    void checkStatus(const std::string& url, int statusCode, const std::string& statusMessage) const;
    void progress(bool& cancel);

    std::unique_ptr<THttpTransport> session_;  // opened on first use
    THTTPClientProxyConfiguration proxy_;
    TWinHTTPAuthType authType_ = atNone;
    std::string userName_, password_;
    std::string contentType_, responseHeaders_;
    int64_t contentLength_ = -1;
    int64_t readBytes_ = 0;
};

// Splits an absolute URL: the scheme before "://", the host up to the first "/", the path from it
// (empty when there is none); the port after a ":" in the host (raising EConvertError when it is
// not a number), else 443 for https and 80 for anything else.
void SplitURL(const std::string& url, std::string& scheme, std::string& host, std::string& path, uint16_t& port);

// One raising GET with a client of default settings.
std::string HTTPGet(const std::string& url, TListeners listeners);

// The URL with the password of its user information and the values of query fields that carry
// secrets (password, pwd, pass, passwd, and names holding "token" or "secret") replaced by "***",
// for messages and logs.
std::string MaskURLCredentials(const std::string& url);

}  // namespace nc
