#pragma once
// Outside servers the tests talk to over loopback: started in a process group of their own and
// killed with it at the end of the test.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/Exception.h"
#include "platform/Process.h"

namespace nc::test {

inline std::string PeerScript(const std::string& name) { return std::string(NC_SOURCE_DIR) + "/tests/foundation/peers/" + name; }

// A port no one listens on right now.
inline int FreeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        throw Exception("no free port");
    }
    close(fd);
    return ntohs(a.sin_port);
}

inline bool CanConnect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

class TPeerProcess {
public:
    // Starts the program and reads the port it listens on from its output: the number that
    // follows marker.
    TPeerProcess(const std::vector<std::string>& argv, const std::string& marker) {
        start(argv);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            size_t at = output_.find(marker);
            if (at != std::string::npos) {
                size_t end = at + marker.size(), digits = end;
                while (digits < output_.size() && isdigit(static_cast<unsigned char>(output_[digits]))) ++digits;
                if (digits > end && digits < output_.size()) {
                    port_ = std::stoi(output_.substr(end, digits - end));
                    return;
                }
            }
            if (std::chrono::steady_clock::now() > deadline) fail();
            readMore(200);
        }
    }
    // Starts a program that listens on a port the test chose, and waits until it accepts.
    TPeerProcess(const std::vector<std::string>& argv, int port) : port_(port) {
        start(argv);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!CanConnect(port)) {
            int code;
            if (std::chrono::steady_clock::now() > deadline || ChildFinished(pid_, code)) {
                pid_ = -1;
                fail();
            }
            readMore(20);
        }
    }
    ~TPeerProcess() { stop(); }
    TPeerProcess(const TPeerProcess&) = delete;
    TPeerProcess& operator=(const TPeerProcess&) = delete;

    int Port() const { return port_; }
    std::string Url(const std::string& path, const std::string& scheme = "http") const {
        return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    void start(const std::vector<std::string>& argv) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw Exception("pipe");
        TSpawnOptions options;
        options.stdoutFd = fds[1];
        options.stderrFd = fds[1];
        std::string error;
        pid_ = SpawnProcess(argv, options, &error);
        close(fds[1]);
        fd_ = fds[0];
        if (pid_ < 0) throw Exception("cannot start " + argv[0] + ": " + error);
    }
    bool readMore(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        char buf[4096];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) return false;
        output_.append(buf, size_t(n));
        return true;
    }
    void stop() {
        if (pid_ > 0) {
            KillProcessGroup(pid_, SIGKILL);
            WaitChild(pid_);
            pid_ = -1;
        }
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    // A constructor that throws runs no destructor: the peer goes here, not with the test's end.
    [[noreturn]] void fail() {
        stop();
        throw Exception("peer did not start; its output:\n" + output_);
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    int port_ = 0;
    std::string output_;
};

// Python's http.server with the requests and replies of peers/http_peer.py.
struct THttpPeer {
    static TPeerProcess* Start() { return new TPeerProcess({"/usr/bin/python3", PeerScript("http_peer.py")}, "PORT "); }
};
// spyne serving the SOAP 1.1 service of peers/soap_peer.py.
struct TSoapPeer {
    static TPeerProcess* Start() { return new TPeerProcess({"/usr/bin/python3", PeerScript("soap_peer.py")}, "PORT "); }
};

// A test suite whose tests share one running peer.
template <class Kind>
class TSharedPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peer_ = Kind::Start(); }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }
    static std::string url(const std::string& path) { return peer_->Url(path); }
    static TPeerProcess* peer_;
};
template <class Kind>
TPeerProcess* TSharedPeer<Kind>::peer_ = nullptr;

}  // namespace nc::test
