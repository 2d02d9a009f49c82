// The control clients' one connection to the device control server, against a listener of the
// test's own: each packet reaches the clients that listen for the device or channel it names and no
// other; packets from many threads go out whole and in order; and a server that is not there or
// turns the connection away is tried again after waits that grow (on a manual clock), never in a
// loop, with a message that says which.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <optional>
#include <mutex>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "dbserver/control/ControlLink.h"
#include "foundation/IniFile.h"
#include "foundation/Setup.h"
#include "model/protocol/GenericIPControlTypes.h"
#include "model/protocol/NidoraIP.h"
#include "model/protocol/ShellyControlTypes.h"
#include "model/protocol/WiFiTypes.h"
#include "model/protocol/ZigBee.h"
#include "tests/foundation/LoopbackPeer.h"
#include "tests/support/Eventually.h"
#include "tests/support/OtherAccountListener.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/TempDataDir.h"
#include "tests/support/TestThread.h"

namespace nc {
namespace {

using test::raised;

// The device control server as far as the link sees it: the test accepts, reads and writes.
class TFakeServer {
public:
    ~TFakeServer() {
        for (int fd : connections_) close(fd);
    }
    uint16_t Port() const { return port_; }
    void StopListening() { listener_.reset(); }
    // The next connection; -1 when none comes within 20 s.
    int Accept() {
        const int fd = listener_->Accept();
        connections_.push_back(fd);
        return fd;
    }
    static void Send(int fd, const TControlPacketWrapper& packet) {
        const auto bytes = EncodeControlPacket(packet);
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    static bool Read(int fd, TControlPacketWrapper& packet) {
        std::array<uint8_t, ControlPacketSize> bytes;
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = recv(fd, bytes.data() + got, bytes.size() - got, 0);
            if (n <= 0) return false;
            got += size_t(n);
        }
        TControlPacketStream stream;
        stream.Append(bytes);
        return stream.Next(packet);
    }
    // What a full table does: says why, and closes.
    void TurnAway(int fd) {
        Send(fd, MakeControlPacket(TControlServerNotice{csnConnectionTableFull}));
        std::erase(connections_, fd);
        close(fd);
    }

private:
    std::optional<test::TLoopbackListener> listener_{std::in_place};
    uint16_t port_ = listener_->Port();
    std::vector<int> connections_;
};

constexpr T802154Address ZigBeeA{0, 0x13, 0xA2, 0, 0x40, 0, 0, 1};
constexpr T802154Address ZigBeeB{0, 0x13, 0xA2, 0, 0x40, 0, 0, 2};
constexpr TMACAddress MAC{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x01};

TControlPacketWrapper fromZigBee(const T802154Address& address, uint8_t tag) {
    TZigBeePacket p{};
    p.Address = address;
    p.PayloadLen = 1;
    p.RawPayload.Bytes[0] = tag;
    return MakeControlPacket(p);
}
TControlPacketWrapper noticeAbout(const T802154Address& address) {
    TZigBeeCoordinatorNotice n{};
    n.Packet.Address = address;
    return MakeControlPacket(n);
}
TControlPacketWrapper fromNidoraIP(const TMACAddress& mac) {
    TNidoraIPWrapper w{};
    w.Len = int32_t(HACommandHeaderSize);
    w.Packet.Header.SourceMAC = mac;
    return MakeControlPacket(w);
}
TControlPacketWrapper fromShelly(const TMACAddress& mac) {
    TShellyResponse r{};
    r.MAC = mac;
    TShellyPacket p;
    p.Set(r);
    return MakeControlPacket(p);
}
TControlPacketWrapper genericRequest(int32_t endpoint, uint8_t sequence) {
    TGenericRequest r{};
    r.Sequence = sequence;
    r.EndpointID = endpoint;
    TGenericPacket p;
    p.Set(r);
    return MakeControlPacket(p);
}
TControlPacketWrapper unknownChannel() {
    TControlPacketWrapper p{};
    p.PacketType = TControlPacketType(7);
    return p;
}

std::string bytesOf(const TControlPacketWrapper& p) {
    const auto b = EncodeControlPacket(p);
    return std::string(b.begin(), b.end());
}

// The packets a client takes until it has count of them (or 20 s went by).
std::vector<std::string> takeUntil(TControlLink::TListener& client, size_t count) {
    std::vector<std::string> got;
    const int64_t end = MonotonicClock().NowMs() + 20000;
    while (got.size() < count && MonotonicClock().NowMs() < end) {
        client.Wait(MonotonicClock(), end);
        std::vector<TControlPacketWrapper> packets;
        client.Take(packets);
        for (const auto& p : packets) got.push_back(bytesOf(p));
    }
    return got;
}

TEST(ControlLinkTest, EachPacketReachesTheClientsThatListenForWhatItNamesOnceAndNoOther) {
    test::TTempDataDir dataDir;
    TFakeServer server;
    std::mutex heardLock;
    std::vector<TDeviceKey> heard;
    TControlLink link({"127.0.0.1", server.Port()}, [&](const TDeviceKey& d) {
        std::lock_guard lock(heardLock);
        heard.push_back(d);
    });
    using enum TDeviceKind;
    TControlLink::TListener deviceA(link), ipDevice(link), zigBee(link), both(link), all(link), none(link);
    deviceA.Listen({ZigBeeKey(ZigBeeA), ZigBee});
    ipDevice.Listen({MACKey(MAC), NidoraIP});
    zigBee.ListenToKind(ZigBee);
    both.Listen({ZigBeeKey(ZigBeeA), ZigBee});
    both.ListenToKind(ZigBee);
    all.ListenToAll();
    none.Listen({MACKey(MAC), Generic});
    deviceA.Connect();
    const int s = server.Accept();
    ASSERT_GE(s, 0);

    const TControlPacketWrapper sent[] = {fromZigBee(ZigBeeA, 1), fromZigBee(ZigBeeB, 2), fromNidoraIP(MAC),
                                          fromShelly(MAC),        noticeAbout(ZigBeeA),   unknownChannel()};
    for (const auto& p : sent) server.Send(s, p);
    auto packets = [&](std::initializer_list<int> which) {
        std::vector<std::string> v;
        for (int i : which) v.push_back(bytesOf(sent[i]));
        return v;
    };
    EXPECT_EQ(takeUntil(all, 6), packets({0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(takeUntil(deviceA, 2), packets({0, 4})) << "a device's packets, and the server's word on one sent to it";
    EXPECT_EQ(takeUntil(ipDevice, 1), packets({2})) << "a MAC of one kind is not the same MAC of another";
    EXPECT_EQ(takeUntil(zigBee, 3), packets({0, 1, 4}));
    EXPECT_EQ(takeUntil(both, 3), packets({0, 1, 4}));
    std::vector<TControlPacketWrapper> nothing;
    EXPECT_FALSE(none.Take(nothing));
    std::lock_guard lock(heardLock);
    EXPECT_EQ(heard, (std::vector<TDeviceKey>{{ZigBeeKey(ZigBeeA), ZigBee},
                                              {ZigBeeKey(ZigBeeB), ZigBee},
                                              {MACKey(MAC), NidoraIP},
                                              {MACKey(MAC), Shelly}}))
        << "every device heard, the server's notices and unknown channels not";
}

TEST(ControlLinkTest, AClientHearsTheDevicesItSentToAndTheWholeChannelAfterABroadcast) {
    test::TTempDataDir dataDir;
    TFakeServer server;
    TControlLink link({"127.0.0.1", server.Port()});
    TControlLink::TListener client(link), other(link);
    ASSERT_TRUE(client.Send(genericRequest(41, 1)));
    const int s = server.Accept();
    TControlPacketWrapper got;
    ASSERT_TRUE(server.Read(s, got));
    EXPECT_EQ(bytesOf(got), bytesOf(genericRequest(41, 1)));
    TGenericResponse answer{};
    answer.EndpointID = 41;
    TGenericResponse elsewhere{};
    elsewhere.EndpointID = 42;
    TGenericPacket a, b;
    a.Set(answer);
    b.Set(elsewhere);
    server.Send(s, MakeControlPacket(b));
    server.Send(s, MakeControlPacket(a));
    EXPECT_EQ(takeUntil(client, 1), std::vector<std::string>{bytesOf(MakeControlPacket(a))});

    TZigBeePacket broadcast{};
    broadcast.Address = ZigBeeBroadcastAddress;
    ASSERT_TRUE(client.Send(MakeControlPacket(broadcast)));
    ASSERT_TRUE(server.Read(s, got));
    server.Send(s, fromZigBee(ZigBeeB, 9));
    EXPECT_EQ(takeUntil(client, 1), std::vector<std::string>{bytesOf(fromZigBee(ZigBeeB, 9))});
    std::vector<TControlPacketWrapper> nothing;
    EXPECT_FALSE(other.Take(nothing));
}

// Eight threads send at once while the server reads nothing for a while, so the socket fills and
// the rest wait in the link's queue: every packet arrives whole, each thread's in its order.
TEST(ControlLinkTest, PacketsFromManyThreadsGoOutWholeAndInTheirOrder) {
    test::TTempDataDir dataDir;
    TFakeServer server;
    TControlLink link({"127.0.0.1", server.Port()});
    constexpr int Threads = 8, Each = 250;
    static_assert(Threads * Each <= int(TControlLink::MaxQueuedPackets));
    {
        TControlLink::TListener first(link);
        first.Connect();
    }
    const int s = server.Accept();
    std::atomic<int> failed{0};
    {
        std::vector<test::TTestThread> senders;
        for (int t = 0; t < Threads; ++t)
            senders.push_back(test::TTestThread([&, t] {
                TControlLink::TListener client(link);
                for (int i = 0; i < Each; ++i)
                    if (!client.Send(genericRequest(1000 * t + i, uint8_t(t)))) ++failed;
            }));
    }
    EXPECT_EQ(failed.load(), 0);
    std::map<int, std::vector<int>> byThread;
    for (int i = 0; i < Threads * Each; ++i) {
        TControlPacketWrapper p;
        ASSERT_TRUE(server.Read(s, p)) << i;
        const auto request = p.Arm<TGenericPacket>()->As<TGenericRequest>();
        ASSERT_EQ(bytesOf(p), bytesOf(genericRequest(request.EndpointID, request.Sequence))) << i;
        byThread[request.Sequence].push_back(request.EndpointID % 1000);
    }
    std::vector<int> inOrder(Each);
    for (int i = 0; i < Each; ++i) inOrder[size_t(i)] = i;
    for (int t = 0; t < Threads; ++t) EXPECT_EQ(byThread[uint8_t(t)], inOrder) << t;
}

// Waits until the link has seen its connection go.
void awaitLoss(TControlLink& link, TControlLink::TListener& client, const IClock& clock) {
    while (link.Connected()) {
        client.Wait(clock, -1);
        std::vector<TControlPacketWrapper> packets;
        client.Take(packets);
    }
}

// Clients that need the connection try on every step of 10 ms (as waiting commands would): a
// server that turns each connection away gets one at once and one again, then after 250, 500, 1000,
// 2000, 4000 and every 4000 ms, and the clients meanwhile hear why.
TEST(ControlLinkTest, AServerThatTurnsConnectionsAwayIsTriedAgainAfterGrowingWaitsNeverInALoop) {
    test::TTempDataDir dataDir;
    TFakeServer server;
    TManualClock clock(1000);
    TControlLink link({"127.0.0.1", server.Port(), 2000, &clock});
    TControlLink::TListener client(link);
    std::vector<int64_t> connectedAt;
    std::set<std::string> messages;
    for (int64_t step = 0; step <= 12000; step += 10) {
        clock.Set(1000 + step);
        for (;;) {
            const std::string why = raised([&] { client.Connect(); });
            if (!why.empty()) {
                messages.insert(why);
                break;
            }
            connectedAt.push_back(step);
            server.TurnAway(server.Accept());
            awaitLoss(link, client, clock);
        }
    }
    EXPECT_EQ(connectedAt, (std::vector<int64_t>{0, 0, 250, 750, 1750, 3750, 7750, 11750}));
    EXPECT_EQ(messages, std::set<std::string>{"the device control server has no free connection"});

    // Once a connection has brought a packet, its loss is tried again at once.
    clock.Advance(4000);
    client.Connect();
    int s = server.Accept();
    client.Listen({ZigBeeKey(ZigBeeA)});
    server.Send(s, fromZigBee(ZigBeeA, 1));
    EXPECT_EQ(takeUntil(client, 1).size(), 1u);
    server.TurnAway(s);
    awaitLoss(link, client, clock);
    EXPECT_EQ(raised([&] { client.Connect(); }), "");
    s = server.Accept();
    ASSERT_GE(s, 0);

    // Nothing listening: "Cannot connect", and the same waits.
    server.TurnAway(s);
    awaitLoss(link, client, clock);
    server.StopListening();
    clock.Advance(TControlLink::FirstRetryMs);
    const std::string refused = raised([&] { client.Connect(); });
    EXPECT_EQ(refused, "Cannot connect to the device control server at 127.0.0.1:" + std::to_string(server.Port()) +
                           ": Connection refused");
    EXPECT_FALSE(client.Send(genericRequest(1, 1))) << "a send fails at once, raising nothing";
    clock.Advance(TControlLink::FirstRetryMs - 1);
    EXPECT_EQ(raised([&] { client.Connect(); }), refused);
    EXPECT_EQ(link.Connections(), 10u);
}

// Any account may hold the port while the device control server is down (before it starts, or
// while it restarts): the link sends it nothing, a command among them (an alarm's PIN), and says
// whose the port is. Once the port is the server's again, the link connects without a new start.
TEST(ControlLinkTest, AnotherAccountsListenerOnThePortGetsNothingAndTheLinkGoesOnOnceItLetsGo) {
    test::TTempDataDir dataDir;
    std::optional<test::TOtherAccountListener> guest{std::in_place, 54321};
    const uint16_t port = guest->Port();
    TManualClock clock(1000);
    TControlLink link({"127.0.0.1", port, 2000, &clock});
    TControlLink::TListener client(link);
    const std::string where = "127.0.0.1:" + std::to_string(port);
    const std::string refused = "Cannot connect to the device control server at " + where + ": " + where +
                                " is held by uid 54321, not by an account of the suite";
    for (int attempt = 0; attempt < 4; ++attempt) {
        EXPECT_EQ(raised([&] { client.Connect(); }), refused);
        EXPECT_FALSE(client.Send(genericRequest(1, uint8_t(attempt))));
        clock.Advance(TControlLink::MaxRetryMs);
    }
    EXPECT_FALSE(link.Connected());
    EXPECT_EQ(guest->Release(), 0) << "bytes the other account got";
    guest.reset();

    // The server takes its port: the next try connects, and a packet goes through.
    test::TLoopbackListener server(port);
    clock.Advance(TControlLink::MaxRetryMs);
    EXPECT_EQ(raised([&] { client.Connect(); }), "");
    const int s = server.Accept();
    ASSERT_GE(s, 0);
    EXPECT_TRUE(client.Send(genericRequest(7, 9)));
    TControlPacketWrapper packet;
    EXPECT_TRUE(TFakeServer::Read(s, packet));
    EXPECT_EQ(bytesOf(packet), bytesOf(genericRequest(7, 9)));
    close(s);
}

// The link goes where the device control server listens: to the one other address of this machine
// that ListenAddress names when the server's host is this machine; never elsewhere on a setting's
// account, and to the host itself where the server listens on every address or on the host's own.
TEST(ControlLinkTest, TheLinkGoesToTheOneAddressOfThisMachineTheServerListensOn) {
    const auto here = [](const TNetAddress& a) {
        return IsLoopbackAddress(a) || a.Text() == "10.88.0.1" || a.Text() == "0.0.0.0";
    };
    struct {
        const char* host;
        const char* listenAddress;
        const char* target;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", "127.0.0.1"},
        {"127.0.0.1", "0.0.0.0", "127.0.0.1"},
        {"127.0.0.1", "10.88.0.1", "10.88.0.1"},
        {"127.1", "10.88.0.1", "10.88.0.1"},       // this machine however it is written
        {"127.0.0.1", "127.0.0.2", "127.0.0.2"},   // where alone the server listens
        {"10.88.0.1", "10.88.0.1", "10.88.0.1"},
        {"10.88.0.1", "127.0.0.1", "127.0.0.1"},
        {"192.0.2.7", "10.88.0.1", "192.0.2.7"},   // a server on another machine
        {"127.0.0.1", "198.51.100.9", "127.0.0.1"},  // no address of this machine: never there
        {"127.0.0.1", "", "127.0.0.1"},
        {"127.0.0.1", "::1", "127.0.0.1"},         // the server takes IPv4 alone
        {"127.0.0.1", "server.example", "127.0.0.1"},
        {"127.0.0.1", "10.88.0.1 ", "127.0.0.1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ControlServerHost(c.host, c.listenAddress, here), c.target) << c.host << " " << c.listenAddress;
}

// Any account may bind a socket to the loopback device, and the server's own wildcard then leaves it
// the port; with ListenAddress on an interface address, the link goes there and meets whoever holds
// it. In every shape the link sends nothing and names the account; the server's own listener there
// takes the link's packets.
TEST(ControlLinkTest, TheLinkNamesTheAccountThatHoldsThePortInEveryShape) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can be another user";
    test::TTempDataDir dataDir;
    struct {
        test::TListenPlace guest;
        const char* listenAddress;
        const char* reached;
    } cases[] = {
        {{"127.0.0.1", "lo"}, "127.0.0.1", "127.0.0.1"},
        {{"0.0.0.0", "lo"}, "127.0.0.1", "127.0.0.1"},
        {{"::", "lo", true}, "127.0.0.1", "127.0.0.1"},
        {{"10.88.0.1"}, "10.88.0.1", "10.88.0.1"},
        {{"10.88.0.1", "lo"}, "10.88.0.1", "10.88.0.1"},
        {{"0.0.0.0", "lo"}, "10.88.0.1", "10.88.0.1"},
    };
    std::vector<std::string> failures;
    const bool isolated = test::InPrivateNetwork([&] {
        for (const auto& c : cases) {
            GetSetupIni().WriteString("Control Server", "ListenAddress", c.listenAddress);
            test::TOtherAccountListener guest(54321, 0, c.guest);
            TManualClock clock(1000);
            TControlLink link({"127.0.0.1", guest.Port(), 2000, &clock});
            TControlLink::TListener client(link);
            const std::string where = fmt::format("{}:{}", c.reached, guest.Port());
            const std::string said = raised([&] { client.Connect(); });
            const std::string expected = "Cannot connect to the device control server at " + where + ": " + where +
                                         " is held by uid 54321, not by an account of the suite";
            const int64_t got = guest.Release();
            if (said != expected || got != 0 || link.Where() != where)
                failures.push_back(fmt::format("{} on {}: \"{}\", {} bytes", c.guest.Address, c.guest.Device, said, got));
        }
        // The server's own listener on the interface address: the link connects there.
        GetSetupIni().WriteString("Control Server", "ListenAddress", "10.88.0.1");
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        inet_pton(AF_INET, "10.88.0.1", &at.sin_addr);
        socklen_t length = sizeof at;
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        ASSERT_EQ(listen(listener, 4), 0);
        ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length), 0);
        const TControlLink::TSettings settings{"127.0.0.1", ntohs(at.sin_port)};
        TControlLink link(settings);
        EXPECT_EQ(TControlLink::Target(settings), "10.88.0.1:" + std::to_string(settings.Port));
        TControlLink::TListener client(link);
        EXPECT_TRUE(client.Send(genericRequest(7, 9)));
        pollfd waiting{listener, POLLIN, 0};
        const int s = poll(&waiting, 1, 20000) == 1 ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
        close(listener);
        ASSERT_GE(s, 0);
        const timeval limit{20, 0};
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        TControlPacketWrapper packet;
        EXPECT_TRUE(TFakeServer::Read(s, packet));
        EXPECT_EQ(bytesOf(packet), bytesOf(genericRequest(7, 9)));
        EXPECT_EQ(link.Where(), "10.88.0.1:" + std::to_string(settings.Port));
        close(s);
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(failures, std::vector<std::string>{});
}

}  // namespace
}  // namespace nc
