#pragma once
// The entry of a server program: its main loop on the main thread, its form given the command line
// (install, uninstall, start, service or desktop mode), then the loop until the form ends it. Help
// and a wrong switch are answered before anything starts.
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
int RunServiceProgram(int argc, char** argv, const TCommandLineForm& commandLine) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (int exitCode = 0; AnswerCommandLine(arguments, commandLine, exitCode)) return exitCode;
    InitializeUtil();
    SetCurrentDirToExeDir();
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
