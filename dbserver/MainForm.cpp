#include "dbserver/MainForm.h"

#include <fmt/printf.h>

#include "dbserver/Common.h"
#include "foundation/EventLog.h"
#include "foundation/ServerProcs.h"
#include "foundation/Setup.h"
#include "foundation/UpdateSerials.h"
#include "foundation/Util.h"
#include "foundation/UtilProc.h"
#include "platform/MainLoop.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

bool hasSwitch(const std::vector<std::string>& arguments, const char* name) {
    for (const auto& a : arguments)
        if (a.size() > 1 && (a[0] == '-' || a[0] == '/') && SameText(a.substr(1), name)) return true;
    return false;
}

}  // namespace

TMainForm::TMainForm(TMainLoop& loop) : loop_(loop) {
    Servicio.DisplayName = "Pin Wheel Database Server";
    Servicio.Description = "Handles storage of Pin Wheel controller data";
    Servicio.ControlsAccepted = scStop;
    Servicio.StartType = stAutomatic;
    Servicio.RestartOnFailure = false;
    Servicio.OnStart = [this](TWLBService& s, bool& started, uint32_t& code, uint32_t& specific) {
        ServicioStart(s, started, code, specific);
    };
    Servicio.OnStop = [this](TWLBService& s) { ServicioStop(s); };
    SetDBServerLogHook([this](const std::string& text) { Log(text); });
}

TMainForm::~TMainForm() { SetDBServerLogHook(nullptr); }

bool TMainForm::Inicializar(const std::vector<std::string>& arguments) {
    FLastMinute = MinuteOfTime(NowLocal());
    SetEventSourceName(Servicio.ServiceName);
    const bool silent = hasSwitch(arguments, "silent");
    if (hasSwitch(arguments, "install")) {
        Servicio.Dependencies.clear();
        TServiceActionResult r = InstallServices();
        if (r.ok) {
            RegisterEventLogSource();
        } else {
            exitCode_ = 1;
            if (!silent)
                SafeMessageBox(fmt::sprintf("Error installing Pin Wheel database server service:\r\n%s", r.message),
                               "Install", MB_ICONERROR);
        }
        return false;
    }
    if (hasSwitch(arguments, "uninstall")) {
        TServiceActionResult r = UninstallServices();
        if (r.ok) {
            UnregisterEventLogSource();
        } else {
            exitCode_ = 1;
            if (!silent)
                SafeMessageBox(fmt::sprintf("Error uninstalling Pin Wheel database server service:\r\n%s", r.message),
                               "Uninstall", MB_ICONERROR);
        }
        return false;
    }
    if (hasSwitch(arguments, "start")) {
        StartServiceByName(Servicio.ServiceName);
        return false;
    }
    if (!IsServiceProcess()) SetLogEcho(true);
    return RunServices(loop_);
}

void TMainForm::ServicioStart(TWLBService&, bool& started, uint32_t&, uint32_t&) {
    started = false;
    try {
        DBServerLog(fmt::sprintf(ReadIsAppliance() ? "starting, version %s (gateway)" : "starting, version %s (software)",
                                 DBServerVersion));
        // From here every cache of every process sees all serials as changed.
        CreateUpdateSerials();
        started = true;
    } catch (const std::exception& e) {
        WriteEventLog(0, fmt::sprintf("The Pin Wheel database server cannot be started because of the following error: %s",
                                      e.what()));
    }
}

void TMainForm::ServicioStop(TWLBService&) {
    WriteEventLog(2, "The Pin Wheel database server has been successfully stopped");
    DBServerLog("stopped");
}

}  // namespace nc
