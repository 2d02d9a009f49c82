/*
 * Writes the texts that set up a service under systemd (unit file, polkit rule, sysusers entry),
 * checks that the files read as root's belong to root alone, and talks to systemd at run time. The
 * Render functions validate first and only return text; EnsureSystemUser hands its entry to a
 * writer from the caller and then runs systemd-sysusers on it. Paths of units, rules and entries
 * go through underRoot, so NC_SYSTEMD_ROOT moves them into another tree. The reading helpers tell
 * missing, masked and read files apart, and each caller decides what those mean for it.
 */
#include "platform/Systemd.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "platform/Exception.h"
#include "platform/FolderWalk.h"
#include "platform/PosixAcl.h"
#include "platform/Process.h"
#include "platform/RootsAlone.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// An unset variable and an empty one look the same to the callers: both give an empty text.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// A line break inside a value would end its setting and turn the rest into a line of its own, so
// such a value is refused rather than escaped.
void checkLine(const std::string& value) {
    if (value.find_first_of("\r\n") != std::string::npos)
        throw EConvertError("A unit file value cannot contain a line break");
}

// Quotes an argument for ExecStart= when it needs it.
std::string quoteArgument(const std::string& arg) {
    // An empty argument has to be quoted too, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(" \t\"'\\$%;") == std::string::npos) return arg;
    std::string out = "\"";
    for (char c : arg) {
        // Quotes and backslashes take a backslash, while systemd wants $ and % doubled to stand
        // for themselves: the argument 50% $x becomes "50%% $$x", quotes included.
        if (c == '"' || c == '\\') out += '\\';
        if (c == '$') out += '$';
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

// Quotes a path for settings that take a list of paths; specifiers (%) are written doubled.
std::string quotePath(const std::string& path) {
    std::string out;
    // An empty path needs the quotes to be a word at all. A % alone does not ask for them:
    // /data/50% becomes /data/50%%, while /my data is put in quotes.
    bool quote = path.empty();
    for (char c : path) {
        if (c == ' ' || c == '\t' || c == '"' || c == '\'' || c == '\\') quote = true;
        if (c == '"' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return quote ? "\"" + out + "\"" : out;
}

// Takes the first of the usual folders where this process may execute the program. When none has
// it, the /usr/bin path comes back all the same, so the failure appears when the program is
// started.
std::string programPath(const char* name) {
    for (const char* folder : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
        std::string path = std::string(folder) + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return std::string("/usr/bin/") + name;
}

// Closing slashes of the root are dropped because path brings its own: /tmp/r/ and /etc/x give
// /tmp/r/etc/x. An empty root, or "/", leaves the path as it is.
std::string underRoot(const std::string& path) {
    std::string root = SystemdRoot();
    while (!root.empty() && root.back() == '/') root.pop_back();
    return root + path;
}

}  // namespace

// The name goes unquoted or inside plain quotes into unit files, polkit rules and sysusers
// entries, so this small alphabet keeps it from ending a string or a line there. Digits and dashes
// are allowed, but not as the first character, and 31 characters are the most.
void CheckUnitUserName(const std::string& name) {
    bool ok = !name.empty() && name.size() <= 31 && (std::islower(static_cast<unsigned char>(name[0])) || name[0] == '_');
    for (char c : name)
        ok = ok && (std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
                    c == '_' || c == '-');
    if (!ok) throw EConvertError("\"" + name + "\" is no valid user or group name");
}

bool SystemdNotifyAvailable() { return !env("NOTIFY_SOCKET").empty(); }

// Sends the state as one datagram to the socket named by NOTIFY_SOCKET. False stands for no socket
// as well as for a failed send; SystemdNotifyAvailable tells the two apart. With mayDrop a full
// receiver queue makes the call fail at once, and without it the call waits.
bool SdNotify(const std::string& state, bool mayDrop) {
    std::string path = env("NOTIFY_SOCKET");
    if (path.empty()) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A name that fills the field is refused too, which leaves room for the NUL that ends a path
    // in the file system.
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    if (addr.sun_path[0] == '@') addr.sun_path[0] = '\0';  // abstract socket
    // The length covers exactly the bytes of the name. In an abstract address every byte counts,
    // so passing the size of the whole structure would add its trailing zeros and name another
    // socket.
    socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + path.size());
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ssize_t sent = sendto(fd, state.data(), state.size(), MSG_NOSIGNAL | (mayDrop ? MSG_DONTWAIT : 0), reinterpret_cast<sockaddr*>(&addr), len);
    close(fd);
    return sent == ssize_t(state.size());
}

// Checks every value before the first line is put together, so a bad one raises EConvertError and
// no partial text gets out. The result is only returned; writing it to UnitFilePath is up to the
// caller.
std::string RenderUnitFile(const TUnitDescription& unit) {
    for (const auto* v : {&unit.name, &unit.description, &unit.comment, &unit.execStart, &unit.workingDirectory, &unit.user})
        checkLine(*v);
    for (const auto* list : {&unit.arguments, &unit.requiredUnits, &unit.readWritePaths, &unit.deviceAllow})
        for (const auto& v : *list) checkLine(v);
    if (!unit.user.empty()) CheckUnitUserName(unit.user);
    // Group names are not in the line break checks above; the alphabet enforced here has no line
    // break in it.
    if (!unit.group.empty()) CheckUnitUserName(unit.group);
    for (const auto& g : unit.supplementaryGroups) CheckUnitUserName(g);
    // The leading slash also rules out the "-" and "+" prefixes that systemd gives a meaning in
    // ReadWritePaths=.
    for (const auto& p : unit.readWritePaths)
        if (p.empty() || p.front() != '/') throw EConvertError("A writable folder of a unit must be an absolute path");
    // The blank is allowed because access letters may follow the device group, as in "char-ttyUSB
    // rw".
    for (const auto& d : unit.deviceAllow)
        if (d.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_/ ") != std::string::npos)
            throw EConvertError("\"" + d + "\" is no device group");
    if (unit.nice < -20 || unit.nice > 19) throw EConvertError("A unit's Nice= is -20 to 19");

    std::string u;
    if (!unit.comment.empty()) u += "# " + unit.comment + "\n";
    u += "[Unit]\n";
    u += "Description=" + unit.description + "\n";
    // After= only orders and Requires= only pulls units in, so a required unit is named in both.
    // Without the order the two would be started at the same time.
    u += "After=network.target";
    for (const auto& r : unit.requiredUnits) u += " " + r + ".service";
    u += "\n";
    if (!unit.requiredUnits.empty()) {
        u += "Requires=";
        for (size_t i = 0; i < unit.requiredUnits.size(); ++i) u += (i ? " " : "") + unit.requiredUnits[i] + ".service";
        u += "\n";
    }
    // With Type=notify the start counts as finished once the main process reports READY=1 over the
    // socket that SdNotify writes to. NotifyAccess=main ignores such messages from child
    // processes.
    u += "\n[Service]\nType=notify\nNotifyAccess=main\n";
    u += "ExecStart=" + quoteArgument(unit.execStart);
    for (const auto& a : unit.arguments) u += " " + quoteArgument(a);
    u += "\n";
    if (!unit.workingDirectory.empty()) u += "WorkingDirectory=" + quoteArgument(unit.workingDirectory) + "\n";
    if (!unit.user.empty()) u += "User=" + unit.user + "\n";
    if (!unit.group.empty()) u += "Group=" + unit.group + "\n";
    if (!unit.supplementaryGroups.empty()) {
        u += "SupplementaryGroups=";
        for (size_t i = 0; i < unit.supplementaryGroups.size(); ++i) u += (i ? " " : "") + unit.supplementaryGroups[i];
        u += "\n";
    }
    // New files end up without write access for the group and with none for others: mode 0666
    // becomes 0640, and 0777 becomes 0750.
    u += "UMask=0027\n";
    // What a service holds in memory (the credentials of users, peers and the cloud) stays out of
    // core dumps.
    u += "LimitCORE=0\n";
    // A server holds a descriptor per client: room for many, beyond the default of 1,024.
    u += "LimitNOFILE=65536\n";
    if (unit.nice != 0) u += "Nice=" + std::to_string(unit.nice) + "\n";
    if (unit.sandboxed) {
        // The empty bounding set takes every capability away, and NoNewPrivileges keeps
        // set-user-ID programs from bringing any back. A service that needs one, for example to
        // bind a port below 1024, cannot get it from a sandboxed unit.
        u += "NoNewPrivileges=yes\nCapabilityBoundingSet=\nAmbientCapabilities=\n";
        // With strict the file system is read-only to the service, apart from /dev, /proc and
        // /sys. Folders it writes to must therefore be in readWritePaths; its private /tmp is
        // writable anyway.
        u += "ProtectSystem=strict\n";
        for (const auto& p : unit.readWritePaths) u += "ReadWritePaths=" + quotePath(p) + "\n";
        u += "ProtectHome=yes\nPrivateTmp=yes\n";
        // PrivateDevices=yes would hide real devices such as serial ports. A unit that lists
        // devices gets the closed policy instead, which admits the standard pseudo devices, such
        // as /dev/null, and those named in DeviceAllow=.
        if (unit.deviceAllow.empty()) {
            u += "PrivateDevices=yes\n";
        } else {
            u += "DevicePolicy=closed\n";
            for (const auto& d : unit.deviceAllow) u += "DeviceAllow=" + d + "\n";
        }
        // MemoryDenyWriteExecute refuses memory that is both writable and executable, so code
        // generated at run time does not work in a sandboxed service. The address families listed
        // are the only ones it can open sockets for; a new kind of socket needs its family added
        // here.
        u += "ProtectKernelTunables=yes\nProtectKernelModules=yes\nProtectKernelLogs=yes\nProtectControlGroups=yes\n"
             "ProtectClock=yes\nProtectHostname=yes\nRestrictNamespaces=yes\nRestrictRealtime=yes\n"
             "RestrictSUIDSGID=yes\nLockPersonality=yes\nMemoryDenyWriteExecute=yes\n"
             "SystemCallFilter=@system-service\nSystemCallArchitectures=native\n"
             "PrivateMounts=yes\nProtectProc=invisible\n"
             "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n";
        // The shared-memory table of change serials outlives a restart of any one service.
        u += "RemoveIPC=no\n";
    }
    // Stop reaches the main loop as SIGTERM; the children it started go with the service.
    u += "KillMode=mixed\nTimeoutStartSec=15min\nTimeoutStopSec=30\n";
    // An exit with code 0 or a stop through systemctl is no failure to systemd, so the service
    // stays down after either.
    if (unit.restartOnFailure) u += "Restart=on-failure\nRestartSec=5\n";
    // Without an [Install] section systemctl enable has nothing to link, and the unit does not
    // come up at boot by itself.
    if (unit.wantedByMultiUser) u += "\n[Install]\nWantedBy=multi-user.target\n";
    return u;
}

// Empty means the running system. GiveFoldersTo and EnsureSystemUser also take a value here as the
// sign to leave this machine's own accounts and owners alone.
std::string SystemdRoot() { return env("NC_SYSTEMD_ROOT"); }

namespace {

// errno is read here, so nothing that may change it can come between the failed call and this one.
[[noreturn]] void throwOS(const std::string& what) { throw EOSError(what + ": " + std::strerror(errno)); }

// Nothing is called when the owner and group already fit, so a repeated run changes nothing. The
// empty name with AT_EMPTY_PATH acts on the open descriptor itself: a name that is swapped for
// another in the meantime cannot redirect the change.
void giveTo(uid_t uid, gid_t gid, int fd, const TNode& node, const std::string& shown) {
    if (node.uid == uid && node.gid == gid) return;
    if (fchownat(fd, "", uid, gid, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0)
        throwOS("Cannot give \"" + shown + "\" away");
}

}  // namespace

// Gives the folders and what they hold to the user and group, and returns the entries left as they
// were, each with its reason. It acts only as root and on the running system; otherwise the list
// is empty. An unknown user or group raises before anything is changed, while a later failure
// leaves the entries given so far with their new owner.
TLeftAloneList GiveFoldersTo(const std::vector<std::string>& folders, const std::string& user,
                             const std::string& group) {
    if (!SystemdRoot().empty() || geteuid() != 0) return {};
    const passwd* pw = getpwnam(user.c_str());
    const struct group* gr = getgrnam(group.c_str());
    if (!pw || !gr) throw EOSError("The user \"" + user + "\" or its group is unknown");
    const uid_t uid = pw->pw_uid;
    const gid_t gid = gr->gr_gid;
    TLeftAloneList leftAlone;
    // Beyond MaxLeftAloneNamed entries are only counted, so a large tree cannot grow the list
    // without bound.
    auto leave = [&leftAlone](std::string path, std::string why) {
        if (leftAlone.named.size() < MaxLeftAloneNamed) leftAlone.named.push_back({std::move(path), std::move(why)});
        else ++leftAlone.more;
    };
    TRootsGroup rootsGroup;
    for (const auto& folder : folders) {
        TDescriptor top = OpenFromRoot(folder, TWant::MadeFolder, rootsGroup).fd;
        TNode node;
        if (!NodeOf(top.get(), node)) throwOS("Cannot read \"" + folder + "\"");
        // The top folder is given before its descriptor moves into the walk, since top holds none
        // afterwards.
        giveTo(uid, gid, top.get(), node, folder);
        TFolderWalk walk(folder, MaxPathDepth);
        walk.Run(std::move(top), [&](int fd, const TNode& entry) {
            const bool given = entry.uid == uid && entry.gid == gid;
            // Ownership belongs to the file and not to the name, so giving a file with several
            // hard links would change it under its other names too. One that already has the right
            // owner and group passes. Folders are exempt because their link count may grow with
            // their subfolders, and symbolic links are given as links, without touching their
            // targets.
            if (!S_ISDIR(entry.mode) && !S_ISLNK(entry.mode) && entry.links > 1 && !given) {
                leave(walk.Shown(), "the file has another name, maybe outside the folders");
                return false;
            }
            giveTo(uid, gid, fd, entry, walk.Shown());
            return true;
        }, [&](TFolderWalk::TLeft why, const std::string& shown) {
            if (why == TFolderWalk::TLeft::TooDeep)
                leave(shown, "what it holds lies more than " + std::to_string(MaxPathDepth) +
                                 " folders deep, where no path reaches");
            else
                leave(shown, "it moved away while it was given: what it holds now was not walked");
        });
    }
    return leftAlone;
}

// Builds the JavaScript rule that polkit runs for a request. The user and the unit names are
// pasted into string literals, so both are first held to alphabets without quotes, backslashes or
// line breaks. With no units and no reboot the rule grants nothing.
std::string RenderPolkitRule(const std::string& user, const std::vector<std::string>& restartUnits, bool reboot) {
    CheckUnitUserName(user);
    for (const auto& u : restartUnits)
        if (u.empty() || u.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.@") != std::string::npos)
            throw EConvertError("\"" + u + "\" is no unit name");
    std::string r = "// What the user " + user + " may ask of the system, and nothing more.\n";
    r += "polkit.addRule(function(action, subject) {\n";
    // NOT_HANDLED passes the request on to the other rules and polkit's defaults, so this rule
    // grants or stays silent but never denies.
    r += "    if (subject.user !== \"" + user + "\") return polkit.Result.NOT_HANDLED;\n";
    if (!restartUnits.empty()) {
        // Only the verb restart matches, so start and stop stay with the other rules. For the
        // units a and b the list reads ["a.service", "b.service"], and the unit asked about must
        // equal one of them in full.
        r += "    if (action.id === \"org.freedesktop.systemd1.manage-units\" && action.lookup(\"verb\") === \"restart\" &&\n";
        r += "        [";
        for (size_t i = 0; i < restartUnits.size(); ++i) r += (i ? ", " : "") + ("\"" + restartUnits[i] + ".service\"");
        r += "].indexOf(action.lookup(\"unit\")) >= 0)\n";
        r += "        return polkit.Result.YES;\n";
    }
    if (reboot) {
        // logind asks for the second action when other users are logged in; with the first alone,
        // a reboot would not be granted then.
        r += "    if (action.id === \"org.freedesktop.login1.reboot\" || action.id === \"org.freedesktop.login1.reboot-multiple-sessions\")\n";
        r += "        return polkit.Result.YES;\n";
    }
    r += "    return polkit.Result.NOT_HANDLED;\n});\n";
    return r;
}

// polkit takes rule files in the order of their names and the first definite answer decides, so
// the number sets this rule's place among the others.
std::string PolkitRulePath(const std::string& serviceName) {
    return underRoot("/etc/polkit-1/rules.d/50-" + serviceName + ".rules");
}

std::string UnitFolder() { return underRoot("/etc/systemd/system"); }

std::string UnitFilePath(const std::string& name) { return UnitFolder() + "/" + name + ".service"; }

namespace {

// Where systemd reads units and their drop-ins from, first the folders whose files hide those of the
// same name further on.
std::vector<std::string> unitFolders() {
    std::vector<std::string> folders;
    for (const char* f : {"/etc/systemd/system", "/run/systemd/system", "/usr/local/lib/systemd/system",
                          "/usr/lib/systemd/system", "/lib/systemd/system"})
        folders.push_back(underRoot(f));
    return folders;
}

// Keeps the order of unitFolders, and within each folder puts the unit's own drop-ins before
// service.d, whose files apply to every service. DropInUser depends on this order, because it
// keeps the first file it meets of a name.
std::vector<std::string> dropInFolders(const std::string& name) {
    std::vector<std::string> folders;
    for (const auto& folder : unitFolders())
        for (const std::string& sub : {name + ".service.d", std::string("service.d")}) folders.push_back(folder + "/" + sub);
    return folders;
}

// The size test keeps the offset from wrapping around on short names and leaves out a bare
// ".conf".
bool isDropIn(const std::string& file) {
    return file.size() > 5 && file.front() != '.' && file.compare(file.size() - 5, 5, ".conf") == 0;
}

std::string removeIt(const std::string& path) {
    return ": remove it with  rm " + ShellWord(path) + "  and run -install again";
}

Exception aLink(const std::string& path) {
    return Exception("\"" + path + "\" is a link, not a file of root's alone" + removeIt(path));
}

// Missing and Masked are answers the caller has to judge. Other obstacles, such as a foreign
// owner, another link or too much text, leave readUnitFile as exceptions.
enum class TUnitRead { Missing, Masked, Read };

// A unit file, drop-in, rule or sysusers entry that systemd, polkit or systemd-sysusers take as
// root's: believed only when it is a regular file of root's alone (its mode bits, access control list
// and group judged as the programs are) of at most MaxReadByRoot; a link to /dev/null masks it. Root
// writes units, rules and its entry anew, so the mend for one another account may change is to remove
// it. Read into text unless that is null.
TUnitRead readUnitFile(int folder, const std::string& name, const std::string& path, TRootsGroup& group,
                       std::string* text) {
    // O_NOFOLLOW makes a link fail with ELOOP, so that it can be examined below, and O_NONBLOCK
    // keeps a FIFO of that name from blocking the open. The checks and the reading use this one
    // descriptor, so the file judged is the file read.
    TDescriptor fd(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return TUnitRead::Missing;
        if (errno != ELOOP) throwOS("Cannot read \"" + path + "\"");
        char target[16] = {};
        // 9 is the length of "/dev/null". The buffer takes up to 15 characters, so a longer target
        // is cut but still returns another length and cannot match. readlinkat adds no NUL; the
        // zeroed array supplies it for strcmp.
        if (readlinkat(folder, name.c_str(), target, sizeof target - 1) == 9 && std::strcmp(target, "/dev/null") == 0)
            return TUnitRead::Masked;
        throw aLink(path);
    }
    TNode node;
    if (!NodeOf(fd.get(), node)) throwOS("Cannot read \"" + path + "\"");
    if (!S_ISREG(node.mode)) throw Exception("\"" + path + "\" is not a file of root's alone: move it away and run -install again");
    if (auto change = ChangedBy(fd.get(), node, group, false, path))
        throw Exception("\"" + path + "\" is not root's alone (" + change->how + ")" + removeIt(path));
    if (!text) return TUnitRead::Read;
    // One byte more than the limit is asked for: a file of exactly MaxReadByRoot bytes passes, and
    // a longer one shows by got exceeding it.
    text->assign(MaxReadByRoot + 1, '\0');
    size_t got = 0;
    while (got < text->size()) {
        const ssize_t n = pread(fd.get(), text->data() + got, text->size() - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throwOS("Cannot read \"" + path + "\"");
        if (n == 0) break;
        got += size_t(n);
    }
    if (got > MaxReadByRoot)
        throw Exception("\"" + path + "\" holds more than " + std::to_string(MaxReadByRoot >> 20) +
                        " MiB: its User= names no account");
    text->resize(got);
    return TUnitRead::Read;
}

// The form for callers that have only a path, which must contain a slash. A folder that does not
// exist counts as a missing file, since most drop-in or unit folders need not be there.
TUnitRead readUnitFile(const std::string& path, std::string& text) {
    const size_t slash = path.rfind('/');
    TDescriptor folder(::open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder && errno == ENOENT) return TUnitRead::Missing;
    if (!folder) throwOS("Cannot read \"" + path + "\"");
    TRootsGroup group(SystemdRoot());
    return readUnitFile(folder.get(), path.substr(slash + 1), path, group, &text);
}

// Masking is how root forbids a unit to start, so the advice is to unmask it rather than to remove
// a file as in aLink.
Exception masked(const std::string& name, const std::string& path) {
    return Exception("The service " + name + " is masked (\"" + path + "\" links to /dev/null): unmask it with  "
                     "systemctl unmask " + name + ".service  and run -install again");
}

// A folder that systemd or polkit read root's files from, opened from "/" through folders of root's
// alone, and judged itself when `reads` names who reads it. None when it does not exist (or is no
// folder) and no other account may make it.
TDescriptor openSystemFolder(const std::string& folder, TRootsGroup& group, const std::string& reads) {
    // A folder reached through a link stays its owner's: root's mend is a folder of its own in the
    // link's place.
    auto mend = [](const std::string& at, const TChange& change, const TWayFault::TLink& via) {
        const std::string command = via.path.empty()
                                        ? "make it root's alone with  " + MakeRootsAloneCommand(at, change, false)
                                        : "replace the link with a folder of root's with  " + ReplaceLinkCommand(via.path);
        return ": " + command + "  and run -install again";
    };
    TReached reached = OpenFromRoot(folder, TWant::Anything, group, [&](const std::string& path, const TWayFault& fault) {
        // Only a fault in a folder gets the advice from mend; the other kinds keep the wording of
        // WayRefused.
        if (fault.kind != TWayFault::Folder) return WayRefused(path, fault);
        const std::string at = fault.at.empty() ? "/" : fault.at;
        const std::string through =
            fault.via.path.empty() ? "" : ", on the way the link \"" + Printable(fault.via.path) + "\" leads";
        return "\"" + path + "\" lies in \"" + at + "\", which another account than root may change (" +
               fault.change.how + ")" + through + mend(at, fault.change, fault.via);
    });
    if (!reached.fd) {
        // Absence alone is not enough: an account that can create the folder later could fill it
        // with files of its own, which would then be read as root's.
        if (reached.madeBy) throw Exception("\"" + folder + "\" does not exist, and " + WhoMayMake(reached));
        return TDescriptor();
    }
    TNode node;
    if (!NodeOf(reached.fd.get(), node)) throwOS("Cannot read \"" + folder + "\"");
    if (!S_ISDIR(node.mode)) return TDescriptor();
    if (!reads.empty())
        if (auto change = ChangedBy(reached.fd.get(), node, group, false, folder)) {
            const std::string shown = reached.via.path.empty() ? "\"" + folder + "\" is" :
                "The link \"" + Printable(reached.via.path) + "\" leads to \"" + Printable(reached.path) + "\", which is";
            throw Exception(shown + " not root's alone (" + change->how + "), and " + reads + " from it" +
                            mend(folder, *change, reached.via));
        }
    // fd is a member of a local, which return does not move by itself, so the move is spelled out.
    return std::move(reached.fd);
}

// The last User= of section [Service]; an empty one stands for root, as systemd's default.
bool userIn(const std::string& text, std::string& user) {
    auto trim = [](const std::string& v) {
        const size_t b = v.find_first_not_of(" \t\r"), e = v.find_last_not_of(" \t\r");
        return b == std::string::npos ? std::string() : v.substr(b, e - b + 1);
    };
    // Without a User= line in [Service] the result is false and user keeps what the caller had in
    // it.
    bool found = false;
    std::string section;
    for (size_t at = 0; at < text.size();) {
        // On a last line without a newline find gives npos, which min turns into the end of the
        // text; at then lies past it and the loop stops.
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = trim(text.substr(at, end - at));
        at = end + 1;
        if (!line.empty() && line.front() == '[') {
            section = line;
            continue;
        }
        const size_t eq = line.find('=');
        // Comment lines drop out here as well, since "#User=x" has the key "#User". A section that
        // is opened a second time counts again.
        if (section != "[Service]" || eq == std::string::npos || trim(line.substr(0, eq)) != "User") continue;
        // The loop runs on to the end because a later line overrides: User=a followed by User=b
        // gives b.
        user = trim(line.substr(eq + 1));
        if (user.empty()) user = "root";
        found = true;
    }
    return found;
}

}  // namespace

// Throws at the first folder or file that systemd or polkit would take as root's but that another
// account may change. It needs root and does nothing without it; an empty rule leaves polkit out.
void CheckServiceFilesAreRootsAlone(const std::string& name, const std::string& rule) {
    if (geteuid() != 0) return;
    TRootsGroup group(SystemdRoot());
    // Each unit folder is judged, because a file placed in any of them may supply or alter the
    // unit. The unit file itself is looked at only in UnitFolder, and may be missing there.
    for (const auto& folder : unitFolders())
        if (TDescriptor units = openSystemFolder(folder, group, "systemd reads units"); units && folder == UnitFolder())
            if (readUnitFile(units.get(), name + ".service", UnitFilePath(name), group, nullptr) == TUnitRead::Masked)
                throw masked(name, UnitFilePath(name));
    for (const auto& folder : dropInFolders(name)) {
        TDescriptor dropIns = openSystemFolder(folder, group, "systemd reads drop-ins");
        if (!dropIns) continue;
        // The listing gets a descriptor of its own, since closedir will close it, while dropIns
        // stays open to reach the files by name.
        TDescriptor listed(openat(dropIns.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::unique_ptr<DIR, int (*)(DIR*)> listing(listed ? fdopendir(listed.get()) : nullptr, closedir);
        if (!listing) throwOS("Cannot read \"" + folder + "\"");
        // The DIR owns the descriptor from here on; without the release it would be closed twice.
        listed.release();
        // A drop-in linked to /dev/null masks one of its name further on, as root may.
        while (const dirent* e = readdir(listing.get()))
            if (isDropIn(e->d_name)) readUnitFile(dropIns.get(), e->d_name, folder + "/" + e->d_name, group, nullptr);
    }
    if (rule.empty()) return;
    // The rules folder is polkit's own (its account may own it): the way to it is judged, and the rule.
    const size_t slash = rule.rfind('/');
    if (TDescriptor rules = openSystemFolder(rule.substr(0, slash), group, ""))
        if (readUnitFile(rules.get(), rule.substr(slash + 1), rule, group, nullptr) == TUnitRead::Masked)
            throw aLink(rule);
}

// Makes sure the account exists and returns the name of its group, which for an existing user may
// differ from the user's name. The order matters: an entry already there is judged, an existing
// account ends the work early, and only then is the entry written and systemd-sysusers run on it.
std::string EnsureSystemUser(const std::string& user, const std::string& description, const TWriteRootsFile& write) {
    CheckUnitUserName(user);
    checkLine(description);
    // The entry stays, so the user is made again should it go (systemd-sysusers runs at boot).
    const std::string folder = underRoot("/etc/sysusers.d");
    const std::string conf = folder + "/" + user + ".conf";
    if (geteuid() == 0) {
        TRootsGroup group(SystemdRoot());
        // The old entry is judged before write replaces it. A missing one is fine, but a link is
        // refused even when it leads to /dev/null.
        if (TDescriptor entries = openSystemFolder(folder, group, "systemd-sysusers reads accounts"))
            if (readUnitFile(entries.get(), user + ".conf", conf, group, nullptr) == TUnitRead::Masked)
                throw aLink(conf);
    }
    const bool offline = !SystemdRoot().empty();
    if (!offline) {
        if (const passwd* pw = getpwnam(user.c_str())) {
            const group* gr = getgrgid(pw->pw_gid);
            if (!gr) throw Exception("The group of the user \"" + user + "\" cannot be found");
            return gr->gr_name;
        }
    }
    // Type u makes a user together with a group of the same name. The first dash lets
    // systemd-sysusers choose the ID, and the last two leave home and shell at their defaults.
    write(conf, "u " + user + " - \"" + description + "\" - -\n");
    std::vector<std::string> argv{programPath("systemd-sysusers")};
    if (offline) argv.push_back("--root=" + SystemdRoot());
    argv.push_back(conf);
    TCaptureResult r = RunCapture(argv, 60000);
    if (!r.started || r.timedOut || r.exitCode != 0)
        throw Exception("The user \"" + user + "\" could not be created: " + (r.started ? r.output : r.error));
    // getpwnam would ask this machine and not the other tree, so the answer rests on type u naming
    // the group after the user.
    if (offline) return user;
    // The account is looked up again rather than inferred from the exit code, which also yields
    // the group it really has.
    const passwd* pw = getpwnam(user.c_str());
    const group* gr = pw ? getgrgid(pw->pw_gid) : nullptr;
    if (!gr) throw Exception("The user \"" + user + "\" could not be created");
    return gr->gr_name;
}

// False means that there is no unit file, and user is then unchanged. A masked unit raises
// instead, as it has no user to report.
bool InstalledUnitUser(const std::string& name, std::string& user) {
    const std::string path = UnitFilePath(name);
    std::string text;
    switch (readUnitFile(path, text)) {
    case TUnitRead::Missing: return false;
    case TUnitRead::Masked: throw masked(name, path);
    case TUnitRead::Read: break;
    }
    if (!userIn(text, user)) user = "root";  // a unit without User= runs as root
    return true;
}

// Finds the User= that drop-ins set over the unit file, and the drop-in it comes from. emplace
// keeps the first file of each name, so an earlier folder hides later ones; then the last file in
// name order that has a User= wins. With User=x in 10-a.conf and User=y in 20-b.conf the answer is
// y. Both outputs stay unchanged when the result is false.
bool DropInUser(const std::string& name, std::string& user, std::string& dropIn) {
    std::map<std::string, std::string> dropIns;  // systemd applies them in the order of their names
    for (const auto& path : dropInFolders(name)) {
        std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(path.c_str()), closedir);
        if (!listing) continue;
        while (const dirent* e = readdir(listing.get()))
            if (isDropIn(e->d_name)) dropIns.emplace(e->d_name, path + "/" + e->d_name);
    }
    bool found = false;
    for (const auto& [file, path] : dropIns) {
        std::string text, named;
        // A masked drop-in contributes nothing, yet its place in the map has already hidden files
        // of the same name in later folders.
        if (readUnitFile(path, text) == TUnitRead::Read && userIn(text, named)) {
            user = named;
            dropIn = path;
            found = true;
        }
    }
    return found;
}

namespace {

// An account as one user database knows it.
struct TAccount {
    uid_t uid = 0;
    std::vector<std::pair<gid_t, std::string>> groups;  // its own group first
};

// The account on this machine, and in NC_SYSTEMD_ROOT's passwd and group, where it is known.
std::vector<TAccount> accountsNamed(const std::string& user) {
    // The name may be known on this machine, in the other tree, in both or in neither, so callers
    // go through up to two accounts.
    std::vector<TAccount> accounts;
    if (const passwd* pw = getpwnam(user.c_str())) {
        TAccount machine{pw->pw_uid, {}};
        // 16 is a first guess. When there are more groups, getgrouplist fails and sets count to
        // the number needed, so the loop enlarges the list and asks again; on success count is the
        // number filled in.
        std::vector<gid_t> gids(16);
        int count = int(gids.size());
        const gid_t own = pw->pw_gid;
        while (getgrouplist(user.c_str(), own, gids.data(), &count) < 0) gids.resize(size_t(count));
        gids.resize(size_t(count));
        for (gid_t gid : gids) machine.groups.emplace_back(gid, GroupNameOf(gid));
        accounts.push_back(std::move(machine));
    }
    if (SystemdRoot().empty()) return accounts;
    for (const auto& p : ReadPasswdFile(SystemdRoot())) {
        if (p.name != user) continue;
        // passwd gives the own group by number only. Its name is filled in below and stays empty
        // when the group file has no such number.
        TAccount standIn{p.uid, {{p.gid, ""}}};
        for (const auto& g : ReadGroupFile(SystemdRoot())) {
            // The own group counts even when its member list leaves the user out; any other group
            // counts only through that list.
            if (g.gid != p.gid && std::find(g.members.begin(), g.members.end(), user) == g.members.end()) continue;
            if (g.gid == p.gid) standIn.groups.front().second = g.name;
            else standIn.groups.emplace_back(g.gid, g.name);
        }
        accounts.push_back(std::move(standIn));
        break;
    }
    return accounts;
}

}  // namespace

// Looks at numbers rather than names: an account with user ID 0, or with group 0 among its groups,
// counts as root under any name, and one match in either database is enough.
bool IsRootAccount(const std::string& user) {
    if (user == "root") return true;
    for (const auto& account : accountsNamed(user)) {
        if (account.uid == 0) return true;
        for (const auto& group : account.groups)
            if (group.first == 0) return true;
    }
    return false;
}

// Returns the first name of the list, in the list's order, that is a group of the user in either
// database, or an empty text when there is none. Groups are compared by name, so one without a
// known name cannot match.
std::string GroupReachingRoot(const std::string& user) {
    // Some of these lead to root directly: disk opens the raw disks, shadow the password hashes,
    // and docker lets a container mount the whole file system.
    static const char* const reaching[] = {"disk",  "kmem", "shadow", "sudo", "wheel", "admin",           "staff",
                                           "tty",   "input", "adm",   "systemd-journal", "docker", "lxd", "libvirt"};
    const auto accounts = accountsNamed(user);
    for (const char* name : reaching)
        for (const auto& account : accounts)
            for (const auto& group : account.groups)
                if (group.second == name) return name;
    return {};
}

// Runs systemctl, or the program NC_SYSTEMCTL names, and waits at most timeoutMs. A failure is
// reported in the result: ok needs a start, an end within the time and exit code 0, so exitCode
// alone does not tell the whole story.
TSystemctlResult RunSystemctl(const std::vector<std::string>& arguments, int timeoutMs) {
    std::string program = env("NC_SYSTEMCTL");
    if (program.empty()) program = access("/usr/bin/systemctl", X_OK) == 0 ? "/usr/bin/systemctl" : "/bin/systemctl";
    std::vector<std::string> argv{program};
    // With --root systemctl works on the unit files of that tree and not on the running system.
    if (!SystemdRoot().empty()) argv.push_back("--root=" + SystemdRoot());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    TCaptureResult r = RunCapture(argv, timeoutMs);
    TSystemctlResult out;
    out.exitCode = r.exitCode;
    // When the program could not be started there is no output, so the reason for that takes its
    // place.
    out.output = r.started ? r.output : r.error;
    out.ok = r.started && !r.timedOut && r.exitCode == 0;
    return out;
}

}  // namespace nc
