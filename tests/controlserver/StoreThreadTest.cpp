// The store thread of an interface: calls run in order off the caller's thread (urgent reads
// first), the queue refuses what exceeds it, and a stop drains it for a bounded time on the clock.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "controlserver/core/DataCalls.h"
#include "controlserver/core/InterfaceThread.h"
#include "controlserver/core/StoreThread.h"
#include "foundation/FileUtil.h"
#include "foundation/KVXWServices.h"
#include "foundation/ServerProcs.h"
#include "platform/Exception.h"
#include "platform/MainLoop.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDataDir.h"
#include "tests/support/TestThread.h"

namespace nc {
namespace {

// Calls that wait at a gate the test opens, and the order in which they ran.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int entered = 0;
    std::vector<int> ran;

    TStoreThread::TCall call(int n, std::function<void()> then = {}) {
        return [this, n, then](TInterfaceDataAccess&) {
            std::unique_lock l(lock);
            ++entered;
            changed.notify_all();
            changed.wait(l, [this] { return open; });
            ran.push_back(n);
            if (then) then();
        };
    }
    void waitEntered(int n) {
        std::unique_lock l(lock);
        ASSERT_TRUE(changed.wait_for(l, std::chrono::seconds(10), [&] { return entered >= n; }));
    }
    void release() {
        std::lock_guard l(lock);
        open = true;
        changed.notify_all();
    }
};

std::string logText() {
    std::string text;
    ReadFileAnsi(GetLogFileName(), text);
    return text;
}

class StoreThreadTest : public ::testing::Test {
protected:
    test::TTempDataDir dataDir;
    TManualClock clock{0};
    TInterfaceDataAccess data;
    Gate gate;
};

TEST_F(StoreThreadTest, AFullQueueRefusesWhatExceedsItAndWorksOffTheRestInOrder) {
    TStoreThread store("Test", data, clock, {.Capacity = 6, .DrainMs = 5000});
    ASSERT_TRUE(store.Queue("one", gate.call(1)));
    gate.waitEntered(1);  // the first is running and holds the rest up
    for (int n = 2; n <= 6; ++n) EXPECT_TRUE(store.Queue("call", gate.call(n))) << n;
    EXPECT_FALSE(store.Queue("seventh", gate.call(7)));
    EXPECT_FALSE(store.Queue("eighth", gate.call(8), true));
    EXPECT_EQ(store.Refused(), 2u);
    EXPECT_NE(logText().find("Test: store queue full: 1 calls refused so far, the last seventh"), std::string::npos);

    gate.release();
    store.WaitUntilIdle();
    EXPECT_EQ(gate.ran, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(store.Queue("room again", gate.call(9)));
    store.WaitUntilIdle();
    EXPECT_EQ(gate.ran.back(), 9);
}

// A read the interface waits for does not wait behind the stores queued before it.
TEST_F(StoreThreadTest, AnUrgentCallGoesBeforeTheStoresStillWaiting) {
    TStoreThread store("Test", data, clock);
    store.Queue("one", gate.call(1));
    gate.waitEntered(1);
    store.Queue("store", gate.call(2));
    store.Queue("store", gate.call(3));
    store.Queue("read", gate.call(10), true);
    store.Queue("read", gate.call(11), true);
    gate.release();
    store.WaitUntilIdle();
    EXPECT_EQ(gate.ran, (std::vector<int>{1, 10, 11, 2, 3}));
}

TEST_F(StoreThreadTest, AStopRunsWhatIsQueued) {
    TStoreThread store("Test", data, clock);
    std::atomic<int> done{0};
    for (int i = 0; i < 50; ++i) store.Queue("call", [&](TInterfaceDataAccess&) { ++done; });
    store.Stop();
    EXPECT_EQ(done.load(), 50);
    EXPECT_FALSE(store.Queue("late", [&](TInterfaceDataAccess&) { ++done; }));
}

// Each call takes two seconds of the clock: of ten queued at the stop, three start within the five
// seconds a stop allows, the others are dropped and counted in the log.
TEST_F(StoreThreadTest, AStopDrainsForItsTimeOnTheClockAndDropsTheRest) {
    TStoreThread store("Test", data, clock, {.Capacity = 100, .DrainMs = 5000});
    auto slow = [&] { clock.Advance(2000); };
    store.Queue("call", gate.call(1, slow));
    gate.waitEntered(1);
    for (int n = 2; n <= 10; ++n) store.Queue("call", gate.call(n, slow));
    test::TTestThread stopper([&] { store.Stop(); });
    EXPECT_TRUE(test::eventually([&] { return store.Stopping(); })) << "the stop did not begin";
    gate.release();
    stopper.join();
    EXPECT_EQ(gate.ran, (std::vector<int>{1, 2, 3}));
    EXPECT_NE(logText().find("Test: 7 queued stores dropped at stop"), std::string::npos);
}

TEST_F(StoreThreadTest, AFailedCallIsLoggedAndTheNextRuns) {
    TStoreThread store("Test", data, clock);
    bool ran = false;
    store.Queue("storing value evtOn of endpoint 3", [](TInterfaceDataAccess&) { throw Exception("refused"); });
    store.Queue("next", [&](TInterfaceDataAccess&) { ran = true; });
    store.WaitUntilIdle();
    EXPECT_TRUE(ran);
    EXPECT_NE(logText().find("Test: storing value evtOn of endpoint 3: refused"), std::string::npos);
}

// The database server is restarting: a store that cannot reach it is tried again a second later,
// and the stores behind it wait their turn; nothing is lost and the order holds.
TEST_F(StoreThreadTest, AStoreThatCannotReachTheServerIsTriedAgainAndTheRestWaitBehindIt) {
    TStoreThread store("Test", data, clock);
    std::atomic<int> tries{0};
    std::mutex lock;
    std::vector<std::string> ran;
    // The first try waits until all three are queued, so that the log line counts them all.
    std::promise<void> queued;
    std::shared_future<void> allQueued = queued.get_future().share();
    store.Queue("storing value evtOn of endpoint 3", [&](TInterfaceDataAccess&) {
        allQueued.wait();
        if (++tries < 3) throw EWebServiceTransport("Connection to the server failed.", whCannotConnect);
        std::lock_guard l(lock);
        ran.push_back("first");
    });
    store.Queue("storing value evtDim of endpoint 3", [&](TInterfaceDataAccess&) {
        std::lock_guard l(lock);
        ran.push_back("second");
    });
    // A store that reached the server and failed there is not repeated.
    store.Queue("storing value evtOn of endpoint 4", [&](TInterfaceDataAccess&) {
        ++tries;
        throw EWebServiceTransport("The operation timed out", whTimeout);
    });
    queued.set_value();
    for (int i = 0; i < 5000 && store.Queued() > 0; ++i) {
        if (tries.load() < 3) {
            std::lock_guard l(lock);
            EXPECT_TRUE(ran.empty());
        }
        clock.Advance(TStoreThread::RetryMs / 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    store.WaitUntilIdle();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(tries.load(), 4);
    const std::string log = logText();
    EXPECT_NE(log.find("Test: the database server cannot be reached: 3 stores wait for it"), std::string::npos);
    EXPECT_NE(log.find("Test: storing value evtOn of endpoint 4: The operation timed out"), std::string::npos);
}

// The stores of one status become one call: each keeps its own failure (logged under its own
// name, the others going on); a single store is queued as it is; and what was gathered before a
// fault in reading the status is stored all the same.
TEST_F(StoreThreadTest, StoresMadeTogetherBecomeOneCall) {
    struct Counting : TInterfaceDataAccess {
        int together = 0;
        void StoreTogether(const std::function<void()>& Writes) override {
            ++together;
            Writes();
        }
    } counting;
    TStoreThread store("Test", counting, clock);
    TMainLoop loop;
    TDataCalls calls("Test", counting);
    calls.Attach(&store, &loop);
    std::vector<std::string> ran;
    auto step = [&](std::string name) { return [&ran, name](TInterfaceDataAccess&) { ran.push_back(name); }; };
    calls.StoreTogether("storing the status of endpoint 3", [&] {
        calls.Store("a", step("a"));
        calls.Store("storing value evtDim of endpoint 3", [](TInterfaceDataAccess&) { throw Exception("refused"); });
        calls.Store("b", step("b"));
    });
    calls.StoreTogether("storing the status of endpoint 4", [&] { calls.Store("alone", step("alone")); });
    EXPECT_THROW(calls.StoreTogether("storing the status of endpoint 5", [&] {
        calls.Store("c", step("c"));
        calls.Store("d", step("d"));
        throw Exception("the status was cut");
    }),
                 Exception);
    store.WaitUntilIdle();
    EXPECT_EQ(store.QueuedSoFar(), 3u);
    EXPECT_EQ(counting.together, 2);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "alone", "c", "d"}));
    EXPECT_NE(logText().find("Test: storing value evtDim of endpoint 3: refused"), std::string::npos);
}

}  // namespace
}  // namespace nc
