/*
 * Runs real programs and forks to pin down how children are started, timed out, killed and reaped,
 * and how a process changes its user. RunCapture starts, collects and waits in one call, while the
 * SpawnProcess cases take those steps apart. Whatever cannot be undone in the test runner, such as
 * BecomeUser or a parent's death, happens in a forked child, which reports through its exit status
 * or a pipe and leaves by _exit, so the runner's own cleanup does not run twice.
 */
#include "platform/Process.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/Eventually.h"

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
    // Empty output alone could also come from a program that never ran, so started is checked
    // beside it.
    auto silent = RunCapture({"/bin/true"}, 10000);
    EXPECT_TRUE(silent.started);
    EXPECT_EQ(silent.output, "");
}

TEST(RunCapture, ArgumentsAreNeverInterpretedByAShell) {
    auto r = RunCapture({"/bin/echo", "$HOME; rm -rf / `id`"}, 10000);
    EXPECT_EQ(r.output, "$HOME; rm -rf / `id`\n");
}

TEST(RunCapture, StandardInputIsEmpty) {
    // Without arguments cat copies its input until the end of file, so an input left open would
    // hold it until the deadline.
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
    // The background sleep lasts 5 seconds: a bound of 3 fails if the call waits for it, yet
    // leaves ample slack over the deadline of 200 ms.
    EXPECT_LT(elapsed, std::chrono::seconds(3));
    // The shell prints the sleep's PID before it waits, so this also needs the output gathered
    // before the deadline to survive the kill.
    pid_t grandchild = std::stoi(r.output);
    // The grandchild was killed with its group; it is gone once its parent (init) reaps it.
    EXPECT_TRUE(test::eventually([&] { return kill(grandchild, 0) != 0; }));
}

TEST(RunCapture, ChildStartsWithDefaultSignals) {
    // Blocked or ignored signals of ours must not reach the child.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    // A blocked mask and ignored signals both survive fork and exec, so the child has them unless
    // the start resets them.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    auto old = signal(SIGPIPE, SIG_IGN);
    auto r = RunCapture({"/bin/sh", "-c", "grep -E '^(SigBlk|SigIgn)' /proc/self/status"}, 10000);
    // Undone before the checks, so that later tests in this process do not run with these
    // settings.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    signal(SIGPIPE, old);
    EXPECT_NE(r.output.find("SigBlk:\t0000000000000000"), std::string::npos) << r.output;
    // SIGPIPE is bit 13.
    EXPECT_EQ(r.output.find("SigIgn:\t0000000000001000"), std::string::npos) << r.output;
}

TEST(Spawn, ExitCodeAndReaping) {
    pid_t pid = SpawnProcess({"/bin/sh", "-c", "exit 7"}, {}, nullptr);
    ASSERT_GT(pid, 0);
    // WaitChild reaps as well as reports, so the poll below finds no child of that number and must
    // answer false.
    EXPECT_EQ(WaitChild(pid), 7);
    int code = 0;
    EXPECT_FALSE(ChildFinished(pid, code));  // already reaped
}

TEST(Spawn, KilledChildReportsTheSignal) {
    pid_t pid = SpawnProcess({"/bin/sleep", "30"}, {}, nullptr);
    ASSERT_GT(pid, 0);
    int code = 0;
    // The poll must come back at once with false while the sleep still runs, not wait out its 30
    // seconds.
    EXPECT_FALSE(ChildFinished(pid, code));
    KillProcessGroup(pid, SIGKILL);
    // A death by signal is reported as 128 plus its number, here 128 + 9 = 137, which keeps it
    // apart from a plain exit with 9.
    EXPECT_EQ(WaitChild(pid), 128 + SIGKILL);
}

}  // namespace
}  // namespace nc

namespace nc {
namespace {

// The child of a parent that dies without stopping it gets the signal it asked for.
TEST(SpawnProcess, ParentDeathSignalEndsTheChildWithItsParent) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    // This process exists to die: it starts the sleep, sends its PID through the pipe and exits
    // without stopping it.
    const pid_t parent = fork();
    if (parent == 0) {
        TSpawnOptions options;
        options.parentDeathSignal = SIGTERM;
        pid_t child = SpawnProcess({"/bin/sleep", "60"}, options, nullptr);
        (void)!write(report[1], &child, sizeof child);
        _exit(0);
    }
    // With this write end still open here, the read below would hang if the forked parent died
    // before writing.
    close(report[1]);
    pid_t child = -1;
    ASSERT_EQ(read(report[0], &child, sizeof child), ssize_t(sizeof child));
    close(report[0]);
    waitpid(parent, nullptr, 0);
    ASSERT_GT(child, 0);
    // The sleep is a grandchild, which waitpid cannot wait for, so its end is polled.
    EXPECT_TRUE(test::eventually([&] { return test::processEnded(child); }));
}

TEST(SpawnProcess, ParentDeathSignalKeepsTheRestOfTheStart) {
    TSpawnOptions options;
    options.parentDeathSignal = SIGTERM;
    options.workingDir = "/tmp";
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    options.stdoutFd = fds[1];
    std::string error;
    // Each command shows one part of the start: pwd the folder, cat an input that ends at once,
    // trap an empty list. Only pwd's line may remain.
    pid_t pid = SpawnProcess({"/bin/sh", "-c", "pwd; cat; trap"}, options, &error);
    close(fds[1]);
    ASSERT_GT(pid, 0) << error;
    // Waiting before reading works because the few bytes fit into the pipe; output beyond its
    // capacity would block the shell and this wait with it.
    EXPECT_EQ(WaitChild(pid), 0);
    char out[256] = {};
    ssize_t n = read(fds[0], out, sizeof out - 1);
    close(fds[0]);
    EXPECT_EQ(std::string(out, size_t(std::max<ssize_t>(n, 0))), "/tmp\n") << "in its folder, no input, no traps";
    EXPECT_EQ(SpawnProcess({"/nonexistent/program"}, options, &error), -1);
    EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
// A process that becomes another user holds that user's IDs alone, the user's own group (gid for a
// number the system does not know), and cannot be root again.
TEST(BecomeUser, EveryIDChangesAndRootIsOutOfReach) {
    if (geteuid() != 0) GTEST_SKIP() << "changing users needs root";
    struct {
        uid_t uid;
        gid_t gid;
        gid_t expectedGid;
    } cases[] = {{65534, 1234, 65534}, {4263, 4264, 4264}};  // nobody's own group wins over the folder's
    for (const auto& c : cases) {
        const pid_t child = fork();
        if (child == 0) {
            // A failed check in the child cannot reach the runner as an assertion, so each one
            // leaves with a number of its own.
            try {
                BecomeUser(c.uid, c.gid);
            } catch (const std::exception&) {
                _exit(2);
            }
            uid_t ru, eu, su;
            gid_t rg, eg, sg, groups[64];
            const int count = getgroups(64, groups);
            if (getresuid(&ru, &eu, &su) != 0 || getresgid(&rg, &eg, &sg) != 0) _exit(3);
            // The saved IDs count as much as the others: a saved user ID of 0 would let the
            // process take root back.
            if (ru != c.uid || eu != c.uid || su != c.uid || rg != c.expectedGid || eg != c.expectedGid ||
                sg != c.expectedGid)
                _exit(4);
            // Supplementary groups survive a change of user ID, so root's list must have been
            // replaced. A failed getgroups gives -1 and ends here too.
            if (count < 1 || std::any_of(groups, groups + count, [&](gid_t g) { return g == 0; })) _exit(5);
            if (c.uid == 4263 && (count != 1 || groups[0] != c.gid)) _exit(6);
            if (setuid(0) == 0 || seteuid(0) == 0) _exit(7);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The raw wait status is printed, with the exit number in its second byte: 1024 stands for
        // _exit(4).
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.uid << ": " << status;
    }
    EXPECT_EQ(UserNameOf(4263), "uid 4263");
    EXPECT_EQ(UserNameOf(0), "root");
}

// The groups a unit grants come beside the user's own, each once; a group the system does not
// know ends the switch, as it ends the unit's start.
TEST(BecomeUser, TheNamedGroupsComeBesideTheUsersOwn) {
    if (geteuid() != 0) GTEST_SKIP() << "changing users needs root";
    const group* dialout = getgrnam("dialout");
    ASSERT_NE(dialout, nullptr);
    // Copied out at once, because getgrnam's result may be overwritten by the next group lookup.
    const gid_t serial = dialout->gr_gid;
    struct {
        uid_t uid;
        gid_t gid;
        std::vector<std::string> more;
        std::vector<gid_t> expected;  // empty: the switch fails, and says refusal
        const char* refusal = "";
    } cases[] = {
        {65534, 65534, {}, {65534}},
        {65534, 65534, {"dialout"}, {serial, 65534}},
        {4263, 4264, {"dialout", "dialout"}, {serial, 4264}},
        {65534, 65534, {"no-such-group-here"}, {}, "the group \"no-such-group-here\" does not exist"},
        // Root's group is root's equal, whether it is the folder's or one named.
        {54321, 0, {}, {}, "its group would be root's (gid 0)"},
        {65534, 65534, {"root"}, {}, "its group would be root's (gid 0)"},
    };
    for (const auto& c : cases) {
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t child = fork();
        if (child == 0) {
            std::string said;
            try {
                BecomeUser(c.uid, c.gid, c.more);
                gid_t groups[64];
                const int count = getgroups(64, groups);
                // getgroups promises no order, so the list is sorted; the expected lists ascend,
                // which takes dialout's number to be below 4264. A count of -1 leaves an empty
                // range.
                std::sort(groups, groups + std::max(count, 0));
                for (int i = 0; i < count; ++i) said += std::to_string(groups[i]) + " ";
            } catch (const std::exception& e) {
                said = e.what();
            }
            ssize_t ignored = write(report[1], said.data(), said.size());
            (void)ignored;
            _exit(0);
        }
        close(report[1]);
        char buffer[512];
        const ssize_t n = read(report[0], buffer, sizeof buffer);
        close(report[0]);
        ASSERT_EQ(waitpid(child, nullptr, 0), child);
        std::string expected;
        for (gid_t g : c.expected) expected += std::to_string(g) + " ";
        // An empty expected list asks for the exception's text instead, such as "Cannot run as
        // user 54321: its group would be root's (gid 0)".
        if (c.expected.empty()) expected = "Cannot run as user " + std::to_string(c.uid) + ": " + c.refusal;
        EXPECT_EQ(std::string(buffer, size_t(std::max<ssize_t>(n, 0))), expected) << c.uid;
    }
}

}  // namespace nc
