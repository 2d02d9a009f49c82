/*
 * Runs client, server and child TCP sockets, and the handler that finishes closing connections,
 * against real loopback connections. Listeners bind port 0, so the system picks a port that
 * ListeningPort then reports. Where a socket is multithreaded, the test drives it: it waits with
 * SocketReadable and then calls SyncWork, Active or a read. Otherwise a TMainLoop, which the test
 * turns by hand with runOnce, polls the socket and fires its events. The close handler gets a
 * manual clock, so its timeout is tested without waiting.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "LoopbackPeer.h"
#include "foundation/CloseHandler.h"
#include "foundation/WLBSockets.h"
#include "platform/MainLoop.h"
#include "platform/Process.h"
#include "tests/support/Eventually.h"
#include "tests/support/TestThread.h"

namespace nc {
namespace {

using test::TLoopbackPair;
using test::TPeer;

// Asks for port 0, lets the system choose, and reads the number while the listener is still open.
// The return value is copied before s is destroyed, so the caller gets a port whose listener has
// just gone.
uint16_t freePort() {
    TTCPServerSocket s(nullptr);
    s.SetMultiThreaded(true);
    s.AddBinding("127.0.0.1", 0);
    s.SetActive(true);
    return s.ListeningPort(0);  // closed again when s goes
}

TEST(TCPClientSocket, ConnectFailuresLeaveItClosed) {
    TTCPClientSocket client(nullptr, TListeners::Anyone());
    client.SetRemoteIP("127.0.0.1");
    uint16_t port = freePort();
    client.SetRemotePort(port);
    try {
        client.Connect();
        FAIL() << "connected to a closed port";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Error connecting to port " + std::to_string(port) + " on 127.0.0.1");
    }
    // The error code can still be read after the exception, while the handle is back at its
    // invalid value: a failed Connect leaves no descriptor in the object.
    EXPECT_EQ(client.LastError(), ECONNREFUSED);
    EXPECT_FALSE(client.Active());
    EXPECT_EQ(client.Handle(), INVALID_SOCKET_HANDLE);

    client.SetRemoteIP("");
    try {
        client.Connect();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot resolve host name ");
    }
}

TEST(TCPClientSocket, ConnectsAndKeepsTheHostAsGiven) {
    TTCPServerSocket server(nullptr);
    server.SetMultiThreaded(true);
    server.AddBinding("127.0.0.1", 0);
    server.SetActive(true);
    TTCPClientSocket client(nullptr, TListeners::Anyone());
    client.SetRemoteIP("localhost");
    client.SetRemotePort(server.ListeningPort(0));
    client.SetActive(true);
    EXPECT_TRUE(client.Active());
    // The host stays the text that was set, although connecting resolved it; the local end is
    // reported as a numeric address.
    EXPECT_EQ(client.RemoteIP(), "localhost");
    EXPECT_EQ(client.LocalIP(), "127.0.0.1");
    // The remote port can't change under an open connection, so the setter throws until the socket
    // is closed.
    EXPECT_THROW(client.SetRemotePort(1), Exception);
    EXPECT_EQ(client.Send("ping", 4, 1000), 4);
    client.SetActive(false);
    EXPECT_FALSE(client.Active());
    client.SetRemotePort(1);  // allowed again once closed
}

TEST(TCPSocket, PeerCloseFiresDisconnectedOnceAndCloses) {
    TLoopbackPair pair;
    int disconnected = 0;
    pair.child->SetOnDisconnected([&](TCustomTCPSocket&) { ++disconnected; });
    EXPECT_TRUE(pair.child->Active());
    pair.peer->Close();
    // Waits until the peer's close has arrived here. Without this, Active could poll too early and
    // still find the connection open.
    ASSERT_TRUE(SocketReadable(pair.child->Handle(), 5000));
    EXPECT_FALSE(pair.child->Active());  // reading Active polls the socket
    // The Active call above has already noticed the close and fired the event, so SyncWork finds a
    // closed socket and the count must stay at one.
    EXPECT_FALSE(pair.child->SyncWork());
    EXPECT_EQ(disconnected, 1);
    EXPECT_EQ(pair.child->Handle(), INVALID_SOCKET_HANDLE);
}

TEST(TCPSocket, OnDataFiresOncePerArrivalUntilRead) {
    TMainLoop loop;
    TLoopbackPair pair(&loop);
    int events = 0, disconnected = 0;
    pair.child->SetOnData([&](TCustomTCPSocket&) { ++events; });
    pair.child->SetOnDisconnected([&](TCustomTCPSocket&) { ++disconnected; });
    pair.child->SetMultiThreaded(false);  // the loop polls it now
    // The handler only counts and doesn't read, so these bytes stay pending while the next ones
    // arrive.
    pair.peer->Send("abc");
    loop.runOnce(5000);
    EXPECT_EQ(events, 1);
    pair.peer->Send("def");
    // No event is expected, so this turn gets a short timeout; the turns that wait for an event
    // get 5000 ms.
    loop.runOnce(50);
    EXPECT_EQ(events, 1);  // the handler has not read yet
    // Takes both arrivals, 3 + 3 bytes, in one read. Emptying the socket is what lets the next
    // arrival raise an event again.
    auto got = pair.child->Recv(6);
    EXPECT_EQ(std::string(got.begin(), got.end()), "abcdef");
    pair.peer->Send("g");
    loop.runOnce(5000);
    EXPECT_EQ(events, 2);
    EXPECT_EQ(pair.child->Recv(1).size(), 1u);
    pair.peer->Close();
    // The close may not be seen in the first turn of the loop, so it gets up to ten turns of 500
    // ms and stops at the first event.
    for (int i = 0; i < 10 && disconnected == 0; ++i) loop.runOnce(500);
    EXPECT_EQ(disconnected, 1);
    EXPECT_FALSE(pair.child->Active());
}

TEST(TCPSocket, ReadLineFindsASeparatorSplitAcrossArrivals) {
    TLoopbackPair pair;
    // Ends with three of the four separator bytes. The fourth comes with the next arrival, so a
    // search through each arrival alone would never find the separator.
    pair.peer->Send("GET / HTTP/1.1\r\n\r");
    // The rest comes once the reader has taken the first part and waits for more.
    const pid_t reader = gettid();
    // Sends only once the reader thread is blocked in a poll system call. Sent earlier, both parts
    // could arrive in one read and the split would go untested.
    test::TTestThread rest([&] {
        EXPECT_TRUE(test::eventually([&] { return test::blockedIn(reader, {SYS_poll, SYS_ppoll}); }));
        pair.peer->Send("\nnext");
    });
    std::string line;
    ASSERT_TRUE(pair.child->ReadLine(line, 5000, "\r\n\r\n"));
    EXPECT_EQ(line, "GET / HTTP/1.1");
    rest.join();
    // What follows the separator stays for the next read.
    auto next = pair.child->Recv(4);
    EXPECT_EQ(std::string(next.begin(), next.end()), "next");
}

TEST(TCPSocket, ReadLineGivesBackWhatCameWithoutASeparator) {
    TLoopbackPair pair;
    pair.peer->Send("xyz");
    std::string line;
    // When the time runs out the result is false, yet line holds the bytes that came. They have
    // been taken from the socket, so nothing is left to receive.
    EXPECT_FALSE(pair.child->ReadLine(line, 100, "\r\n"));
    EXPECT_EQ(line, "xyz");
    EXPECT_EQ(pair.child->ReceiveLength(), 0);
    try {
        pair.child->ReadLine(line, 100, "");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Separator cannot be blank");
    }
}

TEST(TCPSocket, SendStopsAtItsDeadlineWhenThePeerDoesNotRead) {
    TLoopbackPair pair;
    // 64 MiB is meant to be far more than the socket buffers of both ends take, so with a peer
    // that never reads, Send can't finish and must stop at its 200 ms. It then returns the count
    // sent so far, which lies between zero and the full size.
    std::vector<uint8_t> big(64 * 1024 * 1024, 'x');
    int sent = pair.child->Send(big, 200);
    EXPECT_GT(sent, 0);
    EXPECT_LT(size_t(sent), big.size());
    EXPECT_EQ(pair.child->LastError(), 0);  // the deadline ended it, not an error
}

TEST(TCPSocket, NagleDelayOffSetsNoDelayOnTheConnection) {
    TLoopbackPair pair;
    // Asks the kernel for the option on the live descriptor, so the test sees what is really set.
    // The two senses are opposite: a Nagle delay that is on means TCP_NODELAY is 0.
    auto noDelay = [&] {
        int v = 0;
        socklen_t len = sizeof v;
        getsockopt(pair.child->Handle(), IPPROTO_TCP, TCP_NODELAY, &v, &len);
        return v != 0;
    };
    EXPECT_FALSE(noDelay());
    pair.child->SetNagleDelay(false);
    EXPECT_TRUE(noDelay());
    pair.child->SetNagleDelay(true);
    EXPECT_FALSE(noDelay());
}

TEST(TCPServerSocket, ConnectionsBeyondTheLimitOrRefusedAreClosedAtOnce) {
    TTCPServerSocket server(nullptr);
    server.SetMultiThreaded(true);
    server.AddBinding("127.0.0.1", 0);
    server.SetMaxConnections(2);
    server.SetActive(true);
    int events = 0;
    bool accept = true;
    // The handler decides through its last parameter. It reads accept by reference, so the test
    // can switch from accepting to refusing later on.
    server.SetOnClientConnected([&](TTCPServerSocket&, TTCPChildSocket*, bool& accepted) {
        ++events;
        accepted = accept;
    });
    // Waits for the pending connection before the single SyncWork; without the wait, SyncWork
    // could run before there is anything to accept.
    auto acceptOne = [&](TPeer&) {
        ASSERT_TRUE(SocketReadable(server.Handles()[0], 5000));
        server.SyncWork();
    };
    TPeer a(server.ListeningPort(0));
    acceptOne(a);
    TPeer b(server.ListeningPort(0));
    acceptOne(b);
    EXPECT_EQ(server.ConnectionCount(), 2);
    // The system completes this connection through the listen queue, so the peer does connect; the
    // server then closes it without asking the handler.
    TPeer c(server.ListeningPort(0));
    acceptOne(c);
    EXPECT_EQ(events, 2);  // no event for the third
    EXPECT_EQ(server.ConnectionCount(), 2);
    EXPECT_EQ(c.ReceiveAll(5000), "");  // closed
    // With two connections the valid indexes are 0 and 1, so 2 is the first one out of range.
    EXPECT_THROW(server.GetConnections(2), Exception);

    // A maximum of 0 means no limit: with two connections open, the next one reaches the handler
    // again. Its closing is thus due to the handler's refusal and not to the limit.
    server.SetMaxConnections(0);
    accept = false;
    TPeer d(server.ListeningPort(0));
    acceptOne(d);
    EXPECT_EQ(events, 3);
    EXPECT_EQ(server.ConnectionCount(), 2);  // the refused one was freed
    EXPECT_EQ(d.ReceiveAll(5000), "");
    server.SetActive(false);
    EXPECT_EQ(server.ConnectionCount(), 0);
}

TEST(TCPServerSocket, TheLoopAcceptsWhenNotMultiThreaded) {
    TMainLoop loop;
    TTCPServerSocket server(&loop);
    server.AddBinding("127.0.0.1", 0);
    // Each binding gets its own listener and its own port, read by its index, so the loop has two
    // listeners to serve.
    server.AddBinding("127.0.0.1", 0);
    std::vector<std::unique_ptr<TTCPChildSocket>> children;
    server.SetOnClientConnected([&](TTCPServerSocket&, TTCPChildSocket* child, bool&) {
        EXPECT_TRUE(loop.isLoopThread());
        children.emplace_back(child);
    });
    server.SetActive(true);
    TPeer a(server.ListeningPort(0)), b(server.ListeningPort(1));
    // The two connections may be accepted in different turns, so the loop runs until both have
    // come, at most 20 turns.
    for (int i = 0; i < 20 && children.size() < 2; ++i) loop.runOnce(500);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_FALSE(children[0]->MultiThreaded());  // children poll the way their server does
    server.SetActive(false);
    EXPECT_EQ(server.ConnectionCount(), 0);
    // The unique_ptrs must give up their pointers here, or they would delete the children a second
    // time.
    for (auto& c : children) (void)c.release();  // the server freed them
}

TEST(TCPServerSocket, ABoundPortRefusesASecondListener) {
    TTCPServerSocket first(nullptr);
    first.SetMultiThreaded(true);
    first.AddBinding("127.0.0.1", 0);
    first.SetActive(true);
    uint16_t port = first.ListeningPort(0);
    TTCPServerSocket second(nullptr);
    second.SetMultiThreaded(true);
    // The binding that succeeds comes first on purpose: when the second one fails, a listener is
    // already open and has to be undone.
    second.AddBinding("127.0.0.1", 0);
    second.AddBinding("127.0.0.1", port);
    try {
        second.SetActive(true);
        FAIL();
    } catch (const Exception& e) {
        // The message names the account that holds the port. Both listeners live in this process,
        // so it is the account the test runs under.
        EXPECT_EQ(e.Message(), "Cannot bind to TCP port " + std::to_string(port) +
                                   " on IP Address 127.0.0.1: Address already in use (" + AccountText(geteuid()) +
                                   " listens on it)");
    }
    EXPECT_FALSE(second.Active());
    EXPECT_TRUE(second.Handles().empty());  // the first binding's listener is closed again
    EXPECT_FALSE(IsTCPPortAvailable(port));
    first.SetActive(false);
    EXPECT_TRUE(IsTCPPortAvailable(port));
}

// "::" takes every IPv6 address of the port and IPv6 alone, beside a listener on the IPv4 ones;
// while both listen, nobody takes a single address of either family.
TEST(TCPServerSocket, AListenerOnEveryIPv6AddressSitsBesideOneOnEveryIPv4Address) {
    if (!IPv6Available()) GTEST_SKIP() << "no IPv6 on this machine";
    TTCPServerSocket server(nullptr);
    server.SetMultiThreaded(true);
    // This first activation only finds a port number, which both address families then share.
    server.AddBinding("0.0.0.0", 0);
    server.SetActive(true);
    const uint16_t port = server.ListeningPort(0);
    server.SetActive(false);
    // Port 0 would bring a new number at the next activation, so the one just found is fixed in
    // the binding.
    server.Bindings()[0].Port = port;
    server.AddBinding("::", port);
    server.SetActive(true);
    EXPECT_EQ(server.ListeningPort(0), port);
    EXPECT_EQ(server.ListeningPort(1), port);
    // Tries an IPv4 address, an IPv6 address and an IPv4 address written in IPv6 form; each must
    // collide with one of the two listeners.
    for (const char* address : {"127.0.0.1", "::1", "::ffff:127.0.0.1"}) {
        TTCPServerSocket other(nullptr);
        other.SetMultiThreaded(true);
        other.AddBinding(address, port);
        EXPECT_THROW(other.SetActive(true), Exception) << address;
    }
    // An IPv6 client is accepted there and seen with its IPv6 address.
    const TNetAddress loopback6 = ResolveHostAddresses("::1", true).at(0);
    const int client = CreateStreamSocket(loopback6, false);
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(port);
    to.sin6_addr = in6addr_loopback;
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    // Handles follow the order of the bindings, so index 1 is the listener on "::".
    ASSERT_TRUE(SocketReadable(server.Handles()[1], 5000));
    const int accepted = AcceptSocket(server.Handles()[1]);
    std::string ip;
    uint16_t peerPort = 0;
    ASSERT_TRUE(PeerAddress(accepted, ip, peerPort));
    EXPECT_EQ(ip, "::1");
    // Reuses both variables for the server's own end, so the port must now be the listening port
    // and not the client's.
    ASSERT_TRUE(LocalAddress(accepted, ip, peerPort));
    EXPECT_EQ(ip, "::1");
    EXPECT_EQ(peerPort, port);
    CloseSocket(accepted);
    CloseSocket(client);
}

// A connected pair of plain descriptors: [0] is the server's end.
std::array<int, 2> tcpPair(TTCPServerSocket& listener) {
    auto peer = std::make_unique<TPeer>(listener.ListeningPort(0));
    EXPECT_TRUE(SocketReadable(listener.Handles()[0], 5000));
    int server = AcceptSocket(listener.Handles()[0]);
    // The peer object is destroyed on return and closes its descriptor. The duplicate keeps the
    // connection open, and the caller has to close it.
    int client = dup(peer->Fd());
    return {server, client};
}

TEST(CloseHandler, ClosesWhenThePeerClosesOrAfterFiveSeconds) {
    TTCPServerSocket listener(nullptr);
    listener.SetMultiThreaded(true);
    listener.AddBinding("127.0.0.1", 0);
    listener.SetActive(true);
    TManualClock clock;
    TCloseHandler handler(clock, false);

    // Two connections for the two ways a close ends: one peer goes on sending, the other closes.
    auto [talkative, talker] = tcpPair(listener);
    auto [polite, leaver] = tcpPair(listener);
    for (int fd : {talkative, polite}) {
        ShutdownSocket(fd, true);
        handler.AddSocket(fd);
    }
    // Incoming data is not the end of the stream, so after this poll both sockets must still be
    // waiting.
    SocketSend(talker, "more", 4);
    handler.PollSockets();
    EXPECT_EQ(handler.Count(), 2u);
    close(leaver);
    ASSERT_TRUE(SocketReadable(polite, 5000));
    handler.PollSockets();
    EXPECT_EQ(handler.Count(), 1u);  // the peer's close ended it
    SocketSend(talker, "still", 5);
    // Exactly at the timeout the socket is still kept; one millisecond more ends it. The limit is
    // thus the last moment that still counts as in time.
    clock.Advance(TCloseHandler::CloseTimeoutMs);
    handler.PollSockets();
    EXPECT_EQ(handler.Count(), 1u);
    clock.Advance(1);
    handler.PollSockets();
    EXPECT_EQ(handler.Count(), 0u);  // cut off however much the peer still sends
    close(talker);
}

TEST(CloseHandler, ItsThreadFinishesAClosedConnection) {
    TLoopbackPair pair;
    pair.child->Close();
    // The peer sees the graceful close (end of stream, not a reset) once the send side is shut.
    EXPECT_EQ(pair.peer->ReceiveAll(5000), "");
    // recv returns 0 at an orderly end of stream but -1 after a reset, so this tells the two
    // apart.
    char byte;
    EXPECT_EQ(recv(pair.peer->Fd(), &byte, 1, 0), 0);
}

}  // namespace
}  // namespace nc
