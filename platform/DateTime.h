#pragma once
// TDateTime: days since 1899-12-30 with the time of day as the fraction. For a negative value the
// fraction still counts forward from midnight: -1.25 is 1899-12-29 06:00.
#include <compare>
#include <cstdint>
#include <string>

namespace nc {

struct TDateTime {
    double Value = 0;
    constexpr TDateTime() = default;
    constexpr explicit TDateTime(double v) : Value(v) {}
    friend constexpr auto operator<=>(TDateTime, TDateTime) = default;
};

constexpr int64_t MSecsPerDay = 86400000;

struct TCivilDateTime {
    int Year = 1899, Month = 12, Day = 30;
    int Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};

bool IsValidDate(int year, int month, int day);
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int minute, int second, int milliSecond, TDateTime& out);
// Raise EConvertError on an invalid date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int milliSecond);
TDateTime EncodeDateTime(const TCivilDateTime& c);
// Both raise EConvertError for a value outside the years 1 to 9999 (or not a number).
TCivilDateTime DecodeDateTime(TDateTime dt);
// 1 = Sunday … 7 = Saturday.
int DayOfWeek(TDateTime dt);
// The first and last days of the date-time range, 0001-01-01 and 9999-12-31 (with any time of day).
constexpr double MinDateTime = -693593.0;
constexpr double MaxDateTime = 2958465.0;
int DaysInMonth(int year, int month);

// The same time of day `months` later (earlier when negative), the day clipped to the last day of a
// shorter month. Raises EConvertError for a result outside the years 1 to 9999.
TDateTime IncMonth(TDateTime dt, int64_t months);

// Whole days since the epoch; the time of day cut off.
TDateTime DateOf(TDateTime dt);
TDateTime TimeOf(TDateTime dt);

// Milliseconds added on a straight time line (a change of daylight-saving time makes no difference;
// before the epoch too); EConvertError for a value outside the years 1 to 9999.
TDateTime IncMilliSecond(TDateTime dt, int64_t milliSeconds);

TDateTime UnixMsToDateTime(int64_t unixMs);
int64_t DateTimeToUnixMs(TDateTime dt);

TDateTime NowUTC();
TDateTime NowLocal();
// Local time minus UTC at the given UTC moment, in minutes (follows the zone's rules).
int UTCOffsetMinutesAt(TDateTime utc);
TDateTime UTCToLocalTime(TDateTime utc);
TDateTime LocalToUTCTime(TDateTime local);

// "yyyy-mm-dd hh:nn:ss.zzz"
std::string FormatTimestamp(TDateTime dt);
// "yyyymmdd"
std::string FormatCompactDate(TDateTime dt);

}  // namespace nc
