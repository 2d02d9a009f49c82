/*
 * Brings an installed main and metering database from older forms to the current schema, in a
 * fixed sequence of numbered steps. The schema check reads both catalogues without writing and
 * throws on a form the steps cannot convert, so it belongs before the upgrade. UpgradeDatabase
 * then walks the step table: each database step runs in a transaction of its own, the caches are
 * dropped after it, and the text it returns becomes its log line. No version number is kept; a
 * step finds out from the tables and rows themselves whether it has work, so a repeated run passes
 * over what is done. Later steps build on earlier ones, which makes the order of the table part of
 * the logic.
 */
#include "dbserver/data/DatabaseUpgrade.h"

#include <fmt/printf.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dbserver/Common.h"
#include "dbserver/data/Database.h"
#include "dbserver/data/DatabaseSchema.h"
#include "dbserver/data/EndpointValues.h"
#include "dbserver/data/Endpoints.h"
#include "dbserver/data/GroupsScenes.h"
#include "dbserver/data/Metering.h"
#include "dbserver/data/Plans.h"
#include "foundation/Setup.h"
#include "foundation/ByteUtil.h"
#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "model/RecordHelpers.h"
#include "model/generated/Records.h"
#include "platform/Base64.h"
#include "platform/Exception.h"
#include "platform/SQLiteTable.h"
#include "platform/SysUtils.h"

namespace nc::data {

namespace {

// Kept as a part of the data layer, so the hook is reached through the layer and has no global of
// its own.
struct TUpgradeStepHookPart final : TDataPart {
    TUpgradeStepHook Hook;
};

// Returns a reference, because the scoped hook below swaps the stored function through it.
TUpgradeStepHook& stepHook() { return DataLayer().Part<TUpgradeStepHookPart>().Hook; }

TSQLiteDatabase& db() { return GetDatabase(); }

// A probe: a statement run only to learn whether it fails, as it does on a missing table or column.
bool runs(TSQLiteDatabase& database, const char* sql) {
    // SQLite resolves table and column names when it prepares a statement, so a probe fails on an
    // absent column even if the table is empty, and a condition such as "DeviceID = 0" need not
    // match a row. Probes must name columns without double quotes: SQLite may read an unknown
    // double-quoted name as a string, and the probe would then succeed.
    try {
        database.GetTable(sql);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
bool runs(const char* sql) { return runs(db(), sql); }

// Rows changed by one statement.
int64_t changed(const char* sql, const TSQLiteParams& params = {}) {
    // The count belongs to the latest statement that changed rows, so it is read at once, before
    // another statement can replace it.
    db().ExecSQL(sql, params);
    return db().GetLastChangedRows();
}

// What a step did, for its log line; empty when it changed nothing.
class TDone {
public:
    // Joins the parts with "; " and ignores an empty one, so a step can report whatever it did
    // without testing for the first entry.
    void add(const std::string& what) {
        if (what.empty()) return;
        if (!text_.empty()) text_ += "; ";
        text_ += what;
    }
    // The text is a printf format with one %d for the count. A count of 0 adds nothing: add(3,
    // "deleted %d values") followed by a second add with 0 leaves "deleted 3 values", and a step
    // whose counts are all 0 returns an empty text, which runStep does not log.
    void add(int64_t count, const char* what) {
        if (count > 0) add(fmt::sprintf(what, count));
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Adds the column when its probe fails; true when it did.
bool addColumn(const char* probe, const char* alter) {
    // The result matters to callers that fill the new column: they do so only in the run that
    // added it, so values set afterwards survive later starts.
    if (runs(probe)) return false;
    db().ExecSQL(alter);
    return true;
}

// Creates the table of the current schema when its probe fails.
bool createTable(const char* probe, const std::string& table) {
    // The statement comes from the schema script, so a table made here has the same definition as
    // in a new database.
    if (runs(probe)) return false;
    db().ExecSQL(MainTableSQL(table));
    return true;
}

// Exactly what HashPassword writes: the Base64 text of a 20-byte digest, 28 characters with one "=".
// Any other text is a password still in the clear, even one that happens to be Base64.
bool isStoredHash(const std::string& password) {
    // Twenty bytes are six groups of three, giving 24 characters, plus two bytes that give three
    // characters and one "=", together 28. The length is tested first, which keeps the indexes 26
    // and 27 in range. Encoding the digest again and comparing rejects text whose last character
    // carries bits beyond the 20 bytes, which decoding alone would drop.
    if (password.size() != 28 || !IsBase64Text(password) || password[27] != '=' || password[26] == '=') return false;
    std::vector<uint8_t> digest = Base64Decode(password);
    return digest.size() == 20 && Base64Encode(digest) == password;
}

// The endpoint as GetEndpoint reads it, when it can: a row whose device is gone cannot be read.
bool readable(int32_t endpointID) { return FindCachedEndpoint(endpointID).has_value(); }

// Step 1.
std::string deleteLegacyFiles() {
    // Each mask is appended to the folder without a separator, so GetDataDir has to return a path
    // that ends in one. These deletions have no transaction behind them and are not undone if
    // something later fails.
    int deleted = 0;
    for (const char* mask : {"DeviceStatus.dat", "Ext_Lightswitch.ini", "Ext_TTH.ini", "TTH.*"})
        deleted += DeleteFilesByMask(GetDataDir() + mask);
    TDone done;
    done.add(deleted, "deleted %d legacy files");
    return done.text();
}

// Step 2.
std::string makeInfraredTransceivers() {
    TDone done;
    // Capabilities is compared as a whole number, not as a bit: an endpoint with 256 and a further
    // bit set is left alone. The test on EndpointType keeps rows that are already converted out of
    // the count, so a repeat logs nothing.
    done.add(changed("UPDATE Endpoints SET EndpointType = 8 WHERE EndpointType <> 8 AND Capabilities = 256"),
             "made %d endpoints of capability 256 infrared transceivers");
    return done.text();
}

// Step 3.
std::string deleteRetiredValues() {
    TDone done;
    done.add(changed("DELETE FROM EndpointValues WHERE ValueID = 14"), "deleted %d values of the retired value type 14");
    return done.text();
}

// Step 4.
std::string moveNativeMacroSteps() {
    // One renumbering: the step type under the extension 'Corvalis', the extension that takes it
    // over, and its type there.
    struct TMove {
        int32_t from;
        const char* extension;
        int32_t to;
    };
    static const TMove kMoves[] = {{40, "Notifications", 1}, {41, "Notifications", 2}, {46, "Climate", 1},
                                   {47, "Climate", 2},       {48, "Climate", 3},       {50, "Intrusion", 1},
                                   {51, "Intrusion", 2}};
    int64_t moved = 0;
    // A step of type 46 under 'Corvalis' becomes type 1 of 'Climate', for example. The moved row
    // no longer carries the old extension name, so neither a later entry of the list nor the next
    // start can move it again.
    for (const TMove& m : kMoves)
        moved += changed("UPDATE MacroSteps SET ExtensionName = ?, StepType = ? WHERE ExtensionName = 'Corvalis' AND "
                         "StepType = ?",
                         {m.extension, m.to, m.from});
    TDone done;
    done.add(moved, "moved %d macro steps to the named extensions");
    return done.text();
}

// Step 5.
std::string deleteOrphanPlanObjects() {
    TDone done;
    // Plan objects go first, so that the second statement also catches the parameters of the
    // objects just deleted. Objects whose SourceEndpointID is 0 belong to no endpoint and stay.
    done.add(changed("DELETE FROM PlanObjects WHERE SourceEndpointID > 0 AND NOT EXISTS(SELECT 1 FROM Endpoints WHERE "
                     "Endpoints.EndpointID = PlanObjects.SourceEndpointID)"),
             "deleted %d plan objects of missing endpoints");
    done.add(changed("DELETE FROM PlanObjectParameters WHERE NOT EXISTS(SELECT 1 FROM PlanObjects WHERE "
                     "PlanObjects.PlanObjectID = PlanObjectParameters.PlanObjectID)"),
             "deleted %d parameters of missing plan objects");
    return done.text();
}

// The named form lies between the oldest databases and the current schema, so MainTableSQL cannot
// supply it and it is spelled out here. The table keeps SQLite's implicit rowid, and step 20
// relies on that to read the names in the order they were inserted.
const char* const kNamedGroups = "CREATE TABLE Groups (GroupName TEXT NOT NULL PRIMARY KEY)";
const char* const kEndpointGroups =
    "CREATE TABLE EndpointGroups (EndpointID INTEGER NOT NULL, GroupName TEXT NOT NULL, PRIMARY KEY (EndpointID, "
    "GroupName))";
const char* const kSceneGroups =
    "CREATE TABLE SceneGroups (SceneID INTEGER NOT NULL, GroupName TEXT NOT NULL, PRIMARY KEY (SceneID, GroupName))";
const char* const kMacroGroups =
    "CREATE TABLE MacroGroups (MacroID INTEGER NOT NULL, GroupName TEXT NOT NULL, PRIMARY KEY (MacroID, GroupName))";
// Names both sides of the copy in step 6, so source and target columns pair up by name whatever
// their order in the tables. GroupName is left out on purpose, which is how the column disappears.
const char* const kEndpointColumns =
    "EndpointID, EndpointName, Address, EndpointType, Functional, ObjectID, OnImageType, OffImageType, DeviceID, "
    "Capabilities";

// Step 6, only on the oldest databases: the group name column of the endpoints becomes the named
// groups, which step 20 numbers.
std::string migrateEndpointGroupNames() {
    // Two probes are needed to recognise a database that is past this step. SceneGroups exists
    // while the groups are named, but step 20 drops it, and from then on the numbered Groups table
    // is the sign.
    if (runs("SELECT SceneID FROM SceneGroups WHERE SceneID = 0")) return {};
    if (runs("SELECT GroupID FROM Groups WHERE GroupID = 0")) return {};
    TSQLiteDatabase& d = db();
    // In the oldest form EndpointGroups is a view, and SQLite keeps tables and views in one name
    // space, so it has to go before the table of that name can be created.
    d.ExecSQL("DROP VIEW EndpointGroups");
    d.ExecSQL(kNamedGroups);
    d.ExecSQL(kEndpointGroups);
    // In the order the names first appear, which is the order step 20 numbers them in.
    d.ExecSQL("INSERT INTO Groups (GroupName) SELECT GroupName FROM Endpoints WHERE GroupName IS NOT NULL AND "
              "GroupName <> '' GROUP BY GroupName ORDER BY MIN(EndpointID)");
    const int64_t groups = d.GetLastChangedRows();
    d.ExecSQL("INSERT INTO EndpointGroups (EndpointID, GroupName) SELECT EndpointID, GroupName FROM Endpoints WHERE "
              "GroupName IS NOT NULL AND GroupName <> ''");
    // The column is shed by copying into a new table. The current CREATE statement is reused with
    // its head exchanged for "CREATE TABLE EP2"; the replacement goes by length alone, so the text
    // from MainTableSQL must begin with exactly the head measured here.
    std::string ep2 = MainTableSQL("Endpoints");
    ep2.replace(0, std::string("CREATE TABLE IF NOT EXISTS Endpoints").size(), "CREATE TABLE EP2");
    d.ExecSQL(ep2);
    d.ExecSQL(fmt::format("INSERT INTO EP2 ({0}) SELECT {0} FROM Endpoints", kEndpointColumns));
    // Runs after the group names and the remaining columns have been copied out, since dropping
    // the table discards its rows and its indexes. The new table then takes the old name.
    d.ExecSQL("DROP TABLE Endpoints");
    d.ExecSQL("ALTER TABLE EP2 RENAME TO Endpoints");
    // The oldest form had groups for endpoints alone. These two tables stay empty, but step 20
    // reads and drops all three member tables and would fail without them.
    d.ExecSQL(kMacroGroups);
    d.ExecSQL(kSceneGroups);
    return fmt::sprintf("moved the endpoints' group names into %d named groups", groups);
}

// Step 7.
std::string addDeviceColumns() {
    TDone done;
    if (addColumn("SELECT Comments FROM Devices WHERE DeviceID = 0", "ALTER TABLE Devices ADD COLUMN [Comments] TEXT NULL"))
        done.add("added Devices.Comments");
    // ALTER TABLE leaves NULL in the existing rows, so Managed and IsOnline are filled straight
    // after they are added. Comments has no such fill and stays NULL.
    if (addColumn("SELECT Managed FROM Devices WHERE DeviceID = 0", "ALTER TABLE Devices ADD COLUMN [Managed] INTEGER NULL")) {
        db().ExecSQL("UPDATE Devices SET Managed = 0");
        done.add("added Devices.Managed (0 on every device)");
    }
    if (addColumn("SELECT IsOnline FROM Devices WHERE DeviceID = 0",
                  "ALTER TABLE Devices ADD COLUMN [IsOnline] INTEGER NULL")) {
        db().ExecSQL("UPDATE Devices SET IsOnline = 1");
        done.add("added Devices.IsOnline (1 on every device)");
    }
    return done.text();
}

// Step 8. The plan's id is written to the settings before the commit: a start that dies before it
// leaves an id that no plan ever had (the ids are never handed out twice), and the next start makes
// the plan again.
std::string createDefaultPlan() {
    // An id on record does not prove that the plan was committed, so it is compared with the
    // highest id ever issued. With 5 recorded and a sequence at 5, the plan did exist, and it is
    // not made again even if it has been deleted since. With 6 recorded and the sequence still at
    // 5, the commit never happened and the plan is created again.
    const int32_t recorded = ReadAutoPlanID();
    if (recorded != 0) {
        int64_t issued = db().GetTableInteger("SELECT IFNULL(MAX(PlanID), 0) FROM Plans");
        try {
            // The sequence remembers ids of deleted plans, which MAX(PlanID) forgets; the larger
            // of the two counts.
            issued = std::max(issued, db().GetTableInteger("SELECT seq FROM sqlite_sequence WHERE name = 'Plans'"));
        } catch (const std::exception&) {
            // No table with AUTOINCREMENT: the largest id is all there is to know.
        }
        if (recorded <= issued) return {};
    }
    DB_Plan plan = GetEmptyRecord();
    plan.Description = "My home";
    plan.Width = 1024;
    plan.Height = 768;
    // Left off here so that an existing default plan keeps its place; step 9 marks a plan when
    // none is the default.
    plan.Default = false;
    const int32_t planID = StorePlan(plan);
    WriteAutoPlanID(planID);
    return fmt::sprintf("created the plan \"My home\" (PlanID %d)", planID);
}

// Step 9.
std::string ensureDefaultPlan() {
    // "Default" is an SQL keyword and must be quoted to serve as a column name. Without a default
    // the lowest PlanID is chosen, so a plan that was there before comes ahead of the one step 8
    // has just added. A lowest id of 0 means that there are no plans.
    if (db().GetTableInteger("SELECT 1 FROM Plans WHERE \"Default\" > 0") == 1) return {};
    const int64_t first = db().GetTableInteger("SELECT IFNULL(MIN(PlanID), 0) FROM Plans");
    if (first == 0) return {};
    db().ExecSQL("UPDATE Plans SET \"Default\" = 1 WHERE PlanID = ?", {first});
    return fmt::sprintf("made the plan %d the default", first);
}

// Sets the parameter (name without regard to case) to "1"; false when it was "1" already.
bool setParameterOne(std::vector<DB_ValuePair>& parameters, const char* name) {
    // Looks at the first parameter of that name and appends one if there is none. The caller uses
    // the result to skip storing an endpoint that would not change.
    for (auto& p : parameters)
        if (SameText(p.Name, name)) {
            if (p.Value == "1") return false;
            p.Value = "1";
            return true;
        }
    parameters.push_back(DB_ValuePair{name, "1"});
    return true;
}

// Step 10: pan and tilt settings move from the plan objects that show a camera to the camera.
// EnablePanTilt stays on the plan objects, so this runs at every start. Step 11 keeps MotionEnabled
// only as the capability of a camera that lacks it and deletes it everywhere; setting it elsewhere
// would only be undone there, so it is set only where it leads to that capability.
std::string migratePanTiltParameters() {
    // Parameter of the plan object on the left, parameter the endpoint receives on the right.
    static const std::pair<const char*, const char*> kPairs[] = {{"EnablePanTilt", "MotionEnabled"},
                                                                 {"InvertPanTiltHorizontal", "MotionInvertH"},
                                                                 {"InvertPanTiltVertical", "MotionInvertV"}};
    // A set, because one endpoint may be stored for several pairs and should count once in the log
    // line.
    std::set<int32_t> stored;
    for (const auto& [objectParameter, endpointParameter] : kPairs) {
        // The ids are collected before anything is stored, so the query has ended by the time the
        // loop below writes. DISTINCT is needed because several plan objects may show the same
        // camera.
        std::vector<int32_t> endpoints;
        for (TSQLiteTable t = db().GetTable(
                 "SELECT DISTINCT PlanObjects.SourceEndpointID AS EndpointID FROM PlanObjects, PlanObjectParameters "
                 "WHERE PlanObjectParameters.PlanObjectID = PlanObjects.PlanObjectID AND "
                 "UPPER(PlanObjectParameters.ParameterName) = UPPER(?) AND PlanObjectParameters.Value = '1' AND "
                 "PlanObjects.SourceEndpointID > 0 ORDER BY 1",
                 {objectParameter});
             !t.Eof(); t.Next())
            endpoints.push_back(int32_t(t.FieldAsInteger("EndpointID")));
        for (int32_t endpointID : endpoints) {
            // An endpoint that cannot be read is skipped, as GetEndpoint could not deliver it and
            // one stray row would stop the upgrade.
            if (!readable(endpointID)) continue;
            DB_Endpoint endpoint = GetEndpoint(endpointID);
            // On the first start a camera without the capability gets MotionEnabled here, and step
            // 11 turns it into ecCameraPanTilt and deletes the parameter. On the next start
            // EnablePanTilt is still on the plan object, but the capability bit is now set, so the
            // camera is passed over.
            if (SameText(endpointParameter, "MotionEnabled") &&
                (endpoint.EndpointType != etCamera || (endpoint.Capabilities & ecCameraPanTilt) != 0))
                continue;
            if (!setParameterOne(endpoint.Parameters, endpointParameter)) continue;
            StoreEndpoint(endpoint);
            stored.insert(endpointID);
        }
    }
    // The inversion parameters are deleted after the values of '1' have been moved. The deletion
    // ignores the value, so parameters that held something else go too, without leaving a trace on
    // the endpoint.
    int64_t deleted = 0;
    for (const char* name : {"InvertPanTiltHorizontal", "InvertPanTiltVertical"})
        deleted += changed("DELETE FROM PlanObjectParameters WHERE UPPER(ParameterName) = UPPER(?)", {name});
    TDone done;
    done.add(int64_t(stored.size()), "moved pan and tilt settings to %d endpoints");
    done.add(deleted, "deleted %d inversion parameters of plan objects");
    return done.text();
}

// Step 11.
std::string migrateMotionCapability() {
    // The presence of MotionEnabled is what counts here; its value is not read. The cameras are
    // listed first and updated afterwards, and this must come before the deletion below, which
    // removes the evidence.
    std::vector<std::pair<int32_t, int64_t>> cameras;
    for (TSQLiteTable t = db().GetTable(
             "SELECT EndpointID, Capabilities FROM Endpoints WHERE EndpointType = ? AND EXISTS(SELECT 1 FROM "
             "EndpointParameters WHERE EndpointParameters.EndpointID = Endpoints.EndpointID AND "
             "UPPER(EndpointParameters.ParameterName) = UPPER(?))",
             {etCamera, "MotionEnabled"});
         !t.Eof(); t.Next())
        cameras.emplace_back(int32_t(t.FieldAsInteger("EndpointID")), t.FieldAsInteger("Capabilities"));
    int64_t updated = 0;
    // The bit is OR-ed into the number read, so the camera's other capabilities stay. Cameras that
    // have it already are neither written nor counted.
    for (const auto& [endpointID, capabilities] : cameras)
        if ((capabilities & ecCameraPanTilt) == 0)
            updated += changed("UPDATE Endpoints SET Capabilities = ? WHERE EndpointID = ?",
                               {capabilities | int64_t(ecCameraPanTilt), endpointID});
    TDone done;
    done.add(updated, "gave %d cameras the pan-tilt capability");
    done.add(changed("DELETE FROM EndpointParameters WHERE UPPER(ParameterName) = UPPER(?)", {"MotionEnabled"}),
             "deleted %d MotionEnabled parameters");
    return done.text();
}

// Step 12.
std::string createAccessControlTables() {
    // Each table has its own probe, so a database that holds some of the four gets just those it
    // lacks. Step 25 reads AccessControlSlots and depends on this having run.
    TDone done;
    if (createTable("SELECT UserID FROM AccessControlUsers WHERE UserID = 0", "AccessControlUsers"))
        done.add("created AccessControlUsers");
    if (createTable("SELECT SlotID FROM AccessControlSlots WHERE SlotID = 0", "AccessControlSlots"))
        done.add("created AccessControlSlots");
    if (createTable("SELECT QueueID FROM AccessControlQueue WHERE QueueID = 0", "AccessControlQueue"))
        done.add("created AccessControlQueue");
    if (createTable("SELECT AccessControlID FROM AccessControlTransactions WHERE AccessControlID = 0",
                    "AccessControlTransactions"))
        done.add("created AccessControlTransactions");
    return done.text();
}

// The first address from 2 to 255 that no endpoint of the device uses, else "0".
std::string findFreeEndpointAddress(int32_t deviceID) {
    // Addresses are stored as text, hence the comparison with IntToStr. If the device uses "2" and
    // "3", the result is "4"; if everything up to "255" is taken, it is "0".
    for (int address = 2; address <= 255; ++address)
        if (db().GetTableInteger("SELECT 1 FROM Endpoints WHERE DeviceID = ? AND [Address] = ?",
                                 {deviceID, IntToStr(address)}) != 1)
            return IntToStr(address);
    return "0";
}

// Totals for the log line of step 13. A row whose partition already has its endpoint raises none
// of them, so they need not add up to the number of rows.
struct TPartitionCounts {
    int64_t converted = 0, created = 0, skipped = 0;
};

// One partition row becomes an endpoint that carries its number: the row's own endpoint when that
// has no number yet, else a new endpoint on the same device unless one there has the number already.
void migrateAlarmPartition(int32_t endpointID, int32_t number, const std::string& description,
                           const std::string& scriptObjectID, TPartitionCounts& counts) {
    // A row of an endpoint that is gone (or whose device is) has nothing left to become.
    if (!readable(endpointID)) {
        ++counts.skipped;
        return;
    }
    constexpr auto kNumber = EndpointValueType::evtAlarmPartitionNumber;
    // Take two rows for endpoint 10 with the numbers 1 and 2. The first finds no number, so
    // endpoint 10 itself becomes partition 1. The second finds the number 1 there and none of the
    // device's endpoints with 2, so it creates a new endpoint for partition 2.
    if (!EndpointHasValue(endpointID, kNumber)) {
        DB_Endpoint endpoint = GetEndpoint(endpointID);
        endpoint.Description = description;
        endpoint.ScriptObjectID = scriptObjectID;
        StoreEndpoint(endpoint);
        SetEndpointValueInteger(endpointID, kNumber, number);
        ++counts.converted;
        return;
    }
    if (GetEndpointValueInteger(endpointID, kNumber) == number) return;
    DB_Endpoint endpoint = GetEndpoint(endpointID);
    // The search covers the whole device, so a partition number listed twice does not create a
    // second endpoint for it.
    for (const DB_Endpoint& sibling : GetDeviceEndpoints(endpoint.DeviceID))
        if (EndpointHasValue(sibling.EndpointID, kNumber) && GetEndpointValueInteger(sibling.EndpointID, kNumber) == number)
            return;
    // An id of 0 makes StoreEndpoint create a record and return its new id. The remaining fields
    // are copied from the row's own endpoint, so the new one sits on the same device with the same
    // type; description, script object and address are replaced.
    endpoint.EndpointID = 0;
    endpoint.Description = description;
    endpoint.ScriptObjectID = scriptObjectID;
    endpoint.Address = findFreeEndpointAddress(endpoint.DeviceID);
    const int32_t created = StoreEndpoint(endpoint);
    SetEndpointValueInteger(created, kNumber, number);
    ++counts.created;
}

// Step 13.
std::string migrateAlarmPartitions() {
    TSQLiteTable rows;
    // A failing query means that there is no AlarmPartitions table to convert, which is the normal
    // case after the first upgrade.
    try {
        rows = db().GetTable("SELECT EndpointID, PartitionNumber, Description, ScriptObjectID, Status FROM AlarmPartitions");
    } catch (const std::exception&) {
        return {};
    }
    TPartitionCounts counts;
    for (; !rows.Eof(); rows.Next())
        migrateAlarmPartition(int32_t(rows.FieldAsInteger("EndpointID")), int32_t(rows.FieldAsInteger("PartitionNumber")),
                              rows.FieldAsString("Description"), rows.FieldAsString("ScriptObjectID"), counts);
    // Dropped in the same transaction that stores the endpoints: either both happen or the rows
    // are still there for the next attempt.
    db().ExecSQL("DROP TABLE AlarmPartitions");
    return fmt::sprintf("moved the alarm partitions to endpoints (%d endpoints became partitions, %d new, %d rows of "
                        "missing endpoints left out) and dropped AlarmPartitions",
                        counts.converted, counts.created, counts.skipped);
}

// Step 14.
std::string addMacroInteractiveFlags() {
    // One probe stands for both columns, which are added together in one transaction.
    if (runs("SELECT AllowInteractiveRun FROM Macros WHERE MacroID = 0")) return {};
    db().ExecSQL("ALTER TABLE Macros ADD COLUMN [AllowInteractiveRun] BOOL NULL");
    db().ExecSQL("ALTER TABLE Macros ADD COLUMN [AllowInteractiveScheduling] BOOL NULL");
    // Sets a definite 0 in place of the NULL that ALTER TABLE leaves; the next statement raises
    // AllowInteractiveRun for macros without triggers. Of five macros, two of them with triggers,
    // three end up with 1. AllowInteractiveScheduling stays 0 on every macro.
    db().ExecSQL("UPDATE Macros SET AllowInteractiveRun = 0, AllowInteractiveScheduling = 0");
    const int64_t runnable =
        changed("UPDATE Macros SET AllowInteractiveRun = 1 WHERE MacroID NOT IN (SELECT MacroID FROM MacroTriggers)");
    return fmt::sprintf("added Macros.AllowInteractiveRun and AllowInteractiveScheduling (%d macros without triggers "
                        "may be run from the apps)",
                        runnable);
}

// Step 15.
std::string createDeviceBattery() {
    return createTable("SELECT DeviceID FROM DeviceBattery WHERE DeviceID = 0", "DeviceBattery") ? "created DeviceBattery"
                                                                                                   : "";
}

// Step 16.
std::string dropLocations() {
    // There is no probe: on a database without the table the DROP itself fails, and that counts as
    // nothing to do.
    try {
        db().ExecSQL("DROP TABLE Locations");
        return "dropped Locations";
    } catch (const std::exception&) {
        return {};
    }
}

// Step 17: the newest 1001 alarm numbers stay.
std::string trimAlarms() {
    try {
        // With 5000 as the highest AlarmID the limit is 4000, and the numbers 4000 to 5000 stay.
        // The range counts numbers, not rows, so gaps in the numbering leave fewer than 1001
        // alarms.
        const int64_t below = db().GetTableInteger("SELECT MAX(AlarmID) - 1000 FROM Alarms");
        TDone done;
        done.add(changed("DELETE FROM Alarms WHERE AlarmID < ?", {below}), "deleted %d old alarms");
        return done.text();
    } catch (const std::exception&) {
        return {};
    }
}

// Step 18.
std::string addRunForever() {
    if (!addColumn("SELECT RunForever FROM Macros WHERE MacroID = 0", "ALTER TABLE Macros ADD COLUMN [RunForever] BOOL NULL"))
        return {};
    db().ExecSQL("UPDATE Macros SET RunForever = 0");
    return "added Macros.RunForever (0 on every macro)";
}

// Step 19.
std::string addSkipOnErrors() {
    if (!addColumn("SELECT SkipOnErrors FROM Macros WHERE MacroID = 0",
                   "ALTER TABLE Macros ADD COLUMN [SkipOnErrors] BOOL NULL"))
        return {};
    // Existing macros start with 1 here, unlike RunForever, which starts with 0.
    db().ExecSQL("UPDATE Macros SET SkipOnErrors = 1");
    return "added Macros.SkipOnErrors (1 on every macro)";
}

// Step 20: the named groups become numbered ones with their members as ordered items.
std::string migrateGroupItems() {
    // A GroupID column shows that the groups are numbered already, either by an earlier run or
    // because the database was created with the current schema.
    if (runs("SELECT GroupID FROM Groups WHERE GroupID = 0")) return {};
    TSQLiteDatabase& d = db();
    // The names are held in memory because the old table must be dropped before the new one, which
    // has the same name, can be created.
    std::vector<std::string> names;
    for (TSQLiteTable t = d.GetTable("SELECT GroupName FROM Groups ORDER BY rowid"); !t.Eof(); t.Next())
        names.push_back(t.FieldAsString("GroupName"));
    d.ExecSQL("DROP TABLE Groups");
    d.ExecSQL(MainTableSQL("Groups"));
    d.ExecSQL(MainTableSQL("GroupItems"));
    // Numbers start at 1 and follow the order of the names: the first name read becomes group 1.
    for (size_t i = 0; i < names.size(); ++i)
        d.ExecSQL("INSERT INTO Groups (GroupID, GroupName) VALUES (?, ?)", {int64_t(i + 1), names[i]});
    // One order across all groups, by the members' names.
    TSQLiteTable items = d.GetTable(
        "SELECT Groups.GroupID AS GroupID, Members.ItemType AS ItemType, Members.ItemID AS ItemID FROM ("
        " SELECT ? AS ItemType, EndpointGroups.EndpointID AS ItemID, Endpoints.EndpointName AS Name,"
        " EndpointGroups.GroupName AS GroupName FROM EndpointGroups, Endpoints"
        " WHERE Endpoints.EndpointID = EndpointGroups.EndpointID"
        " UNION ALL SELECT ?, SceneGroups.SceneID, Scenes.SceneName, SceneGroups.GroupName FROM SceneGroups, Scenes"
        " WHERE Scenes.SceneID = SceneGroups.SceneID"
        " UNION ALL SELECT ?, MacroGroups.MacroID, Macros.Description, MacroGroups.GroupName FROM MacroGroups, Macros"
        " WHERE Macros.MacroID = MacroGroups.MacroID"
        ") AS Members, Groups WHERE Groups.GroupName = Members.GroupName"
        " ORDER BY Members.Name, Groups.GroupID, Members.ItemType, Members.ItemID",
        {GroupItemTypeToDB(GroupItemType::gitEndpoint), GroupItemTypeToDB(GroupItemType::gitScene),
         GroupItemTypeToDB(GroupItemType::gitMacro)});
    // The counter does not restart with each group. If "Hall" is in groups 1 and 2 and "Lamp" in
    // group 1, they get 1, 2 and 3, so group 1 holds the positions 1 and 3: a gap, but in the
    // right order. The joins in the query leave out members whose endpoint, scene or macro no
    // longer exists.
    int64_t order = 0;
    for (; !items.Eof(); items.Next())
        d.ExecSQL("INSERT INTO GroupItems (GroupID, ItemType, ItemID, \"Order\") VALUES (?, ?, ?, ?)",
                  {items.FieldAsInteger("GroupID"), items.FieldAsInteger("ItemType"), items.FieldAsInteger("ItemID"),
                   ++order});
    // The member tables can go once their rows are in GroupItems; the query above was their last
    // reader.
    for (const char* table : {"EndpointGroups", "SceneGroups", "MacroGroups"})
        d.ExecSQL(fmt::format("DROP TABLE {}", table));
    InvalidateGroupCache();
    return fmt::sprintf("numbered %d groups with %d items", int64_t(names.size()), order);
}

// Step 21.
std::string deleteThermostatModeParameters() {
    TDone done;
    // Matches the parameter name without regard to case and on any endpoint type.
    done.add(changed("DELETE FROM EndpointParameters WHERE UPPER(ParameterName) = UPPER(?) OR UPPER(ParameterName) = "
                     "UPPER(?)",
                     {"EP_MODES_WITH_FAN_CONTROL", "EP_MODES_WITH_SETPOINT_CONTROL"}),
             "deleted %d thermostat mode parameters");
    return done.text();
}

// Step 22.
std::string hashStoredPasswords() {
    // Users are collected first and updated after the query has ended. Empty passwords stay empty.
    // The new text passes isStoredHash, which is what keeps the next start from hashing it a
    // second time and so shutting the user out.
    std::vector<std::pair<std::string, std::string>> plain;
    for (TSQLiteTable t = db().GetTable("SELECT UserID, Password FROM SystemUsers"); !t.Eof(); t.Next()) {
        std::string password = t.FieldAsString("Password");
        if (!password.empty() && !isStoredHash(password)) plain.emplace_back(t.FieldAsString("UserID"), std::move(password));
    }
    for (const auto& [userID, password] : plain)
        db().ExecSQL("UPDATE SystemUsers SET Password = ? WHERE UserID = ?", {HashPassword(password), userID});
    TDone done;
    done.add(int64_t(plain.size()), "hashed %d passwords stored in the clear");
    return done.text();
}

// Step 23.
std::string makeNCX2642Appliances() {
    TDone done;
    // Inside the subquery the bare DeviceID is the column of Devices, the innermost table; the
    // outer row has to be named as Endpoints.DeviceID. Endpoints that are no dimmers are left
    // alone, including those already converted.
    done.add(changed("UPDATE Endpoints SET EndpointType = ? WHERE EndpointType = ? AND EXISTS(SELECT 1 FROM Devices "
                     "WHERE DeviceID = Endpoints.DeviceID AND UPPER(DeviceModel) = ?)",
                     {etAppliance, etDimmer, "NCX-2642"}),
             "made %d dimmers of NCX-2642 devices appliances");
    return done.text();
}

// Step 24, on the metering database.
std::string upgradeMeteringDatabase() {
    TSQLiteDatabase& m = MeteringDatabase();
    TDone done;
    // The old form's samples have no place in the new one.
    if (runs(m, "SELECT Consumption FROM RawMeteringSamples WHERE EndpointID = EndpointID LIMIT 1")) {
        try {
            // The step already runs inside a transaction, so a savepoint ties the DROP and the
            // CREATE together. If either fails, the old table comes back with its samples, and the
            // rest of the step can go on in the same transaction.
            m.ExecSQL("SAVEPOINT OldSamples");
            try {
                m.ExecSQL("DROP TABLE RawMeteringSamples");
                m.ExecSQL(MeteringTableSQL("RawMeteringSamples"));
                m.ExecSQL("RELEASE OldSamples");
                done.add("re-created the old RawMeteringSamples empty");
            } catch (const std::exception&) {
                // ROLLBACK TO undoes the changes but leaves the savepoint open, so a RELEASE has
                // to follow it.
                m.ExecSQL("ROLLBACK TO OldSamples");
                m.ExecSQL("RELEASE OldSamples");
            }
        } catch (const std::exception&) {
        }
    }
    // Probed after the re-creation above. A table just made from the current schema has these
    // columns, while an old one that could not be replaced gets them added here.
    if (!runs(m, "SELECT UTCDateTimeSent FROM RawMeteringSamples WHERE EndpointID = EndpointID LIMIT 1")) {
        m.ExecSQL("ALTER TABLE RawMeteringSamples ADD COLUMN [UTCDateTimeSent] DATETIME NULL");
        done.add("added RawMeteringSamples.UTCDateTimeSent");
    }
    // The three power columns are added together, so the first one speaks for all of them.
    if (!runs(m, "SELECT AverageActivePower FROM RawMeteringSamples WHERE EndpointID = EndpointID LIMIT 1")) {
        m.ExecSQL("ALTER TABLE RawMeteringSamples ADD COLUMN [AverageActivePower] DOUBLE NULL");
        m.ExecSQL("ALTER TABLE RawMeteringSamples ADD COLUMN [AverageReactivePower] DOUBLE NULL");
        m.ExecSQL("ALTER TABLE RawMeteringSamples ADD COLUMN [AverageApparentPower] DOUBLE NULL");
        done.add("added the average power columns of RawMeteringSamples");
    }
    return done.text();
}

// Step 25.
std::string deleteStrayAccessControlSlots() {
    TDone done;
    // NOT EXISTS covers both cases at once: the endpoint is gone, or it is there but is no door
    // lock.
    done.add(changed("DELETE FROM AccessControlSlots WHERE NOT EXISTS(SELECT 1 FROM Endpoints WHERE EndpointID = "
                     "AccessControlSlots.EndpointID AND EndpointType = ?)",
                     {etDoorLock}),
             "deleted %d access-control slots of endpoints that are no door locks");
    return done.text();
}

// Step 26.
std::string setMeterCapabilities() {
    // The value written to meters that declare nothing yet.
    constexpr int64_t kMeter =
        ecMeterVoltage | ecMeterCurrent | ecMeterActivePower | ecMeterReactivePower | ecMeterApparentPower | ecMeterCosPhi;
    int64_t updated = 0;
    // Endpoints with a Capabilities value other than 0 are left as they are. The value written is
    // not 0, so a second run finds nothing to change.
    for (const char* model : {"NCX-2641", "PM-SMART-3"})
        updated += changed("UPDATE Endpoints SET Capabilities = ? WHERE Capabilities = 0 AND EXISTS(SELECT 1 FROM "
                           "Devices WHERE DeviceID = Endpoints.DeviceID AND UPPER(DeviceModel) = ?)",
                           {kMeter, UpperCase(model)});
    TDone done;
    done.add(updated, "gave %d meter endpoints their capabilities");
    return done.text();
}

// Step 27.
std::string clearFormerDefaultMailTo() {
    const std::string former = Trim(ReadFormerDefaultMailTo());
    // An empty address has to stop here: it would match the alarm types whose MailTo is empty and
    // report them as cleared at each start. The comparison is with the whole field, so a MailTo
    // that merely contains the address is kept.
    if (former.empty()) return {};
    TDone done;
    done.add(changed("UPDATE AlarmTypes SET MailTo = ? WHERE UPPER(MailTo) = ?", {std::string(), UpperCase(former)}),
             "cleared the former default address from %d alarm types");
    return done.text();
}

// Step 28.
std::string renameNotificationSubject() {
    // Replaces just this one text, compared without regard to case; a subject somebody has chosen
    // stays.
    if (!SameText(ReadNotificationSubject(), "NCX-1475 - Alarm")) return {};
    WriteNotificationSubject("Pin Wheel alarm");
    return "renamed the alarm notification subject";
}

// Files: the data folder and Setup.ini, outside either database.
enum class TScope { Files, Main, Metering };

// A step's function does the work and returns its log text, empty when nothing changed. It opens
// no transaction of its own, as runStep supplies the one that fits the scope.
struct TStep {
    TScope scope;
    std::string (*run)();
    bool mayFail = false;  // a failure, its commit's included, leaves the step undone and the upgrade goes on
};

// The position is the step number: the first entry is step 1, and that number appears in the log,
// in error texts and in the hook. The order carries dependencies: 6 prepares the named groups that
// 20 numbers, 8 comes before 9, 10 before 11, and 12 before 25. The array size must match the
// entries, because a place left over would hold a null function.
const TStep kSteps[UpgradeStepCount] = {
    {TScope::Files, deleteLegacyFiles},
    {TScope::Main, makeInfraredTransceivers},
    {TScope::Main, deleteRetiredValues},
    {TScope::Main, moveNativeMacroSteps},
    {TScope::Main, deleteOrphanPlanObjects},
    {TScope::Main, migrateEndpointGroupNames},
    {TScope::Main, addDeviceColumns},
    {TScope::Main, createDefaultPlan},
    {TScope::Main, ensureDefaultPlan},
    {TScope::Main, migratePanTiltParameters},
    {TScope::Main, migrateMotionCapability},
    {TScope::Main, createAccessControlTables},
    {TScope::Main, migrateAlarmPartitions},
    {TScope::Main, addMacroInteractiveFlags},
    {TScope::Main, createDeviceBattery},
    {TScope::Main, dropLocations, true},
    {TScope::Main, trimAlarms, true},
    {TScope::Main, addRunForever},
    {TScope::Main, addSkipOnErrors},
    {TScope::Main, migrateGroupItems},
    {TScope::Main, deleteThermostatModeParameters},
    {TScope::Main, hashStoredPasswords},
    {TScope::Main, makeNCX2642Appliances},
    {TScope::Metering, upgradeMeteringDatabase},
    {TScope::Main, deleteStrayAccessControlSlots},
    {TScope::Main, setMeterCapabilities},
    {TScope::Main, clearFormerDefaultMailTo},
    {TScope::Files, renameNotificationSubject},
};

// Called twice for a step that succeeds: with false before the commit, then with true after the
// commit and the clearing of the caches. An exception from the first call counts as a failure of
// the step and, for a database step, rolls it back.
void hook(int step, bool committed) {
    if (const TUpgradeStepHook& h = stepHook()) h(step, committed);
}

// Does for the metering database what RunInTransaction does for the main one, with the hook called
// while the changes can still be undone.
std::string runInMeteringTransaction(int number, std::string (*run)()) {
    TSQLiteDatabase& m = MeteringDatabase();
    m.BeginTransaction();
    try {
        std::string done = run();
        hook(number, false);
        m.Commit();
        return done;
    } catch (...) {
        // SQLite ends a transaction by itself on some errors, and a Rollback would then fail,
        // hence the test. An error from Rollback is swallowed so that the caller sees the
        // exception that caused it.
        if (m.InTransaction()) {
            try {
                m.Rollback();
            } catch (...) {
            }
        }
        throw;
    }
}

void runStep(int number, const TStep& step) {
    std::string done;
    try {
        switch (step.scope) {
        case TScope::Files:
            // Nothing can undo a step on files: if the hook throws after it, the step is reported
            // as failed but its changes stay.
            done = step.run();
            hook(number, false);
            break;
        case TScope::Main:
            // The hook runs inside the transaction, so an exception from it takes the step's
            // changes back as well.
            RunInTransaction([&] {
                done = step.run();
                hook(number, false);
            });
            break;
        case TScope::Metering:
            done = runInMeteringTransaction(number, step.run);
            break;
        }
    } catch (const std::exception& e) {
        // A failed step may have loaded or stored records through the caches before its rows were
        // rolled back, so they are dropped on this path too.
        InvalidateDataCaches();
        InvalidateGroupCache();
        // Returns without a log line and without the second hook call, and the upgrade goes on
        // with the next step.
        if (step.mayFail) return;
        // Ends the upgrade and puts the step number in front of the cause. Steps committed before
        // it stay in place.
        throw Exception(fmt::sprintf("Database upgrade step %d failed: %s", number, e.what()));
    }
    // Steps change rows behind the caches' backs; each step reads afresh.
    InvalidateDataCaches();
    InvalidateGroupCache();
    hook(number, true);
    if (!done.empty()) DBServerLog(fmt::sprintf("Database upgrade step %d: %s", number, done));
}


// The schema check: what a file holds, read from SQLite's own catalogue without writing anything.
struct TColumnInfo {
    // As the file spells it; comparisons go through SameText.
    std::string name;
    bool fillable = true;  // an insert that leaves it out succeeds
};
struct TTableInfo {
    std::string name;  // as the file spells it
    bool isTable = true;
    std::vector<TColumnInfo> columns;

    bool has(std::string_view column) const {
        return std::any_of(columns.begin(), columns.end(), [&](const TColumnInfo& c) { return SameText(c.name, column); });
    }
};
// By upper-cased name: SQLite's names compare without regard to case.
using TTables = std::map<std::string, TTableInfo>;

// Keys are upper-cased for lookups, while the entry keeps the file's spelling for messages.
// SQLite's internal tables may be listed too, which does no harm because the check looks up the
// names it expects.
TTables readTables(TSQLiteDatabase& database) {
    TTables tables;
    for (TSQLiteTable t = database.GetTable("SELECT type, name FROM sqlite_master WHERE type IN ('table', 'view')");
         !t.Eof(); t.Next()) {
        TTableInfo info{t.FieldAsString("name"), t.FieldAsString("type") == "table", {}};
        try {
            for (TSQLiteTable c = database.GetTable("SELECT name, \"notnull\" AS required, dflt_value IS NULL AS "
                                                    "nodefault, pk FROM pragma_table_info(?)",
                                                    {info.name});
                 !c.Eof(); c.Next())
                info.columns.push_back({c.FieldAsString("name"), !(c.FieldAsInteger("required") &&
                                                                   c.FieldAsInteger("nodefault") && c.FieldAsInteger("pk") == 0)});
        } catch (const std::exception&) {
            if (info.isTable) throw;  // a view over what is gone has no columns to tell
        }
        tables.emplace(UpperCase(info.name), std::move(info));
    }
    return tables;
}

// The tables of the schema as a database of its own creates them.
TTables schemaTables(const std::string& script) {
    // Running the real script in memory and reading the result back means that there is no second
    // list of tables and columns to maintain.
    TSQLiteDatabase expected(":memory:");
    expected.ExecSQL(script);
    return readTables(expected);
}

// Tables and columns that the upgrade creates or adds, so an installed file may lack them.
const std::set<std::string> kCreatedTables = {"ACCESSCONTROLUSERS", "ACCESSCONTROLSLOTS", "ACCESSCONTROLQUEUE",
                                              "ACCESSCONTROLTRANSACTIONS", "DEVICEBATTERY", "GROUPS", "GROUPITEMS"};
// Both levels are upper-cased, since they are searched with upper-cased names. It mirrors steps 7,
// 14, 18, 19 and 24: a step that adds a further column needs an entry here, or the check refuses
// the very databases the step is meant to upgrade.
const std::map<std::string, std::set<std::string>> kAddedColumns = {
    {"DEVICES", {"COMMENTS", "MANAGED", "ISONLINE"}},
    {"MACROS", {"ALLOWINTERACTIVERUN", "ALLOWINTERACTIVESCHEDULING", "RUNFOREVER", "SKIPONERRORS"}},
    {"RAWMETERINGSAMPLES", {"UTCDATETIMESENT", "AVERAGEACTIVEPOWER", "AVERAGEREACTIVEPOWER", "AVERAGEAPPARENTPOWER"}},
};
// Legacy tables the upgrade converts, with the columns it reads (Locations it only drops).
const std::map<std::string, std::vector<std::string>> kLegacyTables = {
    {"ENDPOINTGROUPS", {"EndpointID", "GroupName"}},
    {"SCENEGROUPS", {"SceneID", "GroupName"}},
    {"MACROGROUPS", {"MacroID", "GroupName"}},
    {"ALARMPARTITIONS", {"EndpointID", "PartitionNumber", "Description", "ScriptObjectID", "Status"}},
    {"LOCATIONS", {}},
};

// Compares what a file holds with what the schema script creates and throws at the first
// difference the upgrade cannot bridge. Both sides are read in the constructor, and run only
// compares and queries.
class TSchemaCheck {
public:
    TSchemaCheck(TSQLiteDatabase& database, const std::string& schemaScript)
        : database_(database), found_(readTables(database)), expected_(schemaTables(schemaScript)) {}

    void run() {
        // Collects the upper-cased names from the schema and the legacy list, so the trigger test
        // at the end can tell them from foreign tables. Tables in neither list are tolerated,
        // triggers included.
        std::set<std::string> ours;
        for (const auto& [key, table] : expected_) {
            ours.insert(key);
            if (!table.isTable) continue;  // views are the server's own reading aids
            checkTable(key, table);
        }
        for (const auto& [key, columns] : kLegacyTables) {
            ours.insert(key);
            // A legacy name may belong to a view, as EndpointGroups does in the oldest form; step
            // 6 drops that one without reading it, so columns are checked on real tables only.
            if (auto it = found_.find(key); it != found_.end() && it->second.isTable)
                for (const std::string& column : columns)
                    if (!it->second.has(column)) refuse(fmt::sprintf("table %s has no column %s", it->second.name, column));
        }
        // A trigger would run unseen whenever the server or a step changes rows of its table, so a
        // single one on these tables is enough to refuse the file.
        for (TSQLiteTable t = database_.GetTable("SELECT name, tbl_name FROM sqlite_master WHERE type = 'trigger'"); !t.Eof();
             t.Next())
            if (ours.count(UpperCase(t.FieldAsString("tbl_name"))))
                refuse(fmt::sprintf("table %s has a trigger (%s) that this server does not know", t.FieldAsString("tbl_name"),
                                    t.FieldAsString("name")));
    }

private:
    // Being noreturn, it lets callers go on without a branch: after the null test in checkTable
    // the pointer is known to be valid. The text promises an unchanged file, which holds as long
    // as the check runs before the first step.
    [[noreturn]] void refuse(const std::string& why) const {
        throw Exception(fmt::sprintf("The database \"%s\" is not in a form this server knows: %s. It was left unchanged.",
                                     database_.FileName(), why));
    }

    // The pointer leads into found_, which does not change after construction.
    const TTableInfo* found(const std::string& key) const {
        auto it = found_.find(key);
        return it == found_.end() ? nullptr : &it->second;
    }

    void checkTable(const std::string& key, const TTableInfo& expected) const {
        const TTableInfo* table = found(key);
        if (!table) {
            // Tables that a step creates may be absent, subject to the conditions in checkMissing;
            // any other absence is final.
            if (kCreatedTables.count(key)) return checkMissing(key);
            refuse(fmt::sprintf("table %s is missing", expected.name));
        }
        if (!table->isTable) refuse(fmt::sprintf("%s is a view, not a table", table->name));
        // Groups without a GroupID is the named form, which step 20 replaces entirely, so
        // comparing its columns with the current table would be pointless.
        if (key == "GROUPS" && !table->has("GroupID")) return checkNamedGroups(*table);
        if (key == "RAWMETERINGSAMPLES" && table->has("Consumption")) return;  // the old form, re-created
        const auto added = kAddedColumns.find(key);
        // A column may be absent if a step adds it: Macros without RunForever passes, while Macros
        // without another expected column is refused.
        for (const TColumnInfo& column : expected.columns)
            if (!table->has(column.name) && !(added != kAddedColumns.end() && added->second.count(UpperCase(column.name))))
                refuse(fmt::sprintf("table %s has no column %s", table->name, column.name));
        // Extra columns are accepted if an insert that does not mention them still succeeds. A
        // nullable extra column passes; one that is NOT NULL without a default would make the
        // server's inserts fail. Endpoints.GroupName is exempt because step 6 rebuilds the table
        // without it.
        for (const TColumnInfo& column : table->columns)
            if (!expected.has(column.name) && !column.fillable && !(key == "ENDPOINTS" && SameText(column.name, "GroupName")))
                refuse(fmt::sprintf("table %s has a column %s that this server cannot fill", table->name, column.name));
    }

    // The upgrade makes the numbered groups from the named ones, or from the endpoints' group
    // names of the oldest form; their items come with the numbered groups.
    void checkMissing(const std::string& key) const {
        const TTableInfo* groups = found("GROUPS");
        // With numbered groups in place step 20 returns at once and would not create GroupItems,
        // so its absence cannot be repaired. The access-control tables and DeviceBattery pass
        // without a condition, because steps 12 and 15 create them from nothing.
        if (key == "GROUPITEMS" && groups && groups->has("GroupID")) refuse("table GroupItems is missing");
        if (key == "GROUPS") {
            const TTableInfo* endpoints = found("ENDPOINTS");
            if (!found("SCENEGROUPS") && (!found("ENDPOINTGROUPS") || !endpoints || !endpoints->has("GroupName")))
                refuse("table Groups is missing");
        }
    }

    void checkNamedGroups(const TTableInfo& groups) const {
        // Step 20 reads the names from this column and has no other source for them.
        if (!groups.has("GroupName")) refuse(fmt::sprintf("table %s has no column GroupName", groups.name));
        // All three are required, even if empty, because the query of step 20 joins each of them
        // and a missing one would make the step fail.
        for (const char* table : {"ENDPOINTGROUPS", "SCENEGROUPS", "MACROGROUPS"})
            if (!found(table)) refuse(fmt::sprintf("table %s holds named groups, but their members are missing", groups.name));
    }

    TSQLiteDatabase& database_;
    TTables found_, expected_;
};

}  // namespace

void CheckMainDatabaseSchema(TSQLiteDatabase& db) { TSchemaCheck(db, MainDatabaseSchemaSQL()).run(); }
void CheckMeteringDatabaseSchema(TSQLiteDatabase& db) { TSchemaCheck(db, MeteringDatabaseSchemaSQL()).run(); }

// Run it ahead of UpgradeDatabase: it accepts the older forms that the steps convert, and a
// refusal stops the start before anything has been written.
void CheckDatabaseSchema() {
    CheckMainDatabaseSchema(GetDatabase());
    CheckMeteringDatabaseSchema(MeteringDatabase());
}

// Runs the steps strictly in order. A failure that is not allowed to pass leaves the loop as an
// exception, so later steps do not run on a database their predecessors have not prepared; the
// next call begins at step 1 again and passes over finished work.
void UpgradeDatabase() {
    for (int i = 0; i < UpgradeStepCount; ++i) runStep(i + 1, kSteps[i]);
}

// Installs the new hook and keeps the one it replaces, so scopes can be nested as long as they end
// in reverse order.
TScopedUpgradeStepHook::TScopedUpgradeStepHook(TUpgradeStepHook Hook)
    : previous_(std::exchange(stepHook(), std::move(Hook))) {}

// The data layer may be gone before this object is; then there is no hook left to restore.
// FindDataLayer can report that with a null pointer.
TScopedUpgradeStepHook::~TScopedUpgradeStepHook() {
    if (TDataLayer* layer = FindDataLayer()) layer->Part<TUpgradeStepHookPart>().Hook = std::move(previous_);
}

}  // namespace nc::data
