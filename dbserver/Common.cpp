#include "dbserver/Common.h"

#include "foundation/ServerProcs.h"
#include "model/generated/Records.h"
#include "platform/DateTime.h"
#include "platform/Systemd.h"

namespace nc {

void DBServerLog(const std::string& text) { WriteLogLine("DBServer: " + text); }

bool RestartControlServer() {
    return RunSystemctl({"restart", "--no-block", "NidoraCoreControlServer.service"}).ok;
}

const DB_Plan& GetEmptyRecord() {
    static const DB_Plan empty{};
    return empty;
}

}  // namespace nc
