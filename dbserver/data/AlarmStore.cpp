/*
 * Stores alarms and alarm types in the SQLite database and sets off what an alarm type asks for.
 * StoreAlarm inserts the row, renews the update serial, looks up the type and then starts its
 * macro and queues its mail through AlarmMailer. Alarm types are created only by
 * EnsureDefaultAlarmTypes; StoreAlarmType just changes the macro and recipients of an existing
 * one. PurgeAlarms removes alarms older than the configured number of days.
 */
#include "dbserver/data/AlarmStore.h"

#include <fmt/printf.h>

#include <cmath>

#include "dbserver/data/AlarmMailer.h"
#include "dbserver/data/DataLayer.h"
#include "dbserver/data/Database.h"
#include "dbserver/data/Devices.h"
#include "dbserver/data/Endpoints.h"
#include "dbserver/data/Macros.h"
#include "foundation/EventLog.h"
#include "foundation/ServerProcs.h"
#include "foundation/Setup.h"
#include "foundation/UpdateSerials.h"
#include "model/Alarms.h"
#include "model/RecordHelpers.h"
#include "model/SetupRecords.h"
#include "platform/FormatSettings.h"
#include "platform/MainLoop.h"
#include "platform/SQLiteTable.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// Ends in WHERE, so callers must append a condition, beginning with a blank. The outer joins keep
// alarms without a device or endpoint, or whose device or endpoint has since been deleted.
const char* const kAlarmSelect =
    "SELECT   Alarms.*, Endpoints.EndpointName AS EndpointDescription, Devices.Description AS DeviceDescription "
    "FROM   ((Alarms   LEFT OUTER JOIN Endpoints ON Endpoints.EndpointID = Alarms.EndpointID)   "
    "LEFT OUTER JOIN Devices ON Devices.DeviceID = Alarms.DeviceID) WHERE";

DB_Alarm readAlarm(const TSQLiteTable& t) {
    DB_Alarm a;
    a.AlarmID = int32_t(t.FieldAsInteger("AlarmID"));
    // The column called DateTime holds the UTC time; the local time has its own column.
    a.UTCDateTime = DateTimeToDBDateTime(t.FieldAsDateTime("DateTime"));
    a.LocalDateTime = DateTimeToDBDateTime(t.FieldAsDateTime("LocalDateTime"));
    a.AlarmSource = DBToAlarmSource(int32_t(t.FieldAsInteger("Type")));
    a.AlarmSubType = int32_t(t.FieldAsInteger("SubType"));
    a.Severity = DBToAlarmSeverity(int32_t(t.FieldAsInteger("Severity")));
    a.DeviceID = int32_t(t.FieldAsInteger("DeviceID"));
    a.DeviceDescription = t.FieldAsString("DeviceDescription");
    a.EndpointID = int32_t(t.FieldAsInteger("EndpointID"));
    a.EndpointDescription = t.FieldAsString("EndpointDescription");
    a.Details = t.FieldAsString("Details");
    return a;
}

DB_Alarm_Type readAlarmType(const TSQLiteTable& t) {
    return DB_Alarm_Type{DBToAlarmSource(int32_t(t.FieldAsInteger("Type"))),
                         int32_t(t.FieldAsInteger("SubType")),
                         t.FieldAsString("Description"),
                         int32_t(t.FieldAsInteger("MacroID")),
                         t.FieldAsString("MailTo"),
                         t.FieldAsString("MailCC"),
                         t.FieldAsString("MailBcc")};
}

// Updates first and inserts only when no row matched. SQLite counts a matched row as changed even
// if the text is the same, so a repeated run does not insert a duplicate. The update leaves macro
// and recipients alone, so the user's settings survive.
void ensureAlarmType(AlarmSource source, int32_t subType) {
    TSQLiteDatabase& db = GetDatabase();
    std::string description = AlarmSubTypeText(source, subType);
    db.ExecSQL("UPDATE AlarmTypes SET Description = ? WHERE \"Type\" = ? AND \"SubType\" = ?",
               {description, AlarmSourceToDB(source), subType});
    if (db.GetLastChangedRows() != 1)
        db.ExecSQL("INSERT INTO AlarmTypes (Type, SubType, Description, MacroID, MailTo, MailCC, MailBcc) "
                   "VALUES (?,?,?,?,?,?,?)",
                   {AlarmSourceToDB(source), subType, description, 0, "", "", ""});
}

}  // namespace

IAlarmRoutines& AlarmRoutines() { return data::DataLayer().Alarms(); }

namespace data {

// The data:: prefix picks the free function; without it the member would call itself.
int32_t TBuiltInAlarmRoutines::StoreAlarm(const DB_Alarm& Alarm) { return data::StoreAlarm(Alarm); }

std::vector<DB_Alarm> GetAlarms(const DB_Date& StartDate, const DB_Date& EndDate, const AlarmSources& Sources,
                                const AlarmSeverities& Severities) {
    TDateTime from = DBDateToDateTime(StartDate);
    // The end date is included: one day is added and the query compares with less than. For 3 May
    // to 5 May it reads from 3 May 00:00 up to, but not including, 6 May 00:00, so an alarm at
    // 23:59 on 5 May is found.
    TDateTime to(DBDateToDateTime(EndDate).Value + 1);
    std::vector<DB_Alarm> alarms;
    TSQLiteTable t = GetDatabase().GetTable(
        std::string(kAlarmSelect) + "   LocalDateTime >= ?   AND LocalDateTime < ? ORDER BY   LocalDateTime DESC ",
        {from, to});
    for (; !t.Eof(); t.Next()) {
        DB_Alarm a = readAlarm(t);
        // Source and severity are filtered here and not in the SQL, so the query reads the whole
        // period whatever the sets contain.
        if (Sources.Contains(a.AlarmSource) && Severities.Contains(a.Severity)) alarms.push_back(std::move(a));
    }
    return alarms;
}

// Rising ids allow reading in pages: after a page that ends with id 150, the next one starts at
// 151.
std::vector<DB_Alarm> GetAlarmsFromID(int32_t StartingAlarmID, int32_t Count) {
    std::vector<DB_Alarm> alarms;
    TSQLiteTable t = GetDatabase().GetTable(std::string(kAlarmSelect) + "   AlarmID >= ? ORDER BY AlarmID LIMIT ?",
                                            {StartingAlarmID, Count});
    for (; !t.Eof(); t.Next()) alarms.push_back(readAlarm(t));
    return alarms;
}

std::string AlarmMailBody(const DB_Alarm& Alarm) {
    std::string body = "An alarm was raised:\r\n";
    auto line = [&](const char* caption, const std::string& value) {
        body += std::string("  ") + caption + ": " + value + "\r\n";
    };
    line("Alarm source", AlarmSourceText(Alarm.AlarmSource));
    line("Alarm type", AlarmSubTypeText(Alarm.AlarmSource, Alarm.AlarmSubType));
    line("Severity", AlarmSeverityText(Alarm.Severity));
    // Ids of zero or less mean that the alarm has no device or endpoint, and the line is left out.
    if (Alarm.DeviceID > 0) line("Device", GetDevice(Alarm.DeviceID).Description);
    if (Alarm.EndpointID > 0) line("Endpoint", GetEndpoint(Alarm.EndpointID).Description);
    // Trim only decides whether there is anything to show; the details are added unchanged after
    // an empty line.
    if (!Trim(Alarm.Details).empty()) body += "\r\n" + Alarm.Details;
    return body;
}

// Once the row is inserted the alarm is on record, and the macro and mail come on top of it. The
// result of Enqueue is not used, so a mail that is refused does not make storing the alarm fail.
int32_t StoreAlarm(const DB_Alarm& Alarm) {
    if (Alarm.AlarmID != 0) throw Exception("AlarmID must be zero for a new alarm");
    TSQLiteDatabase& db = GetDatabase();
    db.ExecSQL("INSERT INTO Alarms (DateTime, LocalDateTime, Type, SubType, Severity, EndpointID, DeviceID, Details) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
               {DBDateTimeToDateTime(Alarm.UTCDateTime), DBDateTimeToDateTime(Alarm.LocalDateTime),
                AlarmSourceToDB(Alarm.AlarmSource), Alarm.AlarmSubType, AlarmSeverityToDB(Alarm.Severity),
                Alarm.EndpointID > 0 ? TSQLiteParam(Alarm.EndpointID) : TSQLiteParam::Null(),
                Alarm.DeviceID > 0 ? TSQLiteParam(Alarm.DeviceID) : TSQLiteParam::Null(), Alarm.Details});
    // Taken before the macro starts, as later inserts would change the last row id.
    auto id = int32_t(db.GetLastInsertRowID());
    // Renewed only after the insert, so a reader that reacts to the new serial already finds the
    // alarm.
    RenewAlarmsUpdateSerial();

    DB_Alarm_Type type;
    try {
        type = GetAlarmType(Alarm.AlarmSource, Alarm.AlarmSubType);
    } catch (const std::exception&) {
        return id;  // an alarm without a type only goes on record
    }
    std::string body = AlarmMailBody(Alarm);
    if (type.MacroID > 0) MacroRoutines().StartMacro(type.MacroID);
    // One filled recipient field is enough for a mail; fields holding only blanks count as empty.
    if (!Trim(type.MailTo).empty() || !Trim(type.MailCC).empty() || !Trim(type.MailBcc).empty())
        AlarmMailer().Enqueue(
            TAlarmMail{type.MailTo, type.MailCC, type.MailBcc, ReadNotificationSubject(), body, ReadProxySettings()});
    return id;
}

std::vector<DB_Alarm_Type> GetAlarmTypes() {
    std::vector<DB_Alarm_Type> types;
    for (TSQLiteTable t = GetDatabase().GetTable("SELECT * FROM AlarmTypes ORDER BY Type, SubType"); !t.Eof(); t.Next())
        types.push_back(readAlarmType(t));
    return types;
}

DB_Alarm_Type GetAlarmType(AlarmSource Source, int32_t SubType) {
    TSQLiteTable t = GetDatabase().GetTable("SELECT * FROM AlarmTypes WHERE \"Type\" = ? AND \"SubType\" = ?",
                                            {AlarmSourceToDB(Source), SubType});
    // StoreAlarm relies on this exception to recognise an alarm without a type.
    if (t.RowCount() != 1) throw Exception("Could not locate the specified alarm type");
    return readAlarmType(t);
}

// Writes only the macro and the recipients. A different Description in the record is ignored, as
// that text comes from ensureAlarmType.
void StoreAlarmType(const DB_Alarm_Type& AlarmType) {
    TSQLiteDatabase& db = GetDatabase();
    db.ExecSQL("UPDATE AlarmTypes SET MacroID = ?, MailTo = ?, MailCC = ?, MailBcc = ? "
               "WHERE \"Type\" = ? AND \"SubType\" = ?",
               {AlarmType.MacroID, AlarmType.MailTo, AlarmType.MailCC, AlarmType.MailBcc,
                AlarmSourceToDB(AlarmType.Source), AlarmType.SubType});
    if (db.GetLastChangedRows() != 1) throw Exception("The specified Alarm Type does not exist");
}

void StoreAlarmTypes(const std::vector<DB_Alarm_Type>& AlarmTypes) {
    // An unknown type raises and ends the loop; the types before it have already been written by
    // then.
    for (const auto& type : AlarmTypes) StoreAlarmType(type);
}

// Ensures 13 types: one internal and twelve for devices, namely 101, the ten from 103 to 112, and
// 255. There is none for 102. It can be run repeatedly.
void EnsureDefaultAlarmTypes() {
    ensureAlarmType(AlarmSource::asInternal, 1);
    ensureAlarmType(AlarmSource::asDevice, 101);
    for (int32_t subType = 103; subType <= 112; ++subType) ensureAlarmType(AlarmSource::asDevice, subType);
    ensureAlarmType(AlarmSource::asDevice, 255);
}

void PurgeAlarms() {
    const int32_t days = ReadArchiveDuration();
    // Both limits are allowed values. The check guards the delete below: a negative number of days
    // would put the cut-off in the future and remove every alarm.
    if (days < MinKeepDays || days > MaxKeepDays)
        throw Exception(fmt::sprintf("no alarm is purged: [Alarms] ArchiveDuration=%d lies outside %d to %d", days,
                                     MinKeepDays, MaxKeepDays));
    // Day numbers are subtracted directly, so 30 means exactly 30 times 24 hours before now. The
    // UTC clock matches the UTC column DateTime used in the delete, and an alarm exactly at the
    // cut-off stays.
    TDateTime cutOff(DataNowUTC().Value - days);
    WriteLogLine("Starting alarm purge operation for alarms before " + DateTimeToStr(cutOff));
    GetDatabase().ExecSQL("DELETE FROM Alarms WHERE \"DateTime\" < ?", {cutOff});
}

}  // namespace data
}  // namespace nc
