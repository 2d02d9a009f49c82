#pragma once
// Walking a tree of folders that another account may change while it is walked (the services' data
// folder, walked by root): by descriptors, without recursion, with a fixed number of descriptors
// open whatever the depth, never following a link and never leaving the file system and mount the
// walk began on. Runs on the caller's thread and waits on nothing but the file system.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace nc {

// A descriptor that closes when it goes.
class TDescriptor {
public:
    explicit TDescriptor(int fd = -1) : fd_(fd) {}
    TDescriptor(TDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TDescriptor& operator=(TDescriptor&& other) noexcept;
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    ~TDescriptor();
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// What an open file is: where it lies (file system, mount, inode) and its kind, owner, mode and names.
struct TNode {
    dev_t device = 0;
    uint64_t mount = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    nlink_t links = 0;
    // The same file, reached through the same mount.
    bool Same(const TNode& other) const {
        return device == other.device && mount == other.mount && inode == other.inode;
    }
};

// The node behind an open descriptor (a link itself when it is one); false with errno set when the
// kernel cannot say, or names no mount (EOPNOTSUPP).
bool NodeOf(int fd, TNode& node);

// How deep below a folder a walk goes: no path of the system names a file deeper (PATH_MAX).
constexpr size_t MaxPathDepth = 2048;

// Walks all that an open folder holds, below it. Each entry is opened O_PATH|O_NOFOLLOW from its
// folder's descriptor and shown to `visit` with that descriptor; a folder is entered when visit
// answers true. What lies on another file system or mount (a bind mount of the same file system
// included) is neither shown nor entered. Below the top, the walk holds the folder it lists and
// the entry it shows: it goes back up through "..", which must be the folder it came from (device,
// mount and inode), else it takes the way down again from the top by the names it went, each
// checked the same; what moved away meanwhile is not walked, and `left` names it (MovedAway). A
// folder maxDepth below the top is shown but not entered: `left` names it (TooDeep) when it holds
// anything. Raises EOSError, naming the entry in a few words.
class TFolderWalk {
public:
    using TVisit = std::function<bool(int fd, const TNode& node)>;
    enum class TLeft { TooDeep, MovedAway };
    // shown: the folder left, as Shown() names an entry.
    using TLeave = std::function<void(TLeft why, const std::string& shown)>;

    // shownTop: how messages name the top folder (and Path() begins).
    TFolderWalk(std::string shownTop, size_t maxDepth) : shownTop_(std::move(shownTop)), maxDepth_(maxDepth) {}

    void Run(TDescriptor top, const TVisit& visit, const TLeave& left);

    // The entry being shown, for the terminal: control characters as "?", and a deep one as its
    // top, "…" and its last folders, with its depth.
    std::string Shown() const;
    // The entry being shown, whole: the top and every name below it.
    std::string Path() const;

private:
    struct TLevel {
        std::string name;
        TNode node;
        long goOnAt = 0;  // the listing's place after the folder below
    };

    TDescriptor wayDownAgain(int top, const TLeave& left);
    std::string shownOf(size_t levels, const std::string* entry) const;

    std::string shownTop_;
    size_t maxDepth_;
    std::vector<TLevel> levels_;  // levels_[0] is the top
    std::string entry_;           // the name being shown, in the last level
};

}  // namespace nc
