#pragma once
// Runs one outside program again and again on the loop it is given (the device control server's
// main loop): after a first delay, then each time the interval has passed since its last launch,
// never while the previous run is alive, and killing a run that outlasts its time-out.
//
// The scheduler's clock is a 1000 ms timer on the loop. At each of its events an ended run is
// collected (reaped), a run past its deadline is killed with its whole process group, or, when
// nothing runs and the launch is due, the program is started; a killed run is followed by a launch
// at the next event at the earliest. The loop never waits on the child. While nothing runs and
// nothing is due, the events in between would do nothing and the loop is not woken for them.
//
// The program starts from its absolute path with each parameter as one argument, exactly as given
// (no shell, no quoting), in a process group of its own, in the working folder, with standard input,
// output and error on /dev/null and no other descriptor. A program that cannot be started is
// skipped at each due time, with one log line when that begins and one when it starts again.
//
// Belongs to the loop's thread.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/MainLoop.h"

namespace nc {

class TProcessScheduler {
public:
    static constexpr int64_t TimerMs = 1000;

    // Starts the timer at once: the first launch is due FirstIntervalSeconds from now. Programs run in
    // WorkingDir, where a relative Executable is looked for too. Log: ServerLog when empty.
    TProcessScheduler(TMainLoop& Loop, std::string WorkingDir,
                      std::function<void(const std::string&)> Log = nullptr);
    // Kills the running program when TerminateOnStop, else leaves it running (and reaps it when it ends).
    ~TProcessScheduler();
    TProcessScheduler(const TProcessScheduler&) = delete;
    TProcessScheduler& operator=(const TProcessScheduler&) = delete;

    // The program: a path, absolute or from the working folder; one pair of surrounding double
    // quotes is taken off.
    std::string Executable;
    std::vector<std::string> Parameters;
    // Takes effect from the next launch on; a due time already computed stays.
    int IntervalSeconds = 60;
    // Time-out of one run; 0 or less: none.
    int ExecutionTimeoutSeconds = 0;
    bool TerminateOnStop = true;
    // Kept for the settings' sake: programs here have no windows.
    bool RunHidden = false;

    int FirstIntervalSeconds() const { return firstIntervalSeconds_; }
    // While nothing runs, the next launch is due this long from now (the interval once the first
    // launch is past).
    void SetFirstIntervalSeconds(int Seconds);

    bool Active() const { return timer_ != 0; }
    // True: the timer starts again and the first launch is due FirstIntervalSeconds from now. False:
    // the timer stops and a running program is killed when TerminateOnStop.
    void SetActive(bool Value);

    // The running (or ended, not yet collected) program's process ID; 0 when none.
    pid_t ProcessID() const { return pid_; }
    // Launches so far.
    uint64_t Launches() const { return launches_; }

private:
    void timerEvent();
    void launch(int64_t tick);
    void release();
    void startTimer(int64_t firstMs);
    void rearm();
    std::string programPath() const;
    void log(const std::string& text) const;

    TMainLoop& loop_;
    const std::string workingDir_;
    std::function<void(const std::string&)> log_;
    int firstIntervalSeconds_ = 0;
    TimerId timer_ = 0;
    int64_t origin_ = 0;         // the timer's events are 1000 ms apart from here on
    pid_t pid_ = 0;
    int64_t launchedAt_ = 0;
    int64_t runTimeout_ = 0;     // tick at which the next launch is due
    int64_t terminateTimeout_ = 0;  // tick at which the running program is killed; 0: never
    bool firstRun_ = true;
    bool cannotStart_ = false;  // the last launch failed (logged once)
    uint64_t launches_ = 0;
};

}  // namespace nc
