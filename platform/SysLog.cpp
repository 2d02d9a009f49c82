#include "platform/SysLog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace nc {

namespace {

// NC_SYSLOG_SOCKET names a datagram socket that takes the entries in place of the system log, in
// the system log's own line form ("<priority>ident[pid]: text"): tests read a program's service
// events there, since the machines they run on have no log daemon.
bool sendToOverride(const std::string& ident, int priority, const std::string& text) {
    const char* path = std::getenv("NC_SYSLOG_SOCKET");
    if (!path || !*path) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path) return true;
    std::strcpy(address.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;
    std::string line = "<" + std::to_string(LOG_DAEMON | priority) + ">" + ident + "[" + std::to_string(getpid()) +
                       "]: " + text;
    sendto(fd, line.data(), line.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(fd);
    return true;
}

}  // namespace

void SysLogWrite(const std::string& ident, TSysLogLevel level, const std::string& text) {
    int priority = level == TSysLogLevel::Error ? LOG_ERR : level == TSysLogLevel::Warning ? LOG_WARNING : LOG_INFO;
    if (sendToOverride(ident, priority, text)) return;
    // openlog keeps the pointer it is given, so the identity lives here until the next change.
    static std::mutex lock;
    static std::string current;
    std::lock_guard guard(lock);
    if (current != ident || current.empty()) {
        current = ident;
        openlog(current.c_str(), LOG_PID | LOG_NDELAY, LOG_DAEMON);
    }
    syslog(priority, "%s", text.c_str());
}

}  // namespace nc
