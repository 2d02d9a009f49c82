#pragma once
// The publisher program's main object: its service "NidoraCorePublisherServer", its command line
// (install, uninstall, start, silent; else service or desktop mode) and, while the service runs,
// the tunnel handler on the main loop. Lives on the main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/WlbServ.h"

namespace nc {

class TMainLoop;
class TTunnelHandler;

class TPublisherMainForm {
public:
    explicit TPublisherMainForm(TMainLoop& loop);
    ~TPublisherMainForm();
    TPublisherMainForm(const TPublisherMainForm&) = delete;
    TPublisherMainForm& operator=(const TPublisherMainForm&) = delete;

    // Handles the command line; true when the program is to keep running. After a one-shot command
    // ExitCode() tells how it went.
    bool Initialize(const std::vector<std::string>& arguments);
    bool Inicializar(const std::vector<std::string>& arguments) { return Initialize(arguments); }
    int ExitCode() const { return exitCode_; }

    void ServiceStart(TWLBService& sender, bool& started, uint32_t& exitCode, uint32_t& specificExitCode);
    void ServiceStop(TWLBService& sender);

    TWLBService Service{"NidoraCorePublisherServer"};

private:
    TMainLoop& loop_;
    int exitCode_ = 0;
    std::unique_ptr<TTunnelHandler> FTunnel;
};

// The tunnel handler as the program runs it: settings from Setup.ini, the database server's data
// service for the key and the user check, trace lines on a terminal, events in the system log.
std::unique_ptr<TTunnelHandler> CreateTunnelHandler(TMainLoop& loop);

}  // namespace nc
