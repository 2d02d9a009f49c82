#pragma once
// Sunrise and sunset in UTC for a date and a place, by the sunrise/sunset algorithm of the Almanac
// for Computers (1990) with the official zenith of 90 degrees 50 minutes.
#include "platform/DateTime.h"

namespace nc {

// Only the year, month and day of date count. Latitude north positive, longitude east positive,
// in degrees. Sunrise and sunset are UTC times of day (fractions of a day from 0 to below 1), cut
// to whole minutes; a sunset after midnight UTC is given as its time of day only. Where the sun
// does not rise or does not set that day, raises EInvalidOp and sets neither.
void CalcSunriseSunset(TDateTime date, double latitude, double longitude, TDateTime& sunrise, TDateTime& sunset);

}  // namespace nc
