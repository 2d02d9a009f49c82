#include "dbserver/data/AlarmStore.h"

#include "dbserver/data/Database.h"
#include "foundation/UpdateSerials.h"
#include "model/RecordHelpers.h"
#include "platform/SQLiteTable.h"

namespace nc {

namespace {

class TBuiltInAlarmRoutines final : public IAlarmRoutines {
public:
    int32_t StoreAlarm(const DB_Alarm& Alarm) override {
        if (Alarm.AlarmID != 0) throw Exception("AlarmID must be zero for a new alarm");
        TSQLiteDatabase& db = GetDatabase();
        db.ExecSQL("INSERT INTO Alarms (DateTime, LocalDateTime, Type, SubType, Severity, EndpointID, DeviceID, Details) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                   {DBDateTimeToDateTime(Alarm.UTCDateTime), DBDateTimeToDateTime(Alarm.LocalDateTime),
                    AlarmSourceToDB(Alarm.AlarmSource), Alarm.AlarmSubType, AlarmSeverityToDB(Alarm.Severity),
                    Alarm.EndpointID > 0 ? TSQLiteParam(Alarm.EndpointID) : TSQLiteParam::Null(),
                    Alarm.DeviceID > 0 ? TSQLiteParam(Alarm.DeviceID) : TSQLiteParam::Null(), Alarm.Details});
        auto id = int32_t(db.GetLastInsertRowID());
        RenewAlarmsUpdateSerial();
        return id;
    }
};

TBuiltInAlarmRoutines g_builtIn;
IAlarmRoutines* g_routines = &g_builtIn;

}  // namespace

IAlarmRoutines& AlarmRoutines() { return *g_routines; }
void SetAlarmRoutines(IAlarmRoutines* routines) { g_routines = routines ? routines : &g_builtIn; }

}  // namespace nc
