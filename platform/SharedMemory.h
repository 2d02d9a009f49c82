#pragma once
// Named shared-memory regions that several processes map at once: POSIX shared memory
// ("/" + name under /dev/shm), mode 0660. The first 4 bytes are a lock word, the payload follows.
// The lock word holds the process ID of its owner, so a waiter can take over from an owner that
// died inside the lock.
//
// /dev/shm is open to every account: a name is used only when it is a regular file of this
// program's user that no other user may write (members of the user's group may: the suite's
// programs share it). Any other is refused naming its owner, or, by a program that makes the
// region, removed and made anew where this user may remove it (root).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "platform/Exception.h"
#include "platform/Process.h"

namespace nc {

inline constexpr int64_t SharedMemoryFileCheckMs = 100;
// How long Lock waits for an owner that is alive before it takes the lock over: an owner holds it
// for a few instructions, so one that keeps it this long is stopped or hung.
inline constexpr int64_t SharedMemoryLockTakeOverMs = 10000;

// A region's name that could not be opened or made, or was refused: "Could not create shared memory
// file: ", the system's text and, in brackets, the file, and who owns it when that is another user
// (whose file this user may neither use nor replace in the sticky /dev/shm), or that other users
// may write it. Error() is the errno (EACCES for a refused name).
class ESharedMemoryFile : public Exception {
public:
    ESharedMemoryFile(const std::string& regionName, int error);
    int Error() const { return error_; }

private:
    int error_;
};

class TSharedMemoryRegion {
public:
    virtual ~TSharedMemoryRegion();
    TSharedMemoryRegion(const TSharedMemoryRegion&) = delete;
    TSharedMemoryRegion& operator=(const TSharedMemoryRegion&) = delete;

    // Raises ESharedMemoryFile when the region could not be opened.
    virtual void CheckFileHandle();
    // Maps the whole region; raises "Could not map shared memory: " and the reason on failure,
    // also when the region is shorter than asked for (touching it would end in SIGBUS).
    virtual void MapRegion();
    // Waits until the lock is ours and returns the payload. An owner that has ended, or that
    // cannot be one (a zombie, a process of a user that may not write the region), holds nothing;
    // one that keeps the lock past the take-over time loses it (OnLockTakenOver hears of it),
    // except a thread of this process. A stop request (SIGTERM or SIGINT waiting to be taken)
    // ends the wait: Lock raises then.
    virtual void* Lock();
    // Like Lock, but gives up after timeoutMs (-1: no limit) or at a stop request, taking nothing
    // over: nullptr then. For a reader that must not hang on an owner that is alive but stopped.
    void* TryLock(int64_t timeoutMs);
    void SetLockTakeOverMs(int64_t ms) { takeOverMs_ = ms; }
    // Called with the process ID of an owner whose lock Lock took over.
    std::function<void(int32_t owner)> OnLockTakenOver;
    virtual void* WithoutLock();
    // Lets go of the lock this process holds. False when it holds none: another process took the
    // lock over (this one kept it past the take-over time), keeps it, and what this one wrote to
    // the payload since may have crossed its writes.
    virtual bool Unlock();
    // False when another process has cut the region short or removed or replaced its name (the
    // mapping is then no longer shared). A touch of a mapping cut short, which would end the
    // process with SIGBUS, finds private zero pages in its place instead, and Intact says false
    // from then on. The file itself is looked at once per SharedMemoryFileCheckMs at most, so a
    // change that no touch reveals (a removed or replaced name) is seen within that time.
    bool Intact() const;

    // Removes the region's name when it still names the object this mapping shows (a process that
    // made the region afresh under the same name keeps it); mappings stay valid. True when removed.
    bool RemoveOwnName();

    const std::string& Name() const { return FName; }
    int32_t MemorySize() const { return FMemorySize; }  // payload + lock word
    // What the server's making of the region removed: another user's name ("/dev/shm/<name>, made
    // by <user>"), or empty.
    const std::string& Replaced() const { return replaced_; }

protected:
    TSharedMemoryRegion(const std::string& regionName, int32_t payloadSize);

    std::string FName;  // "/" + region name
    int32_t FMemorySize = 0;
    int FFileHandle = -1;
    void* FFilePointer = nullptr;  // the lock word
    int openError_ = 0;            // errno of the failed open
    uid_t ownerUid_ = 0;           // of the file: who, besides root, may hold the lock
    int64_t takeOverMs_ = SharedMemoryLockTakeOverMs;
    std::string replaced_;
    int guardSlot_ = -1;           // this mapping's entry among those the SIGBUS handler knows
    mutable std::atomic<int64_t> lastFileCheckMs_{INT64_MIN / 2};  // when Intact last looked at the file
};

// Creates the region (or opens it when another process of this user already did) and fills it,
// lock word included, with zero bytes (a new one is zero already and keeps its pages untouched).
class TServerSharedMemoryRegion : public TSharedMemoryRegion {
public:
    TServerSharedMemoryRegion(const std::string& regionName, int32_t payloadSize);

    // A new object, never one another process still maps: made under a name of its own, zero-filled,
    // handed to prepare, and only then given the region's name (which an object an earlier owner
    // left loses at that moment; whoever maps that one keeps it). Readers never see it half made.
    // The names of this region that processes killed while making it left are removed first.
    static std::unique_ptr<TServerSharedMemoryRegion> CreateFresh(
        const std::string& regionName, int32_t payloadSize, const std::function<void(TSharedMemoryRegion&)>& prepare);
};

// Opens a region another process of this user created.
class TClientSharedMemoryRegion : public TSharedMemoryRegion {
public:
    TClientSharedMemoryRegion(const std::string& regionName, int32_t payloadSize);
};

// Removes a region's name (without the "/"); whoever still maps it keeps its mapping. False when
// there was no such name.
bool RemoveSharedMemoryName(const std::string& regionName);
// The names of the regions that exist now (without the "/").
std::vector<std::string> ListSharedMemoryNames();
// True for the name CreateFresh gives a region while it makes it ("<region>.new.<process ID>") when
// that process has ended: a process killed before naming its region left it, and nobody else ever
// will remove it. Region gets the region's name.
bool AbandonedFreshName(const std::string& name, std::string& region);
// Removes the names that begin with one of prefixes and belong to another user than uid: the
// programs that run as uid make them anew, their own, where they could neither open nor replace
// those (whoever still maps one keeps it, no longer shared). Links and other file kinds go the
// same way: their names are removed, nothing they point to is touched. Returns the removed files
// ("/dev/shm/<name>") with their owners. Needs the right to remove other users' names (root).
std::vector<std::pair<std::string, std::string>> RemoveOtherUsersSharedMemoryNames(
    const std::vector<std::string>& prefixes, uid_t uid);

// A change counter that processes share and wait on (a futex in a region of its own, "/" + name,
// mode 0660, made by whichever process comes first; another user's is replaced where this user may): Bump moves it and wakes every waiter of every
// process at once; Wait sleeps in the kernel until it moves, so nobody polls.
class TSharedWakeWord {
public:
    // Raises ESharedMemoryFile when the region cannot be had.
    explicit TSharedWakeWord(const std::string& name);
    ~TSharedWakeWord();
    TSharedWakeWord(const TSharedWakeWord&) = delete;
    TSharedWakeWord& operator=(const TSharedWakeWord&) = delete;

    uint32_t Value() const;
    void Bump();
    // Until the value differs from seen or timeoutMs passed (or a spurious wake-up); true when it
    // differs on return.
    bool Wait(uint32_t seen, int64_t timeoutMs);

private:
    int fd_ = -1;
    void* map_ = nullptr;
};

}  // namespace nc
