#include "dbserver/data/ScriptProcesses.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/printf.h>

#include "dbserver/Common.h"
#include "dbserver/data/DataLayer.h"
#include "dbserver/data/Database.h"
#include "foundation/EventLog.h"
#include "foundation/UpdateSerials.h"
#include "foundation/FileUtil.h"
#include "foundation/KVXWServices.h"
#include "foundation/ProgramEnvironment.h"
#include "foundation/StringUtil.h"
#include "platform/Exception.h"
#include "platform/MainLoop.h"
#include "platform/Process.h"
#include "platform/SQLiteTable.h"

namespace nc::data {

namespace {

// The user of the request this run is started for, when that user's rights apply.
std::string restrictedUser() {
    const TWebServiceRequestContext* context = TWebServiceImplementation::GetRequestContext();
    return context && context->Restricted ? context->UserName : std::string();
}

// A host's log is ours, but a script decides how much it writes: the result keeps the first part.
constexpr size_t kMaxOutput = 1 << 20;

// Trim as the hosts' logs need it: blanks and control characters at both ends.
std::string trimControls(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && uint8_t(s[b]) <= ' ') ++b;
    while (e > b && uint8_t(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

std::string readOutput(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buf[8192];
    ssize_t n;
    while (text.size() < kMaxOutput && (n = read(fd, buf, std::min(sizeof buf, kMaxOutput - text.size()))) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(buf, size_t(n));
    }
    close(fd);
    return trimControls(text);
}

// A new, empty output file only we may read, under a name not taken yet.
std::string createOutputFile() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = GetTempDir() + RandomDigitString() + ".txt";
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            return path;
        }
        if (errno != EEXIST) break;
    }
    throw Exception(std::string("Could not create an output file: ") + std::strerror(errno));
}

void recordMacroResult(const TScriptHandle& entry) {
    TSQLiteDatabase& db = GetDatabase();
    db.ExecSQL("UPDATE Macros SET LastExecutionResult = ?, LastExecutionMessage = ? WHERE MacroID = ?",
               {entry.Success ? 1 : 2, entry.ErrorMessage, entry.MacroID});
    if (!entry.Success) {
        // A macro deleted while it ran has no name left to log.
        std::string name = db.GetTableString("SELECT Description FROM Macros WHERE MacroID = ?", {entry.MacroID});
        DBServerLog(fmt::sprintf("Execution of Macro \"%s\" failed with the following message: %s", name,
                                 entry.ErrorMessage));
    }
    RenewMacrosUpdateSerial();
}

}  // namespace

TScriptProcesses::TScriptProcesses(IClock& clock) : clock_(clock) {}

TScriptProcesses::~TScriptProcesses() {
    if (loop_ && TMainLoop::main() != loop_) loop_ = nullptr;  // the loop has gone before us
    for (auto& e : entries_) {
        closePidfd(e.Pidfd);
        if (e.Pid > 0 && !e.Exited) ReapInBackground(e.Pid);
        if (!e.OutputFile.empty()) unlink(e.OutputFile.c_str());
    }
}

size_t TScriptProcesses::RunningCount() const {
    return size_t(std::count_if(entries_.begin(), entries_.end(),
                                [](const TScriptHandle& e) { return e.Handle != 0 && e.Timeout == 0; }));
}

std::optional<std::string> TScriptProcesses::StartedBy(uint32_t Handle) {
    const TScriptHandle* entry = find(Handle);
    if (!entry) return std::nullopt;
    return entry->StartedBy;
}

uint32_t TScriptProcesses::newHandle() {
    for (;;) {
        lastHandle_ = lastHandle_ >= uint32_t(INT32_MAX) ? 1 : lastHandle_ + 1;  // clients may hold it in an int32
        bool inUse = std::any_of(entries_.begin(), entries_.end(),
                                 [&](const TScriptHandle& e) { return e.Handle == lastHandle_; });
        if (!inUse) return lastHandle_;
    }
}

TScriptHandle* TScriptProcesses::find(uint32_t handle) {
    if (handle == 0) return nullptr;
    for (auto& e : entries_)
        if (e.Handle == handle) return &e;
    return nullptr;
}

uint32_t TScriptProcesses::LaunchScriptHost(const std::string& ScriptPath) {
    return launch({"NCScriptHost", ScriptPath}, 0, false);
}

uint32_t TScriptProcesses::LaunchMacroHost(int32_t MacroID) {
    return launch({"NCMacroHost", std::to_string(MacroID)}, MacroID, true);
}

uint32_t TScriptProcesses::launch(std::vector<std::string> argv, int32_t MacroID, bool macro) {
    if (RunningCount() >= MaxRunning)
        throw Exception(macro ? "Cannot launch a new macro. Too many scripts or macros in execution"
                              : "Cannot launch a new script. Too many scripts in execution");
    const std::string programDir = GetProgramDir();
    argv[0] = (hostDir_.empty() ? programDir : AddPathDelimiter(hostDir_)) + argv[0];
    const std::string output = createOutputFile();
    argv.push_back(output);
    TSpawnOptions options;
    options.workingDir = programDir;
    std::string error;
    pid_t pid = SpawnProcess(argv, options, &error);
    if (pid < 0) {
        unlink(output.c_str());
        throw Exception((macro ? "Could not launch the macro: " : "Could not launch the script: ") + error);
    }
    auto slot = std::find_if(entries_.begin(), entries_.end(), [](const TScriptHandle& e) { return e.Handle == 0; });
    if (slot == entries_.end()) slot = entries_.insert(entries_.end(), TScriptHandle{});
    *slot = TScriptHandle{};
    slot->Handle = newHandle();
    slot->MacroID = MacroID;
    slot->StartedBy = restrictedUser();
    slot->OutputFile = output;
    slot->Pid = pid;
    const uint32_t handle = slot->Handle;
    watchEnd(*slot);
    if (macro) {
        GetDatabase().ExecSQL("UPDATE Macros SET LastExecution = ? WHERE MacroID = ?", {DataNowLocal(), MacroID});
        RenewMacrosUpdateSerial();
    }
    return handle;
}

void TScriptProcesses::closePidfd(int& fd) {
    if (fd < 0) return;
    if (loop_) loop_->unwatch(fd);
    close(fd);
    fd = -1;
}

// The host is reaped the moment it ends when the main loop can tell us; its result is taken at the
// next poll, which may write to the database.
void TScriptProcesses::watchEnd(TScriptHandle& entry) {
    TMainLoop* loop = TMainLoop::main();
    if (!loop || !loop->isLoopThread()) return;
    if (loop_ && loop_ != loop) return;
    entry.Pidfd = PidfdOpen(entry.Pid);
    if (entry.Pidfd < 0) return;
    fcntl(entry.Pidfd, F_SETFD, FD_CLOEXEC);
    loop_ = loop;
    const pid_t pid = entry.Pid;
    loop->watch(entry.Pidfd, EPOLLIN, [this, pid](uint32_t) {
        for (auto& e : entries_)
            if (e.Pid == pid && e.Handle != 0) reap(e);
    });
}

void TScriptProcesses::reap(TScriptHandle& entry) {
    if (entry.Exited || entry.Pid <= 0) return;
    int code = 0;
    const TChildState state = PollChild(entry.Pid, code);
    if (state == TChildState::Running) return;
    entry.ExitCode = state == TChildState::Ended ? code : -1;
    entry.Exited = true;
    closePidfd(entry.Pidfd);
    // Its number is free now and may soon be another process's, and so the number of its group:
    // the late kill would reach that one.
    std::erase_if(dying_, [pid = entry.Pid](const TDying& d) { return d.Pid == pid; });
}

void TScriptProcesses::finish(TScriptHandle& entry) {
    entry.Timeout = clock_.NowMs() + KeepResultMs;
    entry.OutputCaptured = true;
    entry.ErrorMessage = readOutput(entry.OutputFile);
    if (!entry.StoppedAs.empty()) {
        entry.Success = false;
        entry.ErrorMessage = entry.StoppedAs;
    } else if (entry.ExitCode == 0) {
        entry.Success = true;
    } else {
        // Killed by a signal, or an end we could not read, counts as failed too.
        entry.Success = false;
        if (entry.ErrorMessage.empty()) entry.ErrorMessage = "There are no error details";
    }
    if (entry.MacroID > 0) recordMacroResult(entry);
}

bool TScriptProcesses::update(TScriptHandle& entry) {
    if (entry.Timeout == 0) {
        reap(entry);
        if (!entry.Exited) return false;
        finish(entry);
    }
    return true;
}

bool TScriptProcesses::ScriptFinished(uint32_t Handle, bool& Success, std::string& ErrorMessage) {
    TScriptHandle* entry = find(Handle);
    if (!entry) {
        Success = false;
        ErrorMessage = "Unknown script handle";
        return true;
    }
    if (!update(*entry)) {
        Success = false;
        ErrorMessage.clear();
        return false;
    }
    Success = entry->Success;
    ErrorMessage = entry->ErrorMessage;
    return true;
}

bool TScriptProcesses::IsMacroRunning(int32_t MacroID) {
    for (auto& e : entries_)
        if (e.Handle != 0 && e.MacroID == MacroID && e.Timeout == 0 && !update(e)) return true;
    return false;
}

uint32_t TScriptProcesses::FindMacroProcess(int32_t MacroID) const {
    for (const auto& e : entries_)
        if (e.Handle != 0 && e.MacroID == MacroID && e.Timeout == 0) return e.Handle;
    return 0;
}

void TScriptProcesses::StopMacroProcess(int32_t MacroID) {
    if (uint32_t handle = FindMacroProcess(MacroID)) TerminateScriptProcess(handle);
}

// The run ends for us at once; the process group gets SIGTERM now and SIGKILL after the grace
// period unless the host has been reaped by then, and the host is reaped when it goes.
void TScriptProcesses::stop(TScriptHandle& entry, const char* result) {
    if (entry.Timeout != 0) return;
    reap(entry);
    // A host that has ended already keeps its own result, and its process ID may be someone else's now.
    if (!entry.Exited) {
        entry.StoppedAs = result;
        KillProcessGroup(entry.Pid, SIGTERM);
        dying_.push_back({entry.Pid, clock_.NowMs() + KillGraceMs});
    }
    finish(entry);
}

void TScriptProcesses::TerminateScriptProcess(uint32_t Handle) {
    if (TScriptHandle* entry = find(Handle)) stop(*entry, "Stopped manually");
    PurgeScriptHandles();
}

void TScriptProcesses::killLate() {
    const int64_t now = clock_.NowMs();
    std::erase_if(dying_, [&](const TDying& d) {
        if (d.KillAt > now) return false;
        KillProcessGroup(d.Pid, SIGKILL);
        return true;
    });
}

void TScriptProcesses::PurgeScriptHandles() {
    const int64_t now = clock_.NowMs();
    for (auto& e : entries_) {
        if (e.Handle == 0) continue;
        if (e.Timeout != 0) {
            reap(e);  // a stopped host that has gone since
            if (now < e.Timeout || !e.Exited) continue;
            closePidfd(e.Pidfd);
            unlink(e.OutputFile.c_str());
            e = TScriptHandle{};
        } else {
            update(e);
        }
    }
    killLate();
}

void TScriptProcesses::StopAll() {
    // Every host goes, whatever recording a result raises; the first error is passed on at the end.
    std::exception_ptr error;
    for (auto& e : entries_) {
        if (e.Handle == 0 || e.Timeout != 0) continue;
        try {
            stop(e, "Stopped by the server");
        } catch (...) {
            if (!error) error = std::current_exception();
            if (!e.Exited) KillProcessGroup(e.Pid, SIGTERM);
        }
    }
    // A bounded wait: the server is going, the hosts get their grace period only up to it. The
    // hosts are processes of the system, so the grace is the system's time, not the injected clock.
    std::vector<TScriptHandle*> waiting;
    for (auto& e : entries_)
        if (e.Handle != 0 && !e.Exited) waiting.push_back(&e);
    for (int round = 0; round < 2 && !waiting.empty(); ++round) {
        if (round == 1)
            for (auto* e : waiting) KillProcessGroup(e->Pid, SIGKILL);
        const int64_t deadline = MonotonicClock().NowMs() + (round == 0 ? 2000 : 1000);
        while (!waiting.empty()) {
            std::erase_if(waiting, [&](TScriptHandle* e) {
                reap(*e);
                return e->Exited;
            });
            const int64_t left = deadline - MonotonicClock().NowMs();
            if (waiting.empty() || left <= 0) break;
            ::poll(nullptr, 0, int(std::min<int64_t>(left, 20)));
        }
    }
    for (auto* e : waiting) ReapInBackground(e->Pid);
    for (const auto& d : dying_) KillProcessGroup(d.Pid, SIGKILL);
    dying_.clear();
    for (auto& e : entries_) {
        closePidfd(e.Pidfd);
        if (!e.OutputFile.empty()) unlink(e.OutputFile.c_str());
        e = TScriptHandle{};
    }
    loop_ = nullptr;
    if (error) std::rethrow_exception(error);
}

TScriptProcesses& ScriptProcesses() { return DataLayer().ScriptProcesses(); }

}  // namespace nc::data
