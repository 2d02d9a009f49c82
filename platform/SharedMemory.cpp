#include "platform/SharedMemory.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
#include <linux/futex.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <string_view>

#include <fmt/printf.h>

#include "platform/Exception.h"

namespace nc {

namespace {

// A waiter looks again at once a few times (the lock is held for a few instructions), then sleeps
// ever longer, up to the longest pause.
constexpr int LockSpins = 64;
constexpr long LockFirstPauseNs = 20'000;
constexpr long LockPollNs = 10'000'000;

// Whether a process that has ended: no such process, or a zombie (which holds nothing, and whose
// ID stays taken until its parent reaps it).
bool processGone(int32_t process) {
    if (process <= 0) return true;
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(process));
    if (FILE* f = std::fopen(path, "re")) {
        char text[512];
        const size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        text[n] = 0;
        // "pid (name) S ...": the name may hold anything, the state follows its last bracket.
        const char* close = std::strrchr(text, ')');
        if (close && close[1] == ' ') return close[2] == 'Z' || close[2] == 'X';
    }
    return kill(pid_t(process), 0) != 0 && errno == ESRCH;
}

// The effective user of a process; false when it cannot be read.
bool processUser(int32_t process, uid_t& uid) {
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%d/status", int(process));
    FILE* f = std::fopen(path, "re");
    if (!f) return false;
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) {
        unsigned long real = 0, effective = 0;
        found = std::sscanf(line, "Uid: %lu %lu", &real, &effective) == 2;
        if (found) uid = uid_t(effective);
    }
    std::fclose(f);
    return found;
}

// Whether the lock word's owner may hold the lock: a live process of a user that may write the
// region (its owner, or root). Anything else (a number that is no process, a zombie, a process
// of another user: nobody of ours wrote its ID there) holds nothing.
bool mayHold(int32_t owner, uid_t regionOwner) {
    if (processGone(owner)) return false;
    uid_t uid = 0;
    return !processUser(owner, uid) || uid == regionOwner || uid == 0;
}

// A stop request that waits to be taken from the main loop's signalfd.
bool stopRequested() {
    sigset_t pending;
    return sigpending(&pending) == 0 && (sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGINT) == 1);
}

// The process ID that lock words hold, asked of the kernel once (locks are taken on every read of a
// change serial); a forked child asks again.
std::atomic<int32_t> g_processID{0};
[[maybe_unused]] const int g_forkHandler = pthread_atfork(nullptr, nullptr, [] { g_processID.store(0); });

int32_t processID() {
    int32_t id = g_processID.load(std::memory_order_relaxed);
    if (id == 0) {
        id = int32_t(getpid());
        g_processID.store(id, std::memory_order_relaxed);
    }
    return id;
}

// Mappings whose file another process may cut short. The SIGBUS handler puts private zero pages in
// place of one that was, so the touch completes; the owner sees the mark and makes the region anew.
struct TGuardedMapping {
    std::atomic<uintptr_t> start{0};
    std::atomic<size_t> length{0};
    std::atomic<bool> replaced{false};
};
constexpr int GuardSlots = 32;
TGuardedMapping g_guarded[GuardSlots];
struct sigaction g_previousBus;
std::once_flag g_busHandlerInstalled;

void onBus(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (auto& g : g_guarded) {
        const uintptr_t start = g.start.load();
        const size_t length = g.length.load();
        if (start == 0 || address < start || address >= start + length) continue;
        if (mmap(reinterpret_cast<void*>(start), length, PROT_READ | PROT_WRITE,
                 MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED) {
            g.replaced.store(true);
            return;
        }
    }
    // Not a guarded mapping: what would have happened without us.
    if (g_previousBus.sa_flags & SA_SIGINFO) {
        g_previousBus.sa_sigaction(signal, info, context);
    } else if (g_previousBus.sa_handler != SIG_DFL && g_previousBus.sa_handler != SIG_IGN) {
        g_previousBus.sa_handler(signal);
    } else {
        ::signal(SIGBUS, SIG_DFL);  // the faulting access runs again and ends the process
    }
}

int guardMapping(void* start, size_t length) {
    std::call_once(g_busHandlerInstalled, [] {
        struct sigaction action{};
        action.sa_sigaction = onBus;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &g_previousBus);
    });
    for (int i = 0; i < GuardSlots; ++i) {
        uintptr_t none = 0;
        if (g_guarded[i].start.compare_exchange_strong(none, reinterpret_cast<uintptr_t>(start))) {
            g_guarded[i].replaced.store(false);
            g_guarded[i].length.store(length);
            return i;
        }
    }
    return -1;  // more regions than slots: this one goes unguarded
}

void unguardMapping(int slot) {
    if (slot < 0) return;
    g_guarded[slot].length.store(0);
    g_guarded[slot].start.store(0);
}

// shm_open names live in /dev/shm on Linux.
std::string shmPath(const std::string& regionName) {
    return "/dev/shm/" + (regionName.starts_with("/") ? regionName.substr(1) : regionName);
}

// Whether a region's file may be used: a regular file of this user that no other user may write.
bool usable(const struct stat& st) {
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & S_IWOTH)) return false;
    return !(st.st_mode & S_IWGRP) || st.st_gid == getegid();
}

std::string describeFailure(const std::string& regionName, int error) {
    const std::string path = shmPath(regionName);
    std::string text = std::string("Could not create shared memory file: ") + std::strerror(error) + " (" + path;
    struct stat st{};
    if ((error == EACCES || error == EPERM) && lstat(path.c_str(), &st) == 0) {
        if (st.st_uid != geteuid())
            text += " belongs to " + UserNameOf(st.st_uid) + ", this program runs as " + UserNameOf(geteuid()) +
                    ": remove the file as root";
        else if (!usable(st))
            text += fmt::sprintf(" may be written by other users (mode %04o) or is no file: remove it",
                                 unsigned(st.st_mode & 07777));
    }
    return text + ")";
}

// Opens the region's name for writing when it is one this user may use: -1 and errno otherwise,
// EACCES for a name that is not. fstat of what was opened, so nothing can be put in its place between
// the look and the use.
int openUsable(const std::string& name) {
    const int fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0 && (errno == ELOOP || errno == EISDIR)) errno = EACCES;  // a link or a folder: no region either
    if (fd < 0) return -1;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !usable(st)) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

// Opens the name, or creates it (mode 0660) when it is missing. Another user's name, or one that
// others may write, is removed and made anew when this user may remove it (root in the sticky
// /dev/shm), else refused (-1, errno EACCES). replaced tells what was removed.
int openOrCreateOwn(const std::string& name, bool& created, std::string& replaced) {
    created = false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
        if (fd >= 0) {
            fchmod(fd, 0660);  // the umask must not narrow what the other programs need
            created = true;
            return fd;
        }
        if (errno != EEXIST) return -1;
        fd = openUsable(name);
        if (fd >= 0) return fd;
        if (errno == ENOENT) continue;  // removed meanwhile: make it
        if (errno != EACCES && errno != EPERM) return -1;
        const int refused = EACCES;
        struct stat st{};
        const std::string path = shmPath(name);
        const bool known = lstat(path.c_str(), &st) == 0;
        if (shm_unlink(name.c_str()) != 0) {
            errno = refused;
            return -1;
        }
        replaced = path + ", made by " + (known ? UserNameOf(st.st_uid) : std::string("another user"));
    }
    errno = EACCES;
    return -1;
}

}  // namespace

ESharedMemoryFile::ESharedMemoryFile(const std::string& regionName, int error)
    : Exception(describeFailure(regionName, error)), error_(error) {}

TSharedMemoryRegion::TSharedMemoryRegion(const std::string& regionName, int32_t payloadSize)
    : FName("/" + regionName), FMemorySize(payloadSize + 4) {}

TSharedMemoryRegion::~TSharedMemoryRegion() {
    unguardMapping(guardSlot_);
    if (FFilePointer) munmap(FFilePointer, size_t(FMemorySize));
    if (FFileHandle >= 0) close(FFileHandle);
}

void TSharedMemoryRegion::CheckFileHandle() {
    if (FFileHandle < 0) throw ESharedMemoryFile(FName, openError_);
}

void TSharedMemoryRegion::MapRegion() {
    struct stat st{};
    if (fstat(FFileHandle, &st) != 0)
        throw Exception(std::string("Could not map shared memory: ") + std::strerror(errno));
    ownerUid_ = st.st_uid;
    if (st.st_size < FMemorySize)
        throw Exception("Could not map shared memory: the region holds " + std::to_string(st.st_size) +
                        " bytes, " + std::to_string(FMemorySize) + " expected");
    void* p = mmap(nullptr, size_t(FMemorySize), PROT_READ | PROT_WRITE, MAP_SHARED, FFileHandle, 0);
    if (p == MAP_FAILED) throw Exception(std::string("Could not map shared memory: ") + std::strerror(errno));
    FFilePointer = p;
    guardSlot_ = guardMapping(p, size_t(FMemorySize));
}

void* TSharedMemoryRegion::Lock() {
    std::atomic_ref<int32_t> word(*static_cast<int32_t*>(FFilePointer));
    for (;;) {
        if (void* payload = TryLock(takeOverMs_)) return payload;
        if (stopRequested()) throw Exception("Could not lock shared memory " + shmPath(FName) + ": the program stops");
        // Another thread of this process may hold it: our own ID is never taken over.
        int32_t owner = word.load();
        if (owner == 0 || owner == processID() || !word.compare_exchange_strong(owner, processID())) continue;
        if (OnLockTakenOver) OnLockTakenOver(owner);
        return WithoutLock();
    }
}

void* TSharedMemoryRegion::TryLock(int64_t timeoutMs) {
    std::atomic_ref<int32_t> word(*static_cast<int32_t*>(FFilePointer));
    const int32_t self = processID();
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    long pauseNs = LockFirstPauseNs;
    int32_t seenHolding = 0;  // an owner found to be one that may hold the lock
    for (int attempt = 0;; ++attempt) {
        int32_t owner = 0;
        if (word.compare_exchange_strong(owner, self)) break;
        // Another thread of this process may hold it: our own ID is never taken over. Whether the
        // owner may hold it is asked again after each pause, and at once of a new one.
        if (owner != self && (owner != seenHolding || attempt >= LockSpins)) {
            if (!mayHold(owner, ownerUid_)) {
                if (word.compare_exchange_strong(owner, self)) break;
                continue;
            }
            seenHolding = owner;
        }
        if (timeoutMs >= 0) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const int64_t waited = (int64_t(now.tv_sec) - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            if (waited >= timeoutMs) return nullptr;
        }
        if (attempt < LockSpins) {
            sched_yield();
            continue;
        }
        if (stopRequested()) return nullptr;
        timespec pause{0, pauseNs};
        nanosleep(&pause, nullptr);
        pauseNs = std::min(pauseNs * 2, LockPollNs);
    }
    return WithoutLock();
}

bool TSharedMemoryRegion::Intact() const {
    if (guardSlot_ >= 0 && g_guarded[guardSlot_].replaced.load()) return false;
    // A guarded mapping cut short cannot end the process, so the file need not be looked at on
    // every use: two system calls each time cost more than the rest of a cached read.
    if (guardSlot_ >= 0) {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);  // no system call
        const int64_t now = int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
        if (now - lastFileCheckMs_.load(std::memory_order_relaxed) < SharedMemoryFileCheckMs) return true;
        lastFileCheckMs_.store(now, std::memory_order_relaxed);
    }
    struct stat mapped{}, named{};
    if (FFileHandle < 0 || fstat(FFileHandle, &mapped) != 0 || mapped.st_size < FMemorySize) return false;
    // shm_open names live in /dev/shm on Linux.
    if (stat(("/dev/shm" + FName).c_str(), &named) != 0) return false;
    return named.st_dev == mapped.st_dev && named.st_ino == mapped.st_ino;
}

bool TSharedMemoryRegion::RemoveOwnName() {
    struct stat mapped{}, named{};
    if (FFileHandle < 0 || fstat(FFileHandle, &mapped) != 0) return false;
    if (stat(("/dev/shm" + FName).c_str(), &named) != 0) return false;
    if (named.st_dev != mapped.st_dev || named.st_ino != mapped.st_ino) return false;
    return shm_unlink(FName.c_str()) == 0;
}

bool RemoveSharedMemoryName(const std::string& regionName) { return shm_unlink(("/" + regionName).c_str()) == 0; }

std::vector<std::pair<std::string, std::string>> RemoveOtherUsersSharedMemoryNames(
    const std::vector<std::string>& prefixes, uid_t uid) {
    std::vector<std::pair<std::string, std::string>> removed;
    const int dir = open("/dev/shm", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return removed;
    for (const std::string& name : ListSharedMemoryNames()) {
        if (std::none_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return name.starts_with(p); }))
            continue;
        struct stat st{};
        if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid == uid) continue;
        if (unlinkat(dir, name.c_str(), 0) == 0) removed.emplace_back(shmPath(name), UserNameOf(st.st_uid));
    }
    close(dir);
    return removed;
}

std::vector<std::string> ListSharedMemoryNames() {
    std::vector<std::string> names;
    DIR* dir = opendir("/dev/shm");
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    closedir(dir);
    return names;
}

namespace {
constexpr std::string_view FreshInfix = ".new.";
std::string freshName(const std::string& region, pid_t process) {
    return region + std::string(FreshInfix) + std::to_string(process);
}
}  // namespace

bool AbandonedFreshName(const std::string& name, std::string& region) {
    const size_t at = name.rfind(FreshInfix);
    if (at == std::string::npos || at == 0) return false;
    const std::string_view digits = std::string_view(name).substr(at + FreshInfix.size());
    int32_t process = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), process);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || process <= 0) return false;
    if (!processGone(process)) return false;
    region = name.substr(0, at);
    return true;
}

void* TSharedMemoryRegion::WithoutLock() { return static_cast<char*>(FFilePointer) + 4; }

bool TSharedMemoryRegion::Unlock() {
    std::atomic_ref<int32_t> word(*static_cast<int32_t*>(FFilePointer));
    int32_t ours = processID();
    return word.compare_exchange_strong(ours, 0);
}

TServerSharedMemoryRegion::TServerSharedMemoryRegion(const std::string& regionName, int32_t payloadSize)
    : TSharedMemoryRegion(regionName, payloadSize) {
    bool created = false;
    FFileHandle = openOrCreateOwn(FName, created, replaced_);
    if (FFileHandle < 0) openError_ = errno;
    CheckFileHandle();
    // A region another process still maps keeps its size; only a short one grows.
    struct stat st{};
    if (fstat(FFileHandle, &st) == 0 && st.st_size < FMemorySize && ftruncate(FFileHandle, FMemorySize) != 0)
        throw Exception(std::string("Could not map shared memory: ") + std::strerror(errno));
    MapRegion();
    // A new object reads as zeros already; writing them would give it every page for good.
    if (!created) std::memset(FFilePointer, 0, size_t(FMemorySize));
}

std::unique_ptr<TServerSharedMemoryRegion> TServerSharedMemoryRegion::CreateFresh(
    const std::string& regionName, int32_t payloadSize, const std::function<void(TSharedMemoryRegion&)>& prepare) {
    const std::string making = freshName(regionName, getpid());
    shm_unlink(("/" + making).c_str());  // a name an earlier process of this ID left
    for (const std::string& name : ListSharedMemoryNames()) {
        std::string region;
        if (AbandonedFreshName(name, region) && region == regionName) RemoveSharedMemoryName(name);
    }
    auto region = std::make_unique<TServerSharedMemoryRegion>(making, payloadSize);
    try {
        prepare(*region);
        // shm_open names live in /dev/shm on Linux; a rename there replaces the name in one step.
        if (rename(shmPath(making).c_str(), shmPath(regionName).c_str()) != 0) throw ESharedMemoryFile(regionName, errno);
    } catch (...) {
        shm_unlink(("/" + making).c_str());
        throw;
    }
    region->FName = "/" + regionName;
    return region;
}

TClientSharedMemoryRegion::TClientSharedMemoryRegion(const std::string& regionName, int32_t payloadSize)
    : TSharedMemoryRegion(regionName, payloadSize) {
    FFileHandle = openUsable(FName);
    if (FFileHandle < 0) openError_ = errno;
    CheckFileHandle();
    MapRegion();
}

// The word counts changes; the second word counts the waiters, so a change that nobody waits for
// costs no system call.
namespace {
struct TWakeWords {
    std::atomic<uint32_t> value;
    std::atomic<uint32_t> waiters;
};
static_assert(sizeof(TWakeWords) == 8 && std::atomic<uint32_t>::is_always_lock_free);
constexpr size_t kWakeRegionSize = 4096;
}  // namespace

TSharedWakeWord::TSharedWakeWord(const std::string& name) {
    bool created = false;
    std::string replaced;
    fd_ = openOrCreateOwn("/" + name, created, replaced);
    if (fd_ < 0) throw ESharedMemoryFile(name, errno);
    struct stat st {};
    // Only a short region grows; one in use keeps what it holds.
    if (fstat(fd_, &st) != 0 || (st.st_size < off_t(kWakeRegionSize) && ftruncate(fd_, kWakeRegionSize) != 0)) {
        const int error = errno;
        close(fd_);
        throw ESharedMemoryFile(name, error);
    }
    map_ = mmap(nullptr, kWakeRegionSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (map_ == MAP_FAILED) {
        const int error = errno;
        close(fd_);
        throw Exception(std::string("Could not map shared memory: ") + std::strerror(error));
    }
}

TSharedWakeWord::~TSharedWakeWord() {
    munmap(map_, kWakeRegionSize);
    close(fd_);
}

uint32_t TSharedWakeWord::Value() const { return static_cast<TWakeWords*>(map_)->value.load(); }

void TSharedWakeWord::Bump() {
    auto* words = static_cast<TWakeWords*>(map_);
    words->value.fetch_add(1);
    // Sequentially consistent with the waiter's count-then-check: either it sees the new value, or
    // this sees its count.
    if (words->waiters.load() > 0)
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&words->value), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

bool TSharedWakeWord::Wait(uint32_t seen, int64_t timeoutMs) {
    auto* words = static_cast<TWakeWords*>(map_);
    if (timeoutMs <= 0) return words->value.load() != seen;
    words->waiters.fetch_add(1);
    timespec timeout{time_t(timeoutMs / 1000), long(timeoutMs % 1000) * 1000000L};
    if (words->value.load() == seen)
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&words->value), FUTEX_WAIT, seen, &timeout, nullptr, 0);
    words->waiters.fetch_sub(1);
    return words->value.load() != seen;
}

}  // namespace nc
