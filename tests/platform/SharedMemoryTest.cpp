#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/Exception.h"
#include "tests/support/Eventually.h"

namespace nc {
namespace {

// Every test has a region of its own: tests of several programs run at once on one machine.
class SharedMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        name_ = "NC.Test." + std::to_string(getpid()) + "." + std::to_string(counter_++);
        alarm(60);  // a lock that never comes back fails the test instead of hanging it
    }
    void TearDown() override {
        alarm(0);
        shm_unlink(("/" + name_).c_str());
    }

    std::string name_;
    static inline int counter_ = 0;
};

// Blocks until the other side of the pipe writes a byte.
void waitFor(int fd) {
    char c;
    ASSERT_EQ(read(fd, &c, 1), 1);
}

void notify(int fd) { ASSERT_EQ(write(fd, "x", 1), 1); }

int childExitCode(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// How often a thread of this process has given up the processor (each pause between two attempts at
// a lock is one); -1 once it has ended.
long voluntarySwitches(pid_t tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    return -1;
}

// A locker on another thread gets the lock only after release() has run: it is seen pausing after
// more than one attempt that failed, then gets the lock once released.
void expectWaitsUntilReleased(TSharedMemoryRegion& region, const std::function<void()>& release) {
    std::atomic<bool> acquired{false};
    std::atomic<pid_t> tid{0};
    std::atomic<long> before{-1};
    std::thread waiter([&] {
        before = voluntarySwitches(gettid());
        tid = gettid();
        region.Lock();
        acquired = true;
        region.Unlock();
    });
    EXPECT_TRUE(test::eventually([&] {
        return tid != 0 && test::blockedIn(tid, {SYS_clock_nanosleep, SYS_nanosleep}) &&
               voluntarySwitches(tid) >= before + 2;
    }));
    EXPECT_FALSE(acquired);
    release();
    waiter.join();
    EXPECT_TRUE(acquired);
}

TEST_F(SharedMemoryTest, TryLockGivesUpWhenTheOwnerKeepsTheLock) {
    TServerSharedMemoryRegion owner(name_, 100);
    TClientSharedMemoryRegion other(name_, 100);
    owner.Lock();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(other.TryLock(50), nullptr);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    owner.Unlock();
    EXPECT_EQ(other.TryLock(50), other.WithoutLock());
    EXPECT_EQ(owner.TryLock(0), nullptr);
    other.Unlock();
}

TEST_F(SharedMemoryTest, ClientBeforeServerGetsTheMessageAndSucceedsAfter) {
    try {
        TClientSharedMemoryRegion early(name_, 100);
        FAIL() << "opened a region nobody created";
    } catch (const ESharedMemoryFile& e) {
        EXPECT_EQ(e.Message(), "Could not create shared memory file: No such file or directory (/dev/shm/" + name_ + ")");
        EXPECT_EQ(e.Error(), ENOENT);
    }
    TServerSharedMemoryRegion server(name_, 100);
    TClientSharedMemoryRegion client(name_, 100);
    std::memcpy(server.WithoutLock(), "hello", 5);
    EXPECT_EQ(std::memcmp(client.WithoutLock(), "hello", 5), 0);
}

// What another user's program left (a run by hand as root) can be neither opened nor replaced in the
// sticky /dev/shm: the message says whose file stands in the way. Install then removes exactly those.
TEST_F(SharedMemoryTest, AnotherUsersNameIsRefusedNamingItsOwnerAndRemovedForTheUser) {
    if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    constexpr uid_t Nobody = 65534;
    TServerSharedMemoryRegion rootsOwn(name_, 100);
    const std::string other = name_ + ".nobody";
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        if (setgroups(0, nullptr) != 0 || setresgid(Nobody, Nobody, Nobody) != 0 || setresuid(Nobody, Nobody, Nobody) != 0)
            _exit(90);
        std::string said;
        for (int attempt = 0; attempt < 3; ++attempt) {
            try {
                if (attempt == 0) TServerSharedMemoryRegion opened(name_, 100);
                if (attempt == 1) TServerSharedMemoryRegion::CreateFresh(name_, 100, [](TSharedMemoryRegion&) {});
                if (attempt == 2) TServerSharedMemoryRegion own(other, 100);  // nobody's own, for the removal
            } catch (const std::exception& e) {
                said += std::string(e.what()) + "\n";
            }
        }
        if (write(pipeFds[1], said.data(), said.size()) != ssize_t(said.size())) _exit(91);
        _exit(0);
    }
    close(pipeFds[1]);
    std::string said;
    char buffer[1024];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string owner = " (/dev/shm/" + name_ + " belongs to root, this program runs as " + UserNameOf(Nobody) +
                              ": remove the file as root)\n";
    EXPECT_EQ(said, "Could not create shared memory file: Permission denied" + owner +
                        "Could not create shared memory file: Operation not permitted" + owner);

    // For nobody: root's name goes, nobody's own stays; for root, the other way round.
    const auto removed = RemoveOtherUsersSharedMemoryNames({name_}, Nobody);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].first, "/dev/shm/" + name_);
    EXPECT_EQ(removed[0].second, "root");
    struct stat st{};
    EXPECT_NE(stat(("/dev/shm/" + name_).c_str(), &st), 0);
    ASSERT_EQ(stat(("/dev/shm/" + other).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, Nobody);
    EXPECT_EQ(RemoveOtherUsersSharedMemoryNames({name_}, 0).size(), 1u);
    EXPECT_NE(stat(("/dev/shm/" + other).c_str(), &st), 0);
}

TEST_F(SharedMemoryTest, ServerMakesAZeroedRegionOfPayloadPlusLockWord) {
    {
        TServerSharedMemoryRegion first(name_, 100);
        std::memset(first.WithoutLock(), 0xAB, 100);
        first.Lock();
    }
    TServerSharedMemoryRegion again(name_, 100);  // reopens the same region and clears it
    struct stat st{};
    ASSERT_EQ(stat(("/dev/shm/" + name_).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 104);
    EXPECT_EQ(again.MemorySize(), 104);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    const auto* bytes = static_cast<const uint8_t*>(again.WithoutLock()) - 4;
    for (int i = 0; i < 104; ++i) ASSERT_EQ(bytes[i], 0) << i;
}

// A process killed while it makes a region afresh leaves the name it made it under. That name costs
// no memory (a new region's pages are not touched before it is used), is known as abandoned once
// its process is gone, and goes when the region is next made.
TEST_F(SharedMemoryTest, NamesThatKilledMakersLeftCostNothingAndGoWhenTheRegionIsMadeAgain) {
    constexpr int32_t payload = 8 << 20;
    const pid_t child = fork();
    if (child == 0) {
        TServerSharedMemoryRegion::CreateFresh(name_, payload, [](TSharedMemoryRegion&) { raise(SIGKILL); });
        _exit(0);
    }
    ASSERT_EQ(childExitCode(child), 128 + SIGKILL);
    const std::string left = name_ + ".new." + std::to_string(child);
    struct stat st{};
    ASSERT_EQ(stat(("/dev/shm/" + left).c_str(), &st), 0) << "the killed maker's name";
    EXPECT_EQ(st.st_size, payload + 4);
    EXPECT_LE(st.st_blocks * 512, 64 * 1024) << "its pages were never touched";

    std::string region;
    EXPECT_TRUE(AbandonedFreshName(left, region));
    EXPECT_EQ(region, name_);
    region.clear();
    for (const std::string& name : {name_ + ".new.1",  // a maker that still runs
                                    name_ + ".new." + std::to_string(getpid()), name_, name_ + ".new.", name_ + ".new.x7",
                                    name_ + ".new.-4", ".new." + std::to_string(child)})
        EXPECT_FALSE(AbandonedFreshName(name, region)) << name;
    EXPECT_EQ(region, "");

    const std::string otherRegion = name_ + "b.new." + std::to_string(child);  // another region's: not ours to sweep
    const int other = shm_open(("/" + otherRegion).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    close(other);
    {
        auto fresh = TServerSharedMemoryRegion::CreateFresh(name_, payload, [](TSharedMemoryRegion&) {});
        EXPECT_NE(stat(("/dev/shm/" + left).c_str(), &st), 0) << "swept";
        EXPECT_EQ(stat(("/dev/shm/" + otherRegion).c_str(), &st), 0);
        ASSERT_EQ(stat(("/dev/shm/" + name_).c_str(), &st), 0);
        EXPECT_LE(st.st_blocks * 512, 64 * 1024);
        const auto* bytes = static_cast<const uint8_t*>(fresh->WithoutLock());
        for (int32_t i = 0; i < payload; i += 4096) ASSERT_EQ(bytes[i], 0) << i;
    }
    shm_unlink(("/" + otherRegion).c_str());
}

TEST_F(SharedMemoryTest, AShortRegionIsRefusedInsteadOfFaulting) {
    int fd = shm_open(("/" + name_).c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 10), 0);
    close(fd);
    try {
        TClientSharedMemoryRegion client(name_, 100);
        FAIL() << "mapped a region shorter than asked for";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Could not map shared memory: the region holds 10 bytes, 104 expected");
    }
    // The server grows it to its size.
    TServerSharedMemoryRegion server(name_, 100);
    TClientSharedMemoryRegion client(name_, 100);
    static_cast<char*>(client.WithoutLock())[99] = 1;
}

// Processes and threads increment a counter with a read, a pause and a write: only mutual
// exclusion keeps every increment.
TEST_F(SharedMemoryTest, LockExcludesOtherProcessesAndThreads) {
    TServerSharedMemoryRegion server(name_, 8);
    constexpr int kProcesses = 3, kThreads = 2, kRounds = 150;
    auto work = [&] {
        TClientSharedMemoryRegion region(name_, 8);
        auto body = [&] {
            for (int i = 0; i < kRounds; ++i) {
                auto* counter = static_cast<volatile int32_t*>(region.Lock());
                int32_t v = *counter;
                std::this_thread::yield();
                *counter = v + 1;
                region.Unlock();
            }
        };
        std::thread others[kThreads - 1];
        for (auto& t : others) t = std::thread(body);
        body();
        for (auto& t : others) t.join();
    };
    pid_t pids[kProcesses - 1];
    for (auto& pid : pids) {
        pid = fork();
        if (pid == 0) {
            work();
            _exit(0);
        }
    }
    work();
    for (pid_t pid : pids) EXPECT_EQ(childExitCode(pid), 0);
    EXPECT_EQ(*static_cast<int32_t*>(server.WithoutLock()), kProcesses * kThreads * kRounds);
}

TEST_F(SharedMemoryTest, AKilledHolderDoesNotBlockTheNextLocker) {
    TServerSharedMemoryRegion server(name_, 8);
    int locked[2];
    ASSERT_EQ(pipe(locked), 0);
    pid_t holder = fork();
    if (holder == 0) {
        TClientSharedMemoryRegion region(name_, 8);
        region.Lock();
        notify(locked[1]);
        pause();
        _exit(0);
    }
    waitFor(locked[0]);
    EXPECT_EQ(*(static_cast<int32_t*>(server.WithoutLock()) - 1), holder);
    kill(holder, SIGKILL);
    EXPECT_EQ(childExitCode(holder), 128 + SIGKILL);
    auto* payload = static_cast<int32_t*>(server.Lock());  // the alarm fails the test if this hangs
    *payload = 1;
    EXPECT_EQ(*(payload - 1), getpid());
    server.Unlock();
    EXPECT_EQ(*(payload - 1), 0);
    close(locked[0]);
    close(locked[1]);
}

TEST_F(SharedMemoryTest, ALiveHolderKeepsTheLockUntilItUnlocks) {
    TServerSharedMemoryRegion server(name_, 8);
    int locked[2], release[2];
    ASSERT_EQ(pipe(locked), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t holder = fork();
    if (holder == 0) {
        TClientSharedMemoryRegion region(name_, 8);
        region.Lock();
        notify(locked[1]);
        waitFor(release[0]);
        region.Unlock();
        _exit(0);
    }
    waitFor(locked[0]);
    expectWaitsUntilReleased(server, [&] { notify(release[1]); });
    EXPECT_EQ(childExitCode(holder), 0);
    for (int fd : {locked[0], locked[1], release[0], release[1]}) close(fd);
}

TEST_F(SharedMemoryTest, AnotherThreadOfTheHoldingProcessWaits) {
    TServerSharedMemoryRegion server(name_, 8);
    server.Lock();
    // Our own process ID in the lock word is never taken for a dead owner.
    expectWaitsUntilReleased(server, [&] { server.Unlock(); });
}

}  // namespace
}  // namespace nc
