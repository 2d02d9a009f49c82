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
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>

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

// Quotes a path for settings that take a list of paths; specifiers (%) are written doubled.
std::string quotePath(const std::string& path) {
    std::string out;
    bool quote = path.empty();
    for (char c : path) {
        if (c == ' ' || c == '\t' || c == '"' || c == '\'' || c == '\\') quote = true;
        if (c == '"' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return quote ? "\"" + out + "\"" : out;
}

std::string programPath(const char* name) {
    for (const char* folder : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
        std::string path = std::string(folder) + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return std::string("/usr/bin/") + name;
}

std::string underRoot(const std::string& path) {
    std::string root = SystemdRoot();
    while (!root.empty() && root.back() == '/') root.pop_back();
    return root + path;
}

}  // namespace

void CheckUnitUserName(const std::string& name) {
    bool ok = !name.empty() && name.size() <= 31 && (std::islower(static_cast<unsigned char>(name[0])) || name[0] == '_');
    for (char c : name)
        ok = ok && (std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
                    c == '_' || c == '-');
    if (!ok) throw EConvertError("\"" + name + "\" is no valid user or group name");
}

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
    for (const auto* list : {&unit.arguments, &unit.requiredUnits, &unit.readWritePaths, &unit.deviceAllow})
        for (const auto& v : *list) checkLine(v);
    if (!unit.user.empty()) CheckUnitUserName(unit.user);
    if (!unit.group.empty()) CheckUnitUserName(unit.group);
    for (const auto& g : unit.supplementaryGroups) CheckUnitUserName(g);
    for (const auto& p : unit.readWritePaths)
        if (p.empty() || p.front() != '/') throw EConvertError("A writable folder of a unit must be an absolute path");
    for (const auto& d : unit.deviceAllow)
        if (d.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_/ ") != std::string::npos)
            throw EConvertError("\"" + d + "\" is no device group");
    if (unit.nice < -20 || unit.nice > 19) throw EConvertError("A unit's Nice= is -20 to 19");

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
    if (!unit.group.empty()) u += "Group=" + unit.group + "\n";
    if (!unit.supplementaryGroups.empty()) {
        u += "SupplementaryGroups=";
        for (size_t i = 0; i < unit.supplementaryGroups.size(); ++i) u += (i ? " " : "") + unit.supplementaryGroups[i];
        u += "\n";
    }
    u += "UMask=0027\n";
    // What a service holds in memory (the credentials of users, peers and the cloud) stays out of
    // core dumps.
    u += "LimitCORE=0\n";
    // A server holds a descriptor per client: room for many, beyond the default of 1,024.
    u += "LimitNOFILE=65536\n";
    if (unit.nice != 0) u += "Nice=" + std::to_string(unit.nice) + "\n";
    if (unit.sandboxed) {
        u += "NoNewPrivileges=yes\nCapabilityBoundingSet=\nAmbientCapabilities=\n";
        u += "ProtectSystem=strict\n";
        for (const auto& p : unit.readWritePaths) u += "ReadWritePaths=" + quotePath(p) + "\n";
        u += "ProtectHome=yes\nPrivateTmp=yes\n";
        if (unit.deviceAllow.empty()) {
            u += "PrivateDevices=yes\n";
        } else {
            u += "DevicePolicy=closed\n";
            for (const auto& d : unit.deviceAllow) u += "DeviceAllow=" + d + "\n";
        }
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
    if (unit.restartOnFailure) u += "Restart=on-failure\nRestartSec=5\n";
    if (unit.wantedByMultiUser) u += "\n[Install]\nWantedBy=multi-user.target\n";
    return u;
}

std::string SystemdRoot() { return env("NC_SYSTEMD_ROOT"); }

std::string EnsureSystemUser(const std::string& user, const std::string& description) {
    CheckUnitUserName(user);
    checkLine(description);
    const bool offline = !SystemdRoot().empty();
    if (!offline) {
        if (const passwd* pw = getpwnam(user.c_str())) {
            const group* gr = getgrgid(pw->pw_gid);
            if (!gr) throw Exception("The group of the user \"" + user + "\" cannot be found");
            return gr->gr_name;
        }
    }
    // The entry stays, so the user is made again should it go (systemd-sysusers runs at boot).
    const std::string folder = underRoot("/etc/sysusers.d");
    const std::string conf = folder + "/" + user + ".conf";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    {
        std::ofstream f(conf, std::ios::trunc);
        f << "u " << user << " - \"" << description << "\" - -\n";
        if (!f.flush()) throw Exception("Cannot write \"" + conf + "\"");
    }
    std::vector<std::string> argv{programPath("systemd-sysusers")};
    if (offline) argv.push_back("--root=" + SystemdRoot());
    argv.push_back(conf);
    TCaptureResult r = RunCapture(argv, 60000);
    if (!r.started || r.timedOut || r.exitCode != 0)
        throw Exception("The user \"" + user + "\" could not be created: " + (r.started ? r.output : r.error));
    if (offline) return user;
    const passwd* pw = getpwnam(user.c_str());
    const group* gr = pw ? getgrgid(pw->pw_gid) : nullptr;
    if (!gr) throw Exception("The user \"" + user + "\" could not be created");
    return gr->gr_name;
}

namespace {

// A descriptor that closes when it goes.
class TDescriptor {
public:
    explicit TDescriptor(int fd = -1) : fd_(fd) {}
    TDescriptor(TDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TDescriptor& operator=(TDescriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~TDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

[[noreturn]] void throwOS(const std::string& what) { throw EOSError(what + ": " + std::strerror(errno)); }

// Whether no account but root can replace what the folder holds: root's, and writable by no one
// else, or sticky (/tmp), where others cannot move root's entries.
bool onlyRootChanges(const struct stat& st) {
    if (st.st_uid != 0) return false;
    if (st.st_mode & S_ISVTX) return true;
    return (st.st_mode & S_IWOTH) == 0 && ((st.st_mode & S_IWGRP) == 0 || st.st_gid == 0);
}

std::deque<std::string> pathParts(const std::string& path) {
    std::deque<std::string> parts;
    for (size_t at = 0; at < path.size();) {
        const size_t end = std::min(path.find('/', at), path.size());
        if (end > at && path.compare(at, end - at, ".") != 0) parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// Opens a folder from "/", step by step, through folders that only root can change, so that what
// is opened is the folder the path names now and no other account chose it. A link on the way is
// followed only when it is root's. Missing folders are made (root's, 0755).
TDescriptor openFromRoot(const std::string& path) {
    if (path.empty() || path.front() != '/') throw EOSError("\"" + path + "\" is no absolute path");
    std::vector<TDescriptor> opened;
    opened.emplace_back(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.back()) throwOS("Cannot open \"/\"");
    std::deque<std::string> parts = pathParts(path);
    std::string reached;
    int links = 0;
    while (!parts.empty()) {
        const int parent = opened.back().get();
        struct stat st {};
        if (fstat(parent, &st) != 0) throwOS("Cannot read \"" + reached + "/\"");
        if (!onlyRootChanges(st))
            throw EOSError("\"" + path + "\" lies in \"" + reached + "/\", which another account than root may change");
        const std::string name = parts.front();
        parts.pop_front();
        if (name == "..") {
            if (opened.size() > 1) opened.pop_back();
            reached = reached.substr(0, reached.rfind('/'));
            continue;
        }
        const std::string here = reached + "/" + name;
        if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) throwOS("Cannot read \"" + here + "\"");
            if (mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) throwOS("Cannot create \"" + here + "\"");
            if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) throwOS("Cannot read \"" + here + "\"");
        }
        if (S_ISLNK(st.st_mode)) {
            if (st.st_uid != 0)
                throw EOSError("\"" + path + "\" leads through the link \"" + here + "\", which is not root's");
            if (++links > 40) throw EOSError("\"" + path + "\" leads through too many links");
            std::string target(PATH_MAX, '\0');
            const ssize_t n = readlinkat(parent, name.c_str(), target.data(), target.size());
            if (n < 0) throwOS("Cannot read the link \"" + here + "\"");
            target.resize(size_t(n));
            if (!target.empty() && target.front() == '/') {
                opened.resize(1);
                reached.clear();
            }
            std::deque<std::string> more = pathParts(target);
            parts.insert(parts.begin(), more.begin(), more.end());
            continue;
        }
        TDescriptor next(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) throwOS("Cannot open \"" + here + "\"");
        opened.push_back(std::move(next));
        reached += "/" + name;
    }
    return std::move(opened.back());
}

struct TGiving {
    uid_t uid;
    gid_t gid;
    dev_t device;  // the top folder's file system: nothing on another is given
    std::vector<std::string> leftAlone;
};

void giveTo(const TGiving& to, int fd, const struct stat& st, const std::string& shown, int flags) {
    if (st.st_uid == to.uid && st.st_gid == to.gid) return;
    if (fchownat(fd, "", to.uid, to.gid, AT_EMPTY_PATH | flags) != 0) throwOS("Cannot give \"" + shown + "\" away");
}

// Gives what the open folder holds, descriptor by descriptor: each entry is opened without
// following a link, and the entry opened is the one changed, whatever the name means meanwhile.
void giveContents(TGiving& to, TDescriptor folder, const std::string& shown) {
    DIR* listing = fdopendir(folder.get());
    if (!listing) throwOS("Cannot read \"" + shown + "\"");
    folder.release();
    std::unique_ptr<DIR, int (*)(DIR*)> closer(listing, closedir);
    const int fd = dirfd(listing);
    errno = 0;
    while (const dirent* e = readdir(listing)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = shown + "/" + name;
        TDescriptor entry(openat(fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!entry) {
            if (errno == ENOENT) continue;  // gone since it was listed
            throwOS("Cannot open \"" + path + "\"");
        }
        if (fstat(entry.get(), &st) != 0) throwOS("Cannot read \"" + path + "\"");
        if (st.st_dev != to.device) continue;  // another file system mounted here
        if (S_ISDIR(st.st_mode)) {
            TDescriptor sub(openat(entry.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!sub) throwOS("Cannot open \"" + path + "\"");
            giveTo(to, sub.get(), st, path, 0);
            giveContents(to, std::move(sub), path);
        } else if (!S_ISLNK(st.st_mode) && st.st_nlink > 1 && (st.st_uid != to.uid || st.st_gid != to.gid)) {
            // Its other names may lie outside the folders.
            to.leftAlone.push_back(path);
        } else {
            giveTo(to, entry.get(), st, path, AT_SYMLINK_NOFOLLOW);
        }
        errno = 0;
    }
    if (errno != 0) throwOS("Cannot read \"" + shown + "\"");
}

}  // namespace

std::vector<std::string> GiveFoldersTo(const std::vector<std::string>& folders, const std::string& user,
                                       const std::string& group) {
    if (!SystemdRoot().empty() || geteuid() != 0) return {};
    const passwd* pw = getpwnam(user.c_str());
    const struct group* gr = getgrnam(group.c_str());
    if (!pw || !gr) throw EOSError("The user \"" + user + "\" or its group is unknown");
    TGiving to{pw->pw_uid, gr->gr_gid, 0, {}};
    for (const auto& folder : folders) {
        TDescriptor top = openFromRoot(folder);
        struct stat st {};
        if (fstat(top.get(), &st) != 0) throwOS("Cannot read \"" + folder + "\"");
        to.device = st.st_dev;
        giveTo(to, top.get(), st, folder, 0);
        giveContents(to, std::move(top), folder);
    }
    return std::move(to.leftAlone);
}

std::string RenderPolkitRule(const std::string& user, const std::vector<std::string>& restartUnits, bool reboot) {
    CheckUnitUserName(user);
    for (const auto& u : restartUnits)
        if (u.empty() || u.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.@") != std::string::npos)
            throw EConvertError("\"" + u + "\" is no unit name");
    std::string r = "// What the user " + user + " may ask of the system, and nothing more.\n";
    r += "polkit.addRule(function(action, subject) {\n";
    r += "    if (subject.user !== \"" + user + "\") return polkit.Result.NOT_HANDLED;\n";
    if (!restartUnits.empty()) {
        r += "    if (action.id === \"org.freedesktop.systemd1.manage-units\" && action.lookup(\"verb\") === \"restart\" &&\n";
        r += "        [";
        for (size_t i = 0; i < restartUnits.size(); ++i) r += (i ? ", " : "") + ("\"" + restartUnits[i] + ".service\"");
        r += "].indexOf(action.lookup(\"unit\")) >= 0)\n";
        r += "        return polkit.Result.YES;\n";
    }
    if (reboot) {
        r += "    if (action.id === \"org.freedesktop.login1.reboot\" || action.id === \"org.freedesktop.login1.reboot-multiple-sessions\")\n";
        r += "        return polkit.Result.YES;\n";
    }
    r += "    return polkit.Result.NOT_HANDLED;\n});\n";
    return r;
}

std::string PolkitRulePath(const std::string& serviceName) {
    return underRoot("/etc/polkit-1/rules.d/50-" + serviceName + ".rules");
}

std::string UnitFolder() { return underRoot("/etc/systemd/system"); }

std::string UnitFilePath(const std::string& name) { return UnitFolder() + "/" + name + ".service"; }

bool InstalledUnitUser(const std::string& name, std::string& user) {
    const std::string path = UnitFilePath(name);
    TDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return false;
        throwOS("Cannot read \"" + path + "\"");
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) throwOS("Cannot read \"" + path + "\"");
    if (!S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw Exception("\"" + path + "\" is not root's alone: its User= names no account");
    std::string text(size_t(std::min<off_t>(st.st_size, 1 << 20)), '\0');
    const ssize_t n = pread(fd.get(), text.data(), text.size(), 0);
    if (n < 0) throwOS("Cannot read \"" + path + "\"");
    text.resize(size_t(n));
    user = "root";  // a unit without User= runs as root
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        auto trim = [](std::string v) {
            const size_t b = v.find_first_not_of(" \t\r"), e = v.find_last_not_of(" \t\r");
            return b == std::string::npos ? std::string() : v.substr(b, e - b + 1);
        };
        if (trim(line.substr(0, eq)) == "User") user = trim(line.substr(eq + 1));
    }
    return true;
}

bool IsRootAccount(const std::string& user) {
    if (user == "root") return true;
    if (const passwd* pw = getpwnam(user.c_str()); pw && (pw->pw_uid == 0 || pw->pw_gid == 0)) return true;
    if (SystemdRoot().empty()) return false;
    std::ifstream passwdFile(underRoot("/etc/passwd"));
    for (std::string line; std::getline(passwdFile, line);) {
        // name:password:uid:gid:…
        const size_t first = line.find(':'), second = line.find(':', first + 1);
        const size_t third = second == std::string::npos ? second : line.find(':', second + 1);
        if (third == std::string::npos || line.compare(0, first, user) != 0) continue;
        if (line.compare(second + 1, 2, "0:") == 0 || line.compare(third + 1, 2, "0:") == 0) return true;
    }
    return false;
}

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
