#include "dbserver/data/DatabaseUpgrade.h"

#include <gmock/gmock.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/dbserver/DataLayerFixture.h"
#include "tests/support/SqliteShell.h"

namespace nc::test {
namespace {

const char* const kFixtures = NC_SOURCE_DIR "/tests/system/legacy_databases.py";
const char* const kLegacyFiles[] = {"DeviceStatus.dat", "Ext_TTH.ini", "TTH.1", "TTH.cfg"};

// Every table and view with its columns as SQLite sees them, without the indexes the start-up adds
// after the upgrade.
const char* const kColumns =
    "SELECT m.type, m.name, p.cid, p.name, p.type, p.\"notnull\", p.pk FROM sqlite_master AS m, "
    "pragma_table_info(m.name) AS p WHERE m.type IN ('table', 'view') ORDER BY m.name, p.cid;";

class DatabaseUpgradeTest : public DataLayerTest {
protected:
    std::string mainFile() const { return dataDir_ + "NidoraCore.sqlite"; }
    std::string meteringFile() const { return dataDir_ + "NCMetering.sqlite"; }

    static void closeAll() {
        CloseDatabase();
        CloseMeteringDatabase();
        CloseSetupIni();
    }

    // The home in one of its forms, written by Python's sqlite3 into the data folder; the current form
    // fills databases the server's own code created.
    void build(const std::string& form) {
        closeAll();
        for (const std::string& file : {mainFile(), meteringFile(), dataDir_ + "Setup.ini"}) unlink(file.c_str());
        if (form == "current") CreateDatabases(dataDir_);
        TCaptureResult r = RunCapture({"/usr/bin/python3", kFixtures, form, dataDir_}, 60000);
        ASSERT_EQ(r.exitCode, 0) << r.output << r.error;
    }

    // The data folder's files (not its logs), kept in the folder beside it and put back.
    void keepFiles() {
        namespace fs = std::filesystem;
        fs::remove_all(keptDir());
        fs::create_directories(keptDir());
        for (const auto& entry : fs::directory_iterator(dataDir_))
            if (entry.is_regular_file()) fs::copy_file(entry.path(), keptDir() + entry.path().filename().string());
    }
    void restoreFiles() {
        namespace fs = std::filesystem;
        closeAll();
        for (const auto& entry : fs::directory_iterator(dataDir_))
            if (entry.is_regular_file()) fs::remove(entry.path());
        for (const auto& entry : fs::directory_iterator(keptDir()))
            fs::copy_file(entry.path(), dataDir_ + entry.path().filename().string());
    }
    std::string keptDir() const { return root_ + "kept/"; }

    static void upgrade() {
        data::UpgradeDatabase();
        closeAll();
    }

    std::string legacyFilesLeft() const {
        std::string left;
        for (const char* name : kLegacyFiles)
            if (FileExists(dataDir_ + name)) left += std::string(name) + " ";
        return left;
    }

    // What a check names: a statement on either database, a setting or the legacy files.
    std::string observe(const std::string& what) {
        closeAll();
        if (what == "setting:AutoPlanID") return std::to_string(ReadAutoPlanID());
        if (what == "setting:NotificationSubject") return ReadNotificationSubject();
        if (what == "files:legacy") return legacyFilesLeft();
        if (what.starts_with("metering:")) return SqliteOutput(meteringFile(), {what.substr(9)});
        return SqliteOutput(mainFile(), {what});
    }

    // Everything the upgrade may change: schema and rows of both databases, its settings and files.
    std::string snapshot() {
        closeAll();
        return SqliteOutput(mainFile(), {".schema", ".dump"}) + "-- metering\n" +
               SqliteOutput(meteringFile(), {".schema", ".dump"}) + "-- settings\n" +
               observe("setting:AutoPlanID") + "|" + observe("setting:NotificationSubject") + "|" + legacyFilesLeft();
    }

    static size_t upgradeLines() { return occurrences(todaysLog(), "Database upgrade step"); }
};

struct TCase {
    const char* name;
    const char* form;
    std::string setup;  // statements run on the main database before the upgrade
    std::vector<std::pair<std::string, std::string>> expected;  // observe() -> its result
};

const std::string kFifteenHundredAlarms =
    "DELETE FROM Alarms; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
    "INSERT INTO Alarms (AlarmID, Details) SELECT i, 'alarm' FROM n;";
const std::string kSirenAtAddress2 =
    "INSERT INTO Endpoints (EndpointID, EndpointName, Address, EndpointType, Functional, OnImageType, OffImageType, "
    "DeviceID, Capabilities) VALUES (10, 'Siren', '2', 1, 1, 'gif', 'gif', 4, 0);";

const TCase kCases[] = {
    {"OldMacrosGetRunForever0AndSkipOnErrors1", "oldest", "",
     {{"SELECT MacroID, RunForever, SkipOnErrors FROM Macros ORDER BY MacroID;", "1|0|1\n2|0|1\n3|0|1\n"}}},
    {"MacrosThatHaveTheirFlagsKeepThem", "middle", "",
     {{"SELECT MacroID, AllowInteractiveRun, AllowInteractiveScheduling, RunForever, SkipOnErrors FROM Macros "
       "ORDER BY MacroID;",
       "1|0|0|0|1\n2|1|0|0|1\n3|1|1|0|1\n"}}},
    {"OnlyMacrosWithoutTriggersMayBeRunFromTheApps", "oldest", "",
     {{"SELECT MacroID, AllowInteractiveRun, AllowInteractiveScheduling FROM Macros ORDER BY MacroID;",
       "1|0|0\n2|1|0\n3|1|0\n"}}},
    {"AlarmsFromTheLargestIdMinus1000Stay", "middle", kFifteenHundredAlarms,
     {{"SELECT COUNT(*), MIN(AlarmID), MAX(AlarmID) FROM Alarms;", "1001|500|1500\n"}}},
    {"NamedGroupsAreNumberedInTableOrderAndItemsOrderedByNameAcrossGroups", "middle", "",
     {{"SELECT GroupID, GroupName FROM Groups ORDER BY GroupID;", "1|Outside\n2|Downstairs\n"},
      // Evening, Garden camera | Hall light, Lights off, Meter.
      {"SELECT \"Order\", GroupID, ItemType, ItemID FROM GroupItems ORDER BY \"Order\";",
       "1|1|1|1\n2|1|0|3\n3|2|0|1\n4|2|2|2\n5|2|0|2\n"},
      {"SELECT name FROM sqlite_master WHERE name IN ('EndpointGroups', 'SceneGroups', 'MacroGroups');", ""}}},
    {"TheEndpointsGroupNamesBecomeGroups", "oldest", "",
     {{"SELECT GroupID, GroupName FROM Groups ORDER BY GroupID;", "1|Downstairs\n2|Outside\n"},
      {"SELECT \"Order\", GroupID, ItemType, ItemID FROM GroupItems ORDER BY \"Order\";", "1|2|0|3\n2|1|0|1\n3|1|0|2\n"},
      {"SELECT COUNT(*) FROM pragma_table_info('Endpoints') WHERE name = 'GroupName';", "0\n"},
      {"SELECT name FROM sqlite_master WHERE name IN ('EP2', 'EndpointGroups', 'SceneGroups', 'MacroGroups');", ""}}},
    {"AnAlarmPartitionTurnsItsEndpointIntoThePartitionAndASecondOneMakesAnEndpoint", "oldest", "",
     {{"SELECT EndpointID, DeviceID, Address, EndpointName, ObjectID FROM Endpoints WHERE DeviceID = 4 ORDER BY 1;",
       "4|4|1|Ground floor|zone1\n7|4|2|Garage|zone2\n"},
      {"SELECT EndpointID, Value FROM EndpointValues WHERE ValueID = 48 ORDER BY 1;", "4|1\n7|2\n"},
      {"SELECT COUNT(*) FROM sqlite_master WHERE name = 'AlarmPartitions';", "0\n"}}},
    {"ANewPartitionEndpointTakesTheNextFreeAddress", "oldest", kSirenAtAddress2,
     {{"SELECT EndpointID, Address, EndpointName FROM Endpoints WHERE DeviceID = 4 ORDER BY 1;",
       "4|1|Ground floor\n10|2|Siren\n11|3|Garage\n"}}},
    {"APartitionNumberTheDeviceHasAlreadyMakesNoEndpoint", "oldest", "INSERT INTO EndpointValues VALUES (4, 48, '2');",
     {{"SELECT EndpointID, Address, EndpointName FROM Endpoints WHERE DeviceID = 4 ORDER BY 1;",
       "4|1|Panel\n7|2|Ground floor\n"},
      {"SELECT EndpointID, Value FROM EndpointValues WHERE ValueID = 48 ORDER BY 1;", "4|2\n7|1\n"}}},
    // Hashes from Python's hashlib: Base64 of SHA-1 of the UTF-16LE password.
    {"PasswordsInTheClearAreHashedAndStoredHashesKept", "oldest", "",
     {{"SELECT UserID, Password FROM SystemUsers ORDER BY UserID;",
       "admin|mt4HJVdyhJJ1JjJu9CQfZkGsOU8=\n"     // "secret"
       "Anonymous|\n"                            // empty stays empty
       "bob|PnP50Hy2Wgxx31GzkC3j0GfGRPI=\n"       // 24 Base64 characters, yet in the clear
       "carol|YX5OTMHe2vyNkolB8aXVAmOGGjA=\n"     // a stored hash
       "eve|QQo5dTnJENEtddUXi0RkdBNNRtA=\n"       // 28 characters ending "==": no SHA-1 digest
       "frank|cPBYYxiQj/rj8hx2jdL+NCy0QZo=\n"}}}, // 28 characters, but no encoding of 20 bytes
    {"WithNoPlansMyHomeIsMadeTheDefault", "oldest",
     "DELETE FROM Plans; DELETE FROM sqlite_sequence WHERE name = 'Plans';",
     {{"SELECT PlanID, PlanName, Width, Height, \"Default\" FROM Plans;", "1|My home|1024|768|1\n"},
      {"setting:AutoPlanID", "1"}}},
    {"MyHomeJoinsAnExistingPlanWhichBecomesTheDefault", "oldest", "",
     {{"SELECT PlanID, PlanName, \"Default\" FROM Plans ORDER BY PlanID;", "1|Ground floor|1\n2|My home|0\n"},
      {"setting:AutoPlanID", "2"}}},
    {"PanAndTiltMoveFromThePlanObjectToTheCamera", "oldest", "",
     {{"SELECT PlanObjectID, ParameterName, Value FROM PlanObjectParameters ORDER BY 1, 2;", "1|EnablePanTilt|1\n"},
      {"SELECT ParameterName, Value FROM EndpointParameters WHERE EndpointID = 3;", "MotionInvertH|1\n"},
      {"SELECT Capabilities FROM Endpoints WHERE EndpointID = 3;", "524288\n"}}},
    {"OldestSmallRepairs", "oldest", "",
     {{"SELECT EndpointID, EndpointType, Capabilities FROM Endpoints WHERE EndpointID IN (1, 2, 5) ORDER BY 1;",
       "1|1|3\n2|17|528482304\n5|8|256\n"},
      {"SELECT EndpointID, ValueID FROM EndpointValues ORDER BY 1, 2;", "1|1\n4|48\n7|48\n"},
      {"SELECT ParameterName FROM EndpointParameters WHERE EndpointID = 1;", "Colour\n"},
      {"SELECT MacroID, ExtensionName, StepType FROM MacroSteps ORDER BY 1;",
       "1|Notifications|1\n2|Intrusion|2\n3|Corvalis|3\n"},
      {"SELECT Type, MailTo FROM AlarmTypes ORDER BY 1;", "1|\n2|me@home.example\n"},
      {"SELECT PlanObjectID FROM PlanObjects;", "1\n"},
      {"SELECT DeviceID, Managed, IsOnline, Comments IS NULL FROM Devices WHERE DeviceID = 1;", "1|0|1|1\n"},
      {"SELECT name FROM sqlite_master WHERE name IN ('Locations', 'AccessControlUsers', 'DeviceBattery') ORDER BY 1;",
       "AccessControlUsers\nDeviceBattery\n"},
      {"metering:SELECT COUNT(*) FROM RawMeteringSamples;", "0\n"},
      {"setting:NotificationSubject", "Pin Wheel alarm"},
      {"files:legacy", ""}}},
    {"MiddleSmallRepairs", "middle", "",
     {{"SELECT SlotID, EndpointID FROM AccessControlSlots;", "1|6\n"},
      {"SELECT DeviceID, Managed, IsOnline FROM Devices WHERE DeviceID = 1;", "1|0|1\n"},
      {"metering:SELECT COUNT(*), AverageActivePower IS NULL, AverageApparentPower IS NULL FROM RawMeteringSamples;",
       "1|1|1\n"}}},
};

class UpgradeCaseTest : public DatabaseUpgradeTest, public ::testing::WithParamInterface<TCase> {};

TEST_P(UpgradeCaseTest, Upgrade) {
    const TCase& c = GetParam();
    build(c.form);
    if (!c.setup.empty()) SqliteOutput(mainFile(), {c.setup});
    upgrade();
    for (const auto& [what, expected] : c.expected) EXPECT_EQ(observe(what), expected) << what;
}

INSTANTIATE_TEST_SUITE_P(Cases, UpgradeCaseTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DatabaseUpgradeTest, ACurrentDatabaseChangesNothing) {
    build("current");
    const std::string before = snapshot();
    const size_t lines = upgradeLines();
    upgrade();
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(upgradeLines(), lines);
}

TEST_F(DatabaseUpgradeTest, ASecondRunChangesNothingAndLogsNothing) {
    for (const char* form : {"oldest", "middle", "current"}) {
        SCOPED_TRACE(form);
        build(form);
        upgrade();
        const std::string once = snapshot();
        const size_t lines = upgradeLines();
        upgrade();
        EXPECT_EQ(snapshot(), once);
        EXPECT_EQ(upgradeLines(), lines);
    }
}

TEST_F(DatabaseUpgradeTest, LegacyFormsEndWithTheTablesAndColumnsOfANewDatabase) {
    const std::string fresh = SqliteOutput(mainFile(), {kColumns});
    const std::string freshMetering = SqliteOutput(meteringFile(), {kColumns});
    for (const char* form : {"oldest", "middle"}) {
        SCOPED_TRACE(form);
        build(form);
        upgrade();
        EXPECT_EQ(SqliteOutput(mainFile(), {kColumns}), fresh);
        EXPECT_EQ(SqliteOutput(meteringFile(), {kColumns}), freshMetering);
    }
}

TEST_F(DatabaseUpgradeTest, EachStepThatChangedSomethingLogsOneLine) {
    build("oldest");
    upgrade();
    const std::string log = todaysLog();
    // Step 27 clears the address the fixture names as the former default; 15 finds DeviceBattery
    // missing; 21 deletes the thermostat mode parameters.
    for (int step : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 23, 24, 26, 27, 28})
        EXPECT_EQ(occurrences(log, fmt::format("DBServer: Database upgrade step {}: ", step)), 1u) << step;
    // Three alarms and no access-control slots: nothing to trim or delete.
    for (int step : {17, 25}) EXPECT_EQ(occurrences(log, fmt::format("Database upgrade step {}: ", step)), 0u) << step;
    EXPECT_EQ(occurrences(log, "secret"), 0u);
}

TEST_F(DatabaseUpgradeTest, WithoutAFormerDefaultAddressNoAlarmTypeLosesItsAddress) {
    build("oldest");
    GetSetupIni().DeleteKey("Alarms", "FormerDefaultMailTo");
    upgrade();
    EXPECT_EQ(observe("SELECT Type, MailTo FROM AlarmTypes ORDER BY 1;"), "1|Alerts@Maker.example\n2|me@home.example\n");
    EXPECT_EQ(occurrences(todaysLog(), "Database upgrade step 27:"), 0u);
}

TEST_F(DatabaseUpgradeTest, AFailingStepStopsTheUpgradeThereAndKeepsWhatWasDone) {
    build("oldest");
    // Step 6 cannot drop a view that is not there.
    SqliteOutput(mainFile(), {"DROP VIEW EndpointGroups;"});
    try {
        data::UpgradeDatabase();
        FAIL() << "the upgrade went through";
    } catch (const std::exception& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("Database upgrade step 6 failed: "));
    }
    closeAll();
    EXPECT_EQ(observe("SELECT EndpointType FROM Endpoints WHERE EndpointID = 5;"), "8\n");  // step 2 stays done
    EXPECT_EQ(observe("SELECT COUNT(*) FROM pragma_table_info('Endpoints') WHERE name = 'GroupName';"), "1\n");
    EXPECT_EQ(observe("SELECT COUNT(*) FROM pragma_table_info('Devices') WHERE name = 'Comments';"), "0\n");
}

// The upgrade of the oldest form runs in a child process that is killed at one point of one step
// (before or after its commit); a restart then upgrades what it left.
TEST_F(DatabaseUpgradeTest, AnUpgradeKilledAtAnyStepEndsLikeAnUninterruptedOne) {
    build("oldest");
    keepFiles();
    upgrade();
    const std::string uninterrupted = snapshot();
    for (int step = 1; step <= data::UpgradeStepCount; ++step)
        for (bool committed : {false, true}) {
            SCOPED_TRACE(fmt::format("step {}, {}", step, committed ? "after the commit" : "before the commit"));
            restoreFiles();
            const pid_t child = fork();
            ASSERT_NE(child, -1);
            if (child == 0) {
                data::TScopedUpgradeStepHook hook([step, committed](int s, bool c) {
                    if (s == step && c == committed) raise(SIGKILL);
                });
                try {
                    data::UpgradeDatabase();
                } catch (...) {
                }
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            upgrade();
            EXPECT_EQ(snapshot(), uninterrupted);
        }
}

}  // namespace
}  // namespace nc::test
