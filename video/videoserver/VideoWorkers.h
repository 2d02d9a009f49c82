#pragma once
// The video server's worker processes: starting one for a camera, learning of its end on the main
// loop (through the child's descriptor, without polling), and stopping it (SIGTERM, SIGKILL after
// 2 s). Workers end with their supervisor (parent-death signal). Also the rule for a worker that
// ended: it alone starts again, at once, or, when it ended soon after its start, after a growing pause.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace nc {

class TMainLoop;

// Workers that live shorter than this are restarted after NextBackoff's pause (the defaults).
inline constexpr int64_t QuickExitMs = 60000;
inline constexpr int64_t FirstBackoffMs = 1000;
inline constexpr int64_t MaxBackoffMs = 60000;
inline constexpr int64_t WorkerStopGraceMs = 2000;

// The pause before the next restart of a worker that ended soon after its start, when the one
// before was previousMs (0 for the first): first, doubling up to most (1 s up to 60 s by default).
int64_t NextBackoff(int64_t previousMs, int64_t first = FirstBackoffMs, int64_t most = MaxBackoffMs);

// When an ended worker starts again. Setup.ini [Video Server] may change them: WorkerQuickExitSeconds,
// RestartFirstPauseSeconds, RestartMaxPauseSeconds (a slow camera, a test that cannot wait minutes).
struct TVideoRestartRules {
    int64_t QuickExitMs = nc::QuickExitMs;
    int64_t FirstBackoffMs = nc::FirstBackoffMs;
    int64_t MaxBackoffMs = nc::MaxBackoffMs;

    int64_t NextBackoff(int64_t previousMs) const { return nc::NextBackoff(previousMs, FirstBackoffMs, MaxBackoffMs); }
};

// The rules of Setup.ini, each value held to a sensible range; the defaults where a key is absent.
TVideoRestartRules ReadVideoRestartRules();

class IVideoWorkerLauncher {
public:
    virtual ~IVideoWorkerLauncher() = default;
    // Starts the program of the folder with the endpoint ID as its argument; onEnded runs on the
    // loop with its exit code once it has ended (128 + signal after a signal). Raises with the
    // system's reason when it cannot start.
    virtual pid_t Start(const std::string& program, int32_t EndpointID, std::function<void(int exitCode)> onEnded) = 0;
    // SIGTERM, and SIGKILL after WorkerStopGraceMs; onEnded still reports the end.
    virtual void Stop(pid_t process) = 0;
    // At the supervisor's stop: ends every worker and reaps it before returning (at most about
    // WorkerStopGraceMs); no onEnded runs for them.
    virtual void StopAllAndWait() = 0;
};

// Worker processes from programDir (absolute paths, argument vectors, programDir as their current
// folder), watched on loop.
std::unique_ptr<IVideoWorkerLauncher> CreateProcessLauncher(TMainLoop& loop, std::string programDir);

}  // namespace nc
