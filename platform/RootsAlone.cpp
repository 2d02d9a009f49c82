/*
 * Judges whether an account other than root could change what root runs, and raises an exception
 * that says who and how. CheckProgramsAreRootsAlone opens the program folder through OpenFromRoot,
 * which puts the folders on the way to ChangedBy before it uses a name in them, and then walks
 * what the folder holds. Root's links found there go back through OpenFromRoot, and the folders
 * they lead to join the same queue. One TRootsGroup serves the whole run, so the account databases
 * are searched for members of root's group at most once. The callers word a refused way themselves
 * through a TRefusal.
 */
#include "platform/RootsAlone.h"

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>

#include "platform/Exception.h"
#include "platform/PosixAcl.h"
#include "platform/Process.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// Reads errno itself, so it belongs directly after the call that failed.
[[noreturn]] void throwOS(const std::string& what) { throw EOSError(what + ": " + std::strerror(errno)); }

// Empty parts and "." are dropped but ".." is kept, since where it leads is known only once the
// links before it are resolved: "/a//./b/../c" gives a, b, .., c.
std::deque<std::string> pathParts(const std::string& path) {
    std::deque<std::string> parts;
    for (size_t at = 0; at < path.size();) {
        const size_t end = std::min(path.find('/', at), path.size());
        if (end > at && path.compare(at, end - at, ".") != 0) parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// A name whose meaning depends on the process that follows it: its own view of the system (/proc),
// its descriptors and its standard streams. folder is "" for "/".
bool processBound(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name == "proc";
    return folder == "/dev" && (name == "fd" || name == "stdin" || name == "stdout" || name == "stderr");
}

// /proc under whatever name it is mounted.
bool onProc(int fd) {
    struct statfs fs {};
    return fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// How a refusal of a way into such a place names it, and the link on the way when throughLink.
std::string intoProcessBound(const TWayFault& fault, bool throughLink) {
    const std::string through =
        throughLink && !fault.link.path.empty() ? " through the link \"" + Printable(fault.link.path) + "\"" : "";
    return "into \"" + Printable(fault.at) + "\"" + through + ", whose meaning depends on the process that follows it";
}

// Keeps empty fields, so n separators give n + 1 of them: "wheel:x:0:" has four, the last empty,
// and ReadGroupFile still counts it as a full line.
std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> out;
    for (size_t at = 0;;) {
        const size_t end = line.find(separator, at);
        out.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) return out;
        at = end + 1;
    }
}

// An account of root's group (gid 0) that is not root, and the name of the group entry that holds it
// when that is not the group's first ("" else), or nothing. The kernel grants gid 0 through every
// entry of that gid, whatever its name: the members of each, and the accounts whose own group it is,
// on this machine and in the stand-in root's files. A member no database knows counts as another
// account (one may be made with its name).
std::string otherInRootsGroup(const std::string& accounts) {
    // Candidates are gathered first and looked up afterwards: getgrent and getpwent hand out
    // storage that later database calls may overwrite, so the names are copied before getpwnam is
    // called.
    struct TNamed {
        std::string account;
        std::string through;
    };
    const std::string first = GroupNameOf(0);
    std::map<std::string, uid_t> standIn;  // the stand-in root's accounts
    std::vector<TNamed> named;
    auto holds = [&](const std::string& group, const std::string& member) {
        named.push_back({member, group == first ? "" : group});
    };
    if (!accounts.empty()) {
        for (const auto& p : ReadPasswdFile(accounts)) {
            // emplace keeps the first line of a name that appears twice.
            standIn.emplace(p.name, p.uid);
            // Accounts with uid 0 are taken in here too; the last loop passes over them.
            if (p.gid == 0) named.push_back({p.name, ""});
        }
        for (const auto& g : ReadGroupFile(accounts))
            if (g.gid == 0)
                for (const auto& m : g.members) holds(g.name, m);
    }
    setgrent();
    while (const struct group* gr = getgrent())
        if (gr->gr_gid == 0)
            for (char** m = gr->gr_mem; m && *m; ++m) holds(gr->gr_name, *m);
    endgrent();
    setpwent();
    while (const passwd* pw = getpwent())
        if (pw->pw_gid == 0 && pw->pw_uid != 0) named.push_back({pw->pw_name, ""});
    endpwent();
    for (const auto& n : named) {
        const passwd* pw = getpwnam(n.account.c_str());
        const auto in = standIn.find(n.account);
        // An account counts as another when either database gives it a uid other than 0, or when
        // neither knows it. So "root" listed as a member is passed over, while "op" with uid 1000
        // in a second gid 0 entry "wheel0" comes back as "op through wheel0".
        if ((pw && pw->pw_uid != 0) || (in != standIn.end() && in->second != 0) || (!pw && in == standIn.end()))
            return n.through.empty() ? n.account : n.account + " through " + n.through;
    }
    return {};
}

}  // namespace

// Lines with fewer than four fields are skipped, since the gid is the fourth.
std::vector<TPasswdLine> ReadPasswdFile(const std::string& root) {
    std::vector<TPasswdLine> lines;
    std::ifstream file(root + "/etc/passwd");
    for (std::string line; std::getline(file, line);) {
        const auto f = split(line, ':');
        if (f.size() >= 4)
            lines.push_back({f[0], uid_t(std::strtoul(f[2].c_str(), nullptr, 10)),
                             gid_t(std::strtoul(f[3].c_str(), nullptr, 10))});
    }
    return lines;
}

// A group without members is kept with an empty list, and empty names between commas are dropped:
// "wheel0:x:0:op,,adm" holds op and adm.
std::vector<TGroupLine> ReadGroupFile(const std::string& root) {
    std::vector<TGroupLine> lines;
    std::ifstream file(root + "/etc/group");
    for (std::string line; std::getline(file, line);) {
        const auto g = split(line, ':');
        if (g.size() < 4) continue;
        TGroupLine entry{g[0], gid_t(std::strtoul(g[2].c_str(), nullptr, 10)), {}};
        for (auto& m : split(g[3], ','))
            if (!m.empty()) entry.members.push_back(std::move(m));
        lines.push_back(std::move(entry));
    }
    return lines;
}

// The closing comma ends the inserted clause, so that the name fits in the middle of a sentence:
// "its group root, which holds op, may write it".
std::string TRootsGroup::Named(gid_t gid) {
    const std::string name = GroupNameOf(gid);
    return gid == 0 && !other().empty() ? name + ", which holds " + other() + "," : name;
}

// An unset other_ means not looked up yet, while an empty string is the answer that nobody else is
// in the group. Keeping the two apart makes the search run once even when it finds no one.
const std::string& TRootsGroup::other() {
    if (!other_) other_ = otherInRootsGroup(accounts_);
    return *other_;
}

// Gathers the owner, mode and access control lists, lets OtherWriter name the first account or
// group that can write, and turns its answer into words. The flags of the result steer the mend:
// byList adds a setfacl step to the command, and owned makes CheckProgramsAreRootsAlone advise a
// copy rather than take over a folder on the way.
std::optional<TChange> ChangedBy(int fd, const TNode& node, TRootsGroup& group, bool stickyKeeps,
                                 const std::string& shown) {
    // The mode bits of a link grant nothing on Linux, so its owner alone decides.
    if (S_ISLNK(node.mode)) {
        if (node.uid == 0) return std::nullopt;
        return TChange{"it belongs to " + UserNameOf(node.uid), false, true};
    }
    // Returns before the mode and the lists are looked at. A root-owned /tmp of mode 1777
    // therefore passes as a folder on the way, but with stickyKeeps false the same folder yields
    // "every account may write it".
    if (stickyKeeps && node.uid == 0 && (node.mode & S_ISVTX)) return std::nullopt;
    TFileAccess file{node.mode, node.uid, node.gid, {}, {}};
    // The lists are read just for root's files: one that belongs to another account is already
    // that account's to change.
    if (node.uid == 0) {
        try {
            file.access = ReadPosixAcl(fd, false);
            if (S_ISDIR(node.mode)) file.defaults = ReadPosixAcl(fd, true);
        } catch (const std::exception& e) {
            throw EOSError("\"" + shown + "\": " + e.what());
        }
    }
    // Root's group is looked up through a callback, so the account databases stay unread until a
    // judgement turns on a group.
    const auto writer = OtherWriter(file, [&group](gid_t gid) { return group.RootsAlone(gid); });
    if (!writer) return std::nullopt;
    // later marks a grant that comes from a folder's default list: it does not open the folder
    // itself but what will be made in it, and the wording follows.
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

// The wording OpenFromRoot uses when its caller passes none. The folder is shown with a slash
// added, which turns the empty name of the root folder into "/" and "/srv" into "/srv/".
std::string WayRefused(const std::string& path, const TWayFault& fault) {
    switch (fault.kind) {
    case TWayFault::Folder:
        return "\"" + path + "\" lies in \"" + fault.at + "/\", which another account than root may change";
    case TWayFault::ForeignLink:
        return "\"" + path + "\" leads through the link \"" + fault.at + "\", which is not root's";
    case TWayFault::TooManyLinks: break;
    case TWayFault::ProcessBound:
        // With no link on the way, the path itself names the place and there is nothing to remove.
        // In both cases intoProcessBound gets false, since the link is either absent or already
        // named in the sentence.
        if (fault.link.path.empty()) return "\"" + path + "\" leads " + intoProcessBound(fault, false);
        return "\"" + path + "\" leads through the link \"" + Printable(fault.link.path) + "\" to \"" +
               Printable(fault.link.text) + "\", " + intoProcessBound(fault, false) + ": remove the link with  rm " +
               ShellWord(fault.link.path) + "  and run -install again";
    }
    return "\"" + path + "\" leads through too many links";
}

// Three things move together: at is the open folder reached so far, reached its path with links
// resolved ("" for "/"), and parts the names still to go. Each turn judges at before it uses a
// name in it, then replaces at by what that name opens. The folder left in at when parts runs out
// has not been judged, so callers that care call ChangedBy on the result.
TReached OpenFromRoot(const std::string& path, TWant want, TRootsGroup& group, const TRefusal& refused) {
    if (path.empty() || path.front() != '/') throw EOSError("\"" + path + "\" is no absolute path");
    TDescriptor at(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!at) throwOS("Cannot open \"/\"");
    std::deque<std::string> parts = pathParts(path);
    std::string reached;
    int links = 0;
    TWayFault::TLink first;
    // The links whose way is being walked, with the parts of the path that follow each: while more
    // are left, what is reached is what the link names or lies on the way there.
    std::vector<std::pair<TWayFault::TLink, size_t>> following;
    // A link stays in following while at least as many parts are left as when it was met. For
    // /a/l/x with l naming m/n, l is stored with 1 and the parts become m, n, x; it still counts
    // when /a/m/n is judged with x left, and goes once x is taken. The front entry is the
    // outermost link. Calling this drops ended entries, so it changes following.
    auto via = [&]() {
        while (!following.empty() && following.back().second > parts.size()) following.pop_back();
        return following.empty() ? TWayFault::TLink{} : following.front().first;
    };
    // Names the first link followed at all, even one whose way has ended, unlike via.
    auto processBoundAt = [&](const std::string& place) {
        return EOSError(refused(path, {TWayFault::ProcessBound, place, {}, first, {}}));
    };
    while (!parts.empty()) {
        TNode folder;
        if (!NodeOf(at.get(), folder)) throwOS("Cannot read \"" + reached + "/\"");
        const std::string shownFolder = reached.empty() ? "/" : reached;
        // Sticky folders of root's are let through here because the entry taken from them is
        // tested in its own right: a link by its owner, a folder on the next turn if the way goes
        // on through it.
        if (auto change = ChangedBy(at.get(), folder, group, true, shownFolder))
            throw EOSError(refused(path, {TWayFault::Folder, reached, *change, {}, via()}));
        const std::string name = parts.front();
        parts.pop_front();
        // Goes up from the open descriptor rather than by name. reached loses its last part,
        // "/a/b" to "/a" and "/a" to "", and at "/" it stays empty, just as ".." there leads back
        // to "/".
        if (name == "..") {
            TDescriptor above(openat(at.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!above) throwOS("Cannot open \"" + reached + "/..\"");
            at = std::move(above);
            if (!reached.empty()) reached.erase(reached.rfind('/'));
            continue;
        }
        const std::string here = reached + "/" + name;
        // Tested by name before any link is followed, so that /dev/stdin is refused as such and
        // not for wherever it points.
        if (processBound(reached, name)) throw processBoundAt(here);
        const bool last = parts.empty();
        // A name missing here may yet be made by whoever may write this folder: in a sticky one, that
        // is every account.
        auto missing = [&]() -> TReached {
            return {TDescriptor(), here, ChangedBy(at.get(), folder, group, false, shownFolder), {}};
        };
        struct stat st {};
        if (fstatat(at.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (want == TWant::Anything && errno == ENOENT) return missing();
            if (errno != ENOENT || want != TWant::MadeFolder) throwOS("Cannot read \"" + here + "\"");
            // EEXIST is accepted because another process may have made the name since the first
            // look. The second fstatat then puts whatever is there through the same tests as an
            // entry that was there from the start.
            if (mkdirat(at.get(), name.c_str(), 0755) != 0 && errno != EEXIST) throwOS("Cannot create \"" + here + "\"");
            if (fstatat(at.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) throwOS("Cannot read \"" + here + "\"");
        }
        if (S_ISLNK(st.st_mode)) {
            if (st.st_uid != 0) throw EOSError(refused(path, {TWayFault::ForeignLink, here, {}, {}, {}}));
            // Links that lead in a circle end here: forty are followed and the next is refused.
            if (++links > 40) throw EOSError(refused(path, {TWayFault::TooManyLinks, here, {}, {}, {}}));
            std::string target(PATH_MAX, '\0');
            const ssize_t n = readlinkat(at.get(), name.c_str(), target.data(), target.size());
            if (n < 0) throwOS("Cannot read the link \"" + here + "\"");
            // readlinkat writes no closing zero, so the length it returns is what cuts the buffer
            // to the link's text.
            target.resize(size_t(n));
            if (first.path.empty()) first = {here, target};
            via();  // the links whose way ended before this one go
            following.push_back({{here, target}, parts.size()});
            // An absolute target starts over from "/". A relative one goes on from the folder that
            // holds the link, which is still at, since a link's own name is never added to
            // reached.
            if (!target.empty() && target.front() == '/') {
                at = TDescriptor(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                if (!at) throwOS("Cannot open \"/\"");
                reached.clear();
            }
            std::deque<std::string> more = pathParts(target);
            // The link's parts go in front of those left. For /a/l/x with l naming ../b, the parts
            // become .., b, x, and the walk from /a ends at /b/x.
            parts.insert(parts.begin(), more.begin(), more.end());
            continue;
        }
        if (last && want == TWant::Anything) {
            // O_PATH names the entry without opening it for reading, so a pipe does not block and
            // a device is not touched. An entry that vanished since fstatat is treated like one
            // that was never there.
            TDescriptor found(openat(at.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            if (!found && errno == ENOENT) return missing();
            if (!found) throwOS("Cannot open \"" + here + "\"");
            if (onProc(found.get())) throw processBoundAt(here);
            return {std::move(found), here, {}, via()};
        }
        // O_NOFOLLOW makes the open fail if a link has taken the folder's place since fstatat,
        // instead of following it unjudged.
        TDescriptor next(openat(at.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next && want == TWant::Anything && errno == ENOENT) return missing();
        // A file in the middle of the way can have nothing beneath it, so /etc/passwd/x gives no
        // descriptor and, as no account could make the name, no madeBy.
        if (!next && want == TWant::Anything && errno == ENOTDIR) return {TDescriptor(), here, {}, {}};
        if (!next) throwOS("Cannot open \"" + here + "\"");
        // Finds a proc file system mounted under another name, which processBound cannot tell by
        // the path.
        if (onProc(next.get())) throw processBoundAt(here);
        at = std::move(next);
        reached = here;
    }
    // Paths that end in ".." or name "/" itself come out here even for TWant::Anything, with a
    // folder opened for reading rather than O_PATH.
    return {std::move(at), reached.empty() ? "/" : reached, {}, via()};
}

std::string WhoMayMake(const TReached& missing) {
    // "/tmp/x" gives "/tmp", while "/x" gives an empty string, which is shown as "/".
    const std::string in = missing.path.substr(0, missing.path.rfind('/'));
    return "another account than root may make it (\"" + Printable(in.empty() ? "/" : in) +
           "\": " + (missing.madeBy ? missing.madeBy->how : "") + ")";
}

std::string ShellWord(const std::string& path) {
    static const char* const plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+:,@";
    // An empty path must be quoted too: left bare, it would vanish from the command and shift its
    // arguments.
    if (!path.empty() && path.find_first_not_of(plain) == std::string::npos) return path;
    std::string out = "'";
    // Nothing can be escaped inside single quotes, so each quote in the path closes them, adds an
    // escaped quote and opens them again: it's becomes 'it'\''s'.
    for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return Printable(out + "'");
}

// chown comes before chmod, since an owner other than root could set the write bits again. Joined
// by &&, a step runs only when the one before it succeeded. With byList and recursive set, /opt/x
// gives: setfacl -R -b /opt/x && chown -R root:root /opt/x && chmod -R go-w /opt/x.
std::string MakeRootsAloneCommand(const std::string& path, const TChange& change, bool recursive) {
    const std::string word = ShellWord(path);
    const std::string r = recursive ? "-R " : "";
    return (change.byList ? "setfacl " + r + "-b " + word + " && " : "") + "chown " + r + "root:root " + word +
           " && chmod " + r + "go-w " + word;
}

// The link has to go first, as mkdir fails on a name that exists; rm on a link leaves what it
// leads to alone.
std::string ReplaceLinkCommand(const std::string& link) {
    const std::string word = ShellWord(link);
    return "rm " + word + " && mkdir -m 755 " + word;
}

// Works in two stages: OpenFromRoot vets the way to the program folder, then a queue of folders is
// walked, starting with that one and growing as follow meets links to others. The first finding
// ends the run with an exception.
void CheckProgramsAreRootsAlone(const std::string& program, const std::string& accounts) {
    if (geteuid() != 0) return;
    const std::string folder = program.substr(0, program.rfind('/'));
    const std::string shownFolder = Printable(folder);
    TRootsGroup group(accounts);
    TReached top = OpenFromRoot(folder, TWant::Folder, group, [&](const std::string& path, const TWayFault& fault) {
        if (fault.kind != TWayFault::Folder) return WayRefused(path, fault);
        const std::string above = fault.at.empty() ? "/" : fault.at;
        const std::string start = "The programs \"" + shownFolder + "\" lie in \"" + Printable(above) +
                                  "\", which another account than root may change (" + fault.change.how + "): ";
        // Root keeps the way to its own copy root's; any other folder stays as its owner shared it.
        const std::string copy = RootsProgramFolder;
        // True for a folder that lies above RootsProgramFolder. The added slash compares whole
        // names: "/opt" matches by "/opt/", while "/op" does not.
        const bool onRootsWay = fault.at.empty() || copy.compare(0, fault.at.size() + 1, fault.at + "/") == 0;
        // A folder that another account owns is not taken from it even on root's way; the advice
        // is then a copy elsewhere.
        if (fault.change.owned || !onRootsWay)
            return start + "put root's own copy of the program folder in a folder of root's alone, such as " + copy +
                   " (a copy, not a link), and run -install from there";
        return start + "make it root's alone with  " + MakeRootsAloneCommand(above, fault.change, false) +
               "  and run -install again";
    });
    // A link of root's in the program folder leads on: where it leads is checked as the programs are,
    // and a mend is to remove the link, never to take what another account has.
    struct TToWalk {
        std::string path;
        std::string link;  // the link in the program folder that leads there; "" for the program folder
    };
    std::deque<TToWalk> toWalk{{folder, ""}};
    // Folders already looked at, told by their node and not by path, so that links leading in a
    // circle or twice to one folder do not repeat the walk.
    std::vector<TNode> walked;
    auto removeLink = [](const std::string& link) {
        return ": remove the link with  rm " + ShellWord(link) + "  and run -install again";
    };
    // Throws on both branches, and its callers rely on not getting control back. An empty link
    // means the finding lies in the program folder itself, so the mend covers that whole folder;
    // otherwise the mend is to remove the link.
    auto refuse = [&](const std::string& shown, const TChange& change, const std::string& link) {
        if (link.empty())
            throw Exception("Another account than root may change \"" + shown + "\" (" + change.how +
                            "), and root runs the programs in \"" + shownFolder + "\": make them root's alone with  " +
                            MakeRootsAloneCommand(folder, change, true) + "  and run -install again");
        throw Exception("Another account than root may change \"" + shown + "\" (" + change.how + "), and the link \"" +
                        Printable(link) + "\" leads there" + removeLink(link));
    };
    // Where a link of root's leads, reached as the programs' folder is.
    auto follow = [&](int fd, const std::string& path, const std::string& via) {
        std::string written(PATH_MAX, '\0');
        // The empty name makes readlinkat read the link that fd itself stands for, so the text
        // comes from the very link the walk judged.
        const ssize_t n = readlinkat(fd, "", written.data(), written.size());
        if (n < 0) throwOS("Cannot read the link \"" + Printable(path) + "\"");
        written.resize(size_t(n));
        // A relative target counts from the link's own folder: /opt/x/lib naming ../y gives
        // /opt/x/../y, and OpenFromRoot resolves the "..".
        const std::string target =
            !written.empty() && written.front() == '/' ? written : path.substr(0, path.rfind('/')) + "/" + written;
        // When the walk is already somewhere a link led, the messages tell root to remove that
        // first link in the program folder, not the one met further on.
        const std::string link = via.empty() ? path : via;
        auto refused = [&](const std::string&, const TWayFault& fault) {
            if (fault.kind == TWayFault::Folder)
                return "Another account than root may change \"" + Printable(fault.at.empty() ? "/" : fault.at) +
                       "\" (" + fault.change.how + "), on the way the link \"" + Printable(link) + "\" leads" +
                       removeLink(link);
            if (fault.kind == TWayFault::ProcessBound) {
                std::string what = "The link \"" + Printable(path) + "\" leads to \"" + Printable(written) + "\", " +
                                   intoProcessBound(fault, true);
                if (path != link) what += "; the link \"" + Printable(link) + "\" leads there";
                return what + removeLink(link);
            }
            if (fault.kind == TWayFault::ForeignLink)
                return "The link \"" + Printable(link) + "\" leads through the link \"" + Printable(fault.at) +
                       "\", which is not root's" + removeLink(link);
            return "The link \"" + Printable(link) + "\" leads through too many links" + removeLink(link);
        };
        // Anything is asked for because the link may lead to a file as well as a folder, and
        // because a missing target should come back as a result and not as an error.
        TReached reached = OpenFromRoot(target, TWant::Anything, group, refused);
        if (!reached.fd) {
            // Root's own install has no use for a link that leads nowhere, and whoever may write the
            // folder of what it names may make it.
            std::string what = "The link \"" + Printable(path) + "\" leads to \"" + Printable(written) + "\", which does not exist";
            if (reached.madeBy) what += ", and " + WhoMayMake(reached);
            if (path != link) what += "; the link \"" + Printable(link) + "\" leads there";
            throw Exception(what + removeLink(link));
        }
        TNode node;
        if (!NodeOf(reached.fd.get(), node)) throwOS("Cannot read \"" + Printable(reached.path) + "\"");
        // OpenFromRoot does not judge what it ends in, so that is done here. Sticky does not count
        // in its favour, since others could still add files to such a folder.
        if (auto change = ChangedBy(reached.fd.get(), node, group, false, Printable(reached.path)))
            refuse(Printable(reached.path), *change, link);
        // The path is queued and not the descriptor, so many links do not hold many folders open;
        // the way is vetted again when its turn comes. A file needs nothing beyond the judgement
        // above.
        if (S_ISDIR(node.mode)) toWalk.push_back({reached.path, link});
    };
    TReached next = std::move(top);
    while (!toWalk.empty()) {
        const TToWalk here = toWalk.front();
        toWalk.pop_front();
        // The first turn uses the descriptor opened above. It is moved out below, so later turns
        // find none and open their own folder.
        if (!next.fd) next = OpenFromRoot(here.path, TWant::Folder, group);
        TDescriptor listed = std::move(next.fd);
        TNode node;
        if (!NodeOf(listed.get(), node)) throwOS("Cannot read \"" + Printable(here.path) + "\"");
        if (std::any_of(walked.begin(), walked.end(), [&](const TNode& w) { return w.Same(node); })) continue;
        walked.push_back(node);
        if (auto change = ChangedBy(listed.get(), node, group, false, Printable(here.path)))
            refuse(Printable(here.path), *change, here.link);
        TFolderWalk walk(here.path, MaxPathDepth);
        walk.Run(std::move(listed), [&](int fd, const TNode& entry) {
            // Root's links are judged by where they lead. Another account's link falls through to
            // ChangedBy, which reports its owner.
            if (S_ISLNK(entry.mode) && entry.uid == 0) {
                follow(fd, walk.Path(), here.link);
                return false;
            }
            if (auto change = ChangedBy(fd, entry, group, false, walk.Shown()))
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

}  // namespace nc
