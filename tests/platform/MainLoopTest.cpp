#include "platform/MainLoop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Eventually.h"

namespace nc {
namespace {

// Runs the loop on this thread until it quits, as run() does; false when it still runs after the
// bound (what should have ended it never came).
bool runsToItsQuit(TMainLoop& loop) {
    return test::eventually([&] {
        loop.runOnce(100);
        return loop.quitting();
    });
}

TEST(MainLoopTimers, FirstIntervalThenInterval) {
    TManualClock clock;
    TMainLoop loop(clock);
    std::vector<int64_t> firedAt;
    loop.addTimer(100, [&] { firedAt.push_back(clock.NowMs()); }, 30000);
    loop.advance(29999);
    EXPECT_TRUE(firedAt.empty());
    loop.advance(1);
    loop.advance(300);
    EXPECT_EQ(firedAt, (std::vector<int64_t>{30000, 30100, 30200, 30300}));
}

TEST(MainLoopTimers, ZeroFirstIntervalMeansInterval) {
    TManualClock clock;
    TMainLoop loop(clock);
    int runs = 0;
    loop.addTimer(600000, [&] { ++runs; });
    loop.advance(599999);
    EXPECT_EQ(runs, 0);
    loop.advance(1);
    EXPECT_EQ(runs, 1);
}

TEST(MainLoopTimers, StopInsideOwnCallback) {
    TManualClock clock;
    TMainLoop loop(clock);
    int runs = 0;
    TimerId id = 0;
    id = loop.addTimer(10, [&] {
        if (++runs == 3) loop.stopTimer(id);
    });
    loop.advance(1000);
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(loop.timerActive(id));
}

TEST(MainLoopTimers, SetIntervalRestartsFromNow) {
    TManualClock clock;
    TMainLoop loop(clock);
    std::vector<int64_t> firedAt;
    TimerId id = loop.addTimer(100, [&] { firedAt.push_back(clock.NowMs()); });
    loop.advance(50);
    loop.setInterval(id, 30);
    loop.advance(100);
    EXPECT_EQ(firedAt, (std::vector<int64_t>{80, 110, 140}));
}

TEST(MainLoopTimers, CallbackNeverReenters) {
    TManualClock clock;
    TMainLoop loop(clock);
    int depth = 0, maxDepth = 0, runs = 0;
    loop.addTimer(10, [&] {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        ++runs;
        clock.Advance(50);  // the callback takes longer than its interval
        loop.advance(0);    // and something runs the loop's due work inside it
        --depth;
    });
    loop.advance(100);
    EXPECT_EQ(maxDepth, 1);
    EXPECT_GT(runs, 0);
}

TEST(MainLoopTimers, ExceptionsReachTheErrorHandlerAndTheTimerGoesOn) {
    TManualClock clock;
    TMainLoop loop(clock);
    std::vector<std::string> errors;
    loop.setErrorHandler([&](const std::exception& e) { errors.push_back(e.what()); });
    int runs = 0;
    loop.addTimer(10, [&] {
        ++runs;
        throw Exception("boom");
    });
    loop.advance(30);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(errors, (std::vector<std::string>{"boom", "boom", "boom"}));
}

TEST(MainLoopTimers, RealClockTimerFires) {
    TMainLoop loop;
    int runs = 0;
    loop.addTimer(5, [&] {
        if (++runs == 3) loop.quit(7);
    });
    EXPECT_EQ(loop.run(), 7);
    EXPECT_EQ(runs, 3);
}

// A loop that sleeps on its own thread wakes when a clock moved by hand passes a timer's time.
TEST(MainLoopTimers, AManualClockMovedElsewhereWakesTheLoopThread) {
    TManualClock clock;
    TMainLoop loop(clock);
    std::atomic<int64_t> firedAt{-1};
    std::atomic<bool> adopted{false};
    std::jthread runner([&] {
        loop.adoptThread();
        loop.addTimer(60000, [&] {
            firedAt = clock.NowMs();
            loop.quit();
        });
        adopted = true;
        while (!loop.quitting()) loop.runOnce(-1);
    });
    // The quit wakes a loop the clock did not, also when an assertion ends the test.
    const test::TAtEnd stopped([&] { loop.quit(); });
    ASSERT_TRUE(test::eventually([&] { return adopted.load(); }));
    clock.Advance(59999);
    loop.invoke([] {});  // the loop has looked at the clock and gone back to sleep
    EXPECT_EQ(firedAt.load(), -1);
    clock.Advance(1);
    EXPECT_TRUE(test::eventually([&] { return firedAt != -1; })) << "moving the clock woke no loop";
    EXPECT_EQ(firedAt.load(), 60000);
}

TEST(MainLoopInvoke, RunsOnLoopThreadInOrderAndRethrows) {
    TMainLoop loop;
    const std::thread::id loopThread = std::this_thread::get_id();
    constexpr int kThreads = 8, kCalls = 200;
    std::vector<std::vector<int>> seen(kThreads);  // touched only on the loop thread
    std::atomic<int> wrongThread{0}, exceptionsSeen{0}, finished{0};
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                try {
                    int r = loop.invoke([&, t, i] {
                        if (std::this_thread::get_id() != loopThread) ++wrongThread;
                        seen[t].push_back(i);
                        if (i % 10 == 9) throw EConvertError("bad " + std::to_string(i));
                        return i * 2;
                    });
                    EXPECT_EQ(r, i * 2);
                } catch (const EConvertError& e) {
                    EXPECT_EQ(std::string(e.what()), "bad " + std::to_string(i));
                    EXPECT_EQ(e.ClassName(), "EConvertError");
                    ++exceptionsSeen;
                }
            }
            if (++finished == kThreads) loop.post([&] { loop.quit(); });
        });
    }
    loop.run();
    threads.clear();
    EXPECT_EQ(wrongThread.load(), 0);
    EXPECT_EQ(exceptionsSeen.load(), kThreads * kCalls / 10);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), size_t(kCalls));
        for (int i = 0; i < kCalls; ++i) EXPECT_EQ(seen[t][size_t(i)], i);
    }
}

TEST(MainLoopInvoke, OnLoopThreadRunsAtOnce) {
    TMainLoop loop;
    EXPECT_EQ(loop.invoke([] { return 42; }), 42);
}

// What the posted work of one pass leaves for its end runs once after all of it, and what that
// leaves runs in the same pass too.
TEST(MainLoopInvoke, EndOfBatchWorkRunsAfterThePassesPostedWork) {
    TMainLoop loop;
    std::vector<std::string> order;
    for (int i = 0; i < 3; ++i)
        loop.post([&, i] {
            order.push_back("work" + std::to_string(i));
            if (i == 0) loop.atEndOfBatch([&] {
                order.push_back("end");
                loop.atEndOfBatch([&] { order.push_back("end of end"); });
            });
        });
    loop.runOnce(0);
    EXPECT_EQ(order, (std::vector<std::string>{"work0", "work1", "work2", "end", "end of end"}));
    std::jthread([&] { EXPECT_THROW(loop.atEndOfBatch([] {}), Exception); }).join();
}

TEST(MainLoopInvoke, PendingInvokesFailAtShutdown) {
    TMainLoop loop;
    std::atomic<int> stopped{0};
    auto call = [&] {
        try {
            loop.invoke([] { return 1; });
        } catch (const EMainLoopStopped&) {
            ++stopped;
        }
    };
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(call);
    while (loop.pendingWork() < 4) std::this_thread::yield();  // nobody runs the loop
    loop.shutdown();
    threads.clear();
    EXPECT_EQ(stopped.load(), 4);
    std::jthread(call).join();  // and after shutdown a call fails at once
    EXPECT_EQ(stopped.load(), 5);
}

TEST(MainLoopDescriptors, ReadinessAndUnwatchInsideCallback) {
    TMainLoop loop;
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int calls = 0;
    loop.watch(fd, EPOLLIN, [&](uint32_t events) {
        EXPECT_TRUE(events & EPOLLIN);
        ++calls;
        loop.unwatch(fd);
        loop.quit();
    });
    std::jthread writer([fd] {
        uint64_t one = 1;
        EXPECT_EQ(write(fd, &one, sizeof one), 8);
    });
    EXPECT_TRUE(runsToItsQuit(loop)) << "the ready descriptor was not reported";
    EXPECT_EQ(calls, 1);
    writer.join();  // its write has returned before the descriptor goes
    close(fd);
}

// Two descriptors ready in one pass: the first callback closes the second and a new watch takes
// over the same descriptor number. The event reported for the old one must not reach the new watch.
TEST(MainLoopDescriptors, AReusedDescriptorGetsNoStaleEvent) {
    TMainLoop loop;
    int a = eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
    int b = eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
    int oldCalls = 0, newCalls = 0, first = 0;
    auto onReady = [&](int self, int other) {
        return [&, self, other](uint32_t) {
            if (first) {
                ++oldCalls;
                return;
            }
            first = self;
            loop.unwatch(self);
            loop.unwatch(other);
            close(other);
            int reused = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);  // not readable
            ASSERT_EQ(reused, other);
            loop.watch(reused, EPOLLIN, [&](uint32_t) { ++newCalls; });
        };
    };
    loop.watch(a, EPOLLIN, onReady(a, b));
    loop.watch(b, EPOLLIN, onReady(b, a));
    loop.runOnce(1000);
    EXPECT_NE(first, 0);
    EXPECT_EQ(oldCalls, 0);
    EXPECT_EQ(newCalls, 0);
    loop.unwatch(a == first ? b : a);
    close(a);
    close(b);
}

TEST(MainLoopDescriptors, WatchesAndTimersBelongToTheLoopThread) {
    TMainLoop loop;
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::jthread([&] {
        EXPECT_THROW(loop.watch(fd, EPOLLIN, [](uint32_t) {}), Exception);
        EXPECT_THROW(loop.unwatch(fd), Exception);
        EXPECT_THROW(loop.addTimer(10, [] {}), Exception);
        EXPECT_THROW(loop.stopTimer(1), Exception);
        loop.post([&] { loop.quit(); });  // posting is what other threads do
    }).join();
    EXPECT_TRUE(runsToItsQuit(loop));
    close(fd);
}

TEST(MainLoopSignals, DeliveredOnTheLoop) {
    TMainLoop loop;
    int got = 0;
    loop.watchSignals({SIGUSR1}, [&](int s) {
        got = s;
        loop.quit();
    });
    pthread_kill(pthread_self(), SIGUSR1);
    EXPECT_TRUE(runsToItsQuit(loop)) << "the signal did not reach its handler";
    EXPECT_EQ(got, SIGUSR1);

    // A handler that raises reaches the error handler; the loop goes on.
    std::string reported;
    loop.setErrorHandler([&](const std::exception& e) { reported = e.what(); });
    loop.watchSignals({SIGUSR1}, [&](int) { throw Exception("signal handler failed"); });
    pthread_kill(pthread_self(), SIGUSR1);
    loop.runOnce(1000);
    EXPECT_EQ(reported, "signal handler failed");
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    const timespec none{0, 0};
    while (sigtimedwait(&set, nullptr, &none) > 0) {
    }  // one the loop left pending must not end the program once unblocked
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace
}  // namespace nc

namespace nc {
namespace {

// A loop that sleeps on another thread until its next timer looks again when a manual clock moves.
// The clock moves only once the loop sleeps in its wait, so that a move that wakes nobody leaves it
// asleep.
TEST(ManualClock, MovingItWakesALoopAsleepOnAnotherThread) {
    TManualClock clock;
    TMainLoop loop(clock);
    std::atomic<int> fired{0};
    std::atomic<pid_t> sleeper{0};
    loop.addTimer(1000, [&] { ++fired; });
    std::jthread runner([&] {
        sleeper = gettid();
        loop.run();
    });
    const test::TAtEnd stop([&] {
        loop.quit();
        loop.post([] {});  // wakes it to see the quit
    });
    ASSERT_TRUE(test::eventually(
        [&] { return sleeper != 0 && test::blockedIn(sleeper, {SYS_epoll_wait, SYS_epoll_pwait}); }));
    clock.Advance(999);
    clock.Advance(1);
    EXPECT_TRUE(test::eventually([&] { return fired != 0; })) << "the loop slept on";
    EXPECT_EQ(fired, 1);
}

// What wait() returns on a thread of its own when act() runs while it sleeps; -1 when it still
// waits 20 s later, and release() then ends it.
template <class Wait, class Act, class Release>
int outcomeOfWait(Wait wait, Act act, Release release) {
    std::atomic<pid_t> waiting{0};
    std::atomic<int> outcome{-1};
    std::jthread waiter([&] {
        waiting = gettid();
        outcome = int(wait());
    });
    EXPECT_TRUE(test::eventually([&] { return outcome != -1 || test::blockedIn(waiting, {SYS_poll, SYS_ppoll}); }));
    act();
    if (test::eventually([&] { return outcome != -1; })) return outcome;
    release();
    return -1;
}

// A wait for a descriptor or a deadline ends when the descriptor is ready, when the cancel
// descriptor is, or when the clock reaches the deadline: on a manual clock, when it is moved there.
TEST(ManualClock, WaitsEndWhenTheClockReachesTheirDeadline) {
    TManualClock clock(5000);
    int pair[2];
    ASSERT_EQ(pipe2(pair, O_CLOEXEC), 0);
    auto makeReady = [&] { ASSERT_EQ(write(pair[1], "x", 1), 1); };
    EXPECT_EQ(outcomeOfWait([&] { return clock.WaitUntil(pair[0], false, 6000); },
                            [&] {
                                clock.Advance(999);
                                clock.Advance(1);
                            },
                            makeReady),
              int(TWaitResult::Timeout));
    makeReady();
    // Ready data counts even when the deadline has passed; the cancel descriptor ends a wait too.
    EXPECT_EQ(clock.WaitUntil(pair[0], false, 0), TWaitResult::Ready);
    EXPECT_EQ(MonotonicClock().WaitUntil(pair[0], false, 0), TWaitResult::Ready);
    EXPECT_EQ(outcomeOfWait([&] { return clock.WaitUntil(-1, false, 100000, pair[0]); }, [] {},
                            [&] { clock.Set(100000); }),
              int(TWaitResult::Cancelled));
    EXPECT_TRUE(clock.WaitReadable(pair[0], 0));
    close(pair[0]);
    close(pair[1]);
    int empty[2];
    ASSERT_EQ(pipe2(empty, O_CLOEXEC), 0);
    EXPECT_EQ(MonotonicClock().WaitUntil(empty[0], false, MonotonicClock().NowMs() + 5), TWaitResult::Timeout);
    EXPECT_FALSE(clock.WaitReadable(empty[0], 0));
    close(empty[0]);
    close(empty[1]);
}

}  // namespace
}  // namespace nc
