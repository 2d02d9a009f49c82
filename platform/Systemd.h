#pragma once
// What the service manager is to the programs: readiness notification, unit files and systemctl.
#include <string>
#include <vector>

namespace nc {

// True when the service manager waits for our notifications (NOTIFY_SOCKET is set).
bool SystemdNotifyAvailable();

// Sends one notification ("READY=1", "STOPPING=1", "STATUS=…"); false when nobody listens.
// mayDrop: a status that a later one replaces, dropped rather than waited for when the service
// manager's queue is full.
bool SdNotify(const std::string& state, bool mayDrop = false);

struct TUnitDescription {
    std::string name;         // unit name without ".service"
    std::string description;  // one line
    std::string comment;      // longer description, written as a comment
    std::string execStart;    // absolute path of the program
    std::vector<std::string> arguments;
    std::string workingDirectory;
    std::vector<std::string> requiredUnits;  // unit names without ".service"
    std::string user;         // empty: root
    bool restartOnFailure = false;
    bool wantedByMultiUser = true;  // started at boot
};

// The unit file's text. Values with line breaks are refused (EConvertError).
std::string RenderUnitFile(const TUnitDescription& unit);

// Where unit files go: /etc/systemd/system, or under NC_SYSTEMD_ROOT when that is set (tests and
// packaging build into a root of their own).
std::string SystemdRoot();
std::string UnitFolder();
std::string UnitFilePath(const std::string& name);

// systemctl with an argument vector. NC_SYSTEMCTL may name another program (tests); with
// NC_SYSTEMD_ROOT set, --root is passed and nothing touches the running system.
struct TSystemctlResult {
    bool ok = false;
    int exitCode = -1;
    std::string output;
};
TSystemctlResult RunSystemctl(const std::vector<std::string>& arguments, int timeoutMs = 60000);

}  // namespace nc
