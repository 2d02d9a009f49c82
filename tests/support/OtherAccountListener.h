#pragma once
// A port of 127.0.0.1 (or another address) held by another account, for what must never reach one: a child process that
// runs as uid listens there (port 0: one the system chooses), accepts every connection and reads
// what comes, until Release, which tells how many bytes came in all and lets the port go. Needs
// root. The child ends by itself after a minute, should the test never let it go.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/foundation/LoopbackPeer.h"
#include "tests/support/InChild.h"

namespace nc::test {

class TOtherAccountListener {
public:
    // address: where it listens (an IPv4 or IPv6 address as inet_pton reads it).
    explicit TOtherAccountListener(uid_t uid, uint16_t port = 0, const std::string& address = "127.0.0.1") {
        int ready[2], stop[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(stop, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        child_ = fork();
        if (child_ == 0) {
            alarm(60);
            close(ready[0]);
            close(stop[1]);
            serve(uid, port, address, ready[1], stop[0]);
        }
        close(ready[1]);
        close(stop[0]);
        ready_ = ready[0];
        stop_ = stop[1];
        if (child_ < 0 || read(ready_, &port_, sizeof port_) != sizeof port_) {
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
        if (child_ <= 0) return received_;
        close(stop_);
        uint64_t bytes = 0;
        received_ = read(ready_, &bytes, sizeof bytes) == sizeof bytes ? int64_t(bytes) : -1;
        close(ready_);
        int status = 0;
        waitpid(child_, &status, 0);
        child_ = -1;
        return received_;
    }

private:
    [[noreturn]] static void serve(uid_t uid, uint16_t port, const std::string& address, int ready, int stop) {
        int listener = -1;
        try {
            BecomeAccount(uid);
            listener = listenAt(address, port);
        } catch (const std::exception&) {
            _exit(3);
        }
        fcntl(listener, F_SETFL, O_NONBLOCK);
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

    // A listener at address:port (0: one the system chooses, told back in port).
    static int listenAt(const std::string& address, uint16_t& port) {
        sockaddr_storage sa{};
        socklen_t length = 0;
        auto* v4 = reinterpret_cast<sockaddr_in*>(&sa);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&sa);
        if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(port);
            length = sizeof *v4;
        } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(port);
            length = sizeof *v6;
        } else {
            throw std::runtime_error("no address");
        }
        const int fd = socket(sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (sa.ss_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sa), length) != 0 || listen(fd, 8) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length) != 0)
            throw std::runtime_error("listen");
        port = ntohs(sa.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
        return fd;
    }

    pid_t child_ = -1;
    int ready_ = -1, stop_ = -1;
    uint16_t port_ = 0;
    int64_t received_ = -1;
};

}  // namespace nc::test
