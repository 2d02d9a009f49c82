#pragma once
// A port of this machine held by another account, for what must never reach one: a child process
// that runs as uid listens there (127.0.0.1 unless told otherwise; port 0: one the system chooses),
// accepts every connection and reads what comes, until Release, which tells how many bytes came in
// all and lets the port go. Needs root. The child ends by itself after a minute, should the test
// never let it go. The child listens in the network namespace of the thread that makes it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/InChild.h"

namespace nc::test {

// Where such a listener binds: an address of either family, on a device alone (SO_BINDTODEVICE,
// which any account may set) or not, an IPv6 one taking IPv4 too or not.
struct TListenPlace {
    TListenPlace(std::string address = "127.0.0.1", std::string device = {}, bool dualStack = false)  // NOLINT
        : Address(std::move(address)), Device(std::move(device)), DualStack(dualStack) {}
    std::string Address;
    std::string Device;  // empty: none
    bool DualStack;      // an IPv6 socket that takes IPv4 too
};

// The socket address of address:port, of the address's family; false when it is no address.
inline bool SocketAddressFor(const std::string& address, uint16_t port, sockaddr_storage& at, socklen_t& length) {
    at = {};
    auto* in = reinterpret_cast<sockaddr_in*>(&at);
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&at);
    if (inet_pton(AF_INET, address.c_str(), &in->sin_addr) == 1) {
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        length = sizeof *in;
    } else if (inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr) == 1) {
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        length = sizeof *in6;
    } else {
        return false;
    }
    return true;
}

// In a child: becomes uid, and fills at with address:port (its length answered); the child ends
// when it cannot (3: not the account, 6: no address).
inline socklen_t BecomeAccountAt(uid_t uid, const std::string& address, uint16_t port, sockaddr_storage& at) {
    try {
        BecomeAccount(uid);
    } catch (const std::exception&) {
        _exit(3);
    }
    socklen_t length = 0;
    if (!SocketAddressFor(address, port, at, length)) _exit(6);
    return length;
}

class TOtherAccountListener {
public:
    explicit TOtherAccountListener(uid_t uid, uint16_t port = 0, const TListenPlace& place = {})
        : child_([&](int stop, int ready) { serve(uid, port, place, ready, stop); }) {
        if (!child_.Hear(&port_, sizeof port_)) {
            Release();
            throw std::runtime_error("the other account's listener did not start");
        }
    }
    ~TOtherAccountListener() { Release(); }
    TOtherAccountListener(const TOtherAccountListener&) = delete;
    TOtherAccountListener& operator=(const TOtherAccountListener&) = delete;

    uint16_t Port() const { return port_; }

    // Ends the child: the bytes it was sent; -1 when it could not tell.
    int64_t Release() {
        if (!child_.Running()) return received_;
        child_.StopTelling();
        uint64_t bytes = 0;
        received_ = child_.Hear(&bytes, sizeof bytes) ? int64_t(bytes) : -1;
        child_.End();
        return received_;
    }

private:
    [[noreturn]] static void serve(uid_t uid, uint16_t port, const TListenPlace& place, int ready, int stop) {
        sockaddr_storage at{};
        socklen_t length = BecomeAccountAt(uid, place.Address, port, at);
        auto* in = reinterpret_cast<sockaddr_in*>(&at);
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&at);
        const int listener = socket(at.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int one = 1, v6only = place.DualStack ? 0 : 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (at.ss_family == AF_INET6) setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
        if (!place.Device.empty() && setsockopt(listener, SOL_SOCKET, SO_BINDTODEVICE, place.Device.c_str(),
                                                socklen_t(place.Device.size())) != 0)
            _exit(7);
        if (bind(listener, reinterpret_cast<sockaddr*>(&at), length) != 0 || listen(listener, 64) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) != 0)
            _exit(8);
        port = ntohs(at.ss_family == AF_INET ? in->sin_port : in6->sin6_port);
        if (write(ready, &port, sizeof port) != sizeof port) _exit(4);
        uint64_t bytes = 0;
        std::vector<pollfd> fds{{stop, POLLIN, 0}, {listener, POLLIN, 0}};
        for (;;) {
            if (poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents) break;
            if (fds[1].revents)
                for (int fd; (fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;)
                    fds.push_back({fd, POLLIN, 0});
            for (size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                char buffer[4096];
                const ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (n > 0) {
                    bytes += uint64_t(n);
                } else if (n == 0 || errno != EAGAIN) {
                    close(fds[i].fd);
                    fds[i].fd = -1;  // poll passes it over
                }
            }
        }
        _exit(write(ready, &bytes, sizeof bytes) == sizeof bytes ? 0 : 5);
    }

    TServingChild child_;
    uint16_t port_ = 0;
    int64_t received_ = -1;
};

// A UDP port held by another account, as any account may hold one while the suite is not there: a
// child process running as uid binds address:port (an IPv6 one for IPv6 alone unless dualStack;
// connected to connectTo's port on its own address when given) until Release. Needs root; made in
// the network namespace of the calling thread. The child ends by itself after a minute.
class TOtherAccountUdpHolder {
public:
    TOtherAccountUdpHolder(uid_t uid, const std::string& address, uint16_t port, bool dualStack = false,
                           uint16_t connectTo = 0)
        : child_([&](int stop, int ready) { hold(uid, address, port, dualStack, connectTo, ready, stop); }) {
        char bound = 0;
        if (!child_.Hear(&bound, 1) || bound != 'b') {
            child_.End();
            throw std::runtime_error("uid " + std::to_string(uid) + " could not bind " + address + ":" +
                                     std::to_string(port));
        }
    }
    ~TOtherAccountUdpHolder() { Release(); }
    TOtherAccountUdpHolder(const TOtherAccountUdpHolder&) = delete;
    TOtherAccountUdpHolder& operator=(const TOtherAccountUdpHolder&) = delete;

    // Lets the port go; it is free once this returns.
    void Release() { child_.End(); }

private:
    [[noreturn]] static void hold(uid_t uid, const std::string& address, uint16_t port, bool dualStack,
                                  uint16_t connectTo, int ready, int stop) {
        sockaddr_storage at{};
        socklen_t length = BecomeAccountAt(uid, address, port, at);
        auto* in = reinterpret_cast<sockaddr_in*>(&at);
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&at);
        const int fd = socket(at.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int v6only = dualStack ? 0 : 1;
        if (at.ss_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
        if (bind(fd, reinterpret_cast<sockaddr*>(&at), length) != 0) _exit(8);
        if (connectTo != 0) {
            (at.ss_family == AF_INET ? in->sin_port : in6->sin6_port) = htons(connectTo);
            if (connect(fd, reinterpret_cast<sockaddr*>(&at), length) != 0) _exit(9);
        }
        if (write(ready, "b", 1) != 1) _exit(4);
        char scrap;
        while (read(stop, &scrap, 1) > 0) {
        }
        _exit(0);
    }

    TServingChild child_;
};

// One UDP port held by another account on many addresses, as any account may hold it: children
// running as uid bind port on count addresses from first on, counting up in the last four bytes
// (IPv4: all of 127/8 is this machine's; IPv6: any address, by IPV6_FREEBIND, which needs no
// privilege), until Release. As many children as the limit of descriptors asks for. Needs root.
class TOtherAccountUdpCrowd {
public:
    TOtherAccountUdpCrowd(uid_t uid, const std::string& first, uint32_t count, uint16_t port) {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        const uint32_t each = uint32_t(std::min<rlim_t>(limit.rlim_max, 1u << 20)) - 64;
        for (uint32_t from = 0; from < count; from += each) {
            const uint32_t these = std::min(each, count - from);
            children_.emplace_back([&](int stop, int ready) { hold(uid, first, from, these, port, ready, stop); });
            char bound = 0;
            if (!children_.back().Hear(&bound, 1) || bound != 'b') {
                Release();
                throw std::runtime_error("uid " + std::to_string(uid) + " could not bind " + std::to_string(count) +
                                         " addresses from " + first + " on port " + std::to_string(port));
            }
        }
    }
    ~TOtherAccountUdpCrowd() { Release(); }
    TOtherAccountUdpCrowd(const TOtherAccountUdpCrowd&) = delete;
    TOtherAccountUdpCrowd& operator=(const TOtherAccountUdpCrowd&) = delete;

    void Release() {
        for (TServingChild& child : children_) child.End();
    }

private:
    [[noreturn]] static void hold(uid_t uid, const std::string& first, uint32_t from, uint32_t count, uint16_t port,
                                  int ready, int stop) {
        rlimit room{};
        getrlimit(RLIMIT_NOFILE, &room);
        room.rlim_cur = room.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &room) != 0) _exit(10);
        sockaddr_storage at{};
        const socklen_t length = BecomeAccountAt(uid, first, port, at);
        auto* in = reinterpret_cast<sockaddr_in*>(&at);
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&at);
        uint8_t* last4 = at.ss_family == AF_INET ? reinterpret_cast<uint8_t*>(&in->sin_addr)
                                                 : reinterpret_cast<uint8_t*>(&in6->sin6_addr) + 12;
        uint32_t base = 0;
        std::memcpy(&base, last4, 4);
        base = ntohl(base) + from;
        const int one = 1;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t next = htonl(base + i);
            std::memcpy(last4, &next, 4);
            const int fd = socket(at.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (at.ss_family == AF_INET6 && (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one) != 0 ||
                                              setsockopt(fd, IPPROTO_IPV6, IPV6_FREEBIND, &one, sizeof one) != 0))
                _exit(11);
            if (bind(fd, reinterpret_cast<sockaddr*>(&at), length) != 0) _exit(8);
        }
        if (write(ready, "b", 1) != 1) _exit(4);
        char scrap;
        while (read(stop, &scrap, 1) > 0) {
        }
        _exit(0);
    }

    std::vector<TServingChild> children_;
};

}  // namespace nc::test
