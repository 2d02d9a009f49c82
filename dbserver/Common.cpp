/*
 * Holds the database server's log prefix, the queued restart of the device control server and a
 * shared default plan.
 */
#include "dbserver/Common.h"

#include <unistd.h>

#include <sstream>

#include "foundation/ServerProcs.h"
#include "model/generated/Records.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"
#include "platform/Systemd.h"

namespace nc {

void DBServerLog(const std::string& text) { WriteLogLine("DBServer: " + text); }

void RestartControlServer(const std::string& change) {
    const std::string unit = "NidoraCoreControlServer";
    // Counts as success: the caller gets no exception, just the log line.
    if (access(UnitFilePath(unit).c_str(), F_OK) != 0) {
        DBServerLog(change + ": stored; the device control server was not restarted, its service " + unit +
                    " is not installed: restart NCServer for the change to count");
        return;
    }
    // With --no-block, ok means the restart was queued, not that the server came up again.
    TSystemctlResult r = RunSystemctl({"restart", "--no-block", unit + ".service"});
    if (r.ok) {
        DBServerLog(change + ": stored; the device control server is being restarted");
        return;
    }
    // systemctl's lines ("...: Access denied", "See system logs ...") make one line of the log.
    std::string reason;
    std::istringstream lines(r.output);
    // Blank lines are dropped and the rest joined by single spaces: "a", "", " b" gives "a b".
    for (std::string line; std::getline(lines, line);)
        if (!Trim(line).empty()) reason += (reason.empty() ? "" : " ") + Trim(line);
    if (reason.empty()) reason = "systemctl ended with exit code " + std::to_string(r.exitCode);
    const std::string text = "The device control server could not be restarted: " + reason +
                             (reason.ends_with(".") ? " " : ". ") + change +
                             ": stored; it counts from the device control server's next start";
    // Logged before the raise, so the reason is on record whatever the caller does with the
    // exception.
    DBServerLog(text);
    throw Exception(text);
}

const DB_Plan& GetEmptyRecord() {
    // Built on the first call and kept until the program ends, so the reference stays valid.
    static const DB_Plan empty{};
    return empty;
}

}  // namespace nc
