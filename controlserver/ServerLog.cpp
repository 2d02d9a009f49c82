/*
 * Passes log lines to the shared daily log and picks the firmware folder from the environment or
 * program location.
 */
#include "controlserver/ServerLog.h"

#include <cstdlib>

#include "foundation/ServerProcs.h"
#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"

namespace nc {

void ServerLog(const std::string& Text) {
    // A failed write loses the line silently.
    try {
        AddLogLine(Text);
    } catch (...) {
    }
}

std::string FirmwareFolder() {
    const char* env = std::getenv("NC_SERVER_DIR");
    // Set but empty counts as unset.
    if (env && *env) return AddPathDelimiter(env);
    return GetProgramDir();
}

}  // namespace nc
