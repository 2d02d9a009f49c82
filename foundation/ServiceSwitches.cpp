#include "foundation/ServiceSwitches.h"

#include "foundation/EventLog.h"
#include "foundation/UtilProc.h"
#include "platform/SysUtils.h"

namespace nc {

bool HasServiceSwitch(const std::vector<std::string>& arguments, const char* name) {
    for (const auto& a : arguments)
        if (a.size() > 1 && (a[0] == '-' || a[0] == '/') && SameText(a.substr(1), name)) return true;
    return false;
}

bool RunServiceSwitches(TWLBService& service, const std::vector<std::string>& arguments, int& exitCode,
                        const std::function<void()>& beforeInstall) {
    const bool silent = HasServiceSwitch(arguments, "silent");
    exitCode = 0;
    if (HasServiceSwitch(arguments, "install")) {
        if (beforeInstall) beforeInstall();
        TServiceActionResult r = InstallServices();
        if (r.ok) {
            RegisterEventLogSource();
        } else {
            exitCode = 1;
            if (!silent) SafeMessageBox("Error installing the service:\r\n" + r.message, "Install", MB_ICONERROR);
        }
        return true;
    }
    if (HasServiceSwitch(arguments, "uninstall")) {
        TServiceActionResult r = UninstallServices();
        if (r.ok) {
            UnregisterEventLogSource();
        } else {
            exitCode = 1;
            if (!silent) SafeMessageBox("Error uninstalling the service:\r\n" + r.message, "Uninstall", MB_ICONERROR);
        }
        return true;
    }
    if (HasServiceSwitch(arguments, "start")) {
        if (!StartServiceByName(service.ServiceName)) exitCode = 1;
        return true;
    }
    return false;
}

}  // namespace nc
