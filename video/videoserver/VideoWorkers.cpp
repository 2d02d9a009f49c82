/*
 * Starts the worker processes, watches for their ends and stops them, and works out the pauses
 * between restarts. A started child is kept in children_ under its process ID until reap, called
 * from the loop, collects it and reports its exit code. Stop only asks and leaves the rest to the
 * loop, while StopAllAndWait blocks and reports nothing to the callbacks.
 */
#include "video/videoserver/VideoWorkers.h"

#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "foundation/IniFile.h"
#include "foundation/Setup.h"
#include "platform/Exception.h"
#include "platform/MainLoop.h"
#include "platform/Process.h"

namespace nc {

// Doubles the previous pause up to most; zero or less means there was none. With first 1000 and
// most 60000, 0 gives 1000, 1000 gives 2000, and 32000 gives 60000 rather than 64000.
int64_t NextBackoff(int64_t previousMs, int64_t first, int64_t most) {
    if (previousMs <= 0) return std::min(first, most);
    return std::min(previousMs * 2, most);
}

TVideoRestartRules ReadVideoRestartRules() {
    const TIniFile& ini = GetSetupIni();
    // Setup.ini holds whole seconds while the defaults and results are milliseconds. Values are
    // clamped to 1 up to most, so a 0 in the file becomes 1000 ms.
    auto seconds = [&](const char* key, int64_t defMs, int64_t most) {
        return std::clamp<int64_t>(ini.ReadInt64("Video Server", key, defMs / 1000), 1, most) * 1000;
    };
    TVideoRestartRules rules;
    rules.QuickExitMs = seconds("WorkerQuickExitSeconds", QuickExitMs, 3600);
    rules.FirstBackoffMs = seconds("RestartFirstPauseSeconds", FirstBackoffMs, 3600);
    // The longest pause is never below the first: 120 s for the first and 60 s for the maximum
    // give 120 s for both.
    rules.MaxBackoffMs = std::max(rules.FirstBackoffMs, seconds("RestartMaxPauseSeconds", MaxBackoffMs, 3600));
    return rules;
}

namespace {

class TProcessLauncher final : public IVideoWorkerLauncher {
public:
    TProcessLauncher(TMainLoop& loop, std::string programDir) : loop_(loop), programDir_(std::move(programDir)) {}
    ~TProcessLauncher() override { StopAllAndWait(); }

    pid_t Start(const std::string& program, int32_t EndpointID, std::function<void(int)> onEnded) override {
        TSpawnOptions options;
        options.workingDir = programDir_;
        // The workers receive SIGTERM when the server dies without stopping them.
        options.parentDeathSignal = SIGTERM;
        std::string error;
        const pid_t pid = SpawnProcess({programDir_ + program, std::to_string(EndpointID)}, options, &error);
        if (pid < 0) throw Exception(error);
        TChild& child = children_[pid];
        child.onEnded = std::move(onEnded);
        // A process descriptor becomes readable when its process ends, so the loop hears of the
        // end without polling.
        child.pidfd = PidfdOpen(pid);
        if (child.pidfd >= 0) {
            loop_.watch(child.pidfd, EPOLLIN, [this, pid](uint32_t) { reap(pid); });
        } else {
            // A kernel without process descriptors: look at the child now and then.
            child.poll = loop_.addTimer(250, [this, pid] { reap(pid); });
        }
        return pid;
    }

    // Returns at once; the end arrives later through reap. A set killTimer means a stop is already
    // under way, so a second call neither signals again nor extends the grace time.
    void Stop(pid_t process) override {
        auto it = children_.find(process);
        if (it == children_.end() || it->second.killTimer) return;
        KillProcessGroup(process, SIGTERM);
        it->second.killTimer = loop_.addTimer(WorkerStopGraceMs, [process] { KillProcessGroup(process, SIGKILL); });
    }

    void StopAllAndWait() override {
        for (auto& [pid, child] : children_) KillProcessGroup(pid, SIGTERM);
        // One deadline serves all children together, so the wait does not grow with their number.
        const int64_t deadline = MonotonicClock().NowMs() + WorkerStopGraceMs;
        for (;;) {
            std::vector<pollfd> waiting;
            for (auto& [pid, child] : children_) {
                int code;
                if (PollChild(pid, code) != TChildState::Running) {
                    child.ended = true;
                } else if (child.pidfd >= 0) {
                    waiting.push_back({child.pidfd, POLLIN, 0});
                }
            }
            const bool allEnded = std::all_of(children_.begin(), children_.end(), [](auto& c) { return c.second.ended; });
            const int64_t left = deadline - MonotonicClock().NowMs();
            if (allEnded || left <= 0) break;
            if (waiting.empty()) {
                usleep(10000);  // no descriptors to wait on: look again shortly
            } else {
                // Waits at most 100 ms at a time, because children without a descriptor cannot
                // wake the poll and must be looked at again.
                poll(waiting.data(), waiting.size(), int(std::min<int64_t>(left, 100)));
            }
        }
        for (auto& [pid, child] : children_) {
            if (!child.ended) {
                KillProcessGroup(pid, SIGKILL);
                // SIGKILL cannot be ignored, so this wait is expected to be short; it collects the
                // child, which would otherwise remain as a zombie.
                WaitChild(pid);
            }
            forget(child);
        }
        children_.clear();
    }

private:
    struct TChild {
        std::function<void(int)> onEnded;
        int pidfd = -1;
        TimerId poll = 0;
        TimerId killTimer = 0;
        bool ended = false;
    };

    // Unwatches before closing, since the system may give a closed descriptor's number to another
    // file. Stopping killTimer keeps a late SIGKILL from reaching a process that has since
    // received the same ID.
    void forget(TChild& child) {
        if (child.pidfd >= 0) {
            loop_.unwatch(child.pidfd);
            close(child.pidfd);
            child.pidfd = -1;
        }
        if (child.poll) loop_.stopTimer(child.poll);
        if (child.killTimer) loop_.stopTimer(child.killTimer);
        child.poll = child.killTimer = 0;
    }

    void reap(pid_t pid) {
        auto it = children_.find(pid);
        if (it == children_.end()) return;
        int code = -1;
        if (PollChild(pid, code) == TChildState::Running) return;
        // The callback is taken out and called last, after the child is gone from the map: it may
        // start new workers, which adds to children_.
        std::function<void(int)> onEnded = std::move(it->second.onEnded);
        forget(it->second);
        children_.erase(it);
        if (onEnded) onEnded(code);
    }

    TMainLoop& loop_;
    std::string programDir_;
    std::map<pid_t, TChild> children_;
};

}  // namespace

std::unique_ptr<IVideoWorkerLauncher> CreateProcessLauncher(TMainLoop& loop, std::string programDir) {
    return std::make_unique<TProcessLauncher>(loop, std::move(programDir));
}

}  // namespace nc
