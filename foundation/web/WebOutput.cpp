/*
 * Turns a finished response into bytes ready to send, and sends them in as many steps as the
 * socket needs. MakeOutput picks the source of the content (a compressed copy from the shared
 * cache, an open file or the body in memory) and builds the head to match. WriteTo then sends the
 * head, the content in memory and the file in that order, keeping its place in the output between
 * calls. StatusOutput makes short error replies without a request, and the page functions supply
 * HTML for failures.
 */
#include "foundation/web/WebOutput.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "foundation/WLBSockets.h"
#include "platform/Deflate.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// Files up to this size are served compressed from a cached copy; larger ones go out as they are.
constexpr int64_t MaxPackedFile = 8 * 1024 * 1024;
constexpr size_t MaxPackedCache = 64 * 1024 * 1024;

const char* const MetaLine = "    <meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\">";

// The line break goes in only once something is there, so the result neither starts nor ends with
// one of its own.
std::string joinLines(std::initializer_list<std::string> lines) {
    std::string out;
    for (const auto& l : lines) {
        if (!out.empty()) out += "\r\n";
        out += l;
    }
    return out;
}

std::string statusPage(int status) {
    std::string title = IntToStr(status) + " " + HttpReasonPhrase(status);
    return joinLines({"<html>", "  <head>", MetaLine, "    <title>" + title + "</title>", "  </head>", "  <body>",
                      "    <h1>" + title + "</h1>", "  </body>", "</html>"});
}

// The list is separated by semicolons and case does not matter: for "a/b.html" and "css;html",
// ";HTML;" is found in ";CSS;HTML;". The semicolons on both sides keep "htm" from matching "html".
// A dot before the last slash belongs to a directory, so "dir.d/file" has no extension.
bool extensionListed(const std::string& fileName, const std::string& list) {
    if (list.empty()) return false;
    size_t dot = fileName.rfind('.');
    size_t slash = fileName.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string ext = ";" + UpperCase(fileName.substr(dot + 1)) + ";";
    return (";" + UpperCase(list) + ";").find(ext) != std::string::npos;
}

TWebOutput buildOutput(const TWebSettings& settings, TPackedFiles& packed, const TWebRequest& request,
                       TWebResponse& response) {
    TWebOutput out;
    if (!response.FileName().empty()) {
        int fd = open(response.FileName().c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        // Only a regular file with content is served from disk; with a missing or empty one, the
        // reply carries the response's own body.
        if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            const int64_t size = info.st_size;
            const int64_t mtime = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
            if (size <= MaxPackedFile && request.SupportsCompression() &&
                extensionListed(response.FileName(), settings.compressedExtensions)) {
                out.packed = packed.Get(response.FileName(), fd, size, mtime);
                ::close(fd);
                fd = -1;
                if (out.packed) {
                    response.SetContentEncoding("deflate");
                    response.SetFileLength(int64_t(out.packed->size()));
                }
            } else {
                // The descriptor now belongs to the output, which sends from it later; clearing
                // the local one keeps the close below from ending it early.
                out.fd = fd;
                out.end = size;
                fd = -1;
                response.SetFileLength(size);
            }
        }
        if (fd >= 0) ::close(fd);
    }
    out.close = request.IsHttp10() || request.ConnectionClose() || response.CloseConnection();
    // The encoding and file length have to be set before this, since the head is made from the
    // response as it stands here.
    out.head = response.BuildHeader(request.IsHttp10(), out.close);
    // A HEAD request gets the head that was just built for the full content, and the content is
    // then let go.
    if (request.MethodType() == wmHead) {
        out.packed.reset();
        out.Release();
    } else if (!out.packed && out.fd < 0) {
        // The completion handler still sees the body; without one it moves.
        if (settings.onRequestCompleted) out.body = response.Body();
        else out.body = std::move(response.Body());
    }
    return out;
}

}  // namespace

// The descriptor held so far is closed first, and the other's is taken out of it so that two
// outputs never own the same one. The positions move along, so a reply partly sent goes on where
// it stopped.
TWebOutput& TWebOutput::operator=(TWebOutput&& other) noexcept {
    if (this != &other) {
        Release();
        head = std::move(other.head);
        body = std::move(other.body);
        packed = std::move(other.packed);
        fd = std::exchange(other.fd, -1);
        offset = other.offset;
        end = other.end;
        sent = other.sent;
        close = other.close;
    }
    return *this;
}

void TWebOutput::Release() {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The view points into this output's own storage or the shared compressed copy, and must not
// outlive a change of either.
std::string_view TWebOutput::Second() const {
    if (packed) return *packed;
    return {reinterpret_cast<const char*>(body.data()), body.size()};
}

// Gives 1 when everything is out, 0 when the socket takes no more for now, and -1 when the reply
// cannot be finished. It goes on until one of these, as the edge-triggered watch on connections
// requires. After 0, calling it again continues from the same place.
int TWebOutput::WriteTo(int socket) {
    for (;;) {
        std::string_view second = Second();
        if (sent < head.size() + second.size()) {
            iovec parts[2];
            int count = 0;
            if (sent < head.size()) {
                parts[count++] = {const_cast<char*>(head.data() + sent), head.size() - sent};
                if (!second.empty()) parts[count++] = {const_cast<char*>(second.data()), second.size()};
            } else {
                // sent counts head and content together: with a head of 200 bytes and 500 sent,
                // the content goes on at byte 300.
                size_t at = sent - head.size();
                parts[count++] = {const_cast<char*>(second.data() + at), second.size() - at};
            }
            msghdr message{};
            message.msg_iov = parts;
            message.msg_iovlen = size_t(count);
            // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise
            // SIGPIPE, which ends the process by default.
            ssize_t n = sendmsg(socket, &message, MSG_NOSIGNAL);
            if (n < 0) return WouldBlock(errno) ? 0 : -1;
            sent += size_t(n);
            continue;
        }
        if (fd >= 0 && offset < end) {
            // sendfile moves this copy, and offset follows only after a success. One call sends at
            // most 1 MiB.
            off_t at = offset;
            ssize_t n = sendfile(socket, fd, &at, size_t(std::min<int64_t>(end - offset, 1 << 20)));
            if (n < 0) return WouldBlock(errno) ? 0 : -1;
            if (n == 0) return -1;  // the file shrank under us
            offset = at;
            continue;
        }
        return 1;
    }
}

// The lock is not held while reading and compressing, so a large file does not hold up other
// requests. Two threads may therefore compress the same file at once, and the later one replaces
// the entry. Callers share ownership of the data, so a reply still being sent keeps its copy when
// the cache drops it.
std::shared_ptr<const std::string> TPackedFiles::Get(const std::string& path, int fd, int64_t size, int64_t mtime) {
    {
        std::lock_guard lock(lock_);
        auto it = packed_.find(path);
        // A changed size or modification time makes the entry stale, and the file is compressed
        // anew.
        if (it != packed_.end() && it->second.size == size && it->second.mtime == mtime) return it->second.data;
    }
    std::string raw(size_t(size), '\0');
    size_t got = 0;
    while (got < raw.size()) {
        // A read may bring less than asked for, hence the loop. A file that ends before size gives
        // null and nothing is cached.
        ssize_t n = pread(fd, raw.data() + got, raw.size() - got, off_t(got));
        if (n <= 0) return nullptr;
        got += size_t(n);
    }
    auto data = std::make_shared<const std::string>(RawDeflate(raw, 1));
    std::lock_guard lock(lock_);
    auto it = packed_.find(path);
    if (it != packed_.end()) {
        // Another thread may have stored this path meanwhile; taking its size off first keeps
        // bytes_ equal to the sum of the entries.
        bytes_ -= it->second.data->size();
        packed_.erase(it);
    }
    // A cache past its size starts over rather than tracking use.
    if (bytes_ + data->size() > MaxPackedCache) {
        packed_.clear();
        bytes_ = 0;
    }
    packed_.emplace(path, TPacked{size, mtime, data});
    bytes_ += data->size();
    return data;
}

// Class name and message are escaped, so markup inside them shows as text.
std::string ExceptionPage(const std::exception& e) {
    return joinLines({"<html>", "  <head>", MetaLine, "    <title>500 Internal server error</title>", "  </head>",
                      "  <body>", "    <h1>500 Internal server error</h1>",
                      "    An exception was raised by the web server.<br>", "    <table border=1>", "      <tr>",
                      "        <td><b>Exception class:</b></td><td>" + HtmlEscape(ExceptionClassName(e)) + "</td>",
                      "      </tr>", "      <tr>",
                      "        <td><b>Exception message:</td><td>" + HtmlEscape(e.what()) + "</td>", "      </tr>",
                      "      <tr>",
                      // There is no code address of a failure to show here.
                      "        <td><b>Exception address:</td><td>00000000</td>", "      </tr>", "    </table>",
                      "  </body>", "</html>"});
}

std::string NotFoundPage(const std::string& pathInfo) {
    return joinLines({"<html>", "  <head>", MetaLine, "    <title>404 Not found</title>", "  </head>", "  <body>",
                      "    <h1><strong>404 Not found</strong></h1>",
                      "    File \"" + HtmlEscape(pathInfo) + "\" is not on this server.<br>",
                      "    Please try again using another URL.", "  </body>", "</html>"});
}

// The body goes in as it stands, so it has to be HTML already, including its own BODY tags.
std::string AuthPage(const std::string& body) {
    return joinLines({"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
                      "\"http://www.w3.org/TR/html4/loose.dtd\">",
                      "<HTML>", "  <HEAD>", "    <TITLE>Error</TITLE>",
                      "    <META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=ISO-8859-1\">", "  </HEAD>",
                      body, "</HTML>"});
}

TWebOutput MakeOutput(const TWebSettings& settings, TPackedFiles& packed, const TWebRequest& request,
                      TWebResponse& response) {
    try {
        return buildOutput(settings, packed, request, response);
    } catch (const std::exception& e) {
        // The page starts from a fresh response, so nothing set on the failed one reaches the
        // client. The request still decides on HEAD and closing. An exception from this second
        // attempt goes to the caller.
        TWebResponse failed(0, settings.serverBanner);
        failed.SetStatusCode(500);
        failed.Write(ExceptionPage(e));
        return buildOutput(settings, packed, request, failed);
    }
}

// Needs no request, so it also serves where a head could not be read; the connection always closes
// after it.
TWebOutput StatusOutput(const TWebSettings& settings, int status, bool http10) {
    TWebResponse response(0, settings.serverBanner);
    response.SetStatusCode(status);
    response.Write(statusPage(status));
    TWebOutput out;
    out.head = response.BuildHeader(http10, true);
    if (status == 503)
        out.head.insert(out.head.size() - 2, "Retry-After: " + IntToStr(settings.limits.RetryAfterSeconds) + "\r\n");
    out.body = std::move(response.Body());
    out.close = true;
    return out;
}

}  // namespace nc
