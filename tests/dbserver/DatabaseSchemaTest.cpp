#include "dbserver/data/DatabaseSchema.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <set>
#include <sstream>

#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "platform/Process.h"
#include "platform/SQLiteTable.h"
#include "tests/support/SqliteShell.h"

namespace nc {
namespace {

using Names = std::set<std::string>;

const Names kMainTables = {
    "SystemUsers", "SystemGroups", "UserGroups", "UserPermissions", "GroupPermissions", "EndpointValues",
    "Groups", "GroupItems", "Scenes", "SceneEndpoints", "Macros", "MacroSteps", "MacroTriggers", "Devices",
    "DeviceParameters", "DeviceBattery", "Endpoints", "EndpointParameters", "EndpointIRCodes", "Alarms",
    "AlarmTypes", "AccessControlUsers", "AccessControlSlots", "AccessControlQueue",
    "AccessControlTransactions", "Plans", "PlanObjects", "PlanObjectParameters", "WeatherLocations",
    "ActiveWeatherLocations", "WeatherObservations",
};

using test::SqliteDump;
using test::SqliteOutput;

TCaptureResult shell(const std::string& file, std::vector<std::string> commands) {
    return test::SqliteShell(file, std::move(commands));
}

Names shellTables(const std::string& file) {
    std::istringstream in(SqliteOutput(file, {".tables"}));
    Names names;
    for (std::string name; in >> name;) names.insert(name);
    return names;
}

std::string shellDump(const std::string& file) { return SqliteDump(file); }

// Prepares (and with step, runs once) a statement with every placeholder NULL; SQLite's error text
// or empty.
std::string tryStatement(TSQLiteDatabase& db, const std::string& sql, bool step) {
    sqlite3_stmt* stmt = nullptr;
    std::string error;
    if (sqlite3_prepare_v2(db.Handle(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db.Handle());
    } else if (step) {
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) error = sqlite3_errmsg(db.Handle());
    }
    sqlite3_finalize(stmt);
    return error;
}

mode_t fileMode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

class DatabaseSchemaTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        dir_ = GetTempDir() + "schema-" + std::to_string(counter++) + "/";
        ASSERT_TRUE(ForceDirectoryPath(dir_));
    }
    std::string main() const { return dir_ + "NidoraCore.sqlite"; }
    std::string metering() const { return dir_ + "NCMetering.sqlite"; }

    std::string dir_;
};

TEST_F(DatabaseSchemaTest, AFreshFolderGetsBothDatabasesWithEveryTable) {
    CreateDatabases(dir_);
    EXPECT_EQ(fileMode(main()), 0600u);
    EXPECT_EQ(fileMode(metering()), 0600u);
    EXPECT_EQ(shellTables(main()), kMainTables);
    EXPECT_EQ(shellTables(metering()), Names{"RawMeteringSamples"});
    // New files serve reads beside the writer from the start.
    for (const std::string& file : {main(), metering()}) EXPECT_EQ(shell(file, {"PRAGMA journal_mode;"}).output, "wal\n");
}

TEST_F(DatabaseSchemaTest, CreatingAgainChangesNothing) {
    CreateDatabases(dir_);
    std::string mainBefore = shellDump(main());
    std::string meteringBefore = shellDump(metering());
    CreateDatabases(dir_);
    {
        // The scripts themselves may run again too.
        TSQLiteDatabase db(main());
        db.ExecSQL(MainDatabaseSchemaSQL());
        CreateMainDatabaseIndexes(db);
        TSQLiteDatabase m(metering());
        m.ExecSQL(MeteringDatabaseSchemaSQL());
        CreateMeteringDatabaseIndexes(m);
    }
    EXPECT_EQ(shellDump(main()), mainBefore);
    EXPECT_EQ(shellDump(metering()), meteringBefore);
}

TEST_F(DatabaseSchemaTest, TheScriptsLoadInTheSqlite3ShellTwice) {
    CreateDatabases(dir_);
    struct Case {
        const std::string& script;
        std::string ours;
    };
    for (const Case& c : {Case{MainDatabaseSchemaSQL(), main()}, Case{MeteringDatabaseSchemaSQL(), metering()}}) {
        std::string scriptFile = dir_ + "schema.sql";
        ASSERT_TRUE(WriteAnsiToFile(scriptFile, c.script));
        std::string loaded = dir_ + "shell.sqlite";
        std::remove(loaded.c_str());
        for (int run = 0; run < 2; ++run) {
            TCaptureResult r = shell(loaded, {".read " + scriptFile});
            EXPECT_EQ(r.exitCode, 0) << r.output;
            EXPECT_EQ(r.output, "");
        }
        EXPECT_EQ(shellTables(loaded), shellTables(c.ours));
        EXPECT_EQ(shell(loaded, {".schema"}).output, shell(c.ours, {".schema"}).output);
    }
}

TEST_F(DatabaseSchemaTest, AnInstalledDatabaseIsLeftForTheUpgrade) {
    // An older form: groups by name, devices without the later columns.
    {
        TSQLiteDatabase db(main());
        db.ExecSQL("CREATE TABLE Groups (GroupName TEXT NOT NULL PRIMARY KEY);"
                   "CREATE TABLE Devices (DeviceID INTEGER PRIMARY KEY, Description TEXT)");
    }
    std::string before = shellDump(main());
    TSQLiteDatabase db(main());
    EXPECT_FALSE(CreateMainDatabaseTables(db));
    EXPECT_EQ(shellDump(main()), before);
    // So the upgrade still finds the named groups to convert and creates GroupItems itself.
    EXPECT_NE(tryStatement(db, "SELECT GroupID FROM Groups WHERE GroupID = 0", false), "");
    EXPECT_EQ(tryStatement(db, "SELECT * FROM GroupItems", false), "no such table: GroupItems");
}

TEST_F(DatabaseSchemaTest, TheUpgradeFindsEveryLaterTableAndColumnOnANewDatabase) {
    CreateDatabases(dir_);
    TSQLiteDatabase db(main());
    TSQLiteDatabase m(metering());
    // Probes whose failure would make the upgrade add or convert something.
    const char* const present[] = {
        "SELECT GroupID FROM Groups WHERE GroupID = 0",
        "SELECT Comments FROM Devices WHERE DeviceID = 0",
        "SELECT Managed FROM Devices WHERE DeviceID = 0",
        "SELECT IsOnline FROM Devices WHERE DeviceID = 0",
        "SELECT UserID FROM AccessControlUsers WHERE UserID = 0",
        "SELECT SlotID FROM AccessControlSlots WHERE SlotID = 0",
        "SELECT QueueID FROM AccessControlQueue WHERE QueueID = 0",
        "SELECT AccessControlID FROM AccessControlTransactions WHERE AccessControlID = 0",
        "SELECT AllowInteractiveRun FROM Macros WHERE MacroID = 0",
        "SELECT DeviceID FROM DeviceBattery WHERE DeviceID = 0",
        "SELECT RunForever FROM Macros WHERE MacroID = 0",
        "SELECT SkipOnErrors FROM Macros WHERE MacroID = 0",
        "SELECT DeviceID FROM Devices LIMIT 1",
    };
    for (const char* sql : present) EXPECT_EQ(tryStatement(db, sql, true), "") << sql;
    for (const char* sql : {"SELECT UTCDateTimeSent FROM RawMeteringSamples WHERE EndpointID = EndpointID LIMIT 1",
                            "SELECT AverageActivePower FROM RawMeteringSamples WHERE EndpointID = EndpointID LIMIT 1",
                            "SELECT EndpointID FROM RawMeteringSamples LIMIT 1"}) {
        EXPECT_EQ(tryStatement(m, sql, true), "") << sql;
    }
    // The legacy tables the upgrade converts and drops are absent, so those steps pass over.
    for (const char* sql : {"SELECT SceneID FROM SceneGroups WHERE SceneID = 0",
                            "SELECT EndpointID, PartitionNumber, Description, ScriptObjectID, Status FROM AlarmPartitions",
                            "SELECT * FROM Locations", "SELECT * FROM EndpointGroups", "SELECT * FROM MacroGroups",
                            "SELECT * FROM EP2"}) {
        EXPECT_THAT(tryStatement(db, sql, false), ::testing::HasSubstr("no such table")) << sql;
    }
    EXPECT_EQ(tryStatement(m, "SELECT Consumption FROM RawMeteringSamples WHERE EndpointID = EndpointID LIMIT 1", false),
              "no such column: Consumption");

    // Its data repairs run on the new tables.
    const char* const repairs[] = {
        "UPDATE Endpoints SET EndpointType = 8 WHERE EndpointType <> 8 AND Capabilities = 256",
        "DELETE FROM EndpointValues WHERE ValueID = 14",
        "UPDATE MacroSteps SET ExtensionName = 'Notifications', StepType = 1 WHERE ExtensionName = 'Corvalis' AND "
        "StepType = 40",
        "DELETE FROM PlanObjects WHERE SourceEndpointID > 0 AND NOT EXISTS(SELECT 1 FROM Endpoints WHERE "
        "Endpoints.EndpointID = PlanObjects.SourceEndpointID)",
        "DELETE FROM PlanObjectParameters WHERE NOT EXISTS(SELECT 1 FROM PlanObjects WHERE PlanObjects.PlanObjectID = "
        "PlanObjectParameters.PlanObjectID)",
        "SELECT 1 FROM Plans WHERE \"Default\" > 0",
        "UPDATE Plans SET \"Default\" = 1 WHERE PlanID = (SELECT MIN(PlanID) FROM Plans)",
        "DELETE FROM PlanObjectParameters WHERE UPPER(ParameterName) = UPPER(?)",
        "UPDATE Endpoints SET Capabilities = ? WHERE EndpointID = ?",
        "DELETE FROM EndpointParameters WHERE UPPER(ParameterName) = UPPER(?)",
        "SELECT 1 FROM Endpoints WHERE DeviceID = ? AND [Address] = ?",
        "UPDATE Macros SET AllowInteractiveRun = 1 WHERE MacroID NOT IN (SELECT MacroID FROM MacroTriggers)",
        "SELECT MAX(AlarmID) - 1000 FROM Alarms",
        "DELETE FROM Alarms WHERE AlarmID < ?",
        "UPDATE SystemUsers SET Password = ? WHERE UserID = ?",
        "UPDATE Endpoints SET EndpointType = ? WHERE EndpointType = ? AND EXISTS(SELECT 1 FROM Devices WHERE DeviceID "
        "= Endpoints.DeviceID AND UPPER(DeviceModel) = ?)",
        "DELETE FROM AccessControlSlots WHERE NOT EXISTS(SELECT 1 FROM Endpoints WHERE EndpointID = "
        "AccessControlSlots.EndpointID AND EndpointType = ?)",
        "UPDATE Endpoints SET Capabilities = ? WHERE Capabilities = 0 AND EXISTS(SELECT 1 FROM Devices WHERE DeviceID "
        "= Endpoints.DeviceID AND UPPER(DeviceModel) = ?)",
        "UPDATE AlarmTypes SET MailTo = ? WHERE UPPER(MailTo) = ?",
    };
    for (const char* sql : repairs) EXPECT_EQ(tryStatement(db, sql, true), "") << sql;
}

// The statements the data layer runs, as its routines will write them: each must compile against the
// new schema, which proves every table and column it names exists.
TEST_F(DatabaseSchemaTest, EveryStatementOfTheDataLayerCompiles) {
    CreateDatabases(dir_);
    const char* const mainStatements[] = {
        // users, groups and permissions
        "SELECT * FROM SystemUsers ORDER BY UPPER(UserID)",
        "SELECT 1 FROM SystemUsers WHERE UPPER(UserID) = UPPER(?)",
        "INSERT INTO SystemUsers (UserID, FullName, Password, DefaultPlanID) VALUES (?, ?, ?, ?)",
        "UPDATE SystemUsers SET FullName = ?, Password = ?, DefaultPlanID = ? WHERE UPPER(UserID) = UPPER(?)",
        "SELECT GroupID FROM UserGroups WHERE UPPER(UserID) = UPPER(?)",
        "DELETE FROM UserGroups WHERE UPPER(GroupID) = UPPER(?)",
        "INSERT INTO UserGroups SELECT UserID, ? FROM SystemUsers",
        "INSERT INTO UserGroups (UserID, GroupID) VALUES (?, ?)",
        "SELECT * FROM SystemGroups ORDER BY UPPER(GroupID)",
        "INSERT INTO SystemGroups (GroupID, Description) VALUES (?, ?)",
        "UPDATE SystemGroups SET Description = ? WHERE UPPER(GroupID) = UPPER(?)",
        "SELECT UserID, '' AS GroupID, Allowed FROM UserPermissions WHERE PermissionID = ? UNION "
        "SELECT '' AS UserID, GroupID, Allowed FROM GroupPermissions WHERE PermissionID = ?",
        "INSERT INTO UserPermissions (PermissionID, UserID, Allowed) VALUES (?, ?, ?)",
        "INSERT INTO GroupPermissions (PermissionID, GroupID, Allowed) VALUES (?, ?, ?)",
        "DELETE FROM GroupPermissions WHERE PermissionID = ? AND UPPER(GroupID) = UPPER(?)",
        "SELECT PlanID FROM Plans WHERE [Default] > 0",
        // endpoint values
        "SELECT * FROM EndpointValues",
        "UPDATE EndpointValues SET Value = ? WHERE EndpointID = ? AND ValueID = ?",
        "INSERT INTO EndpointValues (EndpointID, ValueID, Value) VALUES (?, ?, ?)",
        "SELECT EndpointID FROM EndpointValues WHERE ValueID = ? AND Value = ?",
        "DELETE FROM EndpointValues WHERE EndpointID = ? AND ValueID = ?",
        // groups and scenes
        "SELECT * FROM Groups ORDER BY GroupName",
        "SELECT * FROM GroupItems ORDER BY \"Order\"",
        "INSERT INTO Groups (GroupName) VALUES (?)",
        "UPDATE Groups SET GroupName = ? WHERE GroupID = ?",
        "INSERT INTO GroupItems (GroupID, ItemType, ItemID, \"Order\") VALUES (?, ?, ?, ?)",
        "DELETE FROM GroupItems WHERE ItemType = ? AND ItemID = ?",
        "SELECT * FROM Scenes ORDER BY SceneName",
        "SELECT * FROM Scenes WHERE SceneID = ?",
        "SELECT SceneEndpoints.*, EndpointName, EndpointType FROM SceneEndpoints, Endpoints WHERE "
        "SceneEndpoints.SceneID = ? AND Endpoints.EndpointID = SceneEndpoints.EndpointID",
        "SELECT MAX(SceneID) FROM Scenes",
        "INSERT INTO Scenes (SceneName, ObjectID, Enabled, SceneAddress) VALUES (?, ?, ?, ?)",
        "INSERT INTO SceneEndpoints (SceneID, EndpointID, \"On\", DimValue, Hue, Saturation, HueDelay) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        "DELETE FROM PlanObjects WHERE ClickAction = 3 AND ClickTarget = ?",
        "DELETE FROM PlanObjects WHERE DblClickAction = 3 AND DblClickTarget = ?",
        // macros and triggers
        "SELECT * FROM Macros ORDER BY Description",
        "SELECT * FROM Macros WHERE MacroID = 1",
        "UPDATE Macros SET Description = ?, ObjectID = ?, TriggersEnabled = ?, AllowInteractiveRun = ?, "
        "AllowInteractiveScheduling = ?, RunForever = ?, SkipOnErrors = ? WHERE MacroID = ?",
        "INSERT INTO Macros (Description, ObjectID, TriggersEnabled, AllowInteractiveRun, AllowInteractiveScheduling, "
        "RunForever, SkipOnErrors, Running, LastExecution, LastExecutionResult, LastExecutionMessage) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, 0, NULL, 0, '')",
        "SELECT * FROM MacroSteps WHERE MacroID = ? ORDER BY Step",
        "INSERT INTO MacroSteps (MacroID, Step, ExtensionName, StepType, ParamInt1, ParamInt2, ParamInt3, ParamInt4, "
        "ParamStr1, ParamStr2, ParamStr3, ParamStr4) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        "SELECT * FROM MacroTriggers WHERE MacroID = ? ORDER BY MacroTriggerID",
        "INSERT INTO MacroTriggers (MacroID, TriggerType, TriggerEndpointID, TriggerParam1, Frequency, MonthDayNumber, "
        "MonthWeek, MonthWeekDay, TimeType, Time, OffsetMinutes, StartDate, EndDate, RepeatMinutes, RepeatForMinutes, "
        "RepeatUntilTime, RepetitionsLeft, OnMon, OnTue, OnWed, OnThu, OnFri, OnSat, OnSun, OnJan, OnFeb, OnMar, "
        "OnApr, OnMay, OnJun, OnJul, OnAug, OnSep, OnOct, OnNov, OnDec, ConditionMet, NextExecution) VALUES (?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, NULL)",
        "DELETE FROM MacroSteps WHERE MacroID = ?",
        "DELETE FROM MacroTriggers WHERE MacroID = ?",
        "DELETE FROM PlanObjects WHERE ClickAction = 2 AND ClickTarget = ?",
        "DELETE FROM Macros WHERE MacroID = ?",
        "SELECT MacroID FROM Macros WHERE TriggersEnabled = ? AND MacroID IN (SELECT MacroID FROM MacroTriggers "
        "WHERE TriggerType = ? AND TriggerEndpointID = ? AND ((TriggerParam1 = 0) OR (TriggerParam1 > 0 AND ? > "
        "TriggerParam1) OR (TriggerParam1 < 0 AND ? < ABS(TriggerParam1))))",
        "SELECT MacroID FROM Macros WHERE TriggersEnabled = ? AND MacroID IN (SELECT MacroID FROM MacroTriggers "
        "WHERE TriggerType = ? AND TriggerEndpointID = ? AND IFNULL(TriggerParam1, 0) IN (0, ?))",
        "SELECT * FROM Macros WHERE TriggersEnabled = ?",
        "SELECT MacroTriggerID FROM MacroTriggers WHERE MacroID = ?",
        "SELECT * FROM MacroTriggers WHERE MacroTriggerID = ?",
        "UPDATE MacroTriggers SET NextExecution = ?, RepetitionsLeft = ? WHERE MacroTriggerID = ?",
        "UPDATE MacroTriggers SET NextExecution = NULL WHERE MacroTriggerID = ?",
        "UPDATE Macros SET LastExecution = ? WHERE MacroID = ?",
        "UPDATE Macros SET LastExecutionResult = ?, LastExecutionMessage = ? WHERE MacroID = ?",
        // devices
        "SELECT * FROM Devices ORDER BY Description",
        "SELECT * FROM DeviceParameters WHERE DeviceID = ?",
        "INSERT INTO Devices (ObjectID, DeviceModel, Comments, Description, DeviceType, Managed, Address) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        "UPDATE Devices SET ObjectID = ?, DeviceModel = ?, Comments = ?, Description = ?, DeviceType = ?, "
        "Managed = ?, Address = ? WHERE DeviceID = 1",
        "INSERT INTO DeviceParameters (DeviceID, ParameterName, Value) VALUES (?, ?, ?)",
        "DELETE FROM DeviceParameters WHERE DeviceID = ?",
        "DELETE FROM Alarms WHERE DeviceID = ?",
        "DELETE FROM Devices WHERE DeviceID = ?",
        "SELECT * FROM DeviceBattery WHERE DateTimeChecked > ? ORDER BY DeviceID",
        "UPDATE DeviceBattery SET BatteryLevel = ?, DateTimeChecked = ?, BatteryStatus = ? WHERE DeviceID = ?",
        "DELETE FROM DeviceBattery WHERE DeviceID = ?",
        "INSERT INTO DeviceBattery (DeviceID, BatteryLevel, DateTimeChecked, BatteryStatus) VALUES (?, ?, ?, ?)",
        "UPDATE Devices SET IsOnline = ? WHERE DeviceID = ?",
        // endpoints
        "SELECT Endpoints.*, Devices.DeviceType AS Technology, Devices.Address AS DeviceAddress, Devices.DeviceModel "
        "AS DeviceModel FROM Endpoints, Devices WHERE Devices.DeviceID = Endpoints.DeviceID ORDER BY EndpointID",
        "SELECT Endpoints.*, Devices.DeviceType AS Technology, Devices.Address AS DeviceAddress, Devices.DeviceModel "
        "AS DeviceModel FROM Endpoints, Devices WHERE Devices.DeviceID = Endpoints.DeviceID AND Endpoints.DeviceID = ? "
        "AND Endpoints.Address = ? ORDER BY Endpoints.Address",
        "SELECT * FROM EndpointParameters WHERE EndpointID = ?",
        "SELECT * FROM Endpoints WHERE EndpointID = ?",
        "INSERT INTO Endpoints (OnImageType, OffImageType, EndpointName, Address, EndpointType, Functional, ObjectID, "
        "DeviceID, Capabilities) VALUES ('gif', 'gif', ?, ?, ?, ?, ?, ?, ?)",
        "UPDATE Endpoints SET EndpointName = ?, Address = ?, EndpointType = ?, Functional = ?, ObjectID = ?, "
        "DeviceID = ?, Capabilities = ? WHERE EndpointID = 1",
        "UPDATE Endpoints SET OnImageType = ? WHERE EndpointID = ?",
        "UPDATE Endpoints SET OffImageType = ? WHERE EndpointID = ?",
        "INSERT INTO EndpointParameters (EndpointID, ParameterName, Value) VALUES (?, ?, ?)",
        "SELECT * FROM EndpointIRCodes WHERE EndpointID = ? ORDER BY Description",
        "SELECT * FROM EndpointIRCodes WHERE EndpointID = ? AND Position = ?",
        "INSERT INTO EndpointIRCodes (EndpointID, Position, ObjectID, Description) VALUES (?, ?, ?, ?)",
        "DELETE FROM EndpointIRCodes WHERE EndpointID = ? AND Position = ?",
        "SELECT PlanObjectID FROM PlanObjects WHERE SourceEndpointID = ?",
        "DELETE FROM MacroTriggers WHERE TriggerEndpointID = ?",
        "DELETE FROM PlanObjects WHERE SourceEndpointID = ?",
        "DELETE FROM SceneEndpoints WHERE EndpointID = ?",
        "DELETE FROM Alarms WHERE EndpointID = ?",
        "DELETE FROM AccessControlSlots WHERE EndpointID = ?",
        "DELETE FROM AccessControlQueue WHERE EndpointID = ?",
        "SELECT 1 FROM Endpoints WHERE EndpointID = ?",
        // alarms
        "SELECT   Alarms.*, Endpoints.EndpointName AS EndpointDescription, Devices.Description AS DeviceDescription "
        "FROM   ((Alarms   LEFT OUTER JOIN Endpoints ON Endpoints.EndpointID = Alarms.EndpointID)   LEFT OUTER JOIN "
        "Devices ON Devices.DeviceID = Alarms.DeviceID) WHERE   LocalDateTime >= ?   AND LocalDateTime < ? ORDER BY "
        "  LocalDateTime DESC ",
        "SELECT   Alarms.*, Endpoints.EndpointName AS EndpointDescription, Devices.Description AS DeviceDescription "
        "FROM   ((Alarms   LEFT OUTER JOIN Endpoints ON Endpoints.EndpointID = Alarms.EndpointID)   LEFT OUTER JOIN "
        "Devices ON Devices.DeviceID = Alarms.DeviceID) WHERE   AlarmID >= ? ORDER BY AlarmID LIMIT ?",
        "INSERT INTO Alarms (DateTime, LocalDateTime, Type, SubType, Severity, EndpointID, DeviceID, Details) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        "SELECT * FROM AlarmTypes ORDER BY Type, SubType",
        "SELECT * FROM AlarmTypes WHERE Type = ? AND SubType = ?",
        "UPDATE AlarmTypes SET MacroID = ?, MailTo = ?, MailCC = ?, MailBcc = ? WHERE Type = ? AND SubType = ?",
        "UPDATE AlarmTypes SET Description = ? WHERE \"Type\" = ? AND \"SubType\" = ?",
        "INSERT INTO AlarmTypes (Type, SubType, Description, MacroID, MailTo, MailCC, MailBcc) "
        "VALUES (?,?,?,?,?,?,?)",
        "DELETE FROM Alarms WHERE \"DateTime\" < ?",
        // access control
        "SELECT AccessControlUsers.*, SystemUsers.FullName FROM AccessControlUsers LEFT OUTER JOIN SystemUsers ON "
        "SystemUsers.UserID = AccessControlUsers.SystemUser ORDER BY AccessControlUsers.UserID",
        "SELECT AccessControlUsers.*, SystemUsers.FullName FROM AccessControlUsers LEFT OUTER JOIN SystemUsers ON "
        "SystemUsers.UserID = AccessControlUsers.SystemUser WHERE AccessControlUsers.UserID = ?",
        "SELECT 1 FROM AccessControlUsers WHERE UserID = ?",
        "INSERT INTO AccessControlUsers (UserID, UserName, SystemUser, PINCode, Enabled) VALUES (?, ?, ?, ?, ?)",
        "UPDATE AccessControlUsers SET UserName = ?, SystemUser = ?, PINCode = ?, Enabled = ? WHERE UserID = 1",
        "DELETE FROM AccessControlUsers WHERE UserID = ?",
        "DELETE FROM AccessControlQueue WHERE UserID IS NULL OR UserID = 0",
        "DELETE FROM AccessControlQueue WHERE UserSlotID > 1",
        "DELETE FROM AccessControlQueue WHERE Status = ? AND UserID NOT IN (SELECT UserID FROM AccessControlUsers)",
        "DELETE FROM AccessControlQueue WHERE UserID = ? AND EndpointID = ? AND UserSlotID IS NULL",
        "INSERT INTO AccessControlQueue (EndpointID, UserID, Status) VALUES (?, ?, ?)",
        "DELETE FROM AccessControlQueue WHERE EndpointID = ? AND UserID = ? AND UserSlotID = ?",
        "INSERT INTO AccessControlQueue (EndpointID, UserID, UserSlotID, Status) VALUES (?, ?, ?, ?)",
        "SELECT * FROM AccessControlQueue",
        "DELETE FROM AccessControlQueue WHERE QueueID = ?",
        "SELECT * FROM AccessControlSlots",
        "SELECT SlotID FROM AccessControlSlots WHERE UserID = ?",
        "SELECT SlotID FROM AccessControlSlots WHERE EndpointID = ? AND UserID = ? AND UserSlotID = ?",
        "INSERT INTO AccessControlSlots (EndpointID, UserSlotID, UserID, WeekDays, StartTime, Duration, Enabled) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        "UPDATE AccessControlSlots SET WeekDays = ?, StartTime = ?, Duration = ?, Enabled = ? WHERE SlotID = 1",
        "DELETE FROM AccessControlSlots WHERE SlotID = ?",
        "SELECT UserID FROM AccessControlSlots WHERE EndpointID = ? AND UserID = ?",
        "INSERT INTO AccessControlTransactions (EndpointID, AccessType, AccessSubtype, UserID, UserName, "
        "LocalDateTime, UTCDateTime) VALUES (?, ?, ?, ?, ?, ?, ?)",
        "SELECT * FROM AccessControlTransactions WHERE AccessControlID >= ? LIMIT ?",
        // plans
        "SELECT * FROM Plans ORDER BY PlanName",
        "SELECT * FROM Plans WHERE PlanID = ?",
        "INSERT INTO Plans (ImageType, Image, UpdateSerialNumber, EndpointsUpdateSerialNumber, "
        "LabelsUpdateSerialNumber, PlanName, Width, Height, ButtonSkin, ObjectID, \"Default\", ScreenSaverTimeout, "
        "HorizontalAlign, VerticalAlign) VALUES (NULL, NULL, 0, 0, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        "UPDATE Plans SET \"Default\" = 0 WHERE PlanID <> ?",
        "UPDATE SystemUsers SET DefaultPlanID = 0 WHERE DefaultPlanID = ?",
        "DELETE FROM Plans WHERE PlanID = ?",
        "UPDATE Plans SET \"ImageType\"=:ImageType,\"Image\"=:Image WHERE PlanID=:PlanID",
        "SELECT PlanObjects.*, Endpoints.EndpointName AS EndpointDescription, Endpoints.EndpointType FROM PlanObjects "
        "LEFT OUTER JOIN Endpoints ON Endpoints.EndpointID = PlanObjects.SourceEndpointID",
        "INSERT INTO PlanObjects (UpdateSerialNumber, PlanID, ObjectID, PlanObjectType, PlanObjectSubType, Text, "
        "SourceEndpointID, ShowUnits, X, Y, Width, Height, FontName, FontSize, FontStyle, FontColor, ClickAction, "
        "ClickTarget, DblClickAction, DblClickTarget, AutoSize) VALUES (0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?)",
        "UPDATE PlanObjects SET Width = ?, Height = ? WHERE PlanObjectID = ?",
        "DELETE FROM PlanObjects WHERE PlanObjectID = ?",
        "DELETE FROM PlanObjectParameters WHERE PlanObjectID = ?",
        "INSERT INTO PlanObjectParameters (PlanObjectID, ParameterName, Value) VALUES (?, ?, ?)",
        "UPDATE PlanObjects SET OffDownImageFormat = ?, OnUpImageFormat = ?, MouseOverImageFormat = ?, "
        "MouseOutImageFormat = ? WHERE PlanObjectID = 1",
        "SELECT DISTINCT PlanID FROM PlanObjects WHERE SourceEndpointID = ?",
        "SELECT * FROM PlanObjects WHERE PlanObjectType IN (?, ?) AND SourceEndpointID = ?",
        "SELECT * FROM PlanObjects WHERE PlanObjectType = ?",
        // weather
        "SELECT DISTINCT Country FROM WeatherLocations ORDER BY Country",
        "SELECT * FROM WeatherLocations WHERE Country = ?",
        "SELECT * FROM WeatherLocations WHERE LocationID = ?",
        "SELECT LocationID FROM ActiveWeatherLocations",
        "DELETE FROM WeatherLocations",
        "INSERT INTO WeatherLocations (LocationID, Country, LocationName, Latitude, Longitude, Altitude) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        "SELECT * FROM WeatherObservations WHERE LocationID = ?",
        "SELECT 1 FROM WeatherObservations WHERE LocationID = ? AND \"DateTime\" >= ?",
        "DELETE FROM WeatherObservations WHERE LocationID = ?",
        "INSERT INTO WeatherObservations (LocationID, DateTime, METAR, WindDirectionDegrees, WindSpeedKnots, "
        "TemperatureCelsius, HumidityPercentage, DewPointCelsius, PressureMilliBars, CloudConditions, "
        "WeatherConditions, WeatherImageType, WeatherImage) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        "SELECT LocationID FROM WeatherObservations WHERE \"DateTime\" < ?",
    };
    const char* const meteringStatements[] = {
        "INSERT INTO RawMeteringSamples (EndpointID, OriginalSampleID, LocalDateTime, UTCDateTime, ActiveSummation) "
        "VALUES (?, 0, ?, ?, ?)",
        "SELECT 1 FROM RawMeteringSamples WHERE EndpointID = ? AND OriginalSampleID = ? AND LocalDateTime = ?",
        "INSERT INTO RawMeteringSamples (EndpointID, OriginalSampleID, LocalDateTime, UTCDateTime, DurationSeconds, "
        "ActiveSummation, ReactiveSummation, AverageVoltage, AverageCurrent, AverageActivePower, "
        "AverageReactivePower, PowerFactor) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        "INSERT INTO RawMeteringSamples (EndpointID, OriginalSampleID, LocalDateTime, UTCDateTime, DurationSeconds, "
        "ActiveSummation, ApparentSummation, AverageVoltage, AverageCurrent, AverageActivePower, "
        "AverageApparentPower, PowerFactor) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        "SELECT EndpointID FROM RawMeteringSamples WHERE UTCDateTimeSent IS NULL ORDER BY MeteringSampleID LIMIT 1",
        "SELECT * FROM RawMeteringSamples WHERE EndpointID = ? AND UTCDateTimeSent IS NULL ORDER BY "
        "MeteringSampleID LIMIT 100",
        "UPDATE RawMeteringSamples SET UTCDateTimeSent = ? WHERE MeteringSampleID IN (1,2,3)",
        "DELETE FROM RawMeteringSamples WHERE UTCDateTimeSent < ?",
        "DELETE FROM RawMeteringSamples WHERE EndpointID = ?",
    };
    TSQLiteDatabase db(main());
    for (const char* sql : mainStatements) EXPECT_EQ(tryStatement(db, sql, false), "") << sql;
    TSQLiteDatabase m(metering());
    for (const char* sql : meteringStatements) EXPECT_EQ(tryStatement(m, sql, false), "") << sql;
}

TEST_F(DatabaseSchemaTest, ColumnsKeepTheFormsTheirReadersRelyOn) {
    CreateDatabases(dir_);
    TSQLiteDatabase db(main());
    // A value text comes back as written, not as a number SQLite would reformat.
    db.ExecSQL("INSERT INTO EndpointValues (EndpointID, ValueID, Value) VALUES (?, ?, ?)", {5, 13, "20.50"});
    EXPECT_EQ(db.GetTableString("SELECT Value FROM EndpointValues WHERE EndpointID = 5"), "20.50");
    EXPECT_EQ(db.GetTableString("SELECT typeof(Value) FROM EndpointValues"), "text");
    // One row per endpoint and value type.
    EXPECT_THROW(db.ExecSQL("INSERT INTO EndpointValues VALUES (5, 13, '1')"), ESQLiteException);
    // Plan buttons name their target as text and are found by the id as decimal text.
    db.ExecSQL("INSERT INTO PlanObjects (PlanID, PlanObjectType, ClickAction, ClickTarget) VALUES (1, 31, 3, ?)", {"7"});
    db.ExecSQL("DELETE FROM PlanObjects WHERE ClickAction = 3 AND ClickTarget = ?", {"7"});
    EXPECT_EQ(db.GetLastChangedRows(), 1);
    // Date texts stay texts, so their order is time order.
    db.ExecSQL("INSERT INTO Alarms (DateTime, LocalDateTime, Type, SubType, Severity) VALUES (?, ?, 1, 1, 1)",
               {EncodeDate(2019, 1, 31), EncodeDateTime({2019, 1, 31, 9, 0, 0, 0})});
    EXPECT_EQ(db.GetTableString("SELECT typeof(DateTime) || ' ' || LocalDateTime FROM Alarms"),
              "text 2019-01-31 09:00:00");
    // A door-lock trigger's user id is a float column compared with an integer.
    db.ExecSQL("INSERT INTO Macros (Description, TriggersEnabled) VALUES ('m', 1)");
    db.ExecSQL("INSERT INTO MacroTriggers (MacroID, TriggerType, TriggerEndpointID, TriggerParam1) VALUES (1, 13, 4, 7)");
    EXPECT_EQ(db.GetTableInteger("SELECT MacroID FROM Macros WHERE TriggersEnabled = ? AND MacroID IN (SELECT MacroID "
                                 "FROM MacroTriggers WHERE TriggerType = ? AND TriggerEndpointID = ? AND "
                                 "IFNULL(TriggerParam1, 0) IN (0, ?))",
                                 {true, 13, 4, 7}),
              1);
    // A new device has no online flag yet, which reads as offline.
    db.ExecSQL("INSERT INTO Devices (Description, DeviceType) VALUES ('d', 3)");
    TSQLiteTable device = db.GetTable("SELECT * FROM Devices");
    EXPECT_TRUE(device.FieldIsNull("IsOnline"));
    EXPECT_FALSE(device.FieldAsBoolean("IsOnline"));
    // Capabilities are unsigned 32-bit bit sets.
    db.ExecSQL("INSERT INTO Endpoints (EndpointName, Address, EndpointType, Functional, OnImageType, OffImageType, "
               "DeviceID, Capabilities) VALUES ('e', '1', 1, 1, 'gif', 'gif', 1, ?)",
               {uint32_t(0x8000'0000u)});
    EXPECT_EQ(db.GetTableInteger("SELECT Capabilities FROM Endpoints"), 0x8000'0000);
}

TEST_F(DatabaseSchemaTest, UserAndGroupIdsIgnoreCaseAndTheBuiltInsExist) {
    CreateDatabases(dir_);
    TSQLiteDatabase db(main());
    TSQLiteTable users = db.GetTable("SELECT UserID FROM SystemUsers ORDER BY UPPER(UserID)");
    ASSERT_EQ(users.RowCount(), 2u);
    EXPECT_EQ(users.FieldAsString("UserID"), "admin");
    EXPECT_EQ(db.GetTableInteger("SELECT count(*) FROM SystemGroups WHERE GroupID IN ('Admins', 'AllUsers')"), 2);
    EXPECT_EQ(db.GetTableString("SELECT group_concat(UserID || '/' || GroupID, ' ') FROM (SELECT * FROM UserGroups "
                                "ORDER BY UserID, GroupID)"),
              "admin/Admins admin/AllUsers Anonymous/AllUsers");  // ordered without regard to case
    EXPECT_EQ(db.GetTableString("SELECT Password FROM SystemUsers WHERE UserID = 'ADMIN'"), "");
    EXPECT_THAT([&] { db.ExecSQL("INSERT INTO SystemUsers (UserID) VALUES ('ADMIN')"); },
                ::testing::ThrowsMessage<ESQLiteException>(::testing::HasSubstr("UNIQUE constraint failed")));
    EXPECT_EQ(db.GetTableInteger("SELECT count(*) FROM UserGroups WHERE GroupID = 'allusers'"), 2);
}

TEST_F(DatabaseSchemaTest, DeletedKeysAreNotReusedExceptForScenes) {
    CreateDatabases(dir_);
    TSQLiteDatabase db(main());
    for (const char* table : {"Devices", "Macros", "Plans", "Alarms"}) {
        std::string insert = std::string("INSERT INTO ") + table + " DEFAULT VALUES";
        db.ExecSQL(insert);
        db.ExecSQL(insert);
        int64_t last = db.GetLastInsertRowID();
        db.ExecSQL(std::string("DELETE FROM ") + table + " WHERE rowid = ?", {last});
        db.ExecSQL(insert);
        EXPECT_EQ(db.GetLastInsertRowID(), last + 1) << table;
    }
    // A new scene's stored address is the largest SceneID + 1, which must be its own id.
    db.ExecSQL("INSERT INTO Scenes (SceneName) VALUES ('a'), ('b')");
    db.ExecSQL("DELETE FROM Scenes WHERE SceneID = 2");
    int64_t next = db.GetTableInteger("SELECT MAX(SceneID) FROM Scenes") + 1;
    db.ExecSQL("INSERT INTO Scenes (SceneName) VALUES ('c')");
    EXPECT_EQ(db.GetLastInsertRowID(), next);
}

TEST_F(DatabaseSchemaTest, ActiveWeatherLocationsAreTheStationsOfWeatherLabels) {
    CreateDatabases(dir_);
    TSQLiteDatabase db(main());
    struct Object {
        int type;
        const char* parameter;
        const char* value;
    };
    const Object objects[] = {
        {2, "WeatherLocation", "LEMD"}, {2, "weatherlocation", "EGLL"}, {2, "WeatherLocation", "LEMD"},
        {2, "WeatherLocation", ""},     {1, "WeatherLocation", "KJFK"}, {2, "Skin", "LFPG"},
    };
    for (const Object& o : objects) {
        db.ExecSQL("INSERT INTO PlanObjects (PlanID, PlanObjectType) VALUES (1, ?)", {o.type});
        db.ExecSQL("INSERT INTO PlanObjectParameters (PlanObjectID, ParameterName, Value) VALUES (?, ?, ?)",
                   {db.GetLastInsertRowID(), o.parameter, o.value});
    }
    TSQLiteTable t = db.GetTable("SELECT LocationID FROM ActiveWeatherLocations ORDER BY LocationID");
    std::vector<std::string> ids;
    for (; !t.Eof(); t.Next()) ids.push_back(t.FieldAsString("LocationID"));
    EXPECT_EQ(ids, (std::vector<std::string>{"EGLL", "LEMD"}));
}

}  // namespace
}  // namespace nc
