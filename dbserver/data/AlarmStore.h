#pragma once
// What the data layer asks of alarms: raising one. The built-in routine stores the alarm and renews
// the alarms serial; the alarm type's macro and mail come with the alarms themselves. Tests put a
// recording fake in its place.
#include <cstdint>

namespace nc {

struct DB_Alarm;

class IAlarmRoutines {
public:
    virtual ~IAlarmRoutines() = default;
    // Raises a new alarm (AlarmID 0) and returns its AlarmID.
    virtual int32_t StoreAlarm(const DB_Alarm& Alarm) = 0;
};

IAlarmRoutines& AlarmRoutines();
// Tests replace the routines; nullptr restores the built-in ones.
void SetAlarmRoutines(IAlarmRoutines* routines);

}  // namespace nc
