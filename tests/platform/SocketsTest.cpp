#include "platform/Sockets.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Deflate.h"

namespace nc {
namespace {

TEST(Sockets, ResolveHostAddress) {
    EXPECT_EQ(ResolveHostAddress("127.0.0.1"), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(ResolveHostAddress("10.1.2.3"), inet_addr("10.1.2.3"));
    EXPECT_EQ(ResolveHostAddress("localhost"), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(ResolveHostAddress(""), INADDR_NONE_VALUE);
    EXPECT_EQ(IPToStr(inet_addr("192.168.1.20")), "192.168.1.20");
}

// What the resolver makes of an address decides where a connection goes, whatever its spelling.
TEST(Sockets, EveryFormOfAnAddressResolvesToWhereItLeads) {
    struct {
        const char* host;
        bool numericOnly;
        std::vector<std::string> addresses;
    } cases[] = {
        {"127.0.0.1", true, {"127.0.0.1"}},
        {"127.1", true, {"127.0.0.1"}},
        {"0x7f000001", true, {"127.0.0.1"}},
        {"2130706433", true, {"127.0.0.1"}},
        {"0177.0.0.1", true, {"127.0.0.1"}},
        {"0", true, {"0.0.0.0"}},
        {"10.2", true, {"10.0.0.2"}},
        {"::1", true, {"::1"}},
        {"[::1]", true, {"::1"}},
        {"[::ffff:7f00:1]", true, {"127.0.0.1"}},  // IPv4 carried in IPv6 is the IPv4 address
        {"::ffff:10.1.2.3", true, {"10.1.2.3"}},
        {"[::]", true, {"::"}},
        {"[FE80::1]", true, {"fe80::1"}},
        {"localhost", true, {}},  // a name, not looked up
        {"127.0.0.1 x", false, {}},
        {"1.2.3.4.5", true, {}},
        {"[::1", true, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> found;
        for (const TNetAddress& a : ResolveHostAddresses(c.host, c.numericOnly)) found.push_back(a.Text());
        EXPECT_EQ(found, c.addresses) << c.host;
    }
    // What follows a NUL would reach no resolver: such a host stands for nothing.
    EXPECT_TRUE(ResolveHostAddresses(std::string_view("127.0.0.1\0evil", 15)).empty());
    // A name goes to the resolver (the hosts file has localhost).
    std::vector<std::string> localhost;
    for (const TNetAddress& a : ResolveHostAddresses("localhost")) localhost.push_back(a.Text());
    EXPECT_NE(std::find(localhost.begin(), localhost.end(), "127.0.0.1"), localhost.end());
}

TEST(Sockets, LoopbackUnspecifiedAndTheInterfacesAddressesAreThisMachine) {
    const std::vector<TNetAddress> interfaces = ResolveHostAddresses("10.0.0.2", true);
    struct {
        const char* address;
        bool here;
    } cases[] = {
        {"127.0.0.1", true}, {"127.255.0.9", true}, {"0.0.0.0", true}, {"::1", true}, {"::", true},
        {"::ffff:127.0.0.2", true}, {"::ffff:0.0.0.0", true}, {"10.0.0.2", true},
        {"10.0.0.3", false}, {"0.1.2.3", false}, {"128.0.0.1", false}, {"::2", false}, {"fe80::1", false},
        {"::ffff:10.0.0.3", false}, {"::127.0.0.1", false},
    };
    for (const auto& c : cases) {
        const std::vector<TNetAddress> a = ResolveHostAddresses(c.address, true);
        ASSERT_EQ(a.size(), 1u) << c.address;
        EXPECT_EQ(IsThisMachineAddress(a[0], interfaces), c.here) << c.address;
    }
    EXPECT_FALSE(IsThisMachineAddress(TNetAddress{}, interfaces));
    // The machine's own interfaces are listed, loopback among them.
    const std::vector<TNetAddress> own = InterfaceAddresses();
    EXPECT_NE(std::find(own.begin(), own.end(), ResolveHostAddresses("127.0.0.1", true)[0]), own.end());
}

TEST(Sockets, ReadinessAndWaitingBytes) {
    int listener = CreateSocket(true, true);
    ASSERT_GE(listener, 0);
    ASSERT_TRUE(BindSocket(listener, htonl(INADDR_LOOPBACK), 0));
    ASSERT_TRUE(ListenSocket(listener, 4));
    std::string ip;
    uint16_t port = 0;
    ASSERT_TRUE(LocalAddress(listener, ip, port));
    EXPECT_FALSE(SocketReadable(listener, 0));  // returns at once: nobody waits

    int client = CreateSocket(true, false);
    ASSERT_EQ(StartConnect(client, htonl(INADDR_LOOPBACK), port), 0);
    EXPECT_TRUE(SocketReadable(listener, 5000));  // a connection waits to be accepted
    int server = AcceptSocket(listener);
    ASSERT_GE(server, 0);
    EXPECT_TRUE(SocketWritable(client, 0));
    EXPECT_FALSE(SocketReadable(server, 0));
    EXPECT_EQ(SocketReceiveLength(server), 0);

    ASSERT_EQ(SocketSend(client, "hello", 5), 5);
    EXPECT_TRUE(SocketReadable(server, 5000));
    EXPECT_EQ(SocketReceiveLength(server), 5);
    char buf[8];
    EXPECT_EQ(SocketRecv(server, buf, sizeof buf), 5);
    CloseSocket(client);
    EXPECT_TRUE(SocketReadable(server, 5000));  // the peer's close
    EXPECT_EQ(SocketReceiveLength(server), 0);
    CloseSocket(server);
    CloseSocket(listener);
    EXPECT_EQ(SocketReceiveLength(server), -1);
    EXPECT_EQ(SocketReceiveLength(-1), -1);
}

TEST(Sockets, AWaitEndsWhenCancelled) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    TWakeEvent cancel;
    EXPECT_EQ(WaitSocket(pair[0], false, 0, cancel.Fd()), TWaitResult::Timeout);
    cancel.Signal();
    EXPECT_EQ(WaitSocket(pair[0], false, -1, cancel.Fd()), TWaitResult::Cancelled);
    cancel.Clear();
    ASSERT_EQ(write(pair[1], "x", 1), 1);
    EXPECT_EQ(WaitSocket(pair[0], false, -1, cancel.Fd()), TWaitResult::Ready);
    close(pair[0]);
    close(pair[1]);
}

TEST(Sockets, TheLoopbackInterfaceIsListed) {
    TIP4Array interfaces;
    GetIP4Interfaces(interfaces);
    bool found = false;
    for (const auto& e : interfaces)
        if (e.IPAddress == htonl(INADDR_LOOPBACK)) {
            found = true;
            EXPECT_EQ(e.NetMask, inet_addr("255.0.0.0"));
        }
    EXPECT_TRUE(found);
}

TEST(Deflate, RawRoundTripWithinItsLimit) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i % 7) + "\n";
    std::string packed = RawDeflate(text, 1);
    EXPECT_LT(packed.size(), text.size() / 4);
    std::string back;
    ASSERT_TRUE(RawInflate(packed, text.size(), back));
    EXPECT_EQ(back, text);
    EXPECT_FALSE(RawInflate(packed, text.size() - 1, back));                // past the limit
    EXPECT_FALSE(RawInflate(packed.substr(0, packed.size() / 2), 1 << 20, back));  // cut short
    EXPECT_FALSE(RawInflate("\x78\x9c not deflate", 1 << 20, back));
    ASSERT_TRUE(RawInflate(RawDeflate("", 1), 0, back));
    EXPECT_EQ(back, "");
}

}  // namespace
}  // namespace nc
