#pragma once
// The entry of a video worker program: its form started from the command line, then its main loop
// until the stream dies (exit code 1), a step fails (1) or a stop signal arrives (0).
#include <signal.h>

#include <exception>
#include <string>
#include <vector>

#include "foundation/EventLog.h"
#include "foundation/ProgramEnvironment.h"
#include "platform/MainLoop.h"

namespace nc {

template <class TForm>
int RunVideoWorker(int argc, char** argv) {
    InitializeUtil();
    try {
        TMainLoop loop;
        TMainLoop::setMain(&loop);
        loop.setErrorHandler([](const std::exception& e) { LogError(std::string("Exception: ") + e.what()); });
        TForm form(loop);
        // Before the start's data-service calls a stop signal simply ends the process. The signals
        // are blocked before any thread of the form starts, so each thread inherits the mask.
        if (!form.Initialize(std::vector<std::string>(argv + 1, argv + argc))) return 1;
        loop.watchSignals({SIGTERM, SIGINT}, [&loop](int) { loop.quit(0); });
        return loop.run();
    } catch (const std::exception& e) {
        LogError(e.what());
        return 1;
    }
}

}  // namespace nc
