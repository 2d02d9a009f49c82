#pragma once
// Test helpers over loopback: a plain client descriptor connected to a port, and a connected pair
// of a TTCPChildSocket (accepted by a TTCPServerSocket) and such a client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/WLBSockets.h"

namespace nc::test {

// A blocking client connection to 127.0.0.1:port.
class TPeer {
public:
    // A connection the caller made (a client bound to another address).
    struct TAdopt {};
    TPeer(TAdopt, int fd) : fd_(fd) {}
    explicit TPeer(uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) throw std::runtime_error("connect");
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~TPeer() { Close(); }
    TPeer(const TPeer&) = delete;
    TPeer& operator=(const TPeer&) = delete;

    int Fd() const { return fd_; }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    void Send(std::string_view data) const {
        while (!data.empty()) {
            ssize_t n = send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send");
            data.remove_prefix(size_t(n));
        }
    }
    // What arrives until the peer closes or nothing more comes for silenceMs (the first byte may
    // take firstMs).
    std::string Receive(int firstMs = 5000, int silenceMs = 100) {
        std::string out;
        pollfd p{fd_, POLLIN, 0};
        for (int wait = firstMs; poll(&p, 1, wait) > 0; wait = silenceMs) {
            char buf[65536];
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n < 0) error_ = errno;
            if (n <= 0) break;
            out.append(buf, size_t(n));
        }
        return out;
    }
    // The error a read ended in (ECONNRESET: the peer reset the connection); 0 when none did.
    int ReadError() const { return error_; }
    // Reads until the peer closes (or timeoutMs passes without a byte).
    std::string ReceiveAll(int timeoutMs = 10000) { return Receive(timeoutMs, timeoutMs); }
    // One HTTP response: the head and as many body bytes as its Content-Length says.
    std::string ReceiveResponse(int timeoutMs = 10000) {
        for (;;) {
            size_t end = pending_.find("\r\n\r\n");
            if (end != std::string::npos) {
                size_t length = 0;
                size_t at = pending_.find("Content-Length: ");
                if (at != std::string::npos && at < end) length = std::stoul(pending_.substr(at + 16));
                bool head = pending_.rfind("HTTP/1.1 100 ", 0) == 0;
                size_t total = end + 4 + (head ? 0 : length);
                if (pending_.size() >= total) {
                    std::string response = pending_.substr(0, total);
                    pending_.erase(0, total);
                    return response;
                }
            }
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0) return {};
            char buf[65536];
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n < 0) error_ = errno;
            if (n <= 0) return {};
            pending_.append(buf, size_t(n));
        }
    }

private:
    int fd_ = -1;
    std::string pending_;
    int error_ = 0;
};

// A listening socket on 127.0.0.1, at the port given (0: one the system chooses; one that another
// listener let go just now is taken again), for a peer the test plays itself.
class TLoopbackListener {
public:
    explicit TLoopbackListener(uint16_t port = 0) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof sa;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd_, 8) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
            if (fd_ >= 0) close(fd_);
            throw std::runtime_error("listen");
        }
        port_ = ntohs(sa.sin_port);
    }
    ~TLoopbackListener() { close(fd_); }
    TLoopbackListener(const TLoopbackListener&) = delete;
    TLoopbackListener& operator=(const TLoopbackListener&) = delete;
    int Fd() const { return fd_; }
    uint16_t Port() const { return port_; }
    // The next connection, whose reads wait 20 s at most as well; -1 when none comes within 20 s.
    int Accept() const {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 20000) != 1) return -1;
        const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        const timeval limit{20, 0};
        if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        return fd;
    }
    std::string URL(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A connection accepted by a multi-threaded server socket on 127.0.0.1, and its client end.
class TLoopbackPair {
public:
    // loop: the loop that runs the child's events once it is not multi-threaded.
    explicit TLoopbackPair(TMainLoop* loop = nullptr) : server(loop) {
        server.SetMultiThreaded(true);
        server.AddBinding("127.0.0.1", 0);
        server.SetActive(true);
        server.SetOnClientConnected([this](TTCPServerSocket&, TTCPChildSocket* c, bool&) { child.reset(c); });
        peer = std::make_unique<TPeer>(server.ListeningPort(0));
        pollfd p{server.Handles()[0], POLLIN, 0};
        poll(&p, 1, 5000);
        server.SyncWork();
        if (!child) throw std::runtime_error("no connection accepted");
    }

    TTCPServerSocket server;
    std::unique_ptr<TTCPChildSocket> child;  // declared after the server: freed before it
    std::unique_ptr<TPeer> peer;
};

// What a client on the Unix socket at path gets for bytes, read until the server closes (at most 10 s).
inline std::string ExchangeOnSocket(const std::string& path, const std::string& bytes) {
    const int fd = CreateUnixSocket(false);
    const timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string got;
    if (ConnectUnixSocket(fd, path) == 0 && SocketSend(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size())) {
        char buffer[4096];
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) got.append(buffer, size_t(n));
    }
    close(fd);
    return got;
}

}  // namespace nc::test
