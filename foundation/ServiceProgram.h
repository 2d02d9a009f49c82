#pragma once
// The entry of a server program: its main loop on the main thread, its form given the command line
// (install, uninstall, start, service or desktop mode), then the loop until the form ends it. Help
// and a wrong switch are answered before anything starts; a run as root on a data folder of another
// user goes on as that user (RunAsDataFolderOwner), with the groups the program's unit grants
// (unitGroups, the same list its service writes into the unit).
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "foundation/EventLog.h"
#include "foundation/ProgramEnvironment.h"
#include "foundation/ServiceSwitches.h"
#include "platform/MainLoop.h"

namespace nc {

template <class TForm>
int RunServiceProgram(int argc, char** argv, const TCommandLineForm& commandLine,
                      const std::vector<std::string>& unitGroups = {}) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (int exitCode = 0; AnswerCommandLine(arguments, commandLine, exitCode)) return exitCode;
    InitializeUtil();
    SetCurrentDirToExeDir();
    // Install, uninstall and start need root; running the services must not leave root's files.
    if (!HasSwitch(arguments, "install") && !HasSwitch(arguments, "uninstall") && !HasSwitch(arguments, "start") &&
        !RunAsDataFolderOwner(unitGroups))
        return 1;
    try {
        TMainLoop loop;
        TMainLoop::setMain(&loop);
        loop.setErrorHandler([](const std::exception& e) { LogError(std::string("Exception: ") + e.what()); });
        TForm form(loop);
        if (!form.Inicializar(arguments)) return form.ExitCode();
        return loop.run();
    } catch (const std::exception& e) {
        // A form that cannot even be made (its settings cannot be read) says why where the person
        // looks: the system log, and the terminal of a program started by hand.
        LogError(e.what());
        if (!IsServiceProcess()) std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

}  // namespace nc
