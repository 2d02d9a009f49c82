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
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "platform/Exception.h"
#include "platform/FolderWalk.h"
#include "platform/PosixAcl.h"
#include "platform/Process.h"
#include "platform/SysUtils.h"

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

[[noreturn]] void throwOS(const std::string& what) { throw EOSError(what + ": " + std::strerror(errno)); }

std::string groupNameOf(gid_t gid) {
    const struct group* gr = getgrgid(gid);
    return gr ? gr->gr_name : "gid " + std::to_string(gid);
}

// A path as one word of a shell command.
std::string shellWord(const std::string& path) {
    static const char* const plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+:,@";
    if (!path.empty() && path.find_first_not_of(plain) == std::string::npos) return path;
    std::string out = "'";
    for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return Printable(out + "'");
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

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    for (size_t at = 0;;) {
        const size_t end = line.find(':', at);
        out.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) return out;
        at = end + 1;
    }
}

std::vector<std::string> members(const std::string& list) {
    std::vector<std::string> out;
    for (size_t at = 0; at < list.size();) {
        const size_t end = std::min(list.find(',', at), list.size());
        if (end > at) out.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// An account of root's group (gid 0) that is not root, or "": the group's members and the accounts
// whose own group it is, on this machine and in NC_SYSTEMD_ROOT's passwd and group. A member no
// database knows counts as another account (one may be made with its name).
std::string otherInRootsGroup() {
    std::map<std::string, uid_t> standIn;  // NC_SYSTEMD_ROOT's accounts
    std::vector<std::string> named;
    if (!SystemdRoot().empty()) {
        std::ifstream passwdFile(underRoot("/etc/passwd"));
        for (std::string line; std::getline(passwdFile, line);) {
            const auto f = fields(line);  // name:password:uid:gid:…
            if (f.size() < 4) continue;
            standIn.emplace(f[0], uid_t(std::strtoul(f[2].c_str(), nullptr, 10)));
            if (f[3] == "0") named.push_back(f[0]);
        }
        std::ifstream groupFile(underRoot("/etc/group"));
        for (std::string line; std::getline(groupFile, line);) {
            const auto g = fields(line);  // name:password:gid:member,member
            if (g.size() >= 4 && g[2] == "0")
                for (auto& m : members(g[3])) named.push_back(std::move(m));
        }
    }
    if (const struct group* gr = getgrgid(0))
        for (char** m = gr->gr_mem; m && *m; ++m) named.emplace_back(*m);
    setpwent();
    while (const passwd* pw = getpwent())
        if (pw->pw_gid == 0 && pw->pw_uid != 0) named.emplace_back(pw->pw_name);
    endpwent();
    for (const auto& name : named) {
        const passwd* pw = getpwnam(name.c_str());
        const auto in = standIn.find(name);
        if ((pw && pw->pw_uid != 0) || (in != standIn.end() && in->second != 0) || (!pw && in == standIn.end()))
            return name;
    }
    return {};
}

// Root's group, as the checks of one run see it: read once, when a file of the group's is first
// judged.
class TRootsGroup {
public:
    bool RootsAlone(gid_t gid) { return gid == 0 && other().empty(); }
    // How a group is named in a message: root's with the account that makes it another's.
    std::string Named(gid_t gid) {
        const std::string name = groupNameOf(gid);
        return gid == 0 && !other().empty() ? name + ", which holds " + other() + "," : name;
    }

private:
    const std::string& other() {
        if (!other_) other_ = otherInRootsGroup();
        return *other_;
    }
    std::optional<std::string> other_;
};

// How another account than root may change a file, and whether an access control list grants it.
struct TChange {
    std::string how;
    bool byList = false;
    bool owned = false;  // another account owns it
};

// Whether only root may change the file an open descriptor names (a link's target aside: a link of
// root's changes never). For a folder on a way, stickyKeeps: root's sticky folder (/tmp) keeps others
// from moving root's entries. Raises EOSError when its access control lists cannot be read.
std::optional<TChange> changedBy(int fd, const TNode& node, TRootsGroup& group, bool stickyKeeps,
                                 const std::string& shown) {
    if (S_ISLNK(node.mode)) {
        if (node.uid == 0) return std::nullopt;
        return TChange{"it belongs to " + UserNameOf(node.uid), false, true};
    }
    if (stickyKeeps && node.uid == 0 && (node.mode & S_ISVTX)) return std::nullopt;
    TFileAccess file{node.mode, node.uid, node.gid, {}, {}};
    if (node.uid == 0) {
        try {
            file.access = ReadPosixAcl(fd, false);
            if (S_ISDIR(node.mode)) file.defaults = ReadPosixAcl(fd, true);
        } catch (const std::exception& e) {
            throw EOSError("\"" + shown + "\": " + e.what());
        }
    }
    const auto writer = OtherWriter(file, [&group](gid_t gid) { return group.RootsAlone(gid); });
    if (!writer) return std::nullopt;
    const std::string it = writer->later ? "what is made in it" : "it";
    const std::string list = writer->later ? "its default access control list" : "its access control list";
    std::string how;
    switch (writer->kind) {
    case TWriter::Owner: return TChange{"it belongs to " + UserNameOf(writer->id), false, true};
    case TWriter::Others:
        how = writer->byList ? list + " lets every account write " + it : "every account may write it";
        break;
    case TWriter::OwningGroup:
        how = writer->byList ? list + " lets its group " + group.Named(writer->id) + " write " + it
                             : "its group " + group.Named(writer->id) + " may write it";
        break;
    case TWriter::NamedUser:
        how = (writer->later ? list : std::string("an access control list entry")) + " lets " +
              UserNameOf(writer->id) + " write " + it;
        break;
    case TWriter::NamedGroup:
        how = (writer->later ? list : std::string("an access control list entry")) + " lets the group " +
              group.Named(writer->id) + " write " + it;
        break;
    }
    return TChange{how, writer->byList, false};
}

// What stops the way to a path: a folder on it another account may change, a link on it that is
// not root's, or too many links.
struct TWayFault {
    enum TKind { Folder, ForeignLink, TooManyLinks } kind = Folder;
    std::string at;  // the folder or link
    TChange change;
};
using TRefusal = std::function<std::string(const std::string& path, const TWayFault& fault)>;

std::string wayRefused(const std::string& path, const TWayFault& fault) {
    switch (fault.kind) {
    case TWayFault::Folder:
        return "\"" + path + "\" lies in \"" + fault.at + "/\", which another account than root may change";
    case TWayFault::ForeignLink:
        return "\"" + path + "\" leads through the link \"" + fault.at + "\", which is not root's";
    case TWayFault::TooManyLinks: break;
    }
    return "\"" + path + "\" leads through too many links";
}

enum class TWant { Folder, MadeFolder, Anything };

// What openFromRoot reached: the path it took (links resolved), and its descriptor (none when it is
// missing, for TWant::Anything).
struct TReached {
    TDescriptor fd;
    std::string path;
};

// Opens what a path names from "/", step by step, through folders that only root can change, so
// that what is opened is what the path names now and no other account chose it. A link on the way
// is followed only when it is root's, and so is a link it ends in when `want` is Anything (opened
// O_PATH then). Missing folders are made (root's, 0755) when `want` is MadeFolder. Holds two
// descriptors whatever the path: no other account can move a folder passed on the way, so its ".."
// leads back.
TReached openFromRoot(const std::string& path, TWant want, TRootsGroup& group, const TRefusal& refused = wayRefused) {
    if (path.empty() || path.front() != '/') throw EOSError("\"" + path + "\" is no absolute path");
    TDescriptor at(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!at) throwOS("Cannot open \"/\"");
    std::deque<std::string> parts = pathParts(path);
    std::string reached;
    int links = 0;
    while (!parts.empty()) {
        TNode folder;
        if (!NodeOf(at.get(), folder)) throwOS("Cannot read \"" + reached + "/\"");
        if (auto change = changedBy(at.get(), folder, group, true, reached.empty() ? "/" : reached))
            throw EOSError(refused(path, {TWayFault::Folder, reached, *change}));
        const std::string name = parts.front();
        parts.pop_front();
        if (name == "..") {
            TDescriptor above(openat(at.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!above) throwOS("Cannot open \"" + reached + "/..\"");
            at = std::move(above);
            if (!reached.empty()) reached.erase(reached.rfind('/'));
            continue;
        }
        const std::string here = reached + "/" + name;
        const bool last = parts.empty();
        struct stat st {};
        if (fstatat(at.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (want == TWant::Anything && errno == ENOENT) return {TDescriptor(), here};
            if (errno != ENOENT || want != TWant::MadeFolder) throwOS("Cannot read \"" + here + "\"");
            if (mkdirat(at.get(), name.c_str(), 0755) != 0 && errno != EEXIST) throwOS("Cannot create \"" + here + "\"");
            if (fstatat(at.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) throwOS("Cannot read \"" + here + "\"");
        }
        if (S_ISLNK(st.st_mode)) {
            if (st.st_uid != 0) throw EOSError(refused(path, {TWayFault::ForeignLink, here, {}}));
            if (++links > 40) throw EOSError(refused(path, {TWayFault::TooManyLinks, here, {}}));
            std::string target(PATH_MAX, '\0');
            const ssize_t n = readlinkat(at.get(), name.c_str(), target.data(), target.size());
            if (n < 0) throwOS("Cannot read the link \"" + here + "\"");
            target.resize(size_t(n));
            if (!target.empty() && target.front() == '/') {
                at = TDescriptor(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                if (!at) throwOS("Cannot open \"/\"");
                reached.clear();
            }
            std::deque<std::string> more = pathParts(target);
            parts.insert(parts.begin(), more.begin(), more.end());
            continue;
        }
        if (last && want == TWant::Anything) {
            TDescriptor found(openat(at.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            if (!found) throwOS("Cannot open \"" + here + "\"");
            return {std::move(found), here};
        }
        TDescriptor next(openat(at.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next && want == TWant::Anything && (errno == ENOTDIR || errno == ENOENT)) return {TDescriptor(), here};
        if (!next) throwOS("Cannot open \"" + here + "\"");
        at = std::move(next);
        reached = here;
    }
    return {std::move(at), reached.empty() ? "/" : reached};
}

void giveTo(uid_t uid, gid_t gid, int fd, const TNode& node, const std::string& shown) {
    if (node.uid == uid && node.gid == gid) return;
    if (fchownat(fd, "", uid, gid, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0)
        throwOS("Cannot give \"" + shown + "\" away");
}

}  // namespace

TLeftAloneList GiveFoldersTo(const std::vector<std::string>& folders, const std::string& user,
                             const std::string& group) {
    if (!SystemdRoot().empty() || geteuid() != 0) return {};
    const passwd* pw = getpwnam(user.c_str());
    const struct group* gr = getgrnam(group.c_str());
    if (!pw || !gr) throw EOSError("The user \"" + user + "\" or its group is unknown");
    const uid_t uid = pw->pw_uid;
    const gid_t gid = gr->gr_gid;
    TLeftAloneList leftAlone;
    auto leave = [&leftAlone](std::string path, std::string why) {
        if (leftAlone.named.size() < MaxLeftAloneNamed) leftAlone.named.push_back({std::move(path), std::move(why)});
        else ++leftAlone.more;
    };
    TRootsGroup rootsGroup;
    for (const auto& folder : folders) {
        TDescriptor top = openFromRoot(folder, TWant::MadeFolder, rootsGroup).fd;
        TNode node;
        if (!NodeOf(top.get(), node)) throwOS("Cannot read \"" + folder + "\"");
        giveTo(uid, gid, top.get(), node, folder);
        TFolderWalk walk(folder, MaxGivenDepth);
        walk.Run(std::move(top), [&](int fd, const TNode& entry) {
            const bool given = entry.uid == uid && entry.gid == gid;
            if (!S_ISDIR(entry.mode) && !S_ISLNK(entry.mode) && entry.links > 1 && !given) {
                leave(walk.Shown(), "the file has another name, maybe outside the folders");
                return false;
            }
            giveTo(uid, gid, fd, entry, walk.Shown());
            return true;
        }, [&](TFolderWalk::TLeft why, const std::string& shown) {
            if (why == TFolderWalk::TLeft::TooDeep)
                leave(shown, "what it holds lies more than " + std::to_string(MaxGivenDepth) +
                                 " folders deep, where no path reaches");
            else
                leave(shown, "it moved away while it was given: what it holds now was not walked");
        });
    }
    return leftAlone;
}

void CheckProgramsAreRootsAlone(const std::string& program) {
    if (geteuid() != 0) return;
    const std::string folder = program.substr(0, program.rfind('/'));
    const std::string shownFolder = Printable(folder);
    TRootsGroup group;
    TReached top = openFromRoot(folder, TWant::Folder, group, [&](const std::string& path, const TWayFault& fault) {
        if (fault.kind != TWayFault::Folder) return wayRefused(path, fault);
        const std::string above = fault.at.empty() ? "/" : fault.at;
        const std::string start = "The programs \"" + shownFolder + "\" lie in \"" + Printable(above) +
                                  "\", which another account than root may change (" + fault.change.how + "): ";
        if (fault.change.owned)
            return start + "put root's own copy of the program folder in a folder of root's alone, such as "
                           "/opt/nidoracore/Server (a copy, not a link), and run -install from there";
        const std::string word = shellWord(above);
        return start + "make it root's alone with  " + (fault.change.byList ? "setfacl -b " + word + " && " : "") +
               "chown root:root " + word + " && chmod go-w " + word + "  and run -install again";
    });
    // A link of root's in the program folder leads on: where it leads is checked as the programs are,
    // and a mend is to remove the link, never to take what another account has.
    struct TToWalk {
        std::string path;
        std::string link;  // the link in the program folder that leads there; "" for the program folder
    };
    std::deque<TToWalk> toWalk{{folder, ""}};
    std::vector<TNode> walked;
    auto refuse = [&](const std::string& shown, const TChange& change, const std::string& link) {
        if (link.empty())
            throw Exception("Another account than root may change \"" + shown + "\" (" + change.how +
                            "), and root runs the programs in \"" + shownFolder + "\": make them root's alone with  " +
                            (change.byList ? "setfacl -R -b " + shellWord(folder) + " && " : "") +
                            "chown -R root:root " + shellWord(folder) + " && chmod -R go-w " + shellWord(folder) +
                            "  and run -install again");
        throw Exception("Another account than root may change \"" + shown + "\" (" + change.how + "), and the link \"" +
                        Printable(link) + "\" leads there: remove the link with  rm " + shellWord(link) +
                        "  and run -install again");
    };
    // Where a link of root's leads, reached as the programs' folder is.
    auto follow = [&](int fd, const std::string& path, const std::string& via) {
        std::string target(PATH_MAX, '\0');
        const ssize_t n = readlinkat(fd, "", target.data(), target.size());
        if (n < 0) throwOS("Cannot read the link \"" + Printable(path) + "\"");
        target.resize(size_t(n));
        if (target.empty() || target.front() != '/') target = path.substr(0, path.rfind('/')) + "/" + target;
        const std::string link = via.empty() ? path : via;
        const std::string mend = ": remove the link with  rm " + shellWord(link) + "  and run -install again";
        auto refused = [&](const std::string&, const TWayFault& fault) {
            if (fault.kind == TWayFault::Folder)
                return "Another account than root may change \"" + Printable(fault.at.empty() ? "/" : fault.at) +
                       "\" (" + fault.change.how + "), on the way the link \"" + Printable(link) + "\" leads" + mend;
            if (fault.kind == TWayFault::ForeignLink)
                return "The link \"" + Printable(link) + "\" leads through the link \"" + Printable(fault.at) +
                       "\", which is not root's" + mend;
            return "The link \"" + Printable(link) + "\" leads through too many links" + mend;
        };
        TReached reached = openFromRoot(target, TWant::Anything, group, refused);
        if (!reached.fd) return;  // nothing, where no other account can make anything
        TNode node;
        if (!NodeOf(reached.fd.get(), node)) throwOS("Cannot read \"" + Printable(reached.path) + "\"");
        if (auto change = changedBy(reached.fd.get(), node, group, false, Printable(reached.path)))
            refuse(Printable(reached.path), *change, link);
        if (S_ISDIR(node.mode)) toWalk.push_back({reached.path, link});
    };
    TReached next = std::move(top);
    while (!toWalk.empty()) {
        const TToWalk here = toWalk.front();
        toWalk.pop_front();
        if (!next.fd) next = openFromRoot(here.path, TWant::Folder, group);
        TDescriptor listed = std::move(next.fd);
        TNode node;
        if (!NodeOf(listed.get(), node)) throwOS("Cannot read \"" + Printable(here.path) + "\"");
        if (std::any_of(walked.begin(), walked.end(), [&](const TNode& w) { return w.Same(node); })) continue;
        walked.push_back(node);
        if (auto change = changedBy(listed.get(), node, group, false, Printable(here.path)))
            refuse(Printable(here.path), *change, here.link);
        TFolderWalk walk(here.path, MaxGivenDepth);
        walk.Run(std::move(listed), [&](int fd, const TNode& entry) {
            if (S_ISLNK(entry.mode) && entry.uid == 0) {
                follow(fd, walk.Path(), here.link);
                return false;
            }
            if (auto change = changedBy(fd, entry, group, false, walk.Shown()))
                refuse(walk.Shown(), *change, here.link);
            return true;
        }, [&](TFolderWalk::TLeft why, const std::string& shown) {
            // What lies deeper than a path reaches is no program root could run; what moved away
            // while it was looked at is not known to be root's alone.
            if (why == TFolderWalk::TLeft::MovedAway)
                throw Exception("\"" + shown + "\" moved while -install looked at it: run -install again");
        });
    }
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

namespace {

enum class TUnitRead { Missing, Masked, Read };

// A unit file or drop-in that systemd takes: believed only when it is a regular file of root's alone
// (its mode bits, access control list and group judged as the programs are) of at most MaxReadByRoot;
// a link to /dev/null masks it.
TUnitRead readUnitFile(const std::string& path, std::string& text) {
    TDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return TUnitRead::Missing;
        if (errno != ELOOP) throwOS("Cannot read \"" + path + "\"");
        char target[16] = {};
        if (readlink(path.c_str(), target, sizeof target - 1) == 9 && std::strcmp(target, "/dev/null") == 0)
            return TUnitRead::Masked;
        throw Exception("\"" + path + "\" is a link, not root's alone: its User= names no account");
    }
    TNode node;
    if (!NodeOf(fd.get(), node)) throwOS("Cannot read \"" + path + "\"");
    if (!S_ISREG(node.mode)) throw Exception("\"" + path + "\" is not root's alone: its User= names no account");
    TRootsGroup group;
    if (auto change = changedBy(fd.get(), node, group, false, path))
        throw Exception("\"" + path + "\" is not root's alone (" + change->how + "): its User= names no account");
    text.assign(MaxReadByRoot + 1, '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = pread(fd.get(), text.data() + got, text.size() - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throwOS("Cannot read \"" + path + "\"");
        if (n == 0) break;
        got += size_t(n);
    }
    if (got > MaxReadByRoot)
        throw Exception("\"" + path + "\" holds more than " + std::to_string(MaxReadByRoot >> 20) +
                        " MiB: its User= names no account");
    text.resize(got);
    return TUnitRead::Read;
}

// The last User= of section [Service]; an empty one stands for root, as systemd's default.
bool userIn(const std::string& text, std::string& user) {
    auto trim = [](const std::string& v) {
        const size_t b = v.find_first_not_of(" \t\r"), e = v.find_last_not_of(" \t\r");
        return b == std::string::npos ? std::string() : v.substr(b, e - b + 1);
    };
    bool found = false;
    std::string section;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = trim(text.substr(at, end - at));
        at = end + 1;
        if (!line.empty() && line.front() == '[') {
            section = line;
            continue;
        }
        const size_t eq = line.find('=');
        if (section != "[Service]" || eq == std::string::npos || trim(line.substr(0, eq)) != "User") continue;
        user = trim(line.substr(eq + 1));
        if (user.empty()) user = "root";
        found = true;
    }
    return found;
}

}  // namespace

bool InstalledUnitUser(const std::string& name, std::string& user) {
    const std::string path = UnitFilePath(name);
    std::string text;
    switch (readUnitFile(path, text)) {
    case TUnitRead::Missing: return false;
    case TUnitRead::Masked:
        throw Exception("The service " + name + " is masked (\"" + path +
                        "\" links to /dev/null): unmask it with  systemctl unmask " + name +
                        ".service  and run -install again");
    case TUnitRead::Read: break;
    }
    if (!userIn(text, user)) user = "root";  // a unit without User= runs as root
    return true;
}

bool DropInUser(const std::string& name, std::string& user, std::string& dropIn) {
    // Where systemd looks, first the folders whose drop-ins hide those of the same name further on.
    static const char* const folders[] = {"/etc/systemd/system", "/run/systemd/system", "/usr/local/lib/systemd/system",
                                          "/usr/lib/systemd/system", "/lib/systemd/system"};
    std::map<std::string, std::string> dropIns;  // systemd applies them in the order of their names
    for (const char* folder : folders)
        for (const std::string& sub : {name + ".service.d", std::string("service.d")}) {
            const std::string path = underRoot(std::string(folder) + "/" + sub);
            std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(path.c_str()), closedir);
            if (!listing) continue;
            while (const dirent* e = readdir(listing.get())) {
                const std::string file = e->d_name;
                if (file.size() > 5 && file.front() != '.' && file.compare(file.size() - 5, 5, ".conf") == 0)
                    dropIns.emplace(file, path + "/" + file);
            }
        }
    bool found = false;
    for (const auto& [file, path] : dropIns) {
        std::string text, named;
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
    std::vector<TAccount> accounts;
    if (const passwd* pw = getpwnam(user.c_str())) {
        TAccount machine{pw->pw_uid, {}};
        std::vector<gid_t> gids(16);
        int count = int(gids.size());
        const gid_t own = pw->pw_gid;
        while (getgrouplist(user.c_str(), own, gids.data(), &count) < 0) gids.resize(size_t(count));
        gids.resize(size_t(count));
        for (gid_t gid : gids) machine.groups.emplace_back(gid, groupNameOf(gid));
        accounts.push_back(std::move(machine));
    }
    if (SystemdRoot().empty()) return accounts;
    std::ifstream passwdFile(underRoot("/etc/passwd"));
    for (std::string line; std::getline(passwdFile, line);) {
        const auto f = fields(line);  // name:password:uid:gid:…
        if (f.size() < 4 || f[0] != user) continue;
        TAccount standIn{uid_t(std::strtoul(f[2].c_str(), nullptr, 10)), {}};
        const gid_t own = gid_t(std::strtoul(f[3].c_str(), nullptr, 10));
        standIn.groups.emplace_back(own, "");
        std::ifstream groupFile(underRoot("/etc/group"));
        for (std::string entry; std::getline(groupFile, entry);) {
            const auto g = fields(entry);  // name:password:gid:member,member
            if (g.size() < 4) continue;
            const gid_t gid = gid_t(std::strtoul(g[2].c_str(), nullptr, 10));
            bool member = gid == own;
            for (size_t at = 0; !member && at <= g[3].size();) {
                const size_t end = std::min(g[3].find(',', at), g[3].size());
                member = g[3].compare(at, end - at, user) == 0 && end - at == user.size();
                at = end + 1;
            }
            if (!member) continue;
            if (gid == own) standIn.groups.front().second = g[0];
            else standIn.groups.emplace_back(gid, g[0]);
        }
        accounts.push_back(std::move(standIn));
        break;
    }
    return accounts;
}

}  // namespace

bool IsRootAccount(const std::string& user) {
    if (user == "root") return true;
    for (const auto& account : accountsNamed(user)) {
        if (account.uid == 0) return true;
        for (const auto& group : account.groups)
            if (group.first == 0) return true;
    }
    return false;
}

std::string GroupReachingRoot(const std::string& user) {
    static const char* const reaching[] = {"disk",  "kmem", "shadow", "sudo", "wheel", "admin",           "staff",
                                           "tty",   "input", "adm",   "systemd-journal", "docker", "lxd", "libvirt"};
    const auto accounts = accountsNamed(user);
    for (const char* name : reaching)
        for (const auto& account : accounts)
            for (const auto& group : account.groups)
                if (group.second == name) return name;
    return {};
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
