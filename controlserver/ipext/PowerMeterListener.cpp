/*
 * Takes TCP connections on two ports, cuts each connection's stream into records and hands every
 * record, with the index of its port, to the handler given at construction. All work comes from
 * callbacks of the given loop: a listener's readiness leads to Accept, a connection's to Receive,
 * and a timer to CheckIdle. Connections are kept in a map by descriptor, and Close removes one
 * from the loop, the system and the map in one step. Both ports are opened together: if either
 * fails, both are given up and a timer starts the opening anew.
 */
#include "controlserver/ipext/PowerMeterListener.h"

#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fmt/printf.h>
#include <vector>

#include "platform/Exception.h"
#include "platform/Sockets.h"

namespace nc {

namespace {
constexpr int64_t IdleCheckMs = 60000;
constexpr size_t ReadBlock = 4096;
// Reads of one connection in one turn of the loop: a meter sends a short record now and then, and a
// flood of records (each read and refused in turn) must leave the loop to the interface's other work.
constexpr int ReadsPerTurn = 1;
}  // namespace

TPowerMeterListener::TPowerMeterListener(TMainLoop& Loop, TPowerMeterListenerOptions Options, TRecordHandler OnRecord,
                                         std::function<void(const std::string&)> Log)
    : loop_(Loop), options_(Options), onRecord_(std::move(OnRecord)), log_(std::move(Log)) {
    // A port that cannot be opened does not fail the construction: Listen catches the error and
    // sets the retry timer.
    Listen();
    idleTimer_ = loop_.addTimer(IdleCheckMs, [this] { CheckIdle(); });
}

TPowerMeterListener::~TPowerMeterListener() {
    // The timer callbacks hold this object, so they are stopped before anything else is taken
    // down.
    if (idleTimer_) loop_.stopTimer(idleTimer_);
    if (retryTimer_) loop_.stopTimer(retryTimer_);
    while (!connections_.empty()) Close(connections_.begin()->first);
    CloseListeners();
}

void TPowerMeterListener::CloseListeners() {
    for (int i = 0; i < 2; ++i) {
        if (listeners_[i] >= 0) {
            // Unwatched before closing, as the system may give a closed descriptor's number to
            // another socket at once.
            loop_.unwatch(listeners_[i]);
            CloseSocket(listeners_[i]);
        }
        listeners_[i] = -1;
        bound_[i] = 0;
    }
}

void TPowerMeterListener::Listen() {
    // This is also the retry timer's callback. The timer is stopped first, and a new failure below
    // sets a fresh one.
    if (retryTimer_) {
        loop_.stopTimer(retryTimer_);
        retryTimer_ = 0;
    }
    try {
        for (int i = 0; i < 2; ++i) {
            int fd = CreateSocket(true, true);
            if (fd < 0) throw Exception(fmt::sprintf("socket: %s", std::strerror(errno)));
            // Noted before the next step can raise, so that the catch below finds the socket and
            // closes it.
            listeners_[i] = fd;
            SetSocketOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
            if (!BindSocket(fd, options_.BindAddress, options_.Ports[i]) || !ListenSocket(fd, 16))
                throw Exception(fmt::sprintf("port %d: %s", options_.Ports[i], std::strerror(errno)));
            std::string ip;
            uint16_t port = 0;
            // With port 0 the system picks the port, so the real one is read back for BoundPort.
            LocalAddress(fd, ip, port);
            bound_[i] = port;
        }
        // Watched after both ports listen, so no connection is accepted while the second port can
        // still fail.
        for (int i = 0; i < 2; ++i) loop_.watch(listeners_[i], EPOLLIN, [this, i](uint32_t) { Accept(i); });
        log_("Power meter smart interface: listening on ports 7000 and 7001.");
    } catch (const std::exception& e) {
        for (int i = 0; i < 2; ++i) {
            if (listeners_[i] >= 0) CloseSocket(listeners_[i]);
            listeners_[i] = -1;
            bound_[i] = 0;
        }
        log_(fmt::sprintf("Power meter smart interface: cannot listen (%s); trying again in %d seconds", e.what(),
                          int(options_.RetryMs / 1000)));
        retryTimer_ = loop_.addTimer(options_.RetryMs, [this] { Listen(); }, options_.RetryMs);
    }
}

void TPowerMeterListener::Accept(int Index) {
    // At most 16 connections a call, so a burst of them cannot hold the loop.
    for (int i = 0; i < 16; ++i) {
        int fd = AcceptSocket(listeners_[Index]);
        if (fd < 0) return;
        std::string ip;
        uint16_t port = 0;
        PeerAddress(fd, ip, port);
        if (connections_.size() >= options_.MaxConnections) {
            // Least recent activity goes first, and the earlier accepted of two equals: with
            // activity times 500, 300, 300 and Seq 1, 2, 3, the connection with Seq 2 is closed.
            auto silent = std::min_element(connections_.begin(), connections_.end(), [](const auto& a, const auto& b) {
                return std::pair(a.second.LastActivity, a.second.Seq) < std::pair(b.second.LastActivity, b.second.Seq);
            });
            LogLimited(evictLog_, fmt::sprintf("Power meter smart interface: %d connections open; the one from %s "
                                               "silent longest closed for one from %s",
                                               int(connections_.size()), silent->second.Peer, ip));
            // Erases the entry that the log line above reads, so it comes after it.
            Close(silent->first);
        }
        TConnection& c = connections_[fd];
        c.Index = Index;
        c.Peer = ip;
        c.LastActivity = loop_.clock().NowMs();
        c.Seq = nextSeq_++;
        loop_.watch(fd, EPOLLIN | EPOLLRDHUP, [this, fd](uint32_t) { Receive(fd); });
    }
}

void TPowerMeterListener::Receive(int Fd) {
    auto at = connections_.find(Fd);
    if (at == connections_.end()) return;
    TConnection& c = at->second;
    char buffer[ReadBlock];
    std::vector<std::string> records;
    bool closed = false;
    uint64_t taken = 0;
    for (int i = 0; i < ReadsPerTurn; ++i) {
        ssize_t n = SocketRecv(Fd, buffer, sizeof buffer);
        // Nothing to read leaves the connection open; 0 (the peer has ended) and other errors
        // close it.
        if (n < 0 && WouldBlock(errno)) break;
        if (n <= 0) {
            closed = true;
            break;
        }
        c.LastActivity = loop_.clock().NowMs();
        taken += uint64_t(n);
        if (!c.Splitter.Feed(std::string_view(buffer, size_t(n)), records)) {
            LogLimited(overflowLog_, fmt::sprintf("Power meter smart interface: %s sent %d bytes without a record; "
                                                  "connection closed", c.Peer, int(c.Splitter.Pending())));
            closed = true;
            break;
        }
    }
    // Copied because Close destroys the connection that c refers to. The records live in a local
    // vector, so those completed by the last bytes are still delivered after the closing.
    const int index = c.Index;
    if (closed) Close(Fd);
    for (const auto& record : records) onRecord_(index, record);
    received_ += taken;
}

void TPowerMeterListener::Close(int Fd) {
    loop_.unwatch(Fd);
    CloseSocket(Fd);
    connections_.erase(Fd);
}

void TPowerMeterListener::LogLimited(TLogLimit& Limit, const std::string& Text) {
    if (auto line = Limit.Take(loop_.clock().NowMs(), Text)) log_(*line);
}

void TPowerMeterListener::CheckIdle() {
    const int64_t now = loop_.clock().NowMs();
    // Collected first, since Close erases from the map being walked.
    std::vector<int> idle;
    for (const auto& [fd, c] : connections_)
        if (now - c.LastActivity >= options_.IdleMs) idle.push_back(fd);
    for (int fd : idle) Close(fd);
}

}  // namespace nc
