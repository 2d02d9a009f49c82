// The suite's own programs and the database server on this machine: calls to it go over its socket
// in the data folder, never over TCP, and only to a server that runs as a user the client trusts.
#include "foundation/ServiceSocket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include <fmt/printf.h>

#include "foundation/FileUtil.h"
#include "foundation/KVXWSJSon.h"
#include "foundation/WebSrv.h"
#include "platform/Exception.h"
#include "platform/Process.h"
#include "platform/Sockets.h"
#include "tests/foundation/LoopbackPeer.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDataDir.h"

namespace nc::test {
namespace {

TEST(ServiceSocket, CallsOfTheDatabaseServerOfThisMachineTakeItsSocket) {
    struct {
        const char* host;
        int port;
        bool local;
    } cases[] = {
        {"127.0.0.1", 8001, true},  {"127.1.2.3", 8001, true},       {"localhost", 8001, true},
        {"LOCALHOST", 8001, true},  {"::1", 8001, true},             {"[::1]", 8001, true},
        {"[::ffff:127.0.0.1]", 8001, true},
        // Every spelling the resolver takes counts by where it leads, the unspecified address too.
        {"127.1", 8001, true},      {"0x7f000001", 8001, true},      {"2130706433", 8001, true},
        {"0177.0.0.1", 8001, true}, {"0", 8001, true},               {"0.0.0.0", 8001, true},
        {"[::ffff:7f00:1]", 8001, true}, {"[::]", 8001, true},       {"[0:0::1]", 8001, true},
        {"127.0.0.1", 8000, false}, {"127.0.0.1", 80, false},        {"0x7f000001", 8000, false},
        {"203.0.113.9", 8001, false}, {"gw.invalid", 8001, false},  {"127.0.0.1.evil", 8001, false},
        {"", 8001, false},          {"[::2]", 8001, false},          {"0.1.2.3", 8001, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsLocalDBServer(c.host, c.port), c.local) << c.host << ":" << c.port;
    // The machine's own name and every address of its interfaces lead here too.
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    if (!ResolveHostAddresses(name).empty()) {
        EXPECT_TRUE(IsLocalDBServer(name, 8001)) << name;
    }
    for (const TNetAddress& a : InterfaceAddresses()) {
        const std::string text = a.Family == AF_INET6 ? "[" + a.Text() + "]" : a.Text();
        EXPECT_TRUE(IsLocalDBServer(text, 8001)) << text;
        EXPECT_FALSE(IsLocalDBServer(text, 8002)) << text;
    }
    // Elsewhere, the call is held to the addresses found now.
    const TDBServerRoute route = RouteToDBServer("203.0.113.9", 8001);
    ASSERT_EQ(route.Addresses.size(), 1u);
    EXPECT_EQ(route.Addresses[0].Text(), "203.0.113.9");
    EXPECT_TRUE(RouteToDBServer("203.0.113.9", 8002).Addresses.empty());
}

TEST(ServiceSocket, TheServerIsBelievedWhenItRunsAsUsRootOrTheDataFoldersOwner) {
    TTempDataDir data;
    EXPECT_EQ(ServiceSocketPath(), data.Path() + "NCDBServer.sock");
    std::vector<uint32_t> uids = ServiceServerUids();
    EXPECT_NE(std::find(uids.begin(), uids.end(), uint32_t(geteuid())), uids.end());
    EXPECT_NE(std::find(uids.begin(), uids.end(), 0u), uids.end());
    if (geteuid() != 0) return;  // only root gives the folder away
    ASSERT_EQ(chown(data.Path().c_str(), 4263, 4263), 0);
    EXPECT_EQ(ServiceServerUids(), (std::vector<uint32_t>{0, 4263}));
    // The overflow uid names every account another user namespace holds: nobody's, also as owner.
    ASSERT_EQ(chown(data.Path().c_str(), OverflowUid(), OverflowUid()), 0);
    EXPECT_EQ(ServiceServerUids(), (std::vector<uint32_t>{0}));
}

// A server of the data folder's socket that answers who called it and how.
class LocalServer {
public:
    LocalServer() {
        server_.AddAction(
            "/json/T/*",
            [](TWebServer&, TWebRequest& rq, TWebResponse& rs) {
                rs.Write(R"({"Result":")" + std::string(rq.RemoteAddress()) + "|" +
                         std::to_string(rq.Connection().PeerUid) + "|" + rq.Host() + R"("})");
            },
            true, false);
        server_.SetLocalSocket(ServiceSocketPath());
        server_.SetRelaySocket(RelaySocketPath());
        server_.Start("127.0.0.1", 0, "", "/");
    }
    uint16_t Port() { return server_.Port(); }
    TWebServer& Server() { return server_; }

private:
    TWebServer server_{nullptr};
};

// A socket of the server's user alone.
void expectPrivateSocket(const std::string& path) {
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(S_ISSOCK(st.st_mode)) << path;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
}

std::string whoAmI(const std::string& url) {
    TJSonWebServiceClientProxy client(url, TListeners::OwnAccount());
    client.ConnectTimeout = client.SendTimeout = client.ReceiveTimeout = 5000;
    return client.ExecuteMethod("WhoAmI", TJsonNode::object())["Result"].get<std::string>();
}

std::string failureOf(const std::string& url) {
    try {
        whoAmI(url);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no failure)";
}

// Nothing listens on TCP port 8001 here: the calls reach the server on its socket alone, with the
// kernel's word of who calls.
TEST(ServiceSocket, TheDatabaseServerOfThisMachineIsCalledOnItsSocket) {
    TTempDataDir data;
    LocalServer server;
    expectPrivateSocket(ServiceSocketPath());
    const std::string uid = std::to_string(geteuid());
    EXPECT_EQ(whoAmI("http://127.0.0.1:8001/json/T"), "|" + uid + "|127.0.0.1:8001");
    EXPECT_EQ(whoAmI("http://localhost:8001/json/T"), "|" + uid + "|127.0.0.1:8001");
    EXPECT_EQ(whoAmI("http://[::1]:8001/json/T"), "|" + uid + "|[::1]:8001");
    // Any other address is TCP, and no user is known.
    const std::string other = "http://127.0.0.1:" + std::to_string(server.Port()) + "/json/T";
    EXPECT_EQ(whoAmI(other).substr(0, 13), "127.0.0.1|-1|");
    // Stopped, the socket is gone and the call fails at once: nothing goes to port 8001 instead.
    server.Server().Stop();
    struct stat st {};
    EXPECT_NE(lstat(ServiceSocketPath().c_str(), &st), 0);
    EXPECT_NE(failureOf("http://127.0.0.1:8001/json/T").find("WinHTTPSendRequest failed with message \"Connection "
                                                             "to the server failed.\""),
              std::string::npos);
}

// A process of the service's own user that holds more connections on the socket than one process
// may (a program gone wrong) leaves room there for the others: each process counts by itself.
TEST(ServiceSocket, AProcessHoldingConnectionsOnTheSocketLeavesRoomForTheOthers) {
    TTempDataDir data;
    TWebServer server{nullptr};
    server.Limits().MaxConnectionsPerAddress = 64;
    server.AddAction("/a", [](TWebServer&, TWebRequest&, TWebResponse& rs) { rs.Write("a"); }, true, false);
    server.SetLocalSocket(ServiceSocketPath());
    server.Start("127.0.0.1", 0, "", "/");
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    ASSERT_LT(ServiceSocketPath().size(), sizeof to.sun_path);
    std::memcpy(to.sun_path, ServiceSocketPath().c_str(), ServiceSocketPath().size());
    static const char request[] = "GET /a HTTP/1.1\r\nHost: t\r\n\r\n";
    int held[2], release[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(release), 0);
    // The other process asks on 100 connections and keeps them: system calls only after the fork.
    const pid_t other = fork();
    if (other == 0) {
        close(held[0]);
        close(release[1]);
        char answered = 0;
        const timeval limit{30, 0};
        for (int i = 0; i < 100; ++i) {
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            char status[12] = {};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) _exit(1);
            // A refused one may be closed before the request goes: its answer is read all the same.
            [[maybe_unused]] ssize_t sent = send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
            answered += recv(fd, status, sizeof status, MSG_WAITALL) == ssize_t(sizeof status) &&
                        std::memcmp(status + 9, "200", 3) == 0;
        }
        if (write(held[1], &answered, 1) != 1) _exit(1);
        char end;
        [[maybe_unused]] ssize_t n = read(release[0], &end, 1);  // until the test lets go
        _exit(0);
    }
    ASSERT_GT(other, 0);
    close(held[1]);
    close(release[0]);
    char answered = 0;
    ASSERT_EQ(read(held[0], &answered, 1), 1);
    close(held[0]);
    // It holds what one process may (64 at most, fewer where descriptors are short) ...
    EXPECT_GT(answered, 0);
    EXPECT_LE(answered, 64);
    // ... and this process is served on the socket all the same.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(test::ExchangeOnSocket(ServiceSocketPath(), std::string(request, sizeof request - 3) +
                                                                  "Connection: close\r\n\r\n")
                      .rfind("HTTP/1.1 200 OK\r\n", 0),
                  0u)
            << i;
    close(release[1]);
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// A request relayed for someone elsewhere comes from nobody the server knows (no user, no
// address), and its connection carries that request alone: what the client sends behind it, kept
// alive or pipelined, is never read as a request. On the service's socket the same bytes are two.
TEST(ServiceSocket, TheRelaySocketTakesOneRequestAConnectionFromNobodyKnown) {
    TTempDataDir data;
    LocalServer server;
    expectPrivateSocket(RelaySocketPath());
    EXPECT_EQ(RelaySocketPath(), data.Path() + "NCDBServer.relay.sock");
    const std::string request = "POST /json/T/WhoAmI HTTP/1.1\r\nHost: 127.0.0.1:8001\r\nConnection: %s\r\n"
                                "Content-Length: 2\r\n\r\n{}";
    const std::string twice = fmt::sprintf(request, "keep-alive") + fmt::sprintf(request, "close");
    const std::string uid = std::to_string(geteuid());
    const std::string both = test::ExchangeOnSocket(ServiceSocketPath(), twice);
    EXPECT_EQ(occurrences(both, "HTTP/1.1 200 OK\r\n"), 2u) << both;
    EXPECT_EQ(occurrences(both, R"({"Result":"|)" + uid + R"(|127.0.0.1:8001"})"), 2u) << both;
    const std::string one = test::ExchangeOnSocket(RelaySocketPath(), twice);
    EXPECT_TRUE(one.starts_with("HTTP/1.1 200 OK\r\n")) << one;
    EXPECT_EQ(occurrences(one, "HTTP/1.1 "), 1u) << one;
    EXPECT_NE(one.find("\r\nConnection: close\r\n"), std::string::npos) << one;
    EXPECT_TRUE(one.ends_with(R"({"Result":"|-1|127.0.0.1:8001"})")) << one;
    // Both sockets go with the server.
    server.Server().Stop();
    struct stat st {};
    EXPECT_NE(lstat(ServiceSocketPath().c_str(), &st), 0);
    EXPECT_NE(lstat(RelaySocketPath().c_str(), &st), 0);
}

// Someone else's program in the socket's place gets not a byte: the client asks the kernel who
// listens before it sends anything.
TEST(ServiceSocket, AServerOfAnotherUserGetsNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can be another user";
    TTempDataDir data;
    const std::string path = ServiceSocketPath();
    int received[2];
    ASSERT_EQ(pipe2(received, O_CLOEXEC), 0);
    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    const pid_t impostor = fork();
    if (impostor == 0) {
        // Listens as nobody (who listens is what a client learns), counts what arrives on the first
        // connection, reports it and ends.
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || chmod(path.c_str(), 0666) != 0)
            _exit(2);
        if (setresuid(65534, 65534, 65534) != 0 || listen(fd, 4) != 0) _exit(3);
        if (write(ready[1], "r", 1) != 1) _exit(4);
        const int c = accept(fd, nullptr, nullptr);
        char buffer[4096];
        ssize_t total = 0;
        for (ssize_t n; (n = recv(c, buffer, sizeof buffer, 0)) > 0;) total += n;
        const char count = char(std::min<ssize_t>(total, 100));
        if (write(received[1], &count, 1) != 1) _exit(5);
        _exit(0);
    }
    close(ready[1]);
    close(received[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_NE(failureOf("http://127.0.0.1:8001/json/T").find("WinHTTPSendRequest failed with message \"Access is "
                                                             "denied.\""),
              std::string::npos);
    char count = -1;
    EXPECT_EQ(read(received[0], &count, 1), 1);
    EXPECT_EQ(count, 0);
    int status = 0;
    waitpid(impostor, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(ready[0]);
    close(received[0]);
}

// The server replaces a socket an earlier run left, never anything else, and removes its own.
TEST(ServiceSocket, TheServerReplacesAStaleSocketOnly) {
    TTempDataDir data;
    const std::string path = ServiceSocketPath();
    {
        LocalServer first;
        // A second server takes the place over; the first one's stop leaves the second's socket.
        TWebServer second{nullptr};
        second.SetLocalSocket(path);
        second.Start("127.0.0.1", 0, "", "/");
        struct stat before {};
        ASSERT_EQ(lstat(path.c_str(), &before), 0);
        first.Server().Stop();
        struct stat after {};
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        EXPECT_EQ(before.st_ino, after.st_ino);
        second.Stop();
        EXPECT_NE(lstat(path.c_str(), &after), 0);
    }
    {
        std::ofstream file(path);
        file << "not a socket";
    }
    TWebServer server{nullptr};
    server.SetLocalSocket(path);
    EXPECT_THROW(server.Start("127.0.0.1", 0, "", "/"), EOSError);
    EXPECT_FALSE(server.Running());
    std::string text;
    ReadFileAnsi(path, text);
    EXPECT_EQ(text, "not a socket");
    // Nor does a server keep one of its sockets when it cannot have the other.
    TWebServer both{nullptr};
    both.SetLocalSocket(data.Path() + "first.sock");
    both.SetRelaySocket(path);
    EXPECT_THROW(both.Start("127.0.0.1", 0, "", "/"), EOSError);
    EXPECT_FALSE(both.Running());
    struct stat st {};
    EXPECT_NE(lstat((data.Path() + "first.sock").c_str(), &st), 0);
}

// A path too long for a socket address is reached through its folder.
TEST(ServiceSocket, ALongDataFolderPathServesToo) {
    TTempDataDir data;
    std::string folder = data.Path();
    while (folder.size() < 150) folder += "a-rather-long-folder-name/";
    ASSERT_TRUE(ForceDirectoryPath(folder));
    setenv("NC_DATA_DIR", folder.c_str(), 1);
    {
        LocalServer server;
        EXPECT_EQ(whoAmI("http://127.0.0.1:8001/json/T"), "|" + std::to_string(geteuid()) + "|127.0.0.1:8001");
    }
    struct stat st {};
    EXPECT_NE(lstat(ServiceSocketPath().c_str(), &st), 0);
}

}  // namespace
}  // namespace nc::test
