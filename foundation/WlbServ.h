#pragma once
// Lets a program be a system service without changing its structure: each TWLBService describes
// one service and carries its handlers; install and uninstall write and remove systemd units;
// started by the service manager (Type=notify) or by hand (desktop mode), the program runs its
// start handlers on the main loop, and stop requests (SIGTERM, or Ctrl-C on a terminal) reach the
// stop handlers on the main loop too.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nc {

class TMainLoop;

enum TWLBServiceStartType { stManual, stAutomatic, stDisabled };
enum TWLBServiceControl : unsigned { scStop = 1, scPauseContinue = 2 };
enum TWLBServiceStatus {
    ssServiceStopped,
    ssServiceStartPending,
    ssServiceStopPending,
    ssServiceRunning,
    ssServiceContinuePending,
    ssServicePausePending,
    ssServicePaused
};

class TWLBService;
using TServiceStartEvent =
    std::function<void(TWLBService& sender, bool& started, uint32_t& exitCode, uint32_t& specificExitCode)>;
using TServiceNotifyEvent = std::function<void(TWLBService& sender)>;

class TWLBService {
public:
    explicit TWLBService(std::string name);
    ~TWLBService();
    TWLBService(const TWLBService&) = delete;
    TWLBService& operator=(const TWLBService&) = delete;

    std::string ServiceName;
    std::string DisplayName;
    std::string Description;
    // The account the service runs as; empty: the one install is given, else the installed unit's,
    // else "nidoracore" (a system user that install creates when missing). A password is never
    // written anywhere.
    std::string Account;
    std::vector<std::string> Dependencies;
    TWLBServiceStartType StartType = stAutomatic;
    unsigned ControlsAccepted = scStop | scPauseContinue;
    bool RestartOnFailure = false;
    // What the unit allows beyond its sandbox: device groups ("char-ttyUSB rw") with the groups that
    // open them, and a scheduling priority the program then need not ask for.
    std::vector<std::string> DeviceAllow;
    std::vector<std::string> SupplementaryGroups;
    int Nice = 0;
    // What needs root goes by polkit, for the service's user alone: restarting these units (names
    // without ".service") and rebooting the machine.
    std::vector<std::string> MayRestartUnits;
    bool MayReboot = false;

    TServiceStartEvent OnStart;
    TServiceNotifyEvent OnStop, OnPause, OnContinue, OnMachineSuspend, OnMachineResume, OnAfterInstall,
        OnAfterUninstall;

    TWLBServiceStatus Status() const { return status_; }
    uint32_t ExitCode() const { return exitCode_; }

private:
    friend class TServiceRunner;
    TWLBServiceStatus status_ = ssServiceStopped;
    uint32_t exitCode_ = 0;
    uint32_t specificExitCode_ = 0;
};

struct TServiceActionResult {
    bool ok = true;
    int errorCode = 0;
    std::string serviceName;  // the first service that failed
    std::string message;      // what went wrong, for a person
};

// The services of this program, in creation order (at most 20).
std::vector<TWLBService*> BuildServiceTable();

// Install writes each service's unit, sandboxed, to run as its account (made when missing), gives
// the folders the services write (data, pictures, scripts, firmware) to that account, writes the
// polkit rule of what the service may ask of the system, and says on the terminal what it wrote.
// What the services' user can write is outside input to root: the account is the one given (-user),
// else the one the installed unit (or the unit it requires) runs as, else "nidoracore", never one
// from the data folder, and never root. A firmware folder that Setup.ini places outside the data
// folder is neither given nor made writable (the services only read it).
TServiceActionResult InstallServices(const std::optional<std::string>& account = std::nullopt);
TServiceActionResult UninstallServices();
// Asks the service manager to start the service; does not wait for it to run. On failure, error
// (when given) holds what systemctl said.
bool StartServiceByName(const std::string& name, std::string* error = nullptr);

// Runs the start handlers on the loop's thread (call it there, before any other thread exists).
// Stop requests then run the stop handlers and end the loop; when no service starts, the loop ends
// at once with the first failing start's exit code. Under the service manager it reports READY=1
// and STOPPING=1. Returns false when the program cannot run its services.
bool RunServices(TMainLoop& loop);

// Desktop mode: stops every running service, as a stop request would.
bool StopServicesOnTerminate();

}  // namespace nc
