// Tests of the HTTP server that cannot run under the sanitizers: they take every descriptor away,
// and the sanitizers' own checks need some (a pipe to probe memory), so these build without them
// (scripts/nidoracore test builds this one program in build/plain).
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "foundation/WebSrv.h"
#include "tests/foundation/LoopbackPeer.h"
#include "tests/plain/DescriptorLimit.h"

namespace nc {
namespace {

using test::TPeer;

std::string get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: t\r\n\r\n"; }

std::string bodyOf(const std::string& response) {
    size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : response.substr(end + 4);
}

// Out of descriptors, accept fails with EMFILE for as long as clients wait: the server drops them
// instead of spinning, and serves again once descriptors are there.
TEST(WebServer, RunningOutOfDescriptorsBacksOffAndRecovers) {
    TWebServer server{nullptr};
    server.AddAction("/a", [](TWebServer&, TWebRequest&, TWebResponse& rs) { rs.Write("a"); }, true, false);
    server.Start("127.0.0.1", 0, "", "/");
    std::vector<int> clients;
    for (int i = 0; i < 5; ++i) clients.push_back(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    test::TNoDescriptorsLeft limit;
    ASSERT_TRUE(limit.Set());
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(server.Port());
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    for (int fd : clients) ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    getrusage(RUSAGE_SELF, &after);
    auto cpuMs = [](const rusage& r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000;
    };
    limit.Restore();
    EXPECT_LT(cpuMs(after) - cpuMs(before), 250);  // a spinning loop would take the whole half second
    for (int fd : clients) {
        char c;
        timeval t{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
        EXPECT_LE(recv(fd, &c, 1, 0), 0);  // dropped: closed or reset, no reply
        close(fd);
    }
    TPeer peer(server.Port());
    peer.Send(get("/a"));
    EXPECT_EQ(bodyOf(peer.ReceiveResponse()), "a");
}

}  // namespace
}  // namespace nc
