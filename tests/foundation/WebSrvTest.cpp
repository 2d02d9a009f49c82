#include "foundation/WebSrv.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <tuple>

#include "LoopbackPeer.h"
#include "platform/MainLoop.h"

namespace nc {
namespace {

using test::TPeer;

std::string get(const std::string& path, const std::string& extra = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: t\r\n" + extra + "\r\n";
}

std::string bodyOf(const std::string& response) {
    size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : response.substr(end + 4);
}

TWebProc answer(const std::string& text) {
    return [text](TWebServer&, TWebRequest&, TWebResponse& rs) { rs.Write(text); };
}

TEST(WebServer, ExactPathsMatchBeforePrefixes) {
    TWebServer server{nullptr};
    server.AddAction("/json/DBService/*", answer("prefix"), true, false);
    server.AddAction("/json/DBService/Ping", answer("exact"), true, false);
    server.Start("127.0.0.1", 0, "", "/");
    TPeer peer(server.Port());
    struct {
        const char* path;
        const char* body;
    } cases[] = {{"/json/dbservice/ping", "exact"}, {"/json/DBService/Other", "prefix"},
                 {"/JSON/DBSERVICE/", "prefix"}, {"/json/DBService/Ping/more", "prefix"}};
    for (const auto& c : cases) {
        peer.Send(get(c.path));
        EXPECT_EQ(bodyOf(peer.ReceiveResponse()), c.body) << c.path;
    }
    peer.Send(get("/json/DBService"));
    EXPECT_EQ(peer.ReceiveResponse().rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
}

// A single-threaded action runs with its authentication on the loop thread; others authenticate on
// their request thread.
TEST(WebServer, SingleThreadedActionsRunOnTheLoopThreadWithTheirAuthentication) {
    TMainLoop loop;
    TWebServer server(&loop);
    std::atomic<int> authOnLoop{0}, authElsewhere{0};
    server.SetAuthenticationConfiguration(
        [&](TWebServer&, TWebRequest& rq, TWebResponse&, TWebRequestAccessType&, std::string&,
            std::vector<std::string>&, std::vector<std::string>&) {
            (loop.isLoopThread() ? authOnLoop : authElsewhere)++;
            rq.SetUserName("u" + rq.GetQueryFields("n"));
        },
        "");
    auto where = [&](TWebServer&, TWebRequest& rq, TWebResponse& rs) {
        rs.Write(std::string(loop.isLoopThread() ? "loop " : "request ") + rq.UserName());
    };
    server.AddAction("/single", where, false, true);
    server.AddAction("/multi", where, true, true);
    server.AddAction("/open", where, true, false);
    server.Start("127.0.0.1", 0, "", "/");
    std::vector<std::string> bodies;
    std::atomic<bool> done{false};
    std::jthread client([&] {
        TPeer peer(server.Port());
        for (auto path : {"/single?n=1", "/multi?n=2", "/open?n=3"}) {
            peer.Send(get(path));
            bodies.push_back(bodyOf(peer.ReceiveResponse()));
        }
        done = true;
    });
    while (!done) loop.runOnce(100);
    client.join();
    EXPECT_EQ(bodies, (std::vector<std::string>{"loop u1", "request u2", "request "}));
    EXPECT_EQ(authOnLoop, 1);
    EXPECT_EQ(authElsewhere, 1);
}

TEST(WebServer, AuthenticationOutcomes) {
    TWebServer server{nullptr};
    int authentications = 0;
    server.SetAuthenticationConfiguration(
        [&](TWebServer&, TWebRequest& rq, TWebResponse& rs, TWebRequestAccessType& access, std::string&,
            std::vector<std::string>&, std::vector<std::string>&) {
            ++authentications;
            if (rq.PathInfo() == "/never") access = atNever;
            if (rq.PathInfo() == "/self") {
                rs.Write("answered by the procedure");
                rs.Finish();
            }
        },
        "");
    bool ran = false;
    auto action = [&](TWebServer&, TWebRequest&, TWebResponse& rs) {
        ran = true;
        rs.Write("action");
    };
    server.AddAction("/never", action, true, true);
    server.AddAction("/self", action, false, true);
    server.SetUnknownActionProc([](TWebServer&, TWebRequest& rq, TWebResponse& rs) {
        if (rq.PathInfo() != "/virtual") return;
        rs.Write("virtual");
        rs.Finish();
    });
    server.Start("127.0.0.1", 0, "", "/");
    TPeer peer(server.Port());
    peer.Send(get("/never"));
    std::string forbidden = peer.ReceiveResponse();
    EXPECT_EQ(forbidden.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u);
    EXPECT_NE(forbidden.find("<BODY><H1>403 Forbidden.</H1>Access to the specified file or resource is not "
                             "allowed.</BODY>\r\n</HTML>"),
              std::string::npos);
    peer.Send(get("/self"));
    EXPECT_EQ(bodyOf(peer.ReceiveResponse()), "answered by the procedure");
    EXPECT_FALSE(ran);
    peer.Send(get("/virtual"));
    EXPECT_EQ(bodyOf(peer.ReceiveResponse()), "virtual");
    peer.Send(get("/nothing"));
    EXPECT_EQ(peer.ReceiveResponse().rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
    EXPECT_EQ(authentications, 4);  // unmatched requests pass it once too
}

TEST(WebServer, ActionsAddedWhileRunningReachNewConnectionsOnly) {
    TWebServer server{nullptr};
    server.AddAction("/early", answer("early"), true, false);
    server.Start("127.0.0.1", 0, "", "/");
    TPeer old(server.Port());
    old.Send(get("/early"));
    EXPECT_EQ(bodyOf(old.ReceiveResponse()), "early");
    server.AddAction("/late", answer("late"), true, false);
    old.Send(get("/late"));
    EXPECT_EQ(old.ReceiveResponse().rfind("HTTP/1.1 404 ", 0), 0u);
    TPeer fresh(server.Port());
    fresh.Send(get("/late"));
    EXPECT_EQ(bodyOf(fresh.ReceiveResponse()), "late");
}

TEST(WebServer, StoppingOnTheLoopThreadFinishesRequestsThatWaitForIt) {
    TMainLoop loop;
    TWebServer server(&loop);
    server.AddAction("/single", answer("done"), false, false);
    server.Start("127.0.0.1", 0, "", "/");
    TPeer peer(server.Port());
    peer.Send(get("/single"));
    while (loop.pendingWork() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.Stop();
    EXPECT_EQ(bodyOf(peer.ReceiveResponse()), "done");
    EXPECT_EQ(peer.ReceiveAll(), "");  // and the connection is closed
    EXPECT_FALSE(server.Running());
}

TEST(WebServer, AParkedRequestHoldsNoThreadAndIsCompletedFromAnother) {
    TWebServer server{nullptr};
    server.Limits().RequestThreads = 1;
    std::mutex lock;
    std::vector<std::shared_ptr<TParkedRequest>> parked;
    server.AddAction("/wait", [&](TWebServer& sv, TWebRequest& rq, TWebResponse& rs) {
        rs.Write("never sent");
        std::lock_guard guard(lock);
        parked.push_back(sv.Park(rq));
    }, true, false);
    server.AddAction("/now", answer("now"), true, false);
    server.Start("127.0.0.1", 0, "", "/");
    TPeer first(server.Port()), second(server.Port()), gone(server.Port());
    first.Send(get("/wait?x=1"));
    second.Send(get("/wait?x=2"));
    gone.Send(get("/wait?x=3"));
    auto parkedCount = [&] {
        std::lock_guard guard(lock);
        return parked.size();
    };
    while (parkedCount() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Three parked requests and the one request thread is free for others.
    TPeer other(server.Port());
    other.Send(get("/now"));
    EXPECT_EQ(bodyOf(other.ReceiveResponse()), "now");
    gone.Close();
    std::jthread completer([&] {
        for (auto& p : parked) {
            if (p->Request().GetQueryFields("x") == "3") continue;
            TWebResponse response;
            response.Write("late " + p->Request().GetQueryFields("x"));
            p->Complete(response);
            p->Complete(response);  // a second completion sends nothing
        }
    });
    completer.join();
    EXPECT_EQ(bodyOf(second.ReceiveResponse()), "late 2");
    EXPECT_EQ(bodyOf(first.ReceiveResponse()), "late 1");
    // The connection goes on with the next request.
    first.Send(get("/now"));
    EXPECT_EQ(bodyOf(first.ReceiveResponse()), "now");
    for (auto& p : parked)
        if (p->Request().GetQueryFields("x") == "3")
            for (int i = 0; i < 500 && !p->Abandoned(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (auto& p : parked) EXPECT_EQ(p->Abandoned(), p->Request().GetQueryFields("x") == "3");
    server.Stop();
    TWebResponse response;
    parked[0]->Complete(response);  // after the server: nothing happens
}

TEST(WebServer, IdleAndIncompleteConnectionsHoldNoThread) {
    TWebServer server{nullptr};
    server.Limits().RequestThreads = 2;
    server.AddAction("/a", answer("a"), true, false);
    server.Start("127.0.0.1", 0, "", "/");
    std::vector<std::unique_ptr<TPeer>> idle;
    for (int i = 0; i < 20; ++i) {
        idle.push_back(std::make_unique<TPeer>(server.Port()));
        if (i % 2) idle.back()->Send("GET /a HTTP/1.1\r\nHo");  // half a head
    }
    TPeer peer(server.Port());
    peer.Send(get("/a"));
    EXPECT_EQ(bodyOf(peer.ReceiveResponse(2000)), "a");
    EXPECT_LE(server.RequestThreadCount(), 2);
}

TEST(WebServer, TheBodyOfAnAuthenticatedPathIsReadOnlyAfterTheLogin) {
    TWebServer server{nullptr};
    server.SetAuthenticationConfiguration(
        [&](TWebServer&, TWebRequest& rq, TWebResponse&, TWebRequestAccessType& access, std::string&,
            std::vector<std::string>&, std::vector<std::string>&) {
            if (rq.GetQueryFields("user") != "ok") access = atNever;
        },
        "");
    server.AddAction("/post", [](TWebServer&, TWebRequest& rq, TWebResponse& rs) {
        rs.Write("got " + std::string(rq.ContentText()));
    }, true, true);
    server.Start("127.0.0.1", 0, "", "/");
    {
        // 64 MiB announced, a few bytes sent: refused at once, the body never waited for.
        TPeer peer(server.Port());
        peer.Send("POST /post HTTP/1.1\r\nContent-Length: 67108864\r\n\r\nabc");
        std::string reply = peer.ReceiveResponse(3000);
        EXPECT_EQ(reply.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u);
        EXPECT_NE(reply.find("Connection: close"), std::string::npos);
    }
    {
        TPeer peer(server.Port());
        peer.Send("POST /post?user=ok HTTP/1.1\r\nContent-Length: 6\r\nExpect: 100-continue\r\n\r\n");
        EXPECT_EQ(peer.Receive(), "HTTP/1.1 100 Continue\r\n\r\n");
        peer.Send("abc");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        peer.Send("def");
        EXPECT_EQ(bodyOf(peer.ReceiveResponse()), "got abcdef");
        peer.Send("POST /post?user=ok HTTP/1.1\r\n\r\n");  // no length: no body
        EXPECT_EQ(bodyOf(peer.ReceiveResponse()), "got ");
        // What came with the head is kept while the login is checked, the rest is read after it.
        const std::string body = std::string(70000, 'x') + "end";
        peer.Send("POST /post?user=ok HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\n\r\n" + body.substr(0, 1000));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        peer.Send(body.substr(1000));
        EXPECT_EQ(bodyOf(peer.ReceiveResponse()), "got " + body);
    }
}

TEST(WebServer, BodiesInFlightShareOneCap) {
    TWebServer server{nullptr};
    server.Limits().MaxBodyMemory = 1500000;
    server.AddAction("/body", [](TWebServer&, TWebRequest& rq, TWebResponse& rs) {
        rs.Write(std::to_string(rq.Content().size()));
    }, true, false);
    server.Start("127.0.0.1", 0, "", "/");
    const std::string head = "POST /body HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n";
    TPeer first(server.Port()), second(server.Port());
    first.Send(head + std::string(600000, 'a'));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the server holds the first body now
    second.Send(head + std::string(600000, 'b'));
    EXPECT_EQ(second.ReceiveAll(5000).rfind("HTTP/1.1 503 ", 0), 0u);
    first.Send(std::string(400000, 'a'));
    EXPECT_EQ(bodyOf(first.ReceiveResponse()), "1000000");
}

TEST(WebServer, AFullServerQueuesThenAnswers503AndRecovers) {
    TWebServer server{nullptr};
    server.Limits().RequestThreads = 1;
    server.Limits().MaxQueuedRequests = 1;
    server.Limits().RetryAfterSeconds = 7;
    std::atomic<bool> release{false};
    std::atomic<int> running{0};
    server.AddAction("/slow", [&](TWebServer&, TWebRequest&, TWebResponse& rs) {
        ++running;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        rs.Write("slow");
    }, true, false);
    server.Start("127.0.0.1", 0, "", "/");
    TPeer busy(server.Port()), queued(server.Port()), refused(server.Port());
    busy.Send(get("/slow"));
    while (running == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    queued.Send(get("/slow"));
    while (server.QueuedRequests() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    refused.Send(get("/slow"));
    std::string reply = refused.ReceiveResponse(3000);
    EXPECT_EQ(reply.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u);
    EXPECT_NE(reply.find("\r\nRetry-After: 7\r\n"), std::string::npos);
    release = true;
    EXPECT_EQ(bodyOf(busy.ReceiveResponse()), "slow");
    EXPECT_EQ(bodyOf(queued.ReceiveResponse()), "slow");
    TPeer after(server.Port());
    after.Send(get("/slow"));
    EXPECT_EQ(bodyOf(after.ReceiveResponse()), "slow");
}

TEST(WebServer, ConnectionsPerAddressAreLimited) {
    TWebServer server{nullptr};
    server.Limits().MaxConnectionsPerAddress = 3;
    server.AddAction("/a", answer("a"), true, false);
    server.Start("127.0.0.1", 0, "", "/");
    std::vector<std::unique_ptr<TPeer>> peers;
    for (int i = 0; i < 3; ++i) {
        peers.push_back(std::make_unique<TPeer>(server.Port()));
        peers.back()->Send(get("/a"));
        EXPECT_EQ(bodyOf(peers.back()->ReceiveResponse()), "a");
    }
    TPeer fourth(server.Port());
    EXPECT_EQ(fourth.ReceiveAll(3000).rfind("HTTP/1.1 503 ", 0), 0u);
    peers.pop_back();
    for (int i = 0; i < 200 && server.ConnectionCount() > 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    TPeer again(server.Port());
    again.Send(get("/a"));
    EXPECT_EQ(bodyOf(again.ReceiveResponse()), "a");
}

// Out of descriptors, accept fails with EMFILE for as long as clients wait: the server drops them
// instead of spinning, and serves again once descriptors are there.
TEST(WebServer, RunningOutOfDescriptorsBacksOffAndRecovers) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own checks need descriptors (a pipe to probe memory) and misreport without them.
    GTEST_SKIP() << "needs a build without sanitizers";
#endif
    TWebServer server{nullptr};
    server.AddAction("/a", answer("a"), true, false);
    server.Start("127.0.0.1", 0, "", "/");
    std::vector<int> clients;
    for (int i = 0; i < 5; ++i) clients.push_back(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    int next = dup(0);
    close(next);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(next);  // no descriptor is left
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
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
    setrlimit(RLIMIT_NOFILE, &saved);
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

TEST(WebServer, RequestCompletedSeesTheConnectionsAcceptTime) {
    TManualClock clock(12345);
    TWebServer server(nullptr, clock);
    server.AddAction("/a", answer("a"), true, false);
    std::vector<std::tuple<int64_t, int64_t, int>> seen;
    std::mutex lock;
    server.SetOnRequestCompleted([&](TWebServer&, TWebRequest& rq, TWebResponse& rs) {
        std::lock_guard guard(lock);
        seen.emplace_back(rq.Timestamp(), rq.RequestStart(), rs.StatusCode());
    });
    server.Start("127.0.0.1", 0, "", "/");
    TPeer peer(server.Port());
    peer.Send(get("/a"));
    peer.ReceiveResponse();
    clock.Advance(1000);
    peer.Send(get("/b", "Connection: close\r\n"));
    std::string last = peer.ReceiveResponse();
    EXPECT_NE(last.find("\r\nConnection: close\r\n"), std::string::npos);
    EXPECT_EQ(peer.ReceiveAll(), "");
    server.Stop();
    // Each request also has its own start.
    EXPECT_EQ(seen, (std::vector<std::tuple<int64_t, int64_t, int>>{{12345, 12345, 200}, {12345, 13345, 404}}));
}

}  // namespace
}  // namespace nc
