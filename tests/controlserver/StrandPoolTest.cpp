// The strands the extensions run on: the order their jobs run in, commands ahead of routine work,
// one job of a strand at a time, and a stop that ends hanging jobs.
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "controlserver/core/StrandPool.h"
#include "platform/AbortSignal.h"
#include "tests/controlserver/InterfaceTestSupport.h"

namespace nc {
namespace {

using test::eventually;

// What the jobs did, in order.
struct Trace {
    std::mutex lock;
    std::vector<std::string> done;
    std::function<void()> Job(std::string Name) {
        return [this, Name] {
            std::lock_guard l(lock);
            done.push_back(Name);
        };
    }
    std::vector<std::string> Get() {
        std::lock_guard l(lock);
        return done;
    }
};

TEST(StrandPool, CommandsGoAheadOfRoutineWorkWithinAStrandAndAcrossStrands) {
    TStrandPool pool("test", 1);
    Trace trace;
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> holding{false};
    auto holder = pool.NewStrand();
    holder->Post([&] {
        holding = true;
        opened.wait();
    });
    ASSERT_TRUE(eventually([&] { return holding.load(); }));

    // While the only thread is held: routine work on a, b and c, then a command for c (already
    // waiting behind a and b) and one for d.
    auto a = pool.NewStrand(), b = pool.NewStrand(), c = pool.NewStrand(), d = pool.NewStrand();
    a->Post(trace.Job("a1"));
    a->Post(trace.Job("a2"));
    b->Post(trace.Job("b1"));
    c->Post(trace.Job("c1"));
    c->Post(trace.Job("c!"), true);
    d->Post(trace.Job("d1"));
    d->Post(trace.Job("d!"), true);
    gate.set_value();

    ASSERT_TRUE(eventually([&] { return trace.Get().size() == 7; }));
    // The commands first, in the order they came; then one job a turn of each strand.
    EXPECT_EQ(trace.Get(), (std::vector<std::string>{"c!", "d!", "a1", "b1", "c1", "d1", "a2"}));
}

TEST(StrandPool, AStrandRunsOneJobAtATimeAndAHangingOneHoldsOnlyItsThread) {
    TStrandPool pool("test", 2);
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<int> inside{0}, most{0}, hangingDone{0};
    auto hanging = pool.NewStrand();
    hanging->Post([&] { opened.wait(); });
    hanging->Post([&] { ++hangingDone; });

    auto busy = pool.NewStrand();
    std::atomic<int> ran{0};
    for (int i = 0; i < 50; ++i)
        busy->Post([&] {
            const int now = ++inside;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            --inside;
            ++ran;
        });
    // The other strand gets through all its work on the free thread.
    ASSERT_TRUE(eventually([&] { return ran.load() == 50; }));
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(hangingDone.load(), 0);
    EXPECT_EQ(hanging->Waiting(), 1u);

    gate.set_value();
    ASSERT_TRUE(eventually([&] { return hangingDone.load() == 1; }));
}

TEST(StrandPool, StopEndsAHangingJobDropsTheWaitingOnesAndRefusesNewOnes) {
    auto pool = std::make_unique<TStrandPool>("test", 1);
    auto signal = pool->AbortSignal();
    std::atomic<bool> waiting{false}, later{false};
    auto strand = pool->NewStrand();
    strand->Post([&] {
        waiting = true;
        pollfd p{signal->Fd(), POLLIN, 0};
        ::poll(&p, 1, -1);  // a call that would never end without the signal
    });
    strand->Post([&] { later = true; });
    ASSERT_TRUE(eventually([&] { return waiting.load(); }));

    pool->Stop();
    EXPECT_TRUE(signal->Fired());
    EXPECT_FALSE(later.load());
    EXPECT_EQ(strand->Waiting(), 0u);
    EXPECT_FALSE(strand->Post([] {}));

    auto closed = std::make_unique<TStrandPool>("test", 1);
    auto s = closed->NewStrand();
    s->Close();
    EXPECT_FALSE(s->Post([] {}));
}

}  // namespace
}  // namespace nc
