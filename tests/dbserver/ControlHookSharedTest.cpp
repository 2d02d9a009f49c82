// What the control clients of one owner share about the maker's ZigBee devices: whose turn it is,
// how many wait for it, and the answers each device sent lately.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "dbserver/control/ControlHook.h"

namespace nc {
namespace {

using TTurn = TControlHookShared::TTurn;

TTurn tryTurn(TControlHookShared& shared, uint64_t device, size_t& waiting) {
    int64_t quietUntil = 0;
    return shared.BeginDeviceTurn(device, 0, quietUntil, waiting);
}

TEST(ControlHookSharedTest, ADeviceWithFourCommandsWaitingRefusesMoreAtOnceAndHoldsUpNoOtherDevice) {
    TControlHookShared shared;
    size_t waiting = 0;
    ASSERT_EQ(tryTurn(shared, 1, waiting), TTurn::Taken);
    std::vector<std::jthread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&shared] {
            int64_t quietUntil = 0;
            size_t ahead = 0;
            if (shared.BeginDeviceTurn(1, 60000, quietUntil, ahead) == TTurn::Taken) shared.EndDeviceTurn(1);
        });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (shared.WaitingTurns(1) < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(tryTurn(shared, 1, waiting), TTurn::Busy);
    EXPECT_EQ(waiting, 4u);
    EXPECT_EQ(tryTurn(shared, 2, waiting), TTurn::Taken);
    // The turn goes round the waiters; then the device is free again, and keeps what it may still answer.
    shared.EndDeviceTurn(1, 12345);
    waiters.clear();
    int64_t quietUntil = 0;
    EXPECT_EQ(shared.BeginDeviceTurn(1, 0, quietUntil, waiting), TTurn::Taken);
    EXPECT_EQ(quietUntil, 0) << "a waiter's turn took the late answers' time, and ended without one";
}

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
