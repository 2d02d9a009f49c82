#include "foundation/WebSrv.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <source_location>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "LoopbackPeer.h"
#include "foundation/web/WebLimits.h"
#include "platform/MainLoop.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDataDir.h"
#include "tests/support/TestThread.h"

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

// Closes the client's end with a reset, as a client whose host dropped the connection does: the
// server learns that no reply can reach it (a plain close looks like a half-close until a write).
void resetConnection(TPeer& peer) {
    const linger abort{1, 0};
    setsockopt(peer.Fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    peer.Close();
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
    test::TTestThread client([&] {
        const test::TAtEnd finished([&] { done = true; });  // also when the peer raises
        TPeer peer(server.Port());
        for (auto path : {"/single?n=1", "/multi?n=2", "/open?n=3"}) {
            peer.Send(get(path));
            bodies.push_back(bodyOf(peer.ReceiveResponse()));
        }
    });
    while (!done) loop.runOnce(100);
    client.join();
    EXPECT_EQ(bodies, (std::vector<std::string>{"loop u1", "request u2", "request "}));
    EXPECT_EQ(authOnLoop, 1);
    EXPECT_EQ(authElsewhere, 1);
}

// Quick reads of a single-threaded action are answered by the loop that owns the connection,
// connections are shared among the loops, and a request behind another in the same packet is
// answered too.
TEST(WebServer, QuickReadsRunOnTheLoopThatReadThem) {
    TMainLoop loop;
    TWebServer server(&loop);
    server.Limits().IoThreads = 3;
    std::mutex lock;
    std::set<std::thread::id> readers;
    server.AddAction(
        "/data/*",
        [&](TWebServer&, TWebRequest& rq, TWebResponse& rs) {
            if (loop.isLoopThread()) {
                rs.Write("main");
                return;
            }
            std::lock_guard guard(lock);
            readers.insert(std::this_thread::get_id());
            rs.Write("read " + rq.PathInfo().substr(6));
        },
        false, false, {}, [](const std::string& path) { return path.find("/read") != std::string::npos; });
    server.Start("127.0.0.1", 0, "", "/");
    std::vector<std::string> bodies;
    std::atomic<bool> done{false};
    test::TTestThread client([&] {
        const test::TAtEnd finished([&] { done = true; });  // also when a peer raises
        std::vector<std::unique_ptr<TPeer>> peers;
        for (int i = 0; i < 6; ++i) peers.push_back(std::make_unique<TPeer>(server.Port()));
        for (auto& peer : peers) {
            peer->Send(get("/data/read1") + get("/data/read2") + get("/data/write"));
            for (int i = 0; i < 3; ++i) bodies.push_back(bodyOf(peer->ReceiveResponse()));
        }
    });
    while (!done) loop.runOnce(100);
    client.join();
    ASSERT_EQ(bodies.size(), 18u);
    for (size_t i = 0; i < bodies.size(); i += 3)
        EXPECT_EQ((std::vector<std::string>{bodies[i], bodies[i + 1], bodies[i + 2]}),
                  (std::vector<std::string>{"read read1", "read read2", "main"}));
    EXPECT_EQ(readers.size(), 3u);
    EXPECT_EQ(server.RequestThreadCount(), 0);
}

std::string post(const std::string& path, const std::string& body) {
    return "POST " + path + " HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Writes a client sends together (pipelined) run in one pass of the main loop, so that they can
// share a commit, whether they answer at once or park; their replies go out in the order sent,
// whatever order they are completed in. A read behind them waits
// for their replies, and so does the write behind the read, which runs alone.
TEST(WebServer, WritesSentTogetherRunInOnePassOfTheMainLoop) {
    TMainLoop loop;
    TWebServer server(&loop);
    server.Limits().IoThreads = 2;
    int pass = 0;
    std::mutex lock;
    std::vector<std::string> ran;  // "<name>@<pass>"
    std::map<std::string, std::shared_ptr<TParkedRequest>> parked;
    server.AddAction(
        "/w/*",
        [&](TWebServer& sv, TWebRequest& rq, TWebResponse& rs) {
            const std::string name = rq.PathInfo().substr(3);
            std::lock_guard guard(lock);
            if (name == "read") {
                ran.push_back("read");
                rs.Write("read after " + std::to_string(ran.size() - 1));
                return;
            }
            ran.push_back(name + "@" + std::to_string(pass));
            rs.Write(name + ":" + std::string(rq.ContentText()));
            if (name.starts_with("park")) parked[name] = sv.Park(rq);
        },
        false, false, {}, [](const std::string& path) { return path == "/w/read"; });
    server.Start("127.0.0.1", 0, "", "/");
    std::vector<std::string> bodies;
    std::atomic<bool> done{false};
    test::TTestThread client([&] {
        const test::TAtEnd finished([&] {  // also when the peer raises
            done = true;
            loop.post([] {});  // the loop need not wait out its pass
        });
        TPeer peer(server.Port());
        peer.Send(post("/w/park1", "a") + post("/w/now2", "bb") + post("/w/park3", "") + get("/w/read") +
                  post("/w/now4", "d"));
        for (int i = 0; i < 5; ++i) bodies.push_back(bodyOf(peer.ReceiveResponse()));
    });
    bool completed = false;
    while (!done) {
        loop.runOnce(100);
        ++pass;
        std::lock_guard guard(lock);
        if (!completed && parked.size() == 2) {
            completed = true;
            for (const char* name : {"park3", "park1"}) {  // the later first
                TWebResponse response;
                response.Write(std::string(name) + " done");
                parked[name]->Complete(response);
            }
        }
    }
    client.join();
    EXPECT_EQ(bodies, (std::vector<std::string>{"park1 done", "now2:bb", "park3 done", "read after 3", "now4:d"}));
    ASSERT_EQ(ran.size(), 5u);
    const std::string first = ran[0].substr(ran[0].find('@'));
    EXPECT_EQ(ran[0], "park1" + first);
    EXPECT_EQ(ran[1], "now2" + first);
    EXPECT_EQ(ran[2], "park3" + first);
    EXPECT_EQ(ran[3], "read");
    EXPECT_NE(ran[4], "now4" + first);
    EXPECT_TRUE(ran[4].starts_with("now4@"));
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

// Waits until what the test looks at holds (the server's threads get there on their own time).
// When it never does, the test ends there: what follows would build on a state that is not there.
// The exception leaves the helper and the lambdas it is called from, as an assertion would not.
template <class F>
void awaitState(F holds, std::source_location where = std::source_location::current()) {
    if (nc::test::eventually(holds)) return;
    ADD_FAILURE_AT(where.file_name(), int(where.line())) << "the state awaited here never came";
    throw std::runtime_error("ended where a state never came");
}

// Runs the loop on a thread of its own until it goes out of scope, however the test leaves it (an
// assertion that returns, a peer that raises): the loop quits before the thread is joined, and work
// still waiting for it then fails, so that the server's stop after it waits for nothing.
class TLoopThread {
public:
    explicit TLoopThread(TMainLoop& loop) : loop_(loop), thread_([&loop] { loop.run(); }) {}
    ~TLoopThread() {
        loop_.quit();
        thread_.join();
        loop_.shutdown();
    }
    TLoopThread(const TLoopThread&) = delete;
    TLoopThread& operator=(const TLoopThread&) = delete;

private:
    TMainLoop& loop_;
    std::jthread thread_;
};

TEST(WebServer, StoppingOnTheLoopThreadFinishesRequestsThatWaitForIt) {
    TMainLoop loop;
    TWebServer server(&loop);
    server.AddAction("/single", answer("done"), false, false);
    server.Start("127.0.0.1", 0, "", "/");
    TPeer peer(server.Port());
    peer.Send(get("/single"));
    awaitState([&] { return loop.pendingWork() > 0; });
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
    awaitState([&] { return parkedCount() == 3; });
    // Three parked requests and the one request thread is free for others.
    TPeer other(server.Port());
    other.Send(get("/now"));
    EXPECT_EQ(bodyOf(other.ReceiveResponse()), "now");
    resetConnection(gone);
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
        if (p->Request().GetQueryFields("x") == "3") awaitState([&] { return p->Abandoned(); });
    for (auto& p : parked) EXPECT_EQ(p->Abandoned(), p->Request().GetQueryFields("x") == "3");
    server.Stop();
    TWebResponse response;
    parked[0]->Complete(response);  // after the server: nothing happens
}

// A completion under way while its server goes uses nothing of the server: the reply is made
// from what the running server owns. Here it is held in the middle, opening the reply's file, which
// has become a FIFO, until the server is gone.
TEST(WebServer, ACompletionUnderWayOutlivesItsServer) {
    auto server = std::make_unique<TWebServer>(nullptr);
    std::shared_ptr<TParkedRequest> parked;
    std::atomic<bool> isParked{false};
    server->AddAction("/wait", [&](TWebServer& sv, TWebRequest& rq, TWebResponse&) {
        parked = sv.Park(rq);
        isParked = true;
    }, true, false);
    server->Start("127.0.0.1", 0, "", "/");
    TPeer peer(server->Port());
    peer.Send(get("/wait"));
    awaitState([&] { return isParked.load(); });

    char dir[] = "/tmp/websrv-parked-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/reply.txt";
    struct TRemove {
        const char* dir;
        std::string file;
        ~TRemove() {
            unlink(file.c_str());
            rmdir(dir);
        }
    } remove{dir, file};
    { std::ofstream(file) << "reply"; }
    TWebResponse response;
    ASSERT_TRUE(response.SendFile(file));
    ASSERT_EQ(unlink(file.c_str()), 0);
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    std::atomic<pid_t> completing{0};
    std::atomic<bool> completed{false};
    std::jthread completer([&] {
        completing = gettid();
        parked->Complete(response);  // waits in open() for a writer
        completed = true;
    });
    // A writer that comes and goes lets the open go on: also when the test ends before it is due.
    auto letGo = [&] {
        const int writer = open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) close(writer);
        return writer >= 0;
    };
    const test::TAtEnd finished([&] { nc::test::eventually([&] { return completed || letGo(); }); });
    awaitState([&] { return completing != 0 && nc::test::blockedIn(completing, {SYS_openat, SYS_open}); });
    server.reset();
    EXPECT_TRUE(letGo());
    completer.join();
    EXPECT_TRUE(parked->Abandoned());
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
        peer.Send("POST /post HTTP/1.1\r\nHost: x\r\nContent-Length: 67108864\r\n\r\nabc");
        std::string reply = peer.ReceiveResponse(3000);
        EXPECT_EQ(reply.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u);
        EXPECT_NE(reply.find("Connection: close"), std::string::npos);
    }
    {
        TPeer peer(server.Port());
        peer.Send("POST /post?user=ok HTTP/1.1\r\nHost: x\r\nContent-Length: 6\r\nExpect: 100-continue\r\n\r\n");
        EXPECT_EQ(peer.Receive(), "HTTP/1.1 100 Continue\r\n\r\n");
        peer.Send("abc");
        awaitState([&] { return server.BodyBytesInFlight() > 0; });  // the body arrives in two parts
        peer.Send("def");
        EXPECT_EQ(bodyOf(peer.ReceiveResponse()), "got abcdef");
        peer.Send("POST /post?user=ok HTTP/1.1\r\nHost: x\r\n\r\n");  // no length: no body
        EXPECT_EQ(bodyOf(peer.ReceiveResponse()), "got ");
        // What came with the head is kept while the login is checked, the rest is read after it.
        const std::string body = std::string(70000, 'x') + "end";
        peer.Send("POST /post?user=ok HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\n\r\n" + body.substr(0, 1000));
        awaitState([&] { return server.BodyBytesInFlight() > 0; });
        peer.Send(body.substr(1000));
        EXPECT_EQ(bodyOf(peer.ReceiveResponse()), "got " + body);
    }
}

// Memory follows what arrived, not what was announced; the bodies in flight together stay under
// one cap, and a body that does not fit is refused, not the ones already held.
TEST(WebServer, BodiesInFlightShareOneCap) {
    TWebServer server{nullptr};
    server.Limits().MaxBodyMemory = 1100000;
    server.AddAction("/body", [](TWebServer&, TWebRequest& rq, TWebResponse& rs) {
        rs.Write(std::to_string(rq.Content().size()));
    }, true, false);
    server.Start("127.0.0.1", 0, "", "/");
    const std::string head = "POST /body HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n";
    TPeer first(server.Port()), second(server.Port());
    first.Send(head + std::string(600000, 'a'));
    awaitState([&] { return server.BodyBytesInFlight() >= 600000; });
    EXPECT_LT(server.BodyBytesInFlight(), 700000);
    second.Send(head + std::string(600000, 'b'));
    std::string refused = second.ReceiveAll(5000);
    EXPECT_EQ(refused.rfind("HTTP/1.1 503 ", 0), 0u);
    EXPECT_NE(refused.find("\r\nRetry-After: 1\r\n"), std::string::npos);
    first.Send(std::string(400000, 'a'));
    EXPECT_EQ(bodyOf(first.ReceiveResponse()), "1000000");
    awaitState([&] { return server.BodyBytesInFlight() == 0; });
}

// Uploads that fill the bodies' room refuse the next upload, never a small call whose body comes
// apart from its head (a client that sends them in two writes, as most do): so small a body costs
// no more than the buffer its head was read into, and is counted without being refused.
TEST(WebServer, BodiesThatFillTheirRoomRefuseNoSmallCall) {
    TManualClock clock(1000);  // the upload that holds the room is never late
    TWebServer server(nullptr, clock);
    server.Limits().MaxBodyMemory = 60000;
    server.AddAction("/body", [](TWebServer&, TWebRequest& rq, TWebResponse& rs) {
        rs.Write(std::to_string(rq.Content().size()));
    }, true, false);
    server.Start("127.0.0.1", 0, "", "/");
    const std::string upload = post("/body", std::string(60000, 'u'));
    const size_t rest = 59999;
    TPeer holder(server.Port());
    holder.Send(upload.substr(0, upload.size() - rest));
    awaitState([&] { return server.BodyBytesInFlight() == 60000; });  // no room left
    struct {
        size_t length;
        int status;
    } cases[] = {{2, 200}, {16384, 200}, {16385, 503}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string request = post("/body", std::string(c.length, 'b'));
        const size_t head = request.size() - c.length;
        TPeer peer(server.Port());
        peer.Send(request.substr(0, head));
        // The server has read the head: it counts the body's room, or has answered.
        pollfd answered{peer.Fd(), POLLIN, 0};
        awaitState([&] {
            return server.BodyBytesInFlight() == int64_t(60000 + c.length) || poll(&answered, 1, 0) > 0;
        });
        if (c.status == 200) peer.Send(request.substr(head));
        const std::string reply = peer.ReceiveResponse();
        EXPECT_EQ(reply.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u) << reply.substr(0, 80);
        if (c.status == 200) {
            EXPECT_EQ(bodyOf(reply), std::to_string(c.length));
        }
    }
    holder.Send(upload.substr(upload.size() - rest));
    EXPECT_EQ(bodyOf(holder.ReceiveResponse()), "60000");
    awaitState([&] { return server.BodyBytesInFlight() == 0; });
}

// The most a TCP socket's send buffer grows to by itself (the last of net.ipv4.tcp_wmem).
int64_t largestSendBuffer() {
    std::ifstream file("/proc/sys/net/ipv4/tcp_wmem");
    int64_t least = 0, initial = 0, most = 0;
    file >> least >> initial >> most;
    return most > 0 ? most : int64_t(64) << 20;
}

// Every time-out runs on the server's clock: the test moves the clock instead of waiting.

TEST(WebServer, TimeOutsRunOnTheServersClock) {
    TManualClock clock(1000);
    TWebServer server(nullptr, clock);
    TWebLimits& limits = server.Limits();
    limits.LingerMs = 0;
    const int sweep = 250;  // how often the server looks at its deadlines
    std::atomic<size_t> bigLength{0};
    server.AddAction("/a", answer("a"), true, false);
    server.AddAction("/big", [&](TWebServer&, TWebRequest&, TWebResponse& rs) {
        rs.Write(std::string(bigLength.load(), 'b'));
    }, true, false);
    server.Start("127.0.0.1", 0, "", "/");
    {
        // A head that does not come whole is closed without a reply once its time is up.
        TPeer late(server.Port());
        late.Send("GET /a HTTP/1.1\r\nHo");
        awaitState([&] { return server.ConnectionCount() == 1; });
        clock.Advance(limits.HeaderTimeoutMs - 1);
        late.Send("st: x\r\n\r\n");
        EXPECT_EQ(bodyOf(late.ReceiveResponse()), "a");  // in time
        TPeer never(server.Port());
        never.Send("GET /a HTTP/1.1\r\nHo");
        // Both wait in the loop, the kept-alive one since before the clock moves.
        awaitState([&] { return server.WaitingForHeads() == 2; });
        clock.Advance(limits.HeaderTimeoutMs + sweep);
        EXPECT_EQ(never.ReceiveAll(), "");
        // The kept-alive connection waited for its next head as long, and is gone too.
        EXPECT_EQ(late.ReceiveAll(), "");
        awaitState([&] { return server.ConnectionCount() == 0; });
    }
    const std::string post = "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n";
    {
        // A body that stops coming is the client's delay, as a slow one is.
        TPeer stalled(server.Port());
        stalled.Send(post + std::string(4096, 'x'));
        awaitState([&] { return server.BodyBytesInFlight() == 4096; });
        clock.Advance(limits.ContentTimeoutMs + sweep);
        std::string reply = stalled.ReceiveAll();
        EXPECT_EQ(reply.rfind("HTTP/1.1 408 ", 0), 0u) << reply;
    }
    {
        // A body that keeps coming, but slower than the floor, is answered 408.
        TPeer trickle(server.Port());
        trickle.Send(post + std::string(4096, 'x'));
        awaitState([&] { return server.BodyBytesInFlight() == 4096; });
        clock.Advance(limits.BodyRateWindowMs / 2);
        trickle.Send("x");
        awaitState([&] { return server.BodyBytesInFlight() == 8192; });  // a page more
        clock.Advance(limits.BodyRateWindowMs / 2 + sweep);
        std::string reply = trickle.ReceiveAll();
        EXPECT_EQ(reply.rfind("HTTP/1.1 408 Request Timeout\r\n", 0), 0u) << reply.substr(0, 80);
        EXPECT_NE(reply.find("\r\nConnection: close\r\n"), std::string::npos);
    }
    {
        // One above the floor goes on, however long it takes.
        TPeer steady(server.Port());
        steady.Send(post + std::string(16384, 'x'));
        awaitState([&] { return server.BodyBytesInFlight() == 16384; });
        clock.Advance(limits.BodyRateWindowMs / 2);
        steady.Send(std::string(4096, 'x'));
        awaitState([&] { return server.BodyBytesInFlight() == 20480; });
        clock.Advance(limits.BodyRateWindowMs / 2 + sweep);
        steady.Send(std::string(100000 - 20480, 'x'));
        EXPECT_EQ(bodyOf(steady.ReceiveResponse()), "a");
    }
    {
        // A reply the client stops reading is dropped when it makes no progress for its time: one
        // larger than the server's socket and the client's hold together.
        TPeer reader(server.Port());
        int receiveBuffer = 65536;
        socklen_t length = sizeof receiveBuffer;
        ASSERT_EQ(setsockopt(reader.Fd(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, length), 0);
        ASSERT_EQ(getsockopt(reader.Fd(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, &length), 0);
        bigLength = size_t(largestSendBuffer() + receiveBuffer) + (1 << 20);
        reader.Send(get("/big"));
        awaitState([&] { return server.SendingReplies() == 1; });
        clock.Advance(limits.SendTimeoutMs + sweep);
        awaitState([&] { return server.ConnectionCount() == 0; });
    }
}

// The server's clock with a hand the test lays on it: at the first reading where `when` holds, `act`
// runs before the reading returns, on the thread that reads. The test acts exactly between two steps
// of the server, as a busy machine may.
class THookedClock final : public IClock {
public:
    explicit THookedClock(int64_t startMs) : clock_(startMs) {}
    void Advance(int64_t ms) { clock_.Advance(ms); }
    int64_t Time() const { return clock_.NowMs(); }  // without the hand
    void OnReading(std::function<bool()> when, std::function<void()> act) {
        std::lock_guard lock(lock_);
        when_ = std::move(when);
        act_ = std::move(act);
        armed_ = true;
    }
    bool Acted() const { return !armed_; }

    int64_t NowMs() const override {
        if (armed_) {
            std::lock_guard lock(lock_);
            if (armed_ && when_()) {
                act_();
                armed_ = false;
            }
        }
        return clock_.NowMs();
    }
    TWaitResult WaitUntil(int fd, bool forWrite, int64_t deadlineMs, int cancelFd) const override {
        return clock_.WaitUntil(fd, forWrite, deadlineMs, cancelFd);
    }
    void AddWakeFd(int fd) const override { clock_.AddWakeFd(fd); }
    void RemoveWakeFd(int fd) const override { clock_.RemoveWakeFd(fd); }

private:
    TManualClock clock_;
    mutable std::mutex lock_;
    mutable std::atomic<bool> armed_{false};
    std::function<bool()> when_;
    std::function<void()> act_;
};

// A body's time runs from before its bytes show in the count: a clock that moves the moment the count
// shows them, past the time a body may pause, ends the body with a 408 whichever way its bytes came.
TEST(WebServer, ABodysDeadlineRunsBeforeItsBytesAreCounted) {
    THookedClock clock(1000);
    TWebServer server(nullptr, clock);
    const int sweep = 250;
    server.Limits().LingerMs = 0;
    server.AddAction("/a", answer("a"), true, false);
    server.Start("127.0.0.1", 0, "", "/");
    const std::string post = "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n";
    struct {
        const char* what;
        std::string before;  // sent and counted first
        std::string bytes;
        int64_t counted;
    } cases[] = {
        {"with the head", "", post + std::string(4096, 'x'), 4096},
        {"after the head", post + std::string(4096, 'x'), std::string(4096, 'x'), 8192},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TPeer peer(server.Port());
        if (!c.before.empty()) {
            peer.Send(c.before);
            awaitState([&] { return server.BodyBytesInFlight() == c.counted - 4096; });
        }
        clock.OnReading([&] { return server.BodyBytesInFlight() >= c.counted; },
                        [&] { clock.Advance(server.Limits().ContentTimeoutMs + sweep); });
        peer.Send(c.bytes);
        awaitState([&] { return clock.Acted() || server.BodyBytesInFlight() >= c.counted; });
        clock.NowMs();  // the hand acts here if no reading of the server's came first
        std::string reply = peer.ReceiveAll();
        EXPECT_EQ(reply.rfind("HTTP/1.1 408 ", 0), 0u) << reply;
    }
}

// A kept-alive connection is closed as idle only when nothing came on it: a request that came as its
// time ran out, before the loop read it, is read and answered rather than reset unread.
TEST(WebServer, ARequestThatComesAsAnIdleConnectionsTimeRunsOutIsAnswered) {
    THookedClock clock(1000);
    TWebServer server(nullptr, clock);
    const int sweep = 250;
    server.Limits().IoThreads = 1;  // the loop that holds the connection is the one that reads the clock
    server.Limits().LingerMs = 0;
    server.AddAction("/a", answer("a"), true, false);
    server.Start("127.0.0.1", 0, "", "/");
    TPeer peer(server.Port());
    peer.Send(get("/a"));
    EXPECT_EQ(bodyOf(peer.ReceiveResponse()), "a");
    awaitState([&] { return server.WaitingForHeads() == 1; });
    // The loop wakes for a moved clock; as it reads the time, the request arrives and the
    // connection's time has run out.
    const int64_t woken = clock.Time() + 1;
    clock.OnReading([&] { return clock.Time() >= woken; }, [&] {
        peer.Send(get("/a"));
        clock.Advance(server.Limits().HeaderTimeoutMs + sweep);
    });
    clock.Advance(1);
    EXPECT_EQ(bodyOf(peer.ReceiveResponse()), "a");
    EXPECT_TRUE(clock.Acted());
}

// Requests that wait on peers have threads and a queue of their own: when those are full such a
// request is answered 503 at once, and every other request still finds its thread or its loop. One
// kind of them (one path) holds half those threads and places at most: another kind still runs.
TEST(WebServer, RequestsThatWaitOnPeersHaveThreadsOfTheirOwn) {
    TMainLoop loop;
    TWebServer server(&loop);
    server.Limits().OffLoopThreads = 4;
    server.Limits().MaxQueuedOffLoop = 2;
    server.Limits().RequestThreads = 2;
    server.Limits().RetryAfterSeconds = 3;
    std::atomic<bool> release{false};
    auto letGo = [&] {
        release = true;
        release.notify_all();
    };
    std::atomic<int> waiting{0};
    auto service = [&](TWebServer&, TWebRequest& rq, TWebResponse& rs) {
        if (!rq.PathInfo().starts_with("/svc/Peer")) {
            rs.Write(loop.isLoopThread() ? "main" : "elsewhere");
            return;
        }
        ++waiting;
        release.wait(false);
        rs.Write("peer");
    };
    server.AddAction("/svc/*", service, false, false, [](const std::string& path) { return path.starts_with("/svc/Peer"); });
    server.AddAction("/multi", answer("multi"), true, false);
    server.Start("127.0.0.1", 0, "", "/");
    const TLoopThread looper(loop);
    // Also when the test ends early: the stop joins the threads of the waiting requests.
    const test::TAtEnd stopped([&] {
        letGo();
        server.Stop();
    });
    std::vector<std::unique_ptr<TPeer>> peers;
    auto sendThree = [&](const std::string& path) {
        for (int i = 0; i < 3; ++i) {
            peers.push_back(std::make_unique<TPeer>(server.Port()));
            peers.back()->Send(get(path));
        }
    };
    sendThree("/svc/Peer");
    awaitState([&] { return waiting == 2 && server.OffLoopRequests() == 3; });
    TPeer refused(server.Port());
    refused.Send(get("/svc/Peer"));
    std::string reply = refused.ReceiveAll();
    EXPECT_EQ(reply.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u);
    EXPECT_NE(reply.find("\r\nRetry-After: 3\r\n"), std::string::npos);
    // Another kind finds a thread while the first waits; beyond all places it is refused too.
    sendThree("/svc/PeerTwo");
    awaitState([&] { return waiting == 4 && server.OffLoopRequests() == 6; });
    TPeer full(server.Port());
    full.Send(get("/svc/PeerThree"));
    EXPECT_EQ(full.ReceiveAll().rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u);
    for (int i = 0; i < 3; ++i) {
        TPeer other(server.Port());
        other.Send(get("/svc/Other") + get("/multi"));
        EXPECT_EQ(bodyOf(other.ReceiveResponse()), "main");
        EXPECT_EQ(bodyOf(other.ReceiveResponse()), "multi");
    }
    letGo();
    for (auto& p : peers) EXPECT_EQ(bodyOf(p->ReceiveResponse()), "peer");
    server.Stop();
}

TEST(WebServer, AFullServerQueuesThenAnswers503AndRecovers) {
    TWebServer server{nullptr};
    server.Limits().RequestThreads = 1;
    server.Limits().MaxQueuedRequests = 1;
    server.Limits().RetryAfterSeconds = 7;
    std::atomic<bool> release{false};
    auto letGo = [&] {
        release = true;
        release.notify_all();
    };
    const test::TAtEnd stopped(letGo);  // the server's stop joins the requests' threads, also when the test ends early
    std::atomic<int> running{0};
    server.AddAction("/slow", [&](TWebServer&, TWebRequest&, TWebResponse& rs) {
        ++running;
        release.wait(false);
        rs.Write("slow");
    }, true, false);
    server.Start("127.0.0.1", 0, "", "/");
    TPeer busy(server.Port()), queued(server.Port()), refused(server.Port());
    busy.Send(get("/slow"));
    awaitState([&] { return running > 0; });
    queued.Send(get("/slow"));
    awaitState([&] { return server.QueuedRequests() > 0; });
    refused.Send(get("/slow"));
    std::string reply = refused.ReceiveResponse(3000);
    EXPECT_EQ(reply.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u);
    EXPECT_NE(reply.find("\r\nRetry-After: 7\r\n"), std::string::npos);
    letGo();
    EXPECT_EQ(bodyOf(busy.ReceiveResponse()), "slow");
    EXPECT_EQ(bodyOf(queued.ReceiveResponse()), "slow");
    TPeer after(server.Port());
    after.Send(get("/slow"));
    EXPECT_EQ(bodyOf(after.ReceiveResponse()), "slow");
}

TEST(WebServer, ConnectionsPerAddressAreLimited) {
    TWebServer server{nullptr};
    server.Limits().MaxConnectionsPerAddress = 3;
    server.Limits().IoThreads = 2;  // the limit holds over connections of every loop
    server.AddAction("/a", answer("a"), true, false);
    server.Start("127.0.0.1", 0, "", "/");
    std::vector<std::unique_ptr<TPeer>> peers;
    for (int i = 0; i < 3; ++i) {
        peers.push_back(std::make_unique<TPeer>(server.Port()));
        peers.back()->Send(get("/a"));
        EXPECT_EQ(bodyOf(peers.back()->ReceiveResponse()), "a");
    }
    // Refused with a time to come back, and closed.
    TPeer fourth(server.Port());
    fourth.Send(get("/a"));
    const std::string refused = fourth.ReceiveAll(3000);
    EXPECT_EQ(refused.rfind("HTTP/1.1 503 ", 0), 0u);
    EXPECT_NE(refused.find("\r\nRetry-After: 1\r\n"), std::string::npos);
    peers.pop_back();
    awaitState([&] { return server.ConnectionCount() <= 2; });
    TPeer again(server.Port());
    again.Send(get("/a"));
    EXPECT_EQ(bodyOf(again.ReceiveResponse()), "a");
}

// The connections clients may hold follow the descriptors there are; a reserve stays for the
// server itself and for its own programs on the sockets, which no TCP client can take.
TEST(WebLimits, TheBudgetFollowsTheDescriptorsAndKeepsAReserveNoClientTakes) {
    struct {
        size_t descriptors;
        TAdmissionBudget budget;  // InAll, PerAddress, OnSockets, PerProcess
    } cases[] = {
        {1024, {768, 384, 128, 32}},
        {20000, {15904, 2048, 2048, 512}},
        {65536, {20000, 2048, 2048, 512}},  // the caps of the settings hold
        {300, {150, 75, 75, 18}},
        {64, {32, 16, 16, 4}},
    };
    for (const auto& c : cases) {
        const TAdmissionBudget b = AdmissionBudget(20000, 2048, c.descriptors);
        EXPECT_EQ(std::tie(b.InAll, b.PerAddress, b.OnSockets, b.PerProcess),
                  std::tie(c.budget.InAll, c.budget.PerAddress, c.budget.OnSockets, c.budget.PerProcess))
            << c.descriptors;
    }
    // Whatever the descriptors: clients never hold them all, the server keeps as many again as the
    // socket has for its own work, and nobody fills a budget alone.
    for (size_t descriptors = 16; descriptors <= 200000; descriptors += descriptors / 7 + 1) {
        const TAdmissionBudget b = AdmissionBudget(size_t(-1), size_t(-1), descriptors);
        EXPECT_LE(b.InAll + 2 * b.OnSockets, descriptors) << descriptors;
        EXPECT_GE(descriptors - b.InAll - b.OnSockets, std::min<size_t>(128, descriptors / 4)) << descriptors;
        EXPECT_GE(b.OnSockets, 1u) << descriptors;
        EXPECT_LE(2 * b.PerAddress, std::max<size_t>(b.InAll, 1)) << descriptors;
        EXPECT_LE(4 * b.PerProcess, std::max<size_t>(b.OnSockets, 3)) << descriptors;
        EXPECT_GE(b.PerProcess, 1u) << descriptors;
    }
}

TEST(WebLimits, TCPClientsAndProcessesOnTheSocketsCountApart) {
    TAdmission admission;
    admission.SetBudget({.InAll = 3, .PerAddress = 2, .OnSockets = 3, .PerProcess = 2});
    const TAdmissionKey a{false, "10.0.0.1"}, b{false, "10.0.0.2"}, p{true, "100"}, q{true, "101"};
    std::vector<TAdmission::TVerdict> verdicts;
    for (const TAdmissionKey* key : {&a, &a, &a, &p, &p, &p, &b, &b, &q, &q})
        verdicts.push_back(admission.Admit(*key));
    using V = TAdmission::TVerdict;
    EXPECT_EQ(verdicts, (std::vector<V>{V::Admitted, V::Admitted, V::FullForClient, V::Admitted, V::Admitted,
                                        V::FullForClient, V::Admitted, V::FullInAll, V::Admitted, V::FullInAll}));
    EXPECT_EQ(admission.Count(), 6u);
    admission.Release(a);
    admission.Release(p);
    EXPECT_EQ(admission.Admit(b), V::Admitted);
    EXPECT_EQ(admission.Admit(q), V::Admitted);
    EXPECT_EQ(admission.Count(), 6u);
    admission.Release(TAdmissionKey{false, "10.9.9.9"});  // never admitted: nothing changes
    EXPECT_EQ(admission.Count(), 6u);
}

// A client from another address, bound to it before it connects.
std::unique_ptr<TPeer> peerFrom(const char* address, uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, address, &from.sin_addr);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) return nullptr;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<TPeer>(TPeer::TAdopt{}, fd);
}

// Any local account may connect from every loopback address: all of them are this machine, one
// client, whose share stays half of what TCP clients may hold however many addresses it uses. The
// programs on the socket keep their own room.
TEST(WebServer, AnAccountOnManyLoopbackAddressesHoldsOneClientsShare) {
    test::TTempDataDir data;
    TWebServer server{nullptr};
    server.Limits().DescriptorLimit = 300;  // TCP clients 150, one client 75; the socket 75
    server.Limits().LingerMs = 0;
    std::mutex lock;
    std::vector<std::string> warnings;
    server.SetOnWarning([&](const std::string& text) {
        std::lock_guard guard(lock);
        warnings.push_back(text);
    });
    server.AddAction("/a", answer("a"), true, false);
    const std::string sock = data.Path() + "web.sock";
    server.SetLocalSocket(sock);
    server.Start("127.0.0.1", 0, "", "/");

    std::vector<std::unique_ptr<TPeer>> held;
    std::map<std::string, size_t> served;
    for (const char* from : {"127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
        for (int i = 0; i < 60; ++i) {
            std::unique_ptr<TPeer> peer = peerFrom(from, server.Port());
            ASSERT_TRUE(peer) << from;
            peer->Send(get("/a"));
            const std::string reply = peer->ReceiveResponse();
            if (reply.rfind("HTTP/1.1 503 ", 0) == 0) continue;
            EXPECT_EQ(bodyOf(reply), "a");
            ++served[from];
            held.push_back(std::move(peer));
        }
    }
    EXPECT_EQ(served, (std::map<std::string, size_t>{{"127.0.0.3", 60}, {"127.0.0.4", 15}}));
    EXPECT_EQ(server.ConnectionCount(), 75u);
    EXPECT_EQ(test::ExchangeOnSocket(sock, get("/a", "Connection: close\r\n")).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    awaitState([&] {
        std::lock_guard guard(lock);
        return !warnings.empty();
    });
    std::lock_guard guard(lock);
    EXPECT_TRUE(warnings[0].ends_with(": 1 from this machine's addresses (the last 127.0.0.4) beyond their 75"))
        << warnings[0];
}

// At admission every address of this machine is one client, whatever its form: what is left for
// hosts elsewhere does not depend on how many of them one account uses.
TEST(WebLimits, AllAddressesOfThisMachineShareOneClientsRoom) {
    const std::vector<TNetAddress> machine = ResolveHostAddresses("192.168.1.5", true);
    auto isThisMachine = [&](const TNetAddress& a) {
        return IsLoopbackAddress(a) || std::find(machine.begin(), machine.end(), a) != machine.end();
    };
    TAdmission admission;
    admission.SetBudget({.InAll = 8, .PerAddress = 3, .OnSockets = 2, .PerProcess = 1});
    using V = TAdmission::TVerdict;
    std::vector<V> local;
    for (const char* from : {"127.0.0.3", "127.0.0.4", "::1", "::ffff:127.0.0.5", "192.168.1.5", "127.0.0.1"})
        local.push_back(admission.Admit({false, ClientOfAddress(from, isThisMachine)}));
    EXPECT_EQ(local, (std::vector<V>{V::Admitted, V::Admitted, V::Admitted, V::FullForClient, V::FullForClient,
                                     V::FullForClient}));
    std::vector<V> elsewhere;
    for (const char* from : {"198.51.100.7", "::ffff:198.51.100.7", "198.51.100.7", "198.51.100.7", "198.51.100.8"})
        elsewhere.push_back(admission.Admit({false, ClientOfAddress(from, isThisMachine)}));
    EXPECT_EQ(elsewhere,
              (std::vector<V>{V::Admitted, V::Admitted, V::Admitted, V::FullForClient, V::Admitted}));
    // A connection of this machine that closes gives room back to any of its addresses.
    admission.Release({false, ClientOfAddress("::1", isThisMachine)});
    EXPECT_EQ(admission.Admit({false, ClientOfAddress("192.168.1.5", isThisMachine)}), V::Admitted);
}

// One client that holds more connections than the descriptors allow keeps neither the other
// clients nor the programs on the server's socket from an answer. What is refused is logged at
// once, then as a count once a minute for as long as refusals come.
TEST(WebServer, AClientHoldingConnectionsLeavesDescriptorsForTheOthers) {
    test::TTempDataDir data;
    TManualClock clock(1000000);
    TWebServer server(nullptr, clock);
    server.Limits().DescriptorLimit = 300;  // TCP clients 150, one address 75; the socket 75
    server.Limits().LingerMs = 0;           // no request thread waits on the clock for a next request
    server.SetThisMachine([](const TNetAddress&) { return false; });  // 127.0.0.2 stands for a host elsewhere
    std::mutex lock;
    std::vector<std::string> warnings;
    server.SetOnWarning([&](const std::string& text) {
        std::lock_guard guard(lock);
        warnings.push_back(text);
    });
    auto warned = [&] {
        std::lock_guard guard(lock);
        return warnings;
    };
    server.AddAction("/a", answer("a"), true, false);
    const std::string sock = data.Path() + "web.sock";
    server.SetLocalSocket(sock);
    server.Start("127.0.0.1", 0, "", "/");

    std::vector<std::unique_ptr<TPeer>> held;
    size_t refused = 0;
    for (int i = 0; i < 100; ++i) {
        held.push_back(std::make_unique<TPeer>(server.Port()));
        held.back()->Send(get("/a"));
        const std::string reply = held.back()->ReceiveResponse();
        if (reply.rfind("HTTP/1.1 503 ", 0) == 0) ++refused;
        else EXPECT_EQ(bodyOf(reply), "a");
    }
    EXPECT_EQ(refused, 25u);
    awaitState([&] { return warned().size() == 1; });
    EXPECT_EQ(warned()[0], "1 connection refused in the last 1 s to keep descriptors for the others: 1 from one "
                           "address (the last 127.0.0.1) beyond its 75");

    std::unique_ptr<TPeer> other = peerFrom("127.0.0.2", server.Port());
    ASSERT_TRUE(other);
    other->Send(get("/a"));
    EXPECT_EQ(bodyOf(other->ReceiveResponse()), "a");
    EXPECT_EQ(test::ExchangeOnSocket(sock, get("/a", "Connection: close\r\n")).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);

    clock.Advance(60000);
    awaitState([&] { return warned().size() == 2; });
    EXPECT_EQ(warned()[1], "24 connections refused in the last 60 s to keep descriptors for the others: 24 from "
                           "one address (the last 127.0.0.1) beyond its 75");
    // A quiet minute says nothing; the next refusal is said at once.
    held.clear();
    other.reset();
    awaitState([&] { return server.ConnectionCount() == 0; });
    clock.Advance(60000);
    for (int i = 0; i < 76; ++i) held.push_back(std::make_unique<TPeer>(server.Port()));
    awaitState([&] { return warned().size() == 3; });
    // (Whether the quiet minute's report ran before this refusal came is the loop's choice.)
    EXPECT_EQ(warned()[2].rfind("1 connection refused in the last ", 0), 0u) << warned()[2];
    EXPECT_TRUE(warned()[2].ends_with(": 1 from one address (the last 127.0.0.1) beyond its 75")) << warned()[2];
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

// After a reply, the request thread serves the client's next request itself when it comes soon
// and is plain; whatever else comes (a piece of a head, a body still on its way, a request behind
// it, an action of the main loop) goes back to the loop, which answers it as it always would.
TEST(WebServer, ARequestThreadServesTheNextRequestOrHandsTheConnectionBack) {
    TMainLoop loop;
    TWebServer server(&loop);
    server.Limits().LingerMs = 2000;
    std::mutex lock;
    std::vector<std::thread::id> threads;
    auto record = [&](TWebServer&, TWebRequest& rq, TWebResponse& rs) {
        {
            std::lock_guard guard(lock);
            threads.push_back(std::this_thread::get_id());
        }
        rs.Write(std::string(rq.PathInfo()) + ":" + std::string(rq.ContentText()));
    };
    server.AddAction("/t*", record, true, false);
    server.AddAction("/main", answer("main"), false, false);
    server.Start("127.0.0.1", 0, "", "/");
    const TLoopThread looper(loop);
    const std::string post = "POST /t2 HTTP/1.1\r\nHost: x\r\nContent-Length: 6\r\n\r\n";
    struct {
        const char* what;
        std::vector<std::string> pieces;  // sent 30 ms apart
        std::vector<std::string> bodies;
    } cases[] = {
        {"plain", {get("/t1")}, {"/t1:"}},
        {"with its body", {post + "abcdef"}, {"/t2:abcdef"}},
        {"head in pieces", {"GET /t3 HTTP/1.1\r\nHo", "st: x\r\n\r\n"}, {"/t3:"}},
        {"body in pieces", {post + "abc", "def"}, {"/t2:abcdef"}},
        {"pipelined", {get("/t4") + get("/t5")}, {"/t4:", "/t5:"}},
        {"main loop action", {get("/main")}, {"main"}},
        {"malformed", {"GET /t6 HTTP/1.1\r\nContent-Length: x\r\n\r\n"}, {}},
    };
    for (const auto& c : cases) {
        TPeer peer(server.Port());
        peer.Send(get("/t0"));
        EXPECT_EQ(bodyOf(peer.ReceiveResponse()), "/t0:");
        for (const auto& piece : c.pieces) {
            peer.Send(piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        for (const auto& body : c.bodies) EXPECT_EQ(bodyOf(peer.ReceiveResponse()), body) << c.what;
        if (c.bodies.empty()) {
            EXPECT_EQ(peer.ReceiveResponse().rfind("HTTP/1.1 400 ", 0), 0u) << c.what;
            continue;
        }
        // The connection goes on as before.
        peer.Send(get("/t7"));
        EXPECT_EQ(bodyOf(peer.ReceiveResponse()), "/t7:") << c.what;
    }
    {
        // One client's two requests in a row: one thread, no hand-over between them.
        std::lock_guard guard(lock);
        threads.clear();
    }
    TPeer peer(server.Port());
    for (const char* path : {"/t8", "/t9"}) {
        peer.Send(get(path));
        peer.ReceiveResponse();
    }
    {
        std::lock_guard guard(lock);
        ASSERT_EQ(threads.size(), 2u);
        EXPECT_EQ(threads[0], threads[1]);
    }
    server.Stop();
}

// A thread waiting for its client's next request is not one that a waiting request goes without,
// and it does not hold up the server's stop.
TEST(WebServer, ALingeringThreadGivesWayToAWaitingRequestAndToStop) {
    TWebServer server{nullptr};
    server.Limits().RequestThreads = 1;
    server.Limits().LingerMs = 60000;
    server.AddAction("/a", answer("a"), true, false);
    server.Start("127.0.0.1", 0, "", "/");
    TPeer first(server.Port()), second(server.Port());
    first.Send(get("/a"));
    EXPECT_EQ(bodyOf(first.ReceiveResponse()), "a");
    auto started = std::chrono::steady_clock::now();
    second.Send(get("/a"));
    EXPECT_EQ(bodyOf(second.ReceiveResponse()), "a");
    first.Send(get("/a"));
    EXPECT_EQ(bodyOf(first.ReceiveResponse()), "a");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(server.RequestThreadCount(), 1);
    started = std::chrono::steady_clock::now();
    server.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// Every road a request takes to its action (a head the loop reads on a new connection, the next
// request a lingering request thread takes, one that runs ahead of its turn behind a write) reads
// it by the same checks before anything of it runs: one Host, and lines that end in CR LF. A line
// that ends in LF alone is answered at once (the server's clock never moves here), not waited on
// for a CR LF CR LF that never comes.
TEST(WebServer, EveryRoadRefusesABadHeadAlikeAndAtOnce) {
    TManualClock clock(1000);
    TMainLoop loop;
    TWebServer server(&loop, clock);
    server.Limits().LingerMs = 60000;
    std::atomic<int> badRan{0};
    auto record = [&](TWebServer&, TWebRequest& rq, TWebResponse& rs) {
        if (rq.PathInfo().ends_with("bad")) ++badRan;
        rs.Write("ok");
    };
    server.AddAction("/t/*", record, true, false);
    server.AddAction("/main/*", record, false, false);
    server.Start("127.0.0.1", 0, "", "/");
    const TLoopThread looper(loop);
    struct {
        const char* what;
        std::string before;  // sent first; its reply is read before the bad head
        bool together;       // the bad head goes out with it
        const char* path;
    } roads[] = {
        {"new connection", "", false, "/t/bad"},
        {"lingering thread", get("/t/ok"), false, "/t/bad"},
        {"run ahead", post("/main/ok", "x"), true, "/main/bad"},
    };
    struct {
        const char* what;
        const char* head;
    } heads[] = {
        {"no Host", "GET %s HTTP/1.1\r\n\r\n"},
        {"two Hosts", "GET %s HTTP/1.1\r\nHost: t\r\nHost: t\r\n\r\n"},
        {"bare LF", "GET %s HTTP/1.1\nHost: t\n\n"},
        {"bare LF in one line", "GET %s HTTP/1.1\r\nHost: t\nX: y\r\n\r\n"},
    };
    for (const auto& road : roads)
        for (const auto& head : heads) {
            SCOPED_TRACE(std::string(road.what) + ", " + head.what);
            char bad[128];
            std::snprintf(bad, sizeof bad, head.head, road.path);
            TPeer peer(server.Port());
            if (!road.before.empty()) {
                peer.Send(road.together ? road.before + bad : road.before);
                EXPECT_EQ(bodyOf(peer.ReceiveResponse()), "ok");
            }
            if (!road.together) peer.Send(bad);
            EXPECT_EQ(peer.ReceiveResponse().rfind("HTTP/1.1 400 ", 0), 0u);
            EXPECT_EQ(peer.ReceiveAll(), "");
        }
    EXPECT_EQ(badRan.load(), 0);
    server.Stop();
}

// A client may shut down its sending side once it has sent its last request (RFC 9112 lets it):
// every request it sent whole is still run and answered, on every road, and then the connection
// closes. A parked request is answered when its answer comes; one that its action lets go without
// an answer closes the connection, which could carry nothing more.
TEST(WebServer, AClientThatStopsSendingGetsEveryAnswer) {
    TMainLoop loop;
    TWebServer server(&loop);
    server.Limits().IoThreads = 2;
    std::mutex lock;
    std::shared_ptr<TParkedRequest> parked;
    auto echo = [](TWebServer&, TWebRequest& rq, TWebResponse& rs) { rs.Write(rq.PathInfo().substr(1)); };
    server.AddAction("/read/*", echo, false, false, {}, [](const std::string&) { return true; });
    server.AddAction("/main/*", echo, false, false);
    server.AddAction("/t/*", echo, true, false);
    server.AddAction("/park/*", [&](TWebServer& sv, TWebRequest& rq, TWebResponse&) {
        std::lock_guard guard(lock);
        parked = sv.Park(rq);
    }, true, false);
    server.Start("127.0.0.1", 0, "", "/");
    const TLoopThread looper(loop);
    enum TEnd { Answered, LetGo, NoPark };
    struct {
        const char* what;
        std::string requests;
        std::vector<std::string> bodies;
        TEnd park;
    } cases[] = {
        {"reads on the loop and a write", get("/read/1") + post("/main/2", "x") + get("/read/3") + get("/read/4"),
         {"read/1", "main/2", "read/3", "read/4"}, NoPark},
        {"request threads", get("/t/1") + get("/t/2") + get("/t/3"), {"t/1", "t/2", "t/3"}, NoPark},
        {"parked and answered", get("/read/1") + get("/park/2"), {"read/1", "answer"}, Answered},
        {"parked and let go", get("/park/1"), {}, LetGo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TPeer peer(server.Port());
        peer.Send(c.requests);
        ASSERT_EQ(::shutdown(peer.Fd(), SHUT_WR), 0);
        if (c.park != NoPark) {
            // Once the server has seen the end of what the client sends: the client still reads.
            awaitState([&] {
                std::lock_guard guard(lock);
                return parked && parked->InputEnded();
            });
            std::lock_guard guard(lock);
            EXPECT_FALSE(parked->Abandoned());
            if (c.park == Answered) {
                TWebResponse response;
                response.Write("answer");
                parked->Complete(response);
            }
            parked.reset();
        }
        for (const std::string& body : c.bodies) EXPECT_EQ(bodyOf(peer.ReceiveResponse()), body);
        EXPECT_EQ(peer.ReceiveAll(), "");
        EXPECT_EQ(peer.ReadError(), 0);
    }
    awaitState([&] { return server.ConnectionCount() == 0; });
    server.Stop();
}

// A parked request is abandoned only when no reply can reach its client any more (a reset); a client
// that stopped sending, or closed (which the server cannot tell from that until it writes), is still
// answered, and its connection closes after the reply without harm to the others.
TEST(WebServer, AParkedRequestIsAbandonedOnlyWhenNoReplyCanReachItsClient) {
    TWebServer server{nullptr};
    std::mutex lock;
    std::shared_ptr<TParkedRequest> parked;
    server.AddAction("/park", [&](TWebServer& sv, TWebRequest& rq, TWebResponse&) {
        std::lock_guard guard(lock);
        parked = sv.Park(rq);
    }, true, false);
    server.AddAction("/now", answer("now"), true, false);
    server.Start("127.0.0.1", 0, "", "/");
    auto handle = [&] {
        std::lock_guard guard(lock);
        return parked;
    };
    auto shutSending = [](TPeer& peer) { ASSERT_EQ(::shutdown(peer.Fd(), SHUT_WR), 0); };
    struct {
        const char* what;
        std::function<void(TPeer&)> leave;
        bool abandoned;
        bool reads;  // the reply reaches the client
    } cases[] = {
        {"shuts its sending side", shutSending, false, true},
        {"closes", [](TPeer& peer) { peer.Close(); }, false, false},
        {"resets", resetConnection, true, false},
        {"shuts its sending side, then resets",
         [&](TPeer& peer) {
             shutSending(peer);
             awaitState([&] { return handle()->InputEnded(); });
             resetConnection(peer);
         },
         true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TPeer peer(server.Port());
        peer.Send(get("/park"));
        awaitState([&] { return handle() != nullptr; });
        c.leave(peer);
        std::shared_ptr<TParkedRequest> p = handle();
        if (c.abandoned) {
            awaitState([&] { return p->Abandoned(); });
        } else {
            awaitState([&] { return p->InputEnded(); });
            EXPECT_FALSE(p->Abandoned());
            TWebResponse response;
            response.Write("answer");
            p->Complete(response);
        }
        if (c.reads) {
            EXPECT_EQ(bodyOf(peer.ReceiveResponse()), "answer");
            EXPECT_EQ(peer.ReceiveAll(), "");
        }
        {
            std::lock_guard guard(lock);
            parked.reset();
        }
        p.reset();
        awaitState([&] { return server.ConnectionCount() == 0; });
        TPeer other(server.Port());
        other.Send(get("/now"));
        EXPECT_EQ(bodyOf(other.ReceiveResponse()), "now");
    }
    server.Stop();
}

// The process's sockets (the server's threads, started as requests come, hold other descriptors).
size_t openSockets() {
    size_t sockets = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        sockets += std::filesystem::read_symlink(fd.path(), error).string().starts_with("socket:");
    }
    return sockets;
}

// The action that parked a request is told when its client stops sending, and decides. One that
// answers then: a client that only shut its sending side reads the answer, and clients that closed
// give back their connections, descriptors and places of their share at once, round after round,
// though their share holds only one round. One that asked nothing keeps its request (a command a
// device has still to answer); asking after the end hears of it at once.
TEST(WebServer, AParkingActionHearsWhenItsClientStopsSendingAndMayAnswerAtOnce) {
    constexpr size_t round = 100;
    TWebServer server{nullptr};
    server.Limits().MaxConnectionsPerAddress = round;
    std::mutex lock;
    std::vector<std::shared_ptr<TParkedRequest>> held;  // as a watcher holds them
    auto answerNow = [](std::weak_ptr<TParkedRequest> weak) {
        return [weak] {
            if (std::shared_ptr<TParkedRequest> parked = weak.lock()) {
                TWebResponse response;
                response.Write("nothing yet");
                parked->Complete(response);
            }
        };
    };
    auto park = [&](bool hears) {
        return [&, hears](TWebServer& sv, TWebRequest& rq, TWebResponse&) {
            std::shared_ptr<TParkedRequest> parked = sv.Park(rq);
            if (hears) parked->OnInputEnded(answerNow(parked));
            std::lock_guard guard(lock);
            held.push_back(std::move(parked));
        };
    };
    server.AddAction("/poll", park(true), true, false);
    server.AddAction("/command", park(false), true, false);
    server.Start("127.0.0.1", 0, "", "/");
    auto parkedCount = [&] {
        std::lock_guard guard(lock);
        return held.size();
    };
    auto letGo = [&] {
        std::lock_guard guard(lock);
        held.clear();
    };
    {
        TPeer peer(server.Port());
        peer.Send(get("/poll"));
        awaitState([&] { return parkedCount() == 1; });
        ASSERT_EQ(::shutdown(peer.Fd(), SHUT_WR), 0);
        EXPECT_EQ(bodyOf(peer.ReceiveResponse()), "nothing yet");
        EXPECT_EQ(peer.ReceiveAll(), "");
        awaitState([&] { return server.ConnectionCount() == 0; });
    }
    const size_t before = openSockets();
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        letGo();
        std::vector<std::unique_ptr<TPeer>> clients;
        for (size_t i = 0; i < round; ++i) {
            clients.push_back(std::make_unique<TPeer>(server.Port()));
            clients.back()->Send(get("/poll"));
        }
        awaitState([&] { return parkedCount() == round; });
        clients.clear();
        awaitState([&] { return server.ConnectionCount() == 0; });
    }
    awaitState([&] { return openSockets() <= before; });
    {
        letGo();
        TPeer peer(server.Port());
        peer.Send(get("/command"));
        awaitState([&] { return parkedCount() == 1; });
        peer.Close();
        std::shared_ptr<TParkedRequest> command;
        {
            std::lock_guard guard(lock);
            command = held.front();
        }
        awaitState([&] { return command->InputEnded(); });
        EXPECT_FALSE(command->Abandoned());
        EXPECT_EQ(server.ConnectionCount(), 1u);
        command->OnInputEnded(answerNow(command));
        awaitState([&] { return server.ConnectionCount() == 0; });
    }
    server.Stop();
}


// A client of the Unix socket at path.
std::unique_ptr<TPeer> peerOnSocket(const std::string& path) {
    const int fd = CreateUnixSocket(false);
    if (fd < 0 || ConnectUnixSocket(fd, path) != 0) {
        if (fd >= 0) close(fd);
        return nullptr;
    }
    return std::make_unique<TPeer>(TPeer::TAdopt{}, fd);
}

// A parked request hears its client's end whatever the client sent behind it (pipelined), on TCP
// and on the Unix socket, sent in one write with it or after it parked: a long poll answers then.
// A client that only shut its sending side reads that answer and then the answer to what it sent
// behind, in order, as HTTP/1.1 has it; one that closed gives its connection back at once.
TEST(WebServer, AParkedRequestHearsItsClientsEndBehindWhatItSentAfter) {
    test::TTempDataDir data;
    TWebServer server{nullptr};
    std::mutex lock;
    std::vector<std::shared_ptr<TParkedRequest>> held;  // as the long polls' watcher holds them
    server.AddAction("/poll", [&](TWebServer& sv, TWebRequest& rq, TWebResponse&) {
        std::shared_ptr<TParkedRequest> parked = sv.Park(rq);
        parked->OnInputEnded([weak = std::weak_ptr<TParkedRequest>(parked)] {
            if (std::shared_ptr<TParkedRequest> p = weak.lock()) {
                TWebResponse response;
                response.Write("nothing yet");
                p->Complete(response);
            }
        });
        std::lock_guard guard(lock);
        held.push_back(std::move(parked));
    }, true, false);
    server.AddAction("/now", answer("now"), true, false);
    const std::string sock = data.Path() + "web.sock";
    server.SetLocalSocket(sock);
    server.Start("127.0.0.1", 0, "", "/");
    auto parkedCount = [&] {
        std::lock_guard guard(lock);
        return held.size();
    };
    for (const bool onSocket : {false, true}) {
        for (const bool together : {true, false}) {
            for (const bool closes : {false, true}) {
                SCOPED_TRACE(std::string(onSocket ? "socket" : "TCP") + (together ? ", one write" : ", after parking") +
                             (closes ? ", closes" : ", shuts its sending side"));
                {
                    std::lock_guard guard(lock);
                    held.clear();
                }
                std::unique_ptr<TPeer> peer = onSocket ? peerOnSocket(sock) : std::make_unique<TPeer>(server.Port());
                ASSERT_TRUE(peer);
                if (together) {
                    peer->Send(get("/poll") + get("/now"));  // and the end at once
                } else {
                    peer->Send(get("/poll"));
                    awaitState([&] { return parkedCount() == 1; });
                    peer->Send(get("/now"));
                }
                if (closes) {
                    peer->Close();
                } else {
                    ASSERT_EQ(::shutdown(peer->Fd(), SHUT_WR), 0);
                    EXPECT_EQ(bodyOf(peer->ReceiveResponse()), "nothing yet");
                    EXPECT_EQ(bodyOf(peer->ReceiveResponse()), "now");
                    EXPECT_EQ(peer->ReceiveAll(), "");
                    EXPECT_EQ(peer->ReadError(), 0);
                }
                awaitState([&] { return server.ConnectionCount() == 0 && parkedCount() == 1; });
                std::lock_guard guard(lock);
                EXPECT_TRUE(held.front()->InputEnded());
            }
        }
    }
    server.Stop();
}

// Whatever refused a request before it was read whole (its body's size, its login, the bodies'
// budget at its head or partway through its body, a head too large), the refusal reaches the
// client: the server's sending ends after it, and what the client still sends is read and dropped
// until it closes, the connection keeping its place in its client's share meanwhile. A client
// that goes silent, or sends more than any request may carry, is closed.
TEST(WebServer, ARefusalBeforeTheRequestIsReadWholeReachesItsClient) {
    TManualClock clock(1000);
    TWebServer server(nullptr, clock);
    TWebLimits& limits = server.Limits();
    limits.LingerMs = 0;
    limits.MaxBodySize = 1 << 20;
    limits.MaxBodyMemory = (1 << 20) + 32768;  // one body held leaves room for less than 64 KiB
    const int sweep = 250;
    server.SetAuthenticationConfiguration(
        [](TWebServer&, TWebRequest& rq, TWebResponse&, TWebRequestAccessType& access, std::string&,
           std::vector<std::string>&, std::vector<std::string>&) {
            if (rq.GetQueryFields("user") != "ok") access = atNever;
        },
        "");
    server.AddAction("/body", [](TWebServer&, TWebRequest& rq, TWebResponse& rs) {
        rs.Write(std::to_string(rq.Content().size()));
    }, true, false);
    server.AddAction("/login", answer("in"), true, true);
    server.Start("127.0.0.1", 0, "", "/");
    auto post = [](const std::string& path, size_t length) {
        return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    };
    // Holds all but 32 KiB of the bodies' budget until the end.
    TPeer holder(server.Port());
    holder.Send(post("/body", 1 << 20) + std::string((1 << 20) - 1, 'h'));
    awaitState([&] { return server.BodyBytesInFlight() >= (1 << 20) - 4096; });
    const std::string rest(1 << 20, 'r');
    struct {
        const char* what;
        std::string head;  // and the start of its body
        int status;
    } cases[] = {
        {"a body larger than one may be", post("/body", 2 << 20) + std::string(16384, 'b'), 413},
        {"a login refused", post("/login?user=no", 1 << 20) + std::string(16384, 'b'), 403},
        {"no room for a small body", post("/body", 60000) + std::string(16384, 'b'), 503},
        {"no room for the next part of a large one", post("/body", 1 << 20) + std::string(16384, 'b'), 503},
        {"a head too large", "GET /body HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(70000, 'a'), 431},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TPeer peer(server.Port());
        peer.Send(c.head);
        const std::string reply = peer.ReceiveResponse();
        EXPECT_EQ(reply.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u) << reply.substr(0, 80);
        EXPECT_EQ(reply.find("\r\nRetry-After: 1\r\n") != std::string::npos, c.status == 503);
        EXPECT_EQ(peer.ReceiveAll(), "");  // the end of the server's sending
        EXPECT_EQ(server.ConnectionCount(), 2u);  // its place is still taken while it may send
        // The rest of the body goes out whole, though nobody reads it for a request.
        EXPECT_NO_THROW(peer.Send(rest));
        peer.Close();
        awaitState([&] { return server.ConnectionCount() == 1; });
    }
    {
        // Silence ends the wait.
        TPeer silent(server.Port());
        silent.Send(post("/body", 2 << 20));
        EXPECT_EQ(silent.ReceiveAll().rfind("HTTP/1.1 413 ", 0), 0u);
        EXPECT_EQ(server.ConnectionCount(), 2u);
        clock.Advance(limits.DrainIdleMs + sweep);
        awaitState([&] { return server.ConnectionCount() == 1; });
    }
    {
        // So do more bytes than any request may carry: the client learns it from a reset.
        TPeer endless(server.Port());
        endless.Send(post("/body", 64 << 20));
        EXPECT_EQ(endless.ReceiveResponse().rfind("HTTP/1.1 413 ", 0), 0u);
        size_t sent = 0;
        try {
            for (; sent < (64u << 20); sent += rest.size()) endless.Send(rest);
        } catch (const std::runtime_error&) {
        }
        EXPECT_LT(sent, 32u << 20);
        awaitState([&] { return server.ConnectionCount() == 1; });
    }
    holder.Send("h");
    EXPECT_EQ(bodyOf(holder.ReceiveResponse()), std::to_string(1 << 20));
    server.Stop();
}

}  // namespace
}  // namespace nc
