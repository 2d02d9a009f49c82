/*
 * Sends HTTP/1.1 requests over one socket and keeps it for the next request to the same server.
 * DirectHttpTarget first decides whether a request may go this way and splits its URL; Open or
 * Pipeline then prepares through begin, connects if no usable socket is left, and writes the
 * bytes. Answers are parsed by reader_, which pulls its input through fill, and Read hands out the
 * body. fd_ tells whether a connection exists and open_ whether an answer is being read; a
 * connection with an unread rest does not outlive Close.
 */
#include "platform/DirectHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/AbortSignal.h"
#include "platform/Clock.h"
#include "platform/Outbound.h"
#include "platform/Sockets.h"
#include "platform/SysUtils.h"

namespace nc {

bool ValidRequestHeaderLine(std::string_view line) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        // Spaces, control characters, bytes from 0x7F up and delimiters cannot stand in a name: "X
        // Y: 1" is refused.
        if (c <= ' ' || c >= 0x7F || std::string_view("\"(),/:;<=>?@[\\]{}").find(char(c)) != std::string_view::npos)
            return false;
    }
    // A line break would start another field in the request; the explicit length 3 keeps the NUL
    // in the set.
    return line.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool HasRequestHeader(const std::vector<std::string>& lines, std::string_view name) {
    // The colon right after the name keeps "Hostname: x" from matching "Host".
    for (const auto& l : lines)
        if (l.size() > name.size() && l[name.size()] == ':' && SameText(std::string_view(l).substr(0, name.size()), name))
            return true;
    return false;
}

bool DirectHttpTarget(const THttpRequest& request, bool sessionHasProxy, TDirectTarget& target) {
    const bool unix = !request.UnixSocket.empty();
    if (!unix && (!request.LocalPeer || sessionHasProxy || (request.Proxy && request.Proxy->Enabled) ||
                  request.AuthType != atNone || (request.LowSpeedBytesPerSecond > 0 && request.LowSpeedSeconds > 0)))
        return false;
    std::string_view url = request.URL;
    if (!StartsText("http://", url)) return false;
    url.remove_prefix(7);
    // A bracketed IPv6 literal holds colons of its own.
    const size_t bracket = url.starts_with('[') ? url.find(']') : 0;
    if (bracket == std::string_view::npos) return false;
    size_t hostEnd = std::min(url.find_first_of(":/?", bracket), url.size());
    std::string host(url.substr(0, hostEnd));
    in_addr address{};
    // Names such as localhost fail inet_pton, so no name is looked up here; the shift leaves the
    // first octet.
    if (!unix && (inet_pton(AF_INET, host.c_str(), &address) != 1 || (ntohl(address.s_addr) >> 24) != 127)) return false;
    url.remove_prefix(hostEnd);
    int port = 80;
    if (url.starts_with(':')) {
        size_t portEnd = std::min(url.find_first_of("/?"), url.size());
        if (!TryStrToInt(url.substr(1, portEnd - 1), port) || port < 1 || port > 65535) return false;
        url.remove_prefix(portEnd);
    }
    if (!url.empty() && url[0] != '/' && url[0] != '?') return false;
    // target is written only from here on, so a refusal leaves it as it was.
    target.Address = unix ? 0 : address.s_addr;
    target.Port = uint16_t(port);
    target.UnixSocket = request.UnixSocket;
    target.UnixSocketUids = request.UnixSocketUids;
    target.Listeners = request.Listeners;
    target.Host = port == 80 ? host : host + ":" + std::to_string(port);
    // A bare query needs a slash: "?q=1" becomes "/?q=1".
    target.Path = url.empty() ? "/" : url[0] == '?' ? "/" + std::string(url) : std::string(url);
    return true;
}

TDirectHttp::~TDirectHttp() { disconnect(); }

void TDirectHttp::disconnect() {
    if (fd_ >= 0) CloseSocket(fd_);
    fd_ = -1;
    reader_.Reset();
}

void TDirectHttp::fail(THttpStep step, int code, std::string message) {
    // Dropped before the throw, so that the next request starts on a new connection.
    disconnect();
    open_ = false;
    if (message.empty()) throw EHttpTransport(step, "", code);
    throw EHttpTransport(step, "", code, std::move(message));
}

void TDirectHttp::wait(bool forWrite, THttpStep step, int32_t idleLimit) {
    // -1 stands for no limit. With an idle limit of 30000 and 5000 ms left to the deadline, the
    // wait is 5000; reaching either gives whTimeout.
    int64_t timeout = idleLimit > 0 ? idleLimit : -1;
    if (deadline_) {
        const int64_t left = deadline_ - MonotonicClock().NowMs();
        if (left <= 0) fail(step, whTimeout);
        timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    switch (WaitSocket(fd_, forWrite, int(timeout), abort_ ? abort_->Fd() : -1)) {
    case TWaitResult::Ready: return;
    case TWaitResult::Timeout: fail(step, whTimeout);
    case TWaitResult::Cancelled: fail(step, whOperationCancelled);
    default: fail(step, whConnectionError);
    }
}

bool TDirectHttp::sameServer(const TDirectTarget& target) const {
    // Listeners counts too: a connection accepted under one rule does not serve a request that
    // brings another.
    return address_ == target.Address && port_ == target.Port && unixSocket_ == target.UnixSocket &&
           listeners_ == target.Listeners;
}

void TDirectHttp::connect(const TDirectTarget& target) {
    disconnect();
    if (!target.UnixSocket.empty()) {
        fd_ = CreateUnixSocket(true);
        if (fd_ < 0 || ConnectUnixSocket(fd_, target.UnixSocket) != 0) fail(THttpStep::Send, whCannotConnect);
        // Whoever listens there is believed only on the kernel's word of who it runs as.
        uint32_t uid = 0;
        // An empty uid list refuses every peer.
        if (!PeerUid(fd_, uid) ||
            std::find(target.UnixSocketUids.begin(), target.UnixSocketUids.end(), uid) == target.UnixSocketUids.end())
            fail(THttpStep::Send, whAccessDenied);
        // Remembered only once connected and accepted, for sameServer to compare at the next
        // request.
        address_ = target.Address;
        port_ = target.Port;
        unixSocket_ = target.UnixSocket;
        listeners_ = target.Listeners;
        return;
    }
    TNetAddress to;
    to.Family = AF_INET;
    std::memcpy(to.Bytes.data(), &target.Address, 4);
    // No limit of its own means libcurl's default of five minutes.
    int64_t timeout = connectTimeout_ > 0 ? connectTimeout_ : 300000;
    // The deadline also covers connecting: with 2000 ms left, 300000 becomes 2000, and a deadline
    // already past gives 0.
    if (deadline_) timeout = std::clamp<int64_t>(deadline_ - MonotonicClock().NowMs(), 0, timeout);
    TConnectResult connected;
    fd_ = ConnectOutbound(to, target.Port, target.Listeners, int(timeout), abort_ ? abort_->Fd() : -1, connected);
    switch (connected.Outcome) {
    case TConnectOutcome::Connected: break;
    case TConnectOutcome::TimedOut: fail(THttpStep::Send, whTimeout);
    case TConnectOutcome::Cancelled: fail(THttpStep::Send, whOperationCancelled);
    case TConnectOutcome::Refused: fail(THttpStep::Send, whAccessDenied, "Request not sent: " + connected.Why);
    default: fail(THttpStep::Send, whCannotConnect);
    }
    // Without this, a small write could be held back until earlier data is acknowledged.
    SetSocketOption(fd_, IPPROTO_TCP, TCP_NODELAY, 1);
    address_ = target.Address;
    port_ = target.Port;
    unixSocket_.clear();
    listeners_ = target.Listeners;
}

int TDirectHttp::fill(std::string& in, THttpStep step) {
    char buffer[16384];
    for (;;) {
        ssize_t n = SocketRecv(fd_, buffer, sizeof buffer);
        if (n > 0) {
            in.append(buffer, size_t(n));
            return 1;
        }
        if (n == 0) return 0;
        if (WouldBlock(errno)) {
            wait(false, step, receiveTimeout_);
            continue;
        }
        // A reset is returned, not thrown, for the reader to judge.
        if (errno == ECONNRESET || errno == EPIPE) return -1;
        fail(step, whConnectionError);
    }
}

bool TDirectHttp::sendAll(std::string_view bytes, size_t* sent) {
    while (!bytes.empty()) {
        ssize_t n = SocketSend(fd_, bytes.data(), bytes.size());
        // A send may take only part; the rest stays in bytes and sent grows by what went out.
        // False means the connection failed, while a time-out or an abort throws from wait.
        if (n > 0) {
            bytes.remove_prefix(size_t(n));
            if (sent) *sent += size_t(n);
            continue;
        }
        if (n < 0 && WouldBlock(errno)) {
            wait(true, THttpStep::Send, sendTimeout_);
            continue;
        }
        return false;
    }
    return true;
}

std::string TDirectHttp::requestBytes(const THttpRequest& request, const TDirectTarget& target) {
    // A GET without a body carries no length; an empty POST states "Content-Length: 0".
    const bool get = request.Verb == "GET" && request.Body.empty();
    std::string out = request.Verb + " " + target.Path + " HTTP/1.1\r\n";
    // A "Host:" line without a value suppresses this one and is then skipped below, so no Host is
    // sent.
    if (!HasRequestHeader(request.Headers, "Host")) out += "Host: " + target.Host + "\r\n";
    if (!request.UserAgent.empty()) out += "User-Agent: " + request.UserAgent + "\r\n";
    for (const auto& line : request.Headers) {
        // "Name:" with nothing after it asks to leave a field out, as libcurl reads it.
        if (Trim(std::string_view(line).substr(line.find(':') + 1)).empty()) continue;
        out += line;
        out += "\r\n";
    }
    if (!get) out += "Content-Length: " + std::to_string(request.Body.size()) + "\r\n";
    out += "\r\n";
    out += request.Body;
    return out;
}

// False asks Open for another try, and comes only on a reused connection, which the server may
// have closed while it was idle; on a new one the same failures throw.
bool TDirectHttp::exchange(const THttpRequest& request, const TDirectTarget& target, bool reused) {
    reader_.Reset();
    if (!sendAll(requestBytes(request, target))) {
        if (reused) return false;
        fail(THttpStep::Send, whConnectionError);
    }
    if (!reading([&] { return reader_.ReadHead(); })) {
        if (reused) return false;
        fail(THttpStep::Receive, whConnectionError);
    }
    // The verb matters because the answer to HEAD has no body, whatever its fields say.
    reading([&] { reader_.StartBody(request.Verb); });
    return true;
}

void TDirectHttp::checkHeaders(const THttpRequest& request) {
    for (const auto& line : request.Headers)
        if (!ValidRequestHeaderLine(line)) throw EHttpTransport(THttpStep::Setup, "WinHttpAddRequestHeaders", whInvalidHeader);
}

void TDirectHttp::begin(const THttpRequest& request, const TDirectTarget& target) {
    // Close judges the previous answer first, dropping the connection if that was not read to the
    // end.
    Close();
    connectTimeout_ = request.ConnectTimeout;
    sendTimeout_ = request.SendTimeout;
    receiveTimeout_ = request.ReceiveTimeout;
    // An absolute time, so it spans connecting, sending and reading; 0 means none.
    deadline_ = request.TotalTimeout > 0 ? MonotonicClock().NowMs() + request.TotalTimeout : 0;
    abort_ = request.Abort;
    if (abort_ && abort_->Fired()) throw EHttpTransport(THttpStep::Setup, "WinHttpOpenRequest", whOperationCancelled);
    checkHeaders(request);

    // A kept-alive connection with something to read has been closed (or spoken on) by the server.
    if (fd_ >= 0 && (!sameServer(target) || WaitSocket(fd_, false, 0) != TWaitResult::Timeout))
        disconnect();
}

void TDirectHttp::Open(const THttpRequest& request, const TDirectTarget& target) {
    begin(request, target);
    for (int attempt = 0;; ++attempt) {
        // At most two rounds: if a kept-alive connection fails, the next round connects anew and
        // passes false, so a further failure throws.
        const bool reused = fd_ >= 0;
        if (!reused) connect(target);
        open_ = true;
        if (exchange(request, target, reused && attempt == 0)) return;
        disconnect();
    }
}

std::vector<THttpAnswer> TDirectHttp::Pipeline(const std::vector<THttpRequest>& requests,
                                               const std::vector<TDirectTarget>& targets, size_t maxBody) {
    std::vector<THttpAnswer> answers(requests.size());
    if (requests.empty()) return answers;
    const TDirectTarget& target = targets.front();  // every one's server
    // The count of answers read whole; from this index on, entries get the failure.
    size_t done = 0;
    try {
        // All headers are checked before a byte goes out, so one bad line fails the whole batch;
        // the time-outs and abort signal are those of the first request.
        for (const THttpRequest& request : requests) checkHeaders(request);
        begin(requests.front(), target);
    } catch (...) {
        for (THttpAnswer& answer : answers) answer.Failure = std::current_exception();
        return answers;
    }
    std::string out;
    for (size_t i = 0; i < requests.size(); ++i) out += requestBytes(requests[i], targets[i]);
    try {
        for (int attempt = 0;; ++attempt) {
            const bool reused = fd_ >= 0 && attempt == 0;
            if (fd_ < 0) connect(target);
            reader_.Reset();
            open_ = true;
            size_t sent = 0;
            if (!sendAll(out, &sent)) {
                // Not every call may be made twice: the batch goes again, on a new connection, only
                // when the kept-alive one failed before a byte of it was written.
                if (reused && sent == 0) {
                    disconnect();
                    continue;
                }
                fail(THttpStep::Send, whConnectionError);
            }
            // Past this point the server may have made any of the calls: one left unanswered fails.
            for (; done < requests.size(); ++done) {
                // With three requests this is 2, 1, 0; Read passes it on when it asks whether the
                // connection is spent.
                answersAhead_ = requests.size() - done - 1;
                if (!reading([&] { return reader_.ReadHead(); })) fail(THttpStep::Receive, whConnectionError);
                reading([&] { reader_.StartBody(requests[done].Verb); });
                THttpAnswer& answer = answers[done];
                answer.Head = reader_.Head();
                for (std::string block; Read(block);) {
                    // Past the limit the answer being read and those behind it fail, while earlier
                    // ones stay.
                    if (answer.Body.size() + block.size() > maxBody) fail(THttpStep::Body, whHeaderSizeOverflow);
                    answer.Body += block;
                }
                if (!reader_.KeepAlive()) {  // the server ends the connection: what is behind it is unanswered
                    ++done;
                    break;
                }
            }
            break;
        }
    } catch (...) {
        // Back to 0, or a later Read after Open would still count on answers behind its own.
        answersAhead_ = 0;
        for (size_t i = done; i < answers.size(); ++i) answers[i].Failure = std::current_exception();
        return answers;
    }
    answersAhead_ = 0;
    open_ = false;
    for (size_t i = done; i < answers.size(); ++i)
        answers[i].Failure = std::make_exception_ptr(EHttpTransport(THttpStep::Receive, "", whConnectionError));
    if (done < answers.size()) disconnect();
    return answers;
}

bool TDirectHttp::Read(std::string& block) {
    block.clear();
    if (!open_) return false;
    const bool more = reading([&] { return reader_.Read(block); });
    // A spent connection is closed as soon as the body ends; more was taken before, so the last
    // block still reaches the caller.
    if (reader_.BodyDone() && reader_.Spent(answersAhead_)) disconnect();
    return more;
}

void TDirectHttp::Close() {
    // An unread rest would be taken for the start of the next answer.
    if (open_ && (!reader_.BodyDone() || !reader_.KeepAlive())) disconnect();
    open_ = false;
    reader_.Reset();
}

}  // namespace nc
