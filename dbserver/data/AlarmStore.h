#pragma once
// Alarms: their table and reads, the alarm types with their macro and mail recipients, the raising of
// an alarm (stored, its type's macro started, its mail queued for the mailer) and the purge of old
// alarms. What the rest of the data layer asks of alarms goes through IAlarmRoutines, for which tests
// give the data layer (DataLayer.h) a recording fake.
#include <cstdint>
#include <string>
#include <vector>

#include "model/generated/Records.h"

namespace nc {

class IAlarmRoutines {
public:
    virtual ~IAlarmRoutines() = default;
    // Raises a new alarm (AlarmID 0) and returns its AlarmID.
    virtual int32_t StoreAlarm(const DB_Alarm& Alarm) = 0;
};

// The data layer's routines.
IAlarmRoutines& AlarmRoutines();

namespace data {

class TBuiltInAlarmRoutines final : public IAlarmRoutines {
public:
    int32_t StoreAlarm(const DB_Alarm& Alarm) override;
};

// Alarms of the local days StartDate to EndDate (whole), newest first, whose source and severity are
// in the sets.
std::vector<DB_Alarm> GetAlarms(const DB_Date& StartDate, const DB_Date& EndDate, const AlarmSources& Sources,
                                const AlarmSeverities& Severities);
// Up to Count alarms from StartingAlarmID on, by AlarmID.
std::vector<DB_Alarm> GetAlarmsFromID(int32_t StartingAlarmID, int32_t Count);
// Stores the alarm and renews the alarms serial; when its type exists, starts the type's macro and
// queues its mail. Raises "AlarmID must be zero for a new alarm".
int32_t StoreAlarm(const DB_Alarm& Alarm);

std::vector<DB_Alarm_Type> GetAlarmTypes();
// Raises "Could not locate the specified alarm type".
DB_Alarm_Type GetAlarmType(AlarmSource Source, int32_t SubType);
// Changes the macro and recipients, never the description; raises "The specified Alarm Type does not exist".
void StoreAlarmType(const DB_Alarm_Type& AlarmType);
void StoreAlarmTypes(const std::vector<DB_Alarm_Type>& AlarmTypes);
// The built-in types exist, with the descriptions of this program's texts.
void EnsureDefaultAlarmTypes();

// The mail body of an alarm (lines end with CR LF).
std::string AlarmMailBody(const DB_Alarm& Alarm);

// Deletes alarms older (UTC) than [Alarms] ArchiveDuration days; raises on a database error. The
// data layer runs it at its start and then every 10 minutes.
void PurgeAlarms();

}  // namespace data
}  // namespace nc
