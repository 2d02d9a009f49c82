#include "foundation/HTTPClient.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sched.h>
#include <net/if.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <variant>
#include <chrono>

#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "platform/AbortSignal.h"
#include "platform/Base64.h"
#include "platform/Exception.h"
#include "platform/HttpTransport.h"
#include "platform/NameLookup.h"
#include "platform/Outbound.h"
#include "platform/Process.h"
#include "tests/foundation/LoopbackPeer.h"
#include "tests/foundation/PeerProcess.h"
#include "tests/support/BlackHole.h"
#include "tests/support/Descriptors.h"
#include "tests/support/Eventually.h"
#include "tests/support/FarHost.h"
#include "tests/support/JsonTestSupport.h"
#include "tests/support/MountedFile.h"
#include "tests/support/OtherAccountListener.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/TestThread.h"

namespace nc {
namespace {

using test::TPeerProcess;

using test::errorOf;

nlohmann::json echoOf(const std::string& body) { return nlohmann::json::parse(body); }

std::string rawRequest(const nlohmann::json& echo) {
    auto bytes = Base64Decode(echo["raw"].get<std::string>());
    return std::string(bytes.begin(), bytes.end());
}

class PythonServer : public test::TSharedPeer<test::THttpPeer> {};

// Each of count answers failed with the transport's error code.
void expectEachFailed(const std::vector<THttpAnswer>& answers, size_t count, int code) {
    ASSERT_EQ(answers.size(), count);
    for (const THttpAnswer& answer : answers) {
        ASSERT_TRUE(answer.Failure);
        try {
            std::rethrow_exception(answer.Failure);
        } catch (const EHttpTransport& e) {
            EXPECT_EQ(e.Code, code);
        }
    }
}

// Requests exchanged together go the direct way on one connection, and their answers come back in
// order; one request that fails its checks fails them all before a byte is sent.
TEST_F(PythonServer, RequestsExchangedTogether) {
    auto request = [&](const std::string& body, std::vector<std::string> headers = {}) {
        THttpRequest r;
        r.Verb = "POST";
        r.URL = "http://127.0.0.1:" + std::to_string(peer_->Port()) + "/echo";
        r.Body = body;
        r.Headers = std::move(headers);
        r.LocalPeer = true;
        return r;
    };
    THttpTransport transport;
    std::vector<THttpAnswer> answers = transport.Exchange({request("a"), request("bb"), request("")}, 1 << 20);
    ASSERT_EQ(answers.size(), 3u);
    std::vector<std::string> bodies;
    std::set<int> ports;
    for (const THttpAnswer& answer : answers) {
        ASSERT_FALSE(answer.Failure);
        EXPECT_EQ(answer.Head.StatusCode, 200);
        const nlohmann::json echo = echoOf(answer.Body);
        bodies.push_back(echo["body"]);
        ports.insert(echo["clientPort"].get<int>());
    }
    EXPECT_EQ(bodies, (std::vector<std::string>{"a", "bb", ""}));
    EXPECT_EQ(ports.size(), 1u);

    answers = transport.Exchange({request("a"), request("b", {"Bad Name: x"})}, 1 << 20);
    expectEachFailed(answers, 2, whInvalidHeader);
}

// A server that reads a batch of requests on a kept-alive connection and closes it without a word
// may have made the calls: none is sent again, each fails.
TEST(RequestsExchangedTogether, ABatchTheServerMayHaveReadIsNeverSentAgain) {
    test::TLoopbackListener listener;
    const int stop = eventfd(0, EFD_CLOEXEC);
    const test::TAtEnd closed([&] { close(stop); });
    std::atomic<int> connections{0}, batches{0};
    // Reads from fd until the bodies "ends" names have come, or the peer goes or the test ends; false
    // when it went.
    auto readUntil = [&](int fd, const std::string& ends) {
        std::string got;
        char buffer[4096];
        while (got.size() < ends.size() || got.compare(got.size() - ends.size(), ends.size(), ends) != 0) {
            pollfd p[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
            if (poll(p, 2, 20000) <= 0 || (p[1].revents & POLLIN)) return false;
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            got.append(buffer, size_t(n));
        }
        return true;
    };
    test::TTestThread server([&] {
        for (;;) {
            pollfd p[2] = {{listener.Fd(), POLLIN, 0}, {stop, POLLIN, 0}};
            if (poll(p, 2, 20000) <= 0 || (p[1].revents & POLLIN)) return;
            const int fd = accept4(listener.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            if (++connections == 1 && readUntil(fd, "hello")) {  // one answer keeps the connection alive
                static const char ok[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
                send(fd, ok, sizeof ok - 1, MSG_NOSIGNAL);
            }
            if (readUntil(fd, "second")) ++batches;
            close(fd);
        }
    });
    // Also when an assertion ends the test early: the server ends before the thread is joined.
    const test::TAtEnd stopped([&] { eventfd_write(stop, 1); });
    auto request = [&](const std::string& body) {
        THttpRequest r;
        r.Verb = "POST";
        r.URL = listener.URL("/store");
        r.Body = body;
        r.LocalPeer = true;
        return r;
    };
    THttpTransport transport;
    std::vector<THttpAnswer> answers = transport.Exchange({request("hello")}, 1 << 20);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_FALSE(answers[0].Failure);
    EXPECT_EQ(answers[0].Body, "ok");
    answers = transport.Exchange({request("first"), request("second")}, 1 << 20);
    eventfd_write(stop, 1);
    server.join();
    EXPECT_EQ(batches.load(), 1);
    EXPECT_EQ(connections.load(), 1);
    expectEachFailed(answers, 2, whConnectionError);
}

// A server on loopback that answers the first request on each connection and keeps it alive, and
// then, as the next request comes on it, either ends the connection as a server that closes it as
// idle may (with the request unread, or after it shut its side first), or cuts its answer short.
class TKeptConnectionServer {
public:
    enum TNext { CloseUnread, ShutThenRead, CutAfterStatusLine, CutInBody };
    explicit TKeptConnectionServer(TNext next) : next_(next), thread_([this] { serve(); }) {}
    ~TKeptConnectionServer() {
        eventfd_write(stop_, 1);
        thread_.join();
        close(stop_);
    }
    std::string URL() const { return listener_.URL("/call"); }
    int Connections() const { return connections_; }

private:
    // Waits for fd to become readable; false when the test ends first.
    bool await(int fd) const {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
        return poll(p, 2, 20000) > 0 && !(p[1].revents & POLLIN);
    }
    // The body of the request that comes whole on fd; nothing when the client goes first.
    std::optional<std::string> readRequest(int fd) const {
        std::string got;
        for (char buffer[4096];;) {
            const size_t end = got.find("\r\n\r\n");
            if (end != std::string::npos) {
                const size_t at = got.find("Content-Length: ");
                const size_t length = at < end ? std::stoul(got.substr(at + 16)) : 0;
                if (got.size() >= end + 4 + length) return got.substr(end + 4, length);
            }
            if (!await(fd)) return std::nullopt;
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return std::nullopt;
            got.append(buffer, size_t(n));
        }
    }
    static void sendAll(int fd, const std::string& bytes) {
        [[maybe_unused]] ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    void serve() {
        while (await(listener_.Fd())) {
            const int fd = accept4(listener_.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            ++connections_;
            if (std::optional<std::string> body = readRequest(fd))
                sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body->size()) + "\r\n\r\n" + *body);
            if (await(fd)) {  // the next request's first bytes are here
                switch (next_) {
                    case CloseUnread: break;
                    case ShutThenRead:
                        shutdown(fd, SHUT_WR);
                        readRequest(fd);
                        break;
                    case CutAfterStatusLine:
                        readRequest(fd);
                        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Le");
                        break;
                    case CutInBody:
                        readRequest(fd);
                        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab");
                        break;
                }
            }
            close(fd);
        }
    }

    const TNext next_;
    test::TLoopbackListener listener_;
    const int stop_ = eventfd(0, EFD_CLOEXEC);
    std::atomic<int> connections_{0};
    std::jthread thread_;
};

// Both transports: libcurl, and the own socket to the suite's local servers.
class KeptConnection : public ::testing::TestWithParam<bool> {
protected:
    // The body of the answer to a POST of body, or the transport's error code.
    using TOutcome = std::variant<std::string, int>;
    TOutcome call(const std::string& url, const std::string& body) {
        THttpRequest r;
        r.Verb = "POST";
        r.URL = url;
        r.Body = body;
        r.LocalPeer = GetParam();
        try {
            transport_.Open(r);
            std::string answer;
            for (std::string block; transport_.Read(block);) answer += block;
            transport_.Close();
            return answer;
        } catch (const EHttpTransport& e) {
            transport_.Close();
            return e.Code;
        }
    }
    THttpTransport transport_;
};
INSTANTIATE_TEST_SUITE_P(Transports, KeptConnection, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Direct" : "Curl"; });

// A server closes a kept-alive connection as a request goes out on it: before a byte of an answer
// came, the request goes once more, whole, on a new connection. How the end shows (a reset while
// the body still goes out, or the stream's end) is a race each round runs again.
TEST_P(KeptConnection, OneTheServerClosesAsTheRequestGoesOutIsReplacedOnce) {
    for (TKeptConnectionServer::TNext next : {TKeptConnectionServer::CloseUnread, TKeptConnectionServer::ShutThenRead}) {
        SCOPED_TRACE(next == TKeptConnectionServer::CloseUnread ? "closed unread" : "shut, then read");
        TKeptConnectionServer server(next);
        constexpr int Rounds = 40;
        for (int i = 0; i < Rounds; ++i) {
            // A body of a few sends leaves the reset more moments to meet one.
            const std::string body = "call " + std::to_string(i) + std::string(100000, '.');
            const TOutcome answer = call(server.URL(), body);
            ASSERT_TRUE(answer == TOutcome(body))
                << "call " << i << ": " << (answer.index() ? std::to_string(std::get<int>(answer)) : "another body");
        }
        EXPECT_EQ(server.Connections(), Rounds);  // each call after the first took one more
    }
}

// Once a byte of the answer came, the request may have run: it is never sent again.
TEST_P(KeptConnection, AnAnswerCutShortIsNeverAskedForAgain) {
    for (TKeptConnectionServer::TNext next :
         {TKeptConnectionServer::CutAfterStatusLine, TKeptConnectionServer::CutInBody}) {
        SCOPED_TRACE(next == TKeptConnectionServer::CutInBody ? "in the body" : "after the status line");
        TKeptConnectionServer server(next);
        ASSERT_EQ(call(server.URL(), "first"), TOutcome("first"));
        const TOutcome second = call(server.URL(), "second");
        EXPECT_TRUE(std::holds_alternative<int>(second)) << std::get<std::string>(second);
        EXPECT_EQ(server.Connections(), 1);
    }
}

// A request with listeners named goes to a server of this machine only when the kernel says one of
// them listens there: another account's listener gets no byte, by either transport, and the
// caller hears whose the port is. A listener of a named account is called as before.
TEST_P(KeptConnection, AServerOfThisMachineIsCalledOnlyWhenANamedAccountListens) {
    test::TOtherAccountListener guest(54321);
    THttpRequest r;
    r.Verb = "POST";
    r.URL = "http://127.0.0.1:" + std::to_string(guest.Port()) + "/sonos/sonoscommand.aspx?command=play";
    r.Body = "secret";
    r.LocalPeer = GetParam();
    r.Listeners = TListeners::Accounts({uint32_t(geteuid())});
    r.ReceiveTimeout = 5000;  // a listener that took the request would never answer
    try {
        transport_.Open(r);
        ADD_FAILURE() << "sent to another account's listener";
    } catch (const EHttpTransport& e) {
        EXPECT_EQ(e.Code, whAccessDenied);
        EXPECT_EQ(std::string(e.what()), "Request not sent: 127.0.0.1:" + std::to_string(guest.Port()) +
                                             " is held by uid 54321, not by an account of the suite");
    }
    transport_.Close();
    EXPECT_EQ(guest.Release(), 0) << "bytes the other account got";

    TKeptConnectionServer server(TKeptConnectionServer::CloseUnread);
    r.URL = server.URL();
    transport_.Open(r);
    std::string answer;
    for (std::string block; transport_.Read(block);) answer += block;
    transport_.Close();
    EXPECT_EQ(answer, "secret");
}

TEST(SplitURL, PartsAndDefaultPorts) {
    struct {
        const char* url;
        const char* scheme;
        const char* host;
        const char* path;
        uint16_t port;
    } cases[] = {
        {"http://127.0.0.1:8001/json/DBService?username=u&password=p", "http", "127.0.0.1", "/json/DBService?username=u&password=p", 8001},
        {"https://cloud.example/x", "https", "cloud.example", "/x", 443},
        {"HTTPS://cloud.example", "HTTPS", "cloud.example", "", 443},
        {"http://cam", "http", "cam", "", 80},
        {"ftp://files/x", "ftp", "files", "/x", 80},
        {"no-scheme/x", "", "no-scheme", "/x", 80},
        // An IPv6 literal keeps its brackets; its colons are not the port's.
        {"http://[::1]:8001/json/DBService", "http", "[::1]", "/json/DBService", 8001},
        {"http://[::1]/x", "http", "[::1]", "/x", 80},
        {"https://[fe80::2:1]", "https", "[fe80::2:1]", "", 443},
    };
    for (const auto& c : cases) {
        std::string scheme, host, path;
        uint16_t port = 0;
        SplitURL(c.url, scheme, host, path, port);
        EXPECT_EQ(scheme, c.scheme) << c.url;
        EXPECT_EQ(host, c.host) << c.url;
        EXPECT_EQ(path, c.path) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
    }
    std::string scheme, host, path;
    uint16_t port;
    EXPECT_THROW(SplitURL("http://host:80a/", scheme, host, path, port), EConvertError);
    EXPECT_THROW(SplitURL("http://host:70000/", scheme, host, path, port), EConvertError);
}

TEST(MaskURLCredentials, HidesPasswordsAndTokens) {
    EXPECT_EQ(MaskURLCredentials("http://u:secret@cam:81/a?user=u&pwd=secret&x=1"), "http://u:***@cam:81/a?user=u&pwd=***&x=1");
    EXPECT_EQ(MaskURLCredentials("http://127.0.0.1:8001/json/DBService?username=a+b&password=p%20q"),
              "http://127.0.0.1:8001/json/DBService?username=a+b&password=***");
    EXPECT_EQ(MaskURLCredentials("https://h/x?access_token=abc&ClientSecret=s#frag"), "https://h/x?access_token=***&ClientSecret=***#frag");
    EXPECT_EQ(MaskURLCredentials("http://user@host/p?q"), "http://user@host/p?q");
}

TEST(WinHttpErrorMessage, KnownAndUnknownCodes) {
    EXPECT_EQ(WinHttpErrorMessage(12002), "The request timed out.");
    EXPECT_EQ(WinHttpErrorMessage(12006), "The URL specified a scheme other than \"http:\" or \"https:\".");
    EXPECT_EQ(WinHttpErrorMessage(87), "Invalid parameter");
    EXPECT_EQ(WinHttpErrorMessage(12152), "WinHttp error code 12152.");
}

TEST_F(PythonServer, GetReturnsBodyAndResponseFacts) {
    THTTPClient client(TListeners::OwnAccount());
    std::string body = client.Get(url("/echo/a%20b?x=1"));
    auto echo = echoOf(body);
    EXPECT_EQ(echo["method"], "GET");
    EXPECT_EQ(echo["target"], "/echo/a%20b?x=1");
    EXPECT_EQ(client.ContentType(), "application/json");
    EXPECT_EQ(client.ContentLength(), int64_t(body.size()));
    EXPECT_TRUE(client.ResponseHeaders().starts_with("HTTP/1.1 200 OK\r\n")) << client.ResponseHeaders();
    EXPECT_TRUE(client.ResponseHeaders().ends_with("\r\n\r\n"));
    EXPECT_FALSE(client.Active());
}

TEST_F(PythonServer, RequestCarriesOnlyTheConfiguredHeaders) {
    THTTPClient client(TListeners::OwnAccount());
    client.UserAgent = "Test agent";
    client.Accept = "image/jpeg";
    client.AcceptEncoding = "deflate";
    client.PostContentType = "text/plain";
    auto echo = echoOf(client.Post(url("/echo"), "payload", {"X-One: 1", "X-Two: 2"}));
    std::string port = std::to_string(peer_->Port());
    EXPECT_EQ(rawRequest(echo),
              "POST /echo HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                  "\r\nUser-Agent: Test agent\r\nAccept: image/jpeg\r\nAccept-Encoding: deflate\r\n"
                  "Content-Type: text/plain\r\nX-One: 1\r\nX-Two: 2\r\nContent-Length: 7\r\n\r\npayload");

    THTTPClient bare(TListeners::OwnAccount());
    echo = echoOf(bare.Get(url("/echo")));
    EXPECT_EQ(rawRequest(echo), "GET /echo HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n");
    echo = echoOf(bare.Put(url("/echo"), "x"));
    EXPECT_EQ(echo["method"], "PUT");
    EXPECT_EQ(echo["body"], "x");
}

TEST_F(PythonServer, StatusOutsideSuccessRaisesOrIsReturned) {
    THTTPClient client(TListeners::OwnAccount());
    std::string target = url("/status/404?pwd=secret");
    EXPECT_EQ(errorOf([&] { client.Get(target); }),
              "Error receiving response for URL \"" + url("/status/404?pwd=***") +
                  "\": the server returned status code 404 (Not Found).");
    int status;
    std::string message;
    EXPECT_EQ(client.Get(target, status, message), "body 404");
    EXPECT_EQ(status, 404);
    EXPECT_EQ(message, "Not Found");
    EXPECT_EQ(client.Post(url("/status/503"), "x", status, message), "body 503");
    EXPECT_EQ(status, 503);
    EXPECT_EQ(client.Get(url("/status/204")), "");
}

TEST_F(PythonServer, ConnectionsAreKeptAlivePerClient) {
    THTTPClient a(TListeners::OwnAccount()), b(TListeners::OwnAccount());
    int first = echoOf(a.Get(url("/echo")))["clientPort"];
    int second = echoOf(a.Get(url("/echo")))["clientPort"];
    int other = echoOf(b.Get(url("/echo")))["clientPort"];
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
}

TEST_F(PythonServer, GetToFileWritesTheBody) {
    THTTPClient client(TListeners::OwnAccount());
    std::string file = GetTempDir() + "download.bin";
    client.GetToFile(url("/echo/file"), file);
    std::ifstream in(file, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(echoOf(content)["target"], "/echo/file");
    EXPECT_THROW(client.GetToFile(url("/status/500"), file), Exception);
}

TEST_F(PythonServer, ProgressHandlerCanCancel) {
    THTTPClient client(TListeners::OwnAccount());
    std::vector<int64_t> counts;
    client.OnReadProgress = [&](THTTPClient&, int64_t bytes, bool& cancel) {
        counts.push_back(bytes);
        cancel = true;
    };
    EXPECT_EQ(errorOf([&] { client.Get(url("/echo")); }), "Cancelled");
    EXPECT_EQ(counts, std::vector<int64_t>{0});
    EXPECT_FALSE(client.Active());
    client.OnReadProgress = nullptr;
    EXPECT_EQ(echoOf(client.Get(url("/echo")))["method"], "GET");  // reusable
}

TEST_F(PythonServer, ReceiveTimeout) {
    THTTPClient client(TListeners::OwnAccount());
    client.ReceiveTimeout = 300;
    EXPECT_EQ(errorOf([&] { client.Get(url("/slow")); }),
              "Error receiving response for URL \"" + url("/slow") +
                  "\": WinHttpReceiveResponse failed with message \"The request timed out.\".");
    EXPECT_FALSE(client.Active());
}

// A body that keeps coming slowly never trips the idle time-outs; the total one ends it.
TEST_F(PythonServer, TotalTimeoutEndsABodyThatKeepsDripping) {
    THttpTransport transport;
    THttpRequest request;
    request.URL = url("/drip");
    request.ReceiveTimeout = 2000;
    request.TotalTimeout = 350;
    const auto began = std::chrono::steady_clock::now();
    transport.Open(request);
    EXPECT_EQ(transport.Head().StatusCode, 200);
    std::string block, body;
    const std::string error = errorOf([&] {
        while (transport.Read(block)) body += block;
    });
    const auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(error, WinHttpErrorMessage(whTimeout));
    EXPECT_GT(body.size(), 0u);
    EXPECT_LT(body.size(), 10u);
    EXPECT_LT(waited, std::chrono::milliseconds(900));
    // Without it the whole body arrives.
    request.TotalTimeout = 0;
    transport.Open(request);
    body.clear();
    while (transport.Read(block)) body += block;
    EXPECT_EQ(body, std::string(10, 'x'));
}

// Digest needs a challenge first: libcurl answers it within the transfer, and only the answer to
// the second request is the reply; the challenge's own body never reaches the caller.
TEST_F(PythonServer, DigestRequestGetsTheAnswerAfterTheChallenge) {
    THTTPClient client(TListeners::OwnAccount());
    client.SetCredentials(atDigest, "u", "p&w");
    EXPECT_EQ(client.Get(url("/digest")), "digest ok");
    int status = 0;
    std::string message;
    client.StartGet(url("/digest"), status, message);
    EXPECT_EQ(status, 200);
    std::string body, block;
    while (client.ReadBlock(block)) body += block;
    EXPECT_EQ(body, "digest ok");
    client.SetCredentials(atDigest, "u", "wrong");
    EXPECT_EQ(client.Get(url("/digest"), status, message), "challenge body");
    EXPECT_EQ(status, 401);
    // A server that offers no scheme the client was given: its challenge is the answer.
    client.SetCredentials(atDigest, "u", "p&w");
    EXPECT_EQ(client.Get(url("/basic-only"), status, message), "challenge body");
    EXPECT_EQ(status, 401);
}

// An owner that stops ends a request that waits on a peer at once, from another thread.
TEST_F(PythonServer, AbortEndsAWaitingRequestAndEveryLaterOne) {
    THTTPClient client(TListeners::OwnAccount());
    client.Abort = std::make_shared<TAbortSignal>();
    // The stop comes while the request waits for the peer's answer.
    const pid_t requester = gettid();
    std::thread stopper([&] {
        EXPECT_TRUE(test::eventually([&] { return test::blockedIn(requester, {SYS_poll, SYS_ppoll}); }));
        client.Abort->Fire();
    });
    const auto began = std::chrono::steady_clock::now();
    const std::string error = errorOf([&] { client.Get(url("/slow")); });
    const auto waited = std::chrono::steady_clock::now() - began;
    stopper.join();
    EXPECT_NE(error.find(WinHttpErrorMessage(whOperationCancelled)), std::string::npos) << error;
    EXPECT_LT(waited, std::chrono::seconds(2));
    EXPECT_NE(errorOf([&] { client.Get(url("/echo")); }).find(WinHttpErrorMessage(whOperationCancelled)),
              std::string::npos);
}

TEST_F(PythonServer, ProxyGetsAbsoluteTargetsAndCredentials) {
    THTTPClient client(TListeners::OwnAccount());
    client.Proxy().Enabled = true;
    client.Proxy().Name = "127.0.0.1";
    client.Proxy().Port = peer_->Port();
    client.Proxy().UserName = "proxyuser";
    client.Proxy().Password = "proxy pass";
    auto answer = echoOf(client.Get("http://device.invalid:8080/status.cgi"));
    EXPECT_EQ(answer["target"], "http://device.invalid:8080/status.cgi");
    EXPECT_EQ(answer["proxyAuthorization"], "Basic " + Base64Encode(std::string_view("proxyuser:proxy pass")));
    // Once given, the proxy stays with the client's session.
    client.Proxy().Enabled = false;
    EXPECT_EQ(echoOf(client.Get("http://device.invalid/later"))["target"], "http://device.invalid/later");
}

TEST_F(PythonServer, EnvironmentProxyIsNeverUsed) {
    setenv("http_proxy", "http://127.0.0.1:9", 1);
    setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
    THTTPClient client(TListeners::OwnAccount());
    std::string body;
    EXPECT_NO_THROW(body = client.Get(url("/echo")));
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    EXPECT_EQ(echoOf(body)["target"], "/echo");
}

TEST_F(PythonServer, RequestsThatFailBeforeSending) {
    THTTPClient client(TListeners::OwnAccount());
    int closed = test::FreeLoopbackPort();
    struct {
        std::string url;
        THeaderLines headers;
        std::string message;
    } cases[] = {
        {"ftp://127.0.0.1/x", {}, "Unsupported schema \"ftp\". Supported schemas are \"http://\" and \"https://\""},
        {url("/echo"), {"X-Bad: a\r\nInjected: b"}, "WinHttpAddRequestHeaders failed with message \"WinHttp error code 12153.\"."},
        {url("/echo"), {"no colon"}, "WinHttpAddRequestHeaders failed with message \"WinHttp error code 12153.\"."},
        {"http://127.0.0.1:" + std::to_string(closed) + "/x", {},
         "Error sending GET request for URL \"http://127.0.0.1:" + std::to_string(closed) +
             "/x\": WinHTTPSendRequest failed with message \"Connection to the server failed.\"."},
        {"http://name.invalid/x", {},
         "Error sending GET request for URL \"http://name.invalid/x\": WinHTTPSendRequest failed with message \"The "
         "server name cannot be resolved.\"."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf([&] { client.Get(c.url, c.headers); }), c.message) << c.url;
        EXPECT_FALSE(client.Active());
    }
    EXPECT_EQ(echoOf(client.Get(url("/echo")))["method"], "GET");
}

// A request decided on where its host was found goes there, whatever the name would say now (a
// name that is no name at all here); the Host line still names the host.
TEST_F(PythonServer, AHostIsReachedAtTheAddressesItWasFoundAt) {
    const std::string port = std::to_string(peer_->Port());
    THttpTransport transport;
    THttpRequest r;
    r.URL = "http://name.invalid:" + port + "/echo";
    r.HostAddresses = {"127.0.0.1"};
    r.Headers = {"Connection: close"};  // so that the next request needs a new connection
    transport.Open(r);
    EXPECT_EQ(transport.Head().StatusCode, 200);
    std::string body, block;
    while (transport.Read(block)) body += block;
    transport.Close();
    EXPECT_NE(rawRequest(echoOf(body)).find("\r\nHost: name.invalid:" + port + "\r\n"), std::string::npos);
    // The next request that names no addresses looks the name up: nothing of the last one stays.
    r.HostAddresses.clear();
    EXPECT_EQ(errorOf([&] { transport.Open(r); }), "The server name cannot be resolved.");
}

TEST_F(PythonServer, StreamedGetHandsOverTheBodyAndCloses) {
    THTTPClient client(TListeners::OwnAccount());
    int status;
    std::string message;
    client.StartGet(url("/echo/stream"), status, message);
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(client.Active());
    EXPECT_EQ(client.GetResponseHeader("content-type"), "application/json");
    std::string body, block;
    while (client.ReadBlock(block)) body += block;
    EXPECT_EQ(block, "");
    EXPECT_FALSE(client.Active());
    EXPECT_EQ(echoOf(body)["target"], "/echo/stream");
    EXPECT_EQ(client.GetResponseHeader("content-type"), "");
}

// A self-signed certificate for 127.0.0.1, made once per run, and again when a test took the
// temporary folder away with it.
struct TCertificate {
    std::string cert, key;
};
const TCertificate& Certificate() {
    static TCertificate c;
    if (!c.key.empty() && FileExists(c.key) && FileExists(c.cert)) return c;
    TCertificate made{GetTempDir() + "cert.pem", GetTempDir() + "key.pem"};
    auto r = RunCapture({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", made.key,
                         "-out", made.cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                         "subjectAltName=IP:127.0.0.1"},
                        60000);
    if (r.exitCode != 0) throw Exception("openssl req failed: " + r.output);
    c = made;
    return c;
}

// nginx on loopback with a plain and a TLS listener: redirects and chunked bodies.
class Nginx : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string dir = GetTempDir() + "nginx/";
        ForceDirectoryPath(dir + "tmp");
        for (int attempt = 0; attempt < 5 && !peer_; ++attempt) {
            port_ = test::FreeLoopbackPort();
            tlsPort_ = test::FreeLoopbackPort();
            std::string p = std::to_string(port_);
            std::string conf =
                "daemon off; master_process off; pid " + dir + "nginx.pid; error_log " + dir + "error.log;\n"
                "load_module /usr/lib/nginx/modules/ngx_http_echo_module.so;\n"
                "events {}\n"
                "http {\n access_log off; default_type text/plain;\n"
                " client_body_temp_path " + dir + "tmp/body; proxy_temp_path " + dir + "tmp/proxy;\n"
                " fastcgi_temp_path " + dir + "tmp/fcgi; uwsgi_temp_path " + dir + "tmp/uwsgi; scgi_temp_path " + dir + "tmp/scgi;\n"
                " server {\n  listen 127.0.0.1:" + p + ";\n  listen 127.0.0.1:" + std::to_string(tlsPort_) + " ssl;\n"
                "  ssl_certificate " + Certificate().cert + "; ssl_certificate_key " + Certificate().key + ";\n"
                "  location = /redirect { return 302 /target; }\n"
                "  location = /target { echo \"$request_method target [$http_authorization]\"; }\n"
                "  location = /post-redirect { return 302 /target; }\n"
                "  location = /keep-method { return 307 /body; }\n"
                "  location = /body { echo_read_request_body; echo \"$request_method $request_body\"; }\n"
                "  location = /other-host { return 302 http://localhost:" + p + "/target; }\n"
                "  location = /other-host-body { return 307 http://localhost:" + p + "/body; }\n"
                "  location = /to-http { return 302 http://127.0.0.1:" + p + "/target; }\n"
                "  location = /to-other-address { return 307 http://127.0.0.2:" + p + "/body; }\n"
                "  location = /to-other-port { return 308 http://localhost:" + std::to_string(tlsPort_) + "/body; }\n"
                "  location = /to-ftp { return 302 ftp://127.0.0.1/file; }\n"
                "  location = /loop { return 302 /loop; }\n"
                "  location = /chunked { echo first; echo_flush; echo_sleep 0.2; echo second; }\n"
                " }\n}\n";
            std::ofstream(dir + "nginx.conf") << conf;
            try {
                peer_ = new TPeerProcess({"/usr/sbin/nginx", "-p", dir, "-c", dir + "nginx.conf", "-e", dir + "error.log"}, port_);
            } catch (const std::exception&) {
            }
        }
        ASSERT_TRUE(peer_) << "nginx did not start";
    }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }
    static std::string url(const std::string& path) { return peer_->Url(path); }
    static std::string tlsUrl(const std::string& path) {
        return "https://127.0.0.1:" + std::to_string(tlsPort_) + path;
    }
    static TPeerProcess* peer_;
    static int port_, tlsPort_;
};
TPeerProcess* Nginx::peer_ = nullptr;
int Nginx::port_ = 0;
int Nginx::tlsPort_ = 0;

TEST_F(Nginx, RedirectsFollowTheirPolicy) {
    THTTPClient client(TListeners::OwnAccount());
    client.IsThisMachine = [](const TNetAddress&) { return false; };  // nginx stands for a server elsewhere
    client.CAFile = Certificate().cert;
    client.SetCredentials(atBasic, "user", "pw");
    std::string basic = "Basic " + Base64Encode(std::string_view("user:pw"));
    struct {
        std::string url;
        TWinHttpRedirectBehavior policy;
        int status;
        std::string body;
    } cases[] = {
        {url("/redirect"), rbAlways, 200, "GET target [" + basic + "]\n"},
        {url("/redirect"), rbNever, 302, ""},
        {url("/other-host"), rbAlways, 200, "GET target []\n"},  // credentials stay with their host
        {tlsUrl("/to-http"), rbAlways, 200, "GET target []\n"},
        {tlsUrl("/to-http"), rbDisallowHTTPSToHTTP, 302, ""},
        {tlsUrl("/redirect"), rbDisallowHTTPSToHTTP, 200, "GET target [" + basic + "]\n"},
    };
    for (const auto& c : cases) {
        client.RedirectBehavior = c.policy;
        int status;
        std::string message;
        std::string body = client.Get(c.url, status, message);
        EXPECT_EQ(status, c.status) << c.url << " " << c.policy;
        if (c.status == 200) {
            EXPECT_EQ(body, c.body) << c.url << " " << c.policy;
        }
    }
}

// A redirect never leads into this machine, whose servers may take a call of the suite's account for
// one of their own, from a server elsewhere or from another port of it, however the target is
// written: the caller hears where it led. One on the same port of this machine, and one from a
// server elsewhere to another elsewhere, are followed as before.
TEST_F(Nginx, ARedirectNeverLeadsIntoThisMachineFromElsewhereOrFromAnotherPort) {
    const std::string p = std::to_string(port_), tls = std::to_string(tlsPort_);
    const auto onlyTwo = [](const TNetAddress& a) { return a.Text() == "127.0.0.2"; };  // 127.0.0.1 is elsewhere
    struct {
        std::string url;
        std::function<bool(const TNetAddress&)> isThisMachine;
        std::string outcome;  // the body, or the error
    } cases[] = {
        {url("/keep-method"), {}, "POST data\n"},
        {url("/other-host-body"), {}, "POST data\n"},  // localhost on the same port
        {tlsUrl("/to-http"), {}, "Redirect to this machine (http://127.0.0.1:" + p +
                                     ") not followed: the request went to 127.0.0.1:" + tls},
        {url("/to-other-port"), {}, "Redirect to this machine (http://localhost:" + tls +
                                        ") not followed: the request went to 127.0.0.1:" + p},
        {url("/to-other-address"), onlyTwo, "Redirect to this machine (http://127.0.0.2:" + p +
                                                ") not followed: the request went to 127.0.0.1:" + p},
        {tlsUrl("/to-http"), onlyTwo, "GET target []\n"},
    };
    THttpTransport transport;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        THttpRequest r;
        r.Verb = "POST";
        r.URL = c.url;
        r.Body = "data";
        r.CAFile = Certificate().cert;
        r.IsThisMachine = c.isThisMachine;
        std::string outcome;
        try {
            transport.Open(r);
            for (std::string block; transport.Read(block);) outcome += block;
        } catch (const EHttpTransport& e) {
            EXPECT_EQ(e.Code, whRedirectFailed);
            outcome = e.what();
        }
        transport.Close();
        EXPECT_EQ(outcome, c.outcome);
    }
}

TEST_F(Nginx, RedirectedPostsKeepOrDropTheirBody) {
    THTTPClient client(TListeners::OwnAccount());
    EXPECT_EQ(client.Post(url("/post-redirect"), "data"), "GET target []\n");
    EXPECT_EQ(client.Post(url("/keep-method"), "data"), "POST data\n");
}

// A 307 keeps the body, and with it what the body carries. A request that carries credentials there
// (a service call's access token) stays with its server; others may go on.
TEST_F(Nginx, ARequestCarryingCredentialsIsNeverRedirectedToAnotherServer) {
    THttpTransport transport;
    auto post = [&](const std::string& path, bool keep) {
        THttpRequest r;
        r.Verb = "POST";
        r.URL = url(path);
        r.Body = "accessToken=T0KEN";
        r.KeepToServer = keep;
        transport.Open(r);
        std::string body, block;
        while (transport.Read(block)) body += block;
        transport.Close();
        return body;
    };
    EXPECT_EQ(errorOf([&] { post("/other-host-body", true); }),
              "Redirect to another server (http://localhost:" + std::to_string(port_) +
                  ") not followed: the request carries credentials");
    EXPECT_EQ(post("/keep-method", true), "POST accessToken=T0KEN\n") << "its own server's redirect is followed";
    EXPECT_EQ(post("/other-host-body", false), "POST accessToken=T0KEN\n");
}

TEST_F(Nginx, RedirectsOnlyToHttpAndNotForever) {
    THTTPClient client(TListeners::OwnAccount());
    for (const char* path : {"/to-ftp", "/loop"}) {
        EXPECT_EQ(errorOf([&] { client.Get(url(path)); }),
                  "Error receiving response for URL \"" + url(path) +
                      "\": WinHttpReceiveResponse failed with message \"WinHttp error code 12156.\".");
    }
}

TEST_F(Nginx, ChunkedBodyArrivesBlockByBlock) {
    THTTPClient client(TListeners::OwnAccount());
    EXPECT_EQ(client.Get(url("/chunked")), "first\nsecond\n");
    EXPECT_EQ(client.ContentLength(), -1);

    int status;
    std::string message, block;
    std::vector<std::string> blocks;
    std::vector<int64_t> progress;
    client.OnReadProgress = [&](THTTPClient&, int64_t bytes, bool&) { progress.push_back(bytes); };
    client.StartGet(url("/chunked"), status, message);
    EXPECT_EQ(client.GetResponseHeader("Transfer-Encoding"), "chunked");
    EXPECT_EQ(client.ContentLength(), -1);
    while (client.ReadBlock(block)) blocks.push_back(block);
    EXPECT_EQ(blocks, (std::vector<std::string>{"first\n", "second\n"}));
    EXPECT_EQ(progress, (std::vector<int64_t>{6, 13}));
    EXPECT_FALSE(client.Active());
}

// openssl s_server with a self-signed certificate: verified only against its own CA.
TEST(TlsServer, CertificateIsVerified) {
    TPeerProcess server({"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", Certificate().cert, "-key",
                  Certificate().key, "-www", "-naccept", "3"},
                 "ACCEPT 127.0.0.1:");
    std::string target = server.Url("/", "https");
    THTTPClient client(TListeners::OwnAccount());
    EXPECT_EQ(errorOf([&] { client.Get(target); }),
              "Error sending GET request for URL \"" + target +
                  "\": WinHTTPSendRequest failed with message \"One or more errors were found in the Secure Sockets "
                  "Layer (SSL) certificate sent by the server.\".");
    client.CAFile = Certificate().cert;
    int status;
    std::string message;
    std::string body = client.Get(target, status, message);
    EXPECT_EQ(status, 200);
    EXPECT_NE(body.find("s_server"), std::string::npos) << body;

    // The process-wide CA setting serves clients that name none.
    SetDefaultCAFile(Certificate().cert);
    THTTPClient other(TListeners::OwnAccount());
    EXPECT_NO_THROW(other.Get(target));
    SetDefaultCAFile("");
}

// Digest authentication against lighttpd: the challenge is answered within the request, and the
// answer to the credentials is the response, its body alone.
TEST(Lighttpd, DigestAnswersTheChallenge) {
    const std::string dir = GetTempDir() + "lighttpd/";
    ForceDirectoryPath(dir + "www/digest");
    ForceDirectoryPath(dir + "www/basic");
    std::ofstream(dir + "www/digest/secret") << "secret\n";
    std::ofstream(dir + "www/basic/secret") << "basic\n";
    std::ofstream(dir + "users") << "user:p&ss#1\n";
    const int port = test::FreeLoopbackPort();
    std::ofstream(dir + "lighttpd.conf")
        << "server.modules = (\"mod_auth\", \"mod_authn_file\")\n"
        << "server.document-root = \"" << dir << "www\"\nserver.bind = \"127.0.0.1\"\nserver.port = " << port << "\n"
        << "server.errorlog = \"" << dir << "error.log\"\nauth.backend = \"plain\"\n"
        << "auth.backend.plain.userfile = \"" << dir << "users\"\nauth.require = (\n"
        << " \"/digest/\" => (\"method\" => \"digest\", \"realm\" => \"r\", \"require\" => \"valid-user\"),\n"
        << " \"/basic/\" => (\"method\" => \"basic\", \"realm\" => \"r\", \"require\" => \"valid-user\"))\n";
    TPeerProcess lighttpd({"/usr/sbin/lighttpd", "-D", "-f", dir + "lighttpd.conf"}, port);
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    THTTPClient client(TListeners::OwnAccount());
    client.SetCredentials(atDigest, "user", "p&ss#1");
    EXPECT_EQ(client.Get(base + "/digest/secret?x=1,2"), "secret\n");
    EXPECT_EQ(client.Get(base + "/digest/secret"), "secret\n");  // again on the kept connection
    int status = 0;
    std::string message;
    // A server that asks for another scheme: its challenge is the answer.
    client.Get(base + "/basic/secret", status, message);
    EXPECT_EQ(status, 401);
    THTTPClient wrong(TListeners::OwnAccount());
    wrong.SetCredentials(atDigest, "user", "guess");
    wrong.Get(base + "/digest/secret", status, message);
    EXPECT_EQ(status, 401);
}


// ---- the one road out ----------------------------------------------------------------------------

// Every byte as %XX: a URL carried in another's query.
std::string percentAll(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) out += {'%', hex[c >> 4], hex[c & 15]};
    return out;
}

// A request's status and body, or its failure.
struct TFetched {
    int Status = 0;
    std::string Body;
    int Code = 0;
    std::string Error;
};

TFetched fetch(THttpTransport& transport, const THttpRequest& r) {
    TFetched got;
    try {
        transport.Open(r);
        got.Status = transport.Head().StatusCode;
        for (std::string block; transport.Read(block);) got.Body += block;
    } catch (const EHttpTransport& e) {
        got.Code = e.Code;
        got.Error = e.what();
    }
    transport.Close();
    return got;
}

// Tests in a network of their own, beside a far host (10.77.0.2, fd77::2) that runs the HTTP peer
// on ports 80 and 8080 of both families. Here, 10.88.0.1 and 2001:db8:88::1 are this machine's.
class OneRoad : public ::testing::Test {
protected:
    void inNetwork(const std::function<void(test::TFarHost&)>& body) {
        const bool isolated = test::InPrivateNetwork([&] {
            test::TFarHost far;
            far.Run({"/usr/bin/python3", test::PeerScript("http_peer.py"), "::", "80", "::", "8080"}, "PORT ");
            body(far);
        });
        if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    }
};

// A redirect to an IPv6 host, written with or without a port, or relative on a host written as an
// IPv6 address, is followed: such a host needs no look-up.
TEST_F(OneRoad, RedirectsToIPv6HostsAreFollowed) {
    inNetwork([](test::TFarHost&) {
        const std::string cases[][2] = {
            {"http://10.77.0.2:8080/redirect?to=" + percentAll("http://[fd77::2]/echo"), "/echo"},
            {"http://10.77.0.2:8080/redirect?to=" + percentAll("http://[fd77::2]:8080/echo?port"), "/echo?port"},
            {"http://[fd77::2]:8080/redirect?to=" + percentAll("/echo?relative"), "/echo?relative"},
            {"http://[fd77::2]/redirect?to=" + percentAll("/echo?default-port"), "/echo?default-port"},
        };
        THttpTransport transport;
        for (const auto& c : cases) {
            THttpRequest r;
            r.URL = c[0];
            r.Listeners = TListeners::OwnAccount();
            const TFetched got = fetch(transport, r);
            EXPECT_EQ(got.Status, 200) << c[0] << ": " << got.Error;
            if (got.Status == 200) {
                EXPECT_EQ(echoOf(got.Body)["target"], c[1]) << c[0];
            }
        }
    });
}

// A redirect into this machine is followed only to the very address and port the request went to,
// however the target is written; every one refused names its target. The request's own judge of
// listeners is out of play here (anyone may listen): the redirect's rule alone keeps the POST from
// the other account's listener on [::1] and from another address of this machine.
TEST_F(OneRoad, ARedirectIntoThisMachineGoesOnlyWhereTheRequestWent) {
    inNetwork([](test::TFarHost&) {
        const int port = test::FreeLoopbackPort();
        const std::string p = std::to_string(port);
        TPeerProcess own({"/usr/bin/python3", test::PeerScript("http_peer.py"), "0.0.0.0", p}, "PORT ");
        test::TOtherAccountListener guest(54321, uint16_t(port), test::TListenPlace("::1"));
        const auto to = [&](const std::string& from, const std::string& target) {
            return from + "/redirect?to=" + percentAll(target);
        };
        const std::string here = "http://127.0.0.1:" + p, there = "http://10.77.0.2:8080";
        const auto refused = [](const std::string& target, const std::string& went) {
            return "Redirect to this machine (" + target + ") not followed: the request went to " + went;
        };
        const std::string cases[][2] = {
            {to(here, "http://localhost:" + p + "/echo"), "/echo"},  // to 127.0.0.1 alone
            {to("http://10.88.0.1:" + p, here + "/echo"), refused(here, "10.88.0.1:" + p)},
            {to(here, "http://[::1]:" + p + "/echo"), refused("http://[::1]:" + p, "127.0.0.1:" + p)},
            {to(there, "http://localhost.:" + p + "/echo"), refused("http://localhost.:" + p, "10.77.0.2:8080")},
            {to(there, "http://[::127.0.0.1]:" + p + "/echo"), refused("http://[::127.0.0.1]:" + p, "10.77.0.2:8080")},
            {to(there, "http://[::ffff:127.0.0.1]:" + p + "/echo"), refused("http://[::ffff:127.0.0.1]:" + p, "10.77.0.2:8080")},
        };
        THttpTransport transport;
        for (const auto& c : cases) {
            THttpRequest r;
            r.Verb = "POST";
            r.URL = c[0];
            r.Body = "secret";
            r.Redirects = rbAlways;
            r.Listeners = TListeners::Anyone();
            r.ReceiveTimeout = 5000;  // the other account's listener never answers
            const TFetched got = fetch(transport, r);
            if (c[1].starts_with("/")) {
                EXPECT_EQ(got.Status, 200) << c[0] << ": " << got.Error;
                if (got.Status == 200) {
                EXPECT_EQ(echoOf(got.Body)["target"], c[1]);
            }
            } else {
                EXPECT_EQ(got.Code, whRedirectFailed) << c[0];
                EXPECT_EQ(got.Error, c[1]);
            }
        }
        EXPECT_EQ(guest.Release(), 0) << "bytes the other account got";
    });
}

using test::THostsFile;

// The addresses a redirect's host was judged by are the ones the next request goes to: a name
// whose answer changes between the judge's look-up and libcurl's still leads where it was judged.
TEST_F(OneRoad, ARedirectGoesWhereItsHostWasJudged) {
    inNetwork([](test::TFarHost&) {
        const THostsFile hosts("10.77.0.2 rebind.test\n");
        test::TOtherAccountListener guest(54321, 8080);
        bool turned = false;
        THttpRequest r;
        r.Verb = "POST";
        r.URL = "http://10.77.0.2:8080/redirect?to=" + percentAll("http://rebind.test:8080/echo");
        r.Body = "secret";
        r.Listeners = TListeners::Anyone();
        r.ReceiveTimeout = 5000;  // the other account's listener never answers
        // Judged on the first answer; the name leads to the other account's listener from then on.
        r.IsThisMachine = [&](const TNetAddress& a) {
            if (!std::exchange(turned, true)) hosts.Write("127.0.0.1 rebind.test\n");
            return IsThisMachineAddress(a, {});
        };
        THttpTransport transport;
        const TFetched got = fetch(transport, r);
        EXPECT_TRUE(turned);
        EXPECT_EQ(ResolveHostAddresses("rebind.test").at(0).Text(), "127.0.0.1");
        EXPECT_EQ(got.Status, 200) << got.Error;
        if (got.Status == 200) {
            EXPECT_EQ(echoOf(got.Body)["target"], "/echo");
        }
        EXPECT_EQ(guest.Release(), 0) << "bytes the other account got";
    });
}

// A name's addresses race, as libcurl raced them: one that swallows the connect (a home whose IPv6
// drops SYNs) costs the request no more than a moment over a request to the good one alone, even
// with the connect and total time-outs equal, and another account's listener among them ends only
// its own attempt.
TEST_F(OneRoad, ANameIsReachedAtItsFirstGoodAddress) {
    inNetwork([](test::TFarHost&) {
        ASSERT_TRUE(test::MakeBlackHole());
        const std::string bh = test::BlackHoleV6;
        const THostsFile hosts(bh + " race.test\n10.77.0.2 race.test\n" + bh + " race3.test\n127.0.0.1 race3.test\n" +
                               "10.77.0.2 race3.test\n");
        ASSERT_EQ(ResolveHostAddresses("race.test").at(0).Text(), bh) << "the address that never answers comes first";
        test::TOtherAccountListener guest(54321, 8080);
        // A transport each: no connection kept from the request before.
        const auto timed = [&](const std::string& url, int64_t& took) {
            THttpTransport transport;
            THttpRequest r;
            r.URL = url;
            r.Listeners = TListeners::OwnAccount();
            r.ConnectTimeout = r.TotalTimeout = 10000;
            const auto start = std::chrono::steady_clock::now();
            const TFetched got = fetch(transport, r);
            took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            return got;
        };
        int64_t alone = 0;
        ASSERT_EQ(timed("http://10.77.0.2:8080/echo", alone).Status, 200);
        for (const char* url : {"http://race.test:8080/echo", "http://race3.test:8080/echo"}) {
            int64_t took = 0;
            const TFetched got = timed(url, took);
            EXPECT_EQ(got.Status, 200) << url << ": " << got.Error;
            EXPECT_LT(took - alone, 2000) << url << " took " << took << " ms, the good address alone " << alone;
        }
        EXPECT_EQ(guest.Release(), 0) << "bytes the other account got";
    });
}

// A name server of the test's own, in its network, with the names and their answers query by query
// (as dns_peer.py takes them); the resolver asks it alone, and /etc/hosts knows none of its names.
class TNameServer {
public:
    explicit TNameServer(const std::vector<std::string>& names)
        : hosts_(""), conf_("127.0.0.53"), peer_(command(names), "PORT ") {}

private:
    static std::vector<std::string> command(const std::vector<std::string>& names) {
        std::vector<std::string> argv{"/usr/bin/python3", test::PeerScript("dns_peer.py"), "127.0.0.53", "53"};
        argv.insert(argv.end(), names.begin(), names.end());
        return argv;
    }
    THostsFile hosts_;
    test::TResolvConf conf_;
    TPeerProcess peer_;
};

// A black-holed IPv6 address as a name server's answer lists it: ["2001:db8:98::n"].
std::string blackHoleAnswer(unsigned n) { return "[\"" + test::BlackHoleAddress(n, true) + "\"]"; }

// libcurl and the race go by one list of a name's addresses, whatever the name server says on a
// second look-up: a pool that answers each query with another black-holed IPv6 address, a server
// that fails once it has answered, a proxy's name as well as the host's. The name's good IPv4
// address answers within a moment of a request to a name of that address alone, with equal
// connect and total time-outs. The name's list is kept for the transport's next connection, as libcurl kept it: a
// second request on a new connection goes there though the server answers no more.
TEST_F(OneRoad, ANameIsRacedOverTheOneListLibcurlIsToldWhateverALaterLookUpSays) {
    inNetwork([](test::TFarHost&) {
        ASSERT_TRUE(test::MakeBlackHole());
        std::string rotating;
        for (unsigned i = 0; i < 40; ++i) rotating += (i ? "," : "") + blackHoleAnswer(i);
        const TNameServer dns({"good.test={\"A\":[[\"10.77.0.2\"]]}",
                               "pool.test={\"A\":[[\"10.77.0.2\"]],\"AAAA\":[" + rotating + "]}",
                               "once.test={\"A\":[[\"10.77.0.2\"]],\"AAAA\":[" + blackHoleAnswer(50) + "],\"fail_after\":2}",
                               "proxy.test={\"A\":[[\"10.77.0.2\"]],\"AAAA\":[" + rotating + "]}"});
        test::TOtherAccountListener guest(54321, 8080);
        THTTPClientProxyConfiguration proxy;
        proxy.Enabled = true;
        proxy.Name = "proxy.test";
        proxy.Port = 8080;
        const auto timed = [&](THttpTransport& transport, const std::string& url, bool viaProxy, int64_t& took) {
            THttpRequest r;
            r.URL = url;
            r.Listeners = TListeners::OwnAccount();
            r.ConnectTimeout = r.TotalTimeout = 10000;
            r.Headers = {"Connection: close"};  // the next request needs a new connection
            if (viaProxy) r.Proxy = &proxy;
            const auto start = std::chrono::steady_clock::now();
            const TFetched got = fetch(transport, r);
            took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            return got;
        };
        int64_t alone = 0;  // the good address alone, looked up as the others are
        THttpTransport first;
        ASSERT_EQ(timed(first, "http://good.test:8080/echo", false, alone).Status, 200);
        const struct {
            const char* url;
            bool viaProxy;
        } cases[] = {{"http://pool.test:8080/echo", false},
                     {"http://once.test:8080/echo?1", false},
                     {"http://once.test:8080/echo?2", false},
                     {"http://device.invalid/status", true},
                     {"http://device.invalid/status?again", true}};
        THttpTransport transport;  // one for all: each request after the first meets its cache
        for (const auto& c : cases) {
            int64_t took = 0;
            const TFetched got = timed(transport, c.url, c.viaProxy, took);
            EXPECT_EQ(got.Status, 200) << c.url << ": " << got.Error;
            EXPECT_LT(took - alone, 2000) << c.url << " took " << took << " ms, the good address alone " << alone;
        }
        EXPECT_EQ(guest.Release(), 0) << "bytes the other account got";
    });
}

// The names a transport looked up are kept for their life, as libcurl kept them: a new connection
// within it goes where the name led before, though the hosts file now names the other account's
// listener; another transport looks the name up anew.
TEST_F(OneRoad, ANameLookedUpIsKeptForTheTransportsNextConnections) {
    inNetwork([](test::TFarHost&) {
        const THostsFile hosts("10.77.0.2 kept.test\n");
        test::TOtherAccountListener guest(54321, 8080);
        THttpRequest r;
        r.URL = "http://kept.test:8080/echo";
        r.Listeners = TListeners::OwnAccount();
        r.Headers = {"Connection: close"};
        r.ReceiveTimeout = 5000;  // the other account's listener never answers
        THttpTransport transport;
        const TFetched before = fetch(transport, r);
        ASSERT_EQ(before.Status, 200) << before.Error;
        hosts.Write("127.0.0.1 kept.test\n");
        const TFetched after = fetch(transport, r);
        EXPECT_EQ(after.Status, 200) << after.Error;
        if (after.Status == 200) {
            EXPECT_NE(echoOf(after.Body)["clientPort"], echoOf(before.Body)["clientPort"]) << "a new connection";
        }
        THttpTransport other;
        const TFetched elsewhere = fetch(other, r);
        EXPECT_EQ(elsewhere.Code, whAccessDenied) << elsewhere.Status;
        EXPECT_EQ(guest.Release(), 0) << "bytes the other account got";
    });
}

// A name server that never answers costs a request no more than its connect time-out, and an abort
// ends its wait at once, as when libcurl looked names up: the look-up is part of the connect.
TEST_F(OneRoad, ALookUpThatGetsNoAnswerEndsWithTheConnectTimeOutOrTheAbort) {
    inNetwork([](test::TFarHost&) {
        ASSERT_TRUE(test::MakeBlackHole());
        const THostsFile hosts("");
        const test::TResolvConf dns(test::BlackHoleV4, 5);
        THttpTransport transport;
        THttpRequest r;
        r.URL = "http://silent.test:8080/echo";
        r.ConnectTimeout = 300;
        auto start = std::chrono::steady_clock::now();
        const TFetched late = fetch(transport, r);
        EXPECT_EQ(late.Code, whTimeout) << late.Status << " " << late.Error;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));

        r.ConnectTimeout = 0;
        r.Abort = std::make_shared<TAbortSignal>();
        std::jthread aborter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            r.Abort->Fire();
        });
        start = std::chrono::steady_clock::now();
        const TFetched aborted = fetch(transport, r);
        EXPECT_EQ(aborted.Code, whOperationCancelled) << aborted.Status << " " << aborted.Error;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
        // The look-ups left behind end within the resolver's own time-out.
        EXPECT_TRUE(test::eventually([] { return NameLookupsUnderWay() == 0; }, std::chrono::seconds(60)));
    });
}

// A name with a thousand addresses that swallow the connect holds a handful of connections at any
// time, however long its connect time-out.
TEST_F(OneRoad, ARequestHoldsAHandfulOfConnectionsForANameOfAThousandAddresses) {
    inNetwork([](test::TFarHost&) {
        ASSERT_TRUE(test::MakeBlackHole());
        std::string lines;
        for (unsigned i = 0; i < 1000; ++i) lines += test::BlackHoleAddress(i / 2, i % 2) + " thousand.test\n";
        const THostsFile hosts(lines);
        THttpTransport transport;
        THttpRequest r;
        r.URL = "http://thousand.test:8080/echo";
        r.ConnectTimeout = 6000;
        const int held = test::OpenDescriptors();
        test::TDescriptorPeak peak;
        const TFetched got = fetch(transport, r);
        const int most = peak.Peak();
        EXPECT_EQ(got.Code, whTimeout) << got.Status << " " << got.Error;
        // Beside the attempts: libcurl's own pair of sockets to wake itself, the look-up's event, and
        // what the resolver opens while it looks (the hosts file, a socket to sort the addresses).
        EXPECT_LE(most - held, int(RaceMaxAttempts) + 5);
    });
}

// An address whose race was lost fails at once when libcurl asks for it after the race: it is not
// connected to again. Here both of the name's listeners are refused, for they are this test's
// account's; each was called once.
TEST_F(OneRoad, AnAddressWhoseRaceWasLostIsNotCalledAgain) {
    inNetwork([](test::TFarHost&) {
        const THostsFile hosts("127.0.0.2 two.test\n127.0.0.3 two.test\n");
        const int port = test::FreeLoopbackPort();
        std::vector<int> listeners;
        for (const char* a : {"127.0.0.2", "127.0.0.3"}) {
            TNetAddress address;
            ASSERT_TRUE(ParseNetAddress(a, address));
            const int fd = CreateStreamSocket(address, true);
            ASSERT_TRUE(fd >= 0 && BindSocketTo(fd, address, uint16_t(port)) && listen(fd, 16) == 0);
            listeners.push_back(fd);
        }
        THttpTransport transport;
        THttpRequest r;
        r.URL = "http://two.test:" + std::to_string(port) + "/";
        r.Listeners = TListeners::Accounts({54321});
        const TFetched got = fetch(transport, r);
        EXPECT_EQ(got.Code, whAccessDenied) << got.Status << " " << got.Error;
        for (const int fd : listeners) {
            int calls = 0;
            while (true) {
                const int c = accept(fd, nullptr, nullptr);
                if (c < 0) break;
                close(c);
                ++calls;
            }
            EXPECT_EQ(calls, 1) << "connections to one of the name's addresses";
            close(fd);
        }
    });
}

// A connection another address of the name won is taken for where it went: a redirect from
// there into this machine is not followed, though libcurl asked for this machine's address.
TEST_F(OneRoad, ARedirectFromTheAddressThatWonIsJudgedByIt) {
    inNetwork([](test::TFarHost&) {
        const THostsFile hosts("127.0.0.1 turn.test\n10.77.0.2 turn.test\n");
        ASSERT_EQ(ResolveHostAddresses("turn.test").at(0).Text(), "127.0.0.1") << "this machine's address comes first";
        test::TOtherAccountListener guest(54321, 8080);
        THttpTransport transport;
        THttpRequest r;
        r.Verb = "POST";
        r.URL = "http://turn.test:8080/redirect?to=" + percentAll("http://127.0.0.1:8080/echo");
        r.Body = "secret";
        r.Redirects = rbAlways;
        r.Listeners = TListeners::OwnAccount();
        r.ReceiveTimeout = 5000;
        const TFetched got = fetch(transport, r);
        EXPECT_EQ(got.Code, whRedirectFailed) << got.Status << " " << got.Error;
        EXPECT_EQ(got.Error, "Redirect to this machine (http://127.0.0.1:8080) not followed: the request went to turn.test:8080");
        EXPECT_EQ(guest.Release(), 0) << "bytes the other account got";
    });
}

// A link-local peer is reached on the interface the URL names, by name or by number, whatever the
// rule of who may listen.
TEST_F(OneRoad, ALinkLocalPeerIsReachedOnTheInterfaceItsURLNames) {
    inNetwork([](test::TFarHost&) {
        const std::string index = std::to_string(if_nametoindex("ncfar0"));
        THttpTransport transport;
        for (const std::string& zone : {std::string("ncfar0"), index})
            for (const TListeners& who : {TListeners::OwnAccount(), TListeners::Anyone()}) {
                THttpRequest r;
                r.URL = "http://[fe80::77:2%25" + zone + "]:8080/echo?" + zone;
                r.Listeners = who;
                r.ConnectTimeout = 5000;
                const TFetched got = fetch(transport, r);
                EXPECT_EQ(got.Status, 200) << r.URL << " for " << who.Text() << ": " << got.Error;
                if (got.Status == 200) {
                    EXPECT_EQ(echoOf(got.Body)["target"], "/echo?" + zone);
                }
                transport.Close();
            }
    });
}

// The listener is judged on the socket the request then goes out on. Here one local port serves
// every connection: a kept connection to the far host and a new one to another account's listener
// on the same port number of this machine share both port numbers, and the far one must not
// vouch for the other.
TEST_F(OneRoad, TheConnectionJudgedIsTheOneTheRequestTakes) {
    inNetwork([](test::TFarHost&) {
        std::ofstream("/proc/sys/net/ipv4/ip_local_port_range") << "50000 50000\n";
        test::TOtherAccountListener guest(54321, 8080);
        THttpTransport transport;
        THttpRequest r;
        r.Verb = "POST";
        r.Body = "secret";
        r.Listeners = TListeners::OwnAccount();
        r.ReceiveTimeout = 5000;  // the other account's listener never answers
        r.URL = "http://10.77.0.2:8080/echo";
        TFetched got = fetch(transport, r);
        ASSERT_EQ(got.Status, 200) << got.Error;
        EXPECT_EQ(echoOf(got.Body)["clientPort"], 50000);
        r.URL = "http://127.0.0.1:8080/echo";
        got = fetch(transport, r);
        EXPECT_EQ(got.Code, whAccessDenied);
        EXPECT_EQ(got.Error, "Request not sent: 127.0.0.1:8080 is held by uid 54321, not by an account of the suite");
        r.URL = "http://10.77.0.2:8080/echo";
        EXPECT_EQ(fetch(transport, r).Status, 200);
        EXPECT_EQ(guest.Release(), 0) << "bytes the other account got";
    });
}

// A proxy on this machine is the home's setting: its password goes to a proxy of a system account
// (or the suite's), never to another login account that holds its port while the proxy is down,
// neither in a plain request nor in the tunnel's request of an https one.
TEST(ProxyOnThisMachine, GetsTheHomesPasswordOnlyFromAnAccountThatMayHaveIt) {
    for (const std::string target : {"http://device.invalid/status.cgi", "https://cloud.invalid/upload"}) {
        for (const uid_t uid : {uid_t(54321), uid_t(999)}) {
            SCOPED_TRACE(target + " to uid " + std::to_string(uid));
            test::TOtherAccountListener proxy(uid);
            THTTPClient client(TListeners::OwnAccount());
            client.Proxy().Enabled = true;
            client.Proxy().Name = "127.0.0.1";
            client.Proxy().Port = proxy.Port();
            client.Proxy().UserName = "home";
            client.Proxy().Password = "proxy secret";
            client.Proxy().Listeners = TListeners::AccountsAndSystem({uint32_t(geteuid())});
            client.ConnectTimeout = client.ReceiveTimeout = 500;  // the stand-in never answers
            const std::string error = errorOf([&] { client.Get(target); });
            const int64_t bytes = proxy.Release();
            if (uid == 999) {
                EXPECT_GT(bytes, 0);
            } else {
                EXPECT_EQ(bytes, 0);
                EXPECT_NE(error.find("127.0.0.1:" + std::to_string(proxy.Port()) +
                                    " is held by uid 54321, not by an account of the suite or a system account"),
                          std::string::npos)
                    << error;
            }
        }
    }
}

}  // namespace
}  // namespace nc
