/*
 * Exercises JSON web service calls from both ends. The server proxy is first driven directly with
 * request structures, then the client talks to a Python peer through each of its two transports,
 * and at last client and server proxy meet over a real HTTP server, where curl and Python's
 * requests also act as clients. Replies are mostly compared as exact text, so escaping, member
 * order and error wording are part of what is checked. Tests that run a main loop or several
 * threads share counters and flags with them, and rely on the threads having ended before results
 * are read.
 */
#include "foundation/KVXWSJSon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "foundation/WebSrv.h"
#include "platform/MainLoop.h"
#include "platform/Base64.h"
#include "platform/Process.h"
#include "tests/foundation/PeerProcess.h"
#include "tests/foundation/TestService.h"
#include "tests/support/Eventually.h"
#include "tests/support/JsonTestSupport.h"
#include "tests/support/TestThread.h"

namespace nc {
namespace {

using test::TTestServiceServerProxy;

using test::errorOf;

// Fills a request as a server would from a URL: the path ends at the first '?', the query is what
// follows it, and CompleteURL keeps both. "/j/Ping?x=1" gives PathInfo "/j/Ping" and Query "x=1".
// AcceptsDeflate is left at its default, so tests that want a packed reply set it themselves.
TJsonServiceRequest post(const std::string& path, const std::string& body, const std::string& user = "") {
    TJsonServiceRequest r;
    r.Method = "POST";
    size_t q = path.find('?');
    r.PathInfo = path.substr(0, q);
    r.Query = q == std::string::npos ? "" : path.substr(q + 1);
    r.CompleteURL = "http://h" + path;
    r.UserName = user;
    r.Content = body;
    return r;
}

// What Python's zlib makes of a raw deflate stream.
std::string pythonInflate(const std::string& deflated) {
    std::string path = GetTempDir() + "deflated.bin";
    // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(WriteAnsiToFile(path, deflated));
    // The window size of -15 tells zlib that the stream has no zlib header or checksum; with a
    // positive value it would reject raw deflate data. The script writes to stdout.buffer so that
    // the bytes reach the output without any text encoding.
    auto r = RunCapture({"/usr/bin/python3", "-c",
                         "import sys,zlib; sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1],'rb').read(), -15))",
                         path},
                        30000);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

// Values at the edges of their types and texts that need escaping, so that a round trip shows any
// narrowing, sign change or lost character. The names in Item and Items come back as a list in the
// Mirror result, so the test that compares it depends on them.
test::TMirrorInput sampleInput() {
    test::TMirrorInput in;
    // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
    // would give a wider type.
    in.Count = -2147483647 - 1;
    in.Big = 9223372036854775807;
    in.Mask = 4294967295u;
    in.Small = 255;
    in.Wide = 65535;
    in.Ratio = -34.56667;
    in.Enabled = true;
    in.Color = test::tcBlue;
    // Covers a two-byte and a four-byte UTF-8 character, quotes, both slashes, a line break and a
    // control character.
    in.Name = "Caf\xC3\xA9 \"quoted\" back\\slash/ line1\r\nline2 \xF0\x9F\x98\x80 \x01";
    // Each possible byte value once, zero included, so the bytes cannot be passed on as a
    // terminated string.
    for (int i = 0; i < 256; ++i) in.Data.push_back(uint8_t(i));
    in.Item = {7, "inner", 0.5, true, test::tcGreen, {1, 2, 3}, {"a", "", "c"}};
    in.Items = {{1, "one", 1.25, false, test::tcRed, {}, {}}, {2, "two", 2, true, test::tcBlue, {0}, {"t"}}};
    return in;
}

TEST(JsonOperationPath, OperationNameInPlaceOrAppended) {
    struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/json/DBService", "/json/DBService/GetDevice"},
        {"/json/DBService/", "/json/DBService/GetDevice"},
        {"/json/DBService?username=u&password=p", "/json/DBService/GetDevice?username=u&password=p"},
        {"/json/DBService/ ? a=1 ?b=2", "/json/DBService/GetDevice?a=1"},
        {"/json/DBService?", "/json/DBService/GetDevice"},
        {"", "/GetDevice"},
        {"/svc/%OPERATIONNAME%/x?%operationname%", "/svc/GetDevice/x?%operationname%"},
        {"/svc/%operationName%", "/svc/GetDevice"},
    };
    // Without a placeholder the name is appended to the path behind exactly one slash, even if the
    // path is empty. A placeholder is found in any letter case, but only in the path: the one in
    // the query stays. Blanks around the path and the query are dropped, as is everything from a
    // second '?' on, so " ? a=1 ?b=2" leaves "?a=1", and a lone '?' disappears.
    for (const auto& c : cases) EXPECT_EQ(JsonOperationPath(c.path, "GetDevice"), c.expected) << c.path;
}

TEST(ERemoteException, MessageWithAndWithoutClass) {
    // The class name is part of the message only when there is one. Fault code and fault data
    // never enter the text and are reached through their accessors, as the second exception shows.
    ERemoteException withClass("GetDevice", "EDatabaseError", "", "gone", "");
    EXPECT_STREQ(withClass.what(),
                 "A server-side exception of class \"EDatabaseError\" was raised while executing method \"GetDevice\". "
                 "Details: gone");
    ERemoteException soap("ns/SetTimeZone", "", "soap:Client", "bad zone", "<soap:Fault/>");
    EXPECT_STREQ(soap.what(), "A server-side exception was raised while executing method \"ns/SetTimeZone\". Details: bad zone");
    EXPECT_EQ(soap.Method(), "ns/SetTimeZone");
    EXPECT_EQ(soap.RemoteClassName(), "");
    EXPECT_EQ(soap.FaultCode(), "soap:Client");
    EXPECT_EQ(soap.FaultString(), "bad zone");
    EXPECT_EQ(soap.FaultData(), "<soap:Fault/>");
    EXPECT_EQ(soap.ClassName(), "ERemoteException");
}

// ---- server side ------------------------------------------------------------------------------

TEST(JsonServerProxy, ReplyTextAndHeaders) {
    TTestServiceServerProxy proxy;
    TJsonServiceReply reply = proxy.HandleRequest(post("/json/TestService/WhoAmI?username=bob", "{\"Meet\":false}", "bob"));
    EXPECT_EQ(reply.StatusCode, 200);
    EXPECT_EQ(reply.ContentType, "application/json; charset=utf-8");
    EXPECT_EQ(reply.MaxAge, -1);
    EXPECT_EQ(reply.ContentEncoding, "");
    // The writer escapes each '/' as "\/", and the URL comes back whole, with its query.
    EXPECT_EQ(reply.Body, "{\"Result\":\"bob http:\\/\\/h\\/json\\/TestService\\/WhoAmI?username=bob\"}");
    EXPECT_EQ(TWebServiceImplementation::GetRequestContext(), nullptr);  // only while a call runs
}

TEST(JsonServerProxy, OperationFromTheLastPathSegmentWithoutRegardToCase) {
    TTestServiceServerProxy proxy;
    // The name is what follows the last '/' or ':' of the path. The slash inside "?x=/Fail" must
    // not count, or that request would run Fail instead of Ping. The empty body is accepted
    // because Ping looks for no parameter.
    for (const char* path : {"/json/TestService/Ping", "/jsonapi/test/ping", "/jsonapi/test/PING?x=/Fail", "/x:ping"}) {
        TJsonServiceReply reply = proxy.HandleRequest(post(path, ""));
        EXPECT_EQ(reply.StatusCode, 200) << path;
        EXPECT_EQ(reply.Body, "{}") << path;
    }
}

TEST(JsonServerProxy, FailuresBecomeTheExceptionObject) {
    TTestServiceServerProxy proxy;
    struct {
        const char* path;
        const char* body;
        const char* reply;
    } cases[] = {
        {"/json/TestService/NoSuchThing", "{}",
         R"({"Exception":{"ClassName":"Exception","Message":"Web service does not contain a method named \"NoSuchThing\""}})"},
        {"/json/TestService/Wait", "{\"ms\":5}",
         R"({"Exception":{"ClassName":"Exception","Message":"Cannot find node with name \"Ms\""}})"},
        {"/json/TestService/Wait", "", R"({"Exception":{"ClassName":"Exception","Message":"Cannot find node with name \"Ms\""}})"},
        {"/json/TestService/Wait", "<xml/>", R"({"Exception":{"ClassName":"Exception","Message":"Cannot find node with name \"Ms\""}})"},
        {"/json/TestService/Wait", "[1,2]", R"({"Exception":{"ClassName":"Exception","Message":"Cannot find node with name \"Ms\""}})"},
        {"/json/TestService/Fail", R"({"Message":"Device ID \"7\" does not exist"})",
         R"({"Exception":{"ClassName":"ETestError","Message":"Device ID \"7\" does not exist"}})"},
        {"/json/TestService/Partial", "{}", R"({"Exception":{"ClassName":"ETestError","Message":"failed after writing"}})"},
        {"/json/TestService/WhoAmI", R"({"Meet":"yes"})",
         R"({"Exception":{"ClassName":"Exception","Message":"Cannot parse boolean value from expression \"\"yes\"\""}})"},
    };
    // Operation names ignore case, but parameter names do not: "ms" is not found as "Ms". An empty
    // body, XML and an array all end in the same missing-parameter error, so a body that is no
    // object counts as one without members instead of raising a parse error. Partial fails after
    // it has written output, and none of that output may show in the reply.
    for (const auto& c : cases) {
        TJsonServiceReply reply = proxy.HandleRequest(post(c.path, c.body));
        EXPECT_EQ(reply.StatusCode, 500) << c.path << " " << c.body;
        EXPECT_EQ(reply.ContentType, "application/json; charset=utf-8");
        EXPECT_EQ(reply.Body, c.reply) << c.path << " " << c.body;
    }
}

TEST(JsonServerProxy, DeflatesOnlyWhenAcceptedAndShorter) {
    TTestServiceServerProxy proxy;
    TJsonServiceRequest request = post("/json/TestService/Mirror", "");
    // Data, Item and Items are left out and the call still succeeds. The 2000 equal letters make
    // the reply long and repetitive enough for deflate to shorten it.
    request.Content = JsonWrite({{"Count", 1}, {"Big", 2}, {"Mask", 3}, {"Small", 4}, {"Wide", 5}, {"Ratio", 0.5},
                                 {"Enabled", true}, {"Color", "tcGreen"}, {"Name", std::string(2000, 'n')}});
    TJsonServiceReply plain = proxy.HandleRequest(request);
    // Stops here on failure, as the comparison with the deflated reply would otherwise be made
    // against an exception object.
    ASSERT_EQ(plain.StatusCode, 200) << plain.Body;
    EXPECT_EQ(plain.ContentEncoding, "");

    request.AcceptsDeflate = true;
    TJsonServiceReply deflated = proxy.HandleRequest(request);
    EXPECT_EQ(deflated.ContentEncoding, "deflate");
    EXPECT_LT(deflated.Body.size(), plain.Body.size());
    EXPECT_EQ(pythonInflate(deflated.Body), plain.Body);

    // The two bytes "{}" cannot get shorter by deflating, so the reply goes out plain although the
    // request accepts deflate.
    TJsonServiceReply empty = proxy.HandleRequest([] {
        auto r = post("/json/TestService/Ping", "");
        r.AcceptsDeflate = true;
        return r;
    }());
    EXPECT_EQ(empty.ContentEncoding, "");
    EXPECT_EQ(empty.Body, "{}");
}

TEST(JsonServerProxy, EventsReportDurationAndFailures) {
    TTestServiceServerProxy proxy;
    std::vector<std::string> log;
    // The two events name the call differently: completion passes the operation as spelled in the
    // request, here "wait", while an exception passes the whole path without its query, here
    // "/json/TestService/Fail".
    proxy.OnMethodCompleted = [&](TWebServiceServerProxy& sender, const std::string& method, int64_t ms) {
        EXPECT_EQ(&sender, &proxy);
        log.push_back("completed " + method + " " + std::to_string(ms));
    };
    proxy.OnMethodException = [&](TWebServiceServerProxy&, const std::string& method, const std::exception& e) {
        log.push_back("exception " + method + " " + ExceptionClassName(e) + " " + e.what());
    };
    proxy.HandleRequest(post("/json/TestService/wait", "{\"Ms\":250}"));
    proxy.HandleRequest(post("/json/TestService/Fail?x=1", "{\"Message\":\"m\"}"));
    EXPECT_EQ(log, (std::vector<std::string>{"completed wait 250", "exception /json/TestService/Fail ETestError m"}));
}

TEST(JsonServerProxy, EachThreadSeesItsOwnRequestContext) {
    TTestServiceServerProxy proxy;
    std::atomic<int> meeting{0};
    // Meeting points at a local counter, so it has to be cleared before this test returns or later
    // calls would use a dead variable. With "Meet" true the calls use it to overlap; run one after
    // the other, they would pass even with a context shared by all threads.
    test::TTestService::Meeting = &meeting;
    std::string a, b;
    {
        // Both threads must have ended when the block closes, because their results are read and
        // the counter is detached right after it.
        test::TTestThread first([&] { a = proxy.HandleRequest(post("/j/WhoAmI", "{\"Meet\":true}", "alice")).Body; });
        test::TTestThread second([&] { b = proxy.HandleRequest(post("/j/WhoAmI", "{\"Meet\":true}", "bob")).Body; });
    }
    test::TTestService::Meeting = nullptr;
    EXPECT_EQ(a, R"({"Result":"alice http:\/\/h\/j\/WhoAmI"})");
    EXPECT_EQ(b, R"({"Result":"bob http:\/\/h\/j\/WhoAmI"})");
}

// ---- client side against Python's http.server answering like our services -------------------------

// Each test runs twice: through libcurl, and over the socket of the transport's own that calls to
// the suite's local servers take (LocalPeer); both must send the same bytes and fail alike.
class JsonClient : public test::TSharedPeer<test::THttpPeer>, public ::testing::WithParamInterface<bool> {
protected:
    // Selects the transport for this run of the test. Each test calls it before the client's first
    // call, so that no request goes out over the other transport.
    TJSonWebServiceClientProxy& use(TJSonWebServiceClientProxy& c) {
        c.LocalPeer = GetParam();
        return c;
    }
};
// Names the two runs, so a failing test shows its transport as a suffix instead of an index.
INSTANTIATE_TEST_SUITE_P(Transports, JsonClient, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Direct" : "Curl"; });

TEST_P(JsonClient, GoldenRequestBytes) {
    std::string port = std::to_string(peer_->Port());
    TJSonWebServiceClientProxy client("http://localhost:" + port + "/json/TestService?username=u&password=p", TListeners::OwnAccount());
    use(client);
    TJsonNode params = {{"DeviceID", 7}, {"Name", "Caf\xC3\xA9/\"x\""}, {"Ratio", 0.1}, {"Data", "YWJj"}};
    TJsonNode reply = client.ExecuteMethod("Echo", params);
    std::string body = R"({"DeviceID":7,"Name":"Caf\u00e9\/\"x\"","Ratio":0.1,"Data":"YWJj"})";
    // The peer returns the request it received as Base64, which carries line ends and quotes
    // through the JSON reply unchanged.
    auto raw = Base64Decode(reply["Raw"].get<std::string>());
    EXPECT_EQ(std::string(raw.begin(), raw.end()),
              "POST /json/TestService/Echo?username=u&password=p HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                  "\r\nUser-Agent: Corvalis Web Services client proxy\r\nContent-Type: application/json; "
                  "charset=\"utf-8\"\r\nAccept-encoding: deflate\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(reply["Result"], params);  // Python's json read what we wrote
}

TEST_P(JsonClient, RepliesAndTheirFailures) {
    TJSonWebServiceClientProxy client(url("/json/TestService"), TListeners::OwnAccount());
    use(client);
    EXPECT_EQ(client.ExecuteMethod("Deflated", TJsonNode::object())["Result"], "inflated \xC3\xBC");

    // Flattens a remote exception into one string, so that one comparison covers method, class,
    // fault text and message. The marker at the end makes a call that wrongly succeeds fail the
    // comparison; an exception of another type passes through and fails the test.
    auto remote = [&](const std::string& method) -> std::string {
        try {
            client.ExecuteMethod(method, TJsonNode::object());
        } catch (const ERemoteException& e) {
            return e.Method() + "|" + e.RemoteClassName() + "|" + e.FaultString() + "|" + e.what();
        }
        return "(no remote exception)";
    };
    EXPECT_EQ(remote("Fail"),
              "Fail|EDatabaseError|Device ID \"7\" does not exist|A server-side exception of class \"EDatabaseError\" was "
              "raised while executing method \"Fail\". Details: Device ID \"7\" does not exist");
    EXPECT_EQ(remote("FailTopLevel"), "FailTopLevel|E|m|A server-side exception of class \"E\" was raised while "
                                      "executing method \"FailTopLevel\". Details: m");
    EXPECT_EQ(remote("GetNothing"), "GetNothing|Exception|Web service does not contain a method named \"GetNothing\"|"
                                    "A server-side exception of class \"Exception\" was raised while executing method "
                                    "\"GetNothing\". Details: Web service does not contain a method named \"GetNothing\"");

    struct {
        const char* method;
        std::string message;
    } failures[] = {
        {"Missing", "Error executing web service method \"Missing\": the server returned status code 404 (Not Found)."},
        {"NotJson", "Error executing web service method \"NotJson\": the server did not return a valid JSON response."},
        {"FailNotJson", "Error executing web service method \"FailNotJson\": the server did not return a valid JSON response."},
        {"BadDeflate",
         "Error executing web service method \"BadDeflate\": the deflated reply is invalid or larger than 134217728 bytes."},
    };
    // These replies carry no usable exception object, so the client raises an error of its own
    // that names the method: for a bad status, for a body that is not JSON and for data that does
    // not inflate. The limit of 134217728 bytes in the last message is 128 * 1024 * 1024 and
    // applies until MaxReplySize is changed.
    for (const auto& f : failures) {
        std::string message = errorOf([&] { client.ExecuteMethod(f.method, TJsonNode::object()); });
        EXPECT_EQ(message, f.message);
    }
    // The limit also holds for the inflated size: this reply is small enough as sent and passes
    // 50000 bytes only while it is unpacked.
    client.MaxReplySize = 50000;
    EXPECT_EQ(errorOf([&] { client.ExecuteMethod("DeflatedLarge", TJsonNode::object()); }),
              "Error executing web service method \"DeflatedLarge\": the deflated reply is invalid or larger than 50000 "
              "bytes.");
    // Now the reply as sent is already too long, since Echo returns the whole request in it. This
    // fails while reading, with another message than the inflating case above.
    client.MaxReplySize = 100;
    EXPECT_EQ(errorOf([&] { client.ExecuteMethod("Echo", TJsonNode::object()); }),
              "Error executing web service method \"Echo\": WinHttpReadData failed with message \"An incoming response "
              "exceeds an internal WinHTTP size limit.\".");
}

TEST_P(JsonClient, TransportFailures) {
    // A port on which nothing listens, so that the connection is refused at once and no timeout is
    // involved.
    int closed = test::FreeLoopbackPort();
    TJSonWebServiceClientProxy refused("http://127.0.0.1:" + std::to_string(closed) + "/json/TestService", TListeners::OwnAccount());
    use(refused);
    EXPECT_EQ(errorOf([&] { refused.ExecuteMethod("Ping", TJsonNode::object()); }),
              "Error executing web service method \"Ping\": WinHTTPSendRequest failed with message \"Connection to the "
              "server failed.\".");
    TJSonWebServiceClientProxy ftp("ftp://127.0.0.1/json", TListeners::OwnAccount());
    use(ftp);
    // The scheme is checked when a call is made, not in the constructor, and the message lacks the
    // usual prefix with the method name. The check comes before the choice of transport matters,
    // as both runs expect the same text.
    EXPECT_EQ(errorOf([&] { ftp.ExecuteMethod("Ping", TJsonNode::object()); }),
              "Unsupported schema \"ftp\". Supported schemas are \"http://\" and \"https://\"");
    // The placeholder puts the method name in the path itself, so the request goes to "/slow" and
    // not below /json/TestService.
    TJSonWebServiceClientProxy slowOperation(url("/%operationName%"), TListeners::OwnAccount());
    use(slowOperation);
    // Has to stay shorter than the peer's delay on this path, or the call would succeed.
    slowOperation.ReceiveTimeout = 300;
    EXPECT_EQ(errorOf([&] { slowOperation.ExecuteMethod("slow", TJsonNode::object()); }),
              "Error executing web service method \"slow\": WinHttpReceiveResponse failed with message \"The request "
              "timed out.\".");
}

TEST_P(JsonClient, ConnectionsKeptDroppedChunkedAndCut) {
    TJSonWebServiceClientProxy client(url("/json/TestService"), TListeners::OwnAccount());
    use(client);
    // The peer answers with a port number that identifies the connection: an equal number means
    // that the connection was reused, a different one that a new one was opened.
    auto port = [&] { return client.ExecuteMethod("Port", TJsonNode::object())["Result"].get<int>(); };
    const int first = port();
    EXPECT_EQ(port(), first);
    // The server closed the kept-alive connection after its reply: the next call opens another.
    EXPECT_EQ(client.ExecuteMethod("Dropped", TJsonNode::object())["Result"], "dropped");
    EXPECT_NE(port(), first);
    EXPECT_EQ(client.ExecuteMethod("Chunked", TJsonNode::object())["Result"], "in chunks " + std::string(5000, 'y'));
    // The reply ends before it is complete. The client must raise an error here and not hand over
    // the part it has received.
    EXPECT_EQ(errorOf([&] { client.ExecuteMethod("Truncated", TJsonNode::object()); }),
              "Error executing web service method \"Truncated\": WinHttpQueryDataAvailable failed with message \"The "
              "connection with the server has been reset or terminated, or an incompatible SSL protocol was "
              "encountered.\".");
    // The cut connection must not spoil the next call. The parameter is a bare number, which shows
    // that the client does not insist on an object.
    EXPECT_EQ(client.ExecuteMethod("Echo", TJsonNode(7))["Result"], 7);
}

// Calls sent together: over the transport's own socket all at once, through libcurl one after the
// other; each call's failure as ExecuteMethod raises it, in order, and on the own socket a call
// behind a reply after which the server closed the connection is left unanswered.
TEST_P(JsonClient, CallsSentTogether) {
    TJSonWebServiceClientProxy client(url("/json/TestService"), TListeners::OwnAccount());
    use(client);
    // The order matters. Fail and Missing stand before other calls to show that an error reply
    // does not stop those behind it, and the Echo after Dropped is the one that finds the
    // connection closed.
    const std::vector<TJsonCall> calls{{"Echo", "{\"a\":1}"}, {"Fail", "{}"},    {"Missing", "{}"},
                                       {"Chunked", "{}"},     {"Echo", "{}"},    {"Dropped", "{}"},
                                       {"Echo", "{}"}};
    std::vector<std::string> outcomes;
    // The result has one entry per call, in the order of the calls, and a null pointer stands for
    // success.
    for (const std::exception_ptr& failure : client.ExecuteTogether(calls))
        outcomes.push_back(failure ? errorOf([&] { std::rethrow_exception(failure); }) : "ok");
    // Expected only on the transport's own socket, where the last Echo was already sent when the
    // server closed. Through libcurl that call starts after the drop and gets a new connection, so
    // it succeeds.
    const std::string unanswered =
        "Error executing web service method \"Echo\": WinHttpReceiveResponse failed with message \"The connection "
        "with the server has been reset or terminated, or an incompatible SSL protocol was encountered.\".";
    EXPECT_EQ(outcomes, (std::vector<std::string>{
                            "ok",
                            "A server-side exception of class \"EDatabaseError\" was raised while executing method "
                            "\"Fail\". Details: Device ID \"7\" does not exist",
                            "Error executing web service method \"Missing\": the server returned status code 404 (Not "
                            "Found).",
                            "ok", "ok", "ok", GetParam() ? unanswered : "ok"}));
    // The connection goes on for later calls.
    EXPECT_EQ(client.ExecuteTogether({{"Echo", "{}"}, {"Echo", "{}"}}), std::vector<std::exception_ptr>(2));
    EXPECT_EQ(client.ExecuteMethod("Echo", TJsonNode(7))["Result"], 7);
}

// Writes a client sends together reach a server's main loop in one pass, where they can share a
// commit.
TEST(JsonCallsTogether, ReachTheMainLoopInOnePass) {
    TMainLoop loop;
    TWebServer server(&loop);
    // Counts the turns of the loop below. The action runs inside runOnce on this same thread, so
    // neither the counter nor the list of calls needs a lock.
    int pass = 0;
    std::vector<std::pair<std::string, int>> ran;
    server.AddAction(
        "/json/T/*",
        [&](TWebServer&, TWebRequest& rq, TWebResponse& rs) {
            // Cuts off the eight characters of "/json/T/", which leaves the operation name; with
            // the body appended, the first call is recorded as "Set1".
            const std::string method = rq.PathInfo().substr(8);
            ran.emplace_back(method + std::string(rq.ContentText()), pass);
            if (method == "Fail") {
                rs.SetStatusCode(500);
                rs.Write(R"({"Exception":{"ClassName":"E","Message":"m"}})");
                return;
            }
            rs.Write(R"({"Result":true})");
        },
        false, false);
    // Port 0 lets the system pick a free port, which Port() reports once the server has started.
    server.Start("127.0.0.1", 0, "", "/");
    std::vector<std::exception_ptr> failures;
    std::atomic<bool> done{false};
    test::TTestThread client([&] {
        // Declared before the proxy and therefore destroyed after it, so done is set when the
        // proxy is already gone. Without it an exception in the call would leave the loop below
        // running forever.
        const test::TAtEnd finished([&] {  // also when the call raises
            done = true;
            loop.post([] {});  // the loop need not wait out its pass
        });
        TJSonWebServiceClientProxy proxy("http://127.0.0.1:" + std::to_string(server.Port()) + "/json/T", TListeners::OwnAccount());
        // Needed for this test: through libcurl the calls go out one after the other, each waiting
        // for its reply, and could not arrive in one pass.
        proxy.LocalPeer = true;
        failures = proxy.ExecuteTogether({{"Set", "1"}, {"Fail", "2"}, {"Set", "3"}, {"Set", "4"}});
    });
    // This thread has to keep turning the loop while the client waits, since the replies are
    // produced here. The timeout of 100 only bounds a pass in which nothing happens.
    while (!done) {
        loop.runOnce(100);
        ++pass;
    }
    // The client sets done before it posts to the loop, so it may still be using the loop when the
    // flag is seen. Joining it first keeps the loop and the other locals alive for it.
    client.join();
    ASSERT_EQ(ran.size(), 4u);
    // How many passes go by before the first call arrives depends on timing, so the others are
    // compared with its pass and not with a fixed number.
    const int first = ran[0].second;
    EXPECT_EQ(ran, (std::vector<std::pair<std::string, int>>{{"Set1", first}, {"Fail2", first}, {"Set3", first},
                                                             {"Set4", first}}));
    ASSERT_EQ(failures.size(), 4u);
    EXPECT_EQ(errorOf([&] { std::rethrow_exception(failures[1]); }),
              "A server-side exception of class \"E\" was raised while executing method \"Fail\". Details: m");
    EXPECT_FALSE(failures[0] || failures[2] || failures[3]);
    server.Stop();
}

// ---- both sides: our client, our server proxy, and outside clients ---------------------------------

// The test service on the HTTP server; the query's username is the request's user.
class JsonRoundTrip : public ::testing::Test {
protected:
    JsonRoundTrip() {
        // Takes the user name from the query, without any password, so a test chooses its user
        // through the URL alone.
        server_.SetAuthenticationConfiguration(
            [](TWebServer&, TWebRequest& rq, TWebResponse&, TWebRequestAccessType&, std::string&,
               std::vector<std::string>&, std::vector<std::string>&) { rq.SetUserName(rq.GetQueryFields("username")); },
            "");
        server_.Start("127.0.0.1", 0, "", "/");
    }
    // Stops the server before the members are destroyed, so no request can reach a proxy that is
    // already gone.
    ~JsonRoundTrip() override { server_.Stop(); }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server_.Port()) + path;
    }

    // Must be declared before the proxy, which receives it by reference on construction and has to
    // be destroyed first. It is built without a main loop, and the proxy is registered as
    // multithreaded to match.
    TWebServer server_{nullptr};
    test::TTestServiceWebProxy proxy_{server_, {"/json/TestService/*"}, true};
};

TEST_F(JsonRoundTrip, EveryParameterKind) {
    test::TTestServiceClient client(url("/json/TestService"), TListeners::OwnAccount());
    test::TMirrorInput in = sampleInput();
    test::TMirrorOutput out = client.Mirror(in);
    EXPECT_EQ(out.Echo, in);
    // The last member lists the name of Item followed by those of Items, which shows that nested
    // records and arrays reached the operation and were not merely echoed.
    EXPECT_EQ(out.Result, (test::TTestRecord{in.Count, in.Name, in.Ratio, true, test::tcBlue, in.Data, {"inner", "one", "two"}}));

    test::TMirrorInput empty;  // empty texts, bytes, records and arrays, zero numbers
    EXPECT_EQ(client.Mirror(empty).Echo, empty);
    EXPECT_NO_THROW(client.Ping());
}

TEST_F(JsonRoundTrip, FailuresAndContext) {
    test::TTestServiceClient client(url("/json/TestService?username=alice"), TListeners::OwnAccount());
    // The operation name goes between path and query, so the server still finds the username
    // there.
    EXPECT_EQ(client.WhoAmI(false), "alice " + url("/json/TestService/WhoAmI?username=alice"));
    try {
        client.Fail("Device ID \"7\" does not exist");
        FAIL() << "no exception";
    } catch (const ERemoteException& e) {
        EXPECT_EQ(e.RemoteClassName(), "ETestError");
        EXPECT_EQ(e.FaultString(), "Device ID \"7\" does not exist");
        EXPECT_EQ(e.Method(), "Fail");
    }
    // The operation writes its output before it fails, but the exception reply carries no output,
    // so the caller's variable keeps its value.
    int32_t written = 0;
    EXPECT_THROW(client.Partial(written), ERemoteException);
    EXPECT_EQ(written, 0);
}

TEST_F(JsonRoundTrip, CurlAndPythonRequestsAreClients) {
    std::string big = std::string(3000, 'x');
    std::string body = JsonWrite({{"Count", 1}, {"Big", 2}, {"Mask", 3}, {"Small", 4}, {"Wide", 5}, {"Ratio", 0.5},
                                  {"Enabled", true}, {"Color", "tcGreen"}, {"Name", big}});
    TJsonServiceRequest direct = post("/json/TestService/Mirror", body);
    // The expected text comes from the same proxy without HTTP in between. It is plain because
    // this request does not accept deflate, and it can be compared because Mirror's reply does not
    // contain the URL.
    std::string expected = proxy_.HandleRequest(direct).Body;

    // With --compressed curl asks for a packed reply and unpacks it, and "-D -" prints the headers
    // in front of the body. The output is thus the original headers, an empty line and the
    // inflated text.
    auto curl = RunCapture({"/usr/bin/curl", "-sS", "--compressed", "-D", "-", "-H", "Content-Type: application/json",
                            "--data-binary", body, url("/json/TestService/Mirror")},
                           30000);
    ASSERT_EQ(curl.exitCode, 0) << curl.output;
    EXPECT_NE(curl.output.find("Content-Encoding: deflate\r\n"), std::string::npos) << curl.output;
    EXPECT_TRUE(curl.output.ends_with("\r\n\r\n" + expected)) << curl.output;

    // The script prints facts about the replies rather than the replies, so a single comparison
    // covers status, encoding, the unpacked name and the error for an unknown operation.
    auto requests = RunCapture(
        {"/usr/bin/python3", "-c",
         "import json,requests,sys\n"
         "r = requests.post(sys.argv[1] + '/Mirror', data=sys.argv[2], headers={'Accept-Encoding': 'deflate'})\n"
         "print(r.status_code, r.headers.get('Content-Encoding'), r.json()['Result']['Name'] == 'x' * 3000)\n"
         "r = requests.post(sys.argv[1] + '/Nope', json={})\n"
         "print(r.status_code, r.json()['Exception']['Message'])\n",
         url("/json/TestService"), body},
        30000);
    EXPECT_EQ(requests.output, "200 deflate True\n500 Web service does not contain a method named \"Nope\"\n");
}

}  // namespace
}  // namespace nc
