#pragma once
// The entry of a server program: its main loop on the main thread, its form given the command line
// (install, uninstall, start, service or desktop mode), then the loop until the form ends it.
#include <exception>
#include <string>
#include <vector>

#include "foundation/EventLog.h"
#include "foundation/ProgramEnvironment.h"
#include "platform/MainLoop.h"

namespace nc {

template <class TForm>
int RunServiceProgram(int argc, char** argv) {
    InitializeUtil();
    SetCurrentDirToExeDir();
    try {
        TMainLoop loop;
        TMainLoop::setMain(&loop);
        loop.setErrorHandler([](const std::exception& e) { LogError(std::string("Exception: ") + e.what()); });
        TForm form(loop);
        if (!form.Inicializar(std::vector<std::string>(argv + 1, argv + argc))) return form.ExitCode();
        return loop.run();
    } catch (const std::exception& e) {
        LogError(e.what());
        return 1;
    }
}

}  // namespace nc
