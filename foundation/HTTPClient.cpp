/*
 * Sends HTTP and HTTPS requests through one transport session and delivers the response body as a
 * string, into a file or block by block. The verbs all go through open(), which ends the previous
 * request, sends the new one and keeps the parts of the response head that the accessors return.
 * After it, readBody() pushes the blocks into a sink, or the caller of StartGet() pulls them with
 * ReadBlock(). The raising forms call the form with status outputs and then checkStatus(), so the
 * body has been read before the status is judged. open() and readBody() turn transport failures
 * into Exception, with credentials masked in the URLs they quote.
 */
#include "foundation/HTTPClient.h"

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/FileUtil.h"
#include "platform/Exception.h"
#include "platform/Memory.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

std::string quoteFailure(const std::string& what, const std::string& message) {
    return what + " failed with message \"" + message + "\".";
}

}  // namespace

void SplitURL(const std::string& url, std::string& scheme, std::string& host, std::string& path, uint16_t& port) {
    size_t sep = url.find("://");
    std::string rest;
    if (sep == std::string::npos) {
        scheme.clear();
        rest = url;
    } else {
        scheme = url.substr(0, sep);
        rest = url.substr(sep + 3);
    }
    size_t slash = rest.find('/');
    host = rest.substr(0, slash);
    path = slash == std::string::npos ? "" : rest.substr(slash);
    // An IPv6 literal stands in brackets, which stay with the host: its colons are not the port's.
    size_t colon = host.find(':', host.starts_with('[') ? std::min(host.find(']'), host.size()) : 0);
    // For "[::1]:8080" the search starts at the bracket at index 4 and finds the colon at 5, which
    // leaves "[::1]" and 8080. A bracket that is never closed starts the search at the end of the
    // host, so no port is found.
    if (colon != std::string::npos) {
        std::string digits = host.substr(colon + 1);
        int value = StrToInt(digits);
        // The range is checked before the cast, which would otherwise wrap 65536 to port 0.
        if (value < 0 || value > 65535) throw EConvertError("'" + digits + "' is not a valid integer value");
        port = uint16_t(value);
        host.erase(colon);
    } else {
        port = SameText(scheme, "https") ? 443 : 80;
    }
}

std::string MaskURLCredentials(const std::string& url) {
    std::string out = url;
    size_t start = out.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    size_t end = out.find_first_of("/?#", start);
    if (end == std::string::npos) end = out.size();
    std::string_view authority = std::string_view(out).substr(start, end - start);
    // The last "@" ends the user information, so a password that itself holds an "@" is covered
    // whole. A colon after the "@" belongs to the port and masks nothing.
    size_t at = authority.rfind('@'), colon = authority.find(':');
    if (at != std::string_view::npos && colon < at) {
        out.replace(start + colon + 1, at - colon - 1, "***");
        // The replacement may have changed the length of the text, so the end of the authority is
        // searched again before the query is looked for from there.
        end = out.find_first_of("/?#", start);
        if (end == std::string::npos) end = out.size();
    }
    size_t query = out.find('?', end);
    if (query == std::string::npos) return out;
    size_t fragment = out.find('#', query);
    // The fragment is kept out of the split and appended unchanged at the end; otherwise it would
    // count as part of the last field's value.
    if (fragment == std::string::npos) fragment = out.size();
    std::string masked = out.substr(0, query + 1);
    std::vector<std::string> fields = SplitString(std::string_view(out).substr(query + 1, fragment - query - 1), '&');
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) masked += '&';
        size_t eq = fields[i].find('=');
        std::string name = LowerCase(fields[i].substr(0, eq));
        bool secret = name == "password" || name == "pwd" || name == "pass" || name == "passwd" ||
                      name.find("token") != std::string::npos || name.find("secret") != std::string::npos;
        // A field without "=" has no value to hide and is copied as it is. The name keeps its
        // original spelling, since the lower-case copy serves the comparison only.
        masked += secret && eq != std::string::npos ? fields[i].substr(0, eq + 1) + "***" : fields[i];
    }
    return masked + out.substr(fragment);
}

// The client lives for this one call, so no connection is kept for a later one. A status outside
// 200-299 raises, as in the raising Get().
std::string HTTPGet(const std::string& url, TListeners listeners) {
    THTTPClient client(std::move(listeners));
    return client.Get(url);
}

THTTPClient::THTTPClient(TListeners listeners) { Listeners = std::move(listeners); }
THTTPClient::~THTTPClient() = default;

// session_ is null until the first open(), so both conditions are needed.
bool THTTPClient::Active() const { return session_ && session_->IsOpen(); }

void THTTPClient::SetCredentials(TWinHTTPAuthType authType, const std::string& userName, const std::string& password) {
    authType_ = authType;
    userName_ = userName;
    password_ = password;
}

void THTTPClient::ClearCredentials() {
    authType_ = atNone;
    userName_.clear();
    password_.clear();
}

void THTTPClient::Close() {
    if (session_) session_->Close();
}

// Sends one request and returns once the response head is there; the body is left for readBody()
// or ReadBlock(). The status outputs are reset first, so a caller that catches a failure finds 0
// and an empty text, not the values of an earlier request.
void THTTPClient::open(const std::string& verb, const std::string& url, const THeaderLines& headers,
                       std::string_view data, int& statusCode, std::string& statusMessage) {
    statusMessage.clear();
    statusCode = 0;
    // The session carries one request at a time, so one whose body was not read to its end is
    // given up here.
    Close();
    std::string scheme, host, path;
    uint16_t port;
    SplitURL(url, scheme, host, path, port);
    if (!SameText(scheme, "http") && !SameText(scheme, "https"))
        throw Exception("Unsupported schema \"" + scheme + "\". Supported schemas are \"http://\" and \"https://\"");
    if (!session_) session_ = std::make_unique<THttpTransport>();

    THttpRequest r;
    // Copies only the settings part that client and request have in common, the listeners among
    // them. The fields set below belong to the request alone.
    static_cast<THttpClientSettings&>(r) = *this;
    r.Verb = verb;
    r.URL = TransportURL(scheme, host, port, path);
    if (!Accept.empty()) r.Headers.push_back("Accept: " + Accept);
    if (!AcceptEncoding.empty()) r.Headers.push_back("Accept-Encoding: " + AcceptEncoding);
    if (!PostContentType.empty()) r.Headers.push_back("Content-Type: " + PostContentType);
    // The caller's lines follow those built from the client's fields. Nothing here removes
    // duplicates, so an Accept line given in both places is passed on twice.
    r.Headers.insert(r.Headers.end(), headers.begin(), headers.end());
    r.Body = data;
    r.UserAgent = UserAgent;
    r.Redirects = RedirectBehavior;
    r.AuthType = authType_;
    r.UserName = userName_;
    r.Password = password_;
    r.Proxy = &proxy_;
    try {
        session_->Open(r);
    } catch (const EHttpTransport& e) {
        std::string shown = MaskURLCredentials(url);
        // The failed step chooses the message: setup failures name the function that failed, while
        // the other two kinds quote the masked URL and a fixed function name.
        switch (e.Step) {
        case THttpStep::Setup: throw Exception(quoteFailure(e.Function, e.Message()));
        case THttpStep::Send:
            throw Exception("Error sending GET request for URL \"" + shown + "\": " +
                            quoteFailure("WinHTTPSendRequest", e.Message()));
        default:
            throw Exception("Error receiving response for URL \"" + shown + "\": " +
                            quoteFailure("WinHttpReceiveResponse", e.Message()));
        }
    }
    const THttpResponseHead& head = session_->Head();
    statusCode = head.StatusCode;
    statusMessage = head.StatusText;
    contentType_ = head.Value("Content-Type");
    int64_t length;
    // A missing or unreadable length gives -1, which keeps it distinct from a real length of 0.
    contentLength_ = head.Has("Content-Length") && TryStrToInt64(head.Value("Content-Length"), length) ? length : -1;
    responseHeaders_ = head.Raw;
}

// Sets cancel itself before asking the listener, so callers may pass an uninitialised variable. On
// cancel the request is closed before the exception leaves, so Active() is already false for
// whoever catches it.
void THTTPClient::progress(bool& cancel) {
    cancel = false;
    OnReadProgress(*this, readBytes_, cancel);
    if (cancel) {
        Close();
        throw Exception("Cancelled");
    }
}

// Pulls blocks until the transport reports the end, handing each to sink, and then closes the
// request. An exception from the transport or the sink leaves the request open, so a caller must
// close it in its own handler, as readToMemory() and GetToFile() do.
template <class Sink>
void THTTPClient::readBody(Sink&& sink) {
    readBytes_ = 0;
    std::string block;
    try {
        while (session_->Read(block)) {
            if (OnReadProgress) {
                bool cancel;
                progress(cancel);
            }
            readBytes_ += int64_t(block.size());
            sink(block);
        }
    } catch (const EHttpTransport& e) {
        throw Exception(e.Message());
    }
    Close();
}

// Collects the body in one string, with MaxBodySize as the bound. The limit is tested before
// memory is grown, so an oversized body fails without first being stored; a body of exactly
// MaxBodySize bytes is accepted.
std::string THTTPClient::readToMemory() {
    std::string body;
    try {
        readBody([&](const std::string& block) {
            if (int64_t(body.size() + block.size()) > MaxBodySize) throw Exception(WinHttpErrorMessage(whHeaderSizeOverflow));
            if (body.size() + block.size() > body.capacity()) {
                // Grown by doubling, as append would, into memory that takes few page faults.
                std::string grown;
                // With a capacity of 1000, a body of 900 and a block of 300, 2000 bytes are
                // reserved; a block of 5000 would need 5900 and gets exactly that.
                grown.reserve(std::max(2 * body.capacity(), body.size() + block.size()));
                AdviseHugePages(grown.data(), grown.capacity());
                // The body fits the capacity reserved above, so the copy goes into the memory just
                // advised. The advice has to come before this first write, because the write is
                // what brings in the pages.
                grown = body;
                body.swap(grown);
            }
            body += block;
        });
    } catch (...) {
        Close();
        throw;
    }
    return body;
}

// Accepts 200 to 299 inclusive: 204 passes, while 304 raises like any error status.
void THTTPClient::checkStatus(const std::string& url, int statusCode, const std::string& statusMessage) const {
    if (statusCode < 200 || statusCode > 299)
        throw Exception("Error receiving response for URL \"" + MaskURLCredentials(url) +
                        "\": the server returned status code " + std::to_string(statusCode) + " (" + statusMessage +
                        ").");
}

std::string THTTPClient::Get(const std::string& url, const THeaderLines& headers) {
    int status;
    std::string message;
    std::string body = Get(url, headers, status, message);
    checkStatus(url, status, message);
    return body;
}

std::string THTTPClient::Get(const std::string& url, int& statusCode, std::string& statusMessage) {
    return Get(url, {}, statusCode, statusMessage);
}

std::string THTTPClient::Get(const std::string& url, const THeaderLines& headers, int& statusCode,
                             std::string& statusMessage) {
    open("GET", url, headers, {}, statusCode, statusMessage);
    return readToMemory();
}

void THTTPClient::GetToFile(const std::string& url, const std::string& fileName, const THeaderLines& headers) {
    int status;
    std::string message;
    GetToFile(url, headers, fileName, status, message);
    checkStatus(url, status, message);
}

void THTTPClient::GetToFile(const std::string& url, const std::string& fileName, int& statusCode,
                            std::string& statusMessage) {
    GetToFile(url, {}, fileName, statusCode, statusMessage);
}

void THTTPClient::GetToFile(const std::string& url, const THeaderLines& headers, const std::string& fileName,
                            int& statusCode, std::string& statusMessage) {
    open("GET", url, headers, {}, statusCode, statusMessage);
    // The replacement is committed only after the whole body has arrived. An exception before that
    // skips Commit(), and the handler closes the request that readBody() may have left open.
    try {
        // A download that breaks off leaves the file as it was.
        TFileReplacement file(fileName, 0644);
        readBody([&](const std::string& block) { file.Write(block); });
        file.Commit();
    } catch (...) {
        Close();
        throw;
    }
}

std::string THTTPClient::Post(const std::string& url, std::string_view data, const THeaderLines& headers) {
    int status;
    std::string message;
    std::string body = Post(url, headers, data, status, message);
    checkStatus(url, status, message);
    return body;
}

// Wraps the bytes in a view without copying them and uses the raising form; the memory must stay
// valid until the call returns.
std::string THTTPClient::Post(const std::string& url, const void* data, size_t length) {
    return Post(url, std::string_view(static_cast<const char*>(data), length));
}

std::string THTTPClient::Post(const std::string& url, std::string_view data, int& statusCode,
                              std::string& statusMessage) {
    return Post(url, {}, data, statusCode, statusMessage);
}

std::string THTTPClient::Post(const std::string& url, const THeaderLines& headers, std::string_view data,
                              int& statusCode, std::string& statusMessage) {
    open("POST", url, headers, data, statusCode, statusMessage);
    return readToMemory();
}

std::string THTTPClient::Put(const std::string& url, std::string_view data, const THeaderLines& headers) {
    int status;
    std::string message;
    std::string body = Put(url, headers, data, status, message);
    checkStatus(url, status, message);
    return body;
}

std::string THTTPClient::Put(const std::string& url, std::string_view data, int& statusCode,
                             std::string& statusMessage) {
    return Put(url, {}, data, statusCode, statusMessage);
}

std::string THTTPClient::Put(const std::string& url, const THeaderLines& headers, std::string_view data,
                             int& statusCode, std::string& statusMessage) {
    open("PUT", url, headers, data, statusCode, statusMessage);
    return readToMemory();
}

void THTTPClient::StartGet(const std::string& url, int& statusCode, std::string& statusMessage) {
    StartGet(url, {}, statusCode, statusMessage);
}

void THTTPClient::StartGet(const std::string& url, const THeaderLines& headers, int& statusCode,
                           std::string& statusMessage) {
    // readBody() resets this counter for the other requests; here ReadBlock() adds to it across
    // calls, so it has to start at zero with the request.
    readBytes_ = 0;
    open("GET", url, headers, {}, statusCode, statusMessage);
}

// Returns false both at the end of the body and when the transport fails, so the result alone does
// not tell a complete body from a broken one. A cancel by the progress listener raises instead. On
// false the buffer is empty.
bool THTTPClient::ReadBlock(std::string& buffer) {
    buffer.clear();
    if (!Active()) return false;
    bool more;
    try {
        more = session_->Read(buffer);
    } catch (const EHttpTransport&) {
        more = false;  // the transport has closed the request
    }
    if (!more) {
        buffer.clear();
        Close();
        return false;
    }
    readBytes_ += int64_t(buffer.size());
    if (OnReadProgress) {
        bool cancel;
        progress(cancel);
    }
    return true;
}

std::string THTTPClient::GetResponseHeader(const std::string& header) const {
    // Answers only while a request is open, thus between StartGet() and the end of the body. After
    // Get(), Post() or Put() the request is closed and the result is empty, while ContentType()
    // and ResponseHeaders() still hold their copies.
    if (!Active()) return {};
    std::string value = session_->Head().Value(header);
    if (value.size() > 1024) value.resize(1024);
    return value;
}

}  // namespace nc
