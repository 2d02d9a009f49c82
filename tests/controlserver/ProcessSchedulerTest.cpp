// The outside-program scheduler on a loop with a manual clock, running a real stand-in program
// (tests/controlserver/peers/updater_standin.py) that records how it was started.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "controlserver/core/ProcessScheduler.h"
#include "foundation/ProgramEnvironment.h"
#include "platform/MainLoop.h"
#include "tests/support/Eventually.h"

namespace nc {
namespace {

// Real time passes here only while a real process does something the test waits for.
constexpr std::chrono::seconds kProcessTime{30};
using test::eventually;

namespace fs = std::filesystem;
using nlohmann::json;

const char* const kStandIn = NC_SOURCE_DIR "/tests/controlserver/peers/updater_standin.py";

// True while the process exists and has not ended (a zombie has ended).
bool alive(pid_t pid) { return !test::processEnded(pid); }

// True once the process is reaped: it is no child of ours any more.
bool reaped(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD; }

class ProcessSchedulerTest : public ::testing::Test {
protected:
    // The process id and the test name keep tests that run side by side in separate directories,
    // and remove_all clears what an earlier process with the same id may have left there.
    void SetUp() override {
        dir_ = GetTempDir() + "scheduler-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        fs::remove_all(dir_);
        fs::create_directories(dir_ + "work");
        setenv("NC_STANDIN_DIR", dir_.c_str(), 1);
        program_ = dir_ + "NCDoorLockUpdate";
        // Each test runs its own copy because the mode and the run records are files named after
        // the program: beside a shared script, one test would read another's records. copy_file
        // carries the permission bits over.
        fs::copy_file(kStandIn, program_);
    }
    // The order matters. The records are read first, since they live in the directory deleted
    // last, and the processes are killed before the final waitpid loop, which does not block and
    // so collects just the children that have already ended.
    void TearDown() override {
        for (const json& run : runs()) {
            // The minus sign addresses the whole process group. A leader that has already ended
            // counts as not alive and its group gets no signal here, so a recorded grandchild is
            // killed by its own id.
            if (alive(run["pid"])) kill(-run["pgid"].get<pid_t>(), SIGKILL);
            if (run.contains("grandchild")) kill(run["grandchild"].get<pid_t>(), SIGKILL);
        }
        // The scheduler goes before the loop below because waitpid(-1) takes whichever child has
        // ended, including one the scheduler may still want to collect itself.
        scheduler_.reset();
        while (waitpid(-1, nullptr, WNOHANG) > 0) {}
        unsetenv("NC_STANDIN_DIR");
        fs::remove_all(dir_);
    }

    // Writes the mode before anything can be launched, then replaces the scheduler of the fixture.
    // The returned reference is valid until scheduler_ is reset or make is called again. Nothing
    // starts here: the tests see the first launch when the clock reaches the next timer event.
    TProcessScheduler& make(int interval, int timeout, const std::string& mode = "exit") {
        setMode(mode);
        scheduler_ = std::make_unique<TProcessScheduler>(loop_, dir_ + "work",
                                                         [this](const std::string& line) { logged_.push_back(line); });
        scheduler_->Executable = "\"" + program_ + "\"";
        scheduler_->IntervalSeconds = interval;
        scheduler_->ExecutionTimeoutSeconds = timeout;
        return *scheduler_;
    }
    // The temporary stream is closed at the end of the statement, so the mode is in the file
    // before the clock can move on to a launch. A later call replaces the earlier mode.
    void setMode(const std::string& mode) { std::ofstream(program_ + ".mode") << mode; }

    // Reads the whole file anew at each call. A file that does not exist yet gives an empty list,
    // so run() can poll before the program has written anything.
    std::vector<json> runs() const {
        std::vector<json> found;
        std::ifstream in(program_ + ".runs");
        for (std::string line; std::getline(in, line);) found.push_back(json::parse(line));
        return found;
    }
    // The record of launch n (1-based), once the program has written it.
    json run(size_t n) {
        // A function that returns a value cannot use ASSERT, so after a time-out the next line's
        // at() throws, which fails the test instead of reading past the end.
        EXPECT_TRUE(eventually([&] { return runs().size() >= n; }, kProcessTime)) << "timed out waiting for the stand-in's record";
        return runs().at(n - 1);
    }
    // Lets the loop see what it watches (a child's end) until done holds.
    template <class Predicate>
    void settle(Predicate done, const char* what) {
        // Each poll gives the loop one turn but leaves the manual clock alone, so waiting for a
        // child's end does not bring a timer event, and with it a launch, closer.
        EXPECT_TRUE(eventually([&] {
            loop_.runOnce(0);
            return done();
        }, kProcessTime)) << "timed out waiting for " << what;
    }
    // Moves the clock to ms after the start, firing every timer event on the way.
    void at(int64_t ms) { loop_.advance(ms - clock_.NowMs()); }

    // The declaration order is needed: loop_ is built from clock_, and scheduler_, declared last,
    // is destroyed first, while the loop and the list its log callback writes to still exist.
    TManualClock clock_;
    TMainLoop loop_{clock_};
    std::string dir_, program_;
    std::vector<std::string> logged_;
    std::unique_ptr<TProcessScheduler> scheduler_;
};

// Neither 600 s nor the later 3600 s delays the first launch. It comes with the timer event at
// 1000 ms, and 999 ms is just too early.
TEST_F(ProcessSchedulerTest, TheFirstLaunchComesAtTheFirstEventWhateverIntervalIsSetAfterwards) {
    TProcessScheduler& s = make(600, 0);
    s.IntervalSeconds = 3600;
    at(999);
    EXPECT_EQ(s.Launches(), 0u);
    at(1000);
    EXPECT_EQ(s.Launches(), 1u);
    EXPECT_EQ(run(1)["pid"], s.ProcessID());
}

TEST_F(ProcessSchedulerTest, AProgramStartsWithItsArgumentsAsGivenAloneInItsGroupWithNothingButNullStreams) {
    TProcessScheduler& s = make(60, 0);
    // Each of these would come out changed if it passed through a shell or were split and joined
    // again: the empty one would vanish, $(id) would be run and * would expand to file names.
    const std::vector<std::string> parameters = {"two words", "\"quoted\"", "$(id)", "a'b", "", "back\\slash", "*"};
    s.Parameters = parameters;
    // A descriptor someone opened without close-on-exec stays ours.
    const int leaky = open("/dev/null", O_RDONLY);
    at(1000);
    close(leaky);
    const json r = run(1);
    EXPECT_EQ(r["args"].get<std::vector<std::string>>(), parameters);
    // A group id equal to the process id makes the run the leader of its own group, so a signal to
    // that group reaches its descendants but not the test process.
    EXPECT_EQ(r["pgid"], r["pid"]);
    EXPECT_EQ(r["ppid"], getpid());
    EXPECT_EQ(r["fds"], json({0, 1, 2}));
    EXPECT_EQ(r["std"], json({"/dev/null", "/dev/null", "/dev/null"}));
    EXPECT_EQ(fs::path(r["cwd"].get<std::string>()), fs::path(dir_ + "work"));
}

TEST_F(ProcessSchedulerTest, ARunThatEndsAtOnceIsCollectedAndLaunchedAgainWhenTheIntervalSinceItsLaunchHasPassed) {
    TProcessScheduler& s = make(5, 600);
    at(1000);
    const pid_t first = run(1)["pid"];
    EXPECT_TRUE(eventually([&] { return !alive(first); }, kProcessTime)) << "timed out waiting for the run's end";
    EXPECT_FALSE(reaped(first)) << "collected only at a timer event";
    at(2000);
    EXPECT_TRUE(reaped(first));
    EXPECT_EQ(s.ProcessID(), 0);
    // The interval counts from the launch at 1000 ms, not from the event that noticed the end:
    // 1000 + 5 x 1000 = 6000, which 5999 just misses.
    at(5999);
    EXPECT_EQ(s.Launches(), 1u);
    at(6000);
    EXPECT_EQ(s.Launches(), 2u);
    // Waiting for the second record keeps TearDown from deleting the directory while that program
    // is still starting.
    run(2);
}

TEST_F(ProcessSchedulerTest, AHungRunAndItsChildAreKilledAtTheTimeOutAndTheNextLaunchComesAtTheNextEvent) {
    TProcessScheduler& s = make(5, 600, "family");
    at(1000);
    const json r = run(1);
    const pid_t child = r["pid"], grandchild = r["grandchild"];
    // The time-out counts from the launch: 1000 + 600 x 1000 = 601000. The 5 s interval has passed
    // many times by then, yet a run under way holds back the next launch.
    at(600999);
    EXPECT_EQ(s.ProcessID(), child);
    EXPECT_TRUE(alive(child) && alive(grandchild));
    EXPECT_EQ(s.Launches(), 1u);
    // Set before the kill so that the launch at 602000 ms gets a program that ends by itself
    // rather than another hung family.
    setMode("exit");
    at(601000);
    EXPECT_EQ(s.ProcessID(), 0);
    EXPECT_EQ(s.Launches(), 1u);
    settle([&] { return reaped(child); }, "the killed run to be reaped");
    // The grandchild is no child of the test process, so waitpid cannot tell anything about it;
    // its end has to be polled for.
    EXPECT_TRUE(eventually([&] { return !alive(grandchild); }, kProcessTime)) << "timed out waiting for the grandchild's end";
    ASSERT_EQ(logged_.size(), 1u);
    EXPECT_EQ(logged_[0], "Updater \"" + program_ + "\" killed after running for 600.0 s, past its time-out of 600 s");
    at(602000);
    EXPECT_EQ(s.Launches(), 2u);
    run(2);
}

TEST_F(ProcessSchedulerTest, ARunOutlastingItsIntervalDelaysTheNextLaunchToTheFirstEventAfterItsEnd) {
    TProcessScheduler& s = make(1, 0, "hang");
    at(1000);
    const pid_t first = run(1)["pid"];
    at(5000);
    EXPECT_EQ(s.Launches(), 1u);
    setMode("exit");
    kill(first, SIGTERM);
    EXPECT_TRUE(eventually([&] { return !alive(first); }, kProcessTime)) << "timed out waiting for the run's end";
    // The loop gets a turn with the clock still at 5000 ms. The run has ended and its interval
    // passed at 2000 ms, but the launch still waits for the event at 6000 ms.
    loop_.runOnce(0);
    EXPECT_EQ(s.Launches(), 1u) << "no launch without a timer event";
    at(5999);
    EXPECT_EQ(s.Launches(), 1u);
    at(6000);
    EXPECT_TRUE(reaped(first));
    EXPECT_EQ(s.Launches(), 2u);
}

TEST_F(ProcessSchedulerTest, TheFirstIntervalMovesTheDueTimeOnlyWhileNothingRuns) {
    TProcessScheduler& s = make(20, 0, "hang");
    at(500);
    s.SetFirstIntervalSeconds(10);  // due at 10.5 s: the event of 11 s
    at(10999);
    EXPECT_EQ(s.Launches(), 0u);
    at(11000);
    EXPECT_EQ(s.Launches(), 1u);
    const pid_t first = run(1)["pid"];
    s.SetFirstIntervalSeconds(1);  // a run is under way: the next launch stays 20 s after this one
    kill(first, SIGTERM);
    EXPECT_TRUE(eventually([&] { return !alive(first); }, kProcessTime)) << "timed out waiting for the run's end";
    // 11000 + 20 x 1000 = 31000: the first interval of 1 s set during the run has no effect,
    // although the run ended long before.
    at(30999);
    EXPECT_EQ(s.Launches(), 1u);
    at(31000);
    EXPECT_EQ(s.Launches(), 2u);
    const pid_t second = run(2)["pid"];
    kill(second, SIGTERM);
    EXPECT_TRUE(eventually([&] { return !alive(second); }, kProcessTime)) << "timed out waiting for the run's end";
    at(32000);
    // Past the first launch, a new first interval makes the interval count from now.
    s.SetFirstIntervalSeconds(5);
    // The full 20 s count from the call at 32000 ms, giving 52000. Without the call the launch
    // would have been due at 51000, 20 s after the second one, and the 5 s passed in are not used
    // as a length.
    at(51999);
    EXPECT_EQ(s.Launches(), 2u);
    at(52000);
    EXPECT_EQ(s.Launches(), 3u);
}

// Being inactive leaves no backlog: after 60 s without launches, activation brings one launch at
// the next event, 61000 ms, without waiting for the 5 s interval.
TEST_F(ProcessSchedulerTest, InactiveNothingIsLaunchedAndActiveAgainTheFirstLaunchComesAtTheFirstEvent) {
    TProcessScheduler& s = make(5, 0);
    s.SetActive(false);
    EXPECT_FALSE(s.Active());
    at(60000);
    EXPECT_EQ(s.Launches(), 0u);
    s.SetActive(true);
    at(60999);
    EXPECT_EQ(s.Launches(), 0u);
    at(61000);
    EXPECT_EQ(s.Launches(), 1u);
}

// PrintTo makes googletest show the case's name in its messages instead of the raw bytes of the
// struct.
struct TStopCase {
    const char* name;
    bool terminateOnStop;
    bool byDestruction;
    friend void PrintTo(const TStopCase& c, std::ostream* os) { *os << c.name; }
};

class ProcessSchedulerStopTest : public ProcessSchedulerTest, public ::testing::WithParamInterface<TStopCase> {};

TEST_P(ProcessSchedulerStopTest, StoppingKillsTheRunningGroupOnlyWhenAskedAndReapsIt) {
    const TStopCase c = GetParam();
    TProcessScheduler& s = make(5, 0, "family");
    s.TerminateOnStop = c.terminateOnStop;
    at(1000);
    const json r = run(1);
    const pid_t child = r["pid"], grandchild = r["grandchild"];
    // After the reset the reference s dangles, so the rest of the test uses nothing but the
    // fixture's members and the recorded process ids.
    if (c.byDestruction) scheduler_.reset();
    else s.SetActive(false);
    if (c.terminateOnStop) {
        // Checked without a loop turn in between, so the stop itself must have waited for the
        // killed child.
        EXPECT_TRUE(reaped(child));
        EXPECT_TRUE(eventually([&] { return !alive(grandchild); }, kProcessTime)) << "timed out waiting for the grandchild's end";
        ASSERT_EQ(logged_.size(), 1u);
        EXPECT_TRUE(logged_[0].starts_with("Updater \"" + program_ + "\" killed at stop after running for "))
            << logged_[0];
    } else {
        loop_.runOnce(0);
        EXPECT_TRUE(alive(child) && alive(grandchild));
        EXPECT_TRUE(logged_.empty());
        // Left running, it is still reaped once it ends.
        kill(-child, SIGKILL);
        settle([&] { return reaped(child); }, "the run left behind to be reaped");
    }
}

// The last argument turns the case names into test names, which googletest requires to be unique
// and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(, ProcessSchedulerStopTest,
                         ::testing::Values(TStopCase{"InactiveKills", true, false},
                                           TStopCase{"DestroyedKills", true, true},
                                           TStopCase{"InactiveLeaves", false, false},
                                           TStopCase{"DestroyedLeaves", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProcessSchedulerTest, AMissingProgramIsSkippedWhenDueWithOneLineWhenItGoesAndOneWhenItComesBack) {
    fs::rename(program_, program_ + ".away");
    TProcessScheduler& s = make(5, 0);
    at(16000);  // due at 1, 6, 11 and 16 s
    EXPECT_EQ(s.Launches(), 0u);
    ASSERT_EQ(logged_.size(), 1u);
    EXPECT_EQ(logged_[0], "Updater \"" + program_ + "\" cannot be started: No such file or directory; "
                          "it is tried again when due");
    fs::rename(program_ + ".away", program_);
    // The return of the program does not bring the launch forward. The failed attempt at 16 s
    // still moved the due time on by the 5 s interval, to 21 s.
    at(20999);
    EXPECT_EQ(s.Launches(), 0u);
    at(21000);
    EXPECT_EQ(s.Launches(), 1u);
    ASSERT_EQ(logged_.size(), 2u);
    EXPECT_EQ(logged_[1], "Updater \"" + program_ + "\" starts again");
}

}  // namespace
}  // namespace nc
