/*
 * Drives a timed task on a main loop whose manual clock moves just when a test calls advance, so
 * long intervals pass without real waiting. The task notes the clock's reading at each run, and
 * the tests compare these readings with the schedule they expect. It can also change its own
 * interval or throw, to show how the schedule goes on afterwards.
 */
#include "foundation/TimedTask.h"

#include <gtest/gtest.h>

#include <vector>

namespace nc {
namespace {

class TRecordingTask : public TTimedTask {
public:
    TRecordingTask(int interval, int first, TMainLoop* loop, TManualClock& clock)
        : TTimedTask(interval, first, loop), clock_(clock) {}
    std::vector<int64_t> runs;
    bool fail = false;
    // A negative value leaves the interval alone; zero or more is written to FInterval at each
    // run.
    int nextInterval = -1;

protected:
    void Execute() override {
        // Noted before the throw, so a failing run still shows in runs.
        runs.push_back(clock_.NowMs());
        if (nextInterval >= 0) FInterval = nextInterval;
        if (fail) throw Exception("task failed");
    }

private:
    TManualClock& clock_;
};

TEST(TimedTask, FirstRunThenEveryInterval) {
    TManualClock clock;
    TMainLoop loop(clock);
    TRecordingTask task(100, 30000, &loop, clock);
    loop.advance(29999);
    EXPECT_TRUE(task.runs.empty());
    // The clock ends at 29999 + 201 = 30200, and each of the three runs due on the way sees its
    // own due time.
    loop.advance(201);
    EXPECT_EQ(task.runs, (std::vector<int64_t>{30000, 30100, 30200}));
}

TEST(TimedTask, ZeroFirstIntervalWaitsOneInterval) {
    TManualClock clock;
    TMainLoop loop(clock);
    TRecordingTask task(600000, 0, &loop, clock);
    loop.advance(600000);
    EXPECT_EQ(task.runs, (std::vector<int64_t>{600000}));
}

TEST(TimedTask, IntervalChangedByTheTaskAppliesAfterTheRun) {
    TManualClock clock;
    TMainLoop loop(clock);
    TRecordingTask task(100, 10, &loop, clock);
    task.nextInterval = 1000;
    // The run at 10 sets the interval to 1000, so the next comes at 1010, not at 110.
    loop.advance(2010);
    EXPECT_EQ(task.runs, (std::vector<int64_t>{10, 1010, 2010}));
}

TEST(TimedTask, RunNextInMovesTheNextRunAndTheIntervalAfterIt) {
    TManualClock clock;
    TMainLoop loop(clock);
    TRecordingTask task(60000, 30000, &loop, clock);
    loop.advance(10000);
    task.RunNextIn(5000);  // earlier than the first run
    loop.advance(5000);
    EXPECT_EQ(task.runs, (std::vector<int64_t>{15000}));
    EXPECT_EQ(task.Interval(), 5000);
    // Counted from now, 15000, so the run is due at 75000.
    task.RunNextIn(60000);  // later than the next one
    loop.advance(59999);
    EXPECT_EQ(task.runs.size(), 1u);
    loop.advance(1);
    EXPECT_EQ(task.runs, (std::vector<int64_t>{15000, 75000}));
}

TEST(TimedTask, FailingRunKeepsGoingAndIsReported) {
    TManualClock clock;
    TMainLoop loop(clock);
    int reported = 0;
    loop.setErrorHandler([&](const std::exception&) { ++reported; });
    TRecordingTask task(100, 50, &loop, clock);
    task.fail = true;
    loop.advance(250);
    EXPECT_EQ(task.runs, (std::vector<int64_t>{50, 150, 250}));
    EXPECT_EQ(reported, 3);
}

TEST(TimedTask, DestroyedTaskNeverRuns) {
    TManualClock clock;
    TMainLoop loop(clock);
    auto task = std::make_unique<TRecordingTask>(10, 10, &loop, clock);
    task.reset();
    loop.advance(100);  // would crash under the sanitizer if the timer outlived the task
}

}  // namespace
}  // namespace nc
