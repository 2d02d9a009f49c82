/*
 * Opens TCP connections and hands out a socket only after its listener has been judged. A
 * TOutbound carries one attempt: the constructor starts the connect, the owner polls WaitHandle,
 * Finish settles the outcome and Take gives up the descriptor. ConnectRace drives several of them
 * from one poll loop with staggered starts, a deadline and a cancel descriptor, and
 * ConnectOutbound is that race with a single address. Until Take, the TOutbound owns its
 * descriptor, so leaving the race by any path closes the losers.
 */
#include "platform/Outbound.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/Clock.h"
#include "platform/Process.h"

namespace nc {

// Sorting serves the binary search in Admits. With duplicates gone as well, equality compares sets
// of accounts: {5, 0, 5} and {0, 5} both become {0, 5}.
TListeners::TListeners(TKind kind, std::vector<uint32_t> uids) : kind_(kind), uids_(std::move(uids)) {
    std::sort(uids_.begin(), uids_.end());
    uids_.erase(std::unique(uids_.begin(), uids_.end()), uids_.end());
}

TListeners TListeners::Accounts(std::vector<uint32_t> uids) { return {TKind::Accounts, std::move(uids)}; }

TListeners TListeners::AccountsAndSystem(std::vector<uint32_t> uids) {
    return {TKind::AccountsAndSystem, std::move(uids)};
}

TListeners TListeners::Anyone() { return {TKind::Anyone, {}}; }

TListeners TListeners::OwnAccount() { return {TKind::Accounts, {uint32_t(geteuid()), 0}}; }

// The order of the tests matters: Anyone admits even the overflow uid, while the other kinds turn
// it away before their list is searched, so listing it has no effect.
bool TListeners::Admits(uint32_t uid) const {
    if (kind_ == TKind::Anyone) return true;
    if (uid == OverflowUid()) return false;
    if (std::binary_search(uids_.begin(), uids_.end(), uid)) return true;
    return kind_ == TKind::AccountsAndSystem && uid < FirstLoginUid();
}

std::string TListeners::Text() const {
    switch (kind_) {
    case TKind::Accounts: return "an account of the suite";
    case TKind::AccountsAndSystem: return "an account of the suite or a system account";
    default: return "anyone";
    }
}

// Whatever cannot be established about a local listener counts as a refusal: no peer address, a
// failed query and an unknown holder all return false with why set. On true, why is left as it
// was.
bool ListenerAdmitted(TSocketHandle handle, const TListeners& who, std::string& why) {
    if (who.AdmitsAnyone()) return true;
    std::string ip;
    uint16_t port = 0;
    if (!PeerAddress(handle, ip, port)) {
        why = std::string("the connection has no peer: ") + std::strerror(errno);
        return false;
    }
    if (ClientOfAddress(ip) != ThisMachineClient) return true;
    // Brackets keep an IPv6 address apart from its port: ::1 and 9000 give [::1]:9000.
    const std::string where = (ip.find(':') != std::string::npos ? "[" + ip + "]" : ip) + ":" + std::to_string(port);
    uint32_t uid = 0;
    std::string failure;
    if (!TcpServerUid(handle, uid, &failure)) {
        why = failure.empty() ? "the kernel names no account that holds " + where
                              : "the account that holds " + where + " cannot be had from the kernel (" + failure + ")";
        return false;
    }
    if (who.Admits(uid)) return true;
    why = where + " is held by " + AccountText(uid) + ", not by " + who.Text();
    return false;
}

namespace {

// A failure before the socket was judged, in words.
TConnectResult failed(TConnectOutcome outcome, int error, std::string why = {}) {
    return {outcome, error, why.empty() ? std::string(std::strerror(error)) : std::move(why)};
}

}  // namespace

TOutbound::TOutbound(const TNetAddress& address, uint16_t port, TListeners who, uint32_t scopeId)
    : who_(std::move(who)) {
    // Any other family would fall into the IPv6 branch below and be sent out as a 16-byte address.
    if (address.Family != AF_INET && address.Family != AF_INET6) {
        result_ = failed(TConnectOutcome::Failed, EAFNOSUPPORT);
        finished_ = true;
        return;
    }
    fd_ = CreateStreamSocket(address, true);
    if (fd_ < 0) {
        result_ = failed(TConnectOutcome::Failed, errno);
        finished_ = true;
        return;
    }
    sockaddr_storage sa{};
    socklen_t length = 0;
    if (address.Family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&sa);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        std::memcpy(&in->sin_addr, address.Bytes.data(), 4);
        length = sizeof *in;
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&sa);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        in6->sin6_scope_id = scopeId;
        std::memcpy(&in6->sin6_addr, address.Bytes.data(), 16);
        length = sizeof *in6;
    }
    // The one connect of the suite's TCP clients. Never called a second time here: a caller that
    // hands the socket on (libcurl) may call it again and hear that it stands.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), length) != 0 && errno != EINPROGRESS && errno != EINTR) {
        // errno is read before close(), which may change it.
        result_ = failed(TConnectOutcome::Failed, errno);
        finished_ = true;
        // This leaves fd_ at INVALID_SOCKET_HANDLE, by which ConnectRace recognises a start that
        // failed.
        close();
    }
}

TOutbound::~TOutbound() { close(); }

// The source gives up its descriptor, so its destructor closes nothing.
TOutbound::TOutbound(TOutbound&& other) noexcept
    : fd_(std::exchange(other.fd_, INVALID_SOCKET_HANDLE)),
      who_(std::move(other.who_)),
      finished_(other.finished_),
      result_(std::move(other.result_)) {}

TOutbound& TOutbound::operator=(TOutbound&& other) noexcept {
    // Without this test, a self-assignment would close the very socket it is meant to keep.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, INVALID_SOCKET_HANDLE);
        who_ = std::move(other.who_);
        finished_ = other.finished_;
        result_ = std::move(other.result_);
    }
    return *this;
}

void TOutbound::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = INVALID_SOCKET_HANDLE;
}

// Looks at the socket without waiting. A failed connect also makes a socket writable, so the
// pending error is read before the listener is judged. Every outcome but Connected closes the
// socket.
const TConnectResult& TOutbound::Finish() {
    if (finished_) return result_;
    finished_ = true;
    pollfd p{fd_, POLLOUT, 0};
    int ready;
    do ready = poll(&p, 1, 0);
    while (ready < 0 && errno == EINTR);
    // Still connecting. Asking this early ends the attempt for good: the socket is closed below
    // and later calls repeat TimedOut, so call Finish only when the handle is ready or the attempt
    // is to be given up.
    if (ready == 0) {
        result_ = failed(TConnectOutcome::TimedOut, ETIMEDOUT);
    } else if (const int error = ready < 0 ? errno : PendingSocketError(fd_); error != 0) {
        result_ = failed(TConnectOutcome::Failed, error);
    } else if (std::string why; !ListenerAdmitted(fd_, who_, why)) {
        result_ = failed(TConnectOutcome::Refused, EACCES, std::move(why));
    } else {
        result_ = {TConnectOutcome::Connected, 0, {}};
        return result_;
    }
    close();
    return result_;
}

// Ownership passes once: a second call returns INVALID_SOCKET_HANDLE.
TSocketHandle TOutbound::Take() {
    if (!finished_ || !result_.Connected()) return INVALID_SOCKET_HANDLE;
    return std::exchange(fd_, INVALID_SOCKET_HANDLE);
}

TSocketHandle ConnectOutbound(const TNetAddress& address, uint16_t port, const TListeners& who, int timeoutMs,
                              int cancelFd, TConnectResult& result, uint32_t scopeId) {
    return ConnectRace({{address, scopeId}}, port, who, timeoutMs, cancelFd, result);
}

// When one family runs out, the rest of the other follows in order. With two IPv6 addresses a, b
// and then an IPv4 address c, the result is a, c, b.
std::vector<TOutboundAddress> InterleavedByFamily(const std::vector<TOutboundAddress>& addresses) {
    if (addresses.empty()) return {};
    const int first = addresses.front().Address.Family;
    std::vector<TOutboundAddress> firsts, others, turns;
    for (const TOutboundAddress& a : addresses) (a.Address.Family == first ? firsts : others).push_back(a);
    turns.reserve(addresses.size());
    for (size_t i = 0; i < std::max(firsts.size(), others.size()); ++i) {
        if (i < firsts.size()) turns.push_back(firsts[i]);
        if (i < others.size()) turns.push_back(others[i]);
    }
    return turns;
}

TSocketHandle ConnectRace(const std::vector<TOutboundAddress>& addresses, uint16_t port, const TListeners& who,
                          int timeoutMs, int cancelFd, TConnectResult& result, size_t* winner, int staggerMs,
                          size_t maxAttempts) {
    const IClock& clock = MonotonicClock();
    const int64_t deadline = timeoutMs < 0 ? -1 : clock.NowMs() + timeoutMs;
    // With 0, the branch for full slots would erase from an empty vector.
    maxAttempts = std::max<size_t>(maxAttempts, 1);
    struct TAttempt {
        TOutbound Out;
        size_t Index;
    };
    std::vector<TAttempt> running;  // oldest first
    running.reserve(maxAttempts);
    // What the race tells when nobody wins: whose listener refused says most, then that an address
    // never answered.
    std::optional<TConnectResult> refused, timedOut, failure;
    // Keeps the first loss of each kind; later ones of that kind are dropped.
    const auto lost = [&](const TConnectResult& r) {
        auto& slot = r.Outcome == TConnectOutcome::Refused    ? refused
                     : r.Outcome == TConnectOutcome::TimedOut ? timedOut
                                                              : failure;
        if (!slot) slot = r;
    };
    // Finish only repeats the outcome already settled. The other attempts close their sockets when
    // running is destroyed on return.
    const auto won = [&](TAttempt& a) {
        result = a.Out.Finish();
        if (winner) *winner = a.Index;
        return a.Out.Take();
    };
    size_t next = 0;
    int64_t nextStart = 0;
    std::vector<pollfd> waits;
    waits.reserve(maxAttempts + 1);
    for (;;) {
        const int64_t now = clock.NowMs();
        // Passes over addresses that fail at once and starts at most one live attempt per turn.
        // With nothing running, the stagger is not waited for.
        while (next < addresses.size() && (running.empty() || now >= nextStart)) {
            // Every slot taken: the attempt that has had longest gives way, so that a name whose
            // addresses all swallow the connect costs a handful of descriptors, not one per stagger.
            if (running.size() >= maxAttempts) {
                // With 4 slots and a stagger of 250 ms, starts fall at about 0, 250, 500 and 750
                // ms; the fifth, at 1000 ms, pushes out the first, which is recorded as timed out.
                lost(failed(TConnectOutcome::TimedOut, ETIMEDOUT));
                running.erase(running.begin());
            }
            const TOutboundAddress& to = addresses[next];
            TOutbound out(to.Address, port, who, to.ScopeId);
            if (out.WaitHandle() < 0) {
                lost(out.Finish());
                ++next;
                continue;  // failed at once: the next one goes now
            }
            running.push_back({std::move(out), next++});
            nextStart = now + staggerMs;
            break;
        }
        // The loop above leaves running empty only when no address is left to start.
        if (running.empty()) break;

        // Sleeps until the deadline or the next start, whichever is sooner: 1000 ms and 250 ms
        // left give 250. With no deadline and no address left it stays -1, and poll waits without
        // limit.
        int wait = deadline < 0 ? -1 : int(std::max<int64_t>(deadline - now, 0));
        if (next < addresses.size()) {
            const int toNext = int(std::max<int64_t>(nextStart - now, 0));
            wait = wait < 0 ? toNext : std::min(wait, toNext);
        }
        waits.clear();
        // waits[i] must match running[i], and cancelFd must come last; the checks after poll rely
        // on both.
        for (const TAttempt& a : running) waits.push_back({a.Out.WaitHandle(), POLLOUT, 0});
        if (cancelFd >= 0) waits.push_back({cancelFd, POLLIN, 0});
        const int ready = poll(waits.data(), waits.size(), wait);
        if (ready < 0 && errno != EINTR) {
            result = failed(TConnectOutcome::Failed, errno);
            return INVALID_SOCKET_HANDLE;
        }
        // Checked before the attempts, so a cancel beats a connection that came up in the same
        // poll.
        if (cancelFd >= 0 && waits.back().revents != 0) {
            result = failed(TConnectOutcome::Cancelled, ECANCELED, "cancelled");
            return INVALID_SOCKET_HANDLE;
        }
        // The earliest address that connected wins; the ones that ended lose alone, and the next
        // address takes the place of any of them at once.
        size_t kept = 0;
        // Survivors slide down over ended attempts, keeping the oldest first, as eviction needs. A
        // move only fills a slot already visited, so waits[i] still belongs to the attempt
        // examined at i.
        for (size_t i = 0; i < running.size(); ++i) {
            if (ready > 0 && waits[i].revents != 0) {
                if (running[i].Out.Finish().Connected()) return won(running[i]);
                lost(running[i].Out.Finish());
                // Makes the next address due on the coming turn instead of after the rest of the
                // stagger.
                nextStart = clock.NowMs();
                continue;
            }
            if (kept != i) running[kept] = std::move(running[i]);
            ++kept;
        }
        running.erase(running.begin() + std::ptrdiff_t(kept), running.end());
        // Addresses not yet started by now are never tried.
        if (deadline >= 0 && clock.NowMs() >= deadline) {
            // Each is asked once more: one may have connected as the time ran out.
            for (TAttempt& a : running) {
                // An attempt still connecting turns into TimedOut here and is recorded as such.
                if (a.Out.Finish().Connected()) return won(a);
                lost(a.Out.Finish());
            }
            break;
        }
    }
    // If none of the three is set, addresses was empty, because every attempt that ends without
    // winning goes through lost.
    if (refused) result = *refused;
    else if (timedOut) result = *timedOut;
    else if (failure) result = *failure;
    else result = failed(TConnectOutcome::Failed, EDESTADDRREQ, "no address to connect to");
    return INVALID_SOCKET_HANDLE;
}

}  // namespace nc
