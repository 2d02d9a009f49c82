#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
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
#include <vector>

#include "platform/Exception.h"
#include "tests/support/Eventually.h"
#include "tests/support/InChild.h"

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

constexpr uid_t Nobody = 65534;

// In a forked child: goes on as the user nobody, or ends.
void becomeNobody() {
    if (setgroups(0, nullptr) != 0 || setresgid(Nobody, Nobody, Nobody) != 0 || setresuid(Nobody, Nobody, Nobody) != 0)
        _exit(90);
}

// What body returns, run in a child process as the user nobody (the test runs as root).
std::string asNobody(const std::function<std::string()>& body) {
    return test::SaidInChild([&] {
        becomeNobody();
        return body();
    });
}

// How often a thread of this process has given up the processor (each pause between two attempts at
// a lock is one); -1 once it has ended.
long voluntarySwitches(pid_t tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    return -1;
}

// A child process that runs before() (which may take a region's lock), tells, and then waits to be
// killed, stopped when asked.
pid_t holdingChild(const std::function<void()>& before, bool stop = false) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test that fails by its alarm leaves no holder behind
        before();
        notify(ready[1]);
        if (stop) raise(SIGSTOP);
        for (;;) pause();
    }
    waitFor(ready[0]);
    close(ready[0]);
    close(ready[1]);
    return child;
}

void endHolder(pid_t child) {
    kill(child, SIGKILL);
    EXPECT_EQ(childExitCode(child), 128 + SIGKILL);
}

// A locker on another thread gets the lock only after release() has run: it is seen pausing after
// more than one attempt that failed, then gets the lock once released.
void expectWaitsUntilReleased(TSharedMemoryRegion& region, const std::function<void()>& release) {
    region.SetLockTakeOverMs(-1);  // however long the machine takes to show the waiter pausing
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
    TServerSharedMemoryRegion rootsOwn(name_, 100);
    const std::string other = name_ + ".nobody";
    const std::string said = asNobody([&] {
        std::string text;
        for (int attempt = 0; attempt < 3; ++attempt) {
            try {
                if (attempt == 0) TServerSharedMemoryRegion opened(name_, 100);
                if (attempt == 1) TServerSharedMemoryRegion::CreateFresh(name_, 100, [](TSharedMemoryRegion&) {});
                if (attempt == 2) TServerSharedMemoryRegion own(other, 100);  // nobody's own, for the removal
            } catch (const std::exception& e) {
                text += std::string(e.what()) + "\n";
            }
        }
        return text;
    });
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

// A name in /dev/shm that another account made, or that other accounts may write, is never used:
// its maker could change what the suite's programs read or hold its lock for ever. Opening it is
// refused with its owner named; making the region replaces it where this user may remove it (root).
TEST_F(SharedMemoryTest, NamesOthersMadeOrMayWriteAreRefusedOrMadeAnew) {
    if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    const std::string path = "/dev/shm/" + name_;
    auto plant = [&](uid_t uid, mode_t mode) {
        const int fd = shm_open(("/" + name_).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 104), 0);
        ASSERT_EQ(pwrite(fd, "\x07\0\0\0planted", 11, 0), 11);
        ASSERT_EQ(fchown(fd, uid, uid), 0);
        ASSERT_EQ(fchmod(fd, mode), 0);
        close(fd);
    };
    struct TCase {
        const char* what;
        std::function<void()> make;
        std::string reason;  // in the refusal's brackets, after the file
    };
    const std::string others = " belongs to " + UserNameOf(Nobody) + ", this program runs as root: remove the file as root";
    const std::vector<TCase> cases = {
        {"another user's, that every user may write", [&] { plant(Nobody, 0666); }, others},
        {"another user's, for its group", [&] { plant(Nobody, 0660); }, others},
        {"our own, that every user may write", [&] { plant(0, 0666); },
         " may be written by other users (mode 0666) or is no file: remove it"},
        {"our own, that another group may write", [&] { plant(0, 0620); ASSERT_EQ(chown(path.c_str(), 0, Nobody), 0); },
         " may be written by other users (mode 0620) or is no file: remove it"},
        {"a link to a region of ours", [&] {
             TServerSharedMemoryRegion target(name_ + ".target", 100);
             ASSERT_EQ(symlink((path + ".target").c_str(), path.c_str()), 0);
             ASSERT_EQ(lchown(path.c_str(), Nobody, Nobody), 0);
         }, others},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        try {
            TClientSharedMemoryRegion client(name_, 100);
            ADD_FAILURE() << "opened";
        } catch (const ESharedMemoryFile& e) {
            EXPECT_EQ(e.Message(), "Could not create shared memory file: Permission denied (" + path + c.reason + ")");
            EXPECT_EQ(e.Error(), EACCES);
        }
        {
            TServerSharedMemoryRegion server(name_, 100);
            EXPECT_EQ(server.Replaced(), path + ", made by " + (c.reason == others ? UserNameOf(Nobody) : "root"));
            struct stat st{};
            ASSERT_EQ(lstat(path.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_uid, 0u);
            EXPECT_EQ(st.st_mode & 07777, 0660u);
            const auto* bytes = static_cast<const uint8_t*>(server.WithoutLock()) - 4;
            for (int i = 0; i < 104; ++i) ASSERT_EQ(bytes[i], 0) << i;
            TClientSharedMemoryRegion client(name_, 100);  // now ours
            EXPECT_EQ(client.Replaced(), "");
        }
        ASSERT_EQ(shm_unlink(("/" + name_).c_str()), 0);
        shm_unlink(("/" + name_ + ".target").c_str());
        c.make();
        {
            TSharedWakeWord word(name_);  // made anew as well
            word.Bump();
            EXPECT_EQ(word.Value(), 1u);
        }
        struct stat st{};
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0660u);
        ASSERT_EQ(shm_unlink(("/" + name_).c_str()), 0);
        shm_unlink(("/" + name_ + ".target").c_str());
    }

    // A user who may not remove the name (any but root, in the sticky /dev/shm) is refused: a
    // region root made that every user may write, and one that nobody may not even open.
    plant(0, 0666);
    const std::string refused = "Could not create shared memory file: Permission denied (" + path + " belongs to root, this program runs as " +
                                UserNameOf(Nobody) + ": remove the file as root)";
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        EXPECT_EQ(asNobody([&]() -> std::string {
                      if (which == 0) TClientSharedMemoryRegion client(name_, 100);
                      if (which == 1) TServerSharedMemoryRegion server(name_, 100);
                      if (which == 2) TSharedWakeWord word(name_);
                      return "used";
                  }),
                  refused);
    }
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u) << "left as it was";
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

// Lock words that hold no live owner of ours hold nothing: a holder that ended but was never reaped
// (a zombie keeps its ID), and a process ID of another user's process (nobody of ours wrote it; an ID
// that came back for another program, or a value written by hand). Lock takes the lock at once (the
// alarm fails the test if it hangs), TryLock too.
TEST_F(SharedMemoryTest, AZombieOrAnotherUsersProcessInTheLockWordHoldsNothing) {
    TServerSharedMemoryRegion server(name_, 8);
    auto* word = static_cast<int32_t*>(server.WithoutLock()) - 1;
    const pid_t zombie = fork();
    if (zombie == 0) {
        TClientSharedMemoryRegion region(name_, 8);
        region.Lock();
        _exit(0);
    }
    ASSERT_TRUE(test::eventually([&] {
        siginfo_t info{};
        return waitid(P_PID, zombie, &info, WEXITED | WNOWAIT) == 0;  // ended, not reaped
    }));
    EXPECT_EQ(*word, zombie);
    EXPECT_EQ(server.TryLock(0), server.WithoutLock());
    EXPECT_EQ(*word, getpid());
    server.Unlock();
    EXPECT_EQ(childExitCode(zombie), 0);

    if (geteuid() != 0) return;
    const pid_t other = holdingChild(becomeNobody);
    *word = other;
    int32_t* payload = static_cast<int32_t*>(server.Lock());
    EXPECT_EQ(payload, server.WithoutLock());
    EXPECT_EQ(*word, getpid());
    server.Unlock();
    endHolder(other);
}

// An owner of ours that is alive but keeps the lock (stopped here) loses it to Lock after the
// take-over time, which is reported; TryLock never takes it over.
TEST_F(SharedMemoryTest, AnOwnerThatKeepsTheLockLosesItToLockAfterTheTakeOverTime) {
    TServerSharedMemoryRegion server(name_, 8);
    const pid_t stopped = holdingChild([this] { TClientSharedMemoryRegion(name_, 8).Lock(); }, true);
    EXPECT_EQ(server.TryLock(20), nullptr);
    std::vector<int32_t> takenFrom;
    server.OnLockTakenOver = [&](int32_t owner) { takenFrom.push_back(owner); };
    server.SetLockTakeOverMs(100);
    EXPECT_EQ(server.Lock(), server.WithoutLock());
    EXPECT_EQ(takenFrom, std::vector<int32_t>{stopped});
    EXPECT_EQ(*(static_cast<int32_t*>(server.WithoutLock()) - 1), getpid());
    server.Unlock();
    endHolder(stopped);
}

// An owner that kept the lock past the take-over time and lost it lets go of nothing when it goes
// on: the process that took the lock over keeps it, and a third locker finds it held.
TEST_F(SharedMemoryTest, ALateUnlockAfterATakeOverLeavesTheNewHoldersLock) {
    TServerSharedMemoryRegion server(name_, 8);
    int locked[2], resume[2];
    ASSERT_EQ(pipe(locked), 0);
    ASSERT_EQ(pipe(resume), 0);
    const pid_t late = fork();
    if (late == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        TClientSharedMemoryRegion region(name_, 8);
        region.Lock();
        notify(locked[1]);
        waitFor(resume[0]);  // stalled past the take-over
        _exit(region.Unlock() ? 1 : 0);
    }
    waitFor(locked[0]);
    std::vector<int32_t> takenFrom;
    server.OnLockTakenOver = [&](int32_t owner) { takenFrom.push_back(owner); };
    server.SetLockTakeOverMs(50);
    ASSERT_EQ(server.Lock(), server.WithoutLock());
    EXPECT_EQ(takenFrom, std::vector<int32_t>{late});
    notify(resume[1]);
    EXPECT_EQ(childExitCode(late), 0) << "the late Unlock says it let go of nothing";
    const auto* word = static_cast<int32_t*>(server.WithoutLock()) - 1;
    EXPECT_EQ(*word, getpid());
    const pid_t third = fork();
    if (third == 0) _exit(TClientSharedMemoryRegion(name_, 8).TryLock(0) ? 1 : 0);
    EXPECT_EQ(childExitCode(third), 0) << "a third locker got the lock the taker holds";
    EXPECT_TRUE(server.Unlock());
    EXPECT_EQ(*word, 0);
    EXPECT_FALSE(server.Unlock()) << "nothing held";
    for (int fd : {locked[0], locked[1], resume[0], resume[1]}) close(fd);
}

// A stop request (SIGTERM waiting for the main loop's signalfd) ends a wait for the lock at once,
// however long the owner keeps it.
TEST_F(SharedMemoryTest, AStopRequestEndsTheWaitForTheLock) {
    TServerSharedMemoryRegion server(name_, 8);
    server.SetLockTakeOverMs(-1);
    const pid_t keeping = holdingChild([this] { TClientSharedMemoryRegion(name_, 8).Lock(); });
    sigset_t term, previous;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &previous), 0);
    ASSERT_EQ(pthread_kill(pthread_self(), SIGTERM), 0);  // waits, blocked, as it does for a signalfd
    EXPECT_EQ(test::raised([&] { server.Lock(); }),
              "Could not lock shared memory /dev/shm/" + name_ + ": the program stops");
    EXPECT_EQ(server.TryLock(-1), nullptr);
    const timespec none{0, 0};
    EXPECT_EQ(sigtimedwait(&term, nullptr, &none), SIGTERM);
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &previous, nullptr), 0);
    endHolder(keeping);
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
