#include "dbserver/Common.h"

#include <mutex>

#include "foundation/ServerProcs.h"
#include "model/generated/Records.h"
#include "platform/DateTime.h"
#include "platform/Systemd.h"

namespace nc {

namespace {
std::mutex g_hookLock;
std::function<void(const std::string&)> g_hook;
}  // namespace

void SetDBServerLogHook(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(g_hookLock);
    g_hook = std::move(hook);
}

void DBServerLog(const std::string& text) {
    WriteLogLine("DBServer: " + text);
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(g_hookLock);
        hook = g_hook;
    }
    if (hook) hook(FormatTimestamp(NowLocal()) + " " + text);
}

bool RestartControlServer() {
    return RunSystemctl({"restart", "--no-block", "NidoraCoreControlServer.service"}).ok;
}

const DB_Plan& GetEmptyRecord() {
    static const DB_Plan empty{};
    return empty;
}

}  // namespace nc
