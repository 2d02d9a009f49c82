#include "platform/NameLookup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/AbortSignal.h"
#include "platform/Process.h"
#include "platform/SysUtils.h"
#include "tests/support/BlackHole.h"
#include "tests/support/Eventually.h"
#include "tests/support/MountedFile.h"
#include "tests/support/PrivateNetwork.h"

namespace nc {
namespace {

std::vector<std::string> texts(const std::vector<TOutboundAddress>& addresses) {
    std::vector<std::string> out;
    for (const TOutboundAddress& a : addresses) out.push_back(a.Address.Text());
    return out;
}

TOutboundAddress at(const std::string& text) {
    TOutboundAddress a;
    EXPECT_TRUE(ParseNetAddress(text, a.Address)) << text;
    return a;
}

// The cache against the plainest model of it, over generated puts and finds: a name is found for
// its life after its last look-up, and a full cache lets the oldest look-up go.
TEST(NameCache, KeepsEachNameForItsLifeAndLetsTheOldestGoWhenFull) {
    constexpr size_t capacity = 4;
    constexpr int64_t life = 100;
    const std::vector<std::string> hosts{"a.test", "B.test", "c.test", "d.test", "e.test", "f.test", "b.TEST"};
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        TNameCache cache(capacity, life);
        std::map<std::string, std::pair<std::string, int64_t>> model;  // by the lower-case name
        int64_t now = 0;
        for (int step = 0; step < 2000; ++step) {
            now += 1 + int64_t(random() % 40);  // never two look-ups at once: the oldest is one
            const std::string host = hosts[random() % hosts.size()];
            const std::string key = LowerCase(host);
            if (random() % 2) {
                const std::string address = "10.0.0." + std::to_string(random() % 250 + 1);
                cache.Put(host, {at(address)}, now);
                if (!model.count(key) && model.size() == capacity) {
                    auto oldest = model.begin();
                    for (auto it = model.begin(); it != model.end(); ++it)
                        if (it->second.second < oldest->second.second) oldest = it;
                    model.erase(oldest);
                }
                model[key] = {address, now};
            } else {
                const std::vector<TOutboundAddress>* found = cache.Find(host, now);
                const auto m = model.find(key);
                const bool expected = m != model.end() && now - m->second.second < life;
                ASSERT_EQ(found != nullptr, expected) << "seed " << seed << ", step " << step << ", " << host;
                if (found) {
                    ASSERT_EQ(texts(*found), std::vector<std::string>{m->second.first}) << "seed " << seed;
                }
            }
        }
    }
}

// What Python's resolver (glibc's getaddrinfo, the same as ours underneath) makes of a name: each
// address once, where it first came, an IPv4 one carried in IPv6 as IPv4.
std::vector<std::string> pythonAddresses(const std::string& name) {
    const TCaptureResult r = RunCapture(
        {"/usr/bin/python3", "-c",
         "import socket, sys\n"
         "seen = []\n"
         "for *_, address in socket.getaddrinfo(sys.argv[1], None, socket.AF_UNSPEC, socket.SOCK_STREAM):\n"
         "    a = address[0]\n"
         "    if a.startswith('::ffff:') and '.' in a: a = a[7:]\n"
         "    if a not in seen: seen.append(a)\n"
         "print('\\n'.join(seen))\n",
         name},
        60000);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> lines;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// A name's addresses come in the resolver's order, each once and at most MaxNameAddresses of them,
// checked against Python's look-up of the same generated hosts files: many addresses, repeats of
// both families and in other spellings among them.
TEST(NameLookup, ANamesAddressesAreTheResolversEachOnceAndBounded) {
    const bool isolated = test::InPrivateNetwork([&] {
        test::THostsFile hosts("");
        test::TResolvConf dns("127.0.0.1");  // nobody answers there: the hosts file decides
        std::mt19937 random(20261218);
        for (int round = 0; round < 12; ++round) {
            const size_t lines = round < 2 ? 3 : 1 + random() % 700;
            std::string file;
            for (size_t i = 0; i < lines; ++i) {
                const unsigned n = unsigned(random() % (lines / 2 + 1));
                switch (random() % 3) {
                case 0: file += "10.1." + std::to_string(n / 256) + "." + std::to_string(n % 256); break;
                case 1: file += "fd00::" + std::to_string(n + 1); break;
                default: file += "::ffff:10.1." + std::to_string(n / 256) + "." + std::to_string(n % 256); break;
                }
                file += " many.test\n";
            }
            hosts.Write(file);
            std::vector<std::string> expected = pythonAddresses("many.test");
            if (expected.size() > MaxNameAddresses) expected.resize(MaxNameAddresses);
            const TLookupResult found = LookUpName("many.test", 30000, -1);
            ASSERT_EQ(found.Outcome, TLookupOutcome::Found) << found.Why;
            EXPECT_EQ(texts(found.Addresses), expected) << "round " << round << ", " << lines << " lines";
        }
        const TLookupResult missing = LookUpName("missing.test", 30000, -1);
        EXPECT_EQ(missing.Outcome, TLookupOutcome::NotFound);
        EXPECT_EQ(missing.Why, "no address is known for missing.test");
        const TLookupResult numeric = LookUpName("[fd00::7]", 0, -1);
        EXPECT_EQ(texts(numeric.Addresses), std::vector<std::string>{"fd00::7"});
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
}

// A resolver that gets no answer waits for its own time-outs; the look-up ends at its deadline, or
// at once when cancelled.
TEST(NameLookup, ALookUpEndsAtItsDeadlineOrCancelThoughTheNameServerNeverAnswers) {
    const bool isolated = test::InPrivateNetwork([&] {
        ASSERT_TRUE(test::MakeBlackHole());
        test::THostsFile hosts("");
        test::TResolvConf dns(test::BlackHoleV4, 3);
        auto start = std::chrono::steady_clock::now();
        const TLookupResult late = LookUpName("silent.test", 300, -1);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(late.Outcome, TLookupOutcome::TimedOut) << late.Why;
        EXPECT_EQ(late.Why, "the look-up of silent.test timed out");
        EXPECT_LT(took, std::chrono::milliseconds(2500));

        TAbortSignal abort;
        abort.Fire();
        start = std::chrono::steady_clock::now();
        const TLookupResult cancelled = LookUpName("silent.test", -1, abort.Fd());
        EXPECT_EQ(cancelled.Outcome, TLookupOutcome::Cancelled);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
        // The resolver gives up within its own time-out: the look-ups left behind end alone.
        EXPECT_TRUE(test::eventually([] { return NameLookupsUnderWay() == 0; }, std::chrono::seconds(60)));
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
}

}  // namespace
}  // namespace nc
