// The tunnel handler's pool and server choice against tunnel servers and a directory on loopback
// addresses, on a manual clock: the fake servers move the clock by their ping delay before they
// answer, so measured pings and expiries are exact.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/MainLoop.h"
#include "platform/Sockets.h"
#include "publisher/TunnelHandler.h"
#include "tests/foundation/LoopbackPeer.h"
#include "tests/support/OtherAccountListener.h"
#include "tests/support/TempDataDir.h"

namespace nc {
namespace {

// A tunnel server or the directory on one loopback address: answers "Ping" after moving the clock
// by its delay (or with an empty line), "Servers" with its list, records "Register" lines and keeps
// "Publish" connections open until the publisher closes them.
class FakeTunnelPeer {
public:
    FakeTunnelPeer(const std::string& ip, uint16_t port, TManualClock& clock) : clock_(clock) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
        bound_ = bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listener_, 64) == 0;
        socklen_t len = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        if (bound_) thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
    }
    ~FakeTunnelPeer() {
        thread_.request_stop();
        if (thread_.joinable()) thread_.join();
        for (auto& c : connections_) close(c.fd);
        close(listener_);
    }
    bool Bound() const { return bound_; }
    uint16_t Port() const { return port_; }

    int64_t PingDelayMs = 0;
    bool EmptyPingLine = false;
    std::string ServerList;

    // Hands an idle published connection over to the test, which then owns it; -1 when none came.
    int TakePublished() {
        std::unique_lock lock(lock_);
        ++wanted_;
        handed_.wait_for(lock, std::chrono::seconds(10), [&] { return !taken_.empty(); });
        if (taken_.empty()) {
            --wanted_;
            return -1;
        }
        int fd = taken_.front();
        taken_.erase(taken_.begin());
        return fd;
    }

    int Publishes() const { return publishes_; }
    int OpenPublished() const { return openPublished_; }
    std::vector<std::string> Registrations() {
        std::lock_guard lock(lock_);
        return registrations_;
    }

private:
    struct Conn {
        int fd;
        std::string in;
        bool published = false;
    };
    void serve(std::stop_token stop) {
        while (!stop.stop_requested()) {
            handOver();
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (auto& c : connections_) fds.push_back({c.fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 20) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) connections_.push_back({fd, {}, false});
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                Conn& c = connections_[i - 1];
                char buffer[4096];
                ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    if (c.published) --openPublished_;
                    close(c.fd);
                    c.fd = -1;
                    continue;
                }
                c.in.append(buffer, size_t(n));
                size_t end;
                while ((end = c.in.find("\r\n")) != std::string::npos) {
                    std::string line = c.in.substr(0, end);
                    c.in.erase(0, end + 2);
                    handle(c, line);
                }
            }
            std::erase_if(connections_, [](const Conn& c) { return c.fd < 0; });
        }
    }
    void handOver() {
        std::lock_guard lock(lock_);
        for (auto& c : connections_) {
            if (wanted_ == 0) break;
            if (!c.published || !c.in.empty()) continue;
            char byte;
            const ssize_t n = recv(c.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) continue;  // closed by the publisher
            taken_.push_back(std::exchange(c.fd, -1));
            --openPublished_;
            --wanted_;
            handed_.notify_all();
        }
        std::erase_if(connections_, [](const Conn& c) { return c.fd < 0; });
    }
    void handle(Conn& c, const std::string& line) {
        if (line == "Ping") {
            clock_.Advance(PingDelayMs);
            std::string answer = EmptyPingLine ? "\r" : "Pong\r";
            send(c.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        } else if (line == "Servers") {
            send(c.fd, ServerList.data(), ServerList.size(), MSG_NOSIGNAL);
            shutdown(c.fd, SHUT_WR);
        } else if (line.starts_with("Register ")) {
            std::lock_guard lock(lock_);
            registrations_.push_back(line);
        } else if (line.starts_with("Publish ")) {
            c.published = true;
            ++publishes_;
            ++openPublished_;
        }
    }

    TManualClock& clock_;
    int listener_ = -1;
    bool bound_ = false;
    uint16_t port_ = 0;
    std::vector<Conn> connections_;  // the serving thread's
    std::atomic<int> publishes_{0}, openPublished_{0};
    std::mutex lock_;
    std::vector<std::string> registrations_;
    int wanted_ = 0;
    std::vector<int> taken_;
    std::condition_variable handed_;
    std::jthread thread_;
};

// A listening Unix socket in place of the database server's relay socket.
class UnixListener {
public:
    explicit UnixListener(const std::string& path) : path_(path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        path.copy(a.sun_path, sizeof a.sun_path - 1);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 16);
    }
    ~UnixListener() {
        close(fd_);
        unlink(path_.c_str());
    }
    const std::string& Path() const { return path_; }
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
    std::string path_;
};

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

void sendAll(int fd, const std::string& data) {
    for (size_t sent = 0; sent < data.size();) {
        ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += size_t(n);
    }
}

class TunnelHandlerTest : public ::testing::Test {
protected:
    // Tunnel servers share one port on their own addresses; the first free one is taken.
    void MakePeers(size_t servers) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            peers_.clear();
            directory_ = std::make_unique<FakeTunnelPeer>("127.0.0.10", 0, clock_);
            uint16_t port = directory_->Port();
            bool ok = directory_->Bound();
            for (size_t i = 0; ok && i < servers; ++i) {
                peers_.push_back(std::make_unique<FakeTunnelPeer>("127.0.0." + std::to_string(2 + i), port, clock_));
                ok = peers_.back()->Bound();
            }
            if (ok) return;
        }
        FAIL() << "no common free port for the fake tunnel servers";
    }

    TTunnelOptions Options() {
        TTunnelOptions o;
        o.DirectoryHost = "127.0.0.10";
        o.TunnelServerPort = directory_->Port();
        o.MaxParallelPings = 1;  // the shared clock measures one ping at a time
        return o;
    }

    std::unique_ptr<TTunnelHandler> Make(TTunnelOptions options) {
        TTunnelServices s;
        s.ReadPublisherKey = [] { return std::string("KEY0123456789ABCDEFG"); };
        s.CheckCredentials = [](const std::string&, const std::string&) { return lvAccepted; };
        s.Trace = [this](const std::string& line) {
            if (line == "Starting...") starts_.push_back(clock_.NowMs());
        };
        s.Warning = [this](const std::string& line) { warnings_.push_back(line); };
        return std::make_unique<TTunnelHandler>(loop_, std::move(options), std::move(s));
    }

    // Runs the loop until the condition holds, at most ten seconds of real time.
    template <class F>
    bool RunUntil(F condition) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop_.runOnce(10);
        }
        return true;
    }

    // A handler at one tunnel server with its idle spare, relaying to the listeners (the local web
    // server's at webPort, when given).
    std::unique_ptr<TTunnelHandler> Relay(uint16_t webPort = 0) {
        MakePeers(1);
        directory_->ServerList = "127.0.0.2";
        TTunnelOptions o = Options();
        o.LocalWebPort = webPort ? webPort : web_.Port();
        o.DataServiceSocket = dbserver_.Path();
        o.DataServiceUids = {uint32_t(geteuid())};
        auto handler = Make(o);
        if (!handler->Initialize()) return nullptr;
        if (!RunUntil([&] { return handler->CountIdleEntries() == 1 && peers_[0]->OpenPublished() == 1; })) return nullptr;
        return handler;
    }

    // The request a local server got (the connection it came on, its bytes up to the head's end).
    std::pair<int, std::string> Accepted(int listener) {
        if (!RunUntil([&] { return readable(listener); })) return {-1, ""};
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        std::string got;
        RunUntil([&] {
            char buffer[4096];
            while (readable(fd)) {
                ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                got.append(buffer, size_t(n));
            }
            return got.find("\r\n\r\n") != std::string::npos;
        });
        return {fd, got};
    }

    // What arrives on fd until its peer closes it (running the loop meanwhile).
    std::string ReadToClose(int fd) {
        std::string got;
        bool closed = false;
        RunUntil([&] {
            char buffer[4096];
            while (!closed && readable(fd)) {
                ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) closed = true;
                else got.append(buffer, size_t(n));
            }
            return closed;
        });
        return closed ? got : got + "(still open)";
    }

    test::TTempDataDir folder_;
    test::TLoopbackListener web_;
    UnixListener dbserver_{folder_.Path() + "relay.sock"};
    TManualClock clock_{1000000};
    TMainLoop loop_{clock_};
    std::unique_ptr<FakeTunnelPeer> directory_;
    std::vector<std::unique_ptr<FakeTunnelPeer>> peers_;
    std::vector<int64_t> starts_;
    std::vector<std::string> warnings_;
};

TEST_F(TunnelHandlerTest, TheFirstOfTheFastestAnsweringServersIsChosenAndRegistered) {
    MakePeers(4);
    directory_->ServerList = "127.0.0.5\r\n127.0.0.2\r127.0.0.3\n127.0.0.4\r\n";
    peers_[3]->EmptyPingLine = true;  // 127.0.0.5 answers at once, with nothing
    peers_[0]->PingDelayMs = 40;
    peers_[1]->PingDelayMs = 25;
    peers_[2]->PingDelayMs = 25;
    auto handler = Make(Options());
    ASSERT_TRUE(handler->Initialize());
    auto publishes = [&] {
        int sum = 0;
        for (const auto& p : peers_) sum += p->Publishes();
        return sum;
    };
    // The fake counts a "Publish" line a moment after the publisher sent it.
    ASSERT_TRUE(RunUntil(
        [&] { return handler->PoolSize() == 1 && publishes() == 1 && directory_->Registrations().size() == 1; }));
    EXPECT_EQ(handler->Server(), "127.0.0.3");
    EXPECT_EQ(directory_->Registrations(), std::vector<std::string>{"Register KEY0123456789ABCDEFG 127.0.0.3"});
    EXPECT_EQ(peers_[1]->Publishes(), 1);
    for (size_t i : {0, 2, 3}) EXPECT_EQ(peers_[i]->Publishes(), 0);
}

TEST_F(TunnelHandlerTest, AnIdleSpareExpiresAfterThirtySecondsAndIsReplaced) {
    MakePeers(1);
    directory_->ServerList = "127.0.0.2";
    auto handler = Make(Options());
    ASSERT_TRUE(handler->Initialize());
    ASSERT_TRUE(RunUntil([&] { return handler->PoolSize() == 1 && peers_[0]->OpenPublished() == 1; }));
    loop_.advance(29000);
    for (int i = 0; i < 20; ++i) loop_.runOnce(5);
    EXPECT_EQ(peers_[0]->Publishes(), 1);
    EXPECT_EQ(handler->PoolSize(), 1u);
    loop_.advance(1000);
    // The fake sees the new connection's "Publish" before the handler's loop has taken it in.
    ASSERT_TRUE(RunUntil([&] {
        return peers_[0]->Publishes() == 2 && peers_[0]->OpenPublished() == 1 &&
               directory_->Registrations().size() == 2 && handler->PoolSize() == 1;
    }));
    EXPECT_EQ(handler->Server(), "127.0.0.2");
    // The pool had emptied: the known server was kept and the publisher registered with it again.
    EXPECT_EQ(directory_->Registrations().size(), 2u);
}

TEST_F(TunnelHandlerTest, AFailedChoiceIsTriedAgainAfterGrowingPauses) {
    MakePeers(0);
    directory_->ServerList = "";  // the directory knows no server
    auto handler = Make(Options());
    ASSERT_TRUE(handler->Initialize());
    ASSERT_TRUE(RunUntil([&] { return starts_.size() == 1 && !handler->Selecting(); }));
    for (int64_t pause : {5000, 10000, 20000, 40000}) {
        loop_.advance(pause - 1);
        for (int i = 0; i < 10; ++i) loop_.runOnce(2);
        ASSERT_FALSE(handler->Selecting());
        size_t before = starts_.size();
        loop_.advance(1);
        ASSERT_TRUE(RunUntil([&] { return starts_.size() == before + 1 && !handler->Selecting(); })) << pause;
    }
    std::vector<int64_t> gaps;
    for (size_t i = 1; i < starts_.size(); ++i) gaps.push_back(starts_[i] - starts_[i - 1]);
    EXPECT_EQ(gaps, (std::vector<int64_t>{5000, 10000, 20000, 40000}));
    EXPECT_EQ(handler->PoolSize(), 0u);
}

TEST_F(TunnelHandlerTest, ThePauseBetweenChoicesStopsGrowingAtFiveMinutes) {
    MakePeers(0);
    TTunnelOptions o = Options();
    o.DirectoryHost = "127.0.0.10:1";  // nobody listens
    auto handler = Make(o);
    ASSERT_TRUE(handler->Initialize());
    for (int round = 0; round < 9; ++round) {
        // A choice that fails at once may be over before advance() returns.
        ASSERT_TRUE(RunUntil([&] { return starts_.size() == size_t(round) + 1 && !handler->Selecting(); }))
            << "round " << round << ", " << starts_.size() << " starts, selecting " << handler->Selecting();
        loop_.advance(round < 6 ? 5000 << round : 300000);
    }
    EXPECT_EQ(starts_.back() - starts_[starts_.size() - 2], 300000);
}

constexpr const char* Answer = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
constexpr const char* Relayed = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: Keep-Alive\r\n\r\nok";
constexpr const char* LongPoll =
    "POST /json/MobileService/GetDataPacket2?username=a&password=b HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}";

// A long poll through the tunnel: however long the database server holds the request within its
// own limits, the tunnel connection stays and the answer comes through.
TEST_F(TunnelHandlerTest, ARequestTheDatabaseServerHoldsIsAnsweredWhenItAnswers) {
    auto handler = Relay();
    ASSERT_TRUE(handler);
    for (int64_t holdMs : {29000, 35000, 60000, 120000, 300000}) {
        SCOPED_TRACE(holdMs);
        ASSERT_TRUE(RunUntil([&] { return handler->CountIdleEntries() >= 1; }));
        const int tunnel = peers_[0]->TakePublished();
        ASSERT_GE(tunnel, 0);
        sendAll(tunnel, LongPoll);
        auto [held, request] = Accepted(dbserver_.Fd());
        ASSERT_GE(held, 0);
        EXPECT_TRUE(request.starts_with("POST /json/MobileService/GetDataPacket2?")) << request;
        loop_.advance(holdMs);
        for (int i = 0; i < 5; ++i) loop_.runOnce(2);
        EXPECT_FALSE(readable(tunnel)) << "given up after " << holdMs << " ms";
        sendAll(held, Answer);
        close(held);
        EXPECT_EQ(ReadToClose(tunnel), Relayed);
        close(tunnel);
    }
}

// What the relay gives up on: a request a local server does not answer within its limits (the
// database server's, 30 s for the local web server, whose limits are not known) is answered 504; a
// tunnel server that stops sending the rest of its request, or never sends one on a spare, has its
// connection closed after 30 s.
TEST_F(TunnelHandlerTest, WhatTheRelayGivesUpOnIsAnsweredOrClosed) {
    auto handler = Relay();
    ASSERT_TRUE(handler);
    struct Case {
        const char* request;            // nullptr: none (an idle spare)
        int64_t waitMs;                 // until the relay gives up
        int reaches;                    // the listener of the local server that gets it; -1: none
        const char* answer;             // the start of what the tunnel server gets before the close
    } cases[] = {
        {nullptr, 30000, -1, ""},  // first: the spare was opened when the clock last moved
        {LongPoll, 330000, dbserver_.Fd(), "HTTP/1.0 504 Gateway Timeout\r\n"},
        {"GET /never HTTP/1.1\r\n\r\n", 30000, web_.Fd(), "HTTP/1.0 504 Gateway Timeout\r\n"},
        {"POST /half HTTP/1.1\r\nContent-Length: 100\r\n\r\nten bytes.", 30000, web_.Fd(), ""},
        {"GET /head-without-end HTTP/1.1\r\n", 30000, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request ? c.request : "(an idle spare)");
        ASSERT_TRUE(RunUntil([&] { return handler->CountIdleEntries() >= 1; }));
        const int tunnel = peers_[0]->TakePublished();
        ASSERT_GE(tunnel, 0);
        int held = -1;
        if (c.request) sendAll(tunnel, c.request);
        if (c.reaches >= 0) {
            held = Accepted(c.reaches).first;
            ASSERT_GE(held, 0);
        } else {
            for (int i = 0; i < 5; ++i) loop_.runOnce(2);
        }
        loop_.advance(c.waitMs - 1);
        for (int i = 0; i < 5; ++i) loop_.runOnce(2);
        EXPECT_FALSE(readable(tunnel));
        loop_.advance(1000);
        const std::string got = ReadToClose(tunnel);
        if (*c.answer) {
            EXPECT_TRUE(got.starts_with(c.answer)) << got;
        } else {
            EXPECT_EQ(got, "");
        }
        if (held >= 0) {
            EXPECT_EQ(ReadToClose(held), "") << "the local connection is closed";
            close(held);
        }
        close(tunnel);
    }
}

// Nothing listens on the local web server's port unless someone installs that server, and any
// account may: what is relayed there (a cloud user's credentials in a data-service call by its
// second path among it) goes only to a listener of the suite's accounts. Another account's gets
// nothing; the cloud gets 502, and the log says whose the port is, once a period.
TEST_F(TunnelHandlerTest, AnotherAccountsListenerOnTheLocalWebPortGetsNothingOfARelayedRequest) {
    test::TOtherAccountListener guest(54321);
    auto handler = Relay(guest.Port());
    ASSERT_TRUE(handler);
    const std::string where = "127.0.0.1:" + std::to_string(guest.Port());
    for (const char* request : {"GET /jsonapi/db/GetDevices?username=bob&password=s3cret HTTP/1.1\r\n\r\n",
                                "GET /jsonapi/mobile/GetDataPacket2?username=bob&password=s3cret HTTP/1.1\r\n\r\n",
                                "POST /upload HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody"}) {
        SCOPED_TRACE(request);
        ASSERT_TRUE(RunUntil([&] { return handler->CountIdleEntries() >= 1; }));
        const int tunnel = peers_[0]->TakePublished();
        ASSERT_GE(tunnel, 0);
        sendAll(tunnel, request);
        const std::string got = ReadToClose(tunnel);
        EXPECT_TRUE(got.starts_with("HTTP/1.0 502 Bad Gateway\r\n")) << got;
        EXPECT_NE(got.find("Cannot connect to " + where + ": an account other than the suite's holds its port"),
                  std::string::npos)
            << got;
        close(tunnel);
    }
    EXPECT_EQ(guest.Release(), 0) << "bytes the other account got";
    EXPECT_EQ(warnings_, std::vector<std::string>{"1 relayed request for " + where + " not sent: " + where +
                                                  " is held by uid 54321, not by an account of the suite"});
}

// The tunnel server may hand a request to the spare just before the spare's time is up: a request
// that has arrived is served, whatever the order in which the relay learns of the two.
TEST_F(TunnelHandlerTest, ASpareWhoseRequestCameAsItsTimeRanOutServesIt) {
    auto handler = Relay();
    ASSERT_TRUE(handler);
    const int tunnel = peers_[0]->TakePublished();
    ASSERT_GE(tunnel, 0);
    sendAll(tunnel, "GET /page HTTP/1.1\r\n\r\n");
    loop_.advance(30000);  // the timers run before the loop has read the request
    auto [held, request] = Accepted(web_.Fd());
    ASSERT_GE(held, 0);
    EXPECT_TRUE(request.starts_with("GET /page HTTP/1.0\r\n")) << request;
    sendAll(held, Answer);
    close(held);
    EXPECT_EQ(ReadToClose(tunnel), Relayed);
    close(tunnel);
}

}  // namespace
}  // namespace nc
