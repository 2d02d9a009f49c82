/*
 * Walks a folder tree depth first, showing entries to a visitor by descriptor. Run keeps one
 * listing open and a stack of levels holding names, nodes and listing places; going down it stores
 * the place in the parent, and coming up it reopens "..", checks the node against the level and
 * seeks there. When the check fails, wayDownAgain descends from the top by name and cuts the stack
 * at the first folder that is no longer the same. Identity comes from NodeOf, and failures raise
 * EOSError.
 */
#include "platform/FolderWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace nc {

TDescriptor& TDescriptor::operator=(TDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

TDescriptor::~TDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

bool NodeOf(int fd, TNode& node) {
    constexpr unsigned wanted =
        STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_GID | STATX_INO | STATX_MNT_ID;
    struct statx sx {};
    if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, wanted, &sx) != 0) return false;
    // statx may succeed without filling every field; a missing mount id would read as 0 and make
    // different mounts look the same.
    if ((sx.stx_mask & wanted) != wanted) {
        errno = EOPNOTSUPP;
        return false;
    }
    node.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    node.mount = sx.stx_mnt_id;
    node.inode = sx.stx_ino;
    node.mode = sx.stx_mode;
    node.uid = sx.stx_uid;
    node.gid = sx.stx_gid;
    node.links = sx.stx_nlink;
    return true;
}

namespace {

using TListing = std::unique_ptr<DIR, int (*)(DIR*)>;

TListing listingOf(TDescriptor folder) {
    TListing listing(fdopendir(folder.get()), closedir);
    if (listing) folder.release();
    return listing;
}

}  // namespace

std::string TFolderWalk::shownOf(size_t levels, const std::string* entry) const {
    // A deep entry is named by its top and as many of its last names as fit a line.
    constexpr size_t room = 160;
    std::vector<const std::string*> names;
    for (size_t i = 1; i < levels; ++i) names.push_back(&levels_[i].name);
    if (entry && !entry->empty()) names.push_back(entry);
    std::string tail;
    size_t shown = 0;
    // Adds names from the deepest up while they fit. With ten names of 50 bytes the tail grows to
    // 51, 102 and 153 bytes; a fourth name would make 203, so three are shown after the "…".
    while (shown < names.size() && tail.size() + names[names.size() - 1 - shown]->size() < room) {
        tail = "/" + *names[names.size() - 1 - shown] + tail;
        ++shown;
    }
    if (shown == names.size()) return Printable(shownTop_ + tail);
    return Printable(shownTop_ + "/…" + tail + " (" + std::to_string(names.size()) + " folders down)");
}

std::string TFolderWalk::Shown() const { return shownOf(levels_.size(), &entry_); }

std::string TFolderWalk::Path() const {
    std::string path = shownTop_;
    for (size_t i = 1; i < levels_.size(); ++i) path += "/" + levels_[i].name;
    return entry_.empty() ? path : path + "/" + entry_;
}

namespace {

// Whether an open folder holds anything but "." and "..".
bool holdsAnything(int folder) {
    TDescriptor listed(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    TListing listing = listingOf(std::move(listed));
    if (!listing) return true;  // what cannot be looked into counts as left
    while (const dirent* e = readdir(listing.get()))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) return true;
    return false;
}

}  // namespace

void TFolderWalk::Run(TDescriptor top, const TVisit& visit, const TLeave& left) {
    levels_.clear();
    entry_.clear();
    auto fail = [this](const char* what) {
        throw EOSError(std::string(what) + " \"" + Shown() + "\": " + std::strerror(errno));
    };
    TNode topNode;
    if (!NodeOf(top.get(), topNode)) fail("Cannot read");
    levels_.push_back({shownTop_, topNode, 0});
    // Kept to take the way down again; its place in the listing is not used.
    const TDescriptor keptTop(fcntl(top.get(), F_DUPFD_CLOEXEC, 0));
    if (!keptTop) fail("Cannot open");
    TListing listing = listingOf(std::move(top));
    if (!listing) fail("Cannot read");
    for (;;) {
        // readdir answers null both at the end and on an error; errno tells them apart if it was
        // cleared before.
        errno = 0;
        const dirent* found = readdir(listing.get());
        if (!found) {
            entry_.clear();
            if (errno != 0) fail("Cannot read");
            if (levels_.size() == 1) return;
            // This folder is done: back to the one above, where its listing goes on.
            TDescriptor above(openat(dirfd(listing.get()), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            levels_.pop_back();
            TNode node;
            if (!above || !NodeOf(above.get(), node) || !node.Same(levels_.back().node))
                above = wayDownAgain(keptTop.get(), left);
            listing = listingOf(std::move(above));
            if (!listing) fail("Cannot read");
            // The level is read after wayDownAgain, which may have removed some: the place must
            // belong to the folder now open.
            seekdir(listing.get(), levels_.back().goOnAt);
            continue;
        }
        entry_ = found->d_name;
        if (entry_ == "." || entry_ == "..") continue;
        // O_PATH with O_NOFOLLOW opens a link itself, and reaches pipes or devices without the
        // effects of a real open.
        TDescriptor entry(openat(dirfd(listing.get()), entry_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!entry) {
            if (errno == ENOENT) continue;  // gone since it was listed
            fail("Cannot open");
        }
        TNode node;
        if (!NodeOf(entry.get(), node)) fail("Cannot read");
        // A bind mount can share the device number, so the mount id is compared too.
        if (node.device != topNode.device || node.mount != topNode.mount) continue;  // mounted here
        if (!visit(entry.get(), node) || !S_ISDIR(node.mode)) continue;
        // levels_ counts the top: with maxDepth_ 2, a folder right below the top is entered (1
        // level held), and one below that is shown but not entered (2 held).
        if (levels_.size() >= maxDepth_) {
            if (holdsAnything(entry.get())) left(TLeft::TooDeep, Shown());
            continue;
        }
        // Opening "." through the shown descriptor lists the very folder visit judged, even if its
        // name now leads elsewhere.
        TDescriptor below(openat(entry.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!below) fail("Cannot open");
        // Taken after the entry was read, so the listing later goes on behind this folder.
        levels_.back().goOnAt = telldir(listing.get());
        TListing next = listingOf(std::move(below));
        if (!next) fail("Cannot read");
        levels_.push_back({entry_, node, 0});
        listing = std::move(next);
    }
}

TDescriptor TFolderWalk::wayDownAgain(int top, const TLeave& left) {
    TDescriptor at(openat(top, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!at) throw EOSError("Cannot open \"" + Printable(shownTop_) + "\": " + std::strerror(errno));
    for (size_t i = 1; i < levels_.size(); ++i) {
        TDescriptor next(openat(at.get(), levels_[i].name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        TNode node;
        if (!next || !NodeOf(next.get(), node) || !node.Same(levels_[i].node)) {
            // It moved away: what is left of it is not walked.
            left(TLeft::MovedAway, shownOf(i + 1, nullptr));
            // Keeps the levels that lead to the folder at holds. With levels top, a, b, c and b
            // moved, i is 2: "top/a/b" is reported, top and a stay, and the walk goes on in a
            // after b.
            levels_.resize(i);
            break;
        }
        at = std::move(next);
    }
    return at;
}

}  // namespace nc
