#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/Exception.h"

namespace nc {

namespace {

constexpr long LockPollNs = 10'000'000;

// An owner that cannot be a live process (a word that is not a process ID, or a process that has
// ended) no longer holds the lock.
bool ownerGone(int32_t owner) {
    if (owner <= 0) return true;
    return kill(pid_t(owner), 0) != 0 && errno == ESRCH;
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

}  // namespace

TSharedMemoryRegion::TSharedMemoryRegion(const std::string& regionName, int32_t payloadSize)
    : FName("/" + regionName), FMemorySize(payloadSize + 4) {}

TSharedMemoryRegion::~TSharedMemoryRegion() {
    if (FFilePointer) munmap(FFilePointer, size_t(FMemorySize));
    if (FFileHandle >= 0) close(FFileHandle);
}

void TSharedMemoryRegion::CheckFileHandle() {
    if (FFileHandle < 0)
        throw Exception(std::string("Could not create shared memory file: ") + std::strerror(FOpenError));
}

void TSharedMemoryRegion::MapRegion() {
    struct stat st{};
    if (fstat(FFileHandle, &st) != 0)
        throw Exception(std::string("Could not map shared memory: ") + std::strerror(errno));
    if (st.st_size < FMemorySize)
        throw Exception("Could not map shared memory: the region holds " + std::to_string(st.st_size) +
                        " bytes, " + std::to_string(FMemorySize) + " expected");
    void* p = mmap(nullptr, size_t(FMemorySize), PROT_READ | PROT_WRITE, MAP_SHARED, FFileHandle, 0);
    if (p == MAP_FAILED) throw Exception(std::string("Could not map shared memory: ") + std::strerror(errno));
    FFilePointer = p;
}

void* TSharedMemoryRegion::Lock() {
    std::atomic_ref<int32_t> word(*static_cast<int32_t*>(FFilePointer));
    const int32_t self = processID();
    for (;;) {
        int32_t owner = 0;
        if (word.compare_exchange_strong(owner, self)) break;
        // Another thread of this process may hold it: our own ID is never taken over.
        if (owner != self && ownerGone(owner) && word.compare_exchange_strong(owner, self)) break;
        timespec pause{0, LockPollNs};
        nanosleep(&pause, nullptr);
    }
    return WithoutLock();
}

bool TSharedMemoryRegion::Intact() const {
    struct stat mapped{}, named{};
    if (FFileHandle < 0 || fstat(FFileHandle, &mapped) != 0 || mapped.st_size < FMemorySize) return false;
    // shm_open names live in /dev/shm on Linux.
    if (stat(("/dev/shm" + FName).c_str(), &named) != 0) return false;
    return named.st_dev == mapped.st_dev && named.st_ino == mapped.st_ino;
}

void* TSharedMemoryRegion::WithoutLock() { return static_cast<char*>(FFilePointer) + 4; }

void TSharedMemoryRegion::Unlock() {
    std::atomic_ref<int32_t> word(*static_cast<int32_t*>(FFilePointer));
    word.exchange(0);
}

TServerSharedMemoryRegion::TServerSharedMemoryRegion(const std::string& regionName, int32_t payloadSize)
    : TSharedMemoryRegion(regionName, payloadSize) {
    FFileHandle = shm_open(FName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
    if (FFileHandle >= 0) {
        fchmod(FFileHandle, 0660);  // the umask must not narrow what the other programs need
    } else if (errno == EEXIST) {
        FFileHandle = shm_open(FName.c_str(), O_RDWR | O_CLOEXEC, 0);
    }
    if (FFileHandle < 0) FOpenError = errno;
    CheckFileHandle();
    // A region another process still maps keeps its size; only a short one grows.
    struct stat st{};
    if (fstat(FFileHandle, &st) == 0 && st.st_size < FMemorySize && ftruncate(FFileHandle, FMemorySize) != 0)
        throw Exception(std::string("Could not map shared memory: ") + std::strerror(errno));
    MapRegion();
    std::memset(FFilePointer, 0, size_t(FMemorySize));
}

TClientSharedMemoryRegion::TClientSharedMemoryRegion(const std::string& regionName, int32_t payloadSize)
    : TSharedMemoryRegion(regionName, payloadSize) {
    FFileHandle = shm_open(FName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (FFileHandle < 0) FOpenError = errno;
    CheckFileHandle();
    MapRegion();
}

}  // namespace nc
