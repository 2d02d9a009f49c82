/*
 * Converts between day-count values, calendar fields, Unix milliseconds and local time. Calendar
 * work counts days from 1970 and shifts them by kEpochDays to the 1899 epoch, while the time of
 * day is handled as whole milliseconds. Decoding, the weekday and straight-line arithmetic check
 * the range before they cast the double to an integer. Local time follows the process's time zone
 * through localtime_r.
 */
#include "platform/DateTime.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day comes last.
    y -= m <= 2;
    // Shifting a negative year first makes the division round down, which keeps yoe within 0 to
    // 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // The day of the year from 1 March: 1 March gives 0 and 1 January gives 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days; 719468 is the distance from 0000-03-01 to 1970-01-01,
    // so that date gives 0.
    return era * 146097 + int64_t(doe) - 719468;
}

// The inverse of daysFromCivil, with the same eras and March-based years; the last line gives
// January and February back to the following calendar year.
void civilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yy + (m <= 2));
}

// The value is -25569, so adding it turns a TDateTime day into a day from 1970 and subtracting it
// goes the other way.
const int64_t kEpochDays = daysFromCivil(1899, 12, 30);  // 1899-12-30 in days from 1970

}  // namespace

int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // An impossible month has no days; the test also guards the table index.
    if (month < 1 || month > 12) return 0;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return days[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool IsValidDate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
    if (!IsValidDate(year, month, day)) return false;
    out = TDateTime(double(daysFromCivil(year, unsigned(month), unsigned(day)) - kEpochDays));
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int milliSecond, TDateTime& out) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || milliSecond < 0 ||
        milliSecond > 999)
        return false;
    // 06:00 is 21600000 ms of 86400000, so 0.25. The result stays below 1, as the latest time
    // accepted is 23:59:59.999.
    out = TDateTime(double(((hour * 60 + minute) * 60 + second) * 1000 + milliSecond) / double(MSecsPerDay));
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime r;
    if (!TryEncodeDate(year, month, day, r)) throw EConvertError("Invalid argument to date encode");
    return r;
}

TDateTime EncodeTime(int hour, int minute, int second, int milliSecond) {
    TDateTime r;
    if (!TryEncodeTime(hour, minute, second, milliSecond, r)) throw EConvertError("Invalid argument to time encode");
    return r;
}

// An invalid date or time raises EConvertError from the two encoders. 1899-12-29 06:00 has date -1
// and time 0.25, which combine to -1.25.
TDateTime EncodeDateTime(const TCivilDateTime& c) {
    TDateTime d = EncodeDate(c.Year, c.Month, c.Day);
    TDateTime t = EncodeTime(c.Hour, c.Minute, c.Second, c.MilliSecond);
    // The time of day counts forward from midnight even before the epoch.
    return TDateTime(d.Value >= 0 ? d.Value + t.Value : d.Value - t.Value);
}

namespace {
// A stored or received double can be anything; converting one beyond the integer range is undefined.
void checkDateRange(TDateTime dt) {
    // Written as a negated "inside" test so that NaN, which fails every comparison, is rejected
    // too. The margin of one day at each end admits any time of day on the first and last dates.
    if (!(dt.Value > MinDateTime - 1 && dt.Value < MaxDateTime + 1)) {
        throw EConvertError("'" + ShortestFloatText(dt.Value) + "' is not a valid date and time");
    }
}
}  // namespace

TCivilDateTime DecodeDateTime(TDateTime dt) {
    checkDateRange(dt);
    double whole = std::trunc(dt.Value);
    int64_t ms = std::llround(std::fabs(dt.Value - whole) * double(MSecsPerDay));
    int64_t days = int64_t(whole);
    if (ms >= MSecsPerDay) {  // rounding carried into the next day
        ms -= MSecsPerDay;
        days += dt.Value >= 0 ? 1 : -1;
    }
    TCivilDateTime c;
    civilFromDays(days + kEpochDays, c.Year, c.Month, c.Day);
    c.Hour = int(ms / 3600000);
    c.Minute = int(ms / 60000 % 60);
    c.Second = int(ms / 1000 % 60);
    c.MilliSecond = int(ms % 1000);
    return c;
}

int DayOfWeek(TDateTime dt) {
    // 1899-12-30 was a Saturday (7); before it the whole days count towards zero, as in DecodeDateTime.
    checkDateRange(dt);
    int64_t days = int64_t(std::trunc(dt.Value));
    // The second modulo keeps the result non-negative: day 0 gives 6, a Saturday, and day -1 gives
    // 5, a Friday.
    int64_t r = ((days + 6) % 7 + 7) % 7;  // 0 = Sunday
    return int(r) + 1;
}

TDateTime IncMonth(TDateTime dt, int64_t months) {
    TCivilDateTime c = DecodeDateTime(dt);
    // Months counted from year 0, so 12 is January of year 1. 2024-01-31 plus one month is 24289,
    // which splits into 2024 and February, and the day is clipped to 29.
    const int64_t total = int64_t(c.Year) * 12 + (c.Month - 1) + months;
    if (total < 12 || total >= 10000 * 12) throw EConvertError("Invalid argument to date encode");
    const int year = int(total / 12), month = int(total % 12) + 1;
    const double date = EncodeDate(year, month, std::min(c.Day, DaysInMonth(year, month))).Value;
    const double time = TimeOf(dt).Value;  // counts forward from midnight, also before the epoch
    return TDateTime(date < 0 ? date - time : date + time);
}

TDateTime DateOf(TDateTime dt) { return TDateTime(std::trunc(dt.Value)); }
TDateTime TimeOf(TDateTime dt) { return TDateTime(std::fabs(dt.Value - std::trunc(dt.Value))); }

namespace {
// Before the epoch the time of day counts forward from the midnight below the value (-1.25 is
// 1899-12-29 06:00), so the line runs through whole days and the fraction's magnitude.
int64_t toLinearMs(TDateTime dt) {
    // -1.25 becomes -86400000 + 21600000 = -64800000, six hours after the midnight that starts day
    // -1.
    checkDateRange(dt);
    double whole = std::trunc(dt.Value);
    return int64_t(whole) * MSecsPerDay + std::llround(std::fabs(dt.Value - whole) * double(MSecsPerDay));
}

TDateTime fromLinearMs(int64_t ms) {
    int64_t days = ms / MSecsPerDay;
    int64_t rest = ms % MSecsPerDay;
    // C++ division rounds towards zero, so a negative remainder borrows a day: -64800000 gives day
    // 0 and that remainder, then day -1 and 21600000, which is -1.25 again.
    if (rest < 0) {
        rest += MSecsPerDay;
        --days;
    }
    double t = double(rest) / double(MSecsPerDay);
    return TDateTime(days >= 0 ? double(days) + t : double(days) - t);
}
}  // namespace

TDateTime IncMilliSecond(TDateTime dt, int64_t milliSeconds) { return fromLinearMs(toLinearMs(dt) + milliSeconds); }

// 0 ms gives 25569, which is 1970-01-01.
TDateTime UnixMsToDateTime(int64_t unixMs) {
    return TDateTime(double(unixMs) / double(MSecsPerDay) - double(kEpochDays));
}

int64_t DateTimeToUnixMs(TDateTime dt) {
    return std::llround((dt.Value + double(kEpochDays)) * double(MSecsPerDay));
}

TDateTime NowUTC() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return UnixMsToDateTime(int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

int UTCOffsetMinutesAt(TDateTime utc) {
    time_t t = time_t(DateTimeToUnixMs(utc) / 1000);
    tm local{};
    localtime_r(&t, &local);
    // tm_gmtoff is in seconds and positive east of UTC; callers divide the minutes by 1440 to get
    // days.
    return int(local.tm_gmtoff / 60);
}

TDateTime UTCToLocalTime(TDateTime utc) {
    return TDateTime(utc.Value + UTCOffsetMinutesAt(utc) / 1440.0);
}

TDateTime LocalToUTCTime(TDateTime local) {
    // The offset of the moment itself: first guess with the offset at "local as UTC", then refine.
    TDateTime guess(local.Value - UTCOffsetMinutesAt(local) / 1440.0);
    // Say a zone goes from +60 to +120 minutes at 01:00 UTC. Local 01:30 read as UTC finds 120, so
    // the guess is 23:30 the day before; there the offset is 60, which gives the right 00:30.
    return TDateTime(local.Value - UTCOffsetMinutesAt(guess) / 1440.0);
}

TDateTime NowLocal() { return UTCToLocalTime(NowUTC()); }

// Raises EConvertError through DecodeDateTime for a value out of range, as FormatCompactDate does.
std::string FormatTimestamp(TDateTime dt) {
    TCivilDateTime c = DecodeDateTime(dt);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", c.Year, c.Month, c.Day, c.Hour, c.Minute,
                  c.Second, c.MilliSecond);
    return buf;
}

std::string FormatCompactDate(TDateTime dt) {
    TCivilDateTime c = DecodeDateTime(dt);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", c.Year, c.Month, c.Day);
    return buf;
}

}  // namespace nc
