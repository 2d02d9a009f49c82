#pragma once
// Dates and times: parts of a TDateTime, the local time zone's offset, the millisecond tick, and
// sleeping.
#include <cstdint>

#include "platform/DateTime.h"

namespace nc {

int DayOfDate(TDateTime dt);
int MonthOfDate(TDateTime dt);
int YearOfDate(TDateTime dt);
int HourOfTime(TDateTime dt);
int MinuteOfTime(TDateTime dt);
int SecondOfTime(TDateTime dt);
TDateTime GetUTCOffset();  // local minus UTC, whole minutes, as a fraction of a day
int GetUTCOffsetMinutes();
TDateTime UTCToLocal(TDateTime dt);
TDateTime LocalToUTC(TDateTime dt);
// Milliseconds of the monotonic clock; never runs backwards.
uint64_t GetMillisecondTick();
void SleepMs(int64_t ms);

}  // namespace nc
