/*
 * Runs the control server from the main loop, where service events and timers start, stop and
 * watch the worker threads. A start sets up timers, updaters and the auto-off thread; the
 * interfaces and the client listener come from the two-second timer, which fills in whatever is
 * missing and so retries what failed. The listener is made last because it is handed the
 * interfaces' queues, and it is stopped first. Stop and suspend tear these threads down, and after
 * a resume the same timer rebuilds them. Log text is posted to the main loop and cut into display
 * lines there.
 */
#include "controlserver/MainForm.h"

#include <fmt/printf.h>

#include "controlserver/clients/ClientConnThread.h"
#include "controlserver/clients/LoopbackInterface.h"
#include "controlserver/core/AutoOffThread.h"
#include "controlserver/core/InterfaceRunner.h"
#include "controlserver/core/ProcessScheduler.h"
#include "controlserver/core/ServerLog.h"
#include "controlserver/ipext/IPInterface.h"
#include "controlserver/nidoraip/NidoraIPInterface.h"
#include "controlserver/shelly/ShellyInterface.h"
#include "controlserver/zigbee/ZigBeeInterface.h"
#include "foundation/EventLog.h"
#include "foundation/ProgramEnvironment.h"
#include "foundation/ServerProcs.h"
#include "foundation/ServiceSwitches.h"
#include "foundation/Setup.h"
#include "foundation/UtilProc.h"
#include "model/protocol/ControlHookTypes.h"
#include "platform/MainLoop.h"
#include "platform/SysUtils.h"

namespace nc {

TControlMainForm::TControlMainForm(TMainLoop& loop) : loop_(loop) {
    Servicio.DisplayName = "Pin Wheel Control Server";
    Servicio.Description = "Controls all devices and interfaces in the Pin Wheel controller";
    Servicio.ControlsAccepted = scStop;
    Servicio.StartType = stAutomatic;
    Servicio.RestartOnFailure = false;
    // The handlers capture this, so the form must outlive any call the service can still make.
    Servicio.OnStart = [this](TWLBService& s, bool& started, uint32_t& code, uint32_t& specific) {
        ServicioStart(s, started, code, specific);
    };
    Servicio.OnStop = [this](TWLBService& s) { ServicioStop(s); };
    Servicio.OnMachineSuspend = [this](TWLBService& s) { ServicioMachineSuspend(s); };
    Servicio.OnMachineResume = [this](TWLBService& s) { ServicioMachineResume(s); };
    // The coordinator's serial port, without the rest of /dev; the watchdog's reboot goes by polkit.
    Servicio.DeviceAllow = {"char-ttyS rw", "char-ttyUSB rw", "char-ttyACM rw"};
    Servicio.SupplementaryGroups = UnitGroups;
    Servicio.MayReboot = true;
}

TControlMainForm::~TControlMainForm() {
    // The interface timer goes before the threads, since a tick of it would create them anew.
    // EnableTimers leaves tmrReboot alone, so that one is stopped separately.
    EnableTimers(false);
    if (tmrReboot) loop_.stopTimer(tmrReboot);
    StopThreads();
    FAutoOffThread.reset();
    FreeUpdaters();
}

bool TControlMainForm::Inicializar(const std::vector<std::string>& arguments) {
    SetEventSourceName(Servicio.ServiceName);
    if (HasSwitch(arguments, "install")) {  // what the unit file says
        Servicio.Dependencies = {"NidoraCoreDBServer"};
        Servicio.RestartOnFailure = true;
    }
    // A switch handled here ends the program, with its result left in exitCode_ for ExitCode().
    if (RunServiceSwitch(arguments, Servicio.ServiceName,
                         {"Error installing the service:", "Error uninstalling the service:"}, exitCode_))
        return false;
    if (!IsServiceProcess()) SetLogEcho(true);
    return RunServices(loop_);
}

// May be called repeatedly in either direction: a timer id of 0 and logDisplayOn_ record what is
// off, so nothing is registered twice. The watchdog timer is not covered and keeps running through
// a suspend.
void TControlMainForm::EnableTimers(bool enable) {
    if (enable) {
        if (!tmrInterfaceThreads) tmrInterfaceThreads = loop_.addTimer(2000, [this] { tmrInterfaceThreadsTimer(); });
        // Only a desktop program collects log text to show; the log wakes the display, from any thread.
        if (!logDisplayOn_ && !IsServiceProcess()) {
            // The listener may run on any thread, so it just posts; the display's lines are then
            // changed on the main loop and need no lock.
            SetServerLogListener([this] { loop_.post([this] { tmrLogTimer(); }); });
            logDisplayOn_ = true;
        }
    } else {
        if (tmrInterfaceThreads) loop_.stopTimer(tmrInterfaceThreads);
        tmrInterfaceThreads = 0;
        if (logDisplayOn_) SetServerLogListener(nullptr);
        logDisplayOn_ = false;
    }
}

void TControlMainForm::ServicioStart(TWLBService&, bool& started, uint32_t&, uint32_t&) {
    // Set before anything can throw: a failed start is reported to the service through this flag
    // and the logs, not by an exception.
    started = false;
    try {
        ServerLog(fmt::sprintf("NCControlServer: server starting. SizeOf(TControlPacketWrapper) = %d",
                               int(ControlPacketSize)));
        EnableTimers(true);
        // The id check keeps a second start from adding another watchdog timer, because
        // ServicioStop leaves the first one running.
        if (ReadInterfaceWatchdogEnabled() && !tmrReboot)
            tmrReboot = loop_.addTimer(1000, [this] { tmrRebootTimer(); });
        FWeatherImport = Updater("NCWOUpdate", 600, 1200);
        FFirmwareImport = Updater("NCFirmwareDl", 120, 1200);
        FDoorLockUpdater = Updater("NCDoorLockUpdate", 5, 600);
        TAutoOffOptions autoOff;
        // The setting is in seconds and the option in milliseconds, so 30 becomes 30000.
        autoOff.RetryMs = int64_t(ReadAutoOffRetrySeconds()) * 1000;
        FAutoOffThread = std::make_unique<TAutoOffThread>(CreateAutoOffServices(), MonotonicClock(), autoOff);
        WriteEventLog(2, "The Pin Wheel Control service has been successfully started");
        started = true;
    } catch (const std::exception& e) {
        // The system log, and the daily log that a terminal shows.
        const std::string text =
            fmt::sprintf("The Pin Wheel Control service cannot be started because of the following error: %s", e.what());
        WriteEventLog(0, text);
        ServerLog(text);
    }
}

// Each first runs about a second after the start.
std::unique_ptr<TProcessScheduler> TControlMainForm::Updater(const char* Program, int IntervalSeconds,
                                                             int ExecutionTimeoutSeconds) {
    auto scheduler = std::make_unique<TProcessScheduler>(loop_, GetProgramDir());
    // The directory is joined without a separator, so it has to end with its own.
    scheduler->Executable = GetProgramDir() + Program;
    scheduler->IntervalSeconds = IntervalSeconds;
    scheduler->ExecutionTimeoutSeconds = ExecutionTimeoutSeconds;
    return scheduler;
}

// Each kills the run it still has.
void TControlMainForm::FreeUpdaters() {
    FWeatherImport.reset();
    FFirmwareImport.reset();
    FDoorLockUpdater.reset();
}

// Goes further than a suspend: the auto-off thread and the updaters are freed too, and it takes
// another ServicioStart to build them again.
void TControlMainForm::ServicioStop(TWLBService&) {
    StopThreads();
    FAutoOffThread.reset();
    FreeUpdaters();
    EnableTimers(false);
    WriteEventLog(2, "The Pin Wheel Control service has been successfully stopped");
}

void TControlMainForm::ServicioMachineSuspend(TWLBService&) {
    ServerLog("*** The machine is entering suspension or hibernation");
    // The timer is off while the machine sleeps, so the threads stopped next stay away until
    // ServicioMachineResume turns it back on.
    EnableTimers(false);
    StopThreads();
}

void TControlMainForm::ServicioMachineResume(TWLBService&) {
    ServerLog("*** The machine has resumed from suspension/hibernation");
    EnableTimers(true);
}

// The client-connection thread first, so no packet goes to an interface that is gone.
void TControlMainForm::StopThreads() {
    if (FClientConnThread) FClientConnThread->Stop();
    FClientConnThread.reset();
    for (auto* runner : {&FZigBeeThread, &FNidoraIPThread, &FIPThread, &FShellyThread, &loopbackThread_}) runner->reset();
}

// The timer handlers catch their exceptions and end up here, so one failing tick is logged and the
// next still runs.
void TControlMainForm::ReportTimerError(const char* timer, const std::exception& e) {
    std::string text = fmt::sprintf("Unexpected exception in TMainForm.%s(): %s", timer, e.what());
    ServerLog("Main thread: " + text);
    WriteEventLog(0, text);
}

// Each pointer is filled only when empty, so a tick with all threads present changes nothing. If a
// constructor throws, the interfaces made before it stay, and the rest, the client listener
// included, wait for the next tick.
void TControlMainForm::tmrInterfaceThreadsTimer() {
    try {
        if (!FZigBeeThread)
            FZigBeeThread = std::make_unique<TInterfaceRunner>(std::make_unique<TZigBeeInterface>());
        if (!FNidoraIPThread) {
            TNidoraIPOptions options;
            // A setting of 0 or less is raised to one second, since the interface would otherwise
            // check its addresses on each pass.
            options.InterfaceCheckMs = int64_t(std::max(1, ReadNidoraIPInterfaceCheckSeconds())) * 1000;
            FNidoraIPThread = std::make_unique<TInterfaceRunner>(
                std::make_unique<TNidoraIPInterface>(nullptr, MonotonicClock(), options));
        }
        if (!FIPThread) {
            TIPInterfaceOptions options;
            options.WorkerThreads = ReadIPInterfaceWorkerThreads();
            options.Extensions.PortalHost = ReadPortalHost();
            options.Extensions.NestLoginHost = ReadNestLoginHost();
            FIPThread = std::make_unique<TInterfaceRunner>(std::make_unique<TIPInterface>(nullptr, MonotonicClock(), options));
        }
        if (!FShellyThread) {
            TShellyOptions options;
            options.Workers.Threads = size_t(ReadShellyCommandThreads());
            FShellyThread = std::make_unique<TInterfaceRunner>(
                std::make_unique<TShellyInterface>(nullptr, MonotonicClock(), options));
        }
        if (!loopbackThread_ && LoopbackInterfaceEnabled())
            loopbackThread_ = std::make_unique<TInterfaceRunner>(std::make_unique<TLoopbackInterface>());
        if (!FClientConnThread) {
            // The channels take the queues that exist at this moment. An absent runner yields a
            // null pointer instead of being dereferenced.
            auto queues = [](const std::unique_ptr<TInterfaceRunner>& r) {
                return r ? r->Queues() : std::shared_ptr<TInterfaceQueues>();
            };
            // A channel whose interface is not running (the loopback one unless enabled) drops packets.
            std::vector<TControlChannel> channels = {{cptZigBee, queues(FZigBeeThread)}, {cptNidoraIP, queues(FNidoraIPThread)},
                                                     {cptShelly, queues(FShellyThread)}, {cptGeneric, queues(FIPThread)},
                                                     {LoopbackChannel, queues(loopbackThread_)}};
            try {
                // A constructor that throws leaves FClientConnThread empty, which is what makes
                // the next tick try again.
                FClientConnThread = std::make_unique<TClientConnThread>(
                    std::move(channels), ReadControlServerListenAddress(), ControlServerPort);
                // Forgetting the old reason lets the same failure be logged again if it returns
                // after a success.
                listenFailure_.clear();
                ServerLog(fmt::sprintf("ControlServer: listening on %s port %d", ReadControlServerListenAddress(),
                                       int(ControlServerPort)));
            } catch (const std::exception& e) {
                // Another account may hold the port, or the address may not be there yet: a state
                // tried again with every tick, said once, and again when the reason changes.
                if (e.what() != listenFailure_) {
                    ServerLog(std::string("ControlServer: ") + e.what());
                    WriteEventLog(1, e.what());
                }
                listenFailure_ = e.what();
            }
        }
    } catch (const std::exception& e) {
        ReportTimerError("tmrInterfaceThreadsTimer", e);
    }
}

void TControlMainForm::tmrLogTimer() {
    try {
        LogTextTaken();  // first: a line logged from here on wakes the display again
        std::string text = TakeLogText();
        if (text.empty()) return;
        // The text may stop in the middle of a line. With "abc\r\nde" the line "abc" is shown and
        // "de" is kept; when "f\r\n" follows, "def" is shown.
        text = partialLine_ + text;
        size_t start = 0;
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
            memo_.push_back(text.substr(start, end - start));
        partialLine_ = text.substr(start);
        while (memo_.size() > MemoLines) memo_.pop_front();
    } catch (const std::exception& e) {
        ReportTimerError("tmrLogTimer", e);
    }
}

void TControlMainForm::tmrRebootTimer() {
    try {
        // Runners may be null after a suspend or before the first interface tick.
        // RestartFromFailure does not return, so the first failed interface found settles the
        // matter; a disabled watchdog is not a failure.
        for (TInterfaceRunner* r : {FZigBeeThread.get(), FNidoraIPThread.get(), FIPThread.get(), FShellyThread.get(),
                                    loopbackThread_.get()})
            if (r && r->WatchdogState() == twsFailure) r->Interface().RestartFromFailure();
    } catch (const std::exception& e) {
        ReportTimerError("tmrRebootTimer", e);
    }
}

}  // namespace nc
