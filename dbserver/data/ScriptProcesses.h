#pragma once
// The processes that run user scripts (NCScriptHost, one script file each) and macros (NCMacroHost,
// one macro each). The server keeps a table of the hosts it started; a finished entry keeps its result
// for 30 seconds so that clients can fetch it, then the purge clears it. At most 40 hosts run at once,
// scripts and macros together.
//
// Clients name a run by a handle of ours: never 0, never a process ID, not given again while its
// entry lives. Scripts and macros draw from one counter: a handle names an entry of the one table
// they share, whichever operation (ScriptFinished, MacroFinished, TerminateScriptProcess) asks. Hosts start from an argument vector in a process group of their own, with their
// output file (0600, in the server's private temporary folder) as their log; stopping one kills its
// whole group, SIGTERM first and SIGKILL after a grace period, the latter only while the host has not
// been reaped (after that, its number may be another's). Every host is reaped as soon as the main
// loop hears of its end (pidfd), or at the latest by the next poll; nothing waits for one.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"

namespace nc {

class TMainLoop;

namespace data {

// One run. Handle 0 marks a free entry; Timeout is 0 while the host runs, then the tick at which the
// entry is purged.
struct TScriptHandle {
    uint32_t Handle = 0;
    int64_t Timeout = 0;
    int32_t MacroID = 0;  // 0 for a script
    // The user whose rights held the call that started the run; empty when it came from a caller
    // that may do everything (a trigger, the suite's own programs, a trusted network).
    std::string StartedBy;
    std::string OutputFile;
    bool OutputCaptured = false;
    bool Success = false;
    std::string ErrorMessage;

    pid_t Pid = -1;
    int Pidfd = -1;
    bool Exited = false;  // reaped
    int ExitCode = 0;     // once Exited; -1 when it could not be read
    std::string StoppedAs;  // the result when we stopped it ourselves
};

class TScriptProcesses {
public:
    static constexpr size_t MaxRunning = 40;
    static constexpr int64_t KeepResultMs = 30000;
    static constexpr int64_t KillGraceMs = 5000;

    explicit TScriptProcesses(IClock& clock = MonotonicClock());
    ~TScriptProcesses();
    TScriptProcesses(const TScriptProcesses&) = delete;
    TScriptProcesses& operator=(const TScriptProcesses&) = delete;

    // The folder of NCScriptHost and NCMacroHost; empty (the default): the program folder.
    void SetHostDir(const std::string& dir) { hostDir_ = dir; }

    // Raise "Cannot launch a new script. Too many scripts in execution" (or "... macro ...") at the
    // limit, "Could not launch the script: " (or "the macro: ") with the system's text when the host
    // cannot start. A macro's start is stamped in Macros.LastExecution.
    uint32_t LaunchScriptHost(const std::string& ScriptPath);
    uint32_t LaunchMacroHost(int32_t MacroID);

    // Polls the entry: true with the result once the host has ended; a handle not in the table gives
    // true, Success false and "Unknown script handle".
    bool ScriptFinished(uint32_t Handle, bool& Success, std::string& ErrorMessage);
    // Who started the run (TScriptHandle::StartedBy); nothing for a handle not in the table.
    std::optional<std::string> StartedBy(uint32_t Handle);
    bool IsMacroRunning(int32_t MacroID);
    uint32_t FindMacroProcess(int32_t MacroID) const;
    void StopMacroProcess(int32_t MacroID);
    // Ends the run at once as "Stopped manually" and kills the host's process group.
    void TerminateScriptProcess(uint32_t Handle);
    // Clears finished entries whose time is up and polls the running ones.
    void PurgeScriptHandles();
    // At server stop: every running host is killed and recorded as failed, "Stopped by the server";
    // waits a bounded time for them to go.
    void StopAll();

    size_t RunningCount() const;

private:
    uint32_t launch(std::vector<std::string> argv, int32_t MacroID, bool macro);
    TScriptHandle* find(uint32_t handle);
    uint32_t newHandle();
    bool update(TScriptHandle& entry);
    void reap(TScriptHandle& entry);
    void finish(TScriptHandle& entry);
    void stop(TScriptHandle& entry, const char* result);
    void watchEnd(TScriptHandle& entry);
    void closePidfd(int& fd);
    void killLate();

    struct TDying {
        pid_t Pid;
        int64_t KillAt;
    };

    IClock& clock_;
    std::string hostDir_;
    std::vector<TScriptHandle> entries_;
    std::vector<TDying> dying_;  // process groups sent SIGTERM that get SIGKILL at KillAt; reaping takes one out
    uint32_t lastHandle_ = 0;
    TMainLoop* loop_ = nullptr;  // where the pidfds are watched
};

// The data layer's table (DataLayer.h), whose purge runs every second while the layer's tasks run.
TScriptProcesses& ScriptProcesses();

}  // namespace data
}  // namespace nc
