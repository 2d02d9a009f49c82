#include "dbserver/services/WebAuthentication.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/printf.h>
#include <nlohmann/json.hpp>

#include "DataLayerFixture.h"
#include "dbserver/data/Users.h"
#include "foundation/ServiceSocket.h"
#include "foundation/ProgramEnvironment.h"
#include "foundation/Setup.h"
#include "platform/MainLoop.h"
#include "platform/Process.h"
#include "tests/foundation/LoopbackPeer.h"
#include "tests/support/Eventually.h"
#include "tests/support/InChild.h"
#include "tests/support/NoNetlink.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/TestThread.h"

namespace nc::test {
namespace {

TEST(WebAuthentication, LocalNetworksArePrefixesOfWholeOctetsOrCIDRBlocks) {
    struct {
        const char* address;
        const char* networks;
        bool local;
    } cases[] = {
        {"127.0.0.1", "127.0.0", true},
        {"127.0.0.1", "127.0.0.", true},
        {"127.0.1.1", "127.0.0", false},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.12", "127.0.0.1", false},   // whole octets, not text
        {"10.1.2.3", "127.0.0, 10", true},    // separators: commas, semicolons, blanks
        {"10.1.2.3", "127.0.0;192.168", false},
        {"192.168.7.9", "127.0.0;192.168", true},
        {"192.168.7.9", "  127.0.0\t192.168.7 ", true},
        {"10.20.30.40", "10.20.0.0/16", true},
        {"10.21.30.40", "10.20.0.0/16", false},
        {"10.21.30.40", "0.0.0.0/0", true},
        {"172.16.5.4", "172.16.0.0/12", true},
        {"172.32.5.4", "172.16.0.0/12", false},
        {"::ffff:127.0.0.1", "127.0.0", true},
        {"127.0.0.1", "", false},
        {"127.0.0.1", "localhost, 127.0.0.0/33, 127.0.0.256, 127..0, 127.0.0.1.5", false},
        {"::1", "127.0.0", true},             // loopback of either family
        {"::1", "127.0.0.2", false},
        {"::2", "127.0.0", false},
        {"fe80::1", "0.0.0.0/0", false},
        {"", "127.0.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsLocalNetworkAddress(c.address, c.networks), c.local) << c.address << " in " << c.networks;
}

// Whether a client is trusted follows from its address, not from how the address is written: every
// form of one address gets the answer of its plain form, and of IPv6 only the loopback counts (as
// 127.0.0.1); this machine's other addresses lie in an entry or not, as any address does.
TEST(WebAuthentication, EveryFormOfAClientsAddressGetsTheAnswerOfItsPlainForm) {
    struct {
        const char* plain;
        std::vector<const char*> forms;
    } cases[] = {
        {"127.0.0.1", {"::ffff:127.0.0.1", "::FFFF:127.0.0.1", "::ffff:7f00:1", "0:0:0:0:0:ffff:7f00:1", "::1",
                       "0:0:0:0:0:0:0:1", "0::1"}},
        {"127.0.0.5", {"::ffff:127.0.0.5", "::ffff:7f00:5"}},
        {"192.168.7.9", {"::ffff:192.168.7.9", "::ffff:c0a8:709"}},
        {"10.20.30.40", {"::FFFF:10.20.30.40", "::ffff:a14:1e28"}},
        {"fe80::1", {"::7f00:1", "::127.0.0.1", "2001:db8::1", "::"}},  // IPv6 but loopback: in no entry
        {"", {"127.0.0.1.5", "127.1", "[::1]", "localhost", " 127.0.0.1"}},  // no address
    };
    for (const char* networks : {"127.0.0", "127.0.0.1", "127.0.0.5", "192.168", "10.20.0.0/16", "0.0.0.0/0", ""}) {
        for (const auto& c : cases) {
            const bool plain = IsLocalNetworkAddress(c.plain, networks);
            for (const char* form : c.forms)
                EXPECT_EQ(IsLocalNetworkAddress(form, networks), plain) << form << " as " << c.plain << " in " << networks;
        }
    }
}

// A server on loopback whose one action answers the user name the request carries.
class WebAuthenticationTest : public DataLayerTest {
protected:
    void SetUp() override {
        DataLayerTest::SetUp();
        data::StoreUser(DB_SystemUser{.UserID = "Bob", .FullName = "", .Password = HashPassword("s3cret pass")});
        configure(server_);
        server_.Start("127.0.0.1", 0, "", "/");
    }
    void TearDown() override {
        server_.Stop();
        DataLayerTest::TearDown();
    }

    // The login check (each verdict recorded), an action that says who called, and, with sockets,
    // the server's Unix sockets.
    void configure(TWebServer& server, bool sockets = true) {
        server.SetAuthenticationConfiguration(
            [this](TWebServer& server, TWebRequest& rq, TWebResponse& rs, TWebRequestAccessType& access,
                   std::string& realm, std::vector<std::string>& users, std::vector<std::string>& passwords) {
                WebServerAuthenticate(server, rq, rs, access, realm, users, passwords);
                std::lock_guard lock(verdictsLock_);
                verdicts_.push_back(access == atNever ? "refused" : rq.UserName());
            },
            "");
        server.AddAction(
            "/json/DBService/*",
            [](TWebServer&, TWebRequest& rq, TWebResponse& rs) {
                rs.Write("user=" + rq.UserName() + (rq.Restricted() ? " restricted" : ""));
            },
            true, true);
        if (!sockets) return;
        server.SetLocalSocket(ServiceSocketPath());
        server.SetRelaySocket(RelaySocketPath());
    }

    // The status and, when the action ran, the user it saw.
    std::string request(const std::string& query, const std::string& headers = "") {
        TPeer peer(server_.Port());
        peer.Send("GET /json/DBService/GetDevice" + query + " HTTP/1.1\r\nHost: t\r\n" + headers + "\r\n");
        std::string response = peer.ReceiveResponse();
        std::string status = response.substr(9, 3);
        size_t body = response.find("\r\n\r\n");
        if (status == "403") {
            EXPECT_NE(response.find("<H1>403 Forbidden.</H1>"), std::string::npos);
        }
        return status == "200" ? response.substr(body + 4) : status;
    }

    // What the authentication decided, a request at a time: "refused" or the user let through.
    std::vector<std::string> verdicts() {
        std::lock_guard lock(verdictsLock_);
        return verdicts_;
    }

    TWebServer server_{nullptr};
    std::mutex verdictsLock_;
    std::vector<std::string> verdicts_;
};

TEST_F(WebAuthenticationTest, LoginsAreCheckedAndTheRequestCarriesTheUser) {
    struct {
        bool enabled, skipLAN;
        const char* networks;
        const char* query;
        const char* expected;
    } cases[] = {
        // Loopback is local by default: no login needed. Who logs in all the same is held to its
        // user's rights (the publisher relays cloud users from loopback).
        {true, true, "127.0.0", "", "user=Anonymous"},
        {true, true, "127.0.0", "?username=bob&password=s3cret+pass", "user=Bob restricted"},
        {true, true, "127.0.0", "?UserName=BOB&PassWord=s3cret%20pass", "user=Bob restricted"},
        // Credentials that are sent are checked, from a local network too.
        {true, true, "127.0.0", "?username=bob&password=wrong", "403"},
        {true, true, "127.0.0", "?username=nobody&password=s3cret+pass", "403"},
        // Not local, or local networks not skipped: a login is needed.
        {true, true, "10.99", "", "403"},
        {true, false, "127.0.0", "", "403"},
        {true, true, "10.99", "?username=bob&password=S3CRET+PASS", "403"},
        {true, true, "10.99", "?username=bob", "403"},
        {true, true, "10.99", "?username=bob&password=s3cret+pass", "user=Bob restricted"},
        // The built-in admin has no password: an empty stored hash matches nothing.
        {true, true, "10.99", "?username=admin&password=", "403"},
        {true, true, "10.99", "?username=admin", "403"},
        // Authentication off: everyone may do everything.
        {false, false, "10.99", "", "user=Anonymous"},
        {false, false, "10.99", "?username=bob&password=s3cret+pass", "user=Bob"},
    };
    for (const auto& c : cases) {
        WriteAuthenticationEnabled(c.enabled);
        WriteSkipLAN(c.skipLAN);
        WriteLocalNetworks(c.networks);
        ForgetLoginSettings();
        EXPECT_EQ(request(c.query), c.expected) << c.enabled << c.skipLAN << " " << c.networks << " " << c.query;
    }
}

// How a client of the server ends its side: it reads the answer (Reads), or closes at once (Closes),
// or shuts its sending side first (HalfCloses), not waiting for any answer.
enum class TClientEnd { Reads, Closes, HalfCloses };

// The status of an answer, or its body when it is 200; what is no answer as it is.
std::string statusOrBody(const std::string& response) {
    if (response.size() < 12 || !response.starts_with("HTTP/1.1 ")) return response;
    const std::string code = response.substr(9, 3);
    return code == "200" ? response.substr(response.find("\r\n\r\n") + 4) : code;
}

// What a client that runs as uid (-1: as this process) is told: in a child process it makes a
// socket of the family, connects it to address, sends head and ends as `end` says. The status, or
// the body of a 200 answer.
std::string asClient(int family, const sockaddr* address, socklen_t length, const std::string& head, int64_t uid,
                     TClientEnd end = TClientEnd::Reads) {
    const std::string response = SaidInChild([&] {
        // The socket is made as the client's account: a TCP socket is its maker's for good.
        if (uid >= 0) BecomeAccount(uid_t(uid));
        const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(fd, address, length) != 0) throw std::runtime_error("connect failed");
        for (size_t sent = 0; sent < head.size();) {
            const ssize_t n = send(fd, head.data() + sent, head.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send failed");
            sent += size_t(n);
        }
        if (end == TClientEnd::HalfCloses) shutdown(fd, SHUT_WR);
        std::string got;
        if (end != TClientEnd::Reads) return got;
        char buffer[4096];
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) got.append(buffer, size_t(n));
        return got;
    });
    return statusOrBody(response);
}

// What a client on the server's socket (or another of the data folder) is told, running as uid
// (-1: as this process), with the head sent as it is.
std::string onSocket(const std::string& head, int64_t uid = -1, const std::string& name = "NCDBServer.sock") {
    // The child reaches the socket through a descriptor of its folder, so no folder above it needs
    // to let another user through.
    const int folder = open(GetDataDir().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const std::string answer = asClient(AF_UNIX, reinterpret_cast<sockaddr*>(&address), sizeof address, head, uid);
    close(folder);
    return answer;
}

// The same on the server's TCP port from loopback.
std::string overTcp(uint16_t port, const std::string& head, int64_t uid, TClientEnd end = TClientEnd::Reads) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return asClient(AF_INET, reinterpret_cast<sockaddr*>(&address), sizeof address, head, uid, end);
}

// The suite's own programs: on the server's socket, as the service's user, whatever the settings
// say; credentials still name who acts. Nothing a request carries makes a caller the service: not
// on TCP from loopback, and not on the socket from another user.
TEST_F(WebAuthenticationTest, OnlyTheServicesUserOnTheServersSocketIsTheService) {
    WriteAuthenticationEnabled(true);
    WriteSkipLAN(true);
    WriteLocalNetworks("10.99");
    ForgetLoginSettings();
    // The socket lets any user connect here, so that the server's own judgement is what is tried.
    ASSERT_EQ(chmod(ServiceSocketPath().c_str(), 0666), 0);
    ASSERT_EQ(chmod(GetDataDir().c_str(), 0711), 0);
    const std::string head = "GET /json/DBService/GetDevice%s HTTP/1.1\r\nHost: t\r\nConnection: close\r\n%s\r\n";
    struct {
        int64_t uid;  // -1: this process (root, or the service's user)
        const char* query;
        const char* headers;
        const char* expected;
    } cases[] = {
        {-1, "", "", "user=Anonymous"},
        {-1, "?username=bob&password=wrong", "", "403"},
        {-1, "?username=bob&password=s3cret+pass", "", "user=Bob restricted"},
        {65534, "", "", "403"},
        {65534, "", "X-NidoraCore-Service: 0123\r\n", "403"},
        {65534, "?username=bob&password=s3cret+pass", "", "user=Bob restricted"},
    };
    for (const auto& c : cases) {
        if (c.uid >= 0 && geteuid() != 0) continue;  // only root can be another user
        const std::string request = fmt::sprintf(head, c.query, c.headers);
        EXPECT_EQ(onSocket(request, c.uid), c.expected) << c.uid << " " << c.query << " " << c.headers;
    }
    // On TCP from loopback nothing said in a request makes the service.
    for (const char* headers : {"X-NidoraCore-Service: 0123\r\n", ""})
        EXPECT_EQ(request("", headers), "403") << headers;
}

// Any account of this machine may connect from loopback: LAN trust takes only the account the
// kernel names for the client's socket, and only the server's own or root. Another account logs in
// and is held to its user's rights, whatever LocalNetworks holds; with logins off nobody logs in.
TEST_F(WebAuthenticationTest, FromThisMachineLanTrustTakesOnlyTheServersOwnAccountAndRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can be another user";
    const std::string head = "GET /json/DBService/GetDevice%s HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n";
    struct {
        bool enabled;
        const char* networks;
        int64_t uid;  // -1: this process
        const char* query;
        const char* expected;
    } cases[] = {
        {true, "127.0.0", -1, "", "user=Anonymous"},
        {true, "127.0.0", 54321, "", "403"},
        {true, "0.0.0.0/0", 54321, "", "403"},
        {true, "127.0.0", 65534, "", "403"},
        {true, "127.0.0", 54321, "?username=bob&password=s3cret+pass", "user=Bob restricted"},
        {true, "127.0.0", 54321, "?username=bob&password=wrong", "403"},
        {true, "10.99", -1, "", "403"},  // loopback outside LocalNetworks: nobody's word helps
        {false, "127.0.0", 54321, "", "user=Anonymous"},
    };
    for (const auto& c : cases) {
        WriteAuthenticationEnabled(c.enabled);
        WriteSkipLAN(true);
        WriteLocalNetworks(c.networks);
        ForgetLoginSettings();
        EXPECT_EQ(overTcp(server_.Port(), fmt::sprintf(head, c.query), c.uid), c.expected)
            << c.enabled << " " << c.networks << " " << c.uid << " " << c.query;
    }
}

// A client of the server's TCP port from loopback that waits to be served: a child process that runs
// as uid (-1: as this process), connects, says so, sends head and reads the answer until the
// server closes (20 s at most).
class TWaitingClient {
public:
    TWaitingClient(uint16_t port, const std::string& head, int64_t uid)
        : child_([&](int, int out) { serve(port, head, uid, out); }) {
        char connected;
        if (!child_.Hear(&connected, 1)) throw std::runtime_error("the client could not connect");
    }

    ~TWaitingClient() { child_.End(true); }  // a client still waiting is not waited for

    // The status, or the body of a 200 answer.
    std::string Answer() { return statusOrBody(child_.HearAll()); }

private:
    [[noreturn]] static void serve(uint16_t port, const std::string& head, int64_t uid, int out) {
        try {
            if (uid >= 0) BecomeAccount(uid_t(uid));
        } catch (const std::exception&) {
            _exit(2);
        }
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const timeval bound{20, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || write(out, "c", 1) != 1)
            _exit(3);
        if (send(fd, head.data(), head.size(), MSG_NOSIGNAL) != ssize_t(head.size())) _exit(4);
        char buffer[4096];
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
            if (write(out, buffer, size_t(n)) != n) _exit(5);
        _exit(0);
    }
    TServingChild child_;
};

// Calls that wait at the listener together are taken in one batch, and the kernel is asked about
// all of them at once: each is judged by its own account, the server's own and another's taking
// turns. The server's one loop is held by a call of its own while they come, so that they all wait
// together.
TEST_F(WebAuthenticationTest, CallsTakenInOneBatchAreEachJudgedByTheirOwnAccount) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can be another user";
    WriteAuthenticationEnabled(true);
    WriteSkipLAN(true);
    WriteLocalNetworks("127.0.0");
    ForgetLoginSettings();
    TMainLoop loop;
    TWebServer server(&loop);
    server.Limits().IoThreads = 1;  // the loop that is held is the one that accepts
    configure(server, false);
    std::atomic<bool> holding{false};
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::once_flag once;
    const auto letGo = [&] { std::call_once(once, [&] { release.set_value(); }); };
    server.AddAction(
        "/hold",
        [&](TWebServer&, TWebRequest&, TWebResponse& rs) {
            holding = true;
            released.wait_for(std::chrono::seconds(30));
            rs.Write("held");
        },
        false, false, {}, [](const std::string&) { return true; });
    server.Start("127.0.0.1", 0, "", "/");
    const std::string head = "GET /json/DBService/GetDevice HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n";
    std::vector<std::string> answers, expected;
    size_t connectionsWhileHeld = 0;
    std::atomic<bool> done{false};
    TTestThread clients([&] {
        const TAtEnd finished([&] {
            letGo();
            done = true;
        });
        TPeer holder(server.Port());
        holder.Send("GET /hold HTTP/1.1\r\nHost: t\r\n\r\n");
        ASSERT_TRUE(eventually([&] { return holding.load(); }));
        std::vector<std::unique_ptr<TWaitingClient>> batch;
        for (int i = 0; i < 8; ++i) {
            const int64_t uid = i % 2 ? 54321 : -1;
            batch.push_back(std::make_unique<TWaitingClient>(server.Port(), head, uid));
            expected.push_back(uid < 0 ? "user=Anonymous" : "403");
        }
        connectionsWhileHeld = server.ConnectionCount();
        letGo();
        for (auto& client : batch) answers.push_back(client->Answer());
        EXPECT_EQ(statusOrBody(holder.ReceiveResponse()), "held");
    });
    while (!done) loop.runOnce(100);
    clients.join();
    server.Stop();
    EXPECT_EQ(connectionsWhileHeld, 1u) << "the calls did not all wait at the listener";
    EXPECT_EQ(answers, expected);
}

// A client that sends and closes at once (or shuts its sending side first) is gone before anybody
// asks the kernel, or holds its socket still: either way it is never taken for the account that
// runs the server, though the kernel reports a socket in TIME_WAIT as root's.
TEST_F(WebAuthenticationTest, AClientThatClosesAtOnceIsNeverTakenForTheServersAccount) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can be another user";
    WriteAuthenticationEnabled(true);
    WriteSkipLAN(true);
    WriteLocalNetworks("127.0.0");
    ForgetLoginSettings();
    const std::string head = "GET /json/DBService/GetDevice HTTP/1.1\r\nHost: t\r\n\r\n";
    constexpr int Rounds = 40;
    std::vector<TTestThread> clients;
    for (int c = 0; c < 4; ++c)
        clients.push_back(TTestThread([&, c] {
            for (int i = 0; i < Rounds; ++i)
                overTcp(server_.Port(), head, 54321, (i + c) % 2 ? TClientEnd::Closes : TClientEnd::HalfCloses);
        }));
    for (TTestThread& t : clients) t.join();
    EXPECT_EQ(request(""), "user=Anonymous");
    // Once every connection is closed, every request the server read was judged.
    ASSERT_TRUE(eventually([&] { return server_.ConnectionCount() == 0; }, std::chrono::seconds(60)))
        << server_.ConnectionCount() << " connections left";
    const std::vector<std::string> seen = verdicts();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "Anonymous"), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "refused"), std::ptrdiff_t(seen.size() - 1))
        << seen.size() - 1 << " judged of " << 4 * Rounds;
}

// A request relayed for someone elsewhere must log in whenever logins are on, with the local
// networks skipped and every address local too, though the relay runs as the service's own user;
// it is never the service, whatever it carries.
TEST_F(WebAuthenticationTest, ARelayedRequestMustLogInWhenLoginsAreOn) {
    WriteSkipLAN(true);
    WriteLocalNetworks("0.0.0.0/0");
    const std::string head = "GET /json/DBService/GetDevice%s HTTP/1.1\r\nHost: t\r\n%s\r\n";
    const std::string relay = "NCDBServer.relay.sock";
    struct {
        bool enabled;
        const char* query;
        const char* headers;
        const char* expected;
    } cases[] = {
        {true, "", "", "403"},
        {true, "", "X-NidoraCore-Service: 0123\r\n", "403"},
        {true, "?username=bob&password=wrong", "", "403"},
        {true, "?username=&password=", "", "403"},
        {true, "?username=bob&password=s3cret+pass", "", "user=Bob restricted"},
        {false, "", "", "user=Anonymous"},
    };
    for (const auto& c : cases) {
        WriteAuthenticationEnabled(c.enabled);
        ForgetLoginSettings();
        EXPECT_EQ(onSocket(fmt::sprintf(head, c.query, c.headers), -1, relay), c.expected)
            << c.enabled << " " << c.query << " " << c.headers;
    }
    // The same from loopback, and on the service's socket, needs none.
    WriteAuthenticationEnabled(true);
    ForgetLoginSettings();
    EXPECT_EQ(request(""), "user=Anonymous");
    EXPECT_EQ(onSocket(fmt::sprintf(head, "", "Connection: close\r\n")), "user=Anonymous");
}

// While the settings cannot be read, no login can be decided: a call that needs one is answered
// with the reason, as every failed call is; the suite's own programs on the socket need none.
TEST_F(WebAuthenticationTest, SettingsThatCannotBeReadAnswerTheReasonAsAFailedCall) {
    const std::string setup = GetDataDir() + "Setup.ini";
    unlink(setup.c_str());
    ASSERT_EQ(mkdir(setup.c_str(), 0700), 0);
    ForgetLoginSettings();
    TPeer peer(server_.Port());
    peer.Send("GET /json/DBService/GetDevice HTTP/1.1\r\nHost: t\r\n\r\n");
    const std::string response = peer.ReceiveResponse();
    EXPECT_EQ(response.substr(0, 12), "HTTP/1.1 500") << response;
    EXPECT_NE(response.find("\r\nContent-Type: application/json"), std::string::npos) << response;
    EXPECT_EQ(nlohmann::json::parse(response.substr(response.find("\r\n\r\n") + 4)),
              nlohmann::json({{"Exception", {{"ClassName", "EOSError"},
                                             {"Message", "Cannot read \"" + setup + "\": it is a folder"}}}}));
    EXPECT_EQ(onSocket("GET /json/DBService/GetDevice HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n"),
              "user=Anonymous");
    ASSERT_EQ(rmdir(setup.c_str()), 0);
}

// Where the kernel cannot be asked (netlink refused to the server, as a sandbox may), a call from an
// address of this machine is nobody's: root's own logs in, and so does another account's from an
// interface address in LocalNetworks, whose address would otherwise count as another machine's.
// The log says why, once a period.
TEST_F(WebAuthenticationTest, WhenTheKernelCannotBeAskedCallsFromThisMachineLogInAndTheLogSaysWhy) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can be another user";
    WriteAuthenticationEnabled(true);
    WriteSkipLAN(true);
    WriteLocalNetworks("127.0.0,10.88.0");
    ForgetLoginSettings();
    const std::string head = "GET /json/DBService/GetDevice%s HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n";
    std::mutex lock;
    std::vector<std::string> warnings, outcomes;
    const bool isolated = InPrivateNetwork([&] {
        ASSERT_TRUE(TakeNetlinkAway());
        TWebServer server{nullptr};  // its threads start here: none of them has netlink
        configure(server);
        server.SetOnWarning([&](const std::string& line) {
            std::lock_guard hold(lock);
            warnings.push_back(line);
        });
        server.Start("0.0.0.0", 0, "", "/");
        sockaddr_in interface{};
        interface.sin_family = AF_INET;
        interface.sin_port = htons(server.Port());
        inet_pton(AF_INET, "10.88.0.1", &interface.sin_addr);
        const auto fromInterface = [&](const char* query, int64_t uid) {
            return asClient(AF_INET, reinterpret_cast<sockaddr*>(&interface), sizeof interface,
                            fmt::sprintf(head, query), uid);
        };
        outcomes = {overTcp(server.Port(), fmt::sprintf(head, ""), -1),
                    overTcp(server.Port(), fmt::sprintf(head, "?username=bob&password=s3cret+pass"), -1),
                    fromInterface("", 54321), fromInterface("", -1)};
        server.Stop();
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(outcomes, (std::vector<std::string>{"403", "user=Bob restricted", "403", "403"}));
    std::lock_guard hold(lock);
    EXPECT_EQ(warnings, std::vector<std::string>{
                            "The kernel could not be asked which account made 1 call from this machine (a netlink "
                            "socket cannot be opened: Permission denied): each was taken as another account's, to "
                            "log in"});
}

TEST(WebAuthentication, TheServiceIsTheServersOwnUserOrRoot) {
    EXPECT_TRUE(IsServicePeerUid(geteuid()));
    EXPECT_TRUE(IsServicePeerUid(0));
    EXPECT_EQ(IsServicePeerUid(1000), geteuid() == 1000);
}

// The kernel names every account that another user namespace holds as the overflow uid: a server
// that runs as it (a rootless container's "nobody") takes none of them for itself, on TCP or on its
// socket, and its clients believe no server that runs as it.
TEST(WebAuthentication, TheOverflowUidIsNobodysAccountEvenTheServersOwn) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can be another user";
    const uid_t nobody = OverflowUid();
    EXPECT_EQ(SaidInChild([&] {
                  BecomeAccount(nobody);
                  const std::vector<uint32_t> uids = ServiceServerUids();
                  return fmt::sprintf("own %d, root %d, believed %d", int(IsServicePeerUid(nobody)),
                                      int(IsServicePeerUid(0)),
                                      int(std::find(uids.begin(), uids.end(), nobody) != uids.end()));
              }),
              "own 0, root 1, believed 0");
}

}  // namespace
}  // namespace nc::test
