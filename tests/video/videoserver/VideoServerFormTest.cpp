// The video server's restarts on a manual clock, with workers the test ends.
#include "video/videoserver/VideoServerForm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "foundation/IniFile.h"
#include "foundation/Setup.h"
#include "platform/Exception.h"
#include "tests/support/TempDataDir.h"

namespace nc {
namespace {

// Runs the video server's form through its start, timer ticks, worker ends and service stop
// without real processes or real waiting. A fake launcher records each start, and a worker ends
// only when the test says so. The form reads its serial and camera feeds from fixture fields,
// which a test changes to provoke a restart. A test calls Start() once, then Advance(), which
// moves the manual clock in small steps and lets a pending feed read report. The effect of an
// End() or a changed serial is therefore looked for only after a further Advance().
class TFakeLauncher final : public IVideoWorkerLauncher {
public:
    struct TRun {
        std::string program;
        int32_t endpoint;
        pid_t pid;
        std::function<void(int)> onEnded;
        bool stopAsked = false;
        bool ended = false;
    };
    pid_t Start(const std::string& program, int32_t EndpointID, std::function<void(int)> onEnded) override {
        // A refused start throws before anything is recorded, so runs counts only the starts that
        // succeeded.
        if (refuse.count(EndpointID)) throw Exception("Permission denied");
        runs.push_back({program, EndpointID, nextPid++, std::move(onEnded)});
        return runs.back().pid;
    }
    // Only notes the request: the worker counts as running until End() or EndStopped(), which lets
    // a test hold a restart between the stop and the exit.
    void Stop(pid_t process) override { find(process).stopAsked = true; }
    // Marks the runs ended without calling onEnded, so the form has to drop its workers itself on
    // this path.
    void StopAllAndWait() override {
        for (auto& r : runs) r.ended = true;
        ++stopAll;
    }

    // The reference points into runs, and a later Start() may reallocate that vector, so don't
    // keep it across one. An unknown pid throws, including the -1 RunningFor() gives when no
    // worker runs.
    TRun& find(pid_t pid) {
        auto it = std::find_if(runs.begin(), runs.end(), [&](const TRun& r) { return r.pid == pid; });
        if (it == runs.end()) throw Exception("no such run");
        return *it;
    }
    void End(pid_t pid, int code = 1) {
        TRun& r = find(pid);
        ASSERT_FALSE(r.ended);
        r.ended = true;
        // The callback is copied because it may lead to a new Start(), whose push_back can move
        // runs and destroy the function while it executes. For the same reason r is not touched
        // after the call.
        auto onEnded = r.onEnded;
        onEnded(code);
    }
    // The stops asked for end, as the workers do on SIGTERM.
    void EndStopped() {
        // Goes by index because End() may append to runs, which would invalidate iterators. Runs
        // added on the way have stopAsked false and are passed over.
        for (size_t i = 0; i < runs.size(); ++i)
            if (runs[i].stopAsked && !runs[i].ended) End(runs[i].pid, 0);
    }
    std::vector<pid_t> Running() const {
        std::vector<pid_t> pids;
        for (const auto& r : runs)
            if (!r.ended) pids.push_back(r.pid);
        return pids;
    }
    bool StopPending() const {
        return std::any_of(runs.begin(), runs.end(), [](const TRun& r) { return r.stopAsked && !r.ended; });
    }
    // Gives -1 when the endpoint has no live worker; the tests read a negative result as a worker
    // waiting out its pause.
    pid_t RunningFor(int32_t endpoint) const {
        for (const auto& r : runs)
            if (!r.ended && r.endpoint == endpoint) return r.pid;
        return -1;
    }

    std::vector<TRun> runs;
    std::set<int32_t> refuse;
    // Each start takes a fresh number, so a changed pid proves a restart.
    pid_t nextPid = 1000;
    int stopAll = 0;
};

// The model decides which program the server starts: the first test expects NCVideoThreadMJ for
// AXIS-CAM and FOSC-264, NCVideoThreadHk for hikv-dvr.
DB_VideoFeed feed(int32_t id, const std::string& model) {
    DB_VideoFeed f;
    f.EndpointID = id;
    f.DeviceModel = model;
    f.Host = "cam" + std::to_string(id);
    f.Port = 80;
    return f;
}

class VideoServerFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        TVideoServerOptions options;
        options.ReadSerial = [this] {
            ++serialReads_;
            return serial_;
        };
        options.ReadCameraFeeds = [this](std::shared_ptr<TAbortSignal>) {
            // The read runs off the loop's thread while the test may be replacing the feeds, hence
            // the lock. The count goes up before the throw, so failed reads are counted too.
            std::lock_guard guard(lock_);
            ++feedReads_;
            if (!feedsError_.empty()) throw Exception(feedsError_);
            return feeds_;
        };
        auto launcher = std::make_unique<TFakeLauncher>();
        // The form takes ownership of the launcher; this plain pointer is good only while form_
        // lives.
        launcher_ = launcher.get();
        options.Launcher = std::move(launcher);
        // Other tests' regions live in the same /dev/shm.
        options.RemoveLeftoverRegions = [this] {
            ++leftoverSweeps_;
            sweepsAfterStops_.push_back(launcher_->stopAll);
        };
        form_ = std::make_unique<TVideoServerMainForm>(loop_, std::move(options));
        setFeeds({feed(11, "AXIS-CAM"), feed(12, "FOSC-264"), feed(13, "hikv-dvr")});
    }
    // form_ is declared before lock_, feeds_ and the counters, so without this it would be
    // destroyed after the fields its callbacks use.
    void TearDown() override { form_.reset(); }

    // Sets both fields: leaving out the error clears an earlier one, and the next read succeeds
    // again.
    void setFeeds(std::vector<DB_VideoFeed> feeds, std::string error = {}) {
        std::lock_guard guard(lock_);
        feeds_ = std::move(feeds);
        feedsError_ = std::move(error);
    }
    void Start() {
        bool started = false;
        uint32_t code = 0, specific = 0;
        // The result comes back through the reference arguments. A failed ASSERT leaves only this
        // helper, not the test that called it.
        form_->ServicioStart(form_->Servicio, started, code, specific);
        ASSERT_TRUE(started);
        EXPECT_EQ(leftoverSweeps_, 1) << "a start clears what an earlier server left";
    }
    // Timers up to ms from now, with the off-loop read's report let in.
    void Advance(int64_t ms) {
        // Steps of 100 ms let a feed read begun by one tick report before the clock moves much
        // further. A time that is no multiple of 100 is rounded up: 250 advances 300.
        for (int64_t step = 0; step < ms; step += 100) {
            loop_.advance(100);
            Settle();
        }
    }
    // A restart that waits only for its feed read (run on the worker's thread) is let finish.
    void Settle() {
        // Gives up at once while a stop is pending, since only the test can end that worker. The
        // 400 turns bound the wait if the read never reports.
        for (int i = 0; i < 400 && form_->Restarting() && !launcher_->StopPending(); ++i) loop_.runOnce(5);
    }
    std::vector<std::pair<std::string, int32_t>> started() const {
        std::vector<std::pair<std::string, int32_t>> out;
        for (const auto& r : launcher_->runs) out.emplace_back(r.program, r.endpoint);
        return out;
    }

    test::TTempDataDir dataDir_;
    TManualClock clock_{5000000};
    TMainLoop loop_{clock_};
    std::unique_ptr<TVideoServerMainForm> form_;
    TFakeLauncher* launcher_ = nullptr;
    int32_t serial_ = 4711;
    int serialReads_ = 0;
    int leftoverSweeps_ = 0;
    std::vector<int> sweepsAfterStops_;  // at each sweep: how many times every worker was stopped
    std::mutex lock_;
    std::vector<DB_VideoFeed> feeds_;
    std::string feedsError_;
    int feedReads_ = 0;
};

TEST_F(VideoServerFormTest, FirstTimerStartsOneWorkerPerCamera) {
    Start();
    EXPECT_TRUE(launcher_->runs.empty());
    Advance(1000);
    using P = std::pair<std::string, int32_t>;
    EXPECT_EQ(started(), (std::vector<P>{P{"NCVideoThreadMJ", 11}, P{"NCVideoThreadMJ", 12}, P{"NCVideoThreadHk", 13}}));
    Advance(10000);
    EXPECT_EQ(launcher_->runs.size(), 3u) << "nothing changed";
    // Eleven seconds have passed at about one look a second, so ten leaves room for one tick.
    EXPECT_GE(serialReads_, 10);
}

TEST_F(VideoServerFormTest, FirstTimerStartsTheWorkersWhateverTheSerialHolds) {
    serial_ = 0;
    Start();
    Advance(1000);
    EXPECT_EQ(launcher_->Running().size(), 3u);
    Advance(5000);
    EXPECT_EQ(launcher_->runs.size(), 3u);
}

TEST_F(VideoServerFormTest, NoCamerasNoWorkersAndTheSerialIsStillWatched) {
    setFeeds({});
    Start();
    Advance(5000);
    EXPECT_TRUE(launcher_->runs.empty());
    EXPECT_GE(serialReads_, 4);
    setFeeds({feed(21, "AXIS-DVR")});
    // Any different serial counts as a change, a lower one too: 4711 to 99 starts the new camera's
    // worker.
    serial_ = 99;
    Advance(1000);
    EXPECT_EQ(launcher_->Running().size(), 1u);
}

TEST_F(VideoServerFormTest, SerialChangeRestartsEveryWorkerOnceTheOldOnesEnded) {
    Start();
    Advance(1000);
    const std::vector<pid_t> first = launcher_->Running();
    serial_ = 4712;
    Advance(1000);
    for (const auto& r : launcher_->runs) EXPECT_TRUE(r.stopAsked) << r.endpoint;
    EXPECT_EQ(launcher_->runs.size(), 3u) << "no new worker while an old one runs";
    // Two of the three old workers end; the third alone must still hold back all the new ones.
    launcher_->End(first[0], 0);
    launcher_->End(first[1], 0);
    Advance(1000);
    EXPECT_EQ(launcher_->runs.size(), 3u);
    launcher_->EndStopped();
    Advance(1000);
    ASSERT_EQ(launcher_->Running().size(), 3u);
    for (pid_t pid : launcher_->Running()) EXPECT_EQ(std::count(first.begin(), first.end(), pid), 0);
    Advance(3000);
    EXPECT_EQ(launcher_->runs.size(), 6u);
}

// One camera that stalls every minute must not restart the others' streams each time.
TEST_F(VideoServerFormTest, WorkerEndingAfterAMinuteRestartsAloneAtOnce) {
    Start();
    Advance(1000);
    const pid_t other12 = launcher_->RunningFor(12), other13 = launcher_->RunningFor(13);
    for (int i = 0; i < 6; ++i) {
        const pid_t stalled = launcher_->RunningFor(11);
        // Past the quick-exit threshold, so the next tick restarts the worker with no pause,
        // however often this repeats.
        Advance(QuickExitMs + 1000);
        launcher_->End(stalled);
        Advance(1000);
        EXPECT_GT(launcher_->RunningFor(11), 0) << i;
        EXPECT_NE(launcher_->RunningFor(11), stalled) << i;
    }
    EXPECT_EQ(launcher_->RunningFor(12), other12);
    EXPECT_EQ(launcher_->RunningFor(13), other13);
    EXPECT_FALSE(launcher_->find(other12).stopAsked);
    EXPECT_FALSE(launcher_->find(other13).stopAsked);
    EXPECT_EQ(launcher_->runs.size(), 3u + 6u);
}

// One camera that cannot be reached must not restart the others' streams without end.
TEST_F(VideoServerFormTest, QuickExitsRestartTheWorkerAloneWithAGrowingPause) {
    Start();
    Advance(1000);
    const pid_t other12 = launcher_->RunningFor(12), other13 = launcher_->RunningFor(13);
    std::vector<int64_t> pauses;
    for (int i = 0; i < 8; ++i) {
        const pid_t quick = launcher_->RunningFor(11);
        ASSERT_GT(quick, 0);
        Advance(5000);
        launcher_->End(quick);
        const int64_t ended = clock_.NowMs();
        while (launcher_->RunningFor(11) < 0) {
            Advance(100);
            // Ends the loop with a failure should the worker never come back.
            ASSERT_LT(clock_.NowMs() - ended, 2 * MaxBackoffMs);
        }
        pauses.push_back(clock_.NowMs() - ended);
    }
    EXPECT_EQ(launcher_->RunningFor(12), other12);
    EXPECT_EQ(launcher_->RunningFor(13), other13);
    // Doubles from 1000 to 32000; the next would be 64000 and is held to 60000.
    const int64_t expected[] = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
    for (size_t i = 0; i < pauses.size(); ++i) {
        EXPECT_GE(pauses[i], expected[i]) << i;
        EXPECT_LE(pauses[i], expected[i] + 1100) << i;  // the timer looks once a second
    }
    // A worker that then lives a minute starts again at once, its pause forgotten.
    Advance(QuickExitMs + 1000);
    const pid_t lived = launcher_->RunningFor(11);
    launcher_->End(lived);
    Advance(1000);
    EXPECT_GT(launcher_->RunningFor(11), 0);
    EXPECT_NE(launcher_->RunningFor(11), lived);
    EXPECT_FALSE(launcher_->find(other12).stopAsked);
}

TEST_F(VideoServerFormTest, FailedFeedReadLeavesWorkersStoppedAndTriesAgainInTenSeconds) {
    Start();
    Advance(1000);
    setFeeds({}, "Connection to the server failed.");
    serial_ = 5000;
    Advance(1000);
    launcher_->EndStopped();
    Advance(1000);
    EXPECT_TRUE(launcher_->Running().empty());
    const int reads = feedReads_;
    // The failed read fell within the second before, so at most 9 s have passed here; the 3 s
    // below take the total beyond 10.
    Advance(8000);
    EXPECT_EQ(feedReads_, reads) << "no new try before 10 s";
    setFeeds({feed(11, "AXIS-CAM")});
    Advance(3000);
    EXPECT_EQ(feedReads_, reads + 1);
    EXPECT_EQ(launcher_->Running().size(), 1u);
}

TEST_F(VideoServerFormTest, WorkerThatCannotStartIsSkippedUntilTheNextRestart) {
    launcher_->refuse = {12};
    Start();
    Advance(1000);
    EXPECT_EQ(launcher_->Running().size(), 2u);
    EXPECT_EQ(form_->Threads().size(), 2u);
    // Lifting the refusal is not enough: the server tries camera 12 again only once the serial
    // changes.
    launcher_->refuse.clear();
    Advance(5000);
    EXPECT_EQ(launcher_->Running().size(), 2u);
    serial_ = 1;
    Advance(1000);
    launcher_->EndStopped();
    Advance(1000);
    EXPECT_EQ(launcher_->Running().size(), 3u);
}

TEST_F(VideoServerFormTest, ServiceStopEndsEveryWorker) {
    Start();
    Advance(1000);
    form_->ServicioStop(form_->Servicio);
    EXPECT_EQ(launcher_->stopAll, 1);
    EXPECT_TRUE(form_->Threads().empty());
    // Once no worker runs, what killed ones left goes, as at the start.
    EXPECT_EQ(sweepsAfterStops_, (std::vector<int>{0, 1}));
    const size_t runs = launcher_->runs.size();
    Advance(5000);
    EXPECT_EQ(launcher_->runs.size(), runs) << "the timer is off";
}

TEST(NextBackoffTest, DoublesFromOneSecondUpToAMinute) {
    EXPECT_EQ(NextBackoff(0), 1000);
    EXPECT_EQ(NextBackoff(1000), 2000);
    // Twice 32000 is 64000, over the limit.
    EXPECT_EQ(NextBackoff(32000), 60000);
    EXPECT_EQ(NextBackoff(60000), 60000);
}

// Setup.ini's times, each held to its range; a largest pause below the first is the first.
TEST(VideoRestartRulesTest, SetupIniSetsTheTimesWithinTheirRanges) {
    struct Case {
        std::vector<std::pair<const char*, int64_t>> keys;
        int64_t quickExit, first, most;
    };
    // In the third case 0 and -4 are raised to 1 s and 99999 is cut to 3600 s. In the fourth the
    // largest pause, 10 s, is lifted to the first, 30 s.
    const Case cases[] = {
        {{}, 60000, 1000, 60000},
        {{{"WorkerQuickExitSeconds", 3}, {"RestartFirstPauseSeconds", 2}, {"RestartMaxPauseSeconds", 5}}, 3000, 2000, 5000},
        {{{"WorkerQuickExitSeconds", 0}, {"RestartFirstPauseSeconds", -4}, {"RestartMaxPauseSeconds", 99999}}, 1000, 1000,
         3600000},
        {{{"RestartFirstPauseSeconds", 30}, {"RestartMaxPauseSeconds", 10}}, 60000, 30000, 30000},
    };
    for (const Case& c : cases) {
        // Made anew for each case, as the fourth expects the default quick exit although the third
        // wrote that key.
        test::TTempDataDir data;
        for (const auto& [key, value] : c.keys) GetSetupIni().WriteInteger("Video Server", key, value);
        const TVideoRestartRules rules = ReadVideoRestartRules();
        EXPECT_EQ(rules.QuickExitMs, c.quickExit);
        EXPECT_EQ(rules.FirstBackoffMs, c.first);
        EXPECT_EQ(rules.MaxBackoffMs, c.most);
    }
    const TVideoRestartRules quick{3000, 200, 500};
    EXPECT_EQ(quick.NextBackoff(0), 200);
    EXPECT_EQ(quick.NextBackoff(200), 400);
    EXPECT_EQ(quick.NextBackoff(400), 500);
}

// The server keeps to the rules it is given: a quick end is one shorter than their threshold.
TEST_F(VideoServerFormTest, TheRulesGivenSetTheThresholdAndThePauses) {
    // The form from SetUp goes first, and its launcher with it, so launcher_ must be set again
    // before use.
    form_.reset();
    TVideoServerOptions options;
    options.ReadSerial = [] { return 1; };
    options.ReadCameraFeeds = [](std::shared_ptr<TAbortSignal>) { return std::vector<DB_VideoFeed>{feed(11, "AXIS-CAM")}; };
    auto launcher = std::make_unique<TFakeLauncher>();
    launcher_ = launcher.get();
    options.Launcher = std::move(launcher);
    options.RemoveLeftoverRegions = [this] { ++leftoverSweeps_; };
    // First and largest pause are both 2000, so the pause does not grow between the two rounds.
    options.Restart = TVideoRestartRules{3000, 2000, 2000};
    form_ = std::make_unique<TVideoServerMainForm>(loop_, std::move(options));
    Start();
    Advance(1000);
    for (int i = 0; i < 2; ++i) {  // quick: after 2 s, both times
        const pid_t quick = launcher_->RunningFor(11);
        Advance(2000);
        launcher_->End(quick);
        // 1900 ms is still inside the 2000 ms pause. The 1200 after it make 3100, enough for the
        // pause, a tick of up to 1000 and one step.
        Advance(1900);
        EXPECT_LT(launcher_->RunningFor(11), 0) << i;
        Advance(1200);
        EXPECT_GT(launcher_->RunningFor(11), 0) << i;
    }
    const pid_t lived = launcher_->RunningFor(11);
    // A life of 3000 ms is no longer quick. The restart within 1000 ms, half the pause, shows that
    // none was applied.
    Advance(3000);
    launcher_->End(lived);
    Advance(1000);
    EXPECT_GT(launcher_->RunningFor(11), 0);
    EXPECT_NE(launcher_->RunningFor(11), lived);
}

}  // namespace
}  // namespace nc
