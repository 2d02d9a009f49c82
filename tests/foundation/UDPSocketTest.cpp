/*
 * Exercises the UDP sockets over real loopback traffic: child sockets used directly, a client with
 * a fixed remote, and a server that owns its child sockets. Sockets without a loop are waited on
 * with SocketReadable and read by hand; with a loop, the data handler reads, and the loop is
 * turned a limited number of times so that a lost datagram fails the test instead of hanging it.
 * The two tests of retries use a manual clock: advance brings the retry and report times, while
 * datagrams still need turns of runOnce.
 */
#include "foundation/UDPSockets.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <optional>

#include "platform/MainLoop.h"
#include "tests/support/OtherAccountListener.h"
#include "tests/support/PrivateNetwork.h"

namespace nc {
namespace {

// An open socket refuses changes to its binding, so the settings come before Open. A test that
// needs more of them, such as SetReusable, makes them before calling this, and reads the port from
// LocalPort afterwards.
void openLocal(TCustomUDPSocket& s) {
    s.SetMultiThreaded(true);
    s.SetBindingIP("127.0.0.1");
    s.Open();
}

std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(UDPSocket, DatagramsArriveWholeWithTheirSenderAndEmptyOnesAreDropped) {
    TUDPChildSocket receiver{nullptr}, sender{nullptr};
    openLocal(receiver);
    openLocal(sender);
    EXPECT_EQ(receiver.LocalIP(), "127.0.0.1");
    EXPECT_EQ(sender.SendTo("hello", 5, "127.0.0.1", receiver.LocalPort()), 5);
    EXPECT_EQ(sender.SendTo("", 0, "127.0.0.1", receiver.LocalPort()), 0);  // sends nothing
    ASSERT_TRUE(SocketReadable(receiver.Handle(), 5000));
    EXPECT_EQ(receiver.ReceiveLength(), 5);
    EXPECT_EQ(receiver.ReceiveLength(), 5);  // until it is read
    std::string ip;
    uint16_t port = 0;
    EXPECT_EQ(text(receiver.RecvFrom(5, ip, port)), "hello");
    EXPECT_EQ(ip, "127.0.0.1");
    EXPECT_EQ(port, sender.LocalPort());
    EXPECT_EQ(receiver.ReceiveLength(), 0);
}

TEST(UDPSocket, AnEmptyDatagramDoesNotHideTheOnesBehindIt) {
    TUDPChildSocket receiver{nullptr}, sender{nullptr};
    openLocal(receiver);
    openLocal(sender);
    uint8_t none = 0;
    // SendTo sends nothing for an empty buffer, so the empty datagram goes out through
    // SocketSendTo on the handle.
    ASSERT_EQ(SocketSendTo(sender.Handle(), &none, 0, ResolveHostAddress("127.0.0.1"), receiver.LocalPort()), 0);
    sender.SendTo("abc", 3, "127.0.0.1", receiver.LocalPort());
    ASSERT_TRUE(SocketReadable(receiver.Handle(), 5000));
    EXPECT_EQ(receiver.ReceiveLength(), 0);  // the empty one, taken and dropped
    // Taking the empty datagram moved the queue on. Had it stayed at the head, ReceiveLength would
    // return 0 again and "abc" would never be reached.
    ASSERT_TRUE(SocketReadable(receiver.Handle(), 5000));
    EXPECT_EQ(receiver.ReceiveLength(), 3);
    EXPECT_EQ(text(receiver.Recv(3)), "abc");
}

TEST(UDPSocket, SettingsThatNeedAClosedSocket) {
    TUDPChildSocket s{nullptr};
    EXPECT_THROW(s.SendTo("x", 1, "127.0.0.1", 9), Exception);
    openLocal(s);
    // The port and the address differ from the current ones, so a setter that skipped unchanged
    // values would still have to refuse them. FAIL leaves the test at the first setter that is
    // accepted.
    for (auto change : std::initializer_list<std::function<void()>>{
             [&] { s.SetBindingPort(uint16_t(s.BindingPort() + 1)); }, [&] { s.SetBindingIP("0.0.0.0"); },
             [&] { s.SetTimeToLive(4); }, [&] { s.SetReusable(true); }}) {
        try {
            change();
            FAIL();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Cannot perform this operation while active");
        }
    }
    s.Close();
    try {
        s.SendTo("x", 1, "127.0.0.1", 9);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Socket is not active");
    }
}

TEST(UDPSocket, BindingAPortInUseNeedsReuseOnBothSides) {
    TUDPChildSocket a{nullptr}, b{nullptr};
    openLocal(a);
    b.SetBindingIP("127.0.0.1");
    b.SetBindingPort(a.LocalPort());
    try {
        b.Open();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Error binding socket");
    }
    // The first pair asks for reuse on neither side, this one on both. Each socket asks before it
    // opens, as the setting is refused afterwards.
    TUDPChildSocket c{nullptr}, d{nullptr};
    c.SetReusable(true);
    openLocal(c);
    d.SetReusable(true);
    d.SetBindingIP("127.0.0.1");
    d.SetBindingPort(c.LocalPort());
    EXPECT_NO_THROW(d.Open());
}

TEST(UDPClientSocket, SendsToItsRemoteAndKeepsItAcrossOpen) {
    TUDPChildSocket receiver{nullptr};
    openLocal(receiver);
    TUDPClientSocket client{nullptr};
    client.SetMultiThreaded(true);
    client.SetRemoteIP("localhost");
    client.SetRemotePort(receiver.LocalPort());
    client.SetActive(true);
    // The name is handed back as it was given, not as the address it resolves to.
    EXPECT_EQ(client.RemoteIP(), "localhost");
    try {
        // The remote is fixed while the client is active, and its refusal says "connected" where
        // the binding settings say "active".
        client.SetRemotePort(1);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot perform this operation while connected");
    }
    EXPECT_EQ(client.Send(std::vector<uint8_t>{'h', 'i'}), 2);
    ASSERT_TRUE(SocketReadable(receiver.Handle(), 5000));
    EXPECT_EQ(text(receiver.Recv(receiver.ReceiveLength())), "hi");
}

TEST(UDPServerSocket, ReportsEveryDatagramOnTheLoopThread) {
    TMainLoop loop;
    TUDPServerSocket server(&loop);
    // Port 0 lets the system pick a free one, which the senders below read from the child socket.
    server.AddBinding("127.0.0.1", 0, false);
    std::vector<std::string> got;
    server.SetOnData([&](TUDPServerSocket&, TUDPChildSocket& child) {
        EXPECT_TRUE(loop.isLoopThread());
        std::string ip;
        uint16_t port;
        // The handler takes the datagram itself; ReceiveLength gives the size to ask for.
        got.push_back(text(child.RecvFrom(child.ReceiveLength(), ip, port)));
    });
    server.SetActive(true);
    ASSERT_EQ(server.ChildSocketCount(), 1);
    try {
        // One binding makes one child, so index 1 is the first out of range.
        server.GetChildSockets(1);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (1)");
    }
    TUDPChildSocket sender{nullptr};
    openLocal(sender);
    sender.SendTo("one", 3, "127.0.0.1", server.GetChildSockets(0).LocalPort());
    sender.SendTo("two", 3, "127.0.0.1", server.GetChildSockets(0).LocalPort());
    // Both datagrams may be handled in one turn or in separate ones, so the loop turns until two
    // have come, at most 20 times.
    for (int i = 0; i < 20 && got.size() < 2; ++i) loop.runOnce(500);
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two"}));
    server.SetActive(false);
    EXPECT_EQ(server.ChildSocketCount(), 0);
}

// A socket whose binding fails a given number of times, as when its port was taken meanwhile.
class TFlakySocket : public TUDPChildSocket {
public:
    using TUDPChildSocket::TUDPChildSocket;
    // How many of the coming calls of Open throw; each throw takes one off.
    int failures = 0;
    int opens = 0;
    void Open() override {
        // Counted before the throw, so opens includes the failed attempts.
        ++opens;
        if (failures > 0) {
            --failures;
            throw Exception("Error binding socket");
        }
        TUDPChildSocket::Open();
    }
};

TEST(UDPSocket, ASocketThatCannotBeReopenedAfterAnErrorIsRetriedUntilItListensAgain) {
    TManualClock clock;
    TMainLoop loop(clock);
    TFlakySocket listener(&loop);
    listener.SetBindingIP("127.0.0.1");
    int datagrams = 0;
    listener.SetOnData([&](TCustomUDPSocket& s) {
        std::string ip;
        uint16_t port;
        s.RecvFrom(s.ReceiveLength(), ip, port);
        ++datagrams;
    });
    // Opened once to learn a free port, then closed and bound to that number. The reopening then
    // has to come back on the same port, which the check of LocalPort below relies on.
    listener.Open();
    const uint16_t port = listener.LocalPort();
    listener.Close();
    listener.SetBindingPort(port);
    listener.Open();

    // A send to a closed port makes the next receive report the refusal (to a connected socket),
    // which reopens the socket.
    TUDPChildSocket closed{nullptr};
    // Opened and closed again to get a port number on which nothing listens.
    openLocal(closed);
    const uint16_t closedPort = closed.LocalPort();
    closed.Close();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(closedPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Connected behind the class's back, through the handle. A connected UDP socket takes
    // datagrams from its peer alone, so "again" from another sender can arrive at the end just
    // because the reopening replaced this socket.
    ASSERT_EQ(connect(listener.Handle(), reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ASSERT_EQ(send(listener.Handle(), "x", 1, 0), 1);
    // Set after the two opens above. The reopening at the error fails as the third open, the first
    // retry as the fourth, and the second retry succeeds as the fifth, which is why opens ends at
    // 5.
    listener.failures = 2;
    for (int i = 0; i < 50 && !listener.ReopenPending(); ++i) loop.runOnce(100);
    ASSERT_TRUE(listener.ReopenPending());
    EXPECT_FALSE(listener.Active());

    loop.advance(TCustomUDPSocket::ReopenRetryMs);  // fails once more
    EXPECT_FALSE(listener.Active());
    loop.advance(TCustomUDPSocket::ReopenRetryMs);
    ASSERT_TRUE(listener.Active());
    EXPECT_FALSE(listener.ReopenPending());
    EXPECT_EQ(listener.LocalPort(), port);
    EXPECT_EQ(listener.opens, 5);

    TUDPChildSocket sender{nullptr};
    openLocal(sender);
    sender.SendTo("again", 5, "127.0.0.1", port);
    for (int i = 0; i < 50 && datagrams == 0; ++i) loop.runOnce(100);
    EXPECT_EQ(datagrams, 1);
}

// A port another account bound first (any account may, while the server is not there) is waited
// for by a socket that has somewhere to say so: the server starts all the same, says who holds the
// port soon and then once a period, takes the port within a retry of its being free and serves
// from then on. Whose it is is found off the loop, so the start goes on without it. A socket with
// nowhere to say so fails as it always did.
TEST(UDPServerSocket, APortAnotherAccountHoldsIsNamedOffTheLoopAndTakenOnceFree) {
    constexpr uid_t Guest = 54321;
    constexpr uint16_t Port = 8000;
    // Faults are gathered as text and compared once outside the private network, so a fault with
    // one guest address does not keep the other from being tried.
    std::vector<std::string> failures;
    const bool isolated = test::InPrivateNetwork([&] {
        for (const char* guestAt : {"127.0.0.1", "::"}) {
            const bool ipv4Held = std::string(guestAt) == "127.0.0.1";
            // Kept in an optional so that reset can free the port midway, while the server goes
            // on.
            std::optional<test::TOtherAccountUdpHolder> guest(std::in_place, Guest, guestAt, Port);
            // Has neither a loop nor a held handler, so its start must throw instead of waiting.
            TUDPServerSocket failing(nullptr);
            failing.AddBinding("0.0.0.0", Port, true);
            try {
                failing.SetActive(true);
                failures.push_back(std::string(guestAt) + ": opened without a handler");
            } catch (const Exception& e) {
                if (e.Message() != "Error binding socket") failures.push_back(e.Message());
            }

            TManualClock clock;
            TMainLoop loop(clock);
            TUDPServerSocket server(&loop);
            server.AddBinding("0.0.0.0", Port, true);
            std::vector<std::string> said;
            server.SetOnHeld([&](const TUdpSocket& s, const std::string& holders) {
                // While a part is missing the holders are noted, and "whole" once nothing is.
                said.push_back(s.Missing() ? holders : "whole");
            });
            // What has been said once count sayings came, or turns of the loop went by without.
            const auto sayings = [&](size_t count, int turns = 400) {
                // Stops as soon as count is reached. A check that nothing more is said uses up all
                // its turns, so those calls pass 20 instead of 400.
                for (int i = 0; i < turns && said.size() < count; ++i) loop.runOnce(50);
                return said.size();
            };
            int datagrams = 0;
            server.SetOnData([&](TUDPServerSocket&, TUDPChildSocket& c) {
                std::string ip;
                uint16_t port;
                c.RecvFrom(c.ReceiveLength(), ip, port);
                ++datagrams;
            });
            // Taken before the start, so the comparison further down covers the start and both
            // reports.
            const size_t walks = SocketListWalks();
            server.SetActive(true);
            TUDPChildSocket& child = server.GetChildSockets(0);
            if (!said.empty()) failures.push_back(fmt::format("{}: named within the start", guestAt));
            const std::string held = fmt::format("UDP port {} on {} is held by uid {}", Port,
                                                 ipv4Held ? "127.0.0.1" : "[::]", Guest);
            // Passes with exactly one saying, the expected text, an activity opposite to ipv4Held,
            // and a child that waits.
            if (sayings(1) != 1 || said != std::vector<std::string>{held} || child.Active() == ipv4Held || !child.Waiting())
                failures.push_back(fmt::format("{}: at the start {} {}", guestAt, fmt::join(said, "|"), child.Active()));
            // Goes one retry at a time and stops short of a full report period. If a retry were 1
            // and the period 5, it would advance 4 times, and the single retry after the next
            // check would complete the period.
            for (int64_t waited = 0; waited + TCustomUDPSocket::ReopenRetryMs < TCustomUDPSocket::HeldReportMs;
                 waited += TCustomUDPSocket::ReopenRetryMs)
                loop.advance(TCustomUDPSocket::ReopenRetryMs);
            if (sayings(2, 20) != 1) failures.push_back(fmt::format("{}: said {} times in a period", guestAt, said.size()));
            loop.advance(TCustomUDPSocket::ReopenRetryMs);
            if (sayings(2) != 2 || said.back() != held)
                failures.push_back(fmt::format("{}: said {} times in a period and a retry", guestAt, said.size()));
            if (SocketListWalks() != walks) failures.push_back(fmt::format("{}: the loop's thread walked", guestAt));

            guest.reset();
            // One retry is enough, and "whole" is checked without further turns of the loop, so it
            // has to be said within this advance.
            loop.advance(TCustomUDPSocket::ReopenRetryMs);
            if (said.back() != "whole" || !child.Active() || child.Waiting() || server.GetChildSockets(0).LocalPort() != Port)
                failures.push_back(fmt::format("{}: not taken once free: {}", guestAt, said.back()));
            const int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            SocketSendTo(sender, "x", 1, htonl(INADDR_LOOPBACK), Port);
            close(sender);
            for (int i = 0; i < 50 && datagrams == 0; ++i) loop.runOnce(100);
            if (datagrams != 1) failures.push_back(fmt::format("{}: {} datagrams served", guestAt, datagrams));
            loop.advance(TCustomUDPSocket::HeldReportMs);
            // Three in all: the holder named twice, then "whole". Another full period must add
            // nothing.
            if (sayings(4, 20) != 3) failures.push_back(fmt::format("{}: said more once whole", guestAt));
        }
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(failures, std::vector<std::string>{});
}

}  // namespace
}  // namespace nc
