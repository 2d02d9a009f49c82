#pragma once
// The request and response objects of the HTTP server (WebSrv.h). TWebRequest parses one request's
// head, received whole by the server's event loop, and answers questions about it; TWebResponse
// collects status, headers, cookies and body and builds the header block. Both belong to the request
// thread that serves them; an action that runs on the main thread uses them while that thread waits.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Exception.h"

namespace nc {

enum TWebMethodType { wmNone = 0, wmGet = 1, wmHead = 2, wmPost = 3, wmNotify = 4 };

// A request the server answers with this status and then closes the connection (a limit was
// passed, the request is malformed or uses what the server does not implement).
class EHttpStatus : public Exception {
public:
    EHttpStatus(int status, std::string message) : Exception(std::move(message)), status_(status) {}
    int Status() const { return status_; }
    std::string ClassName() const override { return "EHttpStatus"; }

private:
    int status_;
};

// What a client may cost the server.
struct TWebLimits {
    int HeaderTimeoutMs = 20000;  // the whole head, counted from when the server waits for it (also the keep-alive idle limit)
    size_t MaxHeaderSize = 65536;
    int ContentTimeoutMs = 10000;  // a body that stops coming this long fails
    int BodyTimeoutMs = 300000;    // the whole body
    // A body that comes slower than MinBodyBytesPerSecond over a window of BodyRateWindowMs is
    // answered 408 and its connection closed (0 bytes: no floor).
    int64_t MinBodyBytesPerSecond = 1024;
    int BodyRateWindowMs = 10000;
    int64_t MaxBodySize = 64 * 1024 * 1024;     // one body, which is all one connection may hold
    // Bodies being received, all connections together; those of 16 KiB or less count but are never
    // refused for it.
    int64_t MaxBodyMemory = 64 * 1024 * 1024;
    int SendTimeoutMs = 60000;  // a reply the client stops reading this long is dropped
    // A reply that ends the connection (a refusal before the request was read whole among them)
    // is followed by the end of the server's sending, and what the client still sends is read and
    // dropped until it closes, so that the reply reaches it rather than a reset: for at most
    // DrainTimeMs in all, DrainIdleMs without a byte, and as many bytes as one request may carry
    // (MaxHeaderSize and MaxBodySize).
    int DrainTimeMs = 30000;
    int DrainIdleMs = 5000;
    // Threads that read and send (each owns the connections it accepted and serves their quick
    // reads itself, as TActionStruct::RunsOnIoLoop names them); 0: one per CPU this process
    // may run on but one, left to the main loop that runs every write (one per CPU without a main
    // loop), at most 8.
    int IoThreads = 0;
    int RequestThreads = 50;            // threads that run complete requests
    // After a reply, a request thread waits this long for the same client's next request while no
    // other request waits for a thread (0: never); the connection then goes back to the loop.
    int LingerMs = 5;
    size_t MaxQueuedRequests = 512;     // complete requests waiting for a thread; beyond: 503
    // Requests of actions that wait on peers (TActionStruct::RunsOffLoop) have threads and a queue
    // of their own, so that they never keep other requests from a thread. Requests of one path hold
    // half of those threads and half of the places (threads and queue) at most.
    int OffLoopThreads = 8;
    size_t MaxQueuedOffLoop = 16;
    int RetryAfterSeconds = 1;          // told to clients refused with 503
    size_t MaxConnections = 20000;      // open connections in all
    size_t MaxConnectionsPerAddress = 2048;
    // The descriptors the server counts on (0: the process's soft RLIMIT_NOFILE when it starts);
    // the connections clients may hold follow from them (AdmissionBudget, foundation/web/WebLimits.h).
    size_t DescriptorLimit = 0;
};

// A request's body as it arrives: memory follows what came, up to the length announced. A large
// body has a private mapping of its own, whose pages count only once written and go back to the
// system as a whole when it is freed; a small one lives on the heap. Move-only.
class TRequestBody {
public:
    TRequestBody() = default;
    explicit TRequestBody(std::vector<uint8_t> bytes);
    // Room for length bytes, none of them written yet.
    explicit TRequestBody(size_t length);
    ~TRequestBody();
    TRequestBody(TRequestBody&& other) noexcept;
    TRequestBody& operator=(TRequestBody&& other) noexcept;
    TRequestBody(const TRequestBody&) = delete;
    TRequestBody& operator=(const TRequestBody&) = delete;

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    // Where the next bytes go (capacity() - size() of them), and how many were written there.
    uint8_t* End() { return data_ + size_; }
    // Makes the memory for the next length bytes ready in one step rather than a page at a time.
    void Prepare(size_t length);
    void Grow(size_t written) { size_ += written; }
    // Copies bytes in, within the capacity; the number copied.
    size_t Append(const void* bytes, size_t length);
    // The memory it holds: all of a heap body, the written pages of a mapped one.
    bool Mapped() const { return mapped_; }
    size_t Held() const;
    // What a body of that length holds before anything is written to it.
    static size_t HeldAtStart(size_t length);

private:
    void Release();

    std::vector<uint8_t> heap_;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool mapped_ = false;
};

// The two ends of the connection a request came on.
struct TConnectionInfo {
    std::string RemoteIP;  // empty on a Unix socket
    uint16_t RemotePort = 0;
    std::string LocalIP;
    uint16_t LocalPort = 0;
    // On the server's Unix socket (TWebServer::SetLocalSocket): the user the client runs as, as the
    // kernel tells it; -1 on TCP and on the relay socket.
    int64_t PeerUid = -1;
    // On the server's relay socket (TWebServer::SetRelaySocket): a request relayed for someone
    // elsewhere, whose address nobody knows here.
    bool Relayed = false;
    // On TCP, the client the address counts as (ClientOfAddress): every address of this machine is one.
    std::string Client{};
    // On TCP from this machine: the user whose process holds the client's socket (TcpPeerUid), asked
    // once as the connection is accepted; -1 from elsewhere, or when the kernel could not say.
    int64_t ClientUid = -1;
};

// Where a request's head ends in the bytes received so far: Complete with Length, the head without
// its empty line (Length + 4 bytes belong to it); Incomplete while more may come; TooLarge past
// maxHeaderSize; BareLineFeed when a line of the head ends in LF without CR, which no CR LF CR LF
// would ever end (answered 400 at once rather than waited for). searched: how many bytes an earlier
// scan of the same buffer looked at already.
struct THeadScan {
    enum TState { Incomplete, Complete, TooLarge, BareLineFeed } State = Incomplete;
    size_t Length = 0;
};
THeadScan ScanRequestHead(std::string_view received, size_t maxHeaderSize, size_t searched = 0);

// How the server reads what a request carries, for whoever must read it alike (a relay that checks
// credentials before the server sees them).
// The first three blank-separated words of a request line: method, target, version (empty when missing).
void SplitRequestLine(std::string_view line, std::string_view (&words)[3]);
// The query of a request target: the text after its first "?", "%20" read as a blank.
std::string QueryOfTarget(std::string_view target);
// The value of the first field of that name (without regard to case) of an "a=1&b=2" text, of its
// first 1000 fields, decoded ("+", "%XX"); empty when absent. forQuery keeps a value that is not
// UTF-8 (a form body's reads as empty). Raises "Error decoding URL text" for a "%" without two
// characters after it.
std::string GetFormField(std::string_view text, std::string_view name, bool forQuery);
// How many of the first 1000 fields bear that name (without regard to case).
size_t CountFormFields(std::string_view text, std::string_view name);

class TWebRequest {
public:
    // Parses a head as ScanRequestHead found it (without its empty line). Raises EHttpStatus for
    // header lines that ParseHeaderLines (HeaderLines.h) refuses.
    TWebRequest(std::string head, TConnectionInfo connection, const TWebLimits& limits = {});
    // A whole request from its bytes, for tests and the fuzzer: the head and, after it, as much of
    // the body as ContentLength() announces (less when fewer bytes follow). Raises EHttpStatus 431
    // for a head above the limit, 400 for a line of it that ends without CR, and "Request header
    // timeout" when the head is not complete.
    static std::unique_ptr<TWebRequest> FromBytes(std::string_view bytes, const TWebLimits& limits = {},
                                                  TConnectionInfo connection = {});
    TWebRequest(const TWebRequest&) = delete;
    TWebRequest& operator=(const TWebRequest&) = delete;

    // The head as it came: request line and header lines, CR LF separated, without the empty line.
    const std::string& Header() const { return header_; }
    const std::string& Method() const { return method_; }
    TWebMethodType MethodType() const { return methodType_; }
    const std::string& PathAndQuery() const { return pathAndQuery_; }
    // The target before the first "?" and the text after it ("%20" read as a blank, nothing else decoded).
    const std::string& PathInfo() const { return pathInfo_; }
    // The server puts its default page in place of "/".
    void SetPathInfo(std::string path) { pathInfo_ = std::move(path); }
    const std::string& Query() const { return query_; }
    const std::string& Host() const { return host_; }
    const std::string& CompleteURL() const { return completeURL_; }
    const std::string& ProtocolVersion() const { return protocolVersion_; }
    bool IsHttp10() const { return http10_; }
    // The connection ends with this request: the client said "Connection: close", or the request
    // was relayed, one to a connection (the relay checked that one alone).
    bool ConnectionClose() const { return connectionClose_; }

    // The first header line of that name (without regard to case), its value trimmed; empty when absent.
    std::string GetHeaderFields(std::string_view name) const;
    // How many header lines have that name.
    size_t HeaderFieldCount(std::string_view name) const;
    std::string UserAgent() const { return GetHeaderFields("User-Agent"); }
    std::string AcceptEncoding() const { return GetHeaderFields("Accept-Encoding"); }
    std::string ContentType() const { return GetHeaderFields("Content-Type"); }
    // The body's length as announced (0 when absent: a request without Content-Length has no
    // body); CheckFraming has vetted it.
    int64_t ContentLength() const;
    // The client accepts deflate (the Accept-Encoding header names it).
    bool SupportsCompression() const;

    // Refuses what the server cannot frame: EHttpStatus 501 for a Transfer-Encoding, 400 for a
    // Content-Length that is negative, not a number or given twice differently, 413 above the body
    // limit.
    void CheckFraming() const;
    // Refuses (EHttpStatus 400) a request with more than one Host header, and one of HTTP/1.1
    // without any: which name it is for would be a guess.
    void CheckHost() const;

    // Fields of the query and of a form body, decoded ("+", "%XX"); empty when absent. Raise
    // "Error decoding URL text" for a "%" without two characters after it.
    std::string GetQueryFields(std::string_view name) const;
    std::string GetContentFields(std::string_view name);
    std::string GetCookies(std::string_view name) const;
    // The cookies as Name=Value texts.
    const std::vector<std::string>& Cookies() const { return cookies_; }

    // The body, received whole by the server before the action runs.
    void SetContent(TRequestBody content) { content_ = std::move(content); }
    void SetContent(std::vector<uint8_t> content) { content_ = TRequestBody(std::move(content)); }
    std::span<const uint8_t> Content() const { return {content_.data(), content_.size()}; }
    std::string_view ContentText() const {
        return {reinterpret_cast<const char*>(content_.data()), content_.size()};
    }
    void SaveContent(const std::string& fileName);

    std::string RemoteAddress() const;
    uint16_t RemotePort() const;
    std::string LocalAddress() const;
    uint16_t LocalPort() const;

    // The millisecond tick at which the connection was accepted (the same for every request of a
    // kept-alive connection).
    int64_t Timestamp() const { return timestamp_; }
    void SetTimestamp(int64_t tick) { timestamp_ = tick; }
    // The millisecond tick at which this request's head had arrived.
    int64_t RequestStart() const { return requestStart_; }
    void SetRequestStart(int64_t tick) { requestStart_ = tick; }
    const std::string& UserName() const { return userName_; }
    void SetUserName(std::string name) { userName_ = std::move(name); }
    // Set by the authentication step when the user's rights limit what the request may do.
    bool Restricted() const { return restricted_; }
    void SetRestricted(bool restricted) { restricted_ = restricted; }

    // Set by TWebServer::Park: the server sends no response now.
    bool Parked() const { return parked_; }
    void SetParked() { parked_ = true; }
    const TConnectionInfo& Connection() const { return connection_; }

private:
    void Parse();

    TConnectionInfo connection_;
    TWebLimits limits_;
    std::string header_;
    std::vector<std::pair<std::string_view, std::string_view>> fields_;  // into header_
    std::string method_, pathAndQuery_, pathInfo_, query_, host_, completeURL_, protocolVersion_;
    TWebMethodType methodType_ = wmNone;
    bool http10_ = false;
    bool connectionClose_ = false;
    std::vector<std::string> cookies_;
    TRequestBody content_;
    int64_t timestamp_ = 0;
    int64_t requestStart_ = 0;
    std::string userName_;
    bool restricted_ = false;
    bool parked_ = false;
};

class TResponseCookie {
public:
    explicit TResponseCookie(std::string name) : name_(std::move(name)) {}
    const std::string& Name() const { return name_; }
    std::string Value, Path = "/";

private:
    std::string name_;
};

class TResponseCookies {
public:
    TResponseCookie& Add(const std::string& name, const std::string& value);
    TResponseCookie& Add(const std::string& name, const std::string& value, const std::string& path);
    // Finds the cookie without regard to case, or appends a new one.
    TResponseCookie& GetCookie(const std::string& name);
    void Remove(const std::string&) {}
    const std::vector<std::unique_ptr<TResponseCookie>>& Items() const { return cookies_; }

private:
    std::vector<std::unique_ptr<TResponseCookie>> cookies_;
};

class TWebResponse {
public:
    explicit TWebResponse(int fileExpiration = 0, std::string serverBanner = "WebSrv/1.3 (HTTP/1.1)");

    int StatusCode() const { return statusCode_; }
    void SetStatusCode(int code) { statusCode_ = code; }
    const std::string& ContentType() const { return contentType_; }
    void SetContentType(std::string type) { contentType_ = std::move(type); }
    const std::string& Location() const { return location_; }
    void SetLocation(std::string url) { location_ = std::move(url); }
    // > 0: cacheable for that many seconds; < 0: not cacheable; 0: no caching lines.
    int MaxAge() const { return maxAge_; }
    void SetMaxAge(int seconds) { maxAge_ = seconds; }
    const std::string& ContentEncoding() const { return contentEncoding_; }
    void SetContentEncoding(std::string encoding) { contentEncoding_ = std::move(encoding); }
    // A whole "WWW-Authenticate: ..." line, without its line end.
    const std::string& WWWAuthenticate() const { return wwwAuthenticate_; }
    void SetWWWAuthenticate(std::string line) { wwwAuthenticate_ = std::move(line); }
    const std::string& FileName() const { return fileName_; }
    const std::string& ServerBanner() const { return serverBanner_; }
    TResponseCookies& Cookies() { return cookies_; }

    int64_t ContentLength() const { return fileLength_ >= 0 ? fileLength_ : int64_t(body_.size()); }
    // The server sends the named file from disk: the length the header announces instead of the body's.
    void SetFileLength(int64_t length) { fileLength_ = length; }
    std::vector<uint8_t>& Body() { return body_; }
    const std::vector<uint8_t>& Body() const { return body_; }
    // Appends the text (UTF-8); an empty text appends nothing.
    bool Write(std::string_view text);
    bool WriteBinary(const void* data, size_t length);
    bool WriteBinary(std::span<const uint8_t> data) { return WriteBinary(data.data(), data.size()); }
    bool WriteBinary(const std::vector<uint8_t>& data) { return WriteBinary(data.data(), data.size()); }
    bool WriteBinary(const std::vector<uint8_t>& data, size_t start, size_t length);

    bool Finished() const { return finished_; }
    void Finish() { finished_ = true; }
    void Redirect(const std::string& url);
    // Makes the file the body, read when the response is sent. False, changing nothing, when the
    // response is finished or has a body already, or the file does not exist.
    bool SendFile(const std::string& fileName, const std::string& contentType = {});

    // Asks the server to close the connection after this response.
    void SetCloseConnection() { closeConnection_ = true; }
    bool CloseConnection() const { return closeConnection_; }

    // The header block: status line, the header lines and the empty line. Raises when the location
    // or a cookie holds CR or LF, which would forge header lines.
    std::string BuildHeader(const TWebRequest& request) const;
    std::string BuildHeader(bool http10, bool close) const;

private:
    int maxAge_ = 0;
    std::string location_;
    bool finished_ = false;
    std::string contentType_ = "text/html";
    std::string fileName_;
    int statusCode_ = 200;
    std::string serverBanner_;
    std::string wwwAuthenticate_;
    std::string contentEncoding_;
    int fileExpiration_;
    std::vector<uint8_t> body_;
    TResponseCookies cookies_;
    bool closeConnection_ = false;
    int64_t fileLength_ = -1;
};

// The reason phrase of a status code ("Not Found"); empty for codes it does not know.
const char* HttpReasonPhrase(int status);

// The encoding of user names and passwords in service URLs: letters, digits and ! $ ' ( ) * - . _ @
// stay, a blank becomes "+", every other byte "%XX".
std::string EncodeQueryValue(std::string_view value);
// The percent-encoding of a text's UTF-8 bytes for a query: letters, digits and - . _ stay, every
// other byte (the blank, "~", "/" and each byte of a character beyond ASCII too) becomes "%XX".
std::string URLEncodeUTF8(std::string_view text);

// Text made safe to put between HTML tags or in an attribute.
std::string HtmlEscape(std::string_view text);

}  // namespace nc
