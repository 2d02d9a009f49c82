// What the control clients of one owner share about the ZigBee devices: whose turn it is, who waits
// for it (threads and fibers alike) and who gave up their place to whom, and the answers each
// device sent lately.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <thread>
#include <vector>

#include "dbserver/control/ControlHook.h"
#include "platform/FiberLoop.h"
#include "platform/MainLoop.h"
#include "tests/support/Eventually.h"

namespace nc {
namespace {

using TTurn = TControlHookShared::TTurn;
using TRequest = TControlHookShared::TTurnRequest;

TTurn tryTurn(TControlHookShared& shared, const TRequest& request, size_t& waiting) {
    int64_t quietUntil = 0;
    return shared.BeginDeviceTurn(request, MonotonicClock(), 0, quietUntil, waiting);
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
        const size_t index = results_.size() - 1;
        threads_.emplace_back([this, request, result, index] {
            int64_t quietUntil = 0;
            size_t waiting = 0;
            const TTurn turn = shared_.BeginDeviceTurn(request, MonotonicClock(), 60000, quietUntil, waiting);
            if (turn == TTurn::Taken) {
                std::lock_guard lock(orderLock_);
                order_.push_back(index);
            }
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
    // The waiters in the order they took their turns.
    std::vector<size_t> Order() {
        std::lock_guard lock(orderLock_);
        return order_;
    }

private:
    TControlHookShared& shared_;
    std::mutex orderLock_;
    std::vector<size_t> order_;
    std::vector<std::shared_ptr<std::atomic<int>>> results_;
    std::vector<std::jthread> threads_;
};

TEST(ControlHookSharedTest, ADeviceJudgedSilentWithFourCommandsWaitingRefusesMoreAtOnceAndHoldsUpNoOtherDevice) {
    TControlHookShared shared;
    ASSERT_EQ(tryTurn(shared, 1), TTurn::Taken);
    shared.TryUnanswered(1);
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
    EXPECT_EQ(shared.BeginDeviceTurn({1}, MonotonicClock(), 0, quietUntil, waiting), TTurn::Taken);
    EXPECT_EQ(quietUntil, 0) << "a waiter's turn took the late answers' time, and ended without one";
}

// A device is refused only once judged silent. Commands that came before (a burst of them while its
// first answer was awaited) wait; when a try goes unanswered the oldest MaxWaitingTurns keep their
// places and the newer ones are refused, as they would have been had it been judged silent already.
// Heard again, it is refused nothing.
TEST(ControlHookSharedTest, OnlyADeviceJudgedSilentIsRefusedAndItsLineKeepsTheOldest) {
    TControlHookShared shared;
    ASSERT_EQ(tryTurn(shared, 1), TTurn::Taken);
    TWaiters waiters(shared);
    for (int i = 0; i < 10; ++i) waiters.Start({1});
    EXPECT_EQ(waiters.Finished(), 0u) << "a device not judged silent refuses nothing";
    EXPECT_EQ(shared.WaitingTurns(1), 10u);
    shared.TryUnanswered(1);
    ASSERT_TRUE(test::eventually([&] { return waiters.Finished() == 6; }));
    for (int i = 4; i < 10; ++i) EXPECT_EQ(waiters.Result(i), int(TTurn::Busy)) << i;
    size_t waiting = 0;
    EXPECT_EQ(tryTurn(shared, {1}, waiting), TTurn::Busy);
    EXPECT_EQ(waiting, 4u);
    shared.Heard(1);  // it answers again
    for (int i = 10; i < 14; ++i) waiters.Start({1});
    EXPECT_EQ(shared.WaitingTurns(1), 8u);
    shared.EndDeviceTurn(1);
    waiters.Join();
    for (int i : {0, 1, 2, 3, 10, 11, 12, 13}) EXPECT_EQ(waiters.Result(i), int(TTurn::Taken)) << i;
    EXPECT_EQ(waiters.Order(), (std::vector<size_t>{0, 1, 2, 3, 10, 11, 12, 13}));
    EXPECT_EQ(shared.WaitingTurns(1), 0u);
}

// A long line at a device that answers goes through at the device's pace: each turn that ends gives
// those still waiting their full wait again. At a device judged silent nothing moves the wait on.
TEST(ControlHookSharedTest, TheLineOfADeviceThatAnswersRunsOutNoWaitWhileItMoves) {
    for (const bool silent : {false, true}) {
        TManualClock clock(0);
        TMainLoop loop(clock);
        TFiberLoop fibers(loop);
        TControlHookShared shared;
        ASSERT_EQ(tryTurn(shared, 1), TTurn::Taken);
        if (silent) shared.TryUnanswered(1);
        constexpr int64_t Wait = 30000, Turn = 20000;
        std::vector<int> results(3, -1);
        for (size_t i = 0; i < results.size(); ++i)
            fibers.Spawn([&, i] {
                int64_t quietUntil = 0;
                size_t waiting = 0;
                results[i] = int(shared.BeginDeviceTurn({1}, clock, Wait, quietUntil, waiting));
            });
        while (shared.WaitingTurns(1) < results.size()) loop.runOnce(0);
        for (size_t i = 0; i < results.size(); ++i) {
            loop.advance(Turn);  // each command takes its time
            loop.runOnce(0);
            shared.EndDeviceTurn(1);
            loop.runOnce(0);
        }
        const int taken = int(TTurn::Taken), timedOut = int(TTurn::TimedOut);
        EXPECT_EQ(results, silent ? (std::vector<int>{taken, timedOut, timedOut}) : (std::vector<int>{taken, taken, taken}))
            << (silent ? "silent" : "answering");
        fibers.Stop();
    }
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
        EXPECT_EQ(shared.WaitingTurns(1), 0u);
    }
}

// The newer command takes the place of the first it replaces, so that the commands to the device's
// other endpoints are not put behind it; the others it replaces leave.
TEST(ControlHookSharedTest, ANewerCommandTakesItsPlaceInTheLineNotTheEnd) {
    enum : uint8_t { Power = 1, Level = 2 };
    TControlHookShared shared;
    ASSERT_EQ(tryTurn(shared, 1), TTurn::Taken);
    TWaiters waiters(shared);
    waiters.Start({1, 1, Power, Power});          // 0: on/off of endpoint 1
    waiters.Start({1, 2, Level, Power | Level});  // 1: a level of endpoint 2
    waiters.Start({1, 1, Power, Power});          // 2: replaces 0 in its place
    waiters.Start({1, 2, Level, Power | Level});  // 3: replaces 1 in its place
    waiters.Start({1, 1, Power, Power});          // 4: replaces 2
    waitUntil([&] { return waiters.Finished() == 3; });
    EXPECT_EQ(shared.WaitingTurns(1), 2u);
    shared.EndDeviceTurn(1);
    waiters.Join();
    for (size_t i : {0u, 1u, 2u}) EXPECT_EQ(waiters.Result(i), int(TTurn::Superseded)) << i;
    EXPECT_EQ(waiters.Order(), (std::vector<size_t>{4, 3})) << "the endpoints keep their turns in the order they came";
}

// Nothing counts across devices: however many silent devices have commands under way and waiting,
// a device's command is taken at once, and so is a waiting one as soon as its own device is free.
TEST(ControlHookSharedTest, SilentDevicesHoldUpNoOtherDevice) {
    TControlHookShared shared;
    constexpr uint64_t Silent = 200;
    for (uint64_t d = 1; d <= Silent; ++d) ASSERT_EQ(tryTurn(shared, d), TTurn::Taken);
    TWaiters waiters(shared);
    for (uint64_t d = 1; d <= 10; ++d)
        for (int i = 0; i < int(TControlHookShared::MaxWaitingTurns); ++i) waiters.Start({d});
    EXPECT_EQ(tryTurn(shared, Silent + 1), TTurn::Taken);
    shared.EndDeviceTurn(Silent + 1);
    EXPECT_EQ(tryTurn(shared, Silent + 1), TTurn::Taken);
    shared.EndDeviceTurn(7);
    waitUntil([&] { return waiters.Finished() == TControlHookShared::MaxWaitingTurns; });
    for (uint64_t d = 1; d <= Silent; ++d)
        if (d != 7) shared.EndDeviceTurn(d);
    waiters.Join();
}

// Turns are waited for suspended in the fibers of a loop, beside threads: a thousand commands to
// ten devices that answer go through on one thread in the order they came to each device, and at a
// stop the fibers still waiting leave the line.
TEST(ControlHookSharedTest, FibersWaitForTurnsOnTheirLoopsThreadAndLeaveTheLineAtAStop) {
    TControlHookShared shared;
    TMainLoop loop;
    TFiberLoop fibers(loop);
    constexpr int Devices = 10, PerDevice = 100;
    for (uint64_t d = 1; d <= Devices; ++d) {
        ASSERT_EQ(tryTurn(shared, d), TTurn::Taken);
        shared.Heard(d);
    }
    std::vector<std::vector<int>> order(Devices + 1);
    int ended = 0;
    for (int i = 0; i < PerDevice; ++i)
        for (uint64_t d = 1; d <= Devices; ++d)
            fibers.Spawn([&, d, i] {
                int64_t quietUntil = 0;
                size_t waiting = 0;
                if (shared.BeginDeviceTurn({d}, MonotonicClock(), 60000, quietUntil, waiting) == TTurn::Taken) {
                    order[d].push_back(i);
                    MonotonicClock().Pause(0);  // the turn lasts a wait, as a command's does
                    shared.EndDeviceTurn(d);
                }
                ++ended;
            });
    while (shared.WaitingTurns(Devices) < size_t(PerDevice)) loop.runOnce(10);
    EXPECT_EQ(fibers.Count(), size_t(Devices * PerDevice));
    for (uint64_t d = 1; d < Devices; ++d) shared.EndDeviceTurn(d);
    while (ended < (Devices - 1) * PerDevice) loop.runOnce(10);
    std::vector<int> inOrder(PerDevice);
    for (int i = 0; i < PerDevice; ++i) inOrder[size_t(i)] = i;
    for (uint64_t d = 1; d < Devices; ++d) EXPECT_EQ(order[d], inOrder) << d;
    // The last device never answers: its fibers are still in line when the loop stops.
    fibers.Stop();
    EXPECT_EQ(fibers.Count(), 0u);
    EXPECT_EQ(shared.WaitingTurns(Devices), 0u);
    EXPECT_TRUE(order[Devices].empty());
}

TEST(ControlHookSharedTest, ACopyIsTheSameCommandAndNumberHeardAgainWithinTheWindowOfTheLastTimeItWasHeard) {
    TControlHookShared shared;
    using enum TControlHookShared::TAnswerSeen;
    constexpr uint8_t ACK = 128, NAK = 129;
    constexpr int64_t Window = TControlHookShared::CopyWindowMs;
    int64_t now = 1000;
    EXPECT_EQ(shared.RecordAnswer(7, ACK, 5, now), New);
    EXPECT_EQ(shared.RecordAnswer(7, ACK, 5, now + 100), Copy);
    EXPECT_EQ(shared.RecordAnswer(7, NAK, 5, now), New);
    EXPECT_EQ(shared.RecordAnswer(8, ACK, 5, now), New);
    // Each copy renews it, as a radio repeating it every try does.
    now += 100;
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(shared.RecordAnswer(7, ACK, 5, now + i * (Window - 1)), Copy);
    now += 6 * (Window - 1);
    // Seconds after it was last heard it may be a late copy, or the device's own after it restarted
    // its numbering: the window cannot tell.
    EXPECT_EQ(shared.RecordAnswer(7, ACK, 5, now + Window), Repeat);
    EXPECT_EQ(shared.RecordAnswer(7, ACK, 6, now + Window + 300), New);
    EXPECT_EQ(shared.RecordAnswer(7, ACK, 6, now + Window + 400), Copy);
    EXPECT_EQ(shared.RecordAnswer(7, ACK, 6, now + Window + 400 + TControlHookShared::RememberMs), New);
    // Only the latest answers are kept.
    now += Window + 1000 + TControlHookShared::RememberMs;
    for (uint8_t n = 10; n < 10 + TControlHookShared::RememberedAnswers; ++n) EXPECT_EQ(shared.RecordAnswer(7, ACK, n, now), New);
    EXPECT_EQ(shared.RecordAnswer(7, ACK, 6, now), New);
    EXPECT_EQ(shared.RecordAnswer(7, ACK, 10 + TControlHookShared::RememberedAnswers - 1, now), Copy);
}

}  // namespace
}  // namespace nc
