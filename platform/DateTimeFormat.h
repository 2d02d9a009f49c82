#pragma once
// Date-time formatting in the format language the suite's users write ("dddd d mmmm yyyy hh:nn"),
// with day and month names and separators from a locale.
#include <array>
#include <string>
#include <string_view>

#include "platform/DateTime.h"

namespace nc {

struct TFormatSettings {
    std::array<std::string, 7> ShortDayNames;  // Sunday first
    std::array<std::string, 7> LongDayNames;
    std::array<std::string, 12> ShortMonthNames;
    std::array<std::string, 12> LongMonthNames;
    char DateSeparator = '/';
    char TimeSeparator = ':';
};

// The names and separators of a locale (UTF-8); false when the system does not have it.
bool LocaleFormatSettings(const char* localeName, TFormatSettings& out);
// Those of the LC_TIME locale the environment selects, "C" when it selects none or an unknown one.
const TFormatSettings& SystemFormatSettings();

// "d" "dd" day, "ddd" "dddd" short and long day name, "m" "mm" month, "mmm" "mmmm" month names,
// "yy" "yyyy" year, "h" "hh" hour, "n" "nn" minutes ("m" right after an hour also), "s" "ss" seconds,
// "am/pm" and "a/p" switch the hours to the 12-hour clock and show the half of the day in the
// letter case written; "/" and ":" are the locale's separators; quoted text is copied without its
// quotes; any other character is copied.
std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TFormatSettings& settings = SystemFormatSettings());

}  // namespace nc
