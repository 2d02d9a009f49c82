#include "platform/Fiber.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/FiberLoop.h"
#include "platform/MainLoop.h"
#include "platform/NativeStack.h"
#include "tests/support/Eventually.h"

namespace nc {
namespace {

TEST(Fiber, RunsUntilItSuspendsAndGoesOnWhereItWas) {
    std::vector<std::string> steps;
    TFiber* inside = nullptr;
    TFiber fiber([&] {
        inside = TFiber::Current();
        int local = 1;
        steps.push_back("first " + std::to_string(local));
        TFiber::Suspend();
        ++local;
        steps.push_back("second " + std::to_string(local));
        TFiber::Suspend();
        steps.push_back("last");
    });
    EXPECT_FALSE(fiber.Started());
    fiber.Resume();
    EXPECT_EQ(inside, &fiber);
    EXPECT_EQ(TFiber::Current(), nullptr);
    steps.push_back("thread");
    fiber.Resume();
    EXPECT_FALSE(fiber.Finished());
    fiber.Resume();
    EXPECT_TRUE(fiber.Finished());
    EXPECT_EQ(steps, (std::vector<std::string>{"first 1", "thread", "second 2", "last"}));
}

// Exceptions thrown and caught inside fibers, each suspended between its try blocks, keep to
// their own fiber; the sanitizers see each switch.
TEST(Fiber, ExceptionsInsideFibersStayTheirs) {
    std::vector<std::unique_ptr<TFiber>> fibers;
    std::vector<std::string> caught(8);
    for (int i = 0; i < 8; ++i)
        fibers.push_back(std::make_unique<TFiber>([&caught, i] {
            for (int round = 0; round < 3; ++round) {
                try {
                    TFiber::Suspend();
                    throw std::runtime_error("fiber " + std::to_string(i) + " round " + std::to_string(round));
                } catch (const std::exception& e) {
                    caught[size_t(i)] = e.what();
                }
            }
        }));
    while (!fibers.front()->Finished())
        for (auto& f : fibers) f->Resume();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(caught[size_t(i)], "fiber " + std::to_string(i) + " round 2");
}

TEST(Fiber, NativeStackLimitIsTheFibersOwn) {
    const char* limit = nullptr;
    const char* low = nullptr;
    const char* here = nullptr;
    TFiber fiber([&] {
        here = NativeStackHere();
        limit = NativeStackLimit(4096);
    });
    low = fiber.StackLow();
    fiber.Resume();
    EXPECT_EQ(limit, low + 4096);
    EXPECT_GT(here, low);
    EXPECT_LT(here, low + fiber.StackSize());
}

TEST(Fiber, ADeepStackFitsInTheDefaultSize) {
    // About 600 KiB of frames: what a fiber may use before it reaches the guard.
    std::function<int(int)> deep = [&](int n) -> int {
        volatile char frame[1024];
        frame[0] = char(n);
        return n == 0 ? frame[0] : deep(n - 1) + frame[0];
    };
    int result = -1;
    TFiber fiber([&] { result = deep(600); });
    fiber.Resume();
    EXPECT_TRUE(fiber.Finished());
    EXPECT_GE(result, 0);
}

// A fiber loop on a thread of its own, as a program's runner holds one.
class FiberLoopTest : public ::testing::Test {
protected:
    void TearDown() override { stop(); }
    // The loop and its fibers end where what start returns goes: declared after what the fibers
    // use, it ends them before that goes, also when a failed assertion ends the test early.
    [[nodiscard]] auto start(IClock& clock = MonotonicClock()) {
        loop_ = std::make_unique<TMainLoop>(clock);
        fibers_ = std::make_unique<TFiberLoop>(*loop_);
        thread_ = std::thread([this] {
            loop_->adoptThread();
            loop_->run();
            fibers_->Stop();
        });
        test::eventually([&] { return loop_->isLoopThread() == false && started(); });
        return test::TAtEnd([this] { stop(); });
    }
    bool started() {
        std::atomic<bool> ran{false};
        loop_->post([&] { ran = true; });
        return test::eventually([&] { return ran.load(); });
    }
    void stop() {
        if (!thread_.joinable()) return;
        loop_->quit();
        thread_.join();
        fibers_.reset();
        loop_.reset();
    }
    TManualClock manual_{1000};
    std::unique_ptr<TMainLoop> loop_;
    std::unique_ptr<TFiberLoop> fibers_;
    std::thread thread_;
};

// A thousand fibers each wait for their own socket on the loop's one thread; a byte to one wakes
// that one alone. The waits are counted as they come: how long a machine takes to set up a
// thousand stacks (the sanitizers' own bookkeeping of each) is no part of what is tested.
TEST_F(FiberLoopTest, ManyWaitsOnSocketsCostOneThread) {
    constexpr int N = 1000;
    std::vector<std::array<int, 2>> pairs(N, {-1, -1});
    const test::TAtEnd closePairs([&] {
        for (auto& p : pairs)
            for (int fd : p)
                if (fd >= 0) close(fd);
    });
    for (auto& p : pairs) ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, p.data()), 0);
    std::atomic<int> waiting{0}, woken{0}, elsewhere{0};
    std::vector<std::atomic<int>> who(N);
    std::atomic<std::thread::id> thread{};
    const auto running = start();
    for (int i = 0; i < N; ++i)
        fibers_->Spawn([&, i] {
            std::thread::id first{};
            if (!thread.compare_exchange_strong(first, std::this_thread::get_id()) &&
                first != std::this_thread::get_id())
                ++elsewhere;
            ++waiting;
            // A deadline far beyond what setting up the others may take.
            const bool ready = MonotonicClock().WaitReadable(pairs[size_t(i)][0], 600000);
            who[size_t(i)] = ready ? 1 : -1;
            ++woken;
        });
    ASSERT_TRUE(test::eventuallyReaches([&] { return waiting.load(); }, N));
    EXPECT_EQ(fibers_->Count(), size_t(N));
    ASSERT_EQ(write(pairs[7][1], "x", 1), 1);
    ASSERT_TRUE(test::eventually([&] { return woken.load() == 1; }));
    EXPECT_EQ(who[7].load(), 1);
    for (int i = 0; i < N; ++i) {
        if (i != 7) {
            ASSERT_EQ(write(pairs[size_t(i)][1], "x", 1), 1);
        }
    }
    ASSERT_TRUE(test::eventuallyReaches([&] { return woken.load(); }, N));
    for (auto& w : who) EXPECT_EQ(w.load(), 1);
    EXPECT_TRUE(test::eventuallyReaches([&] { return fibers_->Count(); }, 0));
    EXPECT_NE(thread.load(), std::this_thread::get_id());
    EXPECT_EQ(elsewhere.load(), 0);
}

// Deadlines are the loop's clock: moved by hand, the fibers wake in the order of their deadlines.
TEST_F(FiberLoopTest, DeadlinesFollowTheLoopsClock) {
    TManualClock& clock = manual_;
    std::mutex lock;
    std::vector<int> order;
    std::atomic<int> waiting{0};
    const auto running = start(clock);
    for (int i : {3, 1, 2})
        fibers_->Spawn([&, i] {
            ++waiting;
            const TWaitResult r = clock.WaitUntil(-1, false, 1000 + i * 100);
            std::lock_guard g(lock);
            order.push_back(r == TWaitResult::Timeout ? i : -i);
        });
    ASSERT_TRUE(test::eventually([&] { return waiting.load() == 3; }));
    clock.Advance(150);
    ASSERT_TRUE(test::eventually([&] {
        std::lock_guard g(lock);
        return order.size() == 1;
    }));
    clock.Advance(1000);
    ASSERT_TRUE(test::eventually([&] { return fibers_->Count() == 0; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// A clock that moves on by StepMs at every read made inside a fiber: a real clock does so while the
// thread that reads it is held up between two reads.
class TSteppingClock final : public IClock {
public:
    static constexpr int64_t StepMs = 50;
    int64_t NowMs() const override { return TFiber::Current() ? now_.fetch_add(StepMs) : now_.load(); }
    void Set(int64_t ms) { now_ = ms; }

private:
    mutable std::atomic<int64_t> now_{1000};
};

// A wait ends when the loop's clock reaches its deadline, however far the clock moved while the
// wait was set up, and not before. The loop runs on the test's thread, a pass at a time.
TEST(FiberLoop, ADeadlineHoldsWhileTheClockMovesBetweenReads) {
    TSteppingClock clock;
    TMainLoop loop(clock);
    const std::vector<int64_t> deadlines = {2000, 5000, 5001};
    std::vector<int> ended(deadlines.size(), -1);
    TFiberLoop fibers(loop);
    for (size_t i = 0; i < deadlines.size(); ++i)
        fibers.Spawn([&, i] { ended[i] = int(clock.WaitUntil(-1, false, deadlines[i])); });
    loop.runOnce(0);
    ASSERT_EQ(fibers.Count(), deadlines.size());  // their set-up moved the clock short of 2,000
    for (size_t i = 0; i < deadlines.size(); ++i) {
        clock.Set(deadlines[i] - 1);
        loop.runOnce(0);
        EXPECT_EQ(ended[i], -1) << "ended before its deadline " << deadlines[i];
        clock.Set(deadlines[i]);
        loop.runOnce(0);
        EXPECT_EQ(ended[i], int(TWaitResult::Timeout)) << "deadline " << deadlines[i];
    }
}

// A fiber's call on another thread's loop waits suspended: the fiber loop serves other fibers
// meanwhile, and the result or the exception comes back to the fiber.
TEST_F(FiberLoopTest, InvokeOnAnotherLoopSuspendsTheFiberAlone) {
    TMainLoop other;
    std::atomic<bool> release{false};
    std::atomic<int> result{0};
    std::string error;
    std::atomic<bool> otherFiberRan{false};
    const auto running = start();
    std::thread otherThread([&] {
        other.adoptThread();
        while (!other.quitting()) other.runOnce(5);
        other.shutdown();
    });
    // First: a fiber's call that the other loop holds is let go.
    const test::TAtEnd endOther([&] {
        release = true;
        other.quit();
        otherThread.join();
    });
    fibers_->Spawn([&] {
        result = other.invoke([&] {
            while (!release.load()) std::this_thread::yield();
            return 42;
        });
        try {
            other.invoke([]() -> int { throw Exception("refused there"); });
        } catch (const std::exception& e) {
            error = e.what();
        }
    });
    fibers_->Spawn([&] { otherFiberRan = true; });
    EXPECT_TRUE(test::eventually([&] { return otherFiberRan.load(); }));
    EXPECT_EQ(result.load(), 0);
    release = true;
    ASSERT_TRUE(test::eventually([&] { return fibers_->Count() == 0; }));
    EXPECT_EQ(result.load(), 42);
    EXPECT_EQ(error, "refused there");
}

// A wake from any thread ends a wait; one that comes before the fiber suspends is not lost.
TEST_F(FiberLoopTest, AWakeFromAnotherThreadEndsTheWait) {
    std::mutex lock;
    std::function<void()> wake;
    std::atomic<int> result{-1}, early{-1};
    const auto running = start();
    fibers_->Spawn([&] {
        const TWaitResult r = fibers_->WaitForWake(MonotonicClock().NowMs() + 60000, [&](std::function<void()> w) {
            std::lock_guard g(lock);
            wake = std::move(w);
        });
        result = int(r);
    });
    ASSERT_TRUE(test::eventually([&] {
        std::lock_guard g(lock);
        return bool(wake);
    }));
    std::thread([&] {
        std::lock_guard g(lock);
        wake();
        wake();  // a second call does nothing
    }).join();
    ASSERT_TRUE(test::eventually([&] { return result.load() != -1; }));
    EXPECT_EQ(result.load(), int(TWaitResult::Ready));
    // Early: the wake comes inside arm, before the fiber suspends.
    fibers_->Spawn([&] {
        early = int(fibers_->WaitForWake(-1, [](std::function<void()> w) { w(); }));
    });
    ASSERT_TRUE(test::eventually([&] { return early.load() != -1; }));
    EXPECT_EQ(early.load(), int(TWaitResult::Ready));
}

// Stop unwinds every waiting fiber (its objects are destroyed) and a call another loop owes a fiber
// ends with that loop's shutdown; Spawn after Stop runs nothing.
TEST_F(FiberLoopTest, StopUnwindsWaitingFibers) {
    auto other = std::make_unique<TMainLoop>();  // never run: its calls wait until it shuts down
    std::atomic<int> destroyed{0}, waiting{0};
    std::string invokeError;
    struct TCounted {
        std::atomic<int>& n;
        ~TCounted() { ++n; }
    };
    const auto running = start();
    std::jthread stopper;
    // First: the call the stop waits for ends.
    const test::TAtEnd shutOther([&] { other->shutdown(); });
    for (int i = 0; i < 5; ++i)
        fibers_->Spawn([&] {
            TCounted c{destroyed};
            ++waiting;
            MonotonicClock().WaitUntil(-1, false, -1);  // forever
            ADD_FAILURE() << "a wait of a stopped loop returned";
        });
    fibers_->Spawn([&] {
        TCounted c{destroyed};
        ++waiting;
        try {
            other->invoke([] { return 1; });
        } catch (const std::exception& e) {
            invokeError = e.what();
        }
    });
    ASSERT_TRUE(test::eventually([&] { return waiting.load() == 6; }));
    stopper = std::jthread([&] { stop(); });
    ASSERT_TRUE(test::eventually([&] { return destroyed.load() == 5; }));
    other->shutdown();
    stopper.join();
    EXPECT_EQ(destroyed.load(), 6);
    EXPECT_EQ(invokeError, "The main loop has stopped");
}

}  // namespace
}  // namespace nc
