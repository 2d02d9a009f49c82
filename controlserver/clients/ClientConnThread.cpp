#include "controlserver/clients/ClientConnThread.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fmt/printf.h>

#include "controlserver/core/ServerLog.h"
#include "foundation/EventLog.h"
#include "foundation/ServiceSocket.h"
#include "platform/Exception.h"
#include "platform/Process.h"
#include "platform/Sockets.h"

namespace nc {

namespace {

constexpr const char* LogPrefix = "ControlServer.TClientConnThread: ";

int openReserve() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

void logError(const std::string& text) {
    ServerLog(LogPrefix + text);
    WriteEventLog(0, text);
}

}  // namespace

struct TClientConnThread::Connection {
    static constexpr size_t InSize = ReadAheadPackets * ControlPacketSize;
    int fd = -1;
    // Made when the client first sends: one that never does costs no pages.
    std::unique_ptr<uint8_t[]> in;
    size_t inStart = 0, inEnd = 0;
    uint64_t sent = 0;          // where in the stream of notifications this client stands
    int64_t blockedSince = -1;  // tick since which queued notifications could not be sent
    int64_t lastPacketAt = 0;   // tick of the last whole packet taken, or of the accept
    bool spoke = false;         // a whole packet was taken
    bool readable = false;
    bool peerClosed = false;
    bool watchingWrite = false;
    bool closed = false;

    size_t buffered() const { return inEnd - inStart; }
};

size_t TClientConnThread::pendingOut(const Connection& c) const { return size_t(outEnd() - c.sent); }

TClientConnThread::TClientConnThread(std::vector<TControlChannel> Channels, const std::string& Address, uint16_t Port,
                                     IClock& Clock)
    : channels_(std::move(Channels)), clock_(Clock), loop_(Clock) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(Port);
    if (inet_pton(AF_INET, Address.c_str(), &addr.sin_addr) != 1)
        throw Exception(fmt::sprintf("Invalid listening address \"%s\" for port %d", Address, Port));
    auto fail = [&](const char* what) {
        const int error = errno;
        std::string reason = std::strerror(error);
        if (listener_ >= 0) ::close(listener_);
        // Any account may take the port first, on a device alone or on one address of a wildcard
        // too: the kernel knows whose listeners stand in the way.
        TNetAddress at;
        if (error == EADDRINUSE && ParseNetAddress(Address, at)) {
            const std::vector<uint32_t> holders = TcpListenerUidsOn(at, Port);
            if (!holders.empty())
                reason += "; " + AccountsText(holders) + (holders.size() == 1 ? " listens there" : " listen there");
        }
        throw Exception(fmt::sprintf("Could not %s port %d on %s: %s", what, Port, Address, reason));
    };
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0) fail("open");
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) fail("bind");
    if (listen(listener_, 128) < 0) fail("listen on");
    reserveFd_ = openReserve();
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    localPort_ = ntohs(addr.sin_port);
    for (const auto& c : channels_)
        if (c.Queues) c.Queues->SetNotificationSignal([this] { signal(); });
    thread_ = std::jthread([this](std::stop_token stop) { Execute(stop); });
}

TClientConnThread::~TClientConnThread() {
    Stop();
    for (const auto& c : channels_)
        if (c.Queues) c.Queues->SetNotificationSignal(nullptr);
    ::close(listener_);
    if (reserveFd_ >= 0) ::close(reserveFd_);
}

void TClientConnThread::Stop() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

// Wakes the loop; a wake-up already pending is enough.
void TClientConnThread::signal() {
    loop_.post([] {});
}

void TClientConnThread::Execute(std::stop_token stop) {
    pthread_setname_np(pthread_self(), "ControlServer");
    loop_.adoptThread();
    std::stop_callback wake(stop, [this] { loop_.quit(); });
    try {
        loop_.watch(listener_, EPOLLIN, [this](uint32_t) { acceptAll(); });
        loop_.addTimer(SilentCheckMs, [this] { closeSilent(); });
    } catch (const std::exception& e) {
        logError(fmt::sprintf("Unexpected exception in TClientConnThread.Execute(): %s", e.what()));
        return;
    }
    while (!stop.stop_requested()) {
        try {
            pass();
        } catch (const std::exception& e) {
            logError(fmt::sprintf("Unexpected exception in TClientConnThread.Execute(): %s", e.what()));
        }
    }
    for (auto& c : connections_) close(*c);
    connections_.clear();
    loop_.unwatch(listener_);
}

// One pass: wait for something to do unless the last pass left work, take in new connections,
// at most one packet from each connection, a batch of notifications from each interface, and
// send what each client has waiting. During a burst the sockets are polled and the clients'
// notifications sent only every few passes, so a burst shares its system calls; a pass still
// takes no more than one packet from each connection.
void TClientConnThread::pass() {
    const bool poll = !busy_ || ++passesSincePoll_ >= BurstPasses;
    if (poll) {
        passesSincePoll_ = 0;
        loop_.runOnce(busy_ ? 0 : int(timeoutMs_));
        if (!busy_) wakeUps_.fetch_add(1, std::memory_order_relaxed);
    }

    busy_ = false;
    int64_t now = clock_.NowMs();
    for (auto& c : connections_)
        if (!c->closed) receive(*c, now);
    if (forwardNotifications()) busy_ = true;

    now = clock_.NowMs();
    timeoutMs_ = -1;
    for (auto& c : connections_) {
        if (c->closed) continue;
        if (poll || !busy_ || pendingOut(*c) >= BurstPasses * ControlPacketSize) flush(*c, now);
        if (!c->closed && c->blockedSince >= 0) {
            int64_t left = std::max<int64_t>(1, c->blockedSince + SendTimeoutMs - now + 1);
            timeoutMs_ = timeoutMs_ < 0 ? left : std::min(timeoutMs_, left);
        }
    }
    std::erase_if(connections_, [](const auto& c) { return c->closed; });
    connectionCount_.store(connections_.size(), std::memory_order_relaxed);
    dropSent();
}

// The stream keeps what some client has still to be sent, and gives back the front once it is
// worth the move.
void TClientConnThread::dropSent() {
    uint64_t oldest = outEnd();
    for (const auto& c : connections_) oldest = std::min(oldest, c->sent);
    const size_t done = size_t(oldest - outBase_);
    if (done == out_.size()) {
        out_.clear();
    } else if (done >= 64 * ControlPacketSize && done * 2 >= out_.size()) {
        out_.erase(out_.begin(), out_.begin() + ptrdiff_t(done));
    } else {
        return;
    }
    outBase_ = oldest;
}

// A bounded number a pass: clients that connect again as fast as they are pushed out would
// otherwise keep the loop here, and the connections they push out would pile up until the pass ends.
void TClientConnThread::acceptAll() {
    for (size_t accepted = 0; accepted < AcceptsPerPass; ++accepted) {
        int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == EINTR || error == ECONNABORTED || error == EPROTO) continue;
            if (error == EMFILE || error == ENFILE) outOfDescriptors();
            return;  // EAGAIN: the rest wait in the backlog
        }
        const int64_t now = clock_.NowMs();
        int64_t uid = -1;
        std::string unasked;
        if (!mayConnect(fd, uid, unasked)) {
            // One whose socket nobody holds any more (a probe of the port, say) is dropped unsaid.
            if (uid >= 0) {
                strangers_.LastUid = uid;
                refusedStrangers_.fetch_add(1, std::memory_order_relaxed);
                count(strangers_, now);
            } else if (!unasked.empty()) {
                unasked_.Why = std::move(unasked);
                count(unasked_, now);
            }
            ::close(fd);
            continue;
        }
        size_t open = 0;
        for (const auto& c : connections_) open += c->closed ? 0 : 1;
        if (open >= MaxConnections && !makeRoom(now)) {
            refused_.fetch_add(1, std::memory_order_relaxed);
            count(refusals_, now);
            // The client hears why, rather than that nothing is there: a new socket takes a packet.
            const auto notice = EncodeControlPacket(MakeControlPacket(TControlServerNotice{csnConnectionTableFull}));
            [[maybe_unused]] ssize_t n = send(fd, notice.data(), notice.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            continue;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->lastPacketAt = now;
        c->sent = outEnd();  // notifications from now on
        Connection* conn = c.get();
        try {
            loop_.watch(fd, EPOLLIN | EPOLLRDHUP, [conn](uint32_t events) {
                if (events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)) conn->readable = true;
            });
        } catch (const std::exception&) {
            ::close(fd);
            continue;
        }
        connections_.push_back(std::move(c));
    }
    connectionCount_.store(connections_.size(), std::memory_order_relaxed);
}

// The port has no login and any account may connect from an address of this machine: from there
// only the server's own account and root drive the devices, as the kernel names the account. From
// elsewhere the address is all there is: ListenAddress opened the port to the network on purpose.
// When the kernel cannot be asked at all, nobody from this machine is let in, root's own clients
// neither: unasked says why.
bool TClientConnThread::mayConnect(int fd, int64_t& uid, std::string& unasked) {
    std::string address;
    uint16_t port = 0;
    if (!PeerAddress(fd, address, port)) return false;
    if (ClientOfAddress(address) != ThisMachineClient) return true;
    uint32_t account = 0;
    std::string failure;
    if (!TcpPeerUid(fd, account, &failure)) {
        if (!failure.empty()) unasked = failure;
        return false;
    }
    uid = account;
    return IsServicePeerUid(account);
}

// The listener stays readable while clients wait, which would wake the loop at once again: the
// waiting client is taken off the queue with the descriptor kept for that and closed, and the
// listener rests a moment before accepting again.
void TClientConnThread::outOfDescriptors() {
    if (reserveFd_ >= 0) {
        ::close(reserveFd_);
        const int dropped = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (dropped >= 0) ::close(dropped);
        reserveFd_ = openReserve();
    }
    if (acceptPaused_) return;
    acceptPaused_ = true;
    loop_.modify(listener_, 0);
    auto timer = std::make_shared<TimerId>(0);
    *timer = loop_.addTimer(AcceptRetryMs, [this, timer] {
        loop_.stopTimer(*timer);
        acceptPaused_ = false;
        loop_.modify(listener_, EPOLLIN);
    });
}

// A client that has never sent goes first, the one connected first; then the one silent longest,
// unless it is working. Of clients silent alike, the one connected first.
bool TClientConnThread::makeRoom(int64_t now) {
    Connection* quietest = nullptr;
    for (auto& c : connections_) {
        if (c->closed) continue;
        if (!quietest || (!c->spoke && quietest->spoke) ||
            (c->spoke == quietest->spoke && c->lastPacketAt < quietest->lastPacketAt))
            quietest = c.get();
    }
    if (!quietest || (quietest->spoke && now - quietest->lastPacketAt < WorkingMs)) return false;
    evicted_.fetch_add(1, std::memory_order_relaxed);
    count(evictions_, now);
    close(*quietest);
    return true;
}

void TClientConnThread::closeSilent() {
    const int64_t now = clock_.NowMs();
    for (auto& c : connections_)
        if (!c->closed && now - c->lastPacketAt >= SilentLimitMs) {
            closedSilent_.fetch_add(1, std::memory_order_relaxed);
            count(silences_, now);
            close(*c);
        }
    for (TClosings* closings : {&evictions_, &refusals_, &silences_, &slow_, &behind_, &strangers_, &unasked_})
        report(*closings, now);
}

void TClientConnThread::count(TClosings& closings, int64_t now) {
    ++closings.Unreported;
    report(closings, now);
}

void TClientConnThread::report(TClosings& closings, int64_t now) {
    if (closings.Unreported == 0 || now < closings.NextReport) return;
    const uint64_t n = closings.Unreported;
    std::string text = closings.Why.empty() ? fmt::sprintf(closings.Text, n)
                                            : fmt::sprintf(closings.Text, n, n == 1 ? "" : "s", closings.Why);
    if (closings.LastUid >= 0) text += ", the last of " + AccountText(uid_t(closings.LastUid));
    ServerLog(LogPrefix + text);
    closings.Unreported = 0;
    closings.NextReport = now + ReportPeriodMs;
}

void TClientConnThread::receive(Connection& c, int64_t now) {
    if (c.readable && !c.peerClosed) {
        if (!c.in) c.in = std::make_unique_for_overwrite<uint8_t[]>(Connection::InSize);
        if (c.inStart > 0 && Connection::InSize - c.inEnd < ControlPacketSize) {
            std::memmove(c.in.get(), c.in.get() + c.inStart, c.buffered());
            c.inEnd -= c.inStart;
            c.inStart = 0;
        }
        size_t room = Connection::InSize - c.inEnd;
        if (room > 0) {
            c.readable = false;
            ssize_t n = recv(c.fd, c.in.get() + c.inEnd, room, 0);
            if (n > 0)
                c.inEnd += size_t(n);
            else if (n == 0)
                c.peerClosed = true;
            else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                close(c);
                return;
            }
        }
    }
    if (c.buffered() >= ControlPacketSize) {
        route(c.in.get() + c.inStart);
        c.lastPacketAt = now;
        c.spoke = true;
        c.inStart += ControlPacketSize;
        if (c.inStart == c.inEnd) c.inStart = c.inEnd = 0;
    }
    if (c.buffered() >= ControlPacketSize || (c.readable && !c.peerClosed)) busy_ = true;
    // A client that has gone loses only the part of a packet it did not finish.
    if (c.peerClosed && c.buffered() < ControlPacketSize) close(c);
}

void TClientConnThread::route(const uint8_t* bytes) {
    for (const auto& ch : channels_) {
        if (ch.Channel != bytes[0]) continue;
        if (!ch.Queues) return;
        TControlPacketWrapper packet{};
        packet.PacketType = TControlPacketType(bytes[0]);
        std::memcpy(packet.Filler600.data(), bytes + 1, packet.Filler600.size());
        ch.Queues->WriteIncomingMessage(packet);
        return;
    }
}

// Each notification is copied once, into the stream every client is sent from.
bool TClientConnThread::forwardNotifications() {
    bool more = false;
    for (const auto& ch : channels_) {
        if (!ch.Queues) continue;
        batch_.clear();
        if (ch.Queues->ReadClientNotifications(batch_, NotificationsPerPass) == NotificationsPerPass) more = true;
        if (batch_.empty()) continue;
        for (const auto& p : batch_) {
            out_.push_back(uint8_t(p.PacketType));
            out_.insert(out_.end(), p.Filler600.begin(), p.Filler600.end());
        }
        for (auto& c : connections_)
            if (!c->closed && pendingOut(*c) > MaxQueuedPacketsPerClient * ControlPacketSize) {
                count(behind_, clock_.NowMs());
                close(*c);
            }
    }
    return more;
}

void TClientConnThread::flush(Connection& c, int64_t now) {
    bool progress = false;
    while (pendingOut(c) > 0) {
        ssize_t n = send(c.fd, out_.data() + (c.sent - outBase_), pendingOut(c), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.sent += uint64_t(n);
            progress = true;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n < 0 && errno == EINTR) continue;
        close(c);
        return;
    }
    if (pendingOut(c) == 0) {
        c.blockedSince = -1;
    } else if (progress || c.blockedSince < 0) {
        c.blockedSince = now;
    } else if (now - c.blockedSince >= SendTimeoutMs) {
        // Closing rather than waiting: the rest of a packet may never follow, and a stream that
        // went on after half a packet would be misread from there on.
        count(slow_, now);
        close(c);
        return;
    }
    const bool wantWrite = pendingOut(c) > 0;
    if (wantWrite != c.watchingWrite) {
        loop_.modify(c.fd, EPOLLIN | EPOLLRDHUP | (wantWrite ? EPOLLOUT : 0u));
        c.watchingWrite = wantWrite;
    }
}

void TClientConnThread::close(Connection& c) {
    if (c.closed) return;
    loop_.unwatch(c.fd);
    ::close(c.fd);
    c.closed = true;
}

}  // namespace nc
