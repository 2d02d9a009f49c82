#include "dbserver/Common.h"

#include "foundation/ServerProcs.h"
#include "model/generated/Records.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"
#include "platform/Systemd.h"

namespace nc {

void DBServerLog(const std::string& text) { WriteLogLine("DBServer: " + text); }

void RestartControlServer() {
    TSystemctlResult r = RunSystemctl({"restart", "--no-block", "NidoraCoreControlServer.service"});
    if (r.ok) return;
    std::string reason = Trim(r.output);
    if (reason.empty()) reason = "systemctl ended with exit code " + std::to_string(r.exitCode);
    DBServerLog("The device control server could not be restarted: " + reason);
    throw Exception("The device control server could not be restarted: " + reason);
}

const DB_Plan& GetEmptyRecord() {
    static const DB_Plan empty{};
    return empty;
}

}  // namespace nc
