#include "platform/Process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

namespace nc {
namespace {

TEST(RunCapture, CollectsStandardOutputAndError) {
    auto r = RunCapture({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, 10000);
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.output, "out\nerr\n");
}

TEST(RunCapture, EchoAndSilentProgram) {
    auto echo = RunCapture({"/bin/echo", "hello world"}, 10000);
    EXPECT_EQ(echo.output, "hello world\n");
    EXPECT_EQ(echo.exitCode, 0);
    auto silent = RunCapture({"/bin/true"}, 10000);
    EXPECT_TRUE(silent.started);
    EXPECT_EQ(silent.output, "");
}

TEST(RunCapture, ArgumentsAreNeverInterpretedByAShell) {
    auto r = RunCapture({"/bin/echo", "$HOME; rm -rf / `id`"}, 10000);
    EXPECT_EQ(r.output, "$HOME; rm -rf / `id`\n");
}

TEST(RunCapture, StandardInputIsEmpty) {
    auto r = RunCapture({"/bin/cat"}, 10000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.output, "");
}

TEST(RunCapture, MissingProgramGivesTheSystemText) {
    auto r = RunCapture({"/nonexistent/program"}, 10000);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.error, "No such file or directory");
}

TEST(RunCapture, DeadlineKillsTheWholeGroup) {
    auto t0 = std::chrono::steady_clock::now();
    // The shell's child would outlive a kill of the shell alone.
    auto r = RunCapture({"/bin/sh", "-c", "sleep 5 & echo $!; wait"}, 200);
    auto elapsed = std::chrono::steady_clock::now() - t0;
    EXPECT_TRUE(r.timedOut);
    EXPECT_LT(elapsed, std::chrono::seconds(3));
    pid_t grandchild = std::stoi(r.output);
    // The grandchild was killed with its group; it is gone once its parent (init) reaps it.
    for (int i = 0; i < 200 && kill(grandchild, 0) == 0; ++i) usleep(10000);
    EXPECT_NE(kill(grandchild, 0), 0);
}

TEST(RunCapture, ChildStartsWithDefaultSignals) {
    // Blocked or ignored signals of ours must not reach the child.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    auto old = signal(SIGPIPE, SIG_IGN);
    auto r = RunCapture({"/bin/sh", "-c", "grep -E '^(SigBlk|SigIgn)' /proc/self/status"}, 10000);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    signal(SIGPIPE, old);
    EXPECT_NE(r.output.find("SigBlk:\t0000000000000000"), std::string::npos) << r.output;
    // SIGPIPE is bit 13.
    EXPECT_EQ(r.output.find("SigIgn:\t0000000000001000"), std::string::npos) << r.output;
}

TEST(Spawn, ExitCodeAndReaping) {
    pid_t pid = SpawnProcess({"/bin/sh", "-c", "exit 7"}, {}, nullptr);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitChild(pid), 7);
    int code = 0;
    EXPECT_FALSE(ChildFinished(pid, code));  // already reaped
}

TEST(Spawn, KilledChildReportsTheSignal) {
    pid_t pid = SpawnProcess({"/bin/sleep", "30"}, {}, nullptr);
    ASSERT_GT(pid, 0);
    int code = 0;
    EXPECT_FALSE(ChildFinished(pid, code));
    KillProcessGroup(pid, SIGKILL);
    EXPECT_EQ(WaitChild(pid), 128 + SIGKILL);
}

}  // namespace
}  // namespace nc
