#include "platform/SysLog.h"

#include <syslog.h>

#include <mutex>

namespace nc {

void SysLogWrite(const std::string& ident, TSysLogLevel level, const std::string& text) {
    // openlog keeps the pointer it is given, so the identity lives here until the next change.
    static std::mutex lock;
    static std::string current;
    std::lock_guard guard(lock);
    if (current != ident || current.empty()) {
        current = ident;
        openlog(current.c_str(), LOG_PID | LOG_NDELAY, LOG_DAEMON);
    }
    int priority = level == TSysLogLevel::Error ? LOG_ERR : level == TSysLogLevel::Warning ? LOG_WARNING : LOG_INFO;
    syslog(priority, "%s", text.c_str());
}

}  // namespace nc
