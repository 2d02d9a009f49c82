#pragma once
// The one-shot switches of a service program's command line, each written with "-" or "/" before
// its name in any case: install (the unit, then the event source), uninstall and start. A failed
// install or uninstall shows "Error installing the service:" or "Error uninstalling the service:",
// a line break and the reason, unless "silent" is given too. Main thread, before the loop runs.
#include <functional>
#include <string>
#include <vector>

#include "foundation/WlbServ.h"

namespace nc {

bool HasServiceSwitch(const std::vector<std::string>& arguments, const char* name);

// True when a one-shot switch was given and handled; exitCode is then 0 or 1. beforeInstall
// completes the service's description for its unit (dependencies, restart).
bool RunServiceSwitches(TWLBService& service, const std::vector<std::string>& arguments, int& exitCode,
                        const std::function<void()>& beforeInstall = {});

}  // namespace nc
