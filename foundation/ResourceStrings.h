#pragma once
// English day and month names.
#include <array>
#include <string>

namespace nc {

extern const std::array<std::string, 7> LongDayNames;     // "Sunday" … "Saturday"
extern const std::array<std::string, 7> ShortDayNames;    // "Sun" … "Sat"
extern const std::array<std::string, 12> LongMonthNames;  // "January" … "December"
extern const std::array<std::string, 12> ShortMonthNames; // "Jan" … "Dec"

}  // namespace nc
