#pragma once
// Socket primitives over POSIX sockets, IPv4 (IPv6 where a listener or an address asks for it, and
// Unix sockets to the suite's own programs): every descriptor is close-on-exec, every send
// goes without SIGPIPE, every wait is a poll with a time-out and an optional descriptor that cancels
// it, and names are resolved with getaddrinfo.
#include <sys/socket.h>
#include <sys/types.h>

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/Exception.h"

namespace nc {

using TSocketHandle = int;
constexpr TSocketHandle INVALID_SOCKET_HANDLE = -1;
// The "none" address, also the failure value of ResolveHostAddress (network order: all bits set).
constexpr uint32_t INADDR_NONE_VALUE = 0xFFFFFFFFu;

// One IPv4 interface of the machine; addresses in network byte order.
struct TIP4Entry {
    uint32_t IPAddress = 0;
    uint32_t NetMask = 0;
    uint32_t BroadcastAddress = 0;
};
using TIP4Array = std::vector<TIP4Entry>;

// An IPv4 or IPv6 address. An IPv4 address carried in IPv6 (::ffff:a.b.c.d) is the IPv4 address,
// for it leads to the same place.
struct TNetAddress {
    int Family = 0;                   // AF_INET or AF_INET6; 0: none
    std::array<uint8_t, 16> Bytes{};  // network order; IPv4 in the first four
    // As inet_ntop writes it ("127.0.0.1", "::1").
    std::string Text() const;
    bool operator==(const TNetAddress&) const = default;
    // By family, then byte by byte: an order to sort and search by.
    auto operator<=>(const TNetAddress&) const = default;
};

// Ignores SIGPIPE for the process (once); every socket creation calls it.
void InitSockets();

// ---- handles ---------------------------------------------------------------------------------
// A new IPv4 stream or datagram socket, close-on-exec; -1 with errno on failure.
TSocketHandle CreateSocket(bool stream, bool nonBlocking);
// A new stream socket of the address's family, close-on-exec; an IPv6 one takes IPv6 alone, so
// that it can sit beside an IPv4 listener on the same port. -1 with errno on failure.
TSocketHandle CreateStreamSocket(const TNetAddress& address, bool nonBlocking);
bool BindSocketTo(TSocketHandle handle, const TNetAddress& address, uint16_t port);
// Whether this machine speaks IPv6 at all (a kernel without it refuses its sockets).
bool IPv6Available();
// An accepted connection, close-on-exec and non-blocking; -1 with errno on failure.
TSocketHandle AcceptSocket(TSocketHandle listener);
void CloseSocket(TSocketHandle handle);
// Shuts the send side (sendOnly) or both sides.
bool ShutdownSocket(TSocketHandle handle, bool sendOnly);
bool SetNonBlocking(TSocketHandle handle, bool on);
bool SetSocketOption(TSocketHandle handle, int level, int name, int value);
bool BindSocket(TSocketHandle handle, uint32_t address, uint16_t port);
bool ListenSocket(TSocketHandle handle, int backlog);
// The error a finished non-blocking connect left (SO_ERROR); 0 when it succeeded.
int PendingSocketError(TSocketHandle handle);
// Address and port of either end (dotted for IPv4, also when it came as ::ffff:a.b.c.d); false
// when the handle has none (or is no IP socket).
bool LocalAddress(TSocketHandle handle, std::string& ip, uint16_t& port);
bool PeerAddress(TSocketHandle handle, std::string& ip, uint16_t& port);

// ---- UDP ports -----------------------------------------------------------------------------------
// Who may bind a UDP port beside a socket of ours (the same port on an overlapping address: the
// same one, or a wildcard on either side). Nobody: a program that restarts rebinds at once all the
// same, for a datagram socket leaves nothing behind. OwnAccount: sockets of this process's account
// that ask for the same, as the suite's programs that share a port do (SO_REUSEPORT, which the
// kernel grants only between sockets of one account). Never SO_REUSEADDR: with it any account binds
// beside us and takes datagrams meant for the suite.
enum class TUdpSharing { Nobody, OwnAccount };

// What a UDP socket of ours misses of its port (TUdpSocket::Gap), as a value that may go to
// another thread.
struct TUdpPortGap {
    uint32_t Address = 0;  // the IPv4 side's, in network order
    uint16_t Port = 0;
    TUdpSharing Sharing = TUdpSharing::Nobody;
    bool IPv4Missing = false, IPv6Missing = false;
    bool Missing() const { return IPv4Missing || IPv6Missing; }
    // Who holds what is missing, as the kernel tells it: "UDP port 8000 on [::] is held by guest
    // (uid 1001)", each address another socket holds with its account (the suite's own account
    // passed over where the port is shared with it), ListedHolders of them at most; more are told
    // by account, with how many addresses each holds: "UDP port 8000 on [::] is held by guest
    // (uid 1001) on 50,000 addresses" (the ListedAccounts that hold most, the others counted
    // together), so the line stays short whatever is bound. Empty when nothing is missing. Any
    // account may bind a port on as many addresses as it likes (all of 127/8 is this machine's,
    // IPV6_FREEBIND needs no privilege), so this walks a list of any length (n log n): a thread
    // that serves hands it to a worker.
    static constexpr size_t ListedHolders = 4;
    static constexpr size_t ListedAccounts = 3;
    std::string Holders() const;
};

// The one way the suite binds a UDP socket: an IPv4 datagram socket (close-on-exec, non-blocking as
// asked) bound to address:port and shared as sharing says. One bound to the wildcard holds the
// port's IPv6 side as well, an IPv6-only socket on [::]:port shared the same way that drops all it
// is sent, so that no other account binds the port on an IPv6 address of this machine either
// (where the kernel has no IPv6 there is nothing to hold). The two close together. Port 0 takes a
// port free on both sides.
// Any account may bind a port first, while the suite is not there: a side of a fixed port that
// another socket holds (EADDRINUSE) does not keep the suite from the other side. What can be had is
// held (the IPv4 side serves without the IPv6 one; the IPv6 side is held while the IPv4 one waits),
// and TakeMissing asks for the rest again, until the owner closes it.
class TUdpSocket {
public:
    enum class TOpened { Yes, NotCreated, NotBound };

    TUdpSocket() = default;
    ~TUdpSocket() { Close(); }
    TUdpSocket(TUdpSocket&& other) noexcept;
    TUdpSocket& operator=(TUdpSocket&& other) noexcept;

    // Closes what it held first. Yes when the IPv4 side is bound (its IPv6 side may be missing).
    // On failure errno says why; NotBound with EADDRINUSE and Missing() when another socket holds
    // the IPv4 side (the IPv6 side may be held meanwhile); on any other failure nothing is held.
    TOpened Open(uint32_t address, uint16_t port, TUdpSharing sharing, bool nonBlocking = true);
    void Close();
    TSocketHandle Handle() const { return handle_; }
    // Whether the IPv4 side is held: the socket serves.
    bool IsOpen() const { return handle_ >= 0; }
    // The port it is bound to (the one the system chose for port 0) or waits for.
    uint16_t Port() const { return port_; }
    // The IPv6 side's socket; -1 when none is held (not the wildcard, no IPv6, or missing).
    TSocketHandle IPv6Side() const { return ipv6Side_; }
    // Whether the last Open held all it could or waits for the rest, until Close.
    bool Claimed() const { return claimed_; }
    // Whether a side it is to hold was another socket's at the last try, and which.
    bool Missing() const { return missing4_ || missing6_; }
    bool IPv4Missing() const { return missing4_; }
    bool IPv6Missing() const { return missing6_; }
    // Asks again for the sides that were missing, as Open asked for them; true when the IPv4 side
    // came with this call (its handle is new: set it up and watch it).
    bool TakeMissing();
    // What is missing now, to be named on any thread (TUdpPortGap::Holders).
    TUdpPortGap Gap() const;
    // Gap().Holders(), on the calling thread: not for a thread that serves.
    std::string MissingHolders() const;

private:
    TSocketHandle handle_ = INVALID_SOCKET_HANDLE;
    TSocketHandle ipv6Side_ = INVALID_SOCKET_HANDLE;
    uint32_t address_ = 0;
    uint16_t port_ = 0;
    TUdpSharing sharing_ = TUdpSharing::Nobody;
    bool nonBlocking_ = true;
    bool claimed_ = false;
    bool missing4_ = false, missing6_ = false;
};

// Opens socket as TUdpSocket::Open does, non-blocking; raises "socket: REASON" or "bind to
// ADDRESS:PORT: REASON" when it cannot, but for a side another socket holds, which it leaves to
// TakeMissing.
void OpenUdpSocket(TUdpSocket& socket, uint32_t address, uint16_t port, TUdpSharing sharing);
// What the form below raises for a side another socket holds: "bind to ADDRESS:PORT: Address
// already in use", and what is missing, for whoever names the holders.
class EUdpPortHeld : public Exception {
public:
    EUdpPortHeld(std::string message, TUdpPortGap gap) : Exception(std::move(message)), Gap(gap) {}
    std::string ClassName() const override { return "EUdpPortHeld"; }
    const TUdpPortGap Gap;
};
// A TUdpSocket that holds every side it is to hold; raises as above, and for a missing side too.
TUdpSocket OpenUdpSocket(uint32_t address, uint16_t port, TUdpSharing sharing);

// ---- Unix stream sockets (the suite's own programs on this machine) -----------------------------
// A path longer than a socket address holds is reached through its folder's descriptor
// (/proc/self/fd/N/name), so any folder serves.
// A new Unix stream socket, close-on-exec; -1 with errno on failure.
TSocketHandle CreateUnixSocket(bool nonBlocking);
// Connects to the socket at path: 0, or -1 with errno (EINPROGRESS never: a Unix connect is at once
// or fails, EAGAIN when the server's queue is full).
int ConnectUnixSocket(TSocketHandle handle, const std::string& path);
// A listening socket at path, mode bits as given (a socket left there by an earlier run is
// replaced, anything else is not); -1 with errno on failure.
TSocketHandle ListenUnixSocket(const std::string& path, mode_t mode, int backlog);
// The user the process at the other end ran as when it connected (or listened): the kernel's word.
bool PeerUid(TSocketHandle handle, uint32_t& uid);
// The same with that process's id.
bool PeerCredentials(TSocketHandle handle, uint32_t& uid, int32_t& pid);
// The user that holds the other end of an accepted TCP connection from this machine, as the kernel
// tells it (sock_diag, by the connection's four ends; no privilege needed): the account that made
// the client's socket. False when the kernel cannot say: the other end lies on another machine or
// in another network namespace, no process holds it any more (closed, orphaned, TIME_WAIT), or
// this end is closed already. Ask early: a client that closes at once is judged by nobody's word.
// failure, when given, says why the kernel could not be asked at all (it stays as it was when the
// kernel answered that it knows no such socket). Each thread keeps a netlink socket for these
// questions.
bool TcpPeerUid(TSocketHandle handle, uint32_t& uid, std::string* failure = nullptr);
// The two ends of a connected TCP socket, of one family (an IPv4 one carried in IPv6 as IPv4);
// false when it has none.
struct TConnectionEnds {
    TNetAddress Local, Peer;
    uint16_t LocalPort = 0, PeerPort = 0;
    uint32_t Interface = 0;  // of a link-local IPv6 peer
};
bool ConnectionEnds(TSocketHandle handle, TConnectionEnds& ends);
// TcpPeerUid of many accepted connections at once, as a server takes them in a burst: one message
// to the kernel, the answers read together, one look at all the ends. Each question's Uid is set
// when the kernel names the account; false, with failure, when it could not be asked at all.
struct TPeerQuestion {
    TSocketHandle Handle = INVALID_SOCKET_HANDLE;
    TConnectionEnds Ends;
    std::optional<uint32_t> Uid;
};
bool TcpPeerUids(std::span<TPeerQuestion> questions, std::string* failure = nullptr);
// For tests: sends the question TcpPeerUid asks about a connection on the calling thread's netlink
// socket and reads nothing, so that its answer waits there as a late one would; false when it
// could not be sent.
bool SendTcpPeerQuestionUnread(const TConnectionEnds& ends);
// The other way round, for a connection this end made to this machine: the user that holds the
// listening end, whose account a connection not yet accepted holds as well, bound to the device
// that holds the address or not. False as above, and for a socket that was accepted and closed
// again (what it sent may be of someone gone since).
// The kernel names a user that this process's user namespace does not map as the overflow uid.
bool TcpServerUid(TSocketHandle handle, uint32_t& uid, std::string* failure = nullptr);
// The user that holds the listener a new connection to address:port from this machine reaches;
// false when none listens there (or the kernel cannot say, as above).
bool TcpListenerUid(const TNetAddress& address, uint16_t port, uint32_t& uid, std::string* failure = nullptr);

// The users whose listeners hold port where a binding of address would overlap them, as the kernel
// refuses such a binding: the same address, or a wildcard on either side, of the address's family
// (an IPv6 binding takes IPv6 alone), or an IPv6 wildcard that takes IPv4 too; bound to a device or
// not. In ascending order; empty when there is none. When the kernel cannot say, those it named
// before (failure, when given, says why).
std::vector<uint32_t> TcpListenerUidsOn(const TNetAddress& address, uint16_t port, std::string* failure = nullptr);
// The UDP sockets that hold port where a binding of address would overlap them, as the kernel
// refuses such a binding (the same rule as TcpListenerUidsOn's, for datagram sockets connected or
// not): each with the address it is bound to and its account. Ordered by address, then account;
// empty when there is none. When the kernel cannot say, those it named before (failure, when
// given, says why).
struct TUdpHolder {
    TNetAddress Address;
    uint32_t Uid = 0;
    bool operator==(const TUdpHolder&) const = default;
    auto operator<=>(const TUdpHolder&) const = default;  // by address, then account
};
std::vector<TUdpHolder> UdpHoldersOn(const TNetAddress& address, uint16_t port, std::string* failure = nullptr);
// How many times the calling thread has walked the kernel's lists of sockets (TcpListenerUidsOn,
// UdpHoldersOn): for tests, which thread pays for a walk.
size_t SocketListWalks();

// ---- data --------------------------------------------------------------------------------------
// send with MSG_NOSIGNAL; the result and errno of send.
ssize_t SocketSend(TSocketHandle handle, const void* data, size_t length);
// Two pieces in one call (a header block and its body).
ssize_t SocketSend2(TSocketHandle handle, const void* first, size_t firstLength, const void* second,
                    size_t secondLength);
ssize_t SocketRecv(TSocketHandle handle, void* data, size_t length, bool peek = false);
ssize_t SocketSendTo(TSocketHandle handle, const void* data, size_t length, uint32_t address, uint16_t port);
ssize_t SocketRecvFrom(TSocketHandle handle, void* data, size_t length, std::string& ip, uint16_t& port,
                       bool peek = false);
// Size of the next datagram without taking it (0 for an empty one); -1 with errno when none waits.
ssize_t PeekDatagramLength(TSocketHandle handle);
bool JoinMulticast(TSocketHandle handle, uint32_t group, uint32_t localInterface);
// True for the errno values that mean "try again later".
bool WouldBlock(int error);

// ---- waiting -----------------------------------------------------------------------------------
// Waits until the handle is readable (or writable, or has failed), at most timeoutMs (< 0: no
// limit). A cancel descriptor that becomes readable ends the wait with Cancelled.
TWaitResult WaitSocket(TSocketHandle handle, bool forWrite, int timeoutMs, int cancelFd = -1);

struct TPollEntry {
    int fd = -1;
    bool write = false;
    bool ready = false;  // set by WaitAny
};
// Waits until any entry is ready, at most timeoutMs (< 0: no limit); the number of ready entries.
int WaitAny(std::vector<TPollEntry>& entries, int timeoutMs);

// A descriptor that one thread makes readable to wake others from their waits.
class TWakeEvent {
public:
    TWakeEvent();
    ~TWakeEvent();
    TWakeEvent(const TWakeEvent&) = delete;
    TWakeEvent& operator=(const TWakeEvent&) = delete;
    int Fd() const { return fd_; }
    void Signal();
    void Clear();

private:
    int fd_;
};

// ---- utilities -------------------------------------------------------------------------------
// The IPv4 address (network order) of a dotted address or a host name; 255.255.255.255 when it
// cannot be resolved.
uint32_t ResolveHostAddress(const std::string& host);
// The addresses host stands for: an address in any form the resolver takes ("127.1", "0x7f000001",
// "2130706433", "::ffff:7f00:1", an IPv6 one in brackets or not), or a name the resolver knows
// (the hosts file, DNS), both families. numericOnly: addresses alone, no name is looked up. Empty
// when it stands for none. scopeIds, when given, gets each address's interface: a link-local IPv6
// address written with its zone ("fe80::2%eth0", or by number) keeps it.
std::vector<TNetAddress> ResolveHostAddresses(std::string_view host, bool numericOnly = false,
                                              std::vector<uint32_t>* scopeIds = nullptr);
// The address and port a socket address holds (an IPv4 one carried in IPv6 as IPv4), and an IPv6
// one's interface (scopeId, when given); false for another family.
bool SocketAddressOf(const sockaddr* socketAddress, socklen_t length, TNetAddress& address, uint16_t& port,
                     uint32_t* scopeId = nullptr);
// An address as inet_ntop writes it (or inet_pton reads it), of either family; an IPv4 address
// carried in IPv6 becomes the IPv4 address. False for anything else: no name is looked up.
bool ParseNetAddress(std::string_view text, TNetAddress& address);
// The addresses of this machine's interfaces, both families.
std::vector<TNetAddress> InterfaceAddresses();
// Loopback: 127.0.0.0/8 or ::1.
bool IsLoopbackAddress(const TNetAddress& address);
// Whether the kernel delivers what is sent to address on this machine: its route look-up for the
// address answers with a local route (every interface's address has one, and so has each prefix
// routed `local`, as `ip route add local 10.88.0.0/24 dev lo` makes, which no interface lists).
// Nothing when the kernel cannot be asked.
std::optional<bool> KernelRoutesHere(const TNetAddress& address);
// Whether a connection to address reaches this machine: loopback or unspecified (which the kernel
// takes for this machine) of either family, one of its interfaces' addresses, or an address the
// kernel routes here, or cannot be asked about. The one answer to "is this machine" wherever an
// address is judged.
bool IsThisMachineAddress(const TNetAddress& address, const std::vector<TNetAddress>& interfaces);
// Which client an address counts as where clients share room (connections, queues): every address
// of this machine is the one client ThisMachineClient, so that an account that connects from many
// of them (127.0.0.2, 127.0.0.3, ...) is still one client; any other address is a client of its
// own, as inet_ntop writes it (so "::ffff:10.0.0.1" is "10.0.0.1"). A text that is no address
// stays as it is. isThisMachine replaces IsThisMachineAddress (tests); empty: the kernel's word.
inline constexpr std::string_view ThisMachineClient = "this machine";
std::string ClientOfAddress(std::string_view address,
                            const std::function<bool(const TNetAddress&)>& isThisMachine = {});
// True when the handle is readable (data, a waiting connection, or the peer's close) within the time-out.
bool SocketReadable(TSocketHandle handle, int timeoutMs);
// True when the handle is writable or has failed within the time-out.
bool SocketWritable(TSocketHandle handle, int timeoutMs);
// Bytes waiting to be read; -1 when the query fails.
int SocketReceiveLength(TSocketHandle handle);
// What the peer of a connected stream socket (TCP or Unix) has done with its sending side, as the
// kernel knows it now, however much of what it sent is still unread: it may send more (Open), it
// sends no more (Ended: it shut its sending side or closed, which look alike on TCP), or the
// connection carries nothing more either way (Failed: a reset, an error, a Unix peer that closed).
// For a socket whose own sending side is still open.
enum class TPeerInput { Open, Ended, Failed };
TPeerInput PeerInput(TSocketHandle handle);
// The machine's IPv4 interfaces that are up (at most the first 50 the system lists).
void GetIP4Interfaces(TIP4Array& interfaces);
// Dotted-decimal text of a network-order address.
std::string IPToStr(uint32_t ip);

}  // namespace nc
