#include "foundation/UpdateSerials.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "foundation/DateTimeUtil.h"
#include "foundation/ServerProcs.h"
#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "platform/Exception.h"
#include "platform/SharedMemory.h"
#include "tests/support/Eventually.h"

namespace nc {
namespace {

// A region name and a data folder of the test's own: other programs of the machine may use the
// real table at the same time.
class UpdateSerialsTest : public ::testing::Test {
protected:
    void SetUp() override {
        name_ = "NC.UpdateSerials.test." + std::to_string(getpid()) + "." + std::to_string(counter_);
        dataDir_ = GetTempDir() + "serials-" + std::to_string(counter_++) + "/";
        ForceDirectoryPath(dataDir_);
        setenv("NC_DATA_DIR", dataDir_.c_str(), 1);
        SetUpdateSerialsRegionName(name_);
        alarm(60);
    }
    void TearDown() override {
        alarm(0);
        CloseUpdateSerials();
        shm_unlink(("/" + name_).c_str());
        shm_unlink(("/" + name_ + ".Wake").c_str());
        unsetenv("NC_DATA_DIR");
    }

    static std::vector<int32_t> table() {
        const int32_t* t = LockUpdateSerials();
        std::vector<int32_t> copy(t, t + UpdateSerialCount);
        UnlockUpdateSerials();
        return copy;
    }

    static std::string log() {
        std::ifstream f(GetLogFileName(), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    std::string name_, dataDir_;
    static inline int counter_ = 0;
};

void waitFor(int fd) {
    char c;
    if (read(fd, &c, 1) != 1) _exit(90);
}

void notify(int fd) {
    if (write(fd, "x", 1) != 1) _exit(91);
}

int childExitCode(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(UpdateSerialsTest, AReaderBeforeTheServerFailsThenSucceeds) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            GetDevicesUpdateSerial();
            FAIL() << "read a table nobody created";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Could not create shared memory file: No such file or directory (/dev/shm/" + name_ +
                                       "): the database server is not running");
        }
    }
    pid_t server = fork();
    if (server == 0) {
        CreateUpdateSerials();
        _exit(0);
    }
    ASSERT_EQ(childExitCode(server), 0);
    struct stat st{};
    ASSERT_EQ(stat(("/dev/shm/" + name_).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 120040);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_NO_THROW(GetDevicesUpdateSerial());
}

// Another process cuts the table short or removes it: the server notices (a touch of a table cut
// short finds zeros instead of ending in SIGBUS; a removed name shows at the next look at the file)
// and makes the table anew.
TEST_F(UpdateSerialsTest, ATableCutShortOrRemovedIsMadeAnewWithALogLine) {
    const std::string path = "/dev/shm/" + name_;
    const std::function<void()> damages[] = {
        [&] { ASSERT_EQ(truncate(path.c_str(), 0), 0); },
        [&] { ASSERT_EQ(truncate(path.c_str(), 4096), 0); },
        [&] { ASSERT_EQ(unlink(path.c_str()), 0); },
    };
    CreateUpdateSerials();
    for (const auto& damage : damages) {
        RenewDevicesUpdateSerial();
        damage();
        // A table cut short shows at the next touch, a removed name at the next look at the file.
        const auto madeAnew = [&] {
            RenewDevicesUpdateSerial();
            struct stat st{};
            return stat(path.c_str(), &st) == 0 && st.st_size == 120040;
        };
        EXPECT_TRUE(test::eventually(madeAnew, std::chrono::milliseconds(SharedMemoryFileCheckMs * 10)));
        RenewDevicesUpdateSerial();
        EXPECT_NO_THROW(GetEndpointsUpdateSerial());
        struct stat st{};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 120040);
    }
    const std::string text = log();
    size_t lines = 0;
    for (size_t at = 0; (at = text.find("Update serials: the shared table was cut short or removed", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 3u);
}

// The table cut short while a reader holds it: the touch finds zeros instead of ending in SIGBUS.
TEST_F(UpdateSerialsTest, ATableCutShortUnderAReaderDoesNotEndTheProcess) {
    CreateUpdateSerials();
    RenewDevicesUpdateSerial();
    int32_t* table = LockUpdateSerials();
    ASSERT_EQ(truncate(("/dev/shm/" + name_).c_str(), 0), 0);
    EXPECT_EQ(table[usDevices], 0);
    table[usEndpoints] = 7;
    EXPECT_EQ(table[usEndpoints], 7);
    UnlockUpdateSerials();
    RenewDevicesUpdateSerial();  // makes the table anew
    EXPECT_NE(log().find("Update serials: the shared table was cut short or removed by another process; made anew"),
              std::string::npos);
    struct stat st{};
    ASSERT_EQ(stat(("/dev/shm/" + name_).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 120040);
    // Not a guarded mapping: SIGBUS still ends the process (or whatever handled it before does).
    EXPECT_EXIT(
        {
            std::string other = "/dev/shm/" + name_ + ".other";
            FILE* f = std::fopen(other.c_str(), "w+");
            if (!f || ftruncate(fileno(f), 4096) != 0) _exit(3);
            auto* p = static_cast<volatile char*>(mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fileno(f), 0));
            unlink(other.c_str());
            (void)p[5000];
            _exit(0);
        },
        [](int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }, "");
}

TEST_F(UpdateSerialsTest, AServerStartChangesEverySerialAnotherProcessHolds) {
    CreateUpdateSerials();
    int read[2], restarted[2];
    ASSERT_EQ(pipe(read), 0);
    ASSERT_EQ(pipe(restarted), 0);
    pid_t reader = fork();
    if (reader == 0) {
        CloseUpdateSerials();  // a process of its own opens the region itself
        std::vector<int32_t> held = table();
        notify(read[1]);
        waitFor(restarted[0]);
        std::vector<int32_t> now = table();
        for (int32_t slot = 0; slot < UpdateSerialCount; ++slot)
            if (now[size_t(slot)] == held[size_t(slot)]) _exit(1);
        _exit(0);
    }
    waitFor(read[0]);
    CreateUpdateSerials();
    notify(restarted[1]);
    EXPECT_EQ(childExitCode(reader), 0);
    // Start values are four bytes from 0 to 126 each.
    std::vector<int32_t> values = table();
    for (int32_t v : values) {
        uint8_t bytes[4];
        std::memcpy(bytes, &v, 4);
        for (uint8_t b : bytes) ASSERT_LE(b, 126);
    }
    for (int fd : {read[0], read[1], restarted[0], restarted[1]}) close(fd);
}

TEST_F(UpdateSerialsTest, TwoProcessesSeeEachOthersChanges) {
    CreateUpdateSerials();
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    int32_t devices = GetDevicesUpdateSerial();
    int32_t endpoints = GetEndpointsUpdateSerial();
    pid_t child = fork();
    if (child == 0) {
        CloseUpdateSerials();
        int32_t seen = GetDevicesUpdateSerial();
        notify(toParent[1]);
        waitFor(toChild[0]);  // the parent renewed the devices serial
        if (GetDevicesUpdateSerial() == seen) _exit(1);
        RenewEndpointsUpdateSerial();
        notify(toParent[1]);
        _exit(0);
    }
    waitFor(toParent[0]);
    RenewDevicesUpdateSerial();
    EXPECT_NE(GetDevicesUpdateSerial(), devices);
    notify(toChild[1]);
    waitFor(toParent[0]);
    EXPECT_NE(GetEndpointsUpdateSerial(), endpoints);
    EXPECT_EQ(childExitCode(child), 0);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}

TEST_F(UpdateSerialsTest, AKilledLockHolderDoesNotBlockTheTable) {
    CreateUpdateSerials();
    int locked[2];
    ASSERT_EQ(pipe(locked), 0);
    pid_t holder = fork();
    if (holder == 0) {
        CloseUpdateSerials();
        LockUpdateSerials();
        notify(locked[1]);
        pause();
        _exit(0);
    }
    waitFor(locked[0]);
    kill(holder, SIGKILL);
    EXPECT_EQ(childExitCode(holder), 128 + SIGKILL);
    RenewScenesUpdateSerial();  // the alarm fails the test if this waits for ever
    close(locked[0]);
    close(locked[1]);
}

// Every cached read looks at a serial: readers may not queue behind the table's lock (another
// process renewing, or another thread), which sleeps between its tries.
TEST_F(UpdateSerialsTest, ReadersDoNotWaitForTheTablesLock) {
    CreateUpdateSerials();
    const int32_t before = GetDevicesUpdateSerial();
    LockUpdateSerials();
    std::atomic<bool> read{false};
    std::jthread reader([&] {
        EXPECT_EQ(GetDevicesUpdateSerial(), before);
        read = true;
    });
    EXPECT_TRUE(test::eventually([&] { return read.load(); }, std::chrono::seconds(5)));
    UnlockUpdateSerials();
    RenewDevicesUpdateSerial();
    EXPECT_NE(GetDevicesUpdateSerial(), before);
}

TEST_F(UpdateSerialsTest, RenewedValuesAreNewAndNeverNegative) {
    CreateUpdateSerials();
    int32_t previous = GetAlarmsUpdateSerial();
    for (int i = 0; i < 2000; ++i) {
        RenewAlarmsUpdateSerial();
        int32_t v = GetAlarmsUpdateSerial();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 2147483646);
        ASSERT_NE(v, previous);
        previous = v;
    }
}

// Renewals inside a transaction: only the renewing thread sees them until they are applied; a
// dropped transaction leaves the table as it was.
TEST_F(UpdateSerialsTest, RenewalsInsideATransactionMoveWhenItCommits) {
    CreateUpdateSerials();
    auto elsewhere = [] {
        int32_t v = 0;
        std::jthread([&] { v = GetDevicesUpdateSerial(); }).join();
        return v;
    };
    const int32_t start = GetDevicesUpdateSerial();

    BeginDeferredRenewals();
    RenewDevicesUpdateSerial();
    const int32_t pending = GetDevicesUpdateSerial();
    EXPECT_NE(pending, start);  // this thread's caches see the change
    EXPECT_EQ(elsewhere(), start);
    DropDeferredRenewals();
    EXPECT_EQ(GetDevicesUpdateSerial(), start);
    EXPECT_EQ(elsewhere(), start);

    BeginDeferredRenewals();
    RenewDevicesUpdateSerial();
    RenewDevicesUpdateSerial();
    const int32_t last = GetDevicesUpdateSerial();
    EXPECT_EQ(elsewhere(), start);
    ApplyDeferredRenewals();
    EXPECT_EQ(GetDevicesUpdateSerial(), last);
    EXPECT_EQ(elsewhere(), last);
    EXPECT_NE(last, start);

    RenewDevicesUpdateSerial();  // outside a transaction: at once
    EXPECT_NE(elsewhere(), last);
}

// A waiter sleeps on the change counter until a renewal of any process reaches the table; a
// rolled-back renewal never wakes it, a committed one does.
TEST_F(UpdateSerialsTest, AWaiterWakesOnRenewalsOfOtherProcessesAndCommitsOnly) {
    CreateUpdateSerials();
    uint32_t seen = UpdateSerialsChangeCount();
    BeginDeferredRenewals();
    RenewMacrosUpdateSerial();
    DropDeferredRenewals();
    EXPECT_FALSE(WaitUpdateSerialsChange(seen, 20));
    BeginDeferredRenewals();
    RenewMacrosUpdateSerial();
    EXPECT_EQ(UpdateSerialsChangeCount(), seen);
    ApplyDeferredRenewals();
    EXPECT_TRUE(WaitUpdateSerialsChange(seen, 0));

    int go[2];
    ASSERT_EQ(pipe(go), 0);
    seen = UpdateSerialsChangeCount();
    pid_t child = fork();
    if (child == 0) {
        waitFor(go[0]);
        RenewEndpointValuesUpdateSerial();
        _exit(0);
    }
    const uint64_t started = GetMillisecondTick();
    std::jthread renew([&] { notify(go[1]); });
    // Woken by the child, long before the time-out.
    EXPECT_TRUE(WaitUpdateSerialsChange(seen, 30000));
    EXPECT_LT(GetMillisecondTick() - started, 20000u);
    EXPECT_EQ(childExitCode(child), 0);
    renew.join();  // its write has returned before the descriptor goes
    for (int fd : go) close(fd);

    // A notification moves the counter without a serial.
    const int32_t values = GetEndpointValuesUpdateSerial();
    seen = UpdateSerialsChangeCount();
    NotifyUpdateSerialsWaiters();
    EXPECT_TRUE(WaitUpdateSerialsChange(seen, 0));
    EXPECT_EQ(GetEndpointValuesUpdateSerial(), values);
}

// A cache that renews its own serial learns whether anyone else moved it since it loaded, also
// when the other writer comes between its renewal and the commit.
TEST_F(UpdateSerialsTest, ARenewalTellsWhetherTheSerialWasStillTheCachesOwn) {
    CreateUpdateSerials();
    auto elsewhere = [](const std::function<void()>& f) { std::jthread(f).join(); };
    int32_t renewed = 0;

    int32_t loaded = GetUpdateSerial(usEndpointValues);
    EXPECT_TRUE(RenewUpdateSerialFrom(usEndpointValues, loaded, renewed));
    EXPECT_NE(renewed, loaded);
    EXPECT_EQ(GetEndpointValuesUpdateSerial(), renewed);
    elsewhere(RenewEndpointValuesUpdateSerial);
    EXPECT_FALSE(RenewUpdateSerialFrom(usEndpointValues, renewed, renewed));
    EXPECT_EQ(GetEndpointValuesUpdateSerial(), renewed);

    const struct {
        const char* name;
        bool otherWriterMeanwhile;
    } cases[] = {{"alone", false}, {"another writer before the commit", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        loaded = GetEndpointValuesUpdateSerial();
        BeginDeferredRenewals();
        EXPECT_TRUE(RenewUpdateSerialFrom(usEndpointValues, loaded, renewed));
        const int32_t first = renewed;
        EXPECT_TRUE(RenewUpdateSerialFrom(usEndpointValues, first, renewed));  // the pending value counts
        EXPECT_FALSE(RenewUpdateSerialFrom(usEndpointValues, first, renewed));
        if (c.otherWriterMeanwhile) elsewhere(RenewEndpointValuesUpdateSerial);
        ApplyDeferredRenewals();
        int32_t seen = 0;
        elsewhere([&] { seen = GetEndpointValuesUpdateSerial(); });
        EXPECT_EQ(GetEndpointValuesUpdateSerial(), seen);
        EXPECT_EQ(seen == renewed, !c.otherWriterMeanwhile);
        EXPECT_NE(seen, loaded);
    }
    EXPECT_THROW(GetUpdateSerial(UpdateSerialCount), Exception);
    EXPECT_THROW(RenewUpdateSerialFrom(-1, 0, renewed), Exception);
}

// Each renewer moves its own slot and no other.
TEST_F(UpdateSerialsTest, EachRenewerOwnsItsSlot) {
    CreateUpdateSerials();
    const struct {
        const char* name;
        std::function<void()> renew;
        int32_t slot;
    } cases[] = {
        {"plans", RenewPlansUpdateSerial, 0},
        {"plan 5", [] { RenewPlanUpdateSerial(5); }, 5},
        {"plan 9999", [] { RenewPlanUpdateSerial(9999); }, 9999},
        {"plan objects 5", [] { RenewPlanObjectsUpdateSerial(5); }, 10005},
        {"plan cameras 5", [] { RenewPlanCamerasUpdateSerial(5); }, 20005},
        {"plan cameras 9999", [] { RenewPlanCamerasUpdateSerial(9999); }, 29999},
        {"devices", RenewDevicesUpdateSerial, 30001},
        {"endpoints", RenewEndpointsUpdateSerial, 30002},
        {"endpoint values", RenewEndpointValuesUpdateSerial, 30003},
        {"macros", RenewMacrosUpdateSerial, 30004},
        {"scenes", RenewScenesUpdateSerial, 30005},
        {"video devices", RenewVideoDevicesUpdateSerial, 30006},
        {"users", RenewUsersUpdateSerial, 30007},
        {"alarms", RenewAlarmsUpdateSerial, 30008},
    };
    for (const auto& c : cases) {
        std::vector<int32_t> before = table();
        c.renew();
        std::vector<int32_t> after = table();
        for (int32_t slot = 0; slot < UpdateSerialCount; ++slot)
            ASSERT_EQ(after[size_t(slot)] != before[size_t(slot)], slot == c.slot) << c.name << ", slot " << slot;
    }
}

TEST_F(UpdateSerialsTest, ReadersReturnTheirSlots) {
    CreateUpdateSerials();
    int32_t* t = LockUpdateSerials();
    for (int32_t slot = 0; slot < UpdateSerialCount; ++slot) t[slot] = slot;
    UnlockUpdateSerials();
    int32_t plan, objects, cameras;
    GetPlanUpdateSerials(5, plan, objects, cameras);
    EXPECT_EQ(std::vector<int32_t>({plan, objects, cameras}), std::vector<int32_t>({5, 10005, 20005}));
    EXPECT_EQ(GetDevicesUpdateSerial(), 30001);
    EXPECT_EQ(GetEndpointsUpdateSerial(), 30002);
    EXPECT_EQ(GetEndpointValuesUpdateSerial(), 30003);
    EXPECT_EQ(GetMacrosUpdateSerial(), 30004);
    EXPECT_EQ(GetScenesUpdateSerial(), 30005);
    EXPECT_EQ(GetVideoDevicesUpdateSerial(), 30006);
    EXPECT_EQ(GetUsersUpdateSerial(), 30007);
    EXPECT_EQ(GetAlarmsUpdateSerial(), 30008);
    int32_t endpoints, macros, scenes, values;
    GetMobileUpdateSerials(endpoints, macros, scenes, values);
    EXPECT_EQ(std::vector<int32_t>({endpoints, macros, scenes, values}),
              std::vector<int32_t>({30002, 30004, 30005, 30003}));
}

TEST_F(UpdateSerialsTest, PlanIDsWithoutSlotsAreRefusedWithALogLine) {
    CreateUpdateSerials();
    std::vector<int32_t> before = table();
    for (int32_t planID : {10000, 20001, -1, 0}) {
        RenewPlanUpdateSerial(planID);
        RenewPlanObjectsUpdateSerial(planID);
        RenewPlanCamerasUpdateSerial(planID);
        int32_t plan = 1, objects = 1, cameras = 1;
        GetPlanUpdateSerials(planID, plan, objects, cameras);
        EXPECT_EQ(plan | objects | cameras, 0) << planID;
    }
    EXPECT_EQ(table(), before);
    std::string text = log();
    EXPECT_NE(text.find("Update serials: plan ID 10000 refused, it must lie between 1 and 9999\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("plan ID -1 refused"), std::string::npos);
}

}  // namespace
}  // namespace nc
