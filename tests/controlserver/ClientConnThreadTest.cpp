// Port 9000's connection table against clients that connect and say nothing: a new client takes the
// place of one that never spoke or of the one silent longest, never of a working client; silence of
// ten minutes (on a manual clock) closes a client; closings are counted in a line a period.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <fmt/printf.h>

#include "controlserver/clients/ClientConnThread.h"
#include "foundation/FileUtil.h"
#include "foundation/ServerProcs.h"
#include "tests/support/Eventually.h"
#include "tests/support/InChild.h"
#include "tests/support/NoNetlink.h"
#include "tests/support/OtherAccountListener.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/TempDataDir.h"
#include "tests/support/TestThread.h"

namespace nc {
namespace {

using test::eventually;

constexpr uint8_t Channel = 0xFF;

class ClientConnThreadTest : public ::testing::Test {
protected:
    test::TTempDataDir dataDir;
    TManualClock clock{0};
    std::shared_ptr<TInterfaceQueues> queues = std::make_shared<TInterfaceQueues>("Test", clock);
    TClientConnThread server{{{Channel, queues}}, "127.0.0.1", 0, clock};
    std::vector<int> clients;

    void TearDown() override {
        for (int fd : clients) close(fd);
    }

    int connectClient() {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(server.LocalPort());
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        timeval tv{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        clients.push_back(fd);
        return fd;
    }

    // Sends one packet and waits until the server has queued it for the interface.
    void sendPacket(int fd, uint8_t tag) {
        uint8_t p[ControlPacketSize] = {Channel, tag};
        ASSERT_EQ(send(fd, p, sizeof p, MSG_NOSIGNAL), ssize_t(sizeof p));
        TControlPacketWrapper got;
        ASSERT_TRUE(eventually([&] { return queues->ReadIncomingMessage(got); }));
        EXPECT_EQ(got.Filler600[0], tag);
    }

    // True when the server has closed the client's connection.
    static bool closedByServer(int fd) {
        uint8_t b;
        return recv(fd, &b, 1, 0) == 0;
    }
    // The same without waiting: true when it has closed it already.
    static bool closedAlready(int fd) {
        uint8_t b;
        return recv(fd, &b, 1, MSG_DONTWAIT) == 0;
    }

    static std::string logText() {
        std::string text;
        ReadFileAnsi(GetLogFileName(), text);
        return text;
    }
};

TEST_F(ClientConnThreadTest, AFullTableMakesRoomByClosingTheClientSilentLongest) {
    for (size_t i = 0; i < TClientConnThread::MaxConnections; ++i) connectClient();
    ASSERT_TRUE(eventually([&] { return server.ConnectionCount() == TClientConnThread::MaxConnections; }));
    clock.Advance(1000);
    sendPacket(clients[0], 1);  // the first has spoken since: the second is now silent longest

    const int late = connectClient();
    EXPECT_TRUE(closedByServer(clients[1]));
    sendPacket(clients[0], 2);
    sendPacket(late, 3);
    EXPECT_EQ(server.Evicted(), 1u);
    EXPECT_EQ(server.ConnectionCount(), TClientConnThread::MaxConnections);
    EXPECT_NE(logText().find("connection table full: closed 1 silent clients to make room"), std::string::npos);
}

TEST_F(ClientConnThreadTest, BurstsOfSilentNewcomersNeverCloseAWorkingClient) {
    const int working = connectClient();
    sendPacket(working, 1);
    clock.Advance(50);  // it spoke 50 ms before the others connected
    for (size_t i = 1; i < TClientConnThread::MaxConnections; ++i) connectClient();
    ASSERT_TRUE(eventually([&] { return server.ConnectionCount() == TClientConnThread::MaxConnections; }));
    for (int i = 0; i < 100; ++i) connectClient();
    ASSERT_TRUE(eventually([&] { return server.Evicted() == 100; }));
    EXPECT_FALSE(closedAlready(working));
    sendPacket(working, 2);
    EXPECT_TRUE(closedAlready(clients[1]));  // the silent one connected first went first
    EXPECT_EQ(server.Refused(), 0u);
    EXPECT_EQ(server.ConnectionCount(), TClientConnThread::MaxConnections);
}

TEST_F(ClientConnThreadTest, AFullTableOfWorkingClientsRefusesNewcomersUntilOneFallsSilent) {
    for (size_t i = 0; i < TClientConnThread::MaxConnections; ++i) sendPacket(connectClient(), 1);
    const int refused = connectClient();
    // It hears why before its connection is closed.
    uint8_t notice[ControlPacketSize] = {};
    ASSERT_EQ(recv(refused, notice, sizeof notice, MSG_WAITALL), ssize_t(sizeof notice));
    EXPECT_EQ(notice[0], cptControlServer);
    EXPECT_EQ(notice[1], csnConnectionTableFull);
    EXPECT_TRUE(closedByServer(refused));
    EXPECT_EQ(server.Refused(), 1u);
    EXPECT_EQ(server.Evicted(), 0u);
    EXPECT_NE(logText().find("connection table full: refused 1 new clients, every client is working"),
              std::string::npos);

    clock.Advance(TClientConnThread::WorkingMs);
    sendPacket(clients[0], 2);  // working again: the second is now silent longest
    const int late = connectClient();
    EXPECT_TRUE(closedByServer(clients[1]));
    sendPacket(late, 3);
    EXPECT_EQ(server.Evicted(), 1u);
    EXPECT_EQ(server.Refused(), 1u);
}

// A client of 127.0.0.1:port that has sent the packet of another account's clients (tag 0x66); -1
// when it cannot connect.
int connectedAndSent(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{10, 0};  // the refusal comes as the server accepts
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    uint8_t p[ControlPacketSize] = {Channel, 0x66};
    [[maybe_unused]] ssize_t sent = send(fd, p, sizeof p, MSG_NOSIGNAL);
    return fd;
}

// What a client of another account of this machine meets: connected as uid, it sends a packet and
// waits for the server's word; "closed" when the server closed the connection, else what it read.
std::string asAccount(uint16_t port, uid_t uid) {
    return test::SaidInChild([&] {
        test::BecomeAccount(uid);
        const int fd = connectedAndSent(port);
        if (fd < 0) return std::string("no connection");
        uint8_t b;
        const ssize_t n = recv(fd, &b, 1, 0);
        return std::string(n == 0 || (n < 0 && errno == ECONNRESET) ? "closed" : n > 0 ? "a packet" : "nothing");
    });
}

// The port has no login: from this machine only the server's own account and root drive the
// devices. Another account's connection is closed before anything it sent is taken, the log names
// the account (at once, then once a period with a count), and the clients that may use it work on.
TEST_F(ClientConnThreadTest, AnotherAccountOfThisMachineIsClosedAndNamed) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can be another user";
    // A probe of the port that is gone before it is asked is dropped unsaid: it names nobody.
    close(connectClient());
    clients.pop_back();
    const int own = connectClient();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(asAccount(server.LocalPort(), 54321), "closed");
    EXPECT_EQ(server.RefusedStrangers(), 3u);
    TControlPacketWrapper got;
    EXPECT_FALSE(queues->ReadIncomingMessage(got)) << "a packet of the refused account reached the interface";
    sendPacket(own, 7);
    EXPECT_EQ(server.ConnectionCount(), 1u);
    const std::string named = "refused 1 connections from this machine by an account other than the server's own "
                              "and root, the last of uid 54321";
    EXPECT_TRUE(eventually([&] { return logText().find(named) != std::string::npos; })) << logText();
    clock.Advance(TClientConnThread::ReportPeriodMs + TClientConnThread::SilentCheckMs);
    EXPECT_TRUE(eventually([&] { return logText().find("refused 2 connections") != std::string::npos; })) << logText();
}

// Any account may take the port first (before the server starts, or while it restarts), also on the
// loopback device alone (which any account may bind to) or on one interface address while the server
// is to listen on every address: the server that cannot bind says whose listeners hold it, as the
// kernel names the accounts.
TEST(ClientConnThread, APortTakenFirstNamesTheAccountsThatHoldIt) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can be another user";
    test::TTempDataDir dataDir;
    TManualClock clock{0};
    auto queues = std::make_shared<TInterfaceQueues>("Test", clock);
    struct {
        const char* address;
        std::vector<test::TListenPlace> guests;  // of uid 54321, 54322, ... on one port
        const char* holders;
    } cases[] = {
        {"127.0.0.1", {{"127.0.0.1"}}, "uid 54321 listens there"},
        {"127.0.0.1", {{"127.0.0.1", "lo"}}, "uid 54321 listens there"},
        {"127.0.0.1", {{"0.0.0.0", "lo"}}, "uid 54321 listens there"},
        {"127.0.0.1", {{"::", "", true}}, "uid 54321 listens there"},
        {"0.0.0.0", {{"10.88.0.1"}}, "uid 54321 listens there"},
        {"0.0.0.0", {{"127.0.0.1", "lo"}}, "uid 54321 listens there"},
        {"0.0.0.0", {{"127.0.0.1", "lo"}, {"10.88.0.1"}}, "uid 54321 and uid 54322 listen there"},
        {"10.88.0.1", {{"10.88.0.1", "lo"}}, "uid 54321 listens there"},
    };
    std::vector<std::string> failures;
    const bool isolated = test::InPrivateNetwork([&] {
        for (const auto& c : cases) {
            std::vector<std::unique_ptr<test::TOtherAccountListener>> guests;
            uint16_t port = 0;
            for (const test::TListenPlace& place : c.guests) {
                guests.push_back(std::make_unique<test::TOtherAccountListener>(54321 + guests.size(), port, place));
                port = guests.front()->Port();
            }
            const std::string said =
                test::raised([&] { TClientConnThread server({{Channel, queues}}, c.address, port, clock); });
            const std::string expected = fmt::sprintf("Could not bind port %d on %s: Address already in use; %s",
                                                      int(port), c.address, c.holders);
            if (said != expected) failures.push_back(said);
            for (auto guest = guests.rbegin(); guest != guests.rend(); ++guest)
                if ((*guest)->Release() != 0) failures.push_back(std::string(c.address) + ": bytes reached a guest");
        }
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// Where the kernel cannot be asked whose a connection from this machine is (netlink refused to the
// server, as a sandbox may), no client from this machine is taken, root's own neither, and the log
// says why: at once, then once a period with the count.
TEST(ClientConnThread, WhenTheKernelCannotBeAskedClientsOfThisMachineAreRefusedAndTheLogSaysWhy) {
    test::TTempDataDir dataDir;
    TManualClock clock{0};
    auto queues = std::make_shared<TInterfaceQueues>("Test", clock);
    const std::string first = "ControlServer.TClientConnThread: the kernel could not be asked which account made 1 "
                              "connection from this machine (a netlink socket cannot be opened: Permission denied): "
                              "each was refused";
    const std::string later = "the kernel could not be asked which account made 2 connections from this machine (a "
                              "netlink socket cannot be opened: Permission denied): each was refused";
    const auto logText = [] {
        std::string text;
        ReadFileAnsi(GetLogFileName(), text);
        return text;
    };
    test::TTestThread([&] {
        ASSERT_TRUE(test::TakeNetlinkAway());
        TClientConnThread server({{Channel, queues}}, "127.0.0.1", 0, clock);  // its thread has no netlink either
        for (int i = 0; i < 3; ++i) {
            const int fd = connectedAndSent(server.LocalPort());
            ASSERT_GE(fd, 0);
            uint8_t b;
            const ssize_t n = recv(fd, &b, 1, 0);
            EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << "not closed";
            close(fd);
            if (i == 0) {
                EXPECT_TRUE(eventually([&] { return logText().find(first) != std::string::npos; })) << logText();
            }
        }
        TControlPacketWrapper got;
        EXPECT_FALSE(queues->ReadIncomingMessage(got)) << "a refused client's packet reached the interface";
        EXPECT_EQ(server.ConnectionCount(), 0u);
        clock.Advance(TClientConnThread::ReportPeriodMs + TClientConnThread::SilentCheckMs);
        EXPECT_TRUE(eventually([&] { return logText().find(later) != std::string::npos; })) << logText();
        const std::string log = logText();
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    }).join();
}

// Another account's clients that send a packet and are gone at once, before the server asks the
// kernel whose they are: the kernel can no longer say, and what they sent never reaches the
// interface, whether they closed outright or after shutting their sending side.
TEST_F(ClientConnThreadTest, AnotherAccountsClientsGoneBeforeTheyAreAskedAboutReachNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can be another user";
    constexpr int Clients = 40;
    for (const bool halfClosed : {false, true}) {
        SCOPED_TRACE(halfClosed ? "shut its sending side, then closed" : "closed");
        EXPECT_EQ(test::SaidInChild([&] {
            test::BecomeAccount(54321);
            for (int i = 0; i < Clients; ++i) {
                const int fd = connectedAndSent(server.LocalPort());
                if (fd < 0) return std::string("no connection");
                if (halfClosed) shutdown(fd, SHUT_WR);
                close(fd);
            }
            return std::string("sent");
        }),
                  "sent");
        // Our client connects behind them all: once its packet has come and the server holds its
        // connection alone, the server is done with theirs.
        const int own = connectClient();
        uint8_t p[ControlPacketSize] = {Channel, 7};
        ASSERT_EQ(send(own, p, sizeof p, MSG_NOSIGNAL), ssize_t(sizeof p));
        std::vector<uint8_t> tags;
        EXPECT_TRUE(eventually([&] {
            for (TControlPacketWrapper got; queues->ReadIncomingMessage(got);) tags.push_back(got.Filler600[0]);
            return std::ranges::count(tags, 7) == 1 && server.ConnectionCount() == clients.size();
        }));
        for (TControlPacketWrapper got; queues->ReadIncomingMessage(got);) tags.push_back(got.Filler600[0]);
        EXPECT_EQ(tags, std::vector<uint8_t>{7}) << std::ranges::count(tags, 0x66) << " of " << Clients
                                                 << " packets of the other account reached the interface";
    }
}

// Clients that take no notifications are closed; the closings are counted in a line a period, not
// logged one by one.
TEST_F(ClientConnThreadTest, ClosingsOfClientsThatTakeNoNotificationsAreCountedOnceAPeriod) {
    constexpr int Stalled = 20;
    for (int i = 0; i < Stalled; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int small = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(server.LocalPort());
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        clients.push_back(fd);
    }
    ASSERT_TRUE(eventually([&] { return server.ConnectionCount() == Stalled; }));
    TControlPacketWrapper p{};
    p.PacketType = TControlPacketType(Channel);
    ASSERT_TRUE(eventually([&] {
        for (int i = 0; i < 500; ++i) queues->WriteClientNotification(p);
        clock.Advance(TClientConnThread::SendTimeoutMs);
        return server.ConnectionCount() == 0;
    }));
    auto closedCount = [](const std::string& log) {
        int total = 0;
        for (const char* text : {" clients took no notifications within the send time-out",
                                 " clients did not take their notifications"})
            for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
                size_t digits = at;
                while (digits > 0 && std::isdigit(uint8_t(log[digits - 1]))) --digits;
                total += std::stoi(log.substr(digits, at - digits));
            }
        return total;
    };
    const std::string log = logText();
    EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 2) << log;
    clock.Advance(TClientConnThread::ReportPeriodMs + TClientConnThread::SilentCheckMs);
    EXPECT_TRUE(eventually([&] { return closedCount(logText()) == Stalled; })) << logText();
    const std::string after = logText();
    EXPECT_LE(std::count(after.begin(), after.end(), '\n'), 4) << after;
}

TEST_F(ClientConnThreadTest, AClientThatSendsNothingForTenMinutesIsClosed) {
    const int silent = connectClient();
    const int talker = connectClient();
    ASSERT_TRUE(eventually([&] { return server.ConnectionCount() == 2; }));
    clock.Advance(300000);
    sendPacket(talker, 1);
    clock.Advance(300000);  // ten minutes since the silent client connected
    EXPECT_TRUE(closedByServer(silent));
    EXPECT_EQ(server.ClosedSilent(), 1u);
    sendPacket(talker, 2);
    clock.Advance(599000);
    ASSERT_TRUE(eventually([&] { return server.ConnectionCount() == 1; }));
    clock.Advance(31000);
    EXPECT_TRUE(closedByServer(talker));
    EXPECT_NE(logText().find("closed 1 clients that sent nothing for 10 minutes"), std::string::npos);
}

// Clients that connect again as soon as the server closes them, and send nothing: what commands
// that each held a connection of their own did once the table was full.
class TReconnectingClients {
public:
    TReconnectingClients(uint16_t port, int count) : port_(port) {
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        stop_ = eventfd(0, EFD_CLOEXEC);
        epoll_event e{EPOLLIN, {.fd = stop_}};
        epoll_ctl(epoll_, EPOLL_CTL_ADD, stop_, &e);
        for (int i = 0; i < count; ++i) connectOne();
        thread_ = std::jthread([this] { run(); });
    }
    ~TReconnectingClients() {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(stop_, &one, sizeof one);
        thread_.join();
        for (int fd : fds_) close(fd);
        close(stop_);
        close(epoll_);
    }
    uint64_t Reconnects() const { return reconnects_.load(); }

private:
    void connectOne() {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port_);
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        epoll_event e{EPOLLIN | EPOLLRDHUP, {.fd = fd}};
        epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e);
        fds_.push_back(fd);
    }
    void run() {
        epoll_event events[64];
        for (;;) {
            const int n = epoll_wait(epoll_, events, 64, -1);
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (fd == stop_) return;
                uint8_t b[ControlPacketSize];
                if (recv(fd, b, sizeof b, MSG_DONTWAIT) > 0) continue;
                if (errno == EAGAIN && !(events[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR))) continue;
                close(fd);
                std::erase(fds_, fd);
                connectOne();
                ++reconnects_;
            }
        }
    }

    uint16_t port_;
    int epoll_ = -1, stop_ = -1;
    std::vector<int> fds_;
    std::atomic<uint64_t> reconnects_{0};
    std::jthread thread_;
};

// Three hundred clients that reconnect whenever they are closed keep the table full of newcomers
// that push each other out: the server takes a bounded number of them a pass, so the working
// client's packets go on being taken meanwhile.
TEST_F(ClientConnThreadTest, ClientsThatReconnectWheneverTheyAreClosedHoldUpNoWorkingClient) {
    const int working = connectClient();
    sendPacket(working, 1);
    TReconnectingClients storm(server.LocalPort(), 300);
    ASSERT_TRUE(eventually([&] { return storm.Reconnects() >= 2000; }));
    for (uint8_t tag = 2; tag < 12 && !HasFailure(); ++tag) sendPacket(working, tag);
    EXPECT_GT(server.Evicted(), 1000u);
    EXPECT_FALSE(closedAlready(working));
}

// Every client is sent from one stream of notifications: each gets every notification queued since
// it connected, once and in order, while a client that reads nothing yet holds the stream's front
// and the others move on past it.
TEST_F(ClientConnThreadTest, EachClientGetsTheNotificationsSinceItConnectedInOrder) {
    auto notify = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            TControlPacketWrapper p{};
            p.PacketType = TControlPacketType(Channel);
            p.Filler600[0] = uint8_t(i);
            p.Filler600[1] = uint8_t(i >> 8);
            queues->WriteClientNotification(p);
        }
    };
    auto expect = [](int fd, int from, int to) {
        for (int i = from; i < to; ++i) {
            uint8_t p[ControlPacketSize];
            ASSERT_EQ(recv(fd, p, sizeof p, MSG_WAITALL), ssize_t(sizeof p)) << i;
            ASSERT_EQ(p[0], Channel);
            ASSERT_EQ(p[1] | p[2] << 8, i);
        }
    };
    const int holder = connectClient(), early = connectClient();
    ASSERT_TRUE(eventually([&] { return server.ConnectionCount() == 2; }));
    notify(0, 150);
    expect(early, 0, 150);
    const int late = connectClient();
    ASSERT_TRUE(eventually([&] { return server.ConnectionCount() == 3; }));
    notify(150, 230);
    expect(early, 150, 230);
    expect(late, 150, 230);
    expect(holder, 0, 230);
    for (int fd : {holder, early, late}) {
        uint8_t extra;
        EXPECT_EQ(recv(fd, &extra, 1, MSG_DONTWAIT), -1);  // nothing twice
    }
}

}  // namespace
}  // namespace nc
