#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/Outbound.h"
#include "platform/Sockets.h"
#include "tests/support/BlackHole.h"
#include "tests/support/Descriptors.h"
#include "tests/support/OtherAccountListener.h"
#include "tests/support/PrivateNetwork.h"

namespace nc {
namespace {

TOutboundAddress at(const char* text) {
    TOutboundAddress a;
    EXPECT_TRUE(ParseNetAddress(text, a.Address)) << text;
    return a;
}

// A listener of this process's own account on address:port (0: any); its port.
int listenOn(const char* address, uint16_t& port) {
    TOutboundAddress a = at(address);
    const int fd = CreateStreamSocket(a.Address, false);
    if (fd < 0 || !BindSocketTo(fd, a.Address, port) || listen(fd, 8) != 0) return -1;
    sockaddr_storage sa{};
    socklen_t length = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length);
    port = ntohs(sa.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&sa)->sin_port
                                         : reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port);
    return fd;
}

// The addresses, and how a failure names them.
std::vector<TOutboundAddress> listed(const std::vector<const char*>& texts, std::string& named) {
    std::vector<TOutboundAddress> addresses;
    for (const char* a : texts) {
        addresses.push_back(at(a));
        named += std::string(named.empty() ? "" : ", ") + a;
    }
    return addresses;
}

int64_t msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

TEST(OutboundRace, TheFamiliesTakeTurnsFromTheFirstAddresssOwn) {
    const auto texts = [](const std::vector<TOutboundAddress>& list) {
        std::vector<std::string> out;
        for (const auto& a : list) out.push_back(a.Address.Text());
        return out;
    };
    EXPECT_EQ(texts(InterleavedByFamily({at("fd00::1"), at("fd00::2"), at("10.0.0.1"), at("10.0.0.2"), at("10.0.0.3")})),
              (std::vector<std::string>{"fd00::1", "10.0.0.1", "fd00::2", "10.0.0.2", "10.0.0.3"}));
    EXPECT_EQ(texts(InterleavedByFamily({at("10.0.0.1"), at("fd00::1"), at("fd00::2"), at("10.0.0.2")})),
              (std::vector<std::string>{"10.0.0.1", "fd00::1", "10.0.0.2", "fd00::2"}));
    EXPECT_EQ(texts(InterleavedByFamily({at("10.0.0.1"), at("10.0.0.2")})), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
    EXPECT_TRUE(InterleavedByFamily({}).empty());
}

// A name's addresses race: one that swallows the connect costs the next no more than the stagger,
// one that refuses or whose listener is another account's ends only its own attempt, and the first
// good one wins. Measured against a connect to the good address alone, in the same run.
TEST(OutboundRace, TheFirstGoodAddressWinsWhateverTheOthersDo) {
    std::vector<std::string> failures;
    const bool isolated = test::InPrivateNetwork([&] {
        if (!test::MakeBlackHole()) {
            failures.push_back("no black hole");
            return;
        }
        uint16_t port = 0;
        const int good4 = listenOn("10.88.0.1", port);
        const int good6 = listenOn("2001:db8:88::1", port);
        ASSERT_GE(good4, 0);
        ASSERT_GE(good6, 0);
        test::TOtherAccountListener guest(54321, port, test::TListenPlace("127.0.0.1"));
        const std::string p = std::to_string(port);
        const TListeners suite = TListeners::OwnAccount();

        TConnectResult result;
        auto start = std::chrono::steady_clock::now();
        int fd = ConnectOutbound(at("10.88.0.1").Address, port, suite, 10000, -1, result);
        const int64_t alone = msSince(start);
        ASSERT_GE(fd, 0) << result.Why;
        close(fd);
        // What stays from here on: the thread's own sockets to ask the kernel are open now.
        const int held = test::OpenDescriptors();

        struct {
            std::vector<const char*> addresses;
            int timeoutMs;
            std::optional<size_t> winner;  // none: nobody wins
            TConnectOutcome outcome;
            std::string why;
        } cases[] = {
            {{test::BlackHoleV6, "10.88.0.1"}, 10000, 1, TConnectOutcome::Connected, ""},
            {{test::BlackHoleV4, "2001:db8:88::1"}, 10000, 1, TConnectOutcome::Connected, ""},
            {{test::BlackHoleV6, "127.0.0.1", "10.88.0.1"}, 10000, 2, TConnectOutcome::Connected, ""},
            {{"127.0.0.1", test::BlackHoleV6, "10.88.0.1"}, 10000, 2, TConnectOutcome::Connected, ""},
            {{"127.0.0.2", "10.88.0.1"}, 10000, 1, TConnectOutcome::Connected, ""},
            {{test::BlackHoleV6, test::BlackHoleV4, "2001:db8:88::1"}, 10000, 2, TConnectOutcome::Connected, ""},
            {{test::BlackHoleV6, test::BlackHoleV4}, 700, std::nullopt, TConnectOutcome::TimedOut, "Connection timed out"},
            {{"127.0.0.1"}, 10000, std::nullopt, TConnectOutcome::Refused,
             "127.0.0.1:" + p + " is held by uid 54321, not by an account of the suite"},
            {{test::BlackHoleV6, "127.0.0.1"}, 700, std::nullopt, TConnectOutcome::Refused,
             "127.0.0.1:" + p + " is held by uid 54321, not by an account of the suite"},
            {{"127.0.0.2"}, 10000, std::nullopt, TConnectOutcome::Failed, "Connection refused"},
            {{}, 10000, std::nullopt, TConnectOutcome::Failed, "no address to connect to"},
        };
        for (const auto& c : cases) {
            std::string named;
            const std::vector<TOutboundAddress> addresses = listed(c.addresses, named);
            size_t winner = 99;
            start = std::chrono::steady_clock::now();
            fd = ConnectRace(addresses, port, suite, c.timeoutMs, -1, result, &winner);
            const int64_t took = msSince(start);
            if (fd >= 0) close(fd);
            if (result.Outcome != c.outcome || (c.winner && winner != *c.winner) || (!c.winner && fd >= 0) ||
                (!c.why.empty() && result.Why != c.why))
                failures.push_back(named + ": outcome " + std::to_string(int(result.Outcome)) + ", winner " +
                                   std::to_string(winner) + ", " + result.Why);
            // A winner behind addresses that never answer costs about the stagger for each.
            if (c.winner && took - alone > 2000)
                failures.push_back(named + ": took " + std::to_string(took) + " ms, alone " + std::to_string(alone));
            if (!c.winner && took > c.timeoutMs + 2000)
                failures.push_back(named + ": gave up after " + std::to_string(took) + " ms");
            // The attempts that lost went with the race.
            if (const int left = test::OpenDescriptors() - held; left > 0)
                failures.push_back(named + ": " + std::to_string(left) + " descriptors left open");
        }
        EXPECT_EQ(guest.Release(), 0) << "bytes the other account got";
        close(good4);
        close(good6);
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// An attempt that fails starts the next at once, though an earlier one still connects: with a
// stagger of 3 s, the good address after a black hole and a refusal starts as the refusal comes,
// 3 s in, not when the black hole's stagger has run out again.
TEST(OutboundRace, AFailedAttemptStartsTheNextWhileAnEarlierOneStillConnects) {
    std::vector<std::string> failures;
    const bool isolated = test::InPrivateNetwork([&] {
        ASSERT_TRUE(test::MakeBlackHole());
        uint16_t port = 0;
        const int good = listenOn("10.88.0.1", port);
        ASSERT_GE(good, 0);
        test::TOtherAccountListener guest(54321, port, test::TListenPlace("127.0.0.1"));
        constexpr int stagger = 3000;
        const struct {
            std::vector<const char*> addresses;
            int staggers;  // before the good one starts
        } cases[] = {
            {{test::BlackHoleV6, "127.0.0.2", "10.88.0.1"}, 1},
            {{test::BlackHoleV6, "127.0.0.1", "10.88.0.1"}, 1},
            {{test::BlackHoleV6, test::BlackHoleV4, "127.0.0.1", "127.0.0.2", "10.88.0.1"}, 2},
        };
        for (const auto& c : cases) {
            std::string named;
            const std::vector<TOutboundAddress> addresses = listed(c.addresses, named);
            TConnectResult result;
            size_t winner = 99;
            const auto start = std::chrono::steady_clock::now();
            const int fd = ConnectRace(addresses, port, TListeners::OwnAccount(), 30000, -1, result, &winner, stagger);
            const int64_t took = msSince(start);
            if (fd >= 0) close(fd);
            if (winner != addresses.size() - 1) failures.push_back(named + ": no winner, " + result.Why);
            // Half a stagger of room for a busy machine; the fault takes a whole one more.
            if (took < c.staggers * stagger - 100 || took > c.staggers * stagger + stagger / 2)
                failures.push_back(named + ": the good address won after " + std::to_string(took) + " ms");
        }
        EXPECT_EQ(guest.Release(), 0) << "bytes the other account got";
        close(good);
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// However many addresses a name has, a race holds no more than a handful of connections at once:
// when the next is due, the oldest gives way, so addresses past the first handful are still tried.
TEST(OutboundRace, AHandfulOfAttemptsConnectAtOnceWhateverTheAddresses) {
    const bool isolated = test::InPrivateNetwork([&] {
        ASSERT_TRUE(test::MakeBlackHole());
        uint16_t port = 0;
        const int good = listenOn("10.88.0.1", port);
        ASSERT_GE(good, 0);
        std::vector<TOutboundAddress> thousand;
        for (unsigned i = 0; i < 1000; ++i) thousand.push_back(at(test::BlackHoleAddress(i / 2, i % 2).c_str()));
        TConnectResult warm;
        close(ConnectOutbound(at("10.88.0.1").Address, port, TListeners::OwnAccount(), 10000, -1, warm));
        const int held = test::OpenDescriptors();  // the thread's own sockets to ask the kernel among them
        {
            test::TDescriptorPeak peak;
            TConnectResult result;
            EXPECT_EQ(ConnectRace(thousand, port, TListeners::OwnAccount(), 1500, -1, result, nullptr, 5), -1);
            EXPECT_EQ(result.Outcome, TConnectOutcome::TimedOut) << result.Why;
            EXPECT_LE(peak.Peak() - held, int(RaceMaxAttempts));
        }
        EXPECT_EQ(test::OpenDescriptors(), held);

        std::vector<TOutboundAddress> behind(thousand.begin(), thousand.begin() + 3 * RaceMaxAttempts);
        behind.push_back(at("10.88.0.1"));
        TConnectResult result;
        size_t winner = 0;
        const int fd = ConnectRace(behind, port, TListeners::OwnAccount(), 20000, -1, result, &winner, 5);
        EXPECT_GE(fd, 0) << result.Why;
        EXPECT_EQ(winner, behind.size() - 1);
        if (fd >= 0) close(fd);
        EXPECT_EQ(test::OpenDescriptors(), held);
        close(good);
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
}

TEST(OutboundRace, ACancelEndsEveryAttempt) {
    const bool isolated = test::InPrivateNetwork([&] {
        ASSERT_TRUE(test::MakeBlackHole());
        TWakeEvent cancel;
        cancel.Signal();
        TConnectResult result;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ConnectRace({at(test::BlackHoleV6), at(test::BlackHoleV4)}, 80, TListeners::Anyone(), -1,
                              cancel.Fd(), result),
                  -1);
        EXPECT_EQ(result.Outcome, TConnectOutcome::Cancelled);
        EXPECT_LT(msSince(start), 5000);
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
}

}  // namespace
}  // namespace nc
