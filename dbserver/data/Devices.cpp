/*
 * Keeps the home's devices, their parameters, battery reports and online flags in the main
 * database. Device reads go through one cached list that joins each row with its parameters, so
 * the functions that store, delete or switch a device renew the devices serial once their writes
 * are done. Battery reports are not cached: each call reads the table, and the stored status
 * decides how the next level is judged. Battery and online changes are written first and then
 * reported as device alarms, all through one helper.
 */
#include "dbserver/data/Devices.h"

#include <optional>

#include <fmt/printf.h>

#include "dbserver/data/AlarmStore.h"
#include "dbserver/data/Database.h"
#include "dbserver/data/Endpoints.h"
#include "foundation/UpdateSerials.h"
#include "model/Alarms.h"
#include "model/RecordHelpers.h"
#include "platform/SQLiteTable.h"
#include "platform/SysUtils.h"

namespace nc::data {

namespace {

// Device alarm subtypes.
constexpr int32_t kDeviceOffline = 111;
constexpr int32_t kDeviceOnline = 112;
constexpr int32_t kBatteryNormal = 113;
constexpr int32_t kBatteryLow = 114;
constexpr int32_t kBatteryCritical = 115;

// A report counts as recent for two days.
constexpr double kBatteryReportDays = 2;

// Runs one parameter query per device, so loading the list costs a query for each row. Parameters
// come in the order SQLite returns them, as the query asks for none.
DB_Device readDevice(TSQLiteDatabase& db, const TSQLiteTable& row) {
    DB_Device d;
    d.DeviceID = int32_t(row.FieldAsInteger("DeviceID"));
    d.ScriptObjectID = row.FieldAsString("ObjectID");
    d.DeviceModel = row.FieldAsString("DeviceModel");
    d.Description = row.FieldAsString("Description");
    d.Technology = int32_t(row.FieldAsInteger("DeviceType"));
    d.Managed = row.FieldAsBoolean("Managed");
    d.Address = row.FieldAsString("Address");
    d.Comments = row.FieldAsString("Comments");
    d.IsOnline = row.FieldAsBoolean("IsOnline");
    TSQLiteTable p = db.GetTable("SELECT * FROM DeviceParameters WHERE DeviceID = ?", {d.DeviceID});
    for (; !p.Eof(); p.Next()) d.Parameters.push_back(DB_ValuePair{p.FieldAsString("ParameterName"), p.FieldAsString("Value")});
    return d;
}

std::vector<DB_Device> loadDevices() {
    TSQLiteDatabase& db = GetDatabase();
    std::vector<DB_Device> loaded;
    for (TSQLiteTable t = db.GetTable("SELECT * FROM Devices ORDER BY Description"); !t.Eof(); t.Next())
        loaded.push_back(readDevice(db, t));
    return loaded;
}

// The cache is a part of the data layer rather than a static, so it lives and ends with that
// layer.
struct TDeviceRows final : data::TDataPart {
    TDataCache<DB_Device> Rows{usDevices, loadDevices};
};

// The reference leads into the cache. The public functions hand out copies, so a caller may store
// or delete devices while it walks its own list.
const std::vector<DB_Device>& devices() { return data::DataLayer().Part<TDeviceRows>().Rows.Get(); }

enum class TBand { Critical, Low, None };

// A level below 0 or above 15 falls in no band, so a negative reading never counts as low or
// critical.
TBand batteryBand(int32_t level) {
    if (level >= 0 && level <= 5) return TBand::Critical;
    if (level >= 6 && level <= 15) return TBand::Low;
    return TBand::None;
}

// Going down follows the bands, but going up needs a margin, so a level wavering at a limit does
// not raise an alarm each time. From normal, 5 gives critical; 6 then stays critical, 7 gives low,
// 16 stays low and 17 gives normal. From normal, 16 stays normal and 15 gives low.
BatteryStatus nextBatteryStatus(BatteryStatus previous, int32_t level) {
    TBand band = batteryBand(level);
    switch (previous) {
    case BatteryStatus::bsNormal:
        return band == TBand::Critical ? BatteryStatus::bsCritical : band == TBand::Low ? BatteryStatus::bsLow : previous;
    case BatteryStatus::bsLow:
        if (band == TBand::Critical) return BatteryStatus::bsCritical;
        return level > 16 ? BatteryStatus::bsNormal : previous;
    case BatteryStatus::bsCritical:
        if (level >= 7 && level <= 16) return BatteryStatus::bsLow;
        return level > 16 ? BatteryStatus::bsNormal : previous;
    }
    return previous;
}

void raiseDeviceAlarm(int32_t deviceID, int32_t subType) {
    DB_Alarm alarm;
    // Both times come from this one reading, so the UTC and the local time in the alarm name the
    // same moment.
    TDateTime now = DataNowUTC();
    alarm.UTCDateTime = DateTimeToDBDateTime(now);
    alarm.LocalDateTime = DateTimeToDBDateTime(UTCToLocalTime(now));
    alarm.AlarmSource = AlarmSource::asDevice;
    alarm.AlarmSubType = subType;
    alarm.Severity = AlarmSubTypeSeverity(subType);
    alarm.DeviceID = deviceID;
    AlarmRoutines().StoreAlarm(alarm);
}

// Any status other than low or critical is reported as battery normal, which is how a recovery
// gets its alarm.
void raiseBatteryAlarm(int32_t deviceID, BatteryStatus status) {
    raiseDeviceAlarm(deviceID, status == BatteryStatus::bsLow        ? kBatteryLow
                               : status == BatteryStatus::bsCritical ? kBatteryCritical
                                                                     : kBatteryNormal);
}

}  // namespace

std::vector<DB_Device> GetDevices() { return devices(); }

DB_Device GetDevice(int32_t DeviceID) {
    for (const auto& d : devices())
        if (d.DeviceID == DeviceID) return d;
    throw Exception(fmt::sprintf("Device ID \"%d\" does not exist", DeviceID));
}

std::vector<DB_Device> GetDevicesOfTechnology(int32_t Technology) {
    std::vector<DB_Device> result;
    for (const auto& d : devices())
        if (d.Technology == Technology) result.push_back(d);
    return result;
}

int32_t StoreDevice(const DB_Device& Device) {
    TSQLiteDatabase& db = GetDatabase();
    // The order must match the column lists of both statements below. The update appends the ID
    // last, for its WHERE clause.
    TSQLiteParams columns = {Device.ScriptObjectID, Device.DeviceModel, Device.Comments, Device.Description,
                             Device.Technology,     Device.Managed,     Device.Address};
    int32_t id = Device.DeviceID;
    if (id != 0) {
        columns.push_back(id);
        db.ExecSQL("UPDATE Devices SET ObjectID = ?, DeviceModel = ?, Comments = ?, Description = ?, DeviceType = ?, "
                   "Managed = ?, Address = ? WHERE DeviceID = ?",
                   columns);
        // SQLite counts the rows an UPDATE matched, even if their values stay the same, so a count
        // other than 1 means there is no such device. This raises before any parameter is touched.
        if (db.GetLastChangedRows() != 1) throw Exception(fmt::sprintf("Device ID \"%d\" does not exist", id));
    } else {
        db.ExecSQL("INSERT INTO Devices (ObjectID, DeviceModel, Comments, Description, DeviceType, Managed, Address) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?)",
                   columns);
        // Must be read before the parameters are inserted, since those inserts move SQLite's last
        // row ID.
        id = int32_t(db.GetLastInsertRowID());
    }
    // Parameters are deleted and inserted anew, so a name the caller leaves out of
    // Device.Parameters is gone afterwards.
    db.ExecSQL("DELETE FROM DeviceParameters WHERE DeviceID = ?", {id});
    for (const auto& p : Device.Parameters)
        db.ExecSQL("INSERT INTO DeviceParameters (DeviceID, ParameterName, Value) VALUES (?, ?, ?)", {id, p.Name, p.Value});
    RenewDevicesUpdateSerial();
    if (IsVideoDeviceModel(Device.DeviceModel)) RenewVideoDevicesUpdateSerial();
    return id;
}

void DeleteDevice(int32_t DeviceID) {
    // Endpoints go first, while the device they belong to still has its row.
    for (const auto& endpoint : GetDeviceEndpoints(DeviceID)) DeleteEndpoint(endpoint.EndpointID);
    TSQLiteDatabase& db = GetDatabase();
    db.ExecSQL("DELETE FROM DeviceParameters WHERE DeviceID = ?", {DeviceID});
    db.ExecSQL("DELETE FROM Alarms WHERE DeviceID = ?", {DeviceID});
    db.ExecSQL("DELETE FROM Devices WHERE DeviceID = ?", {DeviceID});
    RenewDevicesUpdateSerial();
}

std::vector<DB_DeviceBattery> GetDeviceBatteryLevels() {
    std::vector<DB_DeviceBattery> result;
    // A TDateTime counts days, so subtracting 2 goes back 48 hours. DateTimeChecked is written in
    // UTC, so the limit must be UTC too.
    TDateTime since(DataNowUTC().Value - kBatteryReportDays);
    TSQLiteTable t = GetDatabase().GetTable("SELECT * FROM DeviceBattery WHERE DateTimeChecked > ? ORDER BY DeviceID", {since});
    for (; !t.Eof(); t.Next())
        result.push_back(DB_DeviceBattery{int32_t(t.FieldAsInteger("DeviceID")), int32_t(t.FieldAsInteger("BatteryLevel")),
                                          DBToBatteryStatus(int32_t(t.FieldAsInteger("BatteryStatus")))});
    return result;
}

// A recent report is judged with hysteresis against its stored status, while a first or outdated
// one is judged by the bands alone. With critical stored, a level of 6 stays critical if that
// report is recent, but becomes low, with an alarm, if it is older than two days.
void SetDeviceBatteryLevel(int32_t DeviceID, int32_t BatteryLevel) {
    GetDevice(DeviceID);  // raises for a device that does not exist
    TSQLiteDatabase& db = GetDatabase();
    std::optional<DB_DeviceBattery> recent;
    for (const auto& b : GetDeviceBatteryLevels())
        if (b.DeviceID == DeviceID) recent = b;
    TDateTime now = DataNowUTC();
    if (recent) {
        BatteryStatus status = nextBatteryStatus(recent->BatteryStatus, BatteryLevel);
        // The check time moves forward even if level and status stay the same, so regular reports
        // keep the hysteresis going.
        db.ExecSQL("UPDATE DeviceBattery SET BatteryLevel = ?, DateTimeChecked = ?, BatteryStatus = ? WHERE DeviceID = ?",
                   {BatteryLevel, now, BatteryStatusToDB(status), DeviceID});
        if (status != recent->BatteryStatus) raiseBatteryAlarm(DeviceID, status);
    } else {
        TBand band = batteryBand(BatteryLevel);
        BatteryStatus status = band == TBand::Critical ? BatteryStatus::bsCritical
                               : band == TBand::Low    ? BatteryStatus::bsLow
                                                       : BatteryStatus::bsNormal;
        // An entry older than two days is replaced.
        db.ExecSQL("DELETE FROM DeviceBattery WHERE DeviceID = ?", {DeviceID});
        db.ExecSQL("INSERT INTO DeviceBattery (DeviceID, BatteryLevel, DateTimeChecked, BatteryStatus) VALUES (?, ?, ?, ?)",
                   {DeviceID, BatteryLevel, now, BatteryStatusToDB(status)});
        // With no recent status to compare, a normal level is stored without an alarm: a first
        // report of 50 is silent, one of 10 raises battery low.
        if (status != BatteryStatus::bsNormal) raiseBatteryAlarm(DeviceID, status);
    }
}

void SetDeviceOnlineStatus(int32_t DeviceID, bool IsOnline) {
    DB_Device device = GetDevice(DeviceID);
    // Repeating the flag already held writes nothing and raises no alarm. The comparison uses the
    // cached device, so the serial must be renewed after the update or later calls would compare
    // with the old flag.
    if (device.IsOnline == IsOnline) return;
    GetDatabase().ExecSQL("UPDATE Devices SET IsOnline = ? WHERE DeviceID = ?", {IsOnline, DeviceID});
    raiseDeviceAlarm(DeviceID, IsOnline ? kDeviceOnline : kDeviceOffline);
    RenewDevicesUpdateSerial();
}

std::vector<std::string> GetUnsupportedDevices() { return {}; }

void DeleteDevicesOfTechnology(int32_t Technology) {
    // Walks a copy of the matching devices, since each deletion renews the serial behind the
    // cached list.
    for (const auto& d : GetDevicesOfTechnology(Technology)) DeleteDevice(d.DeviceID);
}

void DeleteLegacyTechnologyDevices() {
    // A technology without devices deletes nothing, so repeating this at a later start does no
    // harm.
    for (int32_t technology : {1, 2, 6}) DeleteDevicesOfTechnology(technology);
}

// The whole name must match, so a longer model name that merely begins with one of these is no
// video device.
bool IsVideoDeviceModel(const std::string& DeviceModel) {
    for (const char* model : {"FOSC-CAM", "HIKV-DVR", "AXIS-CAM", "AXIS-DVR"})
        if (SameText(DeviceModel, model)) return true;
    return false;
}

}  // namespace nc::data
