// What the control clients of one owner share about the maker's ZigBee devices: the answers each
// device sent lately.
#include <gtest/gtest.h>

#include "dbserver/control/ControlHook.h"

namespace nc {
namespace {

TEST(ControlHookSharedTest, AnAnswerHeardBeforeIsKnownByItsCommandAndNumberForAWhileAndAmongTheLatest) {
    TControlHookShared shared;
    constexpr uint8_t ACK = 128, NAK = 129;
    int64_t now = 1000;
    EXPECT_FALSE(shared.AnswerHeardBefore(7, ACK, 5, now));
    EXPECT_TRUE(shared.AnswerHeardBefore(7, ACK, 5, now + 100));
    EXPECT_FALSE(shared.AnswerHeardBefore(7, NAK, 5, now));
    EXPECT_FALSE(shared.AnswerHeardBefore(8, ACK, 5, now));
    // Each copy renews it; long enough after the last, the number is a new answer again (the device's
    // counter has come round).
    now += TControlHookShared::AnswerMemoryMs;
    EXPECT_TRUE(shared.AnswerHeardBefore(7, ACK, 5, now));
    EXPECT_FALSE(shared.AnswerHeardBefore(7, ACK, 5, now + TControlHookShared::AnswerMemoryMs + 1));
    // Only the latest answers are kept.
    for (uint8_t n = 10; n < 10 + TControlHookShared::RememberedAnswers; ++n)
        EXPECT_FALSE(shared.AnswerHeardBefore(7, ACK, n, now + 50000));
    EXPECT_FALSE(shared.AnswerHeardBefore(7, ACK, 5, now + 50000));
    EXPECT_TRUE(shared.AnswerHeardBefore(7, ACK, 10 + TControlHookShared::RememberedAnswers - 1, now + 50000));
}

}  // namespace
}  // namespace nc
