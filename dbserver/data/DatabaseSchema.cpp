// Which tables and columns are created here.
//
// The base schema is the schema as the start-up upgrade (UpgradeDatabase) leaves an installed
// database: besides the installed tables it holds what the upgrade creates or adds when missing,
// declared exactly as the upgrade declares it:
//   - the numbered Groups and GroupItems (the upgrade creates them only while converting the old
//     named groups, which it must find: on a database with neither form its conversion would fail
//     at "DROP VIEW EndpointGroups"),
//   - AccessControlUsers, AccessControlSlots, AccessControlQueue, AccessControlTransactions and
//     DeviceBattery,
//   - Devices.Comments, Managed and IsOnline; Macros.AllowInteractiveRun,
//     AllowInteractiveScheduling, RunForever and SkipOnErrors; RawMeteringSamples.UTCDateTimeSent,
//     AverageActivePower, AverageReactivePower and AverageApparentPower, each after the base columns
//     in the order the upgrade adds them.
// So on a new database every probe of the upgrade succeeds and it changes no schema. The tables it
// converts and drops are never created: the named Groups, EndpointGroups, SceneGroups, MacroGroups,
// EP2, AlarmPartitions, Locations and the old RawMeteringSamples with its Consumption column.
//
// Creation runs only on a database without tables. An older database keeps its own form for the
// upgrade to convert: creating, say, GroupItems beside its named Groups would make the upgrade's own
// CREATE TABLE GroupItems fail. Indexes can be added to any database the upgrade has finished.
//
// Types and keys: where the upgrade or the endpoint table declare a table, that declaration is used
// verbatim. Elsewhere dates are DATETIME (text "yyyy-mm-dd hh:nn:ss"), flags BOOL (1/0), stored
// codes and ids INTEGER, free texts TEXT (so a value text such as "20.50" is kept as written),
// measurements DOUBLE and pictures BLOB; columns other than keys accept NULL, which reads as 0 or
// empty. Keys that SQLite assigns never come back after a delete (AUTOINCREMENT), because rows that
// name a deleted device or macro may outlive it (battery entries, triggers watching a macro); scenes
// are the exception, since a new scene's stored address is the largest SceneID + 1. Tables whose
// writers keep one row per key have that key; link and permission tables, where a client may send a
// repeat, have indexes only. User and group ids compare without regard to case everywhere, so their
// columns are COLLATE NOCASE.
#include "dbserver/data/DatabaseSchema.h"

#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "platform/Exception.h"
#include "platform/SQLiteTable.h"

namespace nc {

namespace {

const char* const kMainFileName = "NidoraCore.sqlite";
const char* const kMeteringFileName = "NCMetering.sqlite";

const char* const kMainTables[] = {
    // Users, groups and permissions.
    R"(CREATE TABLE IF NOT EXISTS SystemUsers (
  UserID TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,
  FullName TEXT,
  Password TEXT,
  DefaultPlanID INTEGER))",
    R"(CREATE TABLE IF NOT EXISTS SystemGroups (
  GroupID TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,
  Description TEXT))",
    R"(CREATE TABLE IF NOT EXISTS UserGroups (
  UserID TEXT NOT NULL COLLATE NOCASE,
  GroupID TEXT NOT NULL COLLATE NOCASE))",
    R"(CREATE TABLE IF NOT EXISTS UserPermissions (
  PermissionID TEXT NOT NULL,
  UserID TEXT NOT NULL COLLATE NOCASE,
  Allowed BOOL NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS GroupPermissions (
  PermissionID TEXT NOT NULL,
  GroupID TEXT NOT NULL COLLATE NOCASE,
  Allowed BOOL NOT NULL))",

    // Endpoint values: one row per endpoint and value type.
    R"(CREATE TABLE IF NOT EXISTS EndpointValues (
  EndpointID INTEGER NOT NULL,
  ValueID INTEGER NOT NULL,
  Value TEXT,
  PRIMARY KEY (EndpointID, ValueID)))",

    // Groups and scenes.
    R"(CREATE TABLE IF NOT EXISTS Groups (
  GroupID INTEGER NOT NULL,
  GroupName TEXT NOT NULL,
  PRIMARY KEY (GroupID)))",
    R"(CREATE TABLE IF NOT EXISTS GroupItems (
  GroupID INTEGER NOT NULL,
  ItemType INTEGER NOT NULL,
  ItemID INTEGER NOT NULL,
  "Order" INTEGER NOT NULL,
  PRIMARY KEY (GroupID, ItemType, ItemID)))",
    R"(CREATE TABLE IF NOT EXISTS Scenes (
  SceneID INTEGER PRIMARY KEY NOT NULL,
  ObjectID TEXT,
  SceneName TEXT,
  Enabled BOOL,
  SceneAddress TEXT))",
    R"(CREATE TABLE IF NOT EXISTS SceneEndpoints (
  SceneID INTEGER NOT NULL,
  EndpointID INTEGER NOT NULL,
  "On" BOOL,
  DimValue INTEGER,
  Hue INTEGER,
  Saturation INTEGER,
  HueDelay INTEGER))",

    // Macros, their steps and triggers.
    R"(CREATE TABLE IF NOT EXISTS Macros (
  MacroID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  ObjectID TEXT,
  Description TEXT,
  TriggersEnabled BOOL,
  Running BOOL,
  LastExecution DATETIME,
  LastExecutionResult INTEGER,
  LastExecutionMessage TEXT,
  AllowInteractiveRun BOOL NULL,
  AllowInteractiveScheduling BOOL NULL,
  RunForever BOOL NULL,
  SkipOnErrors BOOL NULL))",
    R"(CREATE TABLE IF NOT EXISTS MacroSteps (
  MacroID INTEGER NOT NULL,
  Step INTEGER NOT NULL,
  ExtensionName TEXT,
  StepType INTEGER,
  ParamInt1 INTEGER,
  ParamInt2 INTEGER,
  ParamInt3 INTEGER,
  ParamInt4 INTEGER,
  ParamStr1 TEXT,
  ParamStr2 TEXT,
  ParamStr3 TEXT,
  ParamStr4 TEXT,
  PRIMARY KEY (MacroID, Step)))",
    R"(CREATE TABLE IF NOT EXISTS MacroTriggers (
  MacroTriggerID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  MacroID INTEGER NOT NULL,
  TriggerType INTEGER NOT NULL,
  TriggerEndpointID INTEGER,
  TriggerParam1 DOUBLE,
  Frequency INTEGER,
  MonthDayNumber INTEGER,
  MonthWeek INTEGER,
  MonthWeekDay INTEGER,
  TimeType INTEGER,
  Time DATETIME,
  OffsetMinutes INTEGER,
  StartDate DATETIME,
  EndDate DATETIME,
  RepeatMinutes INTEGER,
  RepeatForMinutes INTEGER,
  RepeatUntilTime DATETIME,
  RepetitionsLeft INTEGER,
  OnMon BOOL,
  OnTue BOOL,
  OnWed BOOL,
  OnThu BOOL,
  OnFri BOOL,
  OnSat BOOL,
  OnSun BOOL,
  OnJan BOOL,
  OnFeb BOOL,
  OnMar BOOL,
  OnApr BOOL,
  OnMay BOOL,
  OnJun BOOL,
  OnJul BOOL,
  OnAug BOOL,
  OnSep BOOL,
  OnOct BOOL,
  OnNov BOOL,
  OnDec BOOL,
  ConditionMet BOOL,
  NextExecution DATETIME))",

    // Devices.
    R"(CREATE TABLE IF NOT EXISTS Devices (
  DeviceID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  ObjectID TEXT,
  DeviceModel TEXT,
  Description TEXT,
  DeviceType INTEGER,
  Address TEXT,
  Comments TEXT NULL,
  Managed INTEGER NULL,
  IsOnline INTEGER NULL))",
    R"(CREATE TABLE IF NOT EXISTS DeviceParameters (
  DeviceID INTEGER NOT NULL,
  ParameterName TEXT,
  Value TEXT))",
    R"(CREATE TABLE IF NOT EXISTS DeviceBattery (
  DeviceID INTEGER PRIMARY KEY NOT NULL UNIQUE,
  DateTimeChecked DATETIME NOT NULL,
  BatteryLevel INTEGER NOT NULL,
  BatteryStatus INTEGER NOT NULL))",

    // Endpoints.
    R"(CREATE TABLE IF NOT EXISTS Endpoints (
  EndpointID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  EndpointName TEXT NOT NULL,
  Address TEXT NOT NULL,
  EndpointType INTEGER NOT NULL,
  Functional BOOL NOT NULL,
  ObjectID TEXT,
  OnImageType TEXT NOT NULL,
  OffImageType TEXT NOT NULL,
  DeviceID INTEGER NOT NULL,
  Capabilities INTEGER NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS EndpointParameters (
  EndpointID INTEGER NOT NULL,
  ParameterName TEXT,
  Value TEXT))",
    R"(CREATE TABLE IF NOT EXISTS EndpointIRCodes (
  EndpointID INTEGER NOT NULL,
  Position INTEGER NOT NULL,
  ObjectID TEXT,
  Description TEXT,
  PRIMARY KEY (EndpointID, Position)))",

    // Alarms.
    R"(CREATE TABLE IF NOT EXISTS Alarms (
  AlarmID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  DateTime DATETIME,
  LocalDateTime DATETIME,
  Type INTEGER,
  SubType INTEGER,
  Severity INTEGER,
  DeviceID INTEGER NULL,
  EndpointID INTEGER NULL,
  Details TEXT))",
    R"(CREATE TABLE IF NOT EXISTS AlarmTypes (
  Type INTEGER NOT NULL,
  SubType INTEGER NOT NULL,
  Description TEXT,
  MacroID INTEGER,
  MailTo TEXT,
  MailCC TEXT,
  MailBcc TEXT,
  PRIMARY KEY (Type, SubType)))",

    // Access control.
    R"(CREATE TABLE IF NOT EXISTS AccessControlUsers (
  UserID INTEGER PRIMARY KEY NOT NULL UNIQUE,
  UserName TEXT NULL,
  SystemUser TEXT NULL,
  PINCode TEXT NOT NULL,
  Enabled BOOL NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS AccessControlSlots (
  SlotID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  EndpointID INTEGER NOT NULL,
  UserID INTEGER NOT NULL,
  UserSlotID INTEGER NOT NULL,
  WeekDays INTEGER NOT NULL,
  StartTime DATETIME NOT NULL,
  Duration INTEGER NOT NULL,
  Enabled BOOL NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS AccessControlQueue (
  QueueID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  EndpointID INTEGER NOT NULL,
  UserID INTEGER NULL,
  UserSlotID INTEGER NULL,
  Status INTEGER NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS AccessControlTransactions (
  AccessControlID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  EndpointID INTEGER NOT NULL,
  AccessType INTEGER NOT NULL,
  AccessSubtype INTEGER NOT NULL,
  UserID INTEGER NULL,
  UserName TEXT NULL,
  LocalDateTime DATETIME NOT NULL,
  UTCDateTime DATETIME NOT NULL))",

    // Plans.
    R"(CREATE TABLE IF NOT EXISTS Plans (
  PlanID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  ObjectID TEXT,
  PlanName TEXT,
  Width INTEGER,
  Height INTEGER,
  ButtonSkin TEXT,
  ScreenSaverTimeout INTEGER,
  HorizontalAlign TEXT,
  VerticalAlign TEXT,
  "Default" BOOL,
  ImageType TEXT NULL,
  Image BLOB NULL,
  UpdateSerialNumber INTEGER,
  EndpointsUpdateSerialNumber INTEGER,
  LabelsUpdateSerialNumber INTEGER))",
    R"(CREATE TABLE IF NOT EXISTS PlanObjects (
  PlanObjectID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  PlanID INTEGER NOT NULL,
  ObjectID TEXT,
  PlanObjectType INTEGER,
  PlanObjectSubType INTEGER,
  Text TEXT,
  SourceEndpointID INTEGER NULL,
  ShowUnits BOOL,
  AutoSize BOOL,
  X INTEGER,
  Y INTEGER,
  Width INTEGER,
  Height INTEGER,
  FontName TEXT,
  FontSize INTEGER,
  FontStyle TEXT,
  FontColor INTEGER,
  ClickAction INTEGER,
  ClickTarget TEXT,
  DblClickAction INTEGER,
  DblClickTarget TEXT,
  OffDownImageFormat TEXT NULL,
  OnUpImageFormat TEXT NULL,
  MouseOverImageFormat TEXT NULL,
  MouseOutImageFormat TEXT NULL,
  UpdateSerialNumber INTEGER))",
    R"(CREATE TABLE IF NOT EXISTS PlanObjectParameters (
  PlanObjectID INTEGER NOT NULL,
  ParameterName TEXT,
  Value TEXT))",

    // Weather.
    R"(CREATE TABLE IF NOT EXISTS WeatherLocations (
  LocationID TEXT NOT NULL PRIMARY KEY,
  Country TEXT,
  LocationName TEXT,
  Latitude DOUBLE,
  Longitude DOUBLE,
  Altitude DOUBLE))",
    R"(CREATE TABLE IF NOT EXISTS WeatherObservations (
  LocationID TEXT NOT NULL PRIMARY KEY,
  DateTime DATETIME,
  METAR TEXT,
  WindDirectionDegrees DOUBLE,
  WindSpeedKnots DOUBLE,
  TemperatureCelsius DOUBLE,
  HumidityPercentage DOUBLE,
  DewPointCelsius DOUBLE,
  PressureMilliBars DOUBLE,
  CloudConditions INTEGER,
  WeatherConditions INTEGER,
  WeatherImageType TEXT,
  WeatherImage BLOB))",
    // Nothing writes the active locations: they are the stations that weather labels on the plans
    // show (plan object type 2, parameter "WeatherLocation"), which is what is worth fetching.
    R"(CREATE VIEW IF NOT EXISTS ActiveWeatherLocations AS
SELECT DISTINCT PlanObjectParameters.Value AS LocationID
FROM PlanObjectParameters JOIN PlanObjects ON PlanObjects.PlanObjectID = PlanObjectParameters.PlanObjectID
WHERE PlanObjects.PlanObjectType = 2 AND UPPER(PlanObjectParameters.ParameterName) = 'WEATHERLOCATION'
  AND IFNULL(PlanObjectParameters.Value, '') <> '')",
};

const char* const kMainIndexes[] = {
    "CREATE INDEX IF NOT EXISTS IX_UserGroups_UserID ON UserGroups (UserID)",
    "CREATE INDEX IF NOT EXISTS IX_UserGroups_GroupID ON UserGroups (GroupID)",
    "CREATE INDEX IF NOT EXISTS IX_UserPermissions_UserID ON UserPermissions (UserID)",
    "CREATE INDEX IF NOT EXISTS IX_UserPermissions_PermissionID ON UserPermissions (PermissionID)",
    "CREATE INDEX IF NOT EXISTS IX_GroupPermissions_GroupID ON GroupPermissions (GroupID)",
    "CREATE INDEX IF NOT EXISTS IX_GroupPermissions_PermissionID ON GroupPermissions (PermissionID)",
    // The endpoints whose temperature copies another's: by value type and value.
    "CREATE INDEX IF NOT EXISTS IX_EndpointValues_Value ON EndpointValues (ValueID, Value)",
    "CREATE INDEX IF NOT EXISTS IX_GroupItems_Item ON GroupItems (ItemType, ItemID)",
    "CREATE INDEX IF NOT EXISTS IX_SceneEndpoints_SceneID ON SceneEndpoints (SceneID)",
    "CREATE INDEX IF NOT EXISTS IX_SceneEndpoints_EndpointID ON SceneEndpoints (EndpointID)",
    "CREATE INDEX IF NOT EXISTS IX_MacroTriggers_MacroID ON MacroTriggers (MacroID)",
    // Event triggers are looked up, and deleted with their endpoint, by source and type.
    "CREATE INDEX IF NOT EXISTS IX_MacroTriggers_Source ON MacroTriggers (TriggerEndpointID, TriggerType)",
    "CREATE INDEX IF NOT EXISTS IX_DeviceParameters_DeviceID ON DeviceParameters (DeviceID)",
    // A device's endpoints by address.
    "CREATE INDEX IF NOT EXISTS IX_Endpoints_Device ON Endpoints (DeviceID, Address)",
    "CREATE INDEX IF NOT EXISTS IX_EndpointParameters_EndpointID ON EndpointParameters (EndpointID)",
    "CREATE INDEX IF NOT EXISTS IX_Alarms_LocalDateTime ON Alarms (LocalDateTime)",
    "CREATE INDEX IF NOT EXISTS IX_Alarms_DateTime ON Alarms (DateTime)",
    "CREATE INDEX IF NOT EXISTS IX_Alarms_DeviceID ON Alarms (DeviceID)",
    "CREATE INDEX IF NOT EXISTS IX_Alarms_EndpointID ON Alarms (EndpointID)",
    "CREATE INDEX IF NOT EXISTS IX_AccessControlSlots_Endpoint ON AccessControlSlots (EndpointID, UserID, UserSlotID)",
    "CREATE INDEX IF NOT EXISTS IX_AccessControlSlots_UserID ON AccessControlSlots (UserID)",
    "CREATE INDEX IF NOT EXISTS IX_AccessControlQueue_Endpoint ON AccessControlQueue (EndpointID, UserID)",
    "CREATE INDEX IF NOT EXISTS IX_PlanObjects_PlanID ON PlanObjects (PlanID)",
    "CREATE INDEX IF NOT EXISTS IX_PlanObjects_SourceEndpointID ON PlanObjects (SourceEndpointID)",
    "CREATE INDEX IF NOT EXISTS IX_PlanObjectParameters_PlanObjectID ON PlanObjectParameters (PlanObjectID)",
    "CREATE INDEX IF NOT EXISTS IX_WeatherLocations_Country ON WeatherLocations (Country)",
};

// The built-in users admin and Anonymous and the groups Admins and AllUsers; AllUsers holds every
// user. The passwords are empty, and an empty stored password matches no login.
const char* const kMainBuiltIns[] = {
    "INSERT OR IGNORE INTO SystemUsers (UserID, FullName, Password, DefaultPlanID) VALUES "
    "('admin', '', '', 0), ('Anonymous', '', '', 0)",
    "INSERT OR IGNORE INTO SystemGroups (GroupID, Description) VALUES "
    "('Admins', 'Administrators'), ('AllUsers', 'All users')",
    "INSERT INTO UserGroups (UserID, GroupID) SELECT 'admin', 'Admins' "
    "WHERE NOT EXISTS (SELECT 1 FROM UserGroups WHERE UserID = 'admin' AND GroupID = 'Admins')",
    "INSERT INTO UserGroups (UserID, GroupID) SELECT UserID, 'AllUsers' FROM SystemUsers "
    "WHERE NOT EXISTS (SELECT 1 FROM UserGroups WHERE UserGroups.UserID = SystemUsers.UserID "
    "AND UserGroups.GroupID = 'AllUsers')",
};

const char* const kMeteringTables[] = {
    R"(CREATE TABLE IF NOT EXISTS RawMeteringSamples (
  MeteringSampleID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  EndpointID INTEGER NOT NULL,
  OriginalSampleID INTEGER NOT NULL,
  LocalDateTime DATETIME NOT NULL,
  UTCDateTime DATETIME NOT NULL,
  DurationSeconds INTEGER NULL,
  ActiveSummation DOUBLE NOT NULL,
  ReactiveSummation DOUBLE NULL,
  ApparentSummation DOUBLE NULL,
  AverageVoltage DOUBLE NULL,
  AverageCurrent DOUBLE NULL,
  PowerFactor DOUBLE NULL,
  UTCDateTimeSent DATETIME NULL,
  AverageActivePower DOUBLE NULL,
  AverageReactivePower DOUBLE NULL,
  AverageApparentPower DOUBLE NULL))",
};

const char* const kMeteringIndexes[] = {
    // The duplicate test of a detailed report.
    "CREATE INDEX IF NOT EXISTS IX_RawMeteringSamples_Sample ON RawMeteringSamples (EndpointID, OriginalSampleID, LocalDateTime)",
    // The unsent samples of one endpoint, oldest first.
    "CREATE INDEX IF NOT EXISTS IX_RawMeteringSamples_Unsent ON RawMeteringSamples (EndpointID, UTCDateTimeSent)",
    // The oldest unsent sample, and the purge of samples sent a week ago.
    "CREATE INDEX IF NOT EXISTS IX_RawMeteringSamples_Sent ON RawMeteringSamples (UTCDateTimeSent)",
};

template <size_t N>
void appendScript(std::string& script, const char* const (&statements)[N]) {
    for (const char* s : statements) {
        script += s;
        script += ";\n";
    }
}

template <size_t N>
void runAll(TSQLiteDatabase& db, const char* const (&statements)[N]) {
    for (const char* s : statements) db.ExecSQL(s);
}

template <size_t N>
std::string tableSQL(const char* const (&statements)[N], const std::string& table) {
    const std::string head = "CREATE TABLE IF NOT EXISTS " + table + " (";
    for (const char* s : statements)
        if (std::string_view(s).starts_with(head)) return s;
    throw Exception("The schema holds no table " + table);
}

bool hasTables(TSQLiteDatabase& db) {
    return db.GetTableInteger("SELECT count(*) FROM sqlite_master WHERE type IN ('table', 'view')") > 0;
}

bool createIfEmpty(TSQLiteDatabase& db, const std::string& script) {
    if (hasTables(db)) return false;
    db.BeginTransaction();
    try {
        db.ExecSQL(script);
        db.Commit();
    } catch (...) {
        if (db.InTransaction()) db.Rollback();
        throw;
    }
    return true;
}

}  // namespace

std::string MainDatabaseFileName() { return GetDataDir() + kMainFileName; }
std::string MeteringDatabaseFileName() { return GetDataDir() + kMeteringFileName; }

const std::string& MainDatabaseSchemaSQL() {
    static const std::string script = [] {
        std::string s;
        appendScript(s, kMainTables);
        appendScript(s, kMainIndexes);
        appendScript(s, kMainBuiltIns);
        return s;
    }();
    return script;
}

const std::string& MeteringDatabaseSchemaSQL() {
    static const std::string script = [] {
        std::string s;
        appendScript(s, kMeteringTables);
        appendScript(s, kMeteringIndexes);
        return s;
    }();
    return script;
}

std::string MainTableSQL(const std::string& table) { return tableSQL(kMainTables, table); }
std::string MeteringTableSQL(const std::string& table) { return tableSQL(kMeteringTables, table); }

bool CreateMainDatabaseTables(TSQLiteDatabase& db) { return createIfEmpty(db, MainDatabaseSchemaSQL()); }
bool CreateMeteringDatabaseTables(TSQLiteDatabase& db) { return createIfEmpty(db, MeteringDatabaseSchemaSQL()); }

void CreateMainDatabaseIndexes(TSQLiteDatabase& db) { runAll(db, kMainIndexes); }
void CreateMeteringDatabaseIndexes(TSQLiteDatabase& db) { runAll(db, kMeteringIndexes); }

void CreateDatabases(const std::string& dataDir) {
    std::string folder = AddPathDelimiter(dataDir);
    // New files start in WAL mode: reads beside the writer.
    {
        TSQLiteDatabase main(folder + kMainFileName);
        if (CreateMainDatabaseTables(main)) main.GetTableString("PRAGMA journal_mode = WAL");
    }
    TSQLiteDatabase metering(folder + kMeteringFileName);
    if (CreateMeteringDatabaseTables(metering)) metering.GetTableString("PRAGMA journal_mode = WAL");
}

}  // namespace nc
