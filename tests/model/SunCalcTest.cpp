/*
 * Checks the sunrise and sunset computed for a date and a place against fixed values, at places
 * where the sun does not rise or set, and against an independent library. Times are UTC, held as a
 * fraction of a day, so 0.25 is 06:00. They carry no date, even when the event falls on a
 * neighbouring day, so the tests compare minutes of the day, 1440 in all.
 */
#include "model/SunCalc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "platform/Exception.h"
#include "platform/Process.h"

namespace nc {
namespace {

// Rounds instead of cutting, since 567 minutes stored as a fraction may come back as 566.9999.
int Minutes(TDateTime t) { return static_cast<int>(std::lround(t.Value * 1440)); }

// Adding 100 and dropping the first digit pads to two places: 567 minutes give 109 and 127, hence
// "09:27".
std::string HHMM(TDateTime t) {
    int m = Minutes(t);
    std::string text = std::to_string(100 + m / 60).substr(1) + ":" + std::to_string(100 + m % 60).substr(1);
    return text;
}

TEST(SunCalc, KnownDaysAndPlaces) {
    struct {
        int year, month, day;
        // North and east are positive. At 139.7 east the sun is about 9 h 19 min ahead of UTC, so
        // 20:44 is about 06:03 by local solar time.
        double latitude, longitude;
        const char* sunrise;
        const char* sunset;
    } cases[] = {
        {2024, 6, 21, 40.0, -74.0, "09:27", "00:28"},   // the sunset falls after midnight UTC
        {2024, 6, 21, -34.6, -58.4, "11:00", "20:50"},
        {2024, 3, 20, 35.7, 139.7, "20:44", "08:53"},
        {2024, 6, 21, -33.9, 151.2, "21:00", "06:53"},  // the sunrise is the evening before in UTC
    };
    for (const auto& c : cases) {
        TDateTime sunrise, sunset;
        // The time of day of the date does not count.
        CalcSunriseSunset(EncodeDateTime({c.year, c.month, c.day, 17, 45, 0, 0}), c.latitude, c.longitude, sunrise,
                          sunset);
        EXPECT_EQ(HHMM(sunrise), c.sunrise) << c.latitude << " " << c.longitude;
        EXPECT_EQ(HHMM(sunset), c.sunset) << c.latitude << " " << c.longitude;
        // Past midnight the time starts again: 00:28 is 0.0194, not 1.0194.
        EXPECT_GE(sunrise.Value, 0);
        EXPECT_LT(sunrise.Value, 1);
    }
}

TEST(SunCalc, PolarDayAndNightRaiseAndSetNothing) {
    for (int month : {6, 12}) {
        TDateTime sunrise(0.25), sunset(0.75);
        try {
            CalcSunriseSunset(EncodeDate(2024, month, 21), 80.0, 0.0, sunrise, sunset);
            // Records the failure without leaving, so the values below and the other month are
            // still checked.
            ADD_FAILURE() << month;
        } catch (const EInvalidOp& e) {
            EXPECT_EQ(e.Message(), "Invalid floating point operation");
            EXPECT_EQ(e.ClassName(), "EInvalidOp");
        }
        EXPECT_EQ(sunrise.Value, 0.25);
        EXPECT_EQ(sunset.Value, 0.75);
    }
    TDateTime sunrise, sunset;
    EXPECT_THROW(CalcSunriseSunset(EncodeDate(2024, 6, 21), -80.0, 0.0, sunrise, sunset), EInvalidOp);
    EXPECT_THROW(CalcSunriseSunset(EncodeDate(2024, 6, 21), NAN, 0.0, sunrise, sunset), EInvalidOp);
}

TEST(SunCalc, ResultsAreWholeMinutes) {
    for (int day = 1; day <= 365; day += 7) {
        TDateTime sunrise, sunset;
        CalcSunriseSunset(TDateTime(EncodeDate(2023, 1, 1).Value + day), 47.3769, 8.5417, sunrise, sunset);
        for (TDateTime t : {sunrise, sunset}) {
            double minutes = t.Value * 1440;
            EXPECT_NEAR(minutes, std::round(minutes), 1e-6) << day;
        }
    }
}

// Against astral (another algorithm, the one of NOAA): the two agree within a few minutes. Ours is
// cut to the minute, and the algorithms drift apart towards the polar circles (Oslo in September
// differs by 3.4 minutes).
TEST(SunCalc, AgreesWithAstral) {
    TCaptureResult r = RunCapture({"/usr/bin/python3", NC_SOURCE_DIR "/tests/model/astral_sun.py"}, 120000);
    ASSERT_TRUE(r.started) << r.error;
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream lines(r.output);
    int year, month, day, cases = 0;
    double latitude, longitude, rise, set;
    // Reading stops at the first line that does not parse, so the count after the loop keeps empty
    // or broken output from passing.
    while (lines >> year >> month >> day >> latitude >> longitude >> rise >> set) {
        ++cases;
        TDateTime sunrise, sunset;
        CalcSunriseSunset(EncodeDate(year, month, day), latitude, longitude, sunrise, sunset);
        for (auto [ours, theirs] : {std::pair{sunrise, rise}, std::pair{sunset, set}}) {
            double diff = std::fabs(ours.Value * 1440 - theirs);
            // 23:59 against 00:01 differs by 1438 minutes, which becomes 2.
            diff = std::min(diff, 1440 - diff);  // across midnight UTC
            EXPECT_LE(diff, 4.0) << year << "-" << month << "-" << day << " " << latitude << " " << longitude;
        }
    }
    EXPECT_GE(cases, 80);
}

}  // namespace
}  // namespace nc
