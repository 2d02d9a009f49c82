// The HTTP library when the process runs out of descriptors just as it is first needed. Like the
// other tests here, this one cannot run under the sanitizers: their own checks need descriptors
// while none is left.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "foundation/HTTPClient.h"
#include "tests/plain/DescriptorLimit.h"

namespace nc {
namespace {

// A listener on loopback that answers every request "ok" and closes.
class TOkServer {
public:
    TOkServer() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 8) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            std::_Exit(3);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            for (;;) {
                // Waiting in accept would take a descriptor at once, while none may be left.
                pollfd waiting{fd_, POLLIN, 0};
                if (poll(&waiting, 1, -1) != 1 || !(waiting.revents & POLLIN)) return;
                const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) return;
                std::string head;
                char buffer[1024];
                while (head.find("\r\n\r\n") == std::string::npos) {
                    const ssize_t n = recv(c, buffer, sizeof buffer, 0);
                    if (n <= 0) break;
                    head.append(buffer, size_t(n));
                }
                const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
                send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
                close(c);
            }
        });
    }
    ~TOkServer() {
        shutdown(fd_, SHUT_RDWR);  // ends the wait
        thread_.join();
        close(fd_);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

// In a process of its own: a call made while no descriptor is left, then one once they are free
// again. Exit code 0 when the first failed naming its cause and the second went through.
[[noreturn]] void callWithoutThenWithDescriptors() {
    TOkServer server;
    std::string refused;
    {
        test::TNoDescriptorsLeft none;
        if (!none.Set()) std::_Exit(4);
        THTTPClient client(TListeners::OwnAccount());
        try {
            client.Get(server.Url());
        } catch (const std::exception& e) {
            refused = e.what();
        }
    }
    std::string body;
    std::string again;
    try {
        THTTPClient client(TListeners::OwnAccount());
        body = client.Get(server.Url());
    } catch (const std::exception& e) {
        again = e.what();
    }
    std::fprintf(stderr, "refused: %s\nthen: %s%s\n", refused.c_str(), body.c_str(), again.c_str());
    const bool said = refused ==
                      "WinHttpOpen failed with message \"The WinHTTP function support is shut down or unloaded. "
                      "(libcurl.so.4: cannot open shared object file: Too many open files)\".";
    std::_Exit(said && body == "ok" ? 0 : 5);
}

// A failed load of the library says why, and the next call loads it, as a script's next HTTP.Get
// would.
TEST(HttpLibraryDeathTest, AFailedLoadSaysWhyAndTheNextCallLoadsTheLibrary) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the library not loaded yet
    EXPECT_EXIT(callWithoutThenWithDescriptors(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace nc
