#pragma once
// The command line every service program of the suite takes: install (with the services' account
// after -user), uninstall and start (each written with "-" or "/" in front, in any case), silent to
// keep failures off the terminal. The one-shot commands run here; without one, the program runs its
// services.
#include <optional>
#include <string>
#include <vector>

#include "platform/SysUtils.h"  // IsHelpSwitch

namespace nc {

// What a program's command line may hold, for its usage check.
struct TCommandLineForm {
    std::string Usage;                  // printed for help and after a wrong argument
    std::vector<std::string> Switches;  // names without the "-" or "/"
    // Arguments that are no switch. Among them "/" begins a path, and "-" a number, not a switch.
    size_t MaxPlainArguments = 0;
    // Switches followed by a value ("-user NAME"), each only beside the switch it serves.
    struct TValueSwitch {
        std::string Name, With;
    };
    std::vector<TValueSwitch> ValueSwitches = {};
};

// Looks at the command line before anything starts: true when the program is to end at once, with
// exitCode 0 after help (the usage on standard output) or 1 after an argument it does not take (the
// usage on standard error; the argument itself is not shown, as it may be a secret given by mistake).
bool AnswerCommandLine(const std::vector<std::string>& arguments, const TCommandLineForm& form, int& exitCode);

// The switches of every service program, for its usage: install, uninstall, start and silent.
TCommandLineForm ServiceCommandLine(const std::string& program, const std::string& what,
                                    const std::string& serviceName);

// Whether the command line holds the switch ("-name" or "/name", without regard to case).
bool HasSwitch(const std::vector<std::string>& arguments, const char* name);
// The argument after the switch ("-user NAME"); nothing without the switch.
std::optional<std::string> SwitchValue(const std::vector<std::string>& arguments, const char* name);

struct TServiceSwitchTexts {
    std::string InstallError;    // shown before the reason: "Error installing … service:"
    std::string UninstallError;  // "Error uninstalling … service:"
};

// Starts the service through the service manager; on failure exitCode is 1 and, unless silent,
// systemctl's reason is shown.
void StartServiceFromCommandLine(const std::string& serviceName, bool silent, int& exitCode);

// Runs install, uninstall or start when the command line asks for one: true then, with exitCode 0
// on success and 1 on failure (the reason shown under the text unless silent). Install registers
// the event-log source after the services, uninstall removes it.
bool RunServiceSwitch(const std::vector<std::string>& arguments, const std::string& serviceName,
                      const TServiceSwitchTexts& texts, int& exitCode);

}  // namespace nc
