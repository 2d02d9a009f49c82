/*
 * Starts child programs and reaps them, splits command lines, looks programs up on PATH, and wraps
 * machine power, process limits and user messages. Programs are started through SpawnProcess,
 * except that RunAndCapture leaves the whole run to RunCapture. A fire-and-forget start passes its
 * process ID to ReapWhenDone, which lets the main loop collect the child and enforce a deadline;
 * with StartProcess and StartProgramWithInput the caller must collect it. The replaceable power
 * action is the state kept here, guarded by its own mutex.
 */
#include "foundation/UtilProc.h"

#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "platform/MainLoop.h"
#include "platform/Process.h"
#include "platform/Systemd.h"
#include "platform/SysUtils.h"

namespace nc {

// The watch and the timer are set up in work posted to the loop, so both callbacks run there and
// need no lock between them. If no pidfd can be had, deadlineMs is dropped and the child is left
// to ReapInBackground.
void ReapWhenDone(TMainLoop& loop, pid_t pid, int deadlineMs) {
    int fd = PidfdOpen(pid);
    if (fd < 0) {
        ReapInBackground(pid);
        return;
    }
    loop.post([loop = &loop, fd, pid, deadlineMs] {
        // The timer ID is known once addTimer has returned, after its callback was built, so both
        // callbacks share it through this heap cell. Zero stays in it when there is no deadline.
        auto timer = std::make_shared<TimerId>(0);
        if (deadlineMs >= 0)
            *timer = loop->addTimer(deadlineMs, [loop, timer, pid] {
                // Stopped first so that the kill happens once. The child is not reaped here: its
                // death makes the pidfd readable, and the watch below does the rest.
                loop->stopTimer(*timer);
                KillProcessGroup(pid, SIGKILL);
            });
        loop->watch(fd, EPOLLIN, [loop, fd, pid, timer, deadlineMs](uint32_t) {
            // The timer must go before WaitChild frees the process ID; a later kill could hit an
            // unrelated process group that was given the same number.
            if (deadlineMs >= 0) loop->stopTimer(*timer);
            WaitChild(pid);
            // Unwatch comes before close, because a closed descriptor's number can be handed out
            // again at once and the loop would then be watching something else.
            loop->unwatch(fd);
            close(fd);
        });
    });
}

namespace {
// With a main loop the child is reaped the moment it ends, and its whole group is killed at the
// deadline; without one (tools that start nothing long) it is reaped at the next start.
void reapWhenDone(pid_t pid, int deadlineMs) {
    if (TMainLoop* loop = TMainLoop::main()) ReapWhenDone(*loop, pid, deadlineMs);
    else ReapInBackground(pid);
}
}  // namespace

// True means the program was started; its exit code is reaped and not reported.
bool RunProgram(const TArgv& argv, int deadlineMs) {
    pid_t pid = SpawnProcess(argv, {}, nullptr);
    if (pid < 0) return false;
    reapWhenDone(pid, deadlineMs);
    return true;
}

// The whole input is put into the pipe before the program exists, so nobody drains it meanwhile.
// That is why the input must fit the pipe's buffer, and why the write end must not block.
pid_t StartProgramWithInput(const TArgv& argv, const std::string& input, const std::string& workingDir,
                            int outputFd) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    size_t done = 0;
    while (done < input.size()) {
        ssize_t n = write(fds[1], input.data() + done, input.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // full: the program would wait for the rest, and so would we
        done += size_t(n);
    }
    // With the last write end closed, the program reads end of file after the input instead of
    // waiting for more.
    close(fds[1]);
    // A program is never started on part of its input.
    if (done < input.size()) {
        close(fds[0]);
        return -1;
    }
    TSpawnOptions options;
    options.workingDir = workingDir;
    options.stdinFd = fds[0];
    options.stdoutFd = options.stderrFd = outputFd;
    pid_t pid = SpawnProcess(argv, options, nullptr);
    // Closed whether or not the start succeeded; the caller never sees either end of the pipe.
    close(fds[0]);
    return pid;
}

TArgv SplitCommandLine(std::string_view line) {
    TArgv argv;
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t i = 0;
    const size_t n = line.size();
    while (i < n && blank(line[i])) ++i;
    if (i == n) return argv;
    // The program name ends at its closing quote, or at a blank; backslashes are plain there.
    std::string program;
    if (line[i] == '"') {
        for (++i; i < n && line[i] != '"'; ++i) program += line[i];
        if (i < n) ++i;
    } else {
        for (; i < n && !blank(line[i]); ++i) program += line[i];
    }
    argv.push_back(std::move(program));
    for (;;) {
        while (i < n && blank(line[i])) ++i;
        if (i == n) break;
        // The argument is added even when nothing is appended to it, so a pair of quotes standing
        // alone yields an empty argument.
        std::string arg;
        bool quoted = false;
        while (i < n) {
            char c = line[i];
            if (c == '\\') {
                // Three backslashes and a quote give k = 3: one backslash and a literal quote,
                // which is consumed here. Four give two backslashes, and the quote is left for the
                // next turn, which treats it as grouping.
                size_t k = 0;
                for (; i < n && line[i] == '\\'; ++i) ++k;
                if (i < n && line[i] == '"') {
                    // 2n backslashes before a quote are n and the quote counts; 2n + 1 are n and a quote.
                    arg.append(k / 2, '\\');
                    if (k % 2) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(k, '\\');
                }
                continue;
            }
            if (c == '"') {
                // Inside quotes, a doubled quote adds one quote and the group stays open.
                // Otherwise a quote toggles grouping without ending the argument, so a"b c"d
                // becomes the single argument ab cd.
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
                continue;
            }
            if (!quoted && blank(c)) break;
            arg += c;
            ++i;
        }
        argv.push_back(std::move(arg));
    }
    return argv;
}

// A name containing a slash is returned unchecked, so a result that is not empty does not prove
// that the file exists.
std::string FindProgram(const std::string& name) {
    if (name.empty()) return "";
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    for (const std::string& folder : SplitString(path ? path : "/usr/local/bin:/usr/bin:/bin", ':')) {
        // An empty or relative entry would make the working folder a place programs come from.
        if (folder.empty() || folder[0] != '/') continue;
        std::string candidate = AddPathDelimiter(folder) + name;
        struct stat st;
        // The regular-file test is needed because folders usually carry the execute bit too and
        // would pass access alone.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

bool StartProcess(const TArgv& argv, pid_t& process) {
    process = SpawnProcess(argv, {}, nullptr);
    return process > 0;
}

bool ProcessFinished(pid_t process, int& exitCode) { return ChildFinished(process, exitCode); }

void TerminateProcess(pid_t process) { KillProcessGroup(process, SIGKILL); }

// Waits without a deadline; RunAndCapture is the variant that takes one.
bool RunAndWait(const TArgv& argv, int& exitCode) {
    pid_t pid;
    if (!StartProcess(argv, pid)) return false;
    exitCode = WaitChild(pid);
    return true;
}

bool RunAndCapture(const TArgv& argv, int& exitCode, int timeoutMs, std::string& errorText, std::string& output) {
    TCaptureResult r = RunCapture(argv, timeoutMs);
    // Output and exit code are copied before the checks, so the caller gets whatever was collected
    // even when the call returns false.
    output = r.output;
    exitCode = r.exitCode;
    if (!r.started) {
        errorText = (r.pipeFailed ? "CreatePipe() error: " : "CreateProcess() error: ") + r.error;
        return false;
    }
    if (r.timedOut) {
        errorText = "The program did not end within " + std::to_string(timeoutMs) + " ms and was stopped";
        return false;
    }
    errorText.clear();
    return true;
}

namespace {
// Per process: a reboot or power-off acts on the machine, whichever thread asks; tests put a
// recorder in its place.
std::mutex g_powerLock;
TPowerAction g_power;
}  // namespace

void SetPowerAction(TPowerAction action) {
    std::lock_guard lock(g_powerLock);
    g_power = std::move(action);
}

bool ForceExitWindows(bool shutdown) {
    TPowerAction action;
    {
        std::lock_guard lock(g_powerLock);
        // The action is copied under the lock and run outside it, so an action that calls
        // SetPowerAction itself does not deadlock on this non-recursive mutex.
        action = g_power;
    }
    if (action) return action(shutdown);
    return RunSystemctl({shutdown ? "poweroff" : "reboot"}).ok;
}

bool RebootComputer() { return ForceExitWindows(false); }

// The index picks a nice value, where lower means more processor time: index 1 gives 0 and index 3
// gives -20. The kernel refuses to lower the value for a process without the privilege, and the
// result is then false.
bool SetProcessPriority(int index) {
    static const int niceness[] = {19, 0, -10, -20};
    if (index < 0 || index > 3) return false;
    return setpriority(PRIO_PROCESS, 0, niceness[index]) == 0;
}

#if defined(__SANITIZE_ADDRESS__)
#define NC_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NC_ADDRESS_SANITIZER 1
#endif
#endif

bool SetAddressSpaceLimit(uint64_t bytes) {
#ifdef NC_ADDRESS_SANITIZER
    (void)bytes;
    return false;
#else
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0) return false;
    // Just the soft limit changes. A request above the hard limit is lowered to it and still
    // reports success, since going beyond it would make setrlimit fail.
    limit.rlim_cur = std::min<rlim_t>(rlim_t(bytes), limit.rlim_max);
    return setrlimit(RLIMIT_AS, &limit) == 0;
#endif
}

int SafeMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    if (IsServiceProcess()) {
        // The mask isolates the icon from any button bits: flags 0x31 leave 0x30, a warning,
        // logged as type 1. Anything that is neither error nor warning is logged as type 2.
        WriteEventLog((flags & 0xF0) == MB_ICONERROR ? 0 : (flags & 0xF0) == MB_ICONWARNING ? 1 : 2,
                      caption.empty() ? text : caption + ": " + text);
    } else {
        std::fprintf(stderr, "%s%s%s\n", caption.c_str(), caption.empty() ? "" : ": ", text.c_str());
    }
    return 1;
}

}  // namespace nc
