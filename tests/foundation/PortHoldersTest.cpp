// Naming a UDP port's holders on a worker, in a network of the test's own.
#include "foundation/PortHolders.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>
#include <vector>

#include "platform/MainLoop.h"
#include "tests/support/OtherAccountListener.h"
#include "tests/support/PrivateNetwork.h"

namespace nc {
namespace {

// The line comes back to the loop; no second walk starts while one runs, and one under way when
// the names go never answers.
TEST(PortHolderNames, OneWalkAtATimeAndNoAnswerOnceGone) {
    std::vector<std::string> failures, said;
    const bool isolated = test::InPrivateNetwork([&] {
        test::TOtherAccountUdpHolder guest(54321, "::", 8000);
        TUdpSocket ours;
        ours.Open(INADDR_ANY, 8000, TUdpSharing::Nobody);
        TMainLoop loop;
        const auto say = [&](const std::string& holders) { said.push_back(holders); };
        {
            TPortHolderNames names(loop);
            if (!names.Name({ours.Gap()}, say)) failures.push_back("the first walk refused");
            if (names.Name({ours.Gap()}, say) || !names.Walking()) failures.push_back("a second walk beside the first");
            for (int i = 0; i < 400 && said.empty(); ++i) loop.runOnce(50);
            if (said != std::vector<std::string>{"UDP port 8000 on [::] is held by uid 54321"})
                failures.push_back("said " + fmt::format("{}", fmt::join(said, "|")));
            if (names.Walking() || !names.Name({ours.Gap()}, say)) failures.push_back("no walk once the first ended");
        }
        for (int i = 0; i < 20; ++i) loop.runOnce(10);
        if (said.size() != 1) failures.push_back("answered once gone");
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(failures, std::vector<std::string>{});
}

}  // namespace
}  // namespace nc
