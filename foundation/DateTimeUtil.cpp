/*
 * Takes a TDateTime apart, shifts it between UTC and local time by adding or subtracting a
 * fraction of a day, and sleeps.
 */
#include "foundation/DateTimeUtil.h"

#include <time.h>

#include <cerrno>

#include "platform/Clock.h"

namespace nc {

uint64_t GetMillisecondTick() { return uint64_t(MonotonicClock().NowMs()); }

int DayOfDate(TDateTime dt) { return DecodeDateTime(dt).Day; }
int MonthOfDate(TDateTime dt) { return DecodeDateTime(dt).Month; }
int YearOfDate(TDateTime dt) { return DecodeDateTime(dt).Year; }
int HourOfTime(TDateTime dt) { return DecodeDateTime(dt).Hour; }
int MinuteOfTime(TDateTime dt) { return DecodeDateTime(dt).Minute; }
int SecondOfTime(TDateTime dt) { return DecodeDateTime(dt).Second; }

int GetUTCOffsetMinutes() { return UTCOffsetMinutesAt(NowUTC()); }
// There are 1440 minutes in a day: an offset of 60 gives 60 / 1440.0, about 0.0417.
TDateTime GetUTCOffset() { return TDateTime(GetUTCOffsetMinutes() / 1440.0); }
TDateTime UTCToLocal(TDateTime dt) { return TDateTime(dt.Value + GetUTCOffset().Value); }
TDateTime LocalToUTC(TDateTime dt) { return TDateTime(dt.Value - GetUTCOffset().Value); }

void SleepMs(int64_t ms) {
    if (ms <= 0) return;
    // 1500 ms becomes 1 s and 500000000 ns. An interrupted nanosleep writes the time left back to
    // ts, so the loop sleeps only the remainder.
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace nc
