#pragma once
// The one way the suite's programs open a TCP connection. Any account may listen on a port of this
// machine while the server a client expects there is down, or on an address of it that the server
// leaves free, so every caller names who may hold the listening end should the peer turn out to be
// this machine (any address of it, either family). The kernel is asked after the connect and before
// a byte goes out, on the very socket that then carries the bytes; a peer on another machine is not
// asked. The HTTP transports hand libcurl sockets connected here, too.
//
// A TOutbound belongs to one thread; it never waits (its owner waits on WaitHandle, in a loop or in
// poll). ConnectOutbound waits in poll on the calling thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Sockets.h"

namespace nc {

// Who may hold the listening end of a connection that reaches this machine. There is no default:
// each client says whom it calls.
class TListeners {
public:
    // These accounts alone: the suite's own servers (ServiceServerUids).
    static TListeners Accounts(std::vector<uint32_t> uids);
    // These, and the system accounts (below FirstLoginUid, root among them): a peer the home
    // configures that a package may run on this machine (a proxy, a camera, a mail relay), never
    // another login account.
    static TListeners AccountsAndSystem(std::vector<uint32_t> uids);
    // Whoever listens: a peer that a script names (scripts are administrators').
    static TListeners Anyone();
    // This process's own account and root: what a client is held to when it names nobody else.
    static TListeners OwnAccount();

    // Never the overflow uid (OverflowUid), which is nobody's.
    bool Admits(uint32_t uid) const;
    bool AdmitsAnyone() const { return kind_ == TKind::Anyone; }
    // As a refusal names them: "an account of the suite" (or "... or a system account").
    std::string Text() const;
    bool operator==(const TListeners&) const = default;

private:
    enum class TKind : uint8_t { Accounts, AccountsAndSystem, Anyone };
    TListeners(TKind kind, std::vector<uint32_t> uids);
    TKind kind_;
    std::vector<uint32_t> uids_;  // sorted
};

// Whether a connection this end made may carry what we send: its peer is on another machine, or
// the kernel names the account that listens on this one and who admits it. Else false, and why
// names the address, the port and the account ("127.0.0.1:9000 is held by guest (uid 4272), not
// by an account of the suite"), or why the kernel could not say.
bool ListenerAdmitted(TSocketHandle handle, const TListeners& who, std::string& why);

enum class TConnectOutcome { Connected, Failed, TimedOut, Cancelled, Refused };
struct TConnectResult {
    TConnectOutcome Outcome = TConnectOutcome::Failed;
    int Error = 0;    // errno of a failure (ETIMEDOUT, ECANCELED, EACCES for the others)
    std::string Why;  // in words: the system's text, or whose the listener is
    bool Connected() const { return Outcome == TConnectOutcome::Connected; }
};

// A TCP connection on its way out, on a non-blocking close-on-exec socket of the address's family.
class TOutbound {
public:
    // Starts connecting; a start that fails at once is told by Finish. scopeId: a link-local IPv6
    // address's interface.
    TOutbound(const TNetAddress& address, uint16_t port, TListeners who, uint32_t scopeId = 0);
    ~TOutbound();
    TOutbound(TOutbound&& other) noexcept;
    TOutbound& operator=(TOutbound&& other) noexcept;
    TOutbound(const TOutbound&) = delete;
    TOutbound& operator=(const TOutbound&) = delete;

    // What to wait on for writability (EPOLLOUT/POLLOUT) while it connects: nothing is sent on it.
    // -1 when the start failed.
    TSocketHandle WaitHandle() const { return fd_; }
    // Once WaitHandle is writable, or the caller's wait ended: whether the connection stands and its
    // listener is admitted (TimedOut while it still connects). Decided once; later calls repeat it.
    const TConnectResult& Finish();
    // The socket, after Finish said Connected (else -1): the caller's to use and close from now on.
    TSocketHandle Take();

private:
    void close();
    TSocketHandle fd_ = INVALID_SOCKET_HANDLE;
    TListeners who_;
    bool finished_ = false;
    TConnectResult result_;
};

// Connects and waits for the outcome at most timeoutMs (< 0: no limit), ending early when cancelFd
// (when given) becomes readable. The connected socket, or -1 and why in result.
TSocketHandle ConnectOutbound(const TNetAddress& address, uint16_t port, const TListeners& who, int timeoutMs,
                              int cancelFd, TConnectResult& result, uint32_t scopeId = 0);

// One address of a name, with the interface a link-local IPv6 one is reached on.
struct TOutboundAddress {
    TNetAddress Address;
    uint32_t ScopeId = 0;
    bool operator==(const TOutboundAddress&) const = default;
};

// The order a name's addresses are tried in: the families taking turns, the first address's first,
// each family in the resolver's order (RFC 8305).
std::vector<TOutboundAddress> InterleavedByFamily(const std::vector<TOutboundAddress>& addresses);

// How long a race lets an attempt that still connects run alone before it starts the next one.
inline constexpr int RaceStaggerMs = 250;
// How many attempts of one race connect at once.
inline constexpr size_t RaceMaxAttempts = 4;

// Connects to the first of a name's addresses that answers and whose listener is admitted, as
// clients of names do (RFC 8305): addresses in the order given, the next one started staggerMs
// after the last while every one still connects, or at once when any of them fails. At most
// maxAttempts run at once: when the next is due with every slot taken, the oldest attempt gives
// way to it; the last ones run until one wins or the time-out. An address that refuses, or where
// another account listens, ends only its own attempt. The winner's socket (and its index in
// addresses, when asked), or -1 and why in result: a refusal naming an account before a time-out,
// a time-out before another failure.
TSocketHandle ConnectRace(const std::vector<TOutboundAddress>& addresses, uint16_t port, const TListeners& who,
                          int timeoutMs, int cancelFd, TConnectResult& result, size_t* winner = nullptr,
                          int staggerMs = RaceStaggerMs, size_t maxAttempts = RaceMaxAttempts);

}  // namespace nc
