// The JSON server proxy bound to the HTTP server: its registered paths, the operation name from the
// last path segment, the reply's headers and deflate, the exception reply, the authentication step
// and the thread each registration runs on.
#include "foundation/KVXWSJsonKVX.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "LoopbackPeer.h"
#include "foundation/WebSrv.h"
#include "platform/Deflate.h"
#include "platform/MainLoop.h"
#include "tests/foundation/TestService.h"
#include "tests/support/Eventually.h"
#include "tests/support/TestThread.h"

namespace nc {
namespace {

// Builds the raw request text. Each header in extra must bring its own line end, because the
// Content-Length line follows directly. The length counts bytes, as std::string does, which is
// what HTTP expects.
std::string post(const std::string& path, const std::string& body, const std::string& extra = "") {
    return "POST " + path + " HTTP/1.1\r\nHost: localhost\r\n" + extra + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

struct TReply {
    std::string head, body;
    int status = 0;
};

TReply split(const std::string& response) {
    TReply r;
    size_t end = response.find("\r\n\r\n");
    // Keeps the line end of the last header, so that a search for "\r\nName: value\r\n" also finds
    // that one.
    r.head = response.substr(0, end + 2);
    r.body = end == std::string::npos ? "" : response.substr(end + 4);
    // "HTTP/1.1 " takes nine characters, so the three digits of the status start at index 9.
    r.status = std::stoi(response.substr(9, 3));
    return r;
}

class JsonBinding : public ::testing::Test {
protected:
    JsonBinding() {
        // Lets a request choose its own outcome: "deny=1" in the query refuses access, and
        // "username" sets the user that the operations see.
        server_.SetAuthenticationConfiguration(
            [](TWebServer&, TWebRequest& rq, TWebResponse&, TWebRequestAccessType& access, std::string&,
               std::vector<std::string>&, std::vector<std::string>&) {
                if (rq.GetQueryFields("deny") == "1") access = atNever;
                rq.SetUserName(rq.GetQueryFields("username"));
            },
            "");
        server_.Start("127.0.0.1", 0, "", "/");
        // Connects only now, because the port is not known before Start.
        peer_ = std::make_unique<test::TPeer>(server_.Port());
    }
    ~JsonBinding() override { server_.Stop(); }

    // One request and its reply at a time over the fixture's single connection, so a reply always
    // belongs to the request just sent.
    TReply call(const std::string& path, const std::string& body, const std::string& extra = "") {
        peer_->Send(post(path, body, extra));
        return split(peer_->ReceiveResponse());
    }

    TWebServer server_{nullptr};
    // One proxy serves both patterns, so the same operations can be reached under either path.
    test::TTestServiceWebProxy proxy_{server_, {"/json/TestService/*", "/jsonapi/test/*"}, true};
    std::unique_ptr<test::TPeer> peer_;
};

TEST_F(JsonBinding, EveryPatternAndTheLastPathSegment) {
    struct {
        const char* path;
        const char* body;
        int status;
        const char* reply;
    } cases[] = {
        {"/json/TestService/WhoAmI?username=ann", R"({"Meet":false})", 200,
         R"({"Result":"ann http:\/\/localhost\/json\/TestService\/WhoAmI?username=ann"})"},
        {"/jsonapi/test/whoami", R"({"Meet":false})", 200, R"({"Result":" http:\/\/localhost\/jsonapi\/test\/whoami"})"},
        {"/JSON/TESTSERVICE/ping", "", 200, "{}"},
        {"/json/TestService/deeper/Ping", "", 200, "{}"},
        {"/jsonapi/test/x:Ping", "", 200, "{}"},
        {"/json/TestService/", "{}", 500,
         R"({"Exception":{"ClassName":"Exception","Message":"Web service does not contain a method named \"\""}})"},
        {"/json/TestService/WhoAmI", "{}", 500,
         R"({"Exception":{"ClassName":"Exception","Message":"Cannot find node with name \"Meet\""}})"},
        {"/json/TestService/Fail", R"({"Message":"no \/ way"})", 500,
         R"({"Exception":{"ClassName":"ETestError","Message":"no \/ way"}})"},
    };
    // Patterns match in any letter case, and '*' also covers further segments such as "deeper/". A
    // path that ends in '/' yields an empty operation name and thus an error from the service.
    // Without a username the WhoAmI result starts with a blank. The headers are checked for
    // failures too, since an exception reply must not be cached either.
    for (const auto& c : cases) {
        TReply r = call(c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(r.body, c.reply) << c.path;
        EXPECT_NE(r.head.find("\r\nContent-Type: application/json; charset=utf-8\r\n"), std::string::npos) << r.head;
        EXPECT_NE(r.head.find("\r\nExpires: -1\r\nCache-Control: no-cache\r\n"), std::string::npos) << r.head;
        EXPECT_EQ(r.head.find("Content-Encoding"), std::string::npos) << r.head;
    }
    // Paths outside the patterns are not the service's.
    EXPECT_EQ(call("/json/TestServiceX/Ping", "").status, 404);
}

TEST_F(JsonBinding, DeflatesWhenAcceptedAndShorter) {
    std::string name(2000, 'a');
    std::string body = R"({"Count":1,"Big":2,"Mask":3,"Small":4,"Wide":5,"Ratio":0.5,"Enabled":true,"Color":"tcRed","Name":")" +
                       name + "\"}";
    TReply plain = call("/json/TestService/Mirror", body);
    ASSERT_EQ(plain.status, 200) << plain.body;
    // The encoding is found anywhere in the list and in any letter case.
    TReply packed = call("/json/TestService/Mirror", body, "Accept-Encoding: gzip, Deflate\r\n");
    EXPECT_NE(packed.head.find("\r\nContent-Encoding: deflate\r\n"), std::string::npos) << packed.head;
    std::string inflated;
    // Inflates with a limit of 1048576 bytes, far above the roughly 2000 letters expected.
    ASSERT_TRUE(RawInflate(packed.body, 1 << 20, inflated));
    EXPECT_EQ(inflated, plain.body);
    EXPECT_LT(packed.body.size(), plain.body.size());
    // The empty reply object is not made longer.
    TReply empty = call("/json/TestService/Ping", "", "Accept-Encoding: deflate\r\n");
    EXPECT_EQ(empty.body, "{}");
    EXPECT_EQ(empty.head.find("Content-Encoding"), std::string::npos);
}

TEST_F(JsonBinding, ActionsAreAuthenticated) {
    // Fail puts the message it is given into its reply, so the text would appear there if the
    // operation had run in spite of the refusal.
    TReply denied = call("/json/TestService/Fail?deny=1", R"({"Message":"operation ran"})");
    EXPECT_EQ(denied.status, 403);
    EXPECT_EQ(denied.body.find("operation ran"), std::string::npos);
}

// A data-service-like registration runs every call on the main loop, a multithreaded one on the
// request thread.
TEST(JsonBindingThreads, SingleThreadedCallsRunOnTheMainLoop) {
    TMainLoop loop;
    TWebServer server(&loop);
    test::TTestServiceWebProxy single(server, {"/single/*"}, false);
    test::TTestServiceWebProxy multi(server, {"/multi/*"}, true);
    // Atomic because completions are counted on the loop's thread and on request threads alike.
    std::atomic<int> onLoop{0}, elsewhere{0};
    // Runs on the thread that executed the operation, which is how the test learns where that was.
    // The conditional selects the counter itself, so the increment applies to it.
    auto note = [&](TWebServiceServerProxy&, const std::string&, int64_t) { (loop.isLoopThread() ? onLoop : elsewhere)++; };
    // Both handlers are set before Start, so no call can complete without being counted.
    single.OnMethodCompleted = note;
    multi.OnMethodCompleted = note;
    server.Start("127.0.0.1", 0, "", "/");
    std::vector<int> statuses;
    std::atomic<bool> done{false};
    // The client needs a thread of its own: it blocks on each reply, and the replies to "/single"
    // calls depend on this thread turning the loop.
    test::TTestThread client([&] {
        const test::TAtEnd finished([&] { done = true; });  // also when the peer raises
        test::TPeer peer(server.Port());
        for (const char* path : {"/single/Ping", "/multi/Ping", "/single/ping"}) {
            peer.Send(post(path, ""));
            statuses.push_back(split(peer.ReceiveResponse()).status);
        }
    });
    while (!done) loop.runOnce(100);
    // The statuses are filled by the client's thread and may be read only after it has ended.
    client.join();
    server.Stop();
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200}));
    // The two "/single" calls run on the loop, the one "/multi" call does not.
    EXPECT_EQ(onLoop, 2);
    EXPECT_EQ(elsewhere, 1);
}

}  // namespace
}  // namespace nc
