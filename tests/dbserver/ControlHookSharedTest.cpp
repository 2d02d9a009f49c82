// What the control clients of one owner share about the maker's ZigBee devices: whose turn it is,
// who waits for it and who gave up their place, how many threads the devices hold, whether the
// coordinator answers at all, and the answers each device sent lately.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "dbserver/control/ControlHook.h"

namespace nc {
namespace {

using TTurn = TControlHookShared::TTurn;
using TRequest = TControlHookShared::TTurnRequest;

TTurn tryTurn(TControlHookShared& shared, const TRequest& request, size_t& waiting) {
    int64_t quietUntil = 0;
    return shared.BeginDeviceTurn(request, 0, quietUntil, waiting);
}
TTurn tryTurn(TControlHookShared& shared, uint64_t device) {
    size_t waiting = 0;
    return tryTurn(shared, {device}, waiting);
}

void waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(done());
}

// Commands that wait for their device's turn on threads of their own; each ends its turn at once.
class TWaiters {
public:
    explicit TWaiters(TControlHookShared& shared) : shared_(shared) {}
    ~TWaiters() { threads_.clear(); }
    // Starts a waiter and returns once it waits, or once its coming ended a wait or its own.
    void Start(const TRequest& request) {
        const size_t before = shared_.WaitingTurns(request.Device) + Finished();
        auto result = std::make_shared<std::atomic<int>>(-1);
        results_.push_back(result);
        threads_.emplace_back([this, request, result] {
            int64_t quietUntil = 0;
            size_t waiting = 0;
            const TTurn turn = shared_.BeginDeviceTurn(request, 60000, quietUntil, waiting);
            if (turn == TTurn::Taken) shared_.EndDeviceTurn(request.Device);
            *result = int(turn);
        });
        waitUntil([&] { return shared_.WaitingTurns(request.Device) + Finished() > before; });
    }
    size_t Finished() const {
        size_t n = 0;
        for (const auto& r : results_) n += *r >= 0;
        return n;
    }
    // What the i-th waiter's turn came to; -1 while it waits.
    int Result(size_t i) const { return *results_[i]; }
    void Join() { threads_.clear(); }

private:
    TControlHookShared& shared_;
    std::vector<std::shared_ptr<std::atomic<int>>> results_;
    std::vector<std::jthread> threads_;
};

TEST(ControlHookSharedTest, ADeviceNotHeardWithFourCommandsWaitingRefusesMoreAtOnceAndHoldsUpNoOtherDevice) {
    TControlHookShared shared;
    ASSERT_EQ(tryTurn(shared, 1), TTurn::Taken);
    TWaiters waiters(shared);
    for (int i = 0; i < 4; ++i) waiters.Start({1});
    size_t waiting = 0;
    EXPECT_EQ(tryTurn(shared, {1}, waiting), TTurn::Busy);
    EXPECT_EQ(waiting, 4u);
    EXPECT_EQ(tryTurn(shared, 2), TTurn::Taken);
    // The turn goes round the waiters; then the device is free again, and keeps what it may still answer.
    shared.EndDeviceTurn(1, 12345);
    waiters.Join();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(waiters.Result(i), int(TTurn::Taken));
    int64_t quietUntil = 0;
    EXPECT_EQ(shared.BeginDeviceTurn({1}, 0, quietUntil, waiting), TTurn::Taken);
    EXPECT_EQ(quietUntil, 0) << "a waiter's turn took the late answers' time, and ended without one";
}

TEST(ControlHookSharedTest, ADeviceThatAnswersIsNeverRefusedAsBusy) {
    TControlHookShared shared;
    ASSERT_EQ(tryTurn(shared, 1), TTurn::Taken);
    shared.Heard(1, 0);
    TWaiters waiters(shared);
    for (int i = 0; i < 6; ++i) waiters.Start({1});
    shared.TryUnanswered(1, 0, 2000);  // a try went unanswered: no longer heard answering
    size_t waiting = 0;
    EXPECT_EQ(tryTurn(shared, {1}, waiting), TTurn::Busy);
    shared.Heard(1, 0);  // it answers again
    for (int i = 6; i < 10; ++i) waiters.Start({1});
    EXPECT_EQ(shared.WaitingTurns(1), 10u);
    shared.EndDeviceTurn(1);
    waiters.Join();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(waiters.Result(i), int(TTurn::Taken));
    EXPECT_EQ(shared.DeviceCommands(), 0u);
}

TEST(ControlHookSharedTest, ANewerCommandTakesThePlaceOfThoseWaitingToSetTheSameStateOfTheSameEndpoint) {
    enum : uint8_t { Power = 1, Level = 2, Colour = 4 };
    struct TCase {
        TRequest Waiting;
        TRequest Newer;
        bool Superseded;
    } cases[] = {
        {{1, 1, Power, Power}, {1, 1, Power, Power}, true},
        {{1, 1, Power, Power}, {1, 1, Level, Power | Level}, true},
        {{1, 1, Level, Power | Level}, {1, 1, Power, Power}, false},  // on or off keeps the level to set
        {{1, 1, Colour, Colour}, {1, 1, Level, Power | Level}, false},
        {{1, 1, Power, Power}, {1, 2, Power, Power}, false},  // another endpoint
        {{1, 1, 0, 0}, {1, 1, Power, Power}, false},           // a toggle, a step: each counts
    };
    for (const TCase& c : cases) {
        TControlHookShared shared;
        ASSERT_EQ(tryTurn(shared, 1), TTurn::Taken);
        TWaiters waiters(shared);
        waiters.Start(c.Waiting);
        waiters.Start(c.Newer);
        if (c.Superseded) waitUntil([&] { return waiters.Result(0) >= 0; });
        EXPECT_EQ(waiters.Result(0), c.Superseded ? int(TTurn::Superseded) : -1);
        EXPECT_EQ(shared.WaitingTurns(1), c.Superseded ? 1u : 2u);
        shared.EndDeviceTurn(1);
        waiters.Join();
        EXPECT_EQ(waiters.Result(1), int(TTurn::Taken));
        EXPECT_EQ(shared.DeviceCommands(), 0u);
    }
}

TEST(ControlHookSharedTest, TheDevicesHoldAtMostTheirShareOfThreadsAndADeviceWithNoCommandOutFindsRoom) {
    TControlHookShared shared;
    constexpr size_t UnderWay = TControlHookShared::MaxCommandsUnderWay;
    constexpr size_t Waiting = TControlHookShared::MaxCommandsWaiting;
    // The silent devices' later commands fill the room for waiting ones ...
    uint64_t device = 1;
    for (; device < UnderWay; ++device) ASSERT_EQ(tryTurn(shared, device), TTurn::Taken);
    TWaiters waiters(shared);
    for (uint64_t d = 1; d <= Waiting; ++d) waiters.Start({d});
    size_t held = 0;
    EXPECT_EQ(tryTurn(shared, {1}, held), TTurn::AllWaiting);
    EXPECT_EQ(held, Waiting);
    // ... and leave a device's first command room to go.
    EXPECT_EQ(tryTurn(shared, device), TTurn::Taken);
    EXPECT_EQ(tryTurn(shared, {device + 1}, held), TTurn::AllUnderWay);
    EXPECT_EQ(held, UnderWay);
    EXPECT_EQ(shared.DeviceCommands(), UnderWay + Waiting);
    for (uint64_t d = 1; d <= UnderWay; ++d) shared.EndDeviceTurn(d);
    waiters.Join();
    EXPECT_EQ(shared.DeviceCommands(), 0u);
    EXPECT_EQ(tryTurn(shared, device + 1), TTurn::Taken);
}

TEST(ControlHookSharedTest, ALineThatStoppedAnsweringAsAWholeCarriesOneCommandAtATimeUntilItAnswersAgain) {
    TControlHookShared shared;
    constexpr int64_t Silent = TControlHookShared::LineSilentMs;
    bool probe = false;
    int64_t silentMs = 0;
    for (uint64_t d = 1; d < TControlHookShared::LineSilentDevices; ++d) shared.TryUnanswered(d, 1000, 3000);
    ASSERT_TRUE(shared.LineMayCarry(1000 + Silent * 10, probe, silentMs)) << "a few silent devices are no outage";
    EXPECT_FALSE(probe);
    shared.TryUnanswered(TControlHookShared::LineSilentDevices, 5000, 5100);
    EXPECT_TRUE(shared.LineMayCarry(1000 + Silent - 1, probe, silentMs));
    EXPECT_FALSE(probe);
    ASSERT_TRUE(shared.LineMayCarry(1000 + Silent, probe, silentMs));
    EXPECT_TRUE(probe);
    EXPECT_FALSE(shared.LineMayCarry(1000 + Silent + 500, probe, silentMs));
    EXPECT_EQ(silentMs, Silent + 500);
    shared.EndProbe();
    ASSERT_TRUE(shared.LineMayCarry(1000 + Silent + 600, probe, silentMs));
    EXPECT_TRUE(probe);
    shared.Heard(77, 1000 + Silent + 650);  // anything from the network
    EXPECT_TRUE(shared.LineMayCarry(1000 + Silent + 700, probe, silentMs));
    EXPECT_FALSE(probe);
    shared.EndProbe();
    EXPECT_TRUE(shared.LineMayCarry(1000 + Silent * 3, probe, silentMs));
    EXPECT_FALSE(probe);
    // Tries that went out before the network was last heard count its silence from then.
    const int64_t heardAt = 1000 + Silent + 650;
    for (uint64_t d = 1; d <= TControlHookShared::LineSilentDevices; ++d)
        shared.TryUnanswered(d, heardAt - 500, heardAt + 100);
    EXPECT_TRUE(shared.LineMayCarry(heardAt + Silent - 1, probe, silentMs));
    EXPECT_FALSE(probe);
    EXPECT_TRUE(shared.LineMayCarry(heardAt + Silent, probe, silentMs));
    EXPECT_TRUE(probe);
}

TEST(ControlHookSharedTest, ACopyIsTheSameCommandAndNumberHeardAgainWithinTheWindowOfTheLastTimeItWasHeard) {
    TControlHookShared shared;
    constexpr uint8_t ACK = 128, NAK = 129;
    constexpr int64_t Window = TControlHookShared::CopyWindowMs;
    int64_t now = 1000;
    EXPECT_FALSE(shared.RecordAnswerIsCopy(7, ACK, 5, now));
    EXPECT_TRUE(shared.RecordAnswerIsCopy(7, ACK, 5, now + 100));
    EXPECT_FALSE(shared.RecordAnswerIsCopy(7, NAK, 5, now));
    EXPECT_FALSE(shared.RecordAnswerIsCopy(8, ACK, 5, now));
    // Each copy renews it, as a radio repeating it every try does.
    now += 100;
    for (int i = 1; i <= 6; ++i) EXPECT_TRUE(shared.RecordAnswerIsCopy(7, ACK, 5, now + i * (Window - 1)));
    now += 6 * (Window - 1);
    // A device that restarted numbers its answers from the start again, seconds after its last.
    EXPECT_FALSE(shared.RecordAnswerIsCopy(7, ACK, 5, now + Window));
    EXPECT_FALSE(shared.RecordAnswerIsCopy(7, ACK, 6, now + Window + 300));
    EXPECT_TRUE(shared.RecordAnswerIsCopy(7, ACK, 6, now + Window + 400));
    // Only the latest answers are kept.
    now += Window + 1000;
    for (uint8_t n = 10; n < 10 + TControlHookShared::RememberedAnswers; ++n)
        EXPECT_FALSE(shared.RecordAnswerIsCopy(7, ACK, n, now));
    EXPECT_FALSE(shared.RecordAnswerIsCopy(7, ACK, 6, now));
    EXPECT_TRUE(shared.RecordAnswerIsCopy(7, ACK, 10 + TControlHookShared::RememberedAnswers - 1, now));
}

}  // namespace
}  // namespace nc
