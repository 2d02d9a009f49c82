/*
 * Works out the UTC sunrise and sunset of a day at a place. CalcSunriseSunset turns the date into
 * a day of the year, calls EventHour for each event and cuts the hours with WholeMinutes. Both
 * hours are known before either output is assigned, so an exception from EventHour leaves the
 * caller's variables untouched.
 */
#include "model/SunCalc.h"

#include <cmath>

#include "platform/Exception.h"

namespace nc {

namespace {

constexpr double DegToRad = 0.017453292519943295769;
constexpr double RadToDeg = 57.295779513082320877;
constexpr double ZenithRad = 1.585340737228182699;  // 90.8333 degrees

double SinDeg(double d) { return std::sin(d * DegToRad); }
double CosDeg(double d) { return std::cos(d * DegToRad); }
double TanDeg(double d) { return std::tan(d * DegToRad); }

// The UTC hour of the event, from 0 to below 24.
double EventHour(int dayOfYear, double latitude, double longitude, bool rising) {
    double lngHour = longitude / 15;
    // A first estimate in days: 6 or 18 o'clock local time, moved by one hour per 15 degrees of
    // longitude. Sunrise on day 100 at 30 degrees east gives 100 + (6 - 2) / 24, about 100.17.
    double t = dayOfYear + ((rising ? 6 : 18) - lngHour) / 24;
    double m = 0.9856 * t - 3.289;
    double l = m + 1.916 * SinDeg(m) + 0.020 * SinDeg(2 * m) + 282.634;
    if (l < 0) l += 360;
    if (l > 360) l -= 360;
    double ra = std::atan(0.91764 * TanDeg(l)) * RadToDeg;
    // atan yields only -90 to 90 degrees, so ra is moved into the quadrant of l: for l = 200 it
    // gives about 18.5, and adding 180 - 0 makes 198.5.
    ra += std::floor(l / 90) * 90 - std::floor(ra / 90) * 90;
    ra /= 15;
    double sinDec = 0.39782 * SinDeg(l);
    double cosDec = std::cos(std::asin(sinDec));
    double cosH = (std::cos(ZenithRad) - sinDec * SinDeg(latitude)) / (cosDec * CosDeg(latitude));
    // The sun never reaches the zenith that day; acos would quietly give NaN.
    if (!(cosH >= -1 && cosH <= 1)) throw EInvalidOp("Invalid floating point operation");
    double h = std::acos(cosH) * RadToDeg;
    if (rising) h = 360 - h;
    h /= 15;
    double localMean = h + ra - 0.06571 * t - 6.622;
    double ut = localMean - lngHour;
    while (ut < 0) ut += 24;
    while (ut >= 24) ut -= 24;
    return ut;
}

// Rounded to the millisecond, then cut to the minute.
TDateTime WholeMinutes(double hour) {
    // An hour just below 24 can round up to a full day; the remainder makes that 0, so the result
    // stays below 1.
    int64_t ms = std::llround(hour / 24 * MSecsPerDay) % MSecsPerDay;
    return TDateTime(static_cast<double>(ms / 60000) / 1440);
}

}  // namespace

void CalcSunriseSunset(TDateTime date, double latitude, double longitude, TDateTime& sunrise, TDateTime& sunset) {
    TCivilDateTime c = DecodeDateTime(date);
    auto fl = [](double v) { return std::floor(v); };
    // Day of the year. From March on, the middle term takes off 1 day in a leap year and 2 in
    // others: 1 March 2024 is 91 - 1 + 1 - 30 = 61, and 1 March 2023 is 91 - 2 + 1 - 30 = 60.
    int n = static_cast<int>(fl(275.0 * c.Month / 9) - fl((c.Month + 9) / 12.0) * (1 + fl((c.Year - 4 * fl(c.Year / 4.0) + 2) / 3)) +
                             c.Day - 30);
    double rise = EventHour(n, latitude, longitude, true);
    double set = EventHour(n, latitude, longitude, false);
    sunrise = WholeMinutes(rise);
    sunset = WholeMinutes(set);
}

}  // namespace nc
