#pragma once
// What the service manager is to the programs: readiness notification, unit files and systemctl.
#include <cstddef>
#include <functional>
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
    std::string group;        // the user's group
    std::vector<std::string> supplementaryGroups;
    bool restartOnFailure = false;
    bool wantedByMultiUser = true;  // started at boot
    // The sandbox: no capabilities, a read-only system but for readWritePaths (absolute folders),
    // private /tmp and mounts, no access to homes, other users' processes, kernel settings, clock or
    // namespaces, native system calls of ordinary services only. Devices: the named groups
    // ("char-ttyUSB rw") when deviceAllow is not empty, else a private /dev.
    bool sandboxed = false;
    std::vector<std::string> readWritePaths;
    std::vector<std::string> deviceAllow;
    int nice = 0;  // -20 to 19
};

// The unit file's text. Values with line breaks, names systemd would not take and relative
// writable folders are refused (EConvertError).
std::string RenderUnitFile(const TUnitDescription& unit);
// Raises EConvertError unless name is one systemd takes for User= and Group=.
void CheckUnitUserName(const std::string& name);

// How the caller writes a file that root's tools take as root's word: root's with mode 0644,
// replaced whole, never through a link that stood there. Raises Exception.
using TWriteRootsFile = std::function<void(const std::string& path, const std::string& text)>;
// Makes sure the system user exists (a sysusers.d entry that write makes, then systemd-sysusers;
// under NC_SYSTEMD_ROOT both in that root) and returns its group. systemd-sysusers takes the entry as
// root's word at every boot, so first, as root, the entry and the folders on the way to it are judged
// as units are (CheckServiceFilesAreRootsAlone), whether the user exists or not. Raises Exception
// with the reason.
std::string EnsureSystemUser(const std::string& user, const std::string& description, const TWriteRootsFile& write);
// The most root reads of a file another account may write, or of a unit file or drop-in: what lies
// beyond it is never read.
constexpr size_t MaxReadByRoot = 1 << 20;

struct TLeftAlone {
    std::string path;  // as the terminal may show it
    std::string why;
};
// What GiveFoldersTo left as it was: the first MaxLeftAloneNamed by name, how many more besides.
constexpr size_t MaxLeftAloneNamed = 20;
struct TLeftAloneList {
    std::vector<TLeftAlone> named;
    size_t more = 0;
};

// Gives the folders (made when missing) and everything in them to the user. What the folders hold is
// the user's to change while this runs, so they are walked by descriptors (TFolderWalk): no link is
// followed, no other file system or mount entered, at most four descriptors held whatever the depth.
// A folder must lie in folders only root can change (a link on its way only root's). Left as it is
// (returned): a file with more names than one, not the user's yet (another of its names may lie
// elsewhere), what lies deeper than MaxPathDepth, and what moved away while it was walked. Nothing happens under NC_SYSTEMD_ROOT or when
// the process is not root. Raises EOSError.
TLeftAloneList GiveFoldersTo(const std::vector<std::string>& folders, const std::string& user,
                                      const std::string& group);

// What systemd and polkit read as root for the service: the folders systemd reads units from, the
// unit, every folder its drop-ins may lie in and every drop-in there, and the rule (a path, when one
// is written). Raises Exception naming the first that another account may change or make, and the
// mend: a file to remove (root writes units and rules anew), a folder of the system's made root's.
// A masked unit is refused as InstalledUnitUser refuses it. Nothing when the process is not root.
void CheckServiceFilesAreRootsAlone(const std::string& name, const std::string& rule);

// A polkit rule that lets one user restart the named units (without ".service") and, when reboot
// is set, reboot the machine; nothing else.
std::string RenderPolkitRule(const std::string& user, const std::vector<std::string>& restartUnits, bool reboot);
// The rule file of a service in /etc/polkit-1/rules.d (under NC_SYSTEMD_ROOT when set).
std::string PolkitRulePath(const std::string& serviceName);

// Where unit files go: /etc/systemd/system, or under NC_SYSTEMD_ROOT when that is set (tests and
// packaging build into a root of their own).
std::string SystemdRoot();
std::string UnitFolder();
std::string UnitFilePath(const std::string& name);

// The account an installed unit runs as (its User=; "root" when it has none): false when the unit is
// not installed. The file is believed only when it is root's alone (owned by root, written by no one
// else) and at most MaxReadByRoot long, else Exception says so; so does a masked unit.
bool InstalledUnitUser(const std::string& name, std::string& user);
// The account a drop-in of the unit names (name.service.d/ or service.d/ *.conf in the folders systemd
// reads them from, in its order: the last User= counts, an empty one means root), and that drop-in:
// false when none names one. Read as InstalledUnitUser reads the unit.
bool DropInUser(const std::string& name, std::string& user, std::string& dropIn);
// Whether the account is root in all but name: "root", or one whose uid is 0 or who is in group 0
// (its own or besides) on this machine (or in NC_SYSTEMD_ROOT).
bool IsRootAccount(const std::string& user);
// The first group the account is in (on this machine or in NC_SYSTEMD_ROOT) that reaches root's files,
// devices or powers, or "": disk and kmem (raw disks and memory), shadow (password hashes), sudo,
// wheel and admin (root through sudo), staff (/usr/local, ahead in root's PATH), tty and input (every
// terminal and keyboard), adm and systemd-journal (the system's logs), docker, lxd and libvirt
// (containers and machines that run as root).
std::string GroupReachingRoot(const std::string& user);

// systemctl with an argument vector. NC_SYSTEMCTL may name another program (tests); with
// NC_SYSTEMD_ROOT set, --root is passed and nothing touches the running system.
struct TSystemctlResult {
    bool ok = false;
    int exitCode = -1;
    std::string output;
};
TSystemctlResult RunSystemctl(const std::vector<std::string>& arguments, int timeoutMs = 60000);

}  // namespace nc
