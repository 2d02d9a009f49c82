// The device control server's port 9000 when the process runs out of descriptors: like the web
// server's tests here, it takes every descriptor away, which the sanitizers cannot run under.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "controlserver/clients/ClientConnThread.h"
#include "tests/plain/DescriptorLimit.h"
#include "tests/support/TempDataDir.h"

namespace nc {
namespace {

// Out of descriptors, accept fails with EMFILE for as long as clients wait: the thread drops them
// instead of waking up again at once, and serves again once descriptors are there.
TEST(ClientConnThread, RunningOutOfDescriptorsDropsWaitingClientsAndRecovers) {
    test::TTempDataDir dataDir;
    constexpr uint8_t Channel = 0xFF;
    auto queues = std::make_shared<TInterfaceQueues>("Test", MonotonicClock());
    TClientConnThread server{{{Channel, queues}}, "127.0.0.1", 0};
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(server.LocalPort());
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<int> clients;
    for (int i = 0; i < 5; ++i) clients.push_back(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    test::TNoDescriptorsLeft limit;
    ASSERT_TRUE(limit.Set());
    const uint64_t wakeUps = server.WakeUps();
    for (int fd : clients) ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const uint64_t woken = server.WakeUps() - wakeUps;
    limit.Restore();
    EXPECT_LT(woken, 50u);  // a spinning loop wakes up thousands of times in half a second
    for (int fd : clients) {
        char c;
        timeval t{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
        EXPECT_LE(recv(fd, &c, 1, 0), 0);  // dropped: closed or reset
        close(fd);
    }

    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    uint8_t packet[ControlPacketSize] = {Channel, 42};
    ASSERT_EQ(send(fd, packet, sizeof packet, MSG_NOSIGNAL), ssize_t(sizeof packet));
    TControlPacketWrapper got;
    bool arrived = false;
    for (int i = 0; i < 2500 && !(arrived = queues->ReadIncomingMessage(got)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(arrived);
    EXPECT_EQ(got.Filler600[0], 42);
    close(fd);
}

}  // namespace
}  // namespace nc
