#include "foundation/WebSrv.h"

#include <gtest/gtest.h>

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
    TWebServer server;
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

TEST(WebServer, SingleThreadedActionsAndTheAuthenticationRunOnTheLoopThread) {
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
    EXPECT_EQ(authOnLoop, 2);
    EXPECT_EQ(authElsewhere, 0);
}

TEST(WebServer, AuthenticationOutcomes) {
    TWebServer server;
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
    TWebServer server;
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

TEST(WebServer, ADetachedConnectionBelongsToTheAction) {
    TWebServer server;
    std::atomic<TTCPChildSocket*> taken{nullptr};
    server.AddAction("/take", [&](TWebServer&, TWebRequest& rq, TWebResponse& rs) {
        rs.Write("never sent");
        taken = rq.Detach();
    }, true, false);
    server.Start("127.0.0.1", 0, "", "/");
    TPeer peer(server.Port());
    peer.Send(get("/take"));
    while (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::unique_ptr<TTCPChildSocket> mine(taken.load());
    server.Stop();  // the connection outlives the server
    mine->Send("raw", 3, 1000);
    EXPECT_EQ(peer.Receive(), "raw");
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
