// The device control server: drives the home's devices and offers them as control packets on
// TCP port 9000.
#include <exception>
#include <string>
#include <vector>

#include "controlserver/MainForm.h"
#include "foundation/EventLog.h"
#include "foundation/ProgramEnvironment.h"
#include "platform/MainLoop.h"

int main(int argc, char** argv) {
    nc::InitializeUtil();
    nc::SetCurrentDirToExeDir();
    try {
        nc::TMainLoop loop;
        nc::TMainLoop::setMain(&loop);
        loop.setErrorHandler([](const std::exception& e) { nc::LogError(std::string("Exception: ") + e.what()); });
        nc::TControlMainForm form(loop);
        if (!form.Inicializar(std::vector<std::string>(argv + 1, argv + argc))) return form.ExitCode();
        return loop.run();
    } catch (const std::exception& e) {
        nc::LogError(e.what());
        return 1;
    }
}
