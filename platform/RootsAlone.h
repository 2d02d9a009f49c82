#pragma once
// Root runs only what root alone can change, now and later.
//
// What root runs (a program and all that lies beside it) and what root's service manager and polkit
// read (units, drop-ins, rules) is root's alone when no other account can change it today or make it
// change tomorrow:
// - the file is root's, and neither its mode bits nor an access control list entry (a folder's default
//   list too) lets another account write it; root's group is another's while any account but root
//   holds it, under any of the names gid 0 has;
// - every folder on the way from "/" is root's alone too; a sticky folder of root's (/tmp) keeps root's
//   own entries, but a name in it that another account owns, or that does not exist yet, is another's;
// - a link is root's and counts where it leads; a link that leads nowhere leads to a name that whoever
//   may write its folder can make.
// Everything is reached by descriptors from "/", so what is judged is what is used. Runs on the
// caller's thread; waits on nothing but the file system and the account databases.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/FolderWalk.h"

namespace nc {

// A line of an account database's passwd or group file (name:password:uid:gid:… and
// name:password:gid:members).
struct TPasswdLine {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
};
struct TGroupLine {
    std::string name;
    gid_t gid = 0;
    std::vector<std::string> members;
};
// The lines of root/etc/passwd and root/etc/group (none when a file is missing).
std::vector<TPasswdLine> ReadPasswdFile(const std::string& root);
std::vector<TGroupLine> ReadGroupFile(const std::string& root);

// Root's group as the judgements of one run see it, read when a file of the group's is first judged.
// accounts: a stand-in root whose etc/passwd and etc/group count beside this machine's ("": none).
class TRootsGroup {
public:
    explicit TRootsGroup(std::string accounts = {}) : accounts_(std::move(accounts)) {}
    bool RootsAlone(gid_t gid) { return gid == 0 && other().empty(); }
    // How a message names a group: root's with the account that makes it another's ("root, which
    // holds op through wheel0,").
    std::string Named(gid_t gid);

private:
    const std::string& other();
    std::string accounts_;
    std::optional<std::string> other_;
};

// How another account than root may change a file, and whether an access control list grants it.
struct TChange {
    std::string how;
    bool byList = false;
    bool owned = false;  // another account owns it
};

// Whether only root may change the file an open descriptor names (a link's target aside: a link of
// root's changes never). For a folder on a way, stickyKeeps: root's sticky folder keeps others from
// moving root's entries. Raises EOSError when its access control lists cannot be read.
std::optional<TChange> ChangedBy(int fd, const TNode& node, TRootsGroup& group, bool stickyKeeps,
                                 const std::string& shown);

// What stops the way to a path: a folder on it another account may change, a link on it that is
// not root's, too many links, or a place whose meaning depends on the process that follows the way
// (/proc, wherever it is mounted, and /dev/fd, /dev/stdin, /dev/stdout, /dev/stderr).
struct TWayFault {
    enum TKind { Folder, ForeignLink, TooManyLinks, ProcessBound } kind = Folder;
    std::string at;  // the folder ("" for "/"), link or place
    TChange change;
    struct TLink {
        std::string path, text;  // "" for none
    } link;  // ProcessBound: the first link followed on the way, and what it names
    // Folder: the first link whose way passes the folder (what it names is the folder or lies in it);
    // none when the path itself passes it. Its mend is a folder of root's in the link's place: the
    // folder is not root's to take.
    TLink via;
};
using TRefusal = std::function<std::string(const std::string& path, const TWayFault& fault)>;
std::string WayRefused(const std::string& path, const TWayFault& fault);

enum class TWant { Folder, MadeFolder, Anything };

// What OpenFromRoot reached: the path it took (links resolved) and its descriptor. Without one (only
// for TWant::Anything), nothing is there; madeBy then says how another account may make it: the
// folder it would lie in is a sticky one that others may write. via: the first link that names what
// was reached, as in TWayFault.
struct TReached {
    TDescriptor fd;
    std::string path;
    std::optional<TChange> madeBy;
    TWayFault::TLink via;
};

// For a missing name another account may make: who, and in which folder ("another account than root
// may make it (\"/tmp\": every account may write it)").
std::string WhoMayMake(const TReached& missing);

// Opens what a path names from "/", step by step, through folders that only root can change, so
// that what is opened is what the path names now and no other account chose it. A link on the way
// is followed only when it is root's, and so is a link it ends in when `want` is Anything (opened
// O_PATH then). A way into a place whose meaning depends on the process that follows it is refused:
// what the judge's own process finds there, another finds otherwise. Missing folders are made
// (root's, 0755) when `want` is MadeFolder. Holds two descriptors whatever the path: no other account
// can move a folder passed on the way, so its ".." leads back. What it ends in is not judged. Raises
// EOSError with what `refused` says.
TReached OpenFromRoot(const std::string& path, TWant want, TRootsGroup& group, const TRefusal& refused = WayRefused);

// A path as one word of a shell command.
std::string ShellWord(const std::string& path);
// The command that makes a folder (all it holds too, when recursive) root's alone.
std::string MakeRootsAloneCommand(const std::string& path, const TChange& change, bool recursive);
// The command that puts an empty folder of root's in a link's place.
std::string ReplaceLinkCommand(const std::string& link);

// Where root's own copy of the programs goes when they lie where another account may change them.
constexpr const char* RootsProgramFolder = "/opt/nidoracore/Server";

// Root runs the program, and by hand the others beside it: unless only root may change the program,
// all that its folder holds and the folders on the way to it, raises Exception naming what another
// account may change and what root mends of its own: the program folder made root's, a link in it
// removed, a folder on the way to RootsProgramFolder made root's; for any other folder on the way a
// copy of the programs there, so that no account loses what its folder shares. accounts as for
// TRootsGroup. Nothing when the process is not root.
void CheckProgramsAreRootsAlone(const std::string& program, const std::string& accounts);

}  // namespace nc
