#include "platform/Sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/filter.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <utility>

#include "platform/Exception.h"
#include "platform/Process.h"

namespace nc {

namespace {

sockaddr_in makeAddress(uint32_t address, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = address;
    return sa;
}

// The address a socket address holds; an IPv4 one carried in IPv6 becomes the IPv4 address.
bool fromSockaddr(const sockaddr* sa, socklen_t len, TNetAddress& address, uint16_t* port = nullptr) {
    address = {};
    if (sa->sa_family == AF_INET && len >= socklen_t(sizeof(sockaddr_in))) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        address.Family = AF_INET;
        std::memcpy(address.Bytes.data(), &in->sin_addr, 4);
        if (port) *port = ntohs(in->sin_port);
        return true;
    }
    if (sa->sa_family == AF_INET6 && len >= socklen_t(sizeof(sockaddr_in6))) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
            address.Family = AF_INET;
            std::memcpy(address.Bytes.data(), in6->sin6_addr.s6_addr + 12, 4);
        } else {
            address.Family = AF_INET6;
            std::memcpy(address.Bytes.data(), in6->sin6_addr.s6_addr, 16);
        }
        if (port) *port = ntohs(in6->sin6_port);
        return true;
    }
    return false;
}

bool readAddress(const sockaddr_storage& sa, socklen_t len, std::string& ip, uint16_t& port) {
    TNetAddress address;
    if (!fromSockaddr(reinterpret_cast<const sockaddr*>(&sa), len, address, &port)) return false;
    ip = address.Text();
    return true;
}

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// poll that resumes after a signal with the time that is left.
int pollRetry(pollfd* fds, nfds_t count, int timeoutMs) {
    const int64_t deadline = timeoutMs < 0 ? -1 : nowMs() + timeoutMs;
    for (;;) {
        int n = poll(fds, count, timeoutMs);
        if (n >= 0 || errno != EINTR) return n;
        if (deadline >= 0) {
            int64_t left = deadline - nowMs();
            timeoutMs = left > 0 ? int(left) : 0;
        }
    }
}

}  // namespace

void InitSockets() {
    static std::once_flag once;
    std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

TSocketHandle CreateSocket(bool stream, bool nonBlocking) {
    InitSockets();
    int type = (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0);
    return socket(AF_INET, type, 0);
}

TSocketHandle CreateStreamSocket(const TNetAddress& address, bool nonBlocking) {
    if (address.Family != AF_INET6) return CreateSocket(true, nonBlocking);
    InitSockets();
    const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd >= 0 && !SetSocketOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 1)) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool BindSocketTo(TSocketHandle handle, const TNetAddress& address, uint16_t port) {
    if (address.Family == AF_INET) {
        uint32_t v4;
        std::memcpy(&v4, address.Bytes.data(), 4);
        return BindSocket(handle, v4, port);
    }
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(port);
    std::memcpy(sa.sin6_addr.s6_addr, address.Bytes.data(), 16);
    return bind(handle, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

bool IPv6Available() {
    const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    close(fd);
    return true;
}

namespace {

// Lets sockets of this process's account that ask the same, and no others, bind beside.
bool shareUdpPort(TSocketHandle handle, TUdpSharing sharing) {
    return sharing == TUdpSharing::Nobody || SetSocketOption(handle, SOL_SOCKET, SO_REUSEPORT, 1);
}

// An IPv6-only socket on [::]:port that drops all it is sent, so nothing ever queues on it; -1 with
// errno when it cannot be had, noIPv6 set when the kernel speaks no IPv6 at all.
TSocketHandle holdIPv6Side(uint16_t port, TUdpSharing sharing, bool& noIPv6) {
    noIPv6 = false;
    const int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        noIPv6 = errno == EAFNOSUPPORT;
        return -1;
    }
    sock_filter dropAll[] = {BPF_STMT(BPF_RET | BPF_K, 0)};
    const sock_fprog program{1, dropAll};
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_port = htons(port);
    // The filter comes before the bind: nothing arrives before it.
    if (SetSocketOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 1) &&
        setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0 && shareUdpPort(fd, sharing) &&
        bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0)
        return fd;
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
}

}  // namespace

TUdpSocket::TUdpSocket(TUdpSocket&& other) noexcept { *this = std::move(other); }

TUdpSocket& TUdpSocket::operator=(TUdpSocket&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, INVALID_SOCKET_HANDLE);
        ipv6Side_ = std::exchange(other.ipv6Side_, INVALID_SOCKET_HANDLE);
        address_ = other.address_;
        port_ = other.port_;
        sharing_ = other.sharing_;
        nonBlocking_ = other.nonBlocking_;
        claimed_ = std::exchange(other.claimed_, false);
        missing4_ = std::exchange(other.missing4_, false);
        missing6_ = std::exchange(other.missing6_, false);
    }
    return *this;
}

void TUdpSocket::Close() {
    CloseSocket(handle_);
    CloseSocket(ipv6Side_);
    handle_ = ipv6Side_ = INVALID_SOCKET_HANDLE;
    claimed_ = missing4_ = missing6_ = false;
}

namespace {

// The IPv4 side: a socket bound to address:port, shared as asked; -1 with errno when it cannot be
// made (created false) or bound.
TSocketHandle bindIPv4Side(uint32_t address, uint16_t port, TUdpSharing sharing, bool nonBlocking, bool& created) {
    created = false;
    const TSocketHandle fd = CreateSocket(false, nonBlocking);
    if (fd < 0) return -1;
    if (shareUdpPort(fd, sharing)) {
        created = true;
        if (BindSocket(fd, address, port)) return fd;
    }
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
}

}  // namespace

TUdpSocket::TOpened TUdpSocket::Open(uint32_t address, uint16_t port, TUdpSharing sharing, bool nonBlocking) {
    Close();
    address_ = address;
    sharing_ = sharing;
    nonBlocking_ = nonBlocking;
    const bool wildcard = address == htonl(INADDR_ANY);
    // A port the system chose may be another's on the IPv6 side: choose again, a few times.
    for (int attempt = 1;; ++attempt) {
        bool created = false;
        const TSocketHandle fd = bindIPv4Side(address, port, sharing, nonBlocking, created);
        if (fd < 0 && !created) return TOpened::NotCreated;
        // Only a fixed port is worth waiting for: another socket may let it go.
        if (fd < 0 && (port == 0 || errno != EADDRINUSE)) return TOpened::NotBound;
        port_ = port;
        if (fd >= 0) {
            sockaddr_in bound{};
            socklen_t length = sizeof bound;
            if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
                const int error = errno;
                close(fd);
                errno = error;
                return TOpened::NotBound;
            }
            port_ = ntohs(bound.sin_port);
        }
        bool noIPv6 = false;
        const TSocketHandle side = wildcard ? holdIPv6Side(port_, sharing, noIPv6) : -1;
        const bool sideMissing = wildcard && side < 0 && !noIPv6;
        if (sideMissing && (errno != EADDRINUSE || port == 0)) {
            const int error = errno;
            if (fd >= 0) close(fd);
            errno = error;
            if (port != 0 || error != EADDRINUSE || attempt == 16) return TOpened::NotBound;
            continue;
        }
        handle_ = fd;
        ipv6Side_ = side;
        claimed_ = true;
        missing4_ = fd < 0;
        missing6_ = sideMissing;
        if (!missing4_) return TOpened::Yes;
        errno = EADDRINUSE;
        return TOpened::NotBound;
    }
}

bool TUdpSocket::TakeMissing() {
    bool came = false;
    if (missing4_) {
        bool created = false;
        handle_ = bindIPv4Side(address_, port_, sharing_, nonBlocking_, created);
        came = handle_ >= 0;
        missing4_ = !came;
    }
    if (missing6_) {
        bool noIPv6 = false;
        ipv6Side_ = holdIPv6Side(port_, sharing_, noIPv6);
        missing6_ = ipv6Side_ < 0 && !noIPv6;
    }
    return came;
}

TUdpPortGap TUdpSocket::Gap() const { return {address_, port_, sharing_, missing4_, missing6_}; }

std::string TUdpSocket::MissingHolders() const { return Gap().Holders(); }

void OpenUdpSocket(TUdpSocket& socket, uint32_t address, uint16_t port, TUdpSharing sharing) {
    switch (socket.Open(address, port, sharing)) {
        case TUdpSocket::TOpened::NotCreated: throw Exception(std::string("socket: ") + std::strerror(errno));
        case TUdpSocket::TOpened::NotBound:
            if (socket.Missing()) break;
            throw Exception("bind to " + IPToStr(address) + ":" + std::to_string(port) + ": " + std::strerror(errno));
        case TUdpSocket::TOpened::Yes: break;
    }
}

TUdpSocket OpenUdpSocket(uint32_t address, uint16_t port, TUdpSharing sharing) {
    TUdpSocket socket;
    OpenUdpSocket(socket, address, port, sharing);
    if (socket.Missing())
        throw EUdpPortHeld("bind to " + (socket.IPv4Missing() ? IPToStr(address) : std::string("[::]")) + ":" +
                               std::to_string(port) + ": " + std::strerror(EADDRINUSE),
                           socket.Gap());
    return socket;
}

TSocketHandle AcceptSocket(TSocketHandle listener) {
    for (;;) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

namespace {

// Runs use(address, length) with an address for path; a path too long for one goes through a
// descriptor of its folder, open while use runs. -1 with errno when neither can be made.
template <class Use>
int withUnixAddress(const std::string& path, Use use) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.find('\0') != std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    auto fill = [&](const std::string& name) {
        std::memcpy(address.sun_path, name.data(), name.size());
        return use(reinterpret_cast<const sockaddr*>(&address), socklen_t(offsetof(sockaddr_un, sun_path) + name.size() + 1));
    };
    if (path.size() < sizeof address.sun_path) return fill(path);
    const size_t slash = path.rfind('/');
    const std::string folder = slash == 0 ? "/" : slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const int dir = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    const std::string through = "/proc/self/fd/" + std::to_string(dir) + "/" + name;
    int result = -1;
    if (through.size() < sizeof address.sun_path) result = fill(through);
    else errno = ENAMETOOLONG;
    const int error = errno;
    close(dir);
    errno = error;
    return result;
}

}  // namespace

TSocketHandle CreateUnixSocket(bool nonBlocking) {
    InitSockets();
    return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
}

int ConnectUnixSocket(TSocketHandle handle, const std::string& path) {
    return withUnixAddress(path, [&](const sockaddr* address, socklen_t length) {
        for (;;) {
            if (connect(handle, address, length) == 0) return 0;
            if (errno != EINTR) return -1;
        }
    });
}

TSocketHandle ListenUnixSocket(const std::string& path, mode_t mode, int backlog) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            errno = EEXIST;
            return -1;
        }
        unlink(path.c_str());
    }
    const int fd = CreateUnixSocket(true);
    if (fd < 0) return -1;
    if (withUnixAddress(path, [&](const sockaddr* address, socklen_t length) { return bind(fd, address, length); }) != 0 ||
        chmod(path.c_str(), mode) != 0 || listen(fd, backlog) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool PeerCredentials(TSocketHandle handle, uint32_t& uid, int32_t& pid) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(handle, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return false;
    uid = credentials.uid;
    pid = credentials.pid;
    return true;
}

bool PeerUid(TSocketHandle handle, uint32_t& uid) {
    int32_t pid = 0;
    return PeerCredentials(handle, uid, pid);
}

void CloseSocket(TSocketHandle handle) {
    if (handle >= 0) close(handle);
}

bool ShutdownSocket(TSocketHandle handle, bool sendOnly) {
    return shutdown(handle, sendOnly ? SHUT_WR : SHUT_RDWR) == 0;
}

bool SetNonBlocking(TSocketHandle handle, bool on) {
    int flags = fcntl(handle, F_GETFL);
    if (flags < 0) return false;
    return fcntl(handle, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

bool SetSocketOption(TSocketHandle handle, int level, int name, int value) {
    return setsockopt(handle, level, name, &value, sizeof value) == 0;
}

bool BindSocket(TSocketHandle handle, uint32_t address, uint16_t port) {
    sockaddr_in sa = makeAddress(address, port);
    return bind(handle, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

bool ListenSocket(TSocketHandle handle, int backlog) { return listen(handle, backlog) == 0; }

int PendingSocketError(TSocketHandle handle) {
    int error = 0;
    socklen_t len = sizeof error;
    if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
    return error;
}

bool LocalAddress(TSocketHandle handle, std::string& ip, uint16_t& port) {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return false;
    return readAddress(sa, len, ip, port);
}

bool PeerAddress(TSocketHandle handle, std::string& ip, uint16_t& port) {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (getpeername(handle, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return false;
    return readAddress(sa, len, ip, port);
}

ssize_t SocketSend(TSocketHandle handle, const void* data, size_t length) {
    for (;;) {
        ssize_t n = send(handle, data, length, MSG_NOSIGNAL);
        if (n >= 0 || errno != EINTR) return n;
    }
}

ssize_t SocketSend2(TSocketHandle handle, const void* first, size_t firstLength, const void* second,
                    size_t secondLength) {
    iovec parts[2] = {{const_cast<void*>(first), firstLength}, {const_cast<void*>(second), secondLength}};
    msghdr msg{};
    msg.msg_iov = parts;
    msg.msg_iovlen = secondLength > 0 ? 2 : 1;
    for (;;) {
        ssize_t n = sendmsg(handle, &msg, MSG_NOSIGNAL);
        if (n >= 0 || errno != EINTR) return n;
    }
}

ssize_t SocketRecv(TSocketHandle handle, void* data, size_t length, bool peek) {
    for (;;) {
        ssize_t n = recv(handle, data, length, peek ? MSG_PEEK : 0);
        if (n >= 0 || errno != EINTR) return n;
    }
}

ssize_t SocketSendTo(TSocketHandle handle, const void* data, size_t length, uint32_t address, uint16_t port) {
    sockaddr_in sa = makeAddress(address, port);
    for (;;) {
        ssize_t n = sendto(handle, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        if (n >= 0 || errno != EINTR) return n;
    }
}

ssize_t SocketRecvFrom(TSocketHandle handle, void* data, size_t length, std::string& ip, uint16_t& port, bool peek) {
    sockaddr_storage sa{};
    for (;;) {
        socklen_t len = sizeof sa;
        ssize_t n = recvfrom(handle, data, length, peek ? MSG_PEEK : 0, reinterpret_cast<sockaddr*>(&sa), &len);
        if (n >= 0) {
            if (!readAddress(sa, len, ip, port)) {
                ip.clear();
                port = 0;
            }
            return n;
        }
        if (errno != EINTR) return n;
    }
}

ssize_t PeekDatagramLength(TSocketHandle handle) {
    char scrap;
    for (;;) {
        ssize_t n = recv(handle, &scrap, 1, MSG_PEEK | MSG_TRUNC);
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool JoinMulticast(TSocketHandle handle, uint32_t group, uint32_t localInterface) {
    ip_mreq req{};
    req.imr_multiaddr.s_addr = group;
    req.imr_interface.s_addr = localInterface;
    return setsockopt(handle, IPPROTO_IP, IP_ADD_MEMBERSHIP, &req, sizeof req) == 0;
}

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

TWaitResult WaitSocket(TSocketHandle handle, bool forWrite, int timeoutMs, int cancelFd) {
    pollfd fds[2] = {{handle, short(forWrite ? POLLOUT : POLLIN), 0}, {cancelFd, POLLIN, 0}};
    int n = pollRetry(fds, cancelFd >= 0 ? 2 : 1, timeoutMs);
    if (n < 0) return TWaitResult::Failed;
    if (n == 0) return TWaitResult::Timeout;
    if (cancelFd >= 0 && (fds[1].revents & POLLIN)) return TWaitResult::Cancelled;
    if (fds[0].revents & POLLNVAL) return TWaitResult::Failed;
    return TWaitResult::Ready;
}

int WaitAny(std::vector<TPollEntry>& entries, int timeoutMs) {
    std::vector<pollfd> fds(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        fds[i] = {entries[i].fd, short(entries[i].write ? POLLOUT : POLLIN), 0};
    int n = pollRetry(fds.data(), nfds_t(fds.size()), timeoutMs);
    for (size_t i = 0; i < entries.size(); ++i) entries[i].ready = n > 0 && fds[i].revents != 0;
    return n;
}

TWakeEvent::TWakeEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) throw EOSError(std::string("eventfd: ") + std::strerror(errno));
}

TWakeEvent::~TWakeEvent() { close(fd_); }

void TWakeEvent::Signal() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(fd_, &one, sizeof one);
}

void TWakeEvent::Clear() {
    uint64_t count;
    [[maybe_unused]] ssize_t n = read(fd_, &count, sizeof count);
}

uint32_t ResolveHostAddress(const std::string& host) {
    uint32_t address = inet_addr(host.c_str());
    if (address != INADDR_NONE_VALUE) return address;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return INADDR_NONE_VALUE;
    address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return address;
}

std::string TNetAddress::Text() const {
    char text[INET6_ADDRSTRLEN] = {};
    if (Family != AF_INET && Family != AF_INET6) return {};
    return inet_ntop(Family, Bytes.data(), text, sizeof text) ? text : std::string();
}

std::vector<TNetAddress> ResolveHostAddresses(std::string_view host, bool numericOnly, std::vector<uint32_t>* scopeIds) {
    // A URL writes an IPv6 address in brackets; the resolver takes it bare.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string text(host);
    // What follows a NUL would never reach the resolver, and would go elsewhere unlooked at.
    if (text.empty() || text.find('\0') != std::string::npos) return {};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = numericOnly ? AI_NUMERICHOST : 0;
    addrinfo* found = nullptr;
    if (getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0) return {};
    std::vector<TNetAddress> all;
    std::vector<uint32_t> scopes;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        TNetAddress address;
        uint16_t port = 0;
        uint32_t scope = 0;
        if (a->ai_addr && SocketAddressOf(a->ai_addr, a->ai_addrlen, address, port, &scope)) {
            all.push_back(address);
            scopes.push_back(scope);
        }
    }
    freeaddrinfo(found);
    // Each address once, where it first came: a name's owner decides how many there are, so the
    // repeats are found by sorting.
    std::vector<size_t> order(all.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return all[a] < all[b]; });
    std::vector<bool> repeat(all.size(), false);
    for (size_t i = 1; i < order.size(); ++i) repeat[order[i]] = all[order[i]] == all[order[i - 1]];
    std::vector<TNetAddress> addresses;
    if (scopeIds) scopeIds->clear();
    for (size_t i = 0; i < all.size(); ++i) {
        if (repeat[i]) continue;
        addresses.push_back(all[i]);
        if (scopeIds) scopeIds->push_back(scopes[i]);
    }
    return addresses;
}

std::vector<TNetAddress> InterfaceAddresses() {
    std::vector<TNetAddress> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return addresses;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        TNetAddress address;
        if (a->ifa_addr && fromSockaddr(a->ifa_addr, a->ifa_addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6)
                                                                                          : sizeof(sockaddr_in),
                                        address))
            addresses.push_back(address);
    }
    freeifaddrs(list);
    return addresses;
}

bool SocketAddressOf(const sockaddr* socketAddress, socklen_t length, TNetAddress& address, uint16_t& port,
                     uint32_t* scopeId) {
    if (!socketAddress || !fromSockaddr(socketAddress, length, address, &port)) return false;
    if (scopeId)
        *scopeId = socketAddress->sa_family == AF_INET6 && address.Family == AF_INET6
                       ? reinterpret_cast<const sockaddr_in6*>(socketAddress)->sin6_scope_id
                       : 0;
    return true;
}

bool ParseNetAddress(std::string_view text, TNetAddress& address) {
    address = {};
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN || text.find('\0') != std::string_view::npos) return false;
    const std::string terminated(text);
    if (inet_pton(AF_INET, terminated.c_str(), address.Bytes.data()) == 1) {
        address.Family = AF_INET;
        return true;
    }
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    if (inet_pton(AF_INET6, terminated.c_str(), &v6.sin6_addr) != 1) return false;
    return fromSockaddr(reinterpret_cast<const sockaddr*>(&v6), sizeof v6, address);
}

bool IsLoopbackAddress(const TNetAddress& address) {
    if (address.Family == AF_INET) return address.Bytes[0] == 127;
    if (address.Family != AF_INET6) return false;
    in6_addr v6;
    std::memcpy(v6.s6_addr, address.Bytes.data(), 16);
    return IN6_IS_ADDR_LOOPBACK(&v6);
}

namespace {

bool isUnspecified(const TNetAddress& address) {
    const size_t length = address.Family == AF_INET ? 4 : 16;
    return std::all_of(address.Bytes.begin(), address.Bytes.begin() + length, [](uint8_t b) { return b == 0; });
}

}  // namespace

namespace {

// What a question to the kernel came to.
enum class TAsked { Answered, Failed };

// One netlink socket per protocol and thread, kept for the thread's life: a new one for every
// question costs more than the question. Answers are told apart by their sequence numbers, so one
// that comes late, after its question gave up, is passed over by the next.
class TKernelLine {
public:
    ~TKernelLine() {
        for (int& fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    // Sends count requests, laid one after another in requests, in one message, and hands each
    // message of the answers to take with the number of the request it answers; take says whether
    // that request's answer is complete. The kernel answers while it takes the requests, so the
    // answers are read before any wait, which is only a bound. Why it failed goes to failure.
    TAsked ask(int protocol, std::span<char> requests, size_t count,
               const std::function<bool(size_t, const nlmsghdr&)>& take, std::string& failure) {
        int& fd = protocol == NETLINK_ROUTE ? fds_[0] : fds_[1];
        uint32_t first = 0;
        if (send(protocol, requests, count, first, failure) == TAsked::Failed) return TAsked::Failed;
        // Each answer comes as a datagram of its own: as many are read in one call as are waited for.
        const size_t batch = std::min(count, MaxDatagrams);
        answers_.resize(batch * DatagramRoom);
        headers_.resize(batch);
        vectors_.resize(batch);
        senders_.resize(batch);
        answered_.assign(count, false);
        size_t left = count;
        for (bool wait = false; left > 0; wait = true) {
            if (wait && !SocketReadable(fd, 1000)) return fail(fd, "the kernel does not answer", 0, failure);
            const size_t want = std::min(left, batch);
            for (size_t j = 0; j < want; ++j) {
                vectors_[j] = {answers_.data() + j * DatagramRoom, DatagramRoom};
                headers_[j] = {};
                headers_[j].msg_hdr.msg_iov = &vectors_[j];
                headers_[j].msg_hdr.msg_iovlen = 1;
                headers_[j].msg_hdr.msg_name = &senders_[j];
                headers_[j].msg_hdr.msg_namelen = sizeof senders_[j];
            }
            const int n = recvmmsg(fd, headers_.data(), unsigned(want), MSG_DONTWAIT, nullptr);
            if (n < 0) {
                if (errno == EINTR || WouldBlock(errno)) continue;
                return fail(fd, "the kernel's answer cannot be read: ", errno, failure);
            }
            for (int j = 0; j < n; ++j) {
                if (senders_[j].nl_pid != 0) continue;  // only the kernel's word counts
                if (headers_[j].msg_hdr.msg_flags & MSG_TRUNC) return fail(fd, "the kernel's answer is too long", 0, failure);
                uint32_t remaining = headers_[j].msg_len;
                for (auto* h = reinterpret_cast<nlmsghdr*>(answers_.data() + size_t(j) * DatagramRoom);
                     NLMSG_OK(h, remaining); h = NLMSG_NEXT(h, remaining)) {
                    const uint32_t i = h->nlmsg_seq - first;
                    if (h->nlmsg_seq < first || i >= count || answered_[i] || !take(i, *h)) continue;
                    answered_[i] = true;
                    --left;
                }
            }
        }
        return TAsked::Answered;
    }

    // Sends the requests, numbered from first on, and reads nothing.
    TAsked send(int protocol, std::span<char> requests, size_t count, uint32_t& first, std::string& failure) {
        int& fd = protocol == NETLINK_ROUTE ? fds_[0] : fds_[1];
        if (fd < 0 && (fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, protocol)) < 0)
            return fail(fd, "a netlink socket cannot be opened: ", errno, failure);
        if (seq_ > UINT32_MAX - count - 1) seq_ = 0;
        first = seq_ + 1;
        seq_ += uint32_t(count);
        size_t length = 0;
        for (size_t i = 0; i < count; ++i) {
            auto* h = reinterpret_cast<nlmsghdr*>(requests.data() + length);
            h->nlmsg_seq = first + uint32_t(i);
            length += NLMSG_ALIGN(h->nlmsg_len);
        }
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        while (sendto(fd, requests.data(), length, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
            if (errno != EINTR) return fail(fd, "the kernel takes no question: ", errno, failure);
        return TAsked::Answered;
    }

private:
    static constexpr size_t MaxDatagrams = 64;
    static constexpr size_t DatagramRoom = 8192;

    // A socket that failed may hold half an answer: the next question opens another.
    static TAsked fail(int& fd, const char* what, int error, std::string& failure) {
        failure = error ? what + std::string(std::strerror(error)) : what;
        if (fd >= 0) ::close(fd);
        fd = -1;
        return TAsked::Failed;
    }

    int fds_[2] = {-1, -1};
    uint32_t seq_ = 0;
    std::vector<char> answers_;
    std::vector<mmsghdr> headers_;
    std::vector<iovec> vectors_;
    std::vector<sockaddr_nl> senders_;
    std::vector<bool> answered_;
};

TKernelLine& threadLine() {
    thread_local TKernelLine line;
    return line;
}

TAsked askKernel(int protocol, std::span<char> requests, size_t count,
                 const std::function<bool(size_t, const nlmsghdr&)>& take, std::string& failure) {
    return threadLine().ask(protocol, requests, count, take, failure);
}

// A request socket of a connection being made (TCP_NEW_SYN_RECV), which the user headers lack.
constexpr uint8_t TcpNewSynRecv = 12;
// The loopback interface's index (LOOPBACK_IFINDEX), the same in every network namespace.
constexpr uint32_t LoopbackInterface = 1;

// A TCP socket as the kernel tells of it.
struct TDiagSocket {
    uint8_t State = 0;
    uint32_t Uid = 0;
    uint32_t Inode = 0;
};

// The socket the kernel delivers to what comes from Remote:RemotePort to Local:LocalPort (an
// established one, or else the listener a new connection reaches), as seen from that socket. Its
// ends must be those asked, unless it listens. Found stays empty when there is none.
struct TSocketQuestion {
    TNetAddress Local;
    uint16_t LocalPort = 0;
    TNetAddress Remote;
    uint16_t RemotePort = 0;
    uint32_t Interface = 0;
    std::optional<TDiagSocket> Found;
};

struct TDiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 request;
};

// An end of a socket as the kernel tells it: an IPv6 socket of an IPv4 connection tells its ends
// v4-mapped, which is the IPv4 address here as everywhere.
TNetAddress diagAddress(uint8_t family, const uint32_t* told) {
    sockaddr_storage sa{};
    if (family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&sa);
        in->sin_family = AF_INET;
        std::memcpy(&in->sin_addr, told, 4);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&sa);
        in6->sin6_family = AF_INET6;
        std::memcpy(&in6->sin6_addr, told, 16);
    }
    TNetAddress address;
    fromSockaddr(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, address);
    return address;
}

// The requests for the questions, one after another.
void diagRequests(std::span<const TSocketQuestion> questions, std::vector<char>& requests) {
    constexpr size_t Room = NLMSG_ALIGN(sizeof(TDiagRequest));
    requests.assign(questions.size() * Room, 0);
    for (size_t i = 0; i < questions.size(); ++i) {
        const TSocketQuestion& q = questions[i];
        TDiagRequest ask{};
        ask.header.nlmsg_len = sizeof ask;
        ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        ask.header.nlmsg_flags = NLM_F_REQUEST;
        ask.request.sdiag_family = uint8_t(q.Local.Family);
        ask.request.sdiag_protocol = IPPROTO_TCP;
        ask.request.idiag_states = ~0u;
        ask.request.id.idiag_sport = htons(q.LocalPort);
        ask.request.id.idiag_dport = htons(q.RemotePort);
        const size_t length = q.Local.Family == AF_INET ? 4 : 16;
        std::memcpy(ask.request.id.idiag_src, q.Local.Bytes.data(), length);
        std::memcpy(ask.request.id.idiag_dst, q.Remote.Bytes.data(), length);
        // A socket bound to a device (SO_BINDTODEVICE, which any account may set) is found only by
        // the interface it came in on (arrivalInterface). An unbound socket is found by any.
        ask.request.id.idiag_if = q.Interface ? q.Interface : LoopbackInterface;
        ask.request.id.idiag_cookie[0] = ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
        std::memcpy(requests.data() + i * Room, &ask, sizeof ask);
    }
}

TAsked askSocketsAtOnce(std::span<TSocketQuestion> questions, std::string& failure) {
    thread_local std::vector<char> requests;
    for (TSocketQuestion& q : questions) q.Found.reset();
    diagRequests(questions, requests);
    return askKernel(
        NETLINK_SOCK_DIAG, requests, questions.size(),
        [&](size_t i, const nlmsghdr& h) {
            if (h.nlmsg_type != SOCK_DIAG_BY_FAMILY) return true;  // an error: no such socket
            if (h.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return true;
            const TSocketQuestion& q = questions[i];
            const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(&h));
            const bool listens = socket->idiag_state == TCP_LISTEN;
            const bool same = socket->id.idiag_sport == htons(q.LocalPort) &&
                              (listens || (socket->id.idiag_dport == htons(q.RemotePort) &&
                                           diagAddress(socket->idiag_family, socket->id.idiag_src) == q.Local &&
                                           diagAddress(socket->idiag_family, socket->id.idiag_dst) == q.Remote));
            if (same) questions[i].Found = TDiagSocket{socket->idiag_state, socket->idiag_uid, socket->idiag_inode};
            return true;
        },
        failure);
}

// The kernel answers every question of a message before the first answer is read, and drops what
// does not fit the socket's receive room: a batch is asked so many at a time.
TAsked askSockets(std::span<TSocketQuestion> questions, std::string& failure) {
    constexpr size_t AtOnce = 32;
    for (size_t i = 0; i < questions.size(); i += AtOnce)
        if (askSocketsAtOnce(questions.subspan(i, std::min(AtOnce, questions.size() - i)), failure) == TAsked::Failed)
            return TAsked::Failed;
    return TAsked::Answered;
}

// The socket at the other end of a connection, named by its four ends from its side (a v4-mapped
// one is found by its IPv4 ends as well: the kernel keeps both in one table).
TSocketQuestion otherEndOf(const TConnectionEnds& ends) {
    return {ends.Peer, ends.PeerPort, ends.Local, ends.LocalPort, ends.Interface, {}};
}

// A socket that a process holds: one that no process holds (closed, orphaned, in TIME_WAIT, whose
// account reads as root's) has no inode, and one still connecting holds no account at all.
bool heldByProcess(const TDiagSocket& s) {
    return s.Inode != 0 && (s.State == TCP_ESTABLISHED || s.State == TCP_FIN_WAIT1 || s.State == TCP_FIN_WAIT2 ||
                            s.State == TCP_CLOSE_WAIT);
}

// While our end of a connection is still live, no other connection has the same four ends: the
// socket found was its peer. A reset one may have made room for someone else's since. Our end,
// never shut by us, is closed exactly when it hangs up: one look tells it of them all.
void keepConnected(std::span<const TSocketHandle> handles, std::span<bool> live) {
    thread_local std::vector<pollfd> fds;
    fds.clear();
    for (TSocketHandle h : handles) fds.push_back({h, 0, 0});
    const bool looked = pollRetry(fds.data(), fds.size(), 0) >= 0;
    for (size_t i = 0; i < fds.size(); ++i)
        live[i] = live[i] && looked && !(fds[i].revents & (POLLHUP | POLLERR | POLLNVAL));
}

// The listener that a new connection from client to address:port, coming in on interface, reaches:
// port 0 is no connection's, so the look-up passes every established one and ends there.
bool listenerUid(const TNetAddress& address, uint16_t port, const TNetAddress& client, uint32_t interface,
                 uint32_t& uid, std::string* failure) {
    TSocketQuestion q{address, port, client, 0, interface, {}};
    std::string why;
    if (askSockets({&q, 1}, why) == TAsked::Failed) {
        if (failure) *failure = why;
        return false;
    }
    if (!q.Found || q.Found->State != TCP_LISTEN || q.Found->Inode == 0) return false;
    uid = q.Found->Uid;
    return true;
}

// What the kernel's routing tells of an address: the type of its route and the device it names.
struct TRoute {
    uint8_t Type = RTN_UNSPEC;
    uint32_t Device = 0;
};

// The route to address, as a connection from this machine takes it; fibMatch: the routing entry
// itself, whose device for an address of this machine is the interface that holds it (the route
// taken names loopback). Nothing when the kernel cannot be asked; Type RTN_UNSPEC when no route
// leads there.
std::optional<TRoute> askRoute(const TNetAddress& address, bool fibMatch) {
    const size_t length = address.Family == AF_INET ? 4 : 16;
    alignas(nlmsghdr) char request[NLMSG_SPACE(sizeof(rtmsg)) + RTA_SPACE(16)] = {};
    auto* header = reinterpret_cast<nlmsghdr*>(request);
    header->nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    header->nlmsg_type = RTM_GETROUTE;
    header->nlmsg_flags = NLM_F_REQUEST;
    auto* route = static_cast<rtmsg*>(NLMSG_DATA(header));
    route->rtm_family = uint8_t(address.Family);
    route->rtm_dst_len = uint8_t(length * 8);
    route->rtm_flags = fibMatch ? RTM_F_FIB_MATCH : 0;
    auto* destination = reinterpret_cast<rtattr*>(request + NLMSG_ALIGN(header->nlmsg_len));
    destination->rta_type = RTA_DST;
    destination->rta_len = uint16_t(RTA_LENGTH(length));
    std::memcpy(RTA_DATA(destination), address.Bytes.data(), length);
    header->nlmsg_len = NLMSG_ALIGN(header->nlmsg_len) + RTA_SPACE(length);
    TRoute found;
    std::string failure;
    const TAsked asked = askKernel(
        NETLINK_ROUTE, std::span<char>(request, sizeof request), 1,
        [&](size_t, const nlmsghdr& h) {
            if (h.nlmsg_type == RTM_NEWROUTE && h.nlmsg_len >= NLMSG_LENGTH(sizeof(rtmsg))) {
                const auto* answer = static_cast<const rtmsg*>(NLMSG_DATA(&h));
                found.Type = answer->rtm_type;
                int rest = int(h.nlmsg_len) - int(NLMSG_LENGTH(sizeof(rtmsg)));
                for (auto* a = RTM_RTA(answer); RTA_OK(a, rest); a = RTA_NEXT(a, rest))
                    if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) >= sizeof(uint32_t))
                        std::memcpy(&found.Device, RTA_DATA(a), sizeof(uint32_t));
                return true;
            }
            return h.nlmsg_type == NLMSG_ERROR || h.nlmsg_type == NLMSG_DONE;  // no route at all
        },
        failure);
    if (asked == TAsked::Failed) return std::nullopt;
    return found;
}

// The interface a connection from this machine to one of its addresses comes in on, as the kernel
// tells its sockets apart by it: the one that holds the address (loopback for loopback's), not
// the loopback it travels over. Loopback when the kernel does not say.
uint32_t arrivalInterface(const TNetAddress& address) {
    const std::optional<TRoute> route = askRoute(address, true);
    return route && route->Type == RTN_LOCAL && route->Device ? route->Device : LoopbackInterface;
}

}  // namespace

std::optional<bool> KernelRoutesHere(const TNetAddress& address) {
    if (address.Family != AF_INET && address.Family != AF_INET6) return false;
    const std::optional<TRoute> route = askRoute(address, false);
    if (!route) return std::nullopt;
    return route->Type == RTN_LOCAL;
}

bool ConnectionEnds(TSocketHandle handle, TConnectionEnds& ends) {
    sockaddr_storage ours{}, theirs{};
    socklen_t oursLength = sizeof ours, theirsLength = sizeof theirs;
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&ours), &oursLength) != 0 ||
        getpeername(handle, reinterpret_cast<sockaddr*>(&theirs), &theirsLength) != 0)
        return false;
    ends = {};
    if (!fromSockaddr(reinterpret_cast<const sockaddr*>(&ours), oursLength, ends.Local, &ends.LocalPort) ||
        !fromSockaddr(reinterpret_cast<const sockaddr*>(&theirs), theirsLength, ends.Peer, &ends.PeerPort) ||
        ends.Local.Family != ends.Peer.Family)
        return false;
    if (theirs.ss_family == AF_INET6 && ends.Peer.Family == AF_INET6)
        ends.Interface = reinterpret_cast<const sockaddr_in6*>(&theirs)->sin6_scope_id;
    return true;
}

bool TcpPeerUids(std::span<TPeerQuestion> questions, std::string* failure) {
    for (TPeerQuestion& q : questions) q.Uid.reset();
    if (questions.empty()) return true;
    thread_local std::vector<TSocketQuestion> asked;
    thread_local std::vector<TSocketHandle> handles;
    asked.clear();
    handles.clear();
    for (const TPeerQuestion& q : questions) {
        asked.push_back(otherEndOf(q.Ends));
        handles.push_back(q.Handle);
    }
    std::string why;
    if (askSockets(asked, why) == TAsked::Failed) {
        if (failure) *failure = why;
        return false;
    }
    std::unique_ptr<bool[]> live(new bool[questions.size()]);
    for (size_t i = 0; i < questions.size(); ++i) {
        const std::optional<TDiagSocket>& found = asked[i].Found;
        live[i] = found && found->State != TCP_LISTEN && heldByProcess(*found);
    }
    keepConnected(handles, {live.get(), questions.size()});
    for (size_t i = 0; i < questions.size(); ++i)
        if (live[i]) questions[i].Uid = asked[i].Found->Uid;
    return true;
}

bool SendTcpPeerQuestionUnread(const TConnectionEnds& ends) {
    const TSocketQuestion q = otherEndOf(ends);
    std::vector<char> requests;
    diagRequests({&q, 1}, requests);
    uint32_t first = 0;
    std::string failure;
    return threadLine().send(NETLINK_SOCK_DIAG, requests, 1, first, failure) == TAsked::Answered;
}

bool TcpPeerUid(TSocketHandle handle, uint32_t& uid, std::string* failure) {
    TPeerQuestion q{handle, {}, {}};
    if (!ConnectionEnds(handle, q.Ends) || !TcpPeerUids({&q, 1}, failure) || !q.Uid) return false;
    uid = *q.Uid;
    return true;
}

bool TcpListenerUid(const TNetAddress& address, uint16_t port, uint32_t& uid, std::string* failure) {
    if (address.Family != AF_INET && address.Family != AF_INET6) return false;
    return listenerUid(address, port, address, arrivalInterface(address), uid, failure);
}

namespace {

thread_local size_t listWalks = 0;  // SocketListWalks

// Each socket of the protocol (in one of the states) bound to port where a binding of address
// would overlap it, with its account: within a family, the same address or a wildcard on either
// side; across families, only an IPv6 wildcard that takes IPv4 too (the kernel tells whether it
// does), against an IPv4 binding. A binding of an IPv6 address takes IPv6 alone. False, and why,
// when the kernel's lists cannot be had whole.
bool bindingsOverlapping(const TNetAddress& address, uint16_t port, uint8_t protocol, uint32_t states,
                         const std::function<void(const TNetAddress& bound, uint32_t uid)>& found, std::string& why) {
    ++listWalks;
    const auto overlaps = [&](const nlmsghdr& h, const inet_diag_msg& s) {
        const TNetAddress bound = diagAddress(s.idiag_family, s.id.idiag_src);
        if (bound.Family == address.Family) return bound == address || isUnspecified(bound) || isUnspecified(address);
        if (address.Family != AF_INET || bound.Family != AF_INET6 || !isUnspecified(bound)) return false;
        // A kernel that does not tell counts as one whose wildcard takes both.
        int rest = int(h.nlmsg_len) - int(NLMSG_LENGTH(sizeof(inet_diag_msg)));
        for (auto* a = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(&s) + NLMSG_ALIGN(sizeof s));
             RTA_OK(a, rest); a = RTA_NEXT(a, rest))
            if (a->rta_type == INET_DIAG_SKV6ONLY && RTA_PAYLOAD(a) >= 1)
                return *static_cast<const uint8_t*>(RTA_DATA(a)) == 0;
        return true;
    };
    // A netlink socket runs one list at a time and refuses the next (EBUSY) while the one before
    // has more to tell: each family's is asked for once the other's has ended. IPv4 sockets never
    // stand in the way of an IPv6 binding.
    std::vector<int> families{AF_INET6};
    if (address.Family == AF_INET) families.insert(families.begin(), AF_INET);
    for (const int family : families) {
        TDiagRequest ask{};
        ask.header.nlmsg_len = sizeof ask;
        ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        ask.request.sdiag_family = uint8_t(family);
        ask.request.sdiag_protocol = protocol;
        ask.request.idiag_states = states;
        ask.request.id.idiag_sport = htons(port);
        int error = 0;  // a list the kernel broke off
        const TAsked asked = askKernel(
            NETLINK_SOCK_DIAG, std::span<char>(reinterpret_cast<char*>(&ask), sizeof ask), 1,
            [&](size_t, const nlmsghdr& h) {
                if (h.nlmsg_type == NLMSG_ERROR || h.nlmsg_type == NLMSG_DONE) {
                    // Both carry the error first: an nlmsgerr, or the list's end's own int.
                    if (h.nlmsg_len >= NLMSG_LENGTH(sizeof(int)))
                        std::memcpy(&error, NLMSG_DATA(&h), sizeof error);
                    else if (h.nlmsg_type == NLMSG_ERROR)
                        error = -EPROTO;
                    return true;
                }
                if (h.nlmsg_type != SOCK_DIAG_BY_FAMILY || h.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                    return false;
                const auto* s = static_cast<const inet_diag_msg*>(NLMSG_DATA(&h));
                if ((states & (1u << s->idiag_state)) && s->idiag_inode != 0 && ntohs(s->id.idiag_sport) == port &&
                    overlaps(h, *s))
                    found(diagAddress(s->idiag_family, s->id.idiag_src), s->idiag_uid);
                return false;
            },
            why);
        if (asked == TAsked::Answered && error < 0)
            why = "the kernel broke off its list of sockets: " + std::string(std::strerror(-error));
        if (asked == TAsked::Failed || error < 0) return false;
    }
    return true;
}

}  // namespace

std::vector<uint32_t> TcpListenerUidsOn(const TNetAddress& address, uint16_t port, std::string* failure) {
    std::vector<uint32_t> uids;
    if (address.Family != AF_INET && address.Family != AF_INET6) return uids;
    std::string why;
    const bool whole = bindingsOverlapping(
        address, port, IPPROTO_TCP, 1u << TCP_LISTEN, [&](const TNetAddress&, uint32_t uid) { uids.push_back(uid); },
        why);
    if (!whole && failure) *failure = why;
    std::sort(uids.begin(), uids.end());  // the kernel's order is its tables'
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    return uids;
}

namespace {

// The UDP sockets that hold port where a binding of address would overlap them, added to holders
// as the kernel's lists tell them (in its tables' order, an IPv6 wildcard that takes IPv4 in both);
// false, and why, when the lists cannot be had whole.
bool addUdpHolders(const TNetAddress& address, uint16_t port, std::vector<TUdpHolder>& holders, std::string& why) {
    if (address.Family != AF_INET && address.Family != AF_INET6) return true;
    return bindingsOverlapping(
        address, port, IPPROTO_UDP, ~0u,  // bound alone, or connected too
        [&](const TNetAddress& bound, uint32_t uid) { holders.push_back({bound, uid}); }, why);
}

bool byAddress(const TUdpHolder& a, const TUdpHolder& b) { return a < b; }

bool byAccount(const TUdpHolder& a, const TUdpHolder& b) {
    return std::tie(a.Uid, a.Address) < std::tie(b.Uid, b.Address);
}

// Each once, in the order given: sorted, not searched, since any account may hold a port on as
// many addresses as it likes.
void sortHolders(std::vector<TUdpHolder>& holders, bool (*before)(const TUdpHolder&, const TUdpHolder&)) {
    std::sort(holders.begin(), holders.end(), before);
    holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
}

// "50,000": a count in a line that people read.
std::string countText(size_t n) {
    const std::string digits = std::to_string(n);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

std::string whereText(const TNetAddress& a) { return a.Family == AF_INET6 ? "[" + a.Text() + "]" : a.Text(); }

}  // namespace

std::vector<TUdpHolder> UdpHoldersOn(const TNetAddress& address, uint16_t port, std::string* failure) {
    std::vector<TUdpHolder> holders;
    std::string why;
    if (!addUdpHolders(address, port, holders, why) && failure) *failure = why;
    sortHolders(holders, byAddress);
    return holders;
}

std::string TUdpPortGap::Holders() const {
    if (!Missing()) return {};
    std::vector<TUdpHolder> holders;
    std::string failure, why;
    TNetAddress v4, any;
    v4.Family = AF_INET;
    std::memcpy(v4.Bytes.data(), &Address, 4);
    any.Family = AF_INET6;
    if (IPv4Missing && !addUdpHolders(v4, Port, holders, why)) failure = why;
    if (IPv6Missing && !addUdpHolders(any, Port, holders, why)) failure = why;
    // Where the port is shared with the suite's own account, its sockets stand in nobody's way.
    if (Sharing == TUdpSharing::OwnAccount)
        std::erase_if(holders, [own = uint32_t(geteuid())](const TUdpHolder& h) { return h.Uid == own; });
    sortHolders(holders, byAccount);
    std::string text = "UDP port " + std::to_string(Port) + " on ";
    const std::string missing =
        IPv4Missing && IPv6Missing ? IPToStr(Address) + " and [::]" : IPv4Missing ? IPToStr(Address) : "[::]";
    if (holders.empty())
        return text + missing + " is held, but the kernel names no account that holds it" +
               (failure.empty() ? std::string() : " (" + failure + ")");
    if (holders.size() <= ListedHolders) {
        std::sort(holders.begin(), holders.end(), byAddress);
        for (size_t i = 0; i < holders.size(); ++i)
            text += (i == 0 ? "" : ", on ") + whereText(holders[i].Address) + (i == 0 ? " is held by " : " by ") +
                    AccountText(holders[i].Uid);
        return text;
    }
    // Too many to list: each account with how many it holds (its lowest address when just one),
    // those that hold most first.
    struct TAccount {
        uint32_t Uid = 0;
        size_t Addresses = 0;
        TNetAddress First;
    };
    std::vector<TAccount> accounts;
    for (const TUdpHolder& h : holders)
        if (accounts.empty() || accounts.back().Uid != h.Uid) accounts.push_back({h.Uid, 1, h.Address});
        else ++accounts.back().Addresses;
    std::stable_sort(accounts.begin(), accounts.end(),
                     [](const TAccount& a, const TAccount& b) { return a.Addresses > b.Addresses; });
    text += missing + " is held";
    const size_t listed = accounts.size() <= ListedAccounts + 1 ? accounts.size() : ListedAccounts;
    for (size_t i = 0; i < listed; ++i)
        text += (i == 0 ? " by " : ", by ") + AccountText(accounts[i].Uid) + " on " +
                (accounts[i].Addresses == 1 ? whereText(accounts[i].First)
                                            : countText(accounts[i].Addresses) + " addresses");
    if (listed < accounts.size()) {
        size_t rest = 0;
        for (size_t i = listed; i < accounts.size(); ++i) rest += accounts[i].Addresses;
        text += ", and by " + countText(accounts.size() - listed) + " other accounts on " + countText(rest) +
                " addresses";
    }
    return text;
}

size_t SocketListWalks() { return listWalks; }

bool TcpServerUid(TSocketHandle handle, uint32_t& uid, std::string* failure) {
    TConnectionEnds ends;
    if (!ConnectionEnds(handle, ends)) return false;
    TSocketQuestion q = otherEndOf(ends);
    if (!q.Interface) q.Interface = arrivalInterface(ends.Peer);
    std::string why;
    if (askSockets({&q, 1}, why) == TAsked::Failed) {
        if (failure) *failure = why;
        return false;
    }
    if (!q.Found || q.Found->State == TCP_LISTEN) return false;
    if (!heldByProcess(*q.Found)) {
        // Not accepted yet (or still a request): it holds the listener's account, but a kernel may
        // tell it as root's, so the listener is asked. A socket that was accepted and closed again
        // is nobody's: what it sent may be someone's who has gone.
        const bool waiting = q.Found->Inode == 0 && (q.Found->State == TCP_ESTABLISHED ||
                                                     q.Found->State == TCP_SYN_RECV || q.Found->State == TcpNewSynRecv);
        if (!waiting || !listenerUid(ends.Peer, ends.PeerPort, ends.Local, q.Interface, uid, failure)) return false;
    } else {
        uid = q.Found->Uid;
    }
    // No test can make this one matter on purpose: a reset socket has no peer name, so only a reset
    // between ConnectionEnds above and the kernel's answer reaches it.
    bool live = true;
    keepConnected({&handle, 1}, {&live, 1});
    return live;
}

bool IsThisMachineAddress(const TNetAddress& address, const std::vector<TNetAddress>& interfaces) {
    if (address.Family != AF_INET && address.Family != AF_INET6) return false;
    if (IsLoopbackAddress(address) || isUnspecified(address)) return true;
    if (std::find(interfaces.begin(), interfaces.end(), address) != interfaces.end()) return true;
    // An address the kernel cannot be asked about counts as this machine's: trust given to other
    // machines must not go to an account of this one.
    return KernelRoutesHere(address).value_or(true);
}

std::string ClientOfAddress(std::string_view address, const std::function<bool(const TNetAddress&)>& isThisMachine) {
    TNetAddress parsed;
    if (!ParseNetAddress(address, parsed)) return std::string(address);
    if (isThisMachine ? isThisMachine(parsed) : IsThisMachineAddress(parsed, {})) return std::string(ThisMachineClient);
    return parsed.Text();
}

bool SocketReadable(TSocketHandle handle, int timeoutMs) {
    pollfd fd{handle, POLLIN, 0};
    return pollRetry(&fd, 1, timeoutMs) > 0 && !(fd.revents & POLLNVAL);
}

bool SocketWritable(TSocketHandle handle, int timeoutMs) {
    pollfd fd{handle, POLLOUT, 0};
    return pollRetry(&fd, 1, timeoutMs) > 0 && !(fd.revents & POLLNVAL);
}

TPeerInput PeerInput(TSocketHandle handle) {
    // POLLRDHUP is the state of the socket, not an edge: the peer's end is told even while what it
    // sent before the end waits unread.
    pollfd fd{handle, POLLRDHUP, 0};
    if (pollRetry(&fd, 1, 0) <= 0) return TPeerInput::Open;
    if (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) return TPeerInput::Failed;
    return fd.revents & POLLRDHUP ? TPeerInput::Ended : TPeerInput::Open;
}

int SocketReceiveLength(TSocketHandle handle) {
    int count = 0;
    if (handle < 0 || ioctl(handle, FIONREAD, &count) != 0) return -1;
    return count;
}

void GetIP4Interfaces(TIP4Array& interfaces) {
    interfaces.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return;
    int seen = 0;
    for (ifaddrs* it = list; it && seen < 50; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
        ++seen;
        if (!(it->ifa_flags & IFF_UP)) continue;
        TIP4Entry e;
        e.IPAddress = reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr;
        if (it->ifa_netmask) e.NetMask = reinterpret_cast<sockaddr_in*>(it->ifa_netmask)->sin_addr.s_addr;
        if ((it->ifa_flags & IFF_BROADCAST) && it->ifa_broadaddr)
            e.BroadcastAddress = reinterpret_cast<sockaddr_in*>(it->ifa_broadaddr)->sin_addr.s_addr;
        interfaces.push_back(e);
    }
    freeifaddrs(list);
}

std::string IPToStr(uint32_t ip) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = ip;
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

}  // namespace nc
