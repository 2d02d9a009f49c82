#include "platform/TerminalRelay.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "tests/support/Eventually.h"

namespace nc {
namespace {

// A pseudo-terminal the test holds both ends of: the slave stands for root's terminal, on which
// "root's program" runs and calls GoOnInSessionOfItsOwn; the master is the person at it.
class TerminalRelayTest : public testing::Test {
protected:
    void SetUp() override {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 80;
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
        ASSERT_EQ(tcgetattr(slave_, &modes_), 0);
        rootsTerminal_ = rdevOf(slave_);
    }
    void TearDown() override {
        if (root_ > 0) {
            kill(root_, SIGKILL);
            waitpid(root_, nullptr, 0);
        }
        for (int fd : {master_, slave_, pipe_[0]})
            if (fd >= 0) close(fd);
    }

    static dev_t rdevOf(int fd) {
        struct stat st{};
        return fstat(fd, &st) == 0 ? st.st_rdev : dev_t(-1);
    }

    // Whether this process holds a descriptor of the given terminal.
    static bool holds(dev_t terminal) {
        bool found = false;
        if (DIR* dir = opendir("/proc/self/fd")) {
            while (const dirent* entry = readdir(dir)) {
                struct stat st{};
                const int fd = std::atoi(entry->d_name);
                if (entry->d_name[0] != '.' && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == terminal)
                    found = true;
            }
            closedir(dir);
        }
        return found;
    }

    // Root's program: leads a session on the slave, its standard descriptors the slave unless
    // `onTerminal` is false (then /dev/null and a pipe, the slave still its controlling terminal and
    // open as descriptor 9), and calls GoOnInSessionOfItsOwn; `then` runs in the child that goes on.
    void startRoot(const std::function<int()>& then, bool onTerminal = true) {
        if (pipe_[0] >= 0) close(pipe_[0]);
        ASSERT_EQ(pipe(pipe_), 0);
        std::fflush(stdout);  // what the test program has buffered is not the child's to print
        root_ = fork();
        ASSERT_GE(root_, 0);
        if (root_ == 0) {
            // Root's program starts as from a shell at the terminal, whatever the test program got:
            // one started in the background by a script ignores SIGINT and SIGQUIT, and a loop's
            // watch of signals in an earlier test blocks them.
            for (int number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH}) signal(number, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            setsid();
            if (ioctl(slave_, TIOCSCTTY, 0) != 0) _exit(120);
            const int null = open("/dev/null", O_RDWR);
            dup2(onTerminal ? slave_ : null, 0);
            dup2(onTerminal ? slave_ : pipe_[1], 1);
            dup2(onTerminal ? slave_ : pipe_[1], 2);
            dup2(slave_, 9);
            for (int fd : {master_, slave_, null, pipe_[0], pipe_[1]}) close(fd);
            if (onTerminal) close(9);
            try {
                GoOnInSessionOfItsOwn();
            } catch (const std::exception&) {
                _exit(121);
            }
            std::fflush(stdout);
            const int code = then();
            std::fflush(stdout);
            _exit(code);
        }
        close(pipe_[1]);
    }

    // What root's terminal shows, read until it holds `text` (or 20 s pass).
    bool shows(const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (screen_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n > 0) screen_.append(buffer, size_t(n));
        }
        return true;
    }

    void type(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }

    // Root's process's exit code, once it has ended; what it writes meanwhile is read, as it may
    // wait for the reader. One that shows nothing for 20 s and does not end is killed: the test
    // fails rather than hangs.
    int rootsExitCode() {
        const int ended = int(syscall(SYS_pidfd_open, root_, 0));
        for (;;) {
            pollfd p[2] = {{master_, POLLIN, 0}, {ended, POLLIN, 0}};
            if (poll(p, 2, 20000) <= 0) {
                ADD_FAILURE() << "root's process did not end";
                kill(root_, SIGKILL);
                break;
            }
            if (p[1].revents & POLLIN) break;
            char buffer[4096];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n > 0) screen_.append(buffer, size_t(n));
        }
        close(ended);
        int status = 0;
        waitpid(root_, &status, 0);
        root_ = 0;
        // The relay's last copy is written before it ends.
        for (pollfd p{master_, POLLIN, 0}; poll(&p, 1, 0) > 0;) {
            char buffer[4096];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            screen_.append(buffer, size_t(n));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    int master_ = -1, slave_ = -1, pipe_[2] = {-1, -1};
    termios modes_{};
    dev_t rootsTerminal_ = 0;
    pid_t root_ = 0;
    std::string screen_;
};

TEST_F(TerminalRelayTest, WhatTheChildTypesIntoItsTerminalNeverReachesRootsWhileKeysAndOutputPass) {
    const dev_t roots = rootsTerminal_;
    startRoot([roots] {
        std::printf("ready\n");
        std::fflush(stdout);
        char line[256] = "";
        if (!std::fgets(line, sizeof line, stdin)) return 10;
        std::printf("got %s", line);
        const int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
        for (const char* c = "injected\n"; tty >= 0 && *c; ++c) ioctl(tty, TIOCSTI, c);
        if (!std::fgets(line, sizeof line, stdin)) return 11;
        std::printf("then %s", line);
        std::printf("own session %d, root's terminal %d %d\n", getsid(0) == getpid(), rdevOf(tty) == roots,
                    holds(roots));
        return 7;
    });
    ASSERT_TRUE(shows("ready\r\n")) << screen_;
    type("ab\x7f" "c\r");  // line editing is the child's terminal's: DEL takes the "b" back
    EXPECT_TRUE(shows("got ac\r\n")) << screen_;
    EXPECT_EQ(rootsExitCode(), 7);
    EXPECT_NE(screen_.find("then injected\r\nown session 1, root's terminal 0 0\r\n"), std::string::npos) << screen_;

    // Nothing waits as input on root's terminal, and its modes are as they were.
    pollfd p{slave_, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);
    termios now{};
    ASSERT_EQ(tcgetattr(slave_, &now), 0);
    EXPECT_EQ(now.c_lflag, modes_.c_lflag);
    EXPECT_EQ(now.c_iflag, modes_.c_iflag);
    EXPECT_EQ(now.c_oflag, modes_.c_oflag);
}

TEST_F(TerminalRelayTest, CtrlCStopSignalsAndExitCodesReachTheChildAndComeBack) {
    struct {
        const char* what;
        int exitCode;  // the child's; -1: it waits for a signal
        std::function<void()> act;
        int expected;
    } cases[] = {
        {"an exit code", 3, [] {}, 3},
        {"Ctrl-C on root's terminal", -1, [this] { type("\x03"); }, 128 + SIGINT},
        {"SIGTERM to root's process", -1, [this] { kill(root_, SIGTERM); }, 128 + SIGTERM},
        {"SIGHUP to root's process", -1, [this] { kill(root_, SIGHUP); }, 128 + SIGHUP},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen_.clear();
        const int exitCode = c.exitCode;
        startRoot([exitCode] {
            std::printf("ready\n");
            std::fflush(stdout);
            if (exitCode < 0) pause();
            return exitCode;
        });
        ASSERT_TRUE(shows("ready\r\n")) << screen_;
        c.act();
        EXPECT_EQ(rootsExitCode(), c.expected);
    }
}

// The child's session has no job control of its own: Ctrl-Z stops it through the relay, which then
// stops too, as a job of root's shell does, and both go on with SIGCONT.
TEST_F(TerminalRelayTest, CtrlZStopsTheChildAndRootsProcessUntilTheyGoOn) {
    startRoot([] {
        std::printf("ready %d\n", int(getpid()));
        std::fflush(stdout);
        for (;;) pause();
        return 0;
    });
    ASSERT_TRUE(shows("\r\n")) << screen_;
    const int child = std::atoi(screen_.c_str() + screen_.find("ready ") + 6);
    auto state = [child] { return test::processState(child); };
    type("\x1a");
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, id_t(root_), &info, WSTOPPED), 0);
    EXPECT_EQ(info.si_code, CLD_STOPPED);
    EXPECT_EQ(state(), 'T');
    termios now{};
    ASSERT_EQ(tcgetattr(slave_, &now), 0);
    EXPECT_EQ(now.c_lflag, modes_.c_lflag) << "the terminal is given back while stopped";

    kill(root_, SIGCONT);
    EXPECT_TRUE(test::eventually([&] { return state() == 'S'; })) << state();
    type("\x03");
    EXPECT_EQ(rootsExitCode(), 128 + SIGINT);
}

TEST_F(TerminalRelayTest, TheWindowSizeFollowsRootsTerminal) {
    startRoot([] {
        sigset_t winch;
        sigemptyset(&winch);
        sigaddset(&winch, SIGWINCH);
        sigprocmask(SIG_BLOCK, &winch, nullptr);
        winsize size{};
        ioctl(0, TIOCGWINSZ, &size);
        std::printf("ready %dx%d\n", size.ws_col, size.ws_row);
        std::fflush(stdout);
        int signal = 0;
        sigwait(&winch, &signal);
        ioctl(0, TIOCGWINSZ, &size);
        std::printf("now %dx%d\n", size.ws_col, size.ws_row);
        return 0;
    });
    ASSERT_TRUE(shows("ready 80x24\r\n")) << screen_;
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 132;
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
    EXPECT_TRUE(shows("now 132x40\r\n")) << screen_;
    EXPECT_EQ(rootsExitCode(), 0);
}

// Standard descriptors that are no terminal: the child still leaves root's session, so neither
// /dev/tty nor a descriptor left open reaches root's terminal.
TEST_F(TerminalRelayTest, WithoutATerminalTheChildStillHasASessionOfItsOwn) {
    const dev_t roots = rootsTerminal_;
    startRoot(
        [roots] {
            const int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
            std::printf("own session %d, /dev/tty %s, holds root's terminal %d\n", getsid(0) == getpid(),
                        tty < 0 ? std::strerror(errno) : "opened", holds(roots));
            return 5;
        },
        false);
    EXPECT_EQ(rootsExitCode(), 5);
    char buffer[256];
    const ssize_t n = read(pipe_[0], buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, size_t(std::max<ssize_t>(n, 0))),
              "own session 1, /dev/tty No such device or address, holds root's terminal 0\n");
}

// Whether to relay is decided by the terminal alone: one on any descriptor, or a controlling one,
// whatever NOTIFY_SOCKET says (a shell started under a service manager has it).
TEST_F(TerminalRelayTest, ATerminalIsSeenOnAnyDescriptorOrAsTheControllingOneWhateverTheEnvironment) {
    struct {
        const char* where;
        bool controlling;  // the slave is the session's controlling terminal
        int descriptor;    // and lies on this descriptor (-1: none)
        bool seen;
    } cases[] = {
        {"nowhere", false, -1, false},
        {"controlling only", true, -1, true},
        {"on standard output", false, 1, true},
        {"on descriptor 9", false, 9, true},
    };
    for (const auto& c : cases) {
        std::fflush(stdout);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("NOTIFY_SOCKET", "/run/none", 1);
            setsid();
            if (c.controlling && ioctl(slave_, TIOCSCTTY, 0) != 0) _exit(120);
            const int null = open("/dev/null", O_RDWR);
            for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
            if (c.descriptor >= 0) dup2(slave_, c.descriptor);
            for (int fd : {master_, slave_, null})
                if (fd != c.descriptor) close(fd);
            _exit(HasTerminal() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << c.where;
        EXPECT_EQ(WEXITSTATUS(status), c.seen ? 1 : 0) << c.where;
    }
}

}  // namespace
}  // namespace nc
