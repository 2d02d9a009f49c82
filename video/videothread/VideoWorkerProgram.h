#pragma once
// The entry of a video worker program: its form started from the command line, then its main loop
// until the stream dies (exit code 1), a step fails (1) or a stop signal arrives (0).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <exception>
#include <string>
#include <vector>

#include "foundation/EventLog.h"
#include "foundation/ProgramEnvironment.h"
#include "foundation/ServerProcs.h"
#include "foundation/ServiceSwitches.h"
#include "platform/MainLoop.h"

namespace nc {

template <class TForm>
int RunVideoWorker(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    const TCommandLineForm commandLine{
        "Use: NCVideoThreadMJ EndpointID\n"
        "Captures the camera of the endpoint into the shared memory NCVS.<EndpointID> while a viewer asks,\n"
        "and tests it now and then. The video server starts one for each camera.\n",
        {}, 1};
    if (int exitCode = 0; AnswerCommandLine(arguments, commandLine, exitCode)) return exitCode;
    if (arguments.empty()) {
        std::fputs(commandLine.Usage.c_str(), stderr);
        return 1;
    }
    if (!RunAsDataFolderOwner()) return 1;
    InitializeUtil();
    // Started from a terminal (or by a video server that runs in one), it shows what it logs there.
    if (isatty(STDOUT_FILENO)) SetLogEcho(true);
    try {
        TMainLoop loop;
        TMainLoop::setMain(&loop);
        loop.setErrorHandler([](const std::exception& e) { LogError(std::string("Exception: ") + e.what()); });
        TForm form(loop);
        // Before the start's data-service calls a stop signal simply ends the process. The signals
        // are blocked before any thread of the form starts, so each thread inherits the mask.
        if (!form.Initialize(arguments)) return 1;
        loop.watchSignals({SIGTERM, SIGINT}, [&loop](int) { loop.quit(0); });
        return loop.run();
    } catch (const std::exception& e) {
        // Its standard error reaches the video server's terminal or the service's journal.
        LogError(e.what());
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

}  // namespace nc
