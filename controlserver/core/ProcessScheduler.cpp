/*
 * Drives one child process from a single loop timer: timerEvent collects or kills the current run
 * and hands over to launch, while rearm skips the events that would find nothing to do. A nonzero
 * pid_ keeps the timer at its plain rhythm, and a nonzero timer_ is what makes the scheduler
 * active. The due time and the deadline are ticks of the loop's clock that timerEvent compares.
 * SetActive(false) and the destructor both leave a run that is still alive to release.
 */
#include "controlserver/core/ProcessScheduler.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fmt/printf.h>

#include "controlserver/core/ServerLog.h"
#include "foundation/UtilProc.h"
#include "platform/Process.h"

namespace nc {

TProcessScheduler::TProcessScheduler(TMainLoop& Loop, std::string WorkingDir,
                                     std::function<void(const std::string&)> Log)
    : loop_(Loop), workingDir_(std::move(WorkingDir)), log_(std::move(Log)) {
    // The first interval is still 0 here, so the launch is due at once, but rearm picks no event
    // before the first: the owner has until then to set Executable and the other settings.
    SetActive(true);
}

TProcessScheduler::~TProcessScheduler() {
    if (timer_) loop_.stopTimer(timer_);
    timer_ = 0;
    release();
}

void TProcessScheduler::log(const std::string& text) const {
    if (log_) log_(text);
    else ServerLog(text);
}

std::string TProcessScheduler::programPath() const {
    std::string path = Executable;
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
    // An empty path stays empty, so that launch reports it instead of trying to run the working
    // folder.
    if (path.empty() || path.front() == '/') return path;
    return workingDir_.empty() || workingDir_.back() == '/' ? workingDir_ + path : workingDir_ + "/" + path;
}

void TProcessScheduler::SetFirstIntervalSeconds(int Seconds) {
    firstIntervalSeconds_ = Seconds;
    // A run under way keeps the due time its launch set; the new value then counts at the next
    // SetActive(true).
    if (pid_ != 0) return;
    runTimeout_ = loop_.clock().NowMs() + int64_t(firstRun_ ? Seconds : IntervalSeconds) * 1000;
    if (timer_) rearm();
}

void TProcessScheduler::SetActive(bool Value) {
    if (!Value) {
        if (timer_) loop_.stopTimer(timer_);
        timer_ = 0;
        release();
        return;
    }
    const int64_t now = loop_.clock().NowMs();
    firstRun_ = true;
    terminateTimeout_ = 0;
    runTimeout_ = now + int64_t(firstIntervalSeconds_) * 1000;
    if (timer_) loop_.stopTimer(timer_);
    timer_ = 0;
    origin_ = now;
    startTimer(TimerMs);
    // With a program still running the timer keeps firing every 1000 ms, since its end is noticed
    // only by polling.
    if (pid_ == 0) rearm();
}

void TProcessScheduler::startTimer(int64_t firstMs) {
    timer_ = loop_.addTimer(TimerMs, [this] { timerEvent(); }, firstMs);
}

// Nothing runs: the events before the one at which the launch is due would find nothing to do, so
// the timer is moved to that event (it keeps its place in the rhythm of 1000 ms).
void TProcessScheduler::rearm() {
    const int64_t now = loop_.clock().NowMs();
    const auto ceilDiv = [](int64_t a, int64_t b) { return a <= 0 ? 0 : (a + b - 1) / b; };
    // With origin_ 0, a launch due at 60500 and now at 3000, this gives event 61 and a delay of
    // 58000 ms. An overdue launch gets the first event after now, so the delay stays above zero.
    int64_t event = std::max<int64_t>(ceilDiv(runTimeout_ - origin_, TimerMs), 1);
    event = std::max(event, (now - origin_) / TimerMs + 1);
    loop_.stopTimer(timer_);
    startTimer(origin_ + event * TimerMs - now);
}

void TProcessScheduler::timerEvent() {
    const int64_t tick = loop_.clock().NowMs();
    bool killed = false;
    if (pid_ != 0) {
        int exitCode = 0;
        if (PollChild(pid_, exitCode) == TChildState::Running) {
            if (terminateTimeout_ == 0 || tick < terminateTimeout_) return;
            KillProcessGroup(pid_, SIGKILL);
            log(fmt::sprintf("Updater \"%s\" killed after running for %.1f s, past its time-out of %d s",
                             programPath(), double(tick - launchedAt_) / 1000, ExecutionTimeoutSeconds));
            // Reaped on the loop the moment the kernel has it gone, without waiting here.
            if (PollChild(pid_, exitCode) == TChildState::Running) ReapWhenDone(loop_, pid_);
            killed = true;
        }
        pid_ = 0;
    }
    // A killed run ended at this event: the next launch comes at the next one at the earliest.
    if (!killed && tick >= runTimeout_) launch(tick);
    // Also reached after a failed launch. rearm starts a timer unconditionally, so without the
    // check on timer_ it would make a stopped scheduler active again.
    if (pid_ == 0 && timer_) rearm();
}

void TProcessScheduler::launch(int64_t tick) {
    firstRun_ = false;
    // Counted from the launch, before its outcome is known, so a failed start waits a whole
    // interval too. With 60 s and a launch at 5000 the next is due at 65000; a run found ended at
    // 75000 is followed by a launch at that same event.
    runTimeout_ = tick + int64_t(IntervalSeconds) * 1000;
    std::vector<std::string> argv{programPath()};
    argv.insert(argv.end(), Parameters.begin(), Parameters.end());
    std::string error;
    pid_t pid = -1;
    if (argv[0].empty()) {
        error = "no program is set";
    } else {
        const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (devNull < 0) {
            error = std::strerror(errno);
        } else {
            TSpawnOptions options;
            options.workingDir = workingDir_;
            options.stdoutFd = devNull;
            options.stderrFd = devNull;
            options.closeOtherFds = true;
            pid = SpawnProcess(argv, options, &error);
            close(devNull);
        }
    }
    if (pid < 0) {
        if (!cannotStart_)
            log(fmt::sprintf("Updater \"%s\" cannot be started: %s; it is tried again when due", argv[0], error));
        cannotStart_ = true;
        return;
    }
    if (cannotStart_) log(fmt::sprintf("Updater \"%s\" starts again", argv[0]));
    cannotStart_ = false;
    pid_ = pid;
    launchedAt_ = tick;
    ++launches_;
    terminateTimeout_ = ExecutionTimeoutSeconds > 0 ? tick + int64_t(ExecutionTimeoutSeconds) * 1000 : 0;
}

void TProcessScheduler::release() {
    if (pid_ == 0) return;
    const pid_t pid = pid_;
    pid_ = 0;
    int exitCode = 0;
    if (PollChild(pid, exitCode) != TChildState::Running) return;
    if (!TerminateOnStop) {
        // The reaping is handed the loop and the process ID, not this object, so it can outlast
        // the scheduler.
        ReapWhenDone(loop_, pid);
        return;
    }
    KillProcessGroup(pid, SIGKILL);
    log(fmt::sprintf("Updater \"%s\" killed at stop after running for %.1f s", programPath(),
                     double(loop_.clock().NowMs() - launchedAt_) / 1000));
    // Killed: its end is a matter of the kernel, not of the program.
    WaitChild(pid);
}

}  // namespace nc
