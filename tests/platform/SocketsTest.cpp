#include "platform/Outbound.h"
#include "platform/Sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/Deflate.h"
#include "platform/Exception.h"
#include "platform/Process.h"
#include "tests/support/Eventually.h"
#include "tests/support/InChild.h"
#include "tests/support/NoNetlink.h"
#include "tests/support/OtherAccountListener.h"
#include "tests/support/OtherAccountUdp.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/TestThread.h"

namespace nc {
namespace {

TEST(Sockets, ResolveHostAddress) {
    EXPECT_EQ(ResolveHostAddress("127.0.0.1"), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(ResolveHostAddress("10.1.2.3"), inet_addr("10.1.2.3"));
    EXPECT_EQ(ResolveHostAddress("localhost"), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(ResolveHostAddress(""), INADDR_NONE_VALUE);
    EXPECT_EQ(IPToStr(inet_addr("192.168.1.20")), "192.168.1.20");
}

// What the resolver makes of an address decides where a connection goes, whatever its spelling.
TEST(Sockets, EveryFormOfAnAddressResolvesToWhereItLeads) {
    struct {
        const char* host;
        bool numericOnly;
        std::vector<std::string> addresses;
    } cases[] = {
        {"127.0.0.1", true, {"127.0.0.1"}},
        {"127.1", true, {"127.0.0.1"}},
        {"0x7f000001", true, {"127.0.0.1"}},
        {"2130706433", true, {"127.0.0.1"}},
        {"0177.0.0.1", true, {"127.0.0.1"}},
        {"0", true, {"0.0.0.0"}},
        {"10.2", true, {"10.0.0.2"}},
        {"::1", true, {"::1"}},
        {"[::1]", true, {"::1"}},
        {"[::ffff:7f00:1]", true, {"127.0.0.1"}},  // IPv4 carried in IPv6 is the IPv4 address
        {"::ffff:10.1.2.3", true, {"10.1.2.3"}},
        {"[::]", true, {"::"}},
        {"[FE80::1]", true, {"fe80::1"}},
        {"localhost", true, {}},  // a name, not looked up
        {"127.0.0.1 x", false, {}},
        {"1.2.3.4.5", true, {}},
        {"[::1", true, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> found;
        for (const TNetAddress& a : ResolveHostAddresses(c.host, c.numericOnly)) found.push_back(a.Text());
        EXPECT_EQ(found, c.addresses) << c.host;
    }
    // What follows a NUL would reach no resolver: such a host stands for nothing.
    EXPECT_TRUE(ResolveHostAddresses(std::string_view("127.0.0.1\0evil", 15)).empty());
    // A name goes to the resolver (the hosts file has localhost).
    std::vector<std::string> localhost;
    for (const TNetAddress& a : ResolveHostAddresses("localhost")) localhost.push_back(a.Text());
    EXPECT_NE(std::find(localhost.begin(), localhost.end(), "127.0.0.1"), localhost.end());
}

TEST(Sockets, LoopbackUnspecifiedAndTheInterfacesAddressesAreThisMachine) {
    const std::vector<TNetAddress> interfaces = ResolveHostAddresses("10.0.0.2", true);
    struct {
        const char* address;
        bool here;
    } cases[] = {
        {"127.0.0.1", true}, {"127.255.0.9", true}, {"0.0.0.0", true}, {"::1", true}, {"::", true},
        {"::ffff:127.0.0.2", true}, {"::ffff:0.0.0.0", true}, {"10.0.0.2", true},
        {"10.0.0.3", false}, {"0.1.2.3", false}, {"128.0.0.1", false}, {"::2", false}, {"fe80::1", false},
        {"::ffff:10.0.0.3", false}, {"::127.0.0.1", false},
    };
    for (const auto& c : cases) {
        const std::vector<TNetAddress> a = ResolveHostAddresses(c.address, true);
        ASSERT_EQ(a.size(), 1u) << c.address;
        EXPECT_EQ(IsThisMachineAddress(a[0], interfaces), c.here) << c.address;
    }
    EXPECT_FALSE(IsThisMachineAddress(TNetAddress{}, interfaces));
    // The machine's own interfaces are listed, loopback among them.
    const std::vector<TNetAddress> own = InterfaceAddresses();
    EXPECT_NE(std::find(own.begin(), own.end(), ResolveHostAddresses("127.0.0.1", true)[0]), own.end());
}

// A prefix routed `local` is this machine though no interface holds an address of it: the kernel
// delivers what is sent there to this machine's listeners, and so to another account's on 0.0.0.0.
// The routes go into a network namespace of a thread of its own (the machine's stays as it is).
TEST(Sockets, AnAddressTheKernelRoutesHereIsThisMachineThoughNoInterfaceHoldsIt) {
    struct {
        const char* address;
        bool here;
    } cases[] = {
        {"10.88.0.5", true}, {"10.88.0.255", true}, {"::ffff:10.88.0.77", true}, {"2001:db8:88::5", true},
        {"10.88.1.5", false}, {"10.89.0.5", false}, {"2001:db8:89::5", false}, {"192.0.2.1", false},
        {"127.0.0.9", true}, {"::1", true},
    };
    std::vector<std::string> failures;
    bool isolated = false;
    test::TTestThread([&] {
        if (unshare(CLONE_NEWNET) != 0) return;
        isolated = test::RunIp({"link", "set", "lo", "up"}) == 0 &&
                   test::RunIp({"route", "add", "local", "10.88.0.0/24", "dev", "lo"}) == 0 &&
                   test::RunIp({"-6", "route", "add", "local", "2001:db8:88::/64", "dev", "lo"}) == 0;
        if (!isolated) return;
        const std::vector<TNetAddress> interfaces = InterfaceAddresses();
        for (const auto& c : cases) {
            const std::vector<TNetAddress> a = ResolveHostAddresses(c.address, true);
            if (a.size() != 1 || KernelRoutesHere(a[0]) != c.here || IsThisMachineAddress(a[0], interfaces) != c.here ||
                IsThisMachineAddress(a[0], {}) != c.here ||
                (ClientOfAddress(c.address) == ThisMachineClient) != c.here)
                failures.push_back(c.address);
        }
        // Nothing lists the prefix: the interfaces alone never said so.
        for (const TNetAddress& a : interfaces)
            if (a.Text().starts_with("10.88.")) failures.push_back("listed " + a.Text());
    }).join();
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// A socket address of the family for an address as inet_pton reads it in that family.
sockaddr_storage socketAddress(int family, const char* text, uint16_t port, socklen_t& length) {
    sockaddr_storage storage{};
    if (family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        EXPECT_EQ(inet_pton(AF_INET, text, &in->sin_addr), 1) << text;
        length = sizeof(sockaddr_in);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        EXPECT_EQ(inet_pton(AF_INET6, text, &in6->sin6_addr), 1) << text;
        length = sizeof(sockaddr_in6);
    }
    return storage;
}

// What the client process does with its connection once it is made, before the server asks.
enum class TClientEnd { Holds, HalfCloses, Closes, ClosesAfterHalfClose, Resets };
const char* const ClientEndNames[] = {"holds", "half-closes", "closes", "closes after a half-close", "resets"};

struct TWay {
    const char* listen;  // the listener's address (an IPv6 one takes IPv6 alone unless dualStack)
    bool dualStack;
    int clientFamily;
    const char* bindTo;  // the client's own address, or null
    const char* connectTo;
};

struct TLocalClient {
    int accepted = -1;
    pid_t child = -1;
    int go = -1;  // closed to let the child go
    ~TLocalClient() {
        if (go >= 0) close(go);
        if (child > 0) {
            int status = 0;
            waitpid(child, &status, 0);
        }
        if (accepted >= 0) close(accepted);
    }
};

// Connects from a child process (as uid, unless -1) along the way, sends a request, ends its side as
// `end` says, then waits until told to go, or lifeSeconds at most. Fills client with the accepted
// connection and the child.
void connectFrom(const TWay& way, int64_t uid, TClientEnd end, TLocalClient& client, unsigned lifeSeconds = 60) {
    const int family = std::string(way.listen).find(':') != std::string::npos ? AF_INET6 : AF_INET;
    const int listener = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    const int v6only = way.dualStack ? 0 : 1;
    if (family == AF_INET6) setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
    socklen_t length = 0;
    sockaddr_storage at = socketAddress(family, way.listen, 0, length);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), length), 0) << way.listen << " " << strerror(errno);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length), 0);
    const uint16_t port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&at)->sin_port
                                                  : reinterpret_cast<sockaddr_in6*>(&at)->sin6_port);
    int ready[2], go[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    client.child = fork();
    if (client.child == 0) {
        alarm(lifeSeconds);  // a child left waiting ends anyway
        close(go[1]);
        close(ready[0]);
        try {
            if (uid >= 0) test::BecomeAccount(uid_t(uid));
        } catch (const std::exception&) {
            _exit(2);
        }
        const int fd = socket(way.clientFamily, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t l = 0;
        if (way.bindTo) {
            sockaddr_storage own = socketAddress(way.clientFamily, way.bindTo, 0, l);
            if (bind(fd, reinterpret_cast<sockaddr*>(&own), l) != 0) _exit(3);
        }
        sockaddr_storage to = socketAddress(way.clientFamily, way.connectTo, port, l);
        if (connect(fd, reinterpret_cast<sockaddr*>(&to), l) != 0) _exit(4);
        const char request[] = "POST /json/DBService/StartScript HTTP/1.1\r\n\r\n";
        if (send(fd, request, sizeof request - 1, MSG_NOSIGNAL) <= 0) _exit(5);
        if (end == TClientEnd::HalfCloses || end == TClientEnd::ClosesAfterHalfClose) shutdown(fd, SHUT_WR);
        if (end == TClientEnd::Resets) {
            const linger now{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        }
        if (end == TClientEnd::Closes || end == TClientEnd::ClosesAfterHalfClose || end == TClientEnd::Resets) close(fd);
        if (write(ready[1], "x", 1) != 1) _exit(6);
        char scrap;
        [[maybe_unused]] ssize_t n = read(go[0], &scrap, 1);
        _exit(0);
    }
    close(ready[1]);
    close(go[0]);
    client.go = go[1];
    char scrap;
    const bool told = read(ready[0], &scrap, 1) == 1;
    close(ready[0]);
    if (told) client.accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    ASSERT_TRUE(told) << "the client could not connect";
    ASSERT_GE(client.accepted, 0);
}

const TWay AllWays[] = {
    {"127.0.0.1", false, AF_INET, nullptr, "127.0.0.1"},
    {"0.0.0.0", false, AF_INET, "127.0.0.2", "127.0.0.1"},
    {"::1", false, AF_INET6, nullptr, "::1"},
    {"127.0.0.1", false, AF_INET6, nullptr, "::ffff:127.0.0.1"},
    {"::", true, AF_INET, nullptr, "127.0.0.1"},
    {"::", true, AF_INET6, nullptr, "::ffff:127.0.0.1"},
    {"0.0.0.0", false, AF_INET, "10.88.0.1", "10.88.0.1"},
    {"::", false, AF_INET6, "2001:db8:88::1", "2001:db8:88::1"},
};

// Whoever connects from an address of this machine is the account the kernel names for the socket
// it holds, by every way there is (either family, v4-mapped from either side, another loopback
// address, an address of an interface); a socket that no process holds any more names nobody,
// least of all root, whose uid the kernel reports for one in TIME_WAIT.
TEST(Sockets, TheKernelNamesTheAccountThatHoldsTheOtherEndOfALocalConnection) {
    const int64_t other = 54321;
    struct {
        int64_t uid;  // -1: as this process
        TClientEnd end;
        bool named;
    } cases[] = {
        {-1, TClientEnd::Holds, true},
        {-1, TClientEnd::HalfCloses, true},
        {-1, TClientEnd::Closes, false},
        {-1, TClientEnd::Resets, false},
        {other, TClientEnd::Holds, true},
        {other, TClientEnd::HalfCloses, true},
        {other, TClientEnd::Closes, false},
        {other, TClientEnd::ClosesAfterHalfClose, false},
        {other, TClientEnd::Resets, false},
    };
    std::vector<std::string> failures;
    const bool isolated = test::InPrivateNetwork([&] {
        for (const TWay& way : AllWays)
            for (const auto& c : cases) {
                TLocalClient client;
                connectFrom(way, c.uid, c.end, client);
                if (client.accepted < 0) {
                    failures.push_back(std::string("no connection by way of ") + way.connectTo);
                    continue;
                }
                uint32_t uid = 99999;
                const bool named = TcpPeerUid(client.accepted, uid);
                const uint32_t expected = c.uid < 0 ? geteuid() : uint32_t(c.uid);
                if (named != c.named || (named && uid != expected))
                    failures.push_back(fmt::format("{} from {} as {}, {}: named {} {}", way.connectTo,
                                                   way.bindTo ? way.bindTo : "-", c.uid, ClientEndNames[int(c.end)],
                                                   named, uid));
            }
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// The account holding each TCP socket of this thread's network namespace, by its two ends, as the
// kernel's own tables in /proc tell it (a v4-mapped end as its IPv4 address).
std::map<std::string, uint32_t> procSocketUids() {
    std::map<std::string, uint32_t> uids;
    const auto endText = [](const std::string& hex) {
        const size_t colon = hex.find(':');
        const std::string address = hex.substr(0, colon);
        std::array<uint8_t, 16> bytes{};
        for (size_t w = 0; w * 8 < address.size(); ++w) {
            const uint32_t word = uint32_t(std::stoul(address.substr(w * 8, 8), nullptr, 16));
            std::memcpy(bytes.data() + w * 4, &word, 4);  // each word in the machine's order
        }
        char text[INET6_ADDRSTRLEN] = "";
        static constexpr uint8_t Mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        if (address.size() == 8) inet_ntop(AF_INET, bytes.data(), text, sizeof text);
        else if (std::memcmp(bytes.data(), Mapped, 12) == 0) inet_ntop(AF_INET, bytes.data() + 12, text, sizeof text);
        else inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
        return fmt::format("{} {}", text, std::stoul(hex.substr(colon + 1), nullptr, 16));
    };
    for (const char* table : {"/proc/thread-self/net/tcp", "/proc/thread-self/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid;
            if (state == "0A" || state == "06") continue;  // listening, or nobody's in TIME_WAIT
            uids[endText(local) + " - " + endText(remote)] = uint32_t(std::stoul(uid));
        }
    }
    return uids;
}

// Clients in child processes; each child holds the pipes of those made before it: the last goes
// first, also when a test ends early.
struct TLocalClients : std::vector<std::unique_ptr<TLocalClient>> {
    ~TLocalClients() {
        while (!empty()) pop_back();
    }
};

// Many connections asked in one go get, each, what each asked alone gets, and the account that the
// kernel's tables in /proc name: a seeded mix of ways, accounts and ends, asked in batches of sizes
// on either side of what is sent to the kernel at once. A failure names its seed. A seed's round
// has a deadline that its children outlive: a round too slow for it fails as such, and never
// meets children that have ended.
TEST(Sockets, ConnectionsAskedTogetherGetWhatEachGetsAlone) {
    const uint32_t seeds[] = {1, 2, 3, 20261217};
    const uint32_t others[] = {54321, 54322};
    constexpr auto RoundDeadline = std::chrono::seconds(120);
    constexpr unsigned ChildLifeSeconds = 150;
    static_assert(std::chrono::seconds(ChildLifeSeconds) > RoundDeadline);
    std::vector<std::string> failures;
    const bool isolated = test::InPrivateNetwork([&] {
        for (const uint32_t seed : seeds) {
            const auto started = std::chrono::steady_clock::now();
            std::vector<std::string> found;
            std::mt19937 random(seed);
            constexpr size_t Connections = 90;
            struct TCase {
                std::string what;
                int64_t uid;
                TClientEnd end;
            };
            std::vector<TCase> cases;
            TLocalClients clients;
            std::vector<TPeerQuestion> questions;
            for (size_t i = 0; i < Connections; ++i) {
                const TWay& way = AllWays[random() % std::size(AllWays)];
                const int64_t uid = random() % 3 == 0 ? -1 : int64_t(others[random() % 2]);
                const TClientEnd end = TClientEnd(random() % std::size(ClientEndNames));
                auto client = std::make_unique<TLocalClient>();
                connectFrom(way, uid, end, *client, ChildLifeSeconds);
                const std::string what = fmt::format("seed {} #{} {} from {} as {}, {}", seed, i, way.connectTo,
                                                     way.bindTo ? way.bindTo : "-", uid, ClientEndNames[int(end)]);
                TConnectionEnds ends;
                if (client->accepted < 0) {
                    found.push_back(what + ": no connection");
                    continue;
                }
                if (!ConnectionEnds(client->accepted, ends)) {
                    // A reset one has no ends left to ask by, nor an account.
                    uint32_t uid = 99999;
                    if (end != TClientEnd::Resets || TcpPeerUid(client->accepted, uid))
                        found.push_back(what + ": no ends");
                    continue;
                }
                cases.push_back({what, uid, end});
                questions.push_back({client->accepted, ends, {}});
                clients.push_back(std::move(client));
            }
            const std::map<std::string, uint32_t> table = procSocketUids();
            std::vector<TPeerQuestion> together = questions;
            for (size_t at = 0; at < together.size();) {
                const size_t n = std::min(together.size() - at, size_t(1 + random() % 70));
                std::string failure;
                if (!TcpPeerUids(std::span(together).subspan(at, n), &failure))
                    found.push_back(fmt::format("seed {}: {} asked together: {}", seed, n, failure));
                at += n;
            }
            for (size_t i = 0; i < questions.size(); ++i) {
                const TCase& c = cases[i];
                const TConnectionEnds& ends = questions[i].Ends;
                uint32_t alone = 99999;
                const bool named = TcpPeerUid(questions[i].Handle, alone);
                const std::string key = fmt::format("{} {} - {} {}", ends.Peer.Text(), ends.PeerPort,
                                                    ends.Local.Text(), ends.LocalPort);
                const auto listed = table.find(key);
                const bool holds = c.end == TClientEnd::Holds || c.end == TClientEnd::HalfCloses;
                const uint32_t expected = c.uid < 0 ? geteuid() : uint32_t(c.uid);
                const std::optional<uint32_t> wanted = holds ? std::optional(expected) : std::nullopt;
                if (together[i].Uid != wanted || (named ? std::optional(alone) : std::nullopt) != wanted ||
                    (holds && (listed == table.end() || listed->second != expected)))
                    found.push_back(fmt::format("{}: together {}, alone {}, /proc {}", c.what,
                                                together[i].Uid ? int64_t(*together[i].Uid) : -1,
                                                named ? int64_t(alone) : -1,
                                                listed == table.end() ? -1 : int64_t(listed->second)));
            }
            const auto took = std::chrono::steady_clock::now() - started;
            if (took > RoundDeadline)
                failures.push_back(fmt::format("seed {}: the round took {} s, past its deadline of {} s", seed,
                                               std::chrono::duration_cast<std::chrono::seconds>(took).count(),
                                               RoundDeadline.count()));
            else
                failures.insert(failures.end(), found.begin(), found.end());
        }
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// Threads that ask at once get, each, the answers to their own questions: every thread asks on a
// netlink socket of its own. Each asks round after round about connections of known accounts, in
// batches and alone, and checks every answer; the first wrong or missing one ends every thread.
TEST(Sockets, ThreadsAskingAtOnceEachGetTheirOwnAnswers) {
    const int64_t accounts[] = {-1, 54321, 54322};
    constexpr size_t Connections = 12;
    constexpr int Threads = 8;
    constexpr int Rounds = 3000;
    std::vector<std::string> failures;
    const bool isolated = test::InPrivateNetwork([&] {
        TLocalClients clients;
        std::vector<TPeerQuestion> questions;
        std::vector<uint32_t> expected;
        for (size_t i = 0; i < Connections; ++i) {
            const int64_t uid = accounts[i % std::size(accounts)];
            auto client = std::make_unique<TLocalClient>();
            connectFrom(AllWays[i % std::size(AllWays)], uid, TClientEnd::Holds, *client);
            TConnectionEnds ends;
            ASSERT_TRUE(ConnectionEnds(client->accepted, ends));
            questions.push_back({client->accepted, ends, {}});
            expected.push_back(uid < 0 ? geteuid() : uint32_t(uid));
            clients.push_back(std::move(client));
        }
        std::mutex lock;
        std::atomic<bool> wrong{false};
        const auto report = [&](std::string what) {
            wrong = true;
            std::lock_guard hold(lock);
            failures.push_back(std::move(what));
        };
        std::vector<test::TTestThread> threads;
        for (int t = 0; t < Threads; ++t) {
            test::TTestThread thread([&, t] {
                std::mt19937 random{uint32_t(t)};
                std::vector<TPeerQuestion> mine = questions;
                for (int round = 0; round < Rounds && !wrong; ++round) {
                    const size_t at = random() % Connections;
                    const size_t n = round % 2 ? 1 + random() % (Connections - at) : 1;
                    std::string failure;
                    if (!TcpPeerUids(std::span(mine).subspan(at, n), &failure)) {
                        report(fmt::format("thread {} round {}: {}", t, round, failure));
                        return;
                    }
                    for (size_t i = at; i < at + n; ++i)
                        if (mine[i].Uid != expected[i]) {
                            report(fmt::format("thread {} round {}: #{} named {}, not {}", t, round, i,
                                               mine[i].Uid ? int64_t(*mine[i].Uid) : -1, expected[i]));
                            return;
                        }
                }
            });
            threads.push_back(std::move(thread));
        }
        for (test::TTestThread& t : threads) t.join();
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// An answer that waits on a thread's netlink socket for a question nobody waits for any more is
// passed over: the next question, about a connection of another account, gets its own answer,
// alone or in a batch.
TEST(Sockets, AnAnswerLeftWaitingIsNotTakenForTheNextQuestion) {
    std::vector<std::string> failures;
    const bool isolated = test::InPrivateNetwork([&] {
        TLocalClient own, other;
        connectFrom(AllWays[0], -1, TClientEnd::Holds, own);
        connectFrom(AllWays[0], 54321, TClientEnd::Holds, other);
        TPeerQuestion both[2] = {{other.accepted, {}, {}}, {own.accepted, {}, {}}};
        ASSERT_TRUE(ConnectionEnds(other.accepted, both[0].Ends));
        ASSERT_TRUE(ConnectionEnds(own.accepted, both[1].Ends));
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(SendTcpPeerQuestionUnread(both[0].Ends));
            uint32_t uid = 99999;
            if (!TcpPeerUid(own.accepted, uid) || uid != geteuid())
                failures.push_back(fmt::format("round {}: alone, own named {}", round, int64_t(uid)));
            ASSERT_TRUE(SendTcpPeerQuestionUnread(both[1].Ends));
            ASSERT_TRUE(SendTcpPeerQuestionUnread(both[0].Ends));
            if (!TcpPeerUids(both) || both[0].Uid != 54321u || both[1].Uid != geteuid())
                failures.push_back(fmt::format("round {}: together, other named {}, own {}", round,
                                               both[0].Uid ? int64_t(*both[0].Uid) : -1,
                                               both[1].Uid ? int64_t(*both[1].Uid) : -1));
        }
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// A TCP socket of a child process that runs as uid on 127.0.0.1 (with SO_REUSEADDR): a client that
// connects from port `from` to port `to`, or, with `to` 0, a listener. Act tells it what to do
// next and waits until it is done: 'a' accepts a connection, 'r' resets its connection (a
// listener's: the one it accepted). The child ends when its owner goes, or after a minute.
class TAccountSocket {
public:
    TAccountSocket(int64_t uid, uint16_t from, uint16_t to)
        : child_([&](int go, int ready) { serve(uid, from, to, ready, go); }) {
        if (!child_.Hear(&port_, sizeof port_)) throw std::runtime_error("the other account's socket is not there");
    }

    // A listener's port, or the port a client connects from.
    uint16_t Port() const { return port_; }
    bool Act(char what) {
        char done;
        return child_.Tell(&what, 1) && child_.Hear(&done, 1);
    }

private:
    [[noreturn]] static void serve(int64_t uid, uint16_t from, uint16_t to, int ready, int go) {
        try {
            if (uid >= 0) test::BecomeAccount(uid_t(uid));
        } catch (const std::exception&) {
            _exit(2);
        }
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons(from);
        socklen_t length = sizeof at;
        if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) _exit(3);
        int connection = fd;
        if (to == 0) {
            if (listen(fd, 4) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) _exit(4);
            from = ntohs(at.sin_port);
        } else {
            at.sin_port = htons(to);
            if (connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) _exit(4);
        }
        if (write(ready, &from, sizeof from) != sizeof from) _exit(5);
        for (char what; read(go, &what, 1) == 1;) {
            if (what == 'a') connection = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (what == 'r') {
                const linger now{1, 0};
                setsockopt(connection, SOL_SOCKET, SO_LINGER, &now, sizeof now);
                close(connection);
            }
            if (write(ready, "x", 1) != 1) _exit(6);
        }
        _exit(0);
    }

    test::TServingChild child_;
    uint16_t port_ = 0;
};

// A port of 127.0.0.1 that nobody holds now.
uint16_t freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) == 0;
    close(fd);
    return bound ? ntohs(at.sin_port) : 0;
}

// A connection whose client reset it is nobody's, though another account's new connection has
// taken its four ends since and the kernel finds that one's socket by them: ours is not its peer.
// The ends are those taken while it was connected, as a server takes them at accept.
TEST(Sockets, ANewConnectionOnTheEndsOfAResetOneLendsItNoAccount) {
    std::vector<std::string> failures;
    const bool isolated = test::InPrivateNetwork([&] {
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        ASSERT_EQ(listen(listener, 4), 0);
        ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length), 0);
        const uint16_t port = ntohs(at.sin_port), from = freePort();
        const test::TAtEnd closeListener([&] { close(listener); });
        TAccountSocket first(54321, from, port);
        const int reset = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        const test::TAtEnd closeReset([&] { close(reset); });
        TPeerQuestion q{reset, {}, {}};
        ASSERT_TRUE(ConnectionEnds(reset, q.Ends));
        ASSERT_TRUE(TcpPeerUids({&q, 1}));
        EXPECT_EQ(q.Uid, 54321u);
        ASSERT_TRUE(first.Act('r'));
        pollfd hungUp{reset, 0, 0};
        ASSERT_EQ(poll(&hungUp, 1, 10000), 1) << "the reset did not come";
        TAccountSocket second(54322, from, port);
        const int newcomer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        const test::TAtEnd closeNewcomer([&] { close(newcomer); });
        TPeerQuestion taken{newcomer, {}, {}};
        ASSERT_TRUE(ConnectionEnds(newcomer, taken.Ends));
        ASSERT_TRUE(TcpPeerUids({&taken, 1}));
        if (taken.Ends.Peer != q.Ends.Peer || taken.Ends.PeerPort != q.Ends.PeerPort ||
            taken.Ends.LocalPort != q.Ends.LocalPort || taken.Uid != 54322u)
            failures.push_back("the new connection has other ends, or is not 54322's");
        ASSERT_TRUE(TcpPeerUids({&q, 1}));
        if (q.Uid) failures.push_back(fmt::format("the reset connection named {}", *q.Uid));
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// What the server process does once the client's connection has come, before the client asks.
enum class TServerEnd { Listens, DefersAccept, Accepts, AcceptsAndHalfCloses, AcceptsAndCloses, ClosesListener };
const char* const ServerEndNames[] = {"listens",        "defers accept",    "accepts",
                                      "half-closes",    "accepts and closes", "closes its listener"};

struct TLocalServer {
    int connection = -1;  // this process's end
    pid_t child = -1;
    int go = -1;  // closed to let the child go
    uint16_t port = 0;
    ~TLocalServer() {
        if (go >= 0) close(go);
        if (child > 0) {
            int status = 0;
            waitpid(child, &status, 0);
        }
        if (connection >= 0) close(connection);
    }
};

// A listener along the way in a child process (as uid, unless -1; on device alone, when given); this
// process connects to it, and the child ends its side as `end` says, then waits until told to go.
void connectTo(const TWay& way, int64_t uid, TServerEnd end, TLocalServer& server, const char* device = nullptr) {
    int ready[2], connected[2], go[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(connected, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    server.child = fork();
    if (server.child == 0) {
        alarm(60);  // a child left waiting ends anyway
        close(ready[0]);
        close(connected[1]);
        close(go[1]);
        try {
            if (uid >= 0) test::BecomeAccount(uid_t(uid));
        } catch (const std::exception&) {
            _exit(2);
        }
        const int family = std::string(way.listen).find(':') != std::string::npos ? AF_INET6 : AF_INET;
        int listener = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int v6only = way.dualStack ? 0 : 1;
        if (family == AF_INET6) setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
        const int deferSeconds = 30;
        if (end == TServerEnd::DefersAccept)
            setsockopt(listener, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds);
        if (device && setsockopt(listener, SOL_SOCKET, SO_BINDTODEVICE, device, socklen_t(strlen(device))) != 0)
            _exit(6);
        socklen_t length = 0;
        sockaddr_storage at = socketAddress(family, way.listen, 0, length);
        if (bind(listener, reinterpret_cast<sockaddr*>(&at), length) != 0 || listen(listener, 4) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) != 0)
            _exit(3);
        const uint16_t port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&at)->sin_port
                                                      : reinterpret_cast<sockaddr_in6*>(&at)->sin6_port);
        char scrap;
        if (write(ready[1], &port, sizeof port) != sizeof port || read(connected[0], &scrap, 1) != 1) _exit(4);
        int accepted = -1;
        if (end == TServerEnd::Accepts || end == TServerEnd::AcceptsAndHalfCloses || end == TServerEnd::AcceptsAndCloses)
            accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (end == TServerEnd::AcceptsAndHalfCloses) shutdown(accepted, SHUT_WR);
        if (end == TServerEnd::AcceptsAndCloses) close(accepted);
        if (end == TServerEnd::ClosesListener) close(listener);
        if (write(ready[1], "x", 1) != 1) _exit(5);
        [[maybe_unused]] ssize_t n = read(go[0], &scrap, 1);
        _exit(0);
    }
    close(ready[1]);
    close(connected[0]);
    close(go[0]);
    server.go = go[1];
    const bool listening = read(ready[0], &server.port, sizeof server.port) == sizeof server.port;
    if (listening) {
        server.connection = socket(way.clientFamily, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t l = 0;
        if (way.bindTo) {
            sockaddr_storage own = socketAddress(way.clientFamily, way.bindTo, 0, l);
            EXPECT_EQ(bind(server.connection, reinterpret_cast<sockaddr*>(&own), l), 0) << way.bindTo;
        }
        sockaddr_storage to = socketAddress(way.clientFamily, way.connectTo, server.port, l);
        EXPECT_EQ(connect(server.connection, reinterpret_cast<sockaddr*>(&to), l), 0) << way.connectTo;
    }
    char scrap;
    const bool acted = listening && write(connected[1], "x", 1) == 1 && read(ready[0], &scrap, 1) == 1;
    close(ready[0]);
    close(connected[1]);
    ASSERT_TRUE(acted) << "the server could not listen or act";
}

// The other way round: a client of this machine is told whose listener took its connection, by
// every way there is, before it has sent a byte: whether the listener has accepted it yet or not,
// defers accepting until data comes (a request the kernel tells as root's), or has shut its
// sending side. A connection that its server closed again, or whose listener went, is nobody's.
TEST(Sockets, TheKernelNamesTheAccountThatListensAtTheOtherEndOfALocalConnection) {
    const int64_t other = 54321;
    struct {
        int64_t uid;
        TServerEnd end;
        bool named;
    } cases[] = {
        {-1, TServerEnd::Listens, true},
        {-1, TServerEnd::Accepts, true},
        {-1, TServerEnd::AcceptsAndCloses, false},
        {other, TServerEnd::Listens, true},
        {other, TServerEnd::DefersAccept, true},
        {other, TServerEnd::Accepts, true},
        {other, TServerEnd::AcceptsAndHalfCloses, true},
        {other, TServerEnd::AcceptsAndCloses, false},
        {other, TServerEnd::ClosesListener, false},
    };
    std::vector<std::string> failures;
    const bool isolated = test::InPrivateNetwork([&] {
        for (const TWay& way : AllWays)
            for (const auto& c : cases) {
                TLocalServer server;
                connectTo(way, c.uid, c.end, server);
                if (server.connection < 0) {
                    failures.push_back(std::string("no connection by way of ") + way.connectTo);
                    continue;
                }
                const uint32_t expected = c.uid < 0 ? geteuid() : uint32_t(c.uid);
                uint32_t uid = 99999, listener = 99999;
                std::string failure;
                const bool named = TcpServerUid(server.connection, uid, &failure);
                TNetAddress at;
                ParseNetAddress(way.connectTo, at);
                const bool listens = TcpListenerUid(at, server.port, listener);
                if (named != c.named || (named && uid != expected) || !failure.empty() ||
                    listens != (c.end != TServerEnd::ClosesListener) || (listens && listener != expected))
                    failures.push_back(fmt::format("{} from {}, {} {}: named {} {}, listener {} {} {}", way.connectTo,
                                                   way.bindTo ? way.bindTo : "-", c.uid, ServerEndNames[int(c.end)],
                                                   named, uid, listens, listener, failure));
            }
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// Whose listeners stand where a binding of an address would go, as the kernel itself refuses that
// binding (its bind is the oracle beside each expectation): the same address, a wildcard on either
// side, a listener bound to a device (lo, as any account may bind), an IPv6 wildcard that takes IPv4
// too; not one on another port, on an address that does not overlap, or of the other family.
TEST(Sockets, TheAccountsWhoseListenersOverlapABindingAreNamed) {
    struct {
        const char* binding;
        test::TListenPlace listener;
        bool named;
    } cases[] = {
        {"127.0.0.1", {"127.0.0.1"}, true},
        {"127.0.0.1", {"0.0.0.0"}, true},
        {"127.0.0.1", {"127.0.0.1", "lo"}, true},
        {"127.0.0.1", {"0.0.0.0", "lo"}, true},
        {"127.0.0.1", {"::", "", true}, true},
        {"127.0.0.1", {"::", "lo", true}, true},
        {"127.0.0.1", {"::"}, false},
        {"127.0.0.1", {"::1"}, false},
        {"127.0.0.1", {"10.88.0.1"}, false},
        {"127.0.0.1", {"127.0.0.2"}, false},
        {"0.0.0.0", {"10.88.0.1"}, true},
        {"0.0.0.0", {"10.88.0.1", "lo"}, true},
        {"0.0.0.0", {"127.0.0.1", "lo"}, true},
        {"0.0.0.0", {"::", "", true}, true},
        {"0.0.0.0", {"::1"}, false},
        {"0.0.0.0", {"2001:db8:88::1"}, false},
        {"::1", {"::1"}, true},
        {"::1", {"::1", "lo"}, true},
        {"::1", {"::"}, true},
        {"::1", {"127.0.0.1"}, false},
        {"::1", {"0.0.0.0"}, false},
        {"::1", {"2001:db8:88::1"}, false},
        {"::", {"2001:db8:88::1", "lo"}, true},
        {"::", {"0.0.0.0"}, false},
        {"2001:db8:88::1", {"::", "", true}, true},
        {"2001:db8:88::1", {"::1"}, false},
    };
    std::vector<std::string> failures;
    const bool isolated = test::InPrivateNetwork([&] {
        for (const auto& c : cases) {
            test::TOtherAccountListener guest(54321, 0, c.listener);
            TNetAddress at;
            ASSERT_TRUE(ParseNetAddress(c.binding, at));
            std::string failure;
            const std::vector<uint32_t> named = TcpListenerUidsOn(at, guest.Port(), &failure);
            // As the suite binds: an IPv6 address for IPv6 alone.
            const int own = CreateStreamSocket(at, false);
            const bool refused = !BindSocketTo(own, at, guest.Port()) && errno == EADDRINUSE;
            CloseSocket(own);
            const std::string what = fmt::format("{} beside {}{}{}", c.binding, c.listener.Address,
                                                 c.listener.Device.empty() ? "" : " on " + c.listener.Device,
                                                 c.listener.DualStack ? " (both families)" : "");
            if (named != (c.named ? std::vector<uint32_t>{54321} : std::vector<uint32_t>{}) || !failure.empty())
                failures.push_back(fmt::format("{}: named {} {}", what, named.size(), failure));
            if (refused != c.named) failures.push_back(what + ": the kernel " + (refused ? "refuses" : "takes") + " it");
            // Nobody on a port next to it.
            const uint16_t next = guest.Port() == 65535 ? 1024 : uint16_t(guest.Port() + 1);
            if (!TcpListenerUidsOn(at, next).empty()) failures.push_back(what + ": named on another port");
            EXPECT_EQ(guest.Release(), 0);
        }
        // Two accounts whose listeners do not overlap each other both stand in the way of a wildcard.
        test::TOtherAccountListener first(54321, 0, {"127.0.0.1", "lo"});
        test::TOtherAccountListener second(54322, first.Port(), {"10.88.0.1"});
        TNetAddress any;
        ParseNetAddress("0.0.0.0", any);
        const std::vector<uint32_t> both = TcpListenerUidsOn(any, first.Port());
        if (both != std::vector<uint32_t>{54321, 54322}) failures.push_back("two accounts: " + std::to_string(both.size()));
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// The kernel lists one family's listeners at a time: a listener of either family is named however
// many the other family's list holds (more than one answer of the kernel), on its port or on others.
// First as it happens: another account's IPv6 wildcard that takes IPv4 too, beside this machine's
// IPv4 listeners.
TEST(Sockets, AListenerIsNamedBesideManyOfTheOtherFamily) {
    const uint32_t self = geteuid();
    struct {
        test::TListenPlace guest;
        const char* crowd;  // where many listeners of this process stand
        bool samePort;      // on the guest's port (SO_REUSEPORT), or each on one of its own
        const char* binding;
        std::vector<uint32_t> named;
    } cases[] = {
        {{"::", "", true}, "127.0.0.1", false, "127.0.0.1", {54321}},
        {{"::", "", true}, "0.0.0.0", false, "0.0.0.0", {54321}},
        {{"::1"}, "127.0.0.1", true, "::1", {54321}},
        {{"::1", "lo"}, "0.0.0.0", true, "::", {54321}},
        {{"::1"}, "127.0.0.1", true, "0.0.0.0", {self}},
        {{"127.0.0.1"}, "::1", true, "127.0.0.1", {54321}},
        {{"127.0.0.1"}, "::", true, "::", {self}},
    };
    std::vector<std::string> failures;
    const bool isolated = test::InPrivateNetwork([&] {
        for (const auto& c : cases) {
            test::TOtherAccountListener guest(54321, 0, c.guest);
            TNetAddress crowdAt, at;
            ASSERT_TRUE(ParseNetAddress(c.crowd, crowdAt) && ParseNetAddress(c.binding, at));
            std::vector<int> crowd;
            const test::TAtEnd closeCrowd([&] {
                for (int fd : crowd) CloseSocket(fd);
            });
            const std::string what = fmt::format("{} beside {} at {}{}", c.binding, c.guest.Address, c.crowd,
                                                 c.samePort ? " on its port" : "");
            for (int i = 0; i < 300; ++i) {
                const int fd = CreateStreamSocket(crowdAt, false);
                const int one = 1;
                setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
                crowd.push_back(fd);
                if (!BindSocketTo(fd, crowdAt, c.samePort ? guest.Port() : 0) || listen(fd, 1) != 0) {
                    failures.push_back(what + ": no crowd: " + strerror(errno));
                    break;
                }
            }
            std::string failure;
            const std::vector<uint32_t> named = TcpListenerUidsOn(at, guest.Port(), &failure);
            const int own = CreateStreamSocket(at, false);
            const bool refused = !BindSocketTo(own, at, guest.Port()) && errno == EADDRINUSE;
            CloseSocket(own);
            if (named != c.named || !failure.empty() || !refused)
                failures.push_back(fmt::format("{}: named {} {}, refused {}", what, fmt::join(named, " "), failure, refused));
            EXPECT_EQ(guest.Release(), 0);
        }
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// Any account may bind its listener to the device that holds an address (SO_BINDTODEVICE): a
// connection from this machine to the address reaches it there, not over the loopback it travels,
// and it is named as any listener is, whether it has accepted the connection yet or not; so it is
// trusted as its account alone.
TEST(Sockets, AListenerOnTheDeviceThatHoldsTheAddressIsNamed) {
    const uint32_t self = geteuid();
    const struct {
        TWay way;
        const char* device;
    } places[] = {
        {{"10.99.0.2", false, AF_INET, nullptr, "10.99.0.2"}, "v0"},
        {{"0.0.0.0", false, AF_INET, nullptr, "10.99.0.2"}, "v0"},
        {{"::", true, AF_INET, nullptr, "10.99.0.2"}, "v0"},
        {{"2001:db8:99::2", false, AF_INET6, nullptr, "2001:db8:99::2"}, "v0"},
        {{"::", false, AF_INET6, nullptr, "2001:db8:99::2"}, "v0"},
        {{"0.0.0.0", false, AF_INET, nullptr, "127.0.0.1"}, "lo"},
    };
    const struct {
        int64_t uid;
        TServerEnd end;
    } cases[] = {
        {54321, TServerEnd::Listens},
        {54321, TServerEnd::DefersAccept},
        {54321, TServerEnd::Accepts},
        {-1, TServerEnd::Accepts},
    };
    std::vector<std::string> failures;
    const bool isolated = test::InPrivateNetwork([&] {
        if (test::RunIp({"link", "add", "v0", "type", "veth", "peer", "name", "v1"}) != 0 ||
            test::RunIp({"address", "add", "10.99.0.2/24", "dev", "v0"}) != 0 ||
            test::RunIp({"-6", "address", "add", "2001:db8:99::2/64", "dev", "v0", "nodad"}) != 0 ||
            test::RunIp({"link", "set", "v0", "up"}) != 0 || test::RunIp({"link", "set", "v1", "up"}) != 0)
            return failures.push_back("no veth pair");
        for (const auto& p : places)
            for (const auto& c : cases) {
                TLocalServer server;
                connectTo(p.way, c.uid, c.end, server, p.device);
                const std::string what = fmt::format("{} on {} ({}), {} {}", p.way.listen, p.device, p.way.connectTo,
                                                     c.uid, ServerEndNames[int(c.end)]);
                if (server.connection < 0) {
                    failures.push_back(what + ": no connection");
                    continue;
                }
                const uint32_t expected = c.uid < 0 ? self : uint32_t(c.uid);
                TNetAddress at;
                ParseNetAddress(p.way.connectTo, at);
                uint32_t uid = 99999, listener = 99999;
                std::string failure, why;
                const bool named = TcpServerUid(server.connection, uid, &failure);
                const bool listens = TcpListenerUid(at, server.port, listener);
                const std::vector<uint32_t> holders = TcpListenerUidsOn(at, server.port);
                const bool trusted = ListenerAdmitted(server.connection, TListeners::Accounts({self}), why);
                const std::string where = (at.Family == AF_INET6 ? "[" + at.Text() + "]" : at.Text()) + ":" +
                                          std::to_string(server.port);
                const std::string refusal = c.uid < 0 ? "" : where + " is held by uid 54321, not by an account of the suite";
                if (!named || uid != expected || !failure.empty() || !listens || listener != expected ||
                    holders != std::vector<uint32_t>{expected} || trusted != (c.uid < 0) || why != refusal)
                    failures.push_back(fmt::format("{}: named {} {} {}, listener {} {}, holders {}, trusted {} \"{}\"",
                                                   what, named, uid, failure, listens, listener,
                                                   fmt::join(holders, " "), trusted, why));
            }
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// A connection to this machine goes on only to a listener of the accounts given, and never of the
// overflow uid, which names every account another user namespace holds; the refusal says whose
// the port is.
TEST(Sockets, ALocalListenerIsTrustedOnlyAsOneOfTheAccountsGiven) {
    const uint32_t self = geteuid();
    const uint32_t nobody = OverflowUid();
    const TWay way{"127.0.0.1", false, AF_INET, nullptr, "127.0.0.1"};
    struct {
        int64_t uid;
        TServerEnd end;
        std::vector<uint32_t> trusted;
        std::string refusal;  // with the port for %d; empty: trusted
    } cases[] = {
        {-1, TServerEnd::Listens, {self}, ""},
        {-1, TServerEnd::DefersAccept, {self, 54321}, ""},
        {54321, TServerEnd::Accepts, {self, 54321}, ""},
        {54321, TServerEnd::Listens, {self}, "127.0.0.1:{} is held by uid 54321, not by an account of the suite"},
        {54321, TServerEnd::DefersAccept, {self}, "127.0.0.1:{} is held by uid 54321, not by an account of the suite"},
        {int64_t(nobody), TServerEnd::Listens, {self, nobody},
         "127.0.0.1:{} is held by " + AccountText(nobody) + ", not by an account of the suite"},
        {-1, TServerEnd::AcceptsAndCloses, {self}, "the kernel names no account that holds 127.0.0.1:{}"},
        {-1, TServerEnd::ClosesListener, {self}, "the connection has no peer: Transport endpoint is not connected"},
    };
    std::vector<std::string> failures;
    const bool isolated = test::InPrivateNetwork([&] {
        for (const auto& c : cases) {
            TLocalServer server;
            connectTo(way, c.uid, c.end, server);
            std::string why;
            const bool trusted = ListenerAdmitted(server.connection, TListeners::Accounts(c.trusted), why);
            const std::string expected = fmt::format(fmt::runtime(c.refusal), server.port);
            if (trusted != c.refusal.empty() || (!trusted && why != expected))
                failures.push_back(fmt::format("{} {}: {} \"{}\"", c.uid, ServerEndNames[int(c.end)], trusted, why));
        }
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// Where netlink is refused, nothing can be asked of the kernel: every address that is not plainly
// this machine counts as this machine's (so trust meant for other machines goes to none of its
// accounts), no account is named, and the reason is told.
TEST(Sockets, WithoutNetlinkEveryAddressCountsAsThisMachineAndNoAccountIsNamed) {
    std::vector<std::string> failures;
    const bool isolated = test::InPrivateNetwork([&] {
        const TWay way{"0.0.0.0", false, AF_INET, "10.88.0.1", "10.88.0.1"};
        TLocalServer server;
        connectTo(way, -1, TServerEnd::Accepts, server);
        // A thread of its own: this one keeps a netlink socket from the questions before.
        test::TTestThread([&] {
            if (!test::TakeNetlinkAway()) {
                failures.push_back("no seccomp filter");
                return;
            }
            for (const char* address : {"10.88.0.1", "198.51.100.7", "2001:db8:89::5"}) {
                TNetAddress a;
                ParseNetAddress(address, a);
                if (KernelRoutesHere(a) || !IsThisMachineAddress(a, {}) || ClientOfAddress(address) != ThisMachineClient)
                    failures.push_back(std::string("judged as elsewhere: ") + address);
            }
            uint32_t uid = 0;
            std::string failure, why;
            if (TcpServerUid(server.connection, uid, &failure) ||
                failure != "a netlink socket cannot be opened: Permission denied")
                failures.push_back("server named: " + failure);
            if (ListenerAdmitted(server.connection, TListeners::Accounts({geteuid()}), why) ||
                why != "the account that holds 10.88.0.1:" + std::to_string(server.port) +
                           " cannot be had from the kernel (a netlink socket cannot be opened: Permission denied)")
                failures.push_back("trusted: " + why);
        }).join();
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// A thread asks on one netlink socket, kept, however many questions it asks.
TEST(Sockets, AThreadAsksTheKernelOnOneSocket) {
    const auto descriptors = [] {
        size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) n += entry.exists() ? 1 : 0;
        return n;
    };
    test::TTestThread([&] {
        TNetAddress a;
        ParseNetAddress("192.0.2.1", a);
        KernelRoutesHere(a);
        const size_t before = descriptors();
        for (int i = 0; i < 200; ++i) EXPECT_EQ(KernelRoutesHere(a), std::optional<bool>(false));
        EXPECT_EQ(descriptors(), before);
    }).join();
}

// Nothing names an account for what is no TCP connection, or for one that lies elsewhere.
TEST(Sockets, NoAccountForWhatIsNoLocalTcpConnection) {
    uint32_t uid = 0;
    EXPECT_FALSE(TcpPeerUid(-1, uid));
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    EXPECT_FALSE(TcpPeerUid(pair[0], uid));
    close(pair[0]);
    close(pair[1]);
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_FALSE(TcpPeerUid(listener, uid));
    close(listener);
}

// Every address of this machine counts as one client wherever clients share room, whichever of them
// an account connects from; any other address is its own client, however it is written.
TEST(Sockets, EveryAddressOfThisMachineIsOneClientAndEveryOtherAddressItsOwn) {
    const std::string here(ThisMachineClient);
    struct {
        const char* address;
        std::string client;
    } cases[] = {
        {"127.0.0.1", here}, {"127.0.0.3", here}, {"127.255.255.254", here}, {"::1", here},
        {"0:0:0:0:0:0:0:1", here}, {"::ffff:127.0.0.5", here}, {"::FFFF:7f00:9", here}, {"0.0.0.0", here},
        {"198.51.100.7", "198.51.100.7"}, {"::ffff:198.51.100.7", "198.51.100.7"},
        {"2001:DB8:0::7", "2001:db8::7"}, {"::7f00:1", "::127.0.0.1"},  // IPv4-compatible: no loopback
        {"", ""}, {"not an address", "not an address"},
    };
    for (const auto& c : cases) EXPECT_EQ(ClientOfAddress(c.address), c.client) << c.address;
    // The interfaces' own addresses are this machine too.
    for (const TNetAddress& a : InterfaceAddresses()) EXPECT_EQ(ClientOfAddress(a.Text()), here) << a.Text();
    // With what counts as this machine given, its addresses and no others are the one client.
    const std::vector<TNetAddress> given = ResolveHostAddresses("192.168.1.5", true);
    auto isGiven = [&](const TNetAddress& a) { return std::find(given.begin(), given.end(), a) != given.end(); };
    EXPECT_EQ(ClientOfAddress("::ffff:192.168.1.5", isGiven), here);
    EXPECT_EQ(ClientOfAddress("127.0.0.1", isGiven), "127.0.0.1");
}

// Only what inet_pton reads is an address; IPv4 carried in IPv6 is the IPv4 address.
TEST(Sockets, ParseNetAddressTakesAddressesOfEitherFamilyAndNoNames) {
    struct {
        std::string text;
        std::string parsed;  // empty: refused
    } cases[] = {
        {"10.1.2.3", "10.1.2.3"}, {"::ffff:10.1.2.3", "10.1.2.3"}, {"::1", "::1"}, {"FE80::1", "fe80::1"},
        {"127.1", ""}, {"0x7f000001", ""}, {"localhost", ""}, {"[::1]", ""}, {"10.1.2.3 ", ""},
        {std::string("10.1.2.3\0x", 10), ""}, {"", ""},
    };
    for (const auto& c : cases) {
        TNetAddress a;
        const bool ok = ParseNetAddress(c.text, a);
        EXPECT_EQ(ok ? a.Text() : std::string(), c.parsed) << c.text;
        EXPECT_EQ(ok, !c.parsed.empty()) << c.text;
    }
}

TEST(Sockets, ReadinessAndWaitingBytes) {
    int listener = CreateSocket(true, true);
    ASSERT_GE(listener, 0);
    ASSERT_TRUE(BindSocket(listener, htonl(INADDR_LOOPBACK), 0));
    ASSERT_TRUE(ListenSocket(listener, 4));
    std::string ip;
    uint16_t port = 0;
    ASSERT_TRUE(LocalAddress(listener, ip, port));
    EXPECT_FALSE(SocketReadable(listener, 0));  // returns at once: nobody waits

    int client = CreateSocket(true, false);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    EXPECT_TRUE(SocketReadable(listener, 5000));  // a connection waits to be accepted
    int server = AcceptSocket(listener);
    ASSERT_GE(server, 0);
    EXPECT_TRUE(SocketWritable(client, 0));
    EXPECT_FALSE(SocketReadable(server, 0));
    EXPECT_EQ(SocketReceiveLength(server), 0);

    ASSERT_EQ(SocketSend(client, "hello", 5), 5);
    EXPECT_TRUE(SocketReadable(server, 5000));
    EXPECT_EQ(SocketReceiveLength(server), 5);
    char buf[8];
    EXPECT_EQ(SocketRecv(server, buf, sizeof buf), 5);
    CloseSocket(client);
    EXPECT_TRUE(SocketReadable(server, 5000));  // the peer's close
    EXPECT_EQ(SocketReceiveLength(server), 0);
    CloseSocket(server);
    CloseSocket(listener);
    EXPECT_EQ(SocketReceiveLength(server), -1);
    EXPECT_EQ(SocketReceiveLength(-1), -1);
}

TEST(Sockets, AWaitEndsWhenCancelled) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    TWakeEvent cancel;
    EXPECT_EQ(WaitSocket(pair[0], false, 0, cancel.Fd()), TWaitResult::Timeout);
    cancel.Signal();
    EXPECT_EQ(WaitSocket(pair[0], false, -1, cancel.Fd()), TWaitResult::Cancelled);
    cancel.Clear();
    ASSERT_EQ(write(pair[1], "x", 1), 1);
    EXPECT_EQ(WaitSocket(pair[0], false, -1, cancel.Fd()), TWaitResult::Ready);
    close(pair[0]);
    close(pair[1]);
}

TEST(Sockets, TheLoopbackInterfaceIsListed) {
    TIP4Array interfaces;
    GetIP4Interfaces(interfaces);
    bool found = false;
    for (const auto& e : interfaces)
        if (e.IPAddress == htonl(INADDR_LOOPBACK)) {
            found = true;
            EXPECT_EQ(e.NetMask, inet_addr("255.0.0.0"));
        }
    EXPECT_TRUE(found);
}

// ---- UDP ports ----------------------------------------------------------------------------------

constexpr uid_t Guest = 54321;

const char* opened(TUdpSocket::TOpened result) {
    switch (result) {
        case TUdpSocket::TOpened::Yes: return "opened";
        case TUdpSocket::TOpened::NotCreated: return "not created";
        case TUdpSocket::TOpened::NotBound: return "not bound";
    }
    return "?";
}

// The ways the suite holds a UDP port: on the wildcard, shared with its own account, with a socket on
// an interface's address beside it (the discovery port and the appliance discoverer); on the
// wildcard shared with nobody (the maker IP and CoIoT ports). No other account binds beside either on
// any address of this machine, whichever way it asks; on a port nobody holds it binds every way.
TEST(Sockets, NoOtherAccountBindsBesideAUdpPortOfOurs) {
    std::vector<std::string> held, free, failures;
    const bool isolated = test::InPrivateNetwork([&] {
        TUdpSocket shared, beside, alone;
        for (auto [socket, address, port, sharing] :
             {std::tuple{&shared, "0.0.0.0", 8000, TUdpSharing::OwnAccount},
              std::tuple{&beside, "10.88.0.1", 8000, TUdpSharing::OwnAccount},
              std::tuple{&alone, "0.0.0.0", 20910, TUdpSharing::Nobody}})
            if (const auto result = socket->Open(inet_addr(address), uint16_t(port), sharing);
                result != TUdpSocket::TOpened::Yes)
                failures.push_back(fmt::format("{}:{} {}: {}", address, port, opened(result), strerror(errno)));
        // The IPv6 side is held for the wildcard alone.
        if (shared.IPv6Side() < 0 || alone.IPv6Side() < 0 || beside.IPv6Side() >= 0)
            failures.push_back("IPv6 sides held wrong");
        held = test::OtherAccountUdpBinds(Guest, {8000, 20910});
        free = test::OtherAccountUdpBinds(Guest, {20911});
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(failures, std::vector<std::string>{});
    EXPECT_EQ(held, std::vector<std::string>{});
    EXPECT_EQ(free.size(), test::EveryLocalAddress.size() * 8) << fmt::format("{}", fmt::join(free, "\n"));
}

// The texts of the datagrams waiting on fd, taken.
std::vector<std::string> takeDatagrams(int fd) {
    std::vector<std::string> got;
    char buffer[512];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0;) got.emplace_back(buffer, size_t(n));
    return got;
}

// What the suite's programs share among themselves works as it did: two wildcard sockets and one on
// an interface's address bind one port (as the suite's account); a unicast reaches the socket of its
// address, a broadcast or a group's datagram every wildcard socket; the IPv6 side takes nothing. A
// port shared with nobody is the one socket's alone, and a program that closes it binds it again at
// once.
TEST(Sockets, TheSuitesOwnSocketsShareAUdpPortAndEachGetsItsDatagrams) {
    std::vector<std::string> failures;
    const bool isolated = test::InPrivateNetwork([&] {
        // An interface with a broadcast address and multicast (lo has neither).
        if (test::RunIp({"link", "add", "v0", "type", "veth", "peer", "name", "v1"}) != 0 ||
            test::RunIp({"address", "add", "10.89.0.1/24", "broadcast", "+", "dev", "v0"}) != 0 ||
            test::RunIp({"link", "set", "v0", "up"}) != 0 || test::RunIp({"link", "set", "v1", "up"}) != 0)
            return failures.push_back("no veth pair");
        const uint16_t port = 8000;
        const uint32_t interfaceAddress = inet_addr("10.89.0.1"), group = inet_addr("224.0.1.187");
        TUdpSocket first, second, atInterface;
        for (auto [socket, address] : {std::pair{&first, INADDR_ANY}, std::pair{&second, INADDR_ANY},
                                       std::pair{&atInterface, interfaceAddress}})
            if (const auto result = socket->Open(address, port, TUdpSharing::OwnAccount); result != TUdpSocket::TOpened::Yes)
                return failures.push_back(fmt::format("{} {}", opened(result), strerror(errno)));
        for (TUdpSocket* s : {&first, &second})
            if (!JoinMulticast(s->Handle(), group, interfaceAddress)) failures.push_back("no group");
        const int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(sender, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        const in_addr out{interfaceAddress};
        setsockopt(sender, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out);
        EXPECT_TRUE(BindSocket(sender, interfaceAddress, 0));
        const struct {
            const char* to;
            std::vector<TUdpSocket*> reaches;
        } cases[] = {
            {"10.89.0.1", {&atInterface}},
            {"10.89.0.255", {&first, &second}},
            {"255.255.255.255", {&first, &second}},
            {"224.0.1.187", {&first, &second}},
        };
        for (const auto& c : cases) {
            if (SocketSendTo(sender, c.to, strlen(c.to), inet_addr(c.to), port) < 0)
                failures.push_back(fmt::format("send to {}: {}", c.to, strerror(errno)));
            for (TUdpSocket* s : c.reaches)
                if (!SocketReadable(s->Handle(), 5000)) failures.push_back(fmt::format("{} is not heard", c.to));
            for (TUdpSocket* s : {&first, &second, &atInterface}) {
                const bool meant = std::find(c.reaches.begin(), c.reaches.end(), s) != c.reaches.end();
                if (takeDatagrams(s->Handle()) != (meant ? std::vector<std::string>{c.to} : std::vector<std::string>{}))
                    failures.push_back(fmt::format("{} reached socket {}", c.to, s == &first ? 1 : s == &second ? 2 : 3));
            }
        }
        close(sender);

        // Whatever comes to the IPv6 side is dropped: a datagram sent after it, to a socket of our
        // own, arrives later.
        TNetAddress loopback6;
        ParseNetAddress("::1", loopback6);
        const int marker = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        EXPECT_TRUE(BindSocketTo(marker, loopback6, 0));
        std::string ip;
        uint16_t markerPort = 0;
        LocalAddress(marker, ip, markerPort);
        for (uint16_t to : {port, markerPort}) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(to);
            a.sin6_addr = in6addr_loopback;
            if (sendto(marker, "x", 1, 0, reinterpret_cast<sockaddr*>(&a), sizeof a) != 1)
                failures.push_back(fmt::format("send to [::1]:{}: {}", to, strerror(errno)));
        }
        if (!SocketReadable(marker, 5000)) failures.push_back("the marker did not come");
        for (TUdpSocket* s : {&first, &second})
            if (!takeDatagrams(s->IPv6Side()).empty()) failures.push_back("the IPv6 side took a datagram");
        close(marker);

        // Shared with nobody: not even the same account binds beside; a new socket binds at once.
        TUdpSocket alone, again;
        if (alone.Open(INADDR_ANY, 20910, TUdpSharing::Nobody) != TUdpSocket::TOpened::Yes) failures.push_back("alone");
        for (TUdpSharing sharing : {TUdpSharing::Nobody, TUdpSharing::OwnAccount})
            if (again.Open(htonl(INADDR_LOOPBACK), 20910, sharing) != TUdpSocket::TOpened::NotBound || errno != EADDRINUSE)
                failures.push_back("bound beside a socket shared with nobody");
        alone.Close();
        if (again.Open(INADDR_ANY, 20910, TUdpSharing::Nobody) != TUdpSocket::TOpened::Yes ||
            again.IPv6Side() < 0)
            failures.push_back(fmt::format("not bound again: {}", strerror(errno)));
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// Whose UDP sockets stand where a binding of an address would go, as the kernel itself refuses that
// binding (its bind, as the suite binds, is the oracle beside each expectation): the same address, a
// wildcard on either side, an IPv6 wildcard that takes IPv4 too, a connected socket; not one on an
// address that does not overlap, of the other family, or on another port.
TEST(Sockets, TheAccountsWhoseUdpSocketsOverlapABindingAreNamed) {
    struct {
        const char* binding;
        const char* holder;
        bool dualStack;
        bool connected;
        bool named;
    } cases[] = {
        {"0.0.0.0", "0.0.0.0", false, false, true},
        {"0.0.0.0", "127.0.0.1", false, false, true},
        {"0.0.0.0", "10.88.0.1", false, true, true},
        {"0.0.0.0", "::", true, false, true},
        {"0.0.0.0", "::", false, false, false},
        {"0.0.0.0", "::1", false, false, false},
        {"127.0.0.1", "0.0.0.0", false, false, true},
        {"127.0.0.1", "127.0.0.2", false, false, false},
        {"10.88.0.1", "127.0.0.1", false, false, false},
        {"::", "::", false, false, true},
        {"::", "::", true, false, true},
        {"::", "2001:db8:88::1", false, true, true},
        {"::", "0.0.0.0", false, false, false},
        {"::1", "::", false, false, true},
        {"::1", "2001:db8:88::1", false, false, false},
    };
    constexpr uint16_t port = 8000;
    std::vector<std::string> failures;
    const bool isolated = test::InPrivateNetwork([&] {
        // Sockets on another port, so that each family's list has something to tell before the
        // holder's: the kernel runs one list at a time on a netlink socket.
        TUdpSocket elsewhere = OpenUdpSocket(INADDR_ANY, port + 10, TUdpSharing::Nobody);
        for (const auto& c : cases) {
            test::TOtherAccountUdpHolder guest(Guest, c.holder, port, c.dualStack, c.connected ? 7 : 0);
            TNetAddress at, held;
            ASSERT_TRUE(ParseNetAddress(c.binding, at));
            ASSERT_TRUE(ParseNetAddress(c.holder, held));
            std::string failure;
            const std::vector<TUdpHolder> named = UdpHoldersOn(at, port, &failure);
            const int own = socket(at.Family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            SetSocketOption(own, IPPROTO_IPV6, IPV6_V6ONLY, 1);
            const bool refused = !BindSocketTo(own, at, port) && errno == EADDRINUSE;
            CloseSocket(own);
            const std::string what = fmt::format("{} beside {}{}{}", c.binding, c.holder, c.dualStack ? " (both families)" : "",
                                                 c.connected ? " (connected)" : "");
            if (named != (c.named ? std::vector<TUdpHolder>{{held, Guest}} : std::vector<TUdpHolder>{}) || !failure.empty())
                failures.push_back(fmt::format("{}: named {} {}", what, named.size(), failure));
            if (refused != c.named) failures.push_back(what + ": the kernel " + (refused ? "refuses" : "takes") + " it");
            if (!UdpHoldersOn(at, port + 1).empty()) failures.push_back(what + ": named on another port");
        }
        // Two accounts on two addresses, both in the way of the wildcard, each with its address.
        test::TOtherAccountUdpHolder first(Guest, "127.0.0.1", port), second(Guest + 1, "10.88.0.1", port);
        TNetAddress any, loopback, interface;
        ParseNetAddress("0.0.0.0", any);
        ParseNetAddress("127.0.0.1", loopback);
        ParseNetAddress("10.88.0.1", interface);
        if (UdpHoldersOn(any, port) != std::vector<TUdpHolder>{{interface, Guest + 1}, {loopback, Guest}})
            failures.push_back("two accounts");
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// The kernel's lists of UDP sockets on port, of both families, read whole, each socket's address
// and account kept: what any naming of the port's holders must do. How many sockets they told.
size_t readUdpLists(uint16_t port) {
    const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    std::vector<std::tuple<uint8_t, std::array<uint32_t, 4>, uint32_t>> told;
    for (const int family : {AF_INET, AF_INET6}) {
        struct {
            nlmsghdr header;
            inet_diag_req_v2 request;
        } ask{};
        ask.header.nlmsg_len = sizeof ask;
        ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        ask.request.sdiag_family = uint8_t(family);
        ask.request.sdiag_protocol = IPPROTO_UDP;
        ask.request.idiag_states = ~0u;
        ask.request.id.idiag_sport = htons(port);
        if (send(fd, &ask, sizeof ask, 0) != ssize_t(sizeof ask)) break;
        std::vector<char> buffer(65536);
        for (bool ended = false; !ended;) {
            ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) break;
            for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(h, n); h = NLMSG_NEXT(h, n)) {
                ended = h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR;
                if (ended) break;
                const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
                std::array<uint32_t, 4> address;
                std::memcpy(address.data(), socket->id.idiag_src, sizeof address);
                told.emplace_back(socket->idiag_family, address, socket->idiag_uid);
            }
        }
    }
    close(fd);
    return told.size();
}

// The shortest of a few runs of work, in seconds: a busy machine lengthens some runs, never all.
template <class F>
double shortestRun(F&& work) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto began = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    }
    return best;
}

// A port held on more addresses than a line can list is named by account, with how many addresses
// each holds, those that hold most first, a few of them and the rest counted together; the line
// stays short whatever is bound. A few holders are listed with their addresses, as ever.
TEST(Sockets, AUdpPortHeldOnManyAddressesIsNamedByAccountWithItsCount) {
    struct TCrowd {
        uid_t uid;
        const char* first;
        uint32_t count;
    };
    const struct {
        std::vector<TCrowd> crowds;
        const char* named;  // with the port for {}
    } cases[] = {
        {{{Guest, "127.1.0.1", 3}, {Guest + 1, "127.2.0.1", 1}},
         "UDP port {} on 127.1.0.1 is held by uid 54321, on 127.1.0.2 by uid 54321, on 127.1.0.3 by uid 54321, on "
         "127.2.0.1 by uid 54322"},
        {{{Guest, "127.1.0.1", 4}, {Guest + 1, "127.2.0.1", 1}},
         "UDP port {} on 0.0.0.0 is held by uid 54321 on 4 addresses, by uid 54322 on 127.2.0.1"},
        {{{Guest + 1, "127.2.0.1", 2}, {Guest, "127.1.0.1", 1200}},
         "UDP port {} on 0.0.0.0 is held by uid 54321 on 1,200 addresses, by uid 54322 on 2 addresses"},
        {{{Guest, "127.1.0.1", 5}, {Guest + 1, "127.2.0.1", 4}, {Guest + 2, "127.3.0.1", 3}, {Guest + 3, "127.4.0.1", 2},
          {Guest + 4, "127.5.0.1", 1}},
         "UDP port {} on 0.0.0.0 is held by uid 54321 on 5 addresses, by uid 54322 on 4 addresses, by uid 54323 on "
         "3 addresses, and by 2 other accounts on 3 addresses"},
    };
    constexpr uint16_t port = 8000;
    std::vector<std::string> failures;
    const bool isolated = test::InPrivateNetwork([&] {
        for (const auto& c : cases) {
            std::vector<std::unique_ptr<test::TOtherAccountUdpCrowd>> guests;
            for (const TCrowd& crowd : c.crowds)
                guests.push_back(std::make_unique<test::TOtherAccountUdpCrowd>(crowd.uid, crowd.first, crowd.count, port));
            TUdpSocket ours;
            ours.Open(INADDR_ANY, port, TUdpSharing::Nobody);
            const std::string named = ours.MissingHolders();
            if (named != fmt::format(fmt::runtime(c.named), port)) failures.push_back(named);
        }
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// Naming the holders of a port held on tens of thousands of addresses costs about what reading the
// kernel's lists costs: repeats are dropped by sorting, never by a search per holder (which takes
// minutes at a hundred thousand).
TEST(Sockets, NamingTheHoldersOfAUdpPortCostsAboutWhatReadingTheKernelsListsCosts) {
    constexpr uint16_t port = 8000;
    constexpr uint32_t held = 20000;
    std::string named;
    double naming = 0, reading = 0;
    size_t told = 0;
    const bool isolated = test::InPrivateNetwork([&] {
        test::TOtherAccountUdpCrowd guest(Guest, "127.1.0.1", held, port);
        TUdpSocket ours;
        ours.Open(INADDR_ANY, port, TUdpSharing::Nobody);
        reading = shortestRun([&] { told = readUdpLists(port); });
        naming = shortestRun([&] { named = ours.MissingHolders(); });
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_GE(told, held);
    EXPECT_EQ(named, fmt::format("UDP port {} on 0.0.0.0 is held by uid {} on 20,000 addresses", port, Guest));
    EXPECT_LT(naming, 10 * reading) << "naming " << naming << " s, reading the lists " << reading << " s";
    std::cout << "naming " << naming << " s, reading the lists " << reading << " s\n";
}

// Another account that binds a port of ours first, on either side or both, keeps the suite from no
// more than it holds: the IPv4 side serves without the IPv6 side, the IPv6 side is held while the
// IPv4 side waits (so nobody else takes it meanwhile), the holder is named with the address it
// holds, and what was missing is taken as soon as it is free, after which no other account binds
// beside, as ever.
TEST(Sockets, AUdpPortAnotherAccountHoldsInPartIsHeldInTheRestAndTakenWhenFree) {
    struct {
        const char* guestAt;
        bool dualStack;
        TUdpSharing sharing;
        bool ipv4Missing, ipv6Missing;
        const char* named;  // the holders' text, with the port for {}
    } cases[] = {
        {"::", false, TUdpSharing::Nobody, false, true, "UDP port {} on [::] is held by uid 54321"},
        {"::1", false, TUdpSharing::OwnAccount, false, true, "UDP port {} on [::1] is held by uid 54321"},
        {"0.0.0.0", false, TUdpSharing::OwnAccount, true, false, "UDP port {} on 0.0.0.0 is held by uid 54321"},
        {"127.0.0.1", false, TUdpSharing::Nobody, true, false, "UDP port {} on 127.0.0.1 is held by uid 54321"},
        {"10.88.0.1", false, TUdpSharing::OwnAccount, true, false, "UDP port {} on 10.88.0.1 is held by uid 54321"},
        {"::", true, TUdpSharing::Nobody, true, true, "UDP port {} on [::] is held by uid 54321"},
    };
    constexpr uint16_t port = 20910;
    std::vector<std::string> failures;
    const bool isolated = test::InPrivateNetwork([&] {
        for (const auto& c : cases) {
            const std::string what = fmt::format("{}{}", c.guestAt, c.dualStack ? " (both families)" : "");
            std::optional<test::TOtherAccountUdpHolder> guest(std::in_place, Guest, c.guestAt, port, c.dualStack);
            TUdpSocket ours;
            const TUdpSocket::TOpened result = ours.Open(INADDR_ANY, port, c.sharing);
            const int error = errno;
            if ((result == TUdpSocket::TOpened::Yes) != !c.ipv4Missing || (c.ipv4Missing && error != EADDRINUSE) ||
                !ours.Claimed() || ours.IPv4Missing() != c.ipv4Missing || ours.IPv6Missing() != c.ipv6Missing ||
                ours.IsOpen() == c.ipv4Missing || (ours.IPv6Side() >= 0) == c.ipv6Missing) {
                failures.push_back(fmt::format("{}: {} ({}), IPv4 {}, IPv6 {}", what, opened(result), strerror(error),
                                               ours.IsOpen(), ours.IPv6Side() >= 0));
                continue;
            }
            if (const std::string named = ours.MissingHolders(); named != fmt::format(fmt::runtime(c.named), port))
                failures.push_back(what + ": " + named);
            // The side held serves, or holds: a datagram reaches the IPv4 side; nobody else binds the
            // IPv6 side beside the guest's.
            if (ours.IsOpen()) {
                const int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                SocketSendTo(sender, "x", 1, htonl(INADDR_LOOPBACK), port);
                close(sender);
                if (!SocketReadable(ours.Handle(), 5000)) failures.push_back(what + ": the IPv4 side is not heard");
            }
            if (!c.ipv6Missing && !test::OtherAccountUdpBinds(Guest + 1, {port}, {"::", "::1", "2001:db8:88::1"}).empty())
                failures.push_back(what + ": another account binds the IPv6 side held");
            if (ours.TakeMissing() || !ours.Missing()) failures.push_back(what + ": taken while the guest holds it");
            guest.reset();
            if (ours.TakeMissing() != c.ipv4Missing || ours.Missing() || !ours.IsOpen() || ours.IPv6Side() < 0)
                failures.push_back(what + ": not taken once free");
            if (!ours.MissingHolders().empty()) failures.push_back(what + ": still names a holder");
            if (const auto beside = test::OtherAccountUdpBinds(Guest, {port}); !beside.empty())
                failures.push_back(what + ": then bound beside: " + beside.front());
        }
        // Port 0 never waits: a port the system chose is one free on both sides.
        TUdpSocket chosen;
        if (chosen.Open(INADDR_ANY, 0, TUdpSharing::Nobody) != TUdpSocket::TOpened::Yes || chosen.Missing() ||
            chosen.IPv6Side() < 0)
            failures.push_back("port 0");
        // The one that raises takes nothing in part.
        test::TOtherAccountUdpHolder guest(Guest, "::", port);
        try {
            OpenUdpSocket(INADDR_ANY, port, TUdpSharing::Nobody);
            failures.push_back("the whole port was opened in part");
        } catch (const Exception& e) {
            if (e.Message() != fmt::format("bind to [::]:{}: Address already in use", port))
                failures.push_back(e.Message());
        }
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(failures, std::vector<std::string>{});
}

TEST(Deflate, RawRoundTripWithinItsLimit) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i % 7) + "\n";
    std::string packed = RawDeflate(text, 1);
    EXPECT_LT(packed.size(), text.size() / 4);
    std::string back;
    ASSERT_TRUE(RawInflate(packed, text.size(), back));
    EXPECT_EQ(back, text);
    EXPECT_FALSE(RawInflate(packed, text.size() - 1, back));                // past the limit
    EXPECT_FALSE(RawInflate(packed.substr(0, packed.size() / 2), 1 << 20, back));  // cut short
    EXPECT_FALSE(RawInflate("\x78\x9c not deflate", 1 << 20, back));
    ASSERT_TRUE(RawInflate(RawDeflate("", 1), 0, back));
    EXPECT_EQ(back, "");
}

}  // namespace
}  // namespace nc
