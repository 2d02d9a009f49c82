#include "foundation/ServiceSwitches.h"

#include "foundation/EventLog.h"
#include "foundation/UtilProc.h"
#include "foundation/WlbServ.h"
#include "platform/SysUtils.h"

namespace nc {

bool HasSwitch(const std::vector<std::string>& arguments, const char* name) {
    for (const auto& a : arguments)
        if (a.size() > 1 && (a[0] == '-' || a[0] == '/') && SameText(a.substr(1), name)) return true;
    return false;
}

void StartServiceFromCommandLine(const std::string& serviceName, bool silent, int& exitCode) {
    std::string error;
    if (StartServiceByName(serviceName, &error)) return;
    exitCode = 1;
    if (!silent) SafeMessageBox("The service \"" + serviceName + "\" could not be started:\r\n" + error, "Start", MB_ICONERROR);
}

bool RunServiceSwitch(const std::vector<std::string>& arguments, const std::string& serviceName,
                      const TServiceSwitchTexts& texts, int& exitCode) {
    const bool silent = HasSwitch(arguments, "silent");
    exitCode = 0;
    const bool install = HasSwitch(arguments, "install");
    if (install || HasSwitch(arguments, "uninstall")) {
        TServiceActionResult r = install ? InstallServices() : UninstallServices();
        if (r.ok) {
            install ? RegisterEventLogSource() : UnregisterEventLogSource();
        } else {
            exitCode = 1;
            if (!silent)
                SafeMessageBox((install ? texts.InstallError : texts.UninstallError) + "\r\n" + r.message,
                               install ? "Install" : "Uninstall", MB_ICONERROR);
        }
        return true;
    }
    if (HasSwitch(arguments, "start")) {
        StartServiceFromCommandLine(serviceName, silent, exitCode);
        return true;
    }
    return false;
}

}  // namespace nc
