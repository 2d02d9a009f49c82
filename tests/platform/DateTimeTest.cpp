/*
 * Checks dates held as one double: the whole part counts days from 1899-12-30, and the size of the
 * fraction is the time of day, also for negative values. So -1.25 is 1899-12-29 06:00, a quarter
 * of a day after midnight and not before it. The tests cover decoding and encoding, the range of
 * years 1 to 9999, steps by milliseconds and months, and Unix time.
 */
#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/Exception.h"

namespace nc {
namespace {

struct DateCase {
    double value;
    TCivilDateTime civil;
};

// OLE date vectors; the same values come out of Python's datetime(1899, 12, 30) + timedelta(days=v)
// for the non-negative ones.
const DateCase kCases[] = {
    {0.0, {1899, 12, 30, 0, 0, 0, 0}},
    {2.0, {1900, 1, 1, 0, 0, 0, 0}},
    {2.5, {1900, 1, 1, 12, 0, 0, 0}},
    {-1.25, {1899, 12, 29, 6, 0, 0, 0}},
    {43531.0, {2019, 3, 7, 0, 0, 0, 0}},
    {36526.75, {2000, 1, 1, 18, 0, 0, 0}},
    {60.0, {1900, 2, 28, 0, 0, 0, 0}},
    {61.0, {1900, 3, 1, 0, 0, 0, 0}},
    {2958465.0, {9999, 12, 31, 0, 0, 0, 0}},
};

TEST(DateTime, DecodeVectors) {
    for (const auto& c : kCases) {
        TCivilDateTime d = DecodeDateTime(TDateTime(c.value));
        EXPECT_EQ(d.Year, c.civil.Year) << c.value;
        EXPECT_EQ(d.Month, c.civil.Month) << c.value;
        EXPECT_EQ(d.Day, c.civil.Day) << c.value;
        EXPECT_EQ(d.Hour, c.civil.Hour) << c.value;
        // Exact equality holds because the fractions in the table are quarters and halves, which a
        // double stores without rounding.
        EXPECT_EQ(EncodeDateTime(c.civil).Value, c.value);
    }
}

// 1e-10 of a day is about 0.009 ms, so the time rounds up to 24:00:00.000 and has to become
// midnight of the following day.
TEST(DateTime, MillisecondRoundingCarriesIntoTheNextDay) {
    TCivilDateTime d = DecodeDateTime(TDateTime(1.0 - 1e-10));
    EXPECT_EQ(d.Day, 31);
    EXPECT_EQ(d.Hour, 0);
    EXPECT_EQ(FormatTimestamp(TDateTime(1.0 - 1e-10)), "1899-12-31 00:00:00.000");
}

TEST(DateTime, InvalidDatesRaise) {
    EXPECT_THROW(EncodeDate(2019, 2, 29), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    EXPECT_NO_THROW(EncodeDate(2020, 2, 29));
}

TEST(DateTime, DecodingOutsideTheYears1To9999Raises) {
    // 2958466 is the day after 9999-12-31 and -693594 the day before 0001-01-01. NaN compares
    // false with every bound, so a check that looks for values below or above the range would miss
    // it.
    for (double v : {1e308, -1e308, 2958466.0, -693594.0, std::nan(""), HUGE_VAL}) {
        EXPECT_THROW(DecodeDateTime(TDateTime(v)), EConvertError) << v;
        EXPECT_THROW(DayOfWeek(TDateTime(v)), EConvertError) << v;
    }
    EXPECT_EQ(DecodeDateTime(TDateTime(2958465.5)).Year, 9999);
    // Lower than the first day's -693593, yet valid: it is noon of that same day.
    EXPECT_EQ(DecodeDateTime(TDateTime(-693593.5)).Year, 1);
}

TEST(DateTime, DayOfWeekAndFormats) {
    EXPECT_EQ(DayOfWeek(TDateTime(0)), 7);                 // Saturday
    EXPECT_EQ(DayOfWeek(EncodeDate(2019, 3, 7)), 5);       // Thursday
    // The day is the whole part, -1; rounding down to -2 would give Thursday.
    EXPECT_EQ(DayOfWeek(TDateTime(-1.25)), 6);             // Friday
    EXPECT_EQ(FormatCompactDate(EncodeDate(2019, 3, 7)), "20190307");
    EXPECT_EQ(FormatTimestamp(EncodeDateTime({2021, 11, 5, 9, 8, 7, 6})), "2021-11-05 09:08:07.006");
}

// Steps of milliseconds go along one straight line, also before the epoch, where the time of day
// counts forward from the midnight below the value.
TEST(DateTime, IncMilliSecondStepsAlongAStraightLine) {
    struct Case {
        TDateTime From;
        int64_t Step;
        TDateTime To;
    };
    // Plain addition goes wrong before the epoch: -1.25 + 0.75 is -0.5, which reads as noon of
    // 1899-12-30, while 18 hours after 06:00 is midnight, 0. From -2.5 an hour forward even lowers
    // the number.
    const Case cases[] = {
        {EncodeDateTime({2024, 3, 30, 12, 0, 0, 0}), 86400000, EncodeDateTime({2024, 3, 31, 12, 0, 0, 0})},
        {EncodeDateTime({2024, 1, 1, 0, 0, 0, 0}), -1, EncodeDateTime({2023, 12, 31, 23, 59, 59, 999})},
        {TDateTime(-1.25), 18 * 3600000, TDateTime(0)},                     // 1899-12-29 06:00 + 18 h
        {TDateTime(0.25), -30 * 3600000LL, TDateTime(-1)},                 // 1899-12-30 06:00 - 30 h
        {TDateTime(-2.5), 3600000, TDateTime(-2.541666666666667)},           // 1899-12-28 12:00 + 1 h
        {EncodeDateTime({1, 1, 1, 0, 0, 1, 0}), -1000, TDateTime(MinDateTime)},
    };
    for (const Case& c : cases) {
        TDateTime r = IncMilliSecond(c.From, c.Step);
        EXPECT_EQ(FormatTimestamp(r), FormatTimestamp(c.To)) << c.From.Value << " " << c.Step;
        // The tolerance of 1e-9 days is about 0.09 ms, well below one step.
        EXPECT_NEAR(r.Value, c.To.Value, 1e-9);
    }
    EXPECT_THROW(IncMilliSecond(TDateTime(1e300), 1), EConvertError);
}

TEST(DateTime, IncMonthKeepsTheDayOrTakesTheMonthsLast) {
    struct Case {
        TCivilDateTime From;
        int64_t Months;
        TCivilDateTime To;
    };
    // A day the target month lacks becomes its last: 31 March 2024 less 13 months is 28 February
    // 2023. The 1899 rows cross the epoch, where -1.25 and 30.25 lie 31 days apart, not 31.5.
    const Case cases[] = {
        {{2024, 2, 29, 10, 0, 0, 0}, 12, {2025, 2, 28, 10, 0, 0, 0}},
        {{2024, 2, 29, 10, 0, 0, 0}, -48, {2020, 2, 29, 10, 0, 0, 0}},
        {{2024, 1, 31, 23, 59, 59, 500}, 1, {2024, 2, 29, 23, 59, 59, 500}},
        {{2024, 3, 31, 0, 0, 0, 0}, -13, {2023, 2, 28, 0, 0, 0, 0}},
        {{2024, 12, 15, 6, 0, 0, 0}, 1, {2025, 1, 15, 6, 0, 0, 0}},
        {{1899, 12, 29, 6, 0, 0, 0}, 1, {1900, 1, 29, 6, 0, 0, 0}},
        {{1900, 1, 29, 6, 0, 0, 0}, -1, {1899, 12, 29, 6, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatTimestamp(IncMonth(EncodeDateTime(c.From), c.Months)), FormatTimestamp(EncodeDateTime(c.To)))
            << FormatTimestamp(EncodeDateTime(c.From)) << " " << c.Months;
    EXPECT_THROW(IncMonth(EncodeDate(9999, 12, 1), 1), EConvertError);
    EXPECT_THROW(IncMonth(EncodeDate(1, 1, 31), -1), EConvertError);
    // The count needs 64 bits: cut to 32 it would be 0 and return the date unchanged.
    EXPECT_THROW(IncMonth(EncodeDate(2024, 1, 1), int64_t(1) << 40), EConvertError);
}

TEST(DateTime, UnixRoundTrip) {
    // 25569 days lie between 1899-12-30 and 1970-01-01.
    EXPECT_EQ(UnixMsToDateTime(0).Value, 25569.0);
    EXPECT_EQ(DateTimeToUnixMs(TDateTime(25569.5)), 43200000);
}

}  // namespace
}  // namespace nc
