/*
 * Exercises the data layer against a real database file: how the connection opens and logs, what a
 * fresh data folder holds, the file's permissions, when cached rows are dropped, and which thread
 * may call in. GetDatabase opens the connection on demand and returns the open one afterwards, so
 * tests call CloseDatabase first when they need a new open. The data functions answer from caches
 * in front of the file, and several tests tell the two apart by changing one without the other.
 */
#include "dbserver/data/Database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "DataLayerFixture.h"
#include "dbserver/data/Devices.h"
#include "dbserver/data/EndpointValues.h"
#include "dbserver/data/Endpoints.h"
#include "dbserver/data/Users.h"
#include "foundation/ServerProcs.h"
#include "platform/MainLoop.h"
#include "tests/support/TestThread.h"

namespace nc::test {
namespace {

using DatabaseTest = DataLayerTest;

TEST_F(DatabaseTest, TheSynchronousSettingChoosesTheModeAndItsLogLine) {
    struct Case {
        bool synchronous;
        const char* line;
        int64_t pragma;  // FULL (2): each commit on disk; NORMAL (1): the log is synced at checkpoints only
    };
    for (const Case& c : {Case{true, "DBServer: Database opened in SYNCHRONOUS mode", 2},
                          Case{false, "DBServer: Database opened in ASYNCHRONOUS mode", 1}}) {
        SCOPED_TRACE(c.line);
        CloseDatabase();
        // Written while the database is closed, because the mode is picked up by the open that
        // GetDatabase performs below.
        WriteDatabaseSynchronous(c.synchronous);
        // The day's log may already hold this line from earlier opens, so the checks count
        // relative to this number: one more after the first open, two more after the reopen.
        size_t before = occurrences(todaysLog(), c.line);
        EXPECT_EQ(GetDatabase().GetTableInteger("PRAGMA synchronous"), c.pragma);
        EXPECT_TRUE(IsDatabaseOpen());
        GetDatabase();  // the same connection: no second line
        EXPECT_EQ(occurrences(todaysLog(), c.line), before + 1);
        CloseDatabase();
        EXPECT_FALSE(IsDatabaseOpen());
        GetDatabase();
        EXPECT_EQ(occurrences(todaysLog(), c.line), before + 2);
    }
}

TEST_F(DatabaseTest, AFreshDataFolderServesTheBuiltInUsersAndGroups) {
    std::vector<DB_SystemUser> users = data::GetUsers();
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].UserID, "Admin");
    EXPECT_EQ(users[0].FullName, "Nidora system administrator");
    EXPECT_EQ(users[0].Groups, (std::vector<std::string>{"Admins", "AllUsers"}));
    EXPECT_EQ(users[1].UserID, "Anonymous");
    EXPECT_EQ(users[1].FullName, "Anonymous login");
    EXPECT_EQ(users[1].Groups, std::vector<std::string>{"AllUsers"});
    std::vector<DB_SystemGroup> groups = data::GetSystemGroups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].GroupID, "Admins");
    EXPECT_EQ(groups[1].GroupID, "AllUsers");
    EXPECT_FALSE(GetSQLiteVersion().empty());
}

TEST_F(DatabaseTest, TheFileIsCreatedPrivate) {
    CloseDatabase();
    std::string file = MainDatabaseFileName();
    // The file has to be gone, or the open below would reuse it and the check would see the old
    // permissions.
    ASSERT_EQ(unlink(file.c_str()), 0);
    GetDatabase();
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode; 0600 leaves read and write for the owner and
    // nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A call that raises is rolled back by the data service; no cache may keep what it wrote.
TEST_F(DatabaseTest, ARolledBackCallLeavesNoCacheWithItsData) {
    int32_t device = addDevice();
    int32_t endpoint = addEndpoint(device, etAppliance);
    // Loaded before the call.
    ASSERT_EQ(data::GetDevices().size(), 1u);
    ASSERT_EQ(data::GetEndpoints().size(), 1u);
    ASSERT_EQ(data::GetEndpointValueStr(endpoint, EndpointValueType::evtDim), "");

    // The write step runs inside the transaction, checkGone after its rollback, when the reads
    // must match the state from before the write.
    struct Case {
        const char* name;
        std::function<void()> write;
        std::function<void()> checkGone;
    };
    const std::vector<Case> cases = {
        {"device", [] { data::StoreDevice(DB_Device{.Description = "new"}); }, [] { EXPECT_EQ(data::GetDevices().size(), 1u); }},
        {"endpoint description",
         [&] {
             // Changes a copy of the stored row, so the description is the only field that differs
             // when it is written back.
             DB_Endpoint e = data::GetEndpoint(endpoint);
             e.Description = "renamed";
             data::StoreEndpoint(e);
         },
         [&] { EXPECT_EQ(data::GetEndpoints().front().Description, "endpoint"); }},
        {"endpoint value", [&] { data::SetEndpointValueStr(endpoint, EndpointValueType::evtDim, "40"); },
         [&] {
             EXPECT_EQ(data::GetEndpointValueStr(endpoint, EndpointValueType::evtDim), "");
             EXPECT_TRUE(data::GetEndpointValues().empty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db().BeginTransaction();
        c.write();
        // The same call read it back: the caches now hold it.
        data::GetDevices();
        data::GetEndpoints();
        data::GetEndpointValues();
        db().Rollback();
        c.checkGone();
    }
}

TEST_F(DatabaseTest, ARollbackWithoutChangesKeepsTheCaches) {
    int32_t device = addDevice();
    int32_t endpoint = addEndpoint(device, etDimmer);
    data::SetEndpointValueStr(endpoint, EndpointValueType::evtDim, "10");
    // Behind the cache's back: only a reload would show it.
    db().BeginTransaction();
    // Plain SQL bypasses the data functions, so after the commit the file holds 99 while the cache
    // still holds 10. Reading 10 after the empty transaction's rollback therefore proves that the
    // cache was kept.
    db().ExecSQL("UPDATE EndpointValues SET Value = '99'");
    db().Commit();
    db().BeginTransaction();
    EXPECT_EQ(data::GetEndpointValueStr(endpoint, EndpointValueType::evtDim), "10");
    db().Rollback();
    EXPECT_EQ(data::GetEndpointValueStr(endpoint, EndpointValueType::evtDim), "10");
    // Closing forgets it all: the file may come back from a restore.
    CloseDatabase();
    EXPECT_EQ(data::GetEndpointValueStr(endpoint, EndpointValueType::evtDim), "99");
}

TEST_F(DatabaseTest, OnlyTheMainThreadReachesTheDatabase) {
    TMainLoop loop;
    TMainLoop::setMain(&loop);
    // Opens the connection on the main thread first, so the refusals below concern the calling
    // thread and not a failed open.
    EXPECT_NO_THROW(GetDatabase());
    std::string error;
    test::TTestThread other([&] {
        // Each call has its own try block, so one refusal does not stop the rest, and a call that
        // gets through leaves "ran; " in the text and fails the comparison.
        for (const auto& call : std::vector<std::function<void()>>{[] { GetDatabase(); }, [] { data::GetEndpointValues(); },
                                                                    [] { data::GetDevices(); }, [] { MeteringDatabase(); }}) {
            try {
                call();
                error += "ran; ";
            } catch (const Exception& e) {
                error += e.Message() + "; ";
            }
        }
    });
    // The join must come before error is read: the other thread appends to it without a lock.
    other.join();
    // The loop is a local object, so the global pointer is cleared before it goes out of scope.
    TMainLoop::setMain(nullptr);
    std::string refused = "The database can only be used from the main thread; ";
    EXPECT_EQ(error, refused + refused + refused + refused);
}

}  // namespace
}  // namespace nc::test
