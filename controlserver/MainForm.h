#pragma once
// The device control server's main object: its service, its command line, the timer that keeps
// the interfaces (each under its runner) and the client-connection thread of port 9000 running, the
// watchdog check, the auto-off thread, the schedulers of the three outside updater programs and, in
// desktop mode, the log display, which the log wakes when lines arrive.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "foundation/WlbServ.h"

namespace nc {

class TMainLoop;
class TInterfaceRunner;
class TClientConnThread;
class TProcessScheduler;
class TAutoOffThread;

class TControlMainForm {
public:
    // The log display keeps this many lines.
    static constexpr size_t MemoLines = 100;
    // The groups the unit grants: the serial ports' ("dialout"). A run by hand as root gets them too.
    static inline const std::vector<std::string> UnitGroups{"dialout"};

    explicit TControlMainForm(TMainLoop& loop);
    ~TControlMainForm();
    TControlMainForm(const TControlMainForm&) = delete;
    TControlMainForm& operator=(const TControlMainForm&) = delete;

    // Handles the command line; true when the program is to keep running. After a one-shot command
    // (install, uninstall, start) ExitCode() tells how it went.
    bool Inicializar(const std::vector<std::string>& arguments);
    int ExitCode() const { return exitCode_; }

    void ServicioStart(TWLBService& sender, bool& started, uint32_t& exitCode, uint32_t& specificExitCode);
    void ServicioStop(TWLBService& sender);
    void ServicioMachineSuspend(TWLBService& sender);
    void ServicioMachineResume(TWLBService& sender);

    void tmrInterfaceThreadsTimer();
    // Takes the log text collected since the last call into the display.
    void tmrLogTimer();
    void tmrRebootTimer();

    const std::deque<std::string>& Memo() const { return memo_; }

    TWLBService Servicio{"NidoraCoreControlServer"};

private:
    void StopThreads();
    std::unique_ptr<TProcessScheduler> Updater(const char* Program, int IntervalSeconds, int ExecutionTimeoutSeconds);
    void FreeUpdaters();
    void EnableTimers(bool enable);
    void ReportTimerError(const char* timer, const std::exception& e);

    TMainLoop& loop_;
    int exitCode_ = 0;
    uint64_t tmrInterfaceThreads = 0;
    bool logDisplayOn_ = false;
    uint64_t tmrReboot = 0;
    std::deque<std::string> memo_;
    std::string partialLine_;

    // The outside updater programs beside this one.
    std::unique_ptr<TProcessScheduler> FWeatherImport, FFirmwareImport, FDoorLockUpdater;
    std::unique_ptr<TAutoOffThread> FAutoOffThread;
    std::unique_ptr<TClientConnThread> FClientConnThread;
    std::string listenFailure_;  // why port 9000 could not be had, as last said
    // The interfaces of this build; each is absent until it exists. The loop-back interface is
    // only there when the environment asks for it.
    std::unique_ptr<TInterfaceRunner> FZigBeeThread;
    std::unique_ptr<TInterfaceRunner> FNidoraIPThread;
    std::unique_ptr<TInterfaceRunner> FIPThread;
    std::unique_ptr<TInterfaceRunner> FShellyThread;
    std::unique_ptr<TInterfaceRunner> loopbackThread_;
};

}  // namespace nc
