#include "platform/Systemd.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/Exception.h"
#include "platform/Process.h"

namespace nc {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

void checkLine(const std::string& value) {
    if (value.find_first_of("\r\n") != std::string::npos)
        throw EConvertError("A unit file value cannot contain a line break");
}

// Quotes an argument for ExecStart= when it needs it.
std::string quoteArgument(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"'\\$%;") == std::string::npos) return arg;
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '$') out += '$';
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

}  // namespace

bool SystemdNotifyAvailable() { return !env("NOTIFY_SOCKET").empty(); }

bool SdNotify(const std::string& state, bool mayDrop) {
    std::string path = env("NOTIFY_SOCKET");
    if (path.empty()) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    if (addr.sun_path[0] == '@') addr.sun_path[0] = '\0';  // abstract socket
    socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + path.size());
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ssize_t sent = sendto(fd, state.data(), state.size(), MSG_NOSIGNAL | (mayDrop ? MSG_DONTWAIT : 0), reinterpret_cast<sockaddr*>(&addr), len);
    close(fd);
    return sent == ssize_t(state.size());
}

std::string RenderUnitFile(const TUnitDescription& unit) {
    for (const auto* v : {&unit.name, &unit.description, &unit.comment, &unit.execStart, &unit.workingDirectory, &unit.user})
        checkLine(*v);
    for (const auto& v : unit.arguments) checkLine(v);
    for (const auto& v : unit.requiredUnits) checkLine(v);

    std::string u;
    if (!unit.comment.empty()) u += "# " + unit.comment + "\n";
    u += "[Unit]\n";
    u += "Description=" + unit.description + "\n";
    u += "After=network.target";
    for (const auto& r : unit.requiredUnits) u += " " + r + ".service";
    u += "\n";
    if (!unit.requiredUnits.empty()) {
        u += "Requires=";
        for (size_t i = 0; i < unit.requiredUnits.size(); ++i) u += (i ? " " : "") + unit.requiredUnits[i] + ".service";
        u += "\n";
    }
    u += "\n[Service]\nType=notify\nNotifyAccess=main\n";
    u += "ExecStart=" + quoteArgument(unit.execStart);
    for (const auto& a : unit.arguments) u += " " + quoteArgument(a);
    u += "\n";
    if (!unit.workingDirectory.empty()) u += "WorkingDirectory=" + quoteArgument(unit.workingDirectory) + "\n";
    if (!unit.user.empty()) u += "User=" + unit.user + "\n";
    u += "UMask=0027\n";
    // Stop reaches the main loop as SIGTERM; the children it started go with the service.
    u += "KillMode=mixed\nTimeoutStartSec=15min\nTimeoutStopSec=30\n";
    if (unit.restartOnFailure) u += "Restart=on-failure\nRestartSec=5\n";
    if (unit.wantedByMultiUser) u += "\n[Install]\nWantedBy=multi-user.target\n";
    return u;
}

std::string SystemdRoot() { return env("NC_SYSTEMD_ROOT"); }

std::string UnitFolder() {
    std::string root = SystemdRoot();
    while (!root.empty() && root.back() == '/') root.pop_back();
    return root + "/etc/systemd/system";
}

std::string UnitFilePath(const std::string& name) { return UnitFolder() + "/" + name + ".service"; }

TSystemctlResult RunSystemctl(const std::vector<std::string>& arguments, int timeoutMs) {
    std::string program = env("NC_SYSTEMCTL");
    if (program.empty()) program = access("/usr/bin/systemctl", X_OK) == 0 ? "/usr/bin/systemctl" : "/bin/systemctl";
    std::vector<std::string> argv{program};
    if (!SystemdRoot().empty()) argv.push_back("--root=" + SystemdRoot());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    TCaptureResult r = RunCapture(argv, timeoutMs);
    TSystemctlResult out;
    out.exitCode = r.exitCode;
    out.output = r.started ? r.output : r.error;
    out.ok = r.started && !r.timedOut && r.exitCode == 0;
    return out;
}

}  // namespace nc
