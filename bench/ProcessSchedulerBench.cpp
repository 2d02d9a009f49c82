// The outside-program scheduler. First: 1,000 launches of /bin/true, one per timer event on a
// manual clock (each run has ended before the next event, which collects it and launches the
// next), against a bare posix_spawn and waitpid of the same program in the same run. Second: how
// late a 1 ms timer of the same loop fires while the scheduler kills a hung run of 50 processes
// at its time-out, against the same timer over an equal stretch without a kill.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "controlserver/ProcessScheduler.h"
#include "platform/MainLoop.h"

extern char** environ;

namespace {

constexpr int Launches = 1000;

double bareSpawns() {
    return nc::bench::BestSeconds(3, [] {
        char* args[] = {const_cast<char*>("/bin/true"), nullptr};
        for (int i = 0; i < Launches; ++i) {
            pid_t pid;
            if (posix_spawn(&pid, args[0], nullptr, nullptr, args, environ) != 0) std::abort();
            waitpid(pid, nullptr, 0);
        }
    });
}

double scheduledSpawns() {
    return nc::bench::BestSeconds(3, [] {
        nc::TManualClock clock;
        nc::TMainLoop loop(clock);
        nc::TProcessScheduler scheduler(loop, "/", [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
        scheduler.Executable = "/bin/true";
        scheduler.IntervalSeconds = 0;
        for (int i = 0; i < Launches; ++i) {
            loop.advance(nc::TProcessScheduler::TimerMs);
            // The run ends before the next event, which reaps it.
            siginfo_t info{};
            waitid(P_PID, id_t(scheduler.ProcessID()), &info, WEXITED | WNOWAIT);
        }
        loop.advance(nc::TProcessScheduler::TimerMs);
        if (scheduler.Launches() != uint64_t(Launches) + 1) std::abort();
    });
}

using Clock = std::chrono::steady_clock;

// The longest gap between two firings of a 1 ms timer while the loop runs for ms, minus the 1 ms.
double longestDelayMs(nc::TMainLoop& loop, int ms) {
    double longest = 0;
    auto last = Clock::now();
    const auto end = last + std::chrono::milliseconds(ms);
    nc::TimerId probe = loop.addTimer(1, [&] {
        auto now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count() - 1);
        last = now;
        if (now >= end) loop.quit();
    });
    loop.run();
    loop.stopTimer(probe);
    return longest;
}

}  // namespace

int main() {
    const double bare = bareSpawns();
    const double scheduled = scheduledSpawns();
    std::printf("%d launches of /bin/true: scheduler %.1f ms, bare posix_spawn + waitpid %.1f ms: %.2fx (target 1.5x)\n",
                Launches, scheduled * 1000, bare * 1000, scheduled / bare);

    // A hung run of 50 processes in one group, killed at the event 1 s after its launch.
    nc::TMainLoop loop;
    double quiet = longestDelayMs(loop, 500);
    nc::TProcessScheduler scheduler(loop, "/", [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    scheduler.Executable = "/bin/sh";
    scheduler.Parameters = {"-c", "for i in $(seq 49); do sleep 1000 & done; wait"};
    scheduler.IntervalSeconds = 3600;
    scheduler.ExecutionTimeoutSeconds = 1;
    // Launch at 1 s, kill at 2 s; the probe covers both and what follows.
    double killing = longestDelayMs(loop, 2600);
    if (scheduler.Launches() != 1 || scheduler.ProcessID() != 0) {
        std::fprintf(stderr, "the run was not launched and killed\n");
        return 1;
    }
    std::printf("longest timer delay over the launch and the kill of a 50-process group: %.2f ms "
                "(target under 2 ms); without them: %.2f ms: %.2fx\n",
                killing, quiet, killing / std::max(quiet, 0.001));
    return 0;
}
