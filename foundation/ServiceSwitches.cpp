/*
 * Checks the command line of a service program and runs its one-shot commands. ServiceCommandLine
 * builds the form that AnswerCommandLine holds the arguments against; RunServiceSwitch then
 * carries out install, uninstall or start. Both of these return true when the program is to end
 * with exitCode. AnswerCommandLine belongs first, since RunServiceSwitch passes over arguments it
 * does not know.
 */
#include "foundation/ServiceSwitches.h"

#include <cstdio>

#include "foundation/EventLog.h"
#include "foundation/UtilProc.h"
#include "foundation/WlbServ.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// Just one leading character is taken off, so "-install" and "/INSTALL" match while "--install"
// leaves "-install" and does not. The size check keeps out an empty argument and a lone "-".
bool isSwitch(const std::string& argument, const std::string& name) {
    return argument.size() > 1 && (argument[0] == '-' || argument[0] == '/') && SameText(argument.substr(1), name);
}

}  // namespace

bool HasSwitch(const std::vector<std::string>& arguments, const char* name) {
    for (const auto& a : arguments)
        if (isSwitch(a, name)) return true;
    return false;
}

std::optional<std::string> SwitchValue(const std::vector<std::string>& arguments, const char* name) {
    // The bound stops one short of the end: a switch that stands last has no value and gives
    // nullopt.
    for (size_t i = 0; i + 1 < arguments.size(); ++i)
        if (isSwitch(arguments[i], name)) return arguments[i + 1];
    return std::nullopt;
}

namespace {

bool looksLikeNumber(const std::string& argument) {
    // "-12" and "12" are numbers; "-", "-1.5" and "-5a" are not.
    size_t i = argument[0] == '-' ? 1 : 0;
    if (i >= argument.size()) return false;
    for (; i < argument.size(); ++i)
        if (argument[i] < '0' || argument[i] > '9') return false;
    return true;
}

bool isKnownSwitch(const std::string& argument, const TCommandLineForm& form) {
    for (const auto& name : form.Switches)
        if (isSwitch(argument, name)) return true;
    return false;
}

const TCommandLineForm::TValueSwitch* valueSwitch(const std::string& argument, const TCommandLineForm& form) {
    for (const auto& v : form.ValueSwitches)
        if (isSwitch(argument, v.Name)) return &v;
    return nullptr;
}

}  // namespace

bool AnswerCommandLine(const std::vector<std::string>& arguments, const TCommandLineForm& form, int& exitCode) {
    // Help is looked for in a pass of its own, so it wins over a wrong argument wherever it
    // stands.
    for (const auto& a : arguments)
        if (IsHelpSwitch(a)) {
            std::fputs(form.Usage.c_str(), stdout);
            std::fflush(stdout);
            exitCode = 0;
            return true;
        }
    size_t plain = 0;
    bool wrong = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // With MaxPlainArguments 0, "/start" is a switch; with 1, "/tmp/x" is a plain argument.
        // "-12" counts as plain in both cases.
        const bool switchForm =
            a.size() > 1 && ((a[0] == '-' && !looksLikeNumber(a)) || (a[0] == '/' && form.MaxPlainArguments == 0));
        // ++i steps over the value, so the value is not judged as an argument itself. In "-install
        // -user bob", i moves from 1 to 2, which is still below 3, and "install" is present:
        // accepted. "-user" as the last argument, or without "-install", is wrong. Once wrong is
        // set the step is skipped, which no longer matters to the result.
        if (const auto* v = switchForm ? valueSwitch(a, form) : nullptr)
            wrong = wrong || ++i >= arguments.size() || !HasSwitch(arguments, v->With.c_str());
        else if (switchForm ? !isKnownSwitch(a, form) : ++plain > form.MaxPlainArguments)
            wrong = true;
    }
    if (!wrong) return false;
    std::fputs(form.Usage.c_str(), stderr);
    exitCode = 1;
    return true;
}

TCommandLineForm ServiceCommandLine(const std::string& program, const std::string& what,
                                    const std::string& serviceName) {
    TCommandLineForm form;
    form.Usage = what + "\n" +
                 "Use: " + program + " [-install [-user NAME] | -uninstall | -start] [-silent]\n"
                 "  (none)      run in the foreground: the log on the terminal, Ctrl-C stops\n"
                 "  -install    set up and enable the systemd service " + serviceName + " (as root)\n"
                 "  -user NAME  the account it runs as (never root); without it, the installed unit's,\n"
                 "              else nidoracore\n"
                 "  -uninstall  stop, disable and remove the service\n"
                 "  -start      start the service\n"
                 "  -silent     keep failures of the above off the terminal\n"
                 "Switches may also begin with \"/\". --help, -h or /? shows this.\n";
    form.Switches = {"install", "uninstall", "start", "silent"};
    form.ValueSwitches = {{"user", "install"}};
    return form;
}

void StartServiceFromCommandLine(const std::string& serviceName, bool silent, int& exitCode) {
    std::string error;
    // exitCode is left as it was on success; RunServiceSwitch has set it to 0 before.
    if (StartServiceByName(serviceName, &error)) return;
    exitCode = 1;
    if (!silent) SafeMessageBox("The service \"" + serviceName + "\" could not be started:\r\n" + error, "Start", MB_ICONERROR);
}

bool RunServiceSwitch(const std::vector<std::string>& arguments, const std::string& serviceName,
                      const TServiceSwitchTexts& texts, int& exitCode) {
    const bool silent = HasSwitch(arguments, "silent");
    exitCode = 0;
    // One command runs per call: install goes before uninstall, and both go before start.
    const bool install = HasSwitch(arguments, "install");
    if (install || HasSwitch(arguments, "uninstall")) {
        // The optional stays empty without "-user", so InstallServices can tell a missing account
        // from a given one.
        TServiceActionResult r = install ? InstallServices(SwitchValue(arguments, "user")) : UninstallServices();
        if (r.ok) {
            // The event-log source follows the services only when their action succeeded; after a
            // failure it stays as it was.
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
