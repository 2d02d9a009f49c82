#pragma once
// The database server's main object: its service, its command line and its start and stop.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/WlbServ.h"

namespace nc {

class TMainLoop;

inline constexpr const char* DBServerVersion = "1.4.1";

class TMainForm {
public:
    explicit TMainForm(TMainLoop& loop);
    ~TMainForm();

    // Handles the command line; true when the program is to keep running. After a one-shot
    // command (install, uninstall, start) ExitCode() tells how it went.
    bool Inicializar(const std::vector<std::string>& arguments);
    int ExitCode() const { return exitCode_; }

    void ServicioStart(TWLBService& sender, bool& started, uint32_t& exitCode, uint32_t& specificExitCode);
    void ServicioStop(TWLBService& sender);

    // The display hook of the log: nothing shows it.
    void Log(const std::string&) {}

    TWLBService Servicio{"NidoraCoreDBServer"};

private:
    TMainLoop& loop_;
    int FLastMinute = 0;
    int exitCode_ = 0;
};

}  // namespace nc
