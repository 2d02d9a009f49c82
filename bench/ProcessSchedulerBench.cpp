// The outside-program scheduler. First: 1,000 launches of /bin/true, one per timer event on a
// manual clock (each run has ended before the next event, which collects it and launches the
// next), against a bare posix_spawn and waitpid of the same program in the same run. Second: how
// late a 1 ms timer of the same loop fires while the scheduler kills a hung run of 50 processes
// at its time-out, against the same timer over stretches without a kill.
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
#include "controlserver/core/ProcessScheduler.h"
#include "platform/MainLoop.h"

extern char** environ;

namespace {

constexpr int Launches = 1000;
constexpr int Rounds = 5;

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
            // Collects the previous run and launches the next.
            loop.advance(nc::TProcessScheduler::TimerMs);
            siginfo_t info{};
            waitid(P_PID, id_t(scheduler.ProcessID()), &info, WEXITED | WNOWAIT);
        }
        if (scheduler.Launches() != uint64_t(Launches)) std::abort();
    });
}

using Clock = std::chrono::steady_clock;

// Runs the loop with a 1 ms probe timer until done() holds (checked after each pass), then for
// afterMs more; returns the longest gap between two firings minus the 1 ms.
template <class Done>
double longestDelayMs(nc::TMainLoop& loop, Done done, int afterMs) {
    double longest = 0;
    auto last = Clock::now();
    nc::TimerId probe = loop.addTimer(1, [&] {
        const auto now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count() - 1);
        last = now;
    });
    while (!done()) loop.runOnce(1);
    const auto end = Clock::now() + std::chrono::milliseconds(afterMs);
    while (Clock::now() < end) loop.runOnce(1);
    loop.stopTimer(probe);
    return longest;
}

}  // namespace

int main() {
    const double bare = bareSpawns();
    const double scheduled = scheduledSpawns();
    std::printf("%d launches of /bin/true: scheduler %.1f ms, bare posix_spawn + waitpid %.1f ms: %.2fx (target 1.5x)\n",
                Launches, scheduled * 1000, bare * 1000, scheduled / bare);

    // A hung run of 50 processes in one group, killed at the first event at least 1 s after its
    // launch (one event later when the launch event fired late). On a shared machine one stretch
    // says little: the medians of five killing stretches and of five quiet ones of about the same
    // length are compared.
    nc::TMainLoop loop;
    std::vector<double> quiet, killing;
    for (int round = 0; round < Rounds; ++round) {
        const auto quietEnd = Clock::now() + std::chrono::milliseconds(800);
        quiet.push_back(longestDelayMs(loop, [&] { return Clock::now() >= quietEnd; }, 0));

        nc::TProcessScheduler scheduler(loop, "/", [](const std::string&) {});
        scheduler.Executable = "/bin/sh";
        scheduler.Parameters = {"-c", "for i in $(seq 49); do sleep 1000 & done; wait"};
        scheduler.IntervalSeconds = 3600;
        scheduler.ExecutionTimeoutSeconds = 1;
        // The group starts within the half second after the launch; the probe then covers the
        // kill, the reaping and 300 ms after.
        const auto giveUp = Clock::now() + std::chrono::seconds(10);
        longestDelayMs(loop, [&] { return scheduler.Launches() == 1 || Clock::now() >= giveUp; }, 500);
        killing.push_back(
            longestDelayMs(loop, [&] { return scheduler.ProcessID() == 0 || Clock::now() >= giveUp; }, 300));
        if (scheduler.Launches() != 1 || scheduler.ProcessID() != 0) {
            std::fprintf(stderr, "the run was not launched and killed\n");
            return 1;
        }
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("longest timer delay over the kill of a 50-process group, median of %d: %.2f ms (worst %.2f, "
                "target under 2 ms); without it: %.2f ms (worst %.2f): %.2fx\n",
                Rounds, median(killing), *std::max_element(killing.begin(), killing.end()), median(quiet),
                *std::max_element(quiet.begin(), quiet.end()), median(killing) / std::max(median(quiet), 0.001));
    return 0;
}
