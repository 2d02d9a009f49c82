#pragma once
// The process's regional settings and the number and date texts made with them. One process-wide
// TFormatSettings drives every conversion between values and text (the automation layer's variant
// conversions, the scripts' DateToStr and FloatToStr ...). It starts as the United States English
// settings of the original platform; a program may change it at start-up, before threads run.
//
// Date-time pictures (FormatDateTime) follow the original platform's language:
//   c          short date, then the long time unless the time is midnight
//   d dd       day without / with leading zero; ddd dddd short / long day name
//   ddddd      short date format; dddddd long date format
//   m mm       month (minutes right after an hour); mmm mmmm short / long month name
//   yy yyyy    two / four digit year
//   h hh n nn s ss z zzz   hour, minute, second, milliseconds
//   t tt       short / long time format
//   am/pm a/p ampm   12-hour clock with the markers (ampm: TimeAMString / TimePMString)
//   / :        DateSeparator / TimeSeparator
//   "..." '...'  literal text; any other character stands for itself
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/DateTime.h"

namespace nc {

struct TFormatSettings {
    std::string CurrencyString = "$";
    std::string ThousandSeparator = ",";
    std::string DecimalSeparator = ".";
    std::string DateSeparator = "/";
    std::string TimeSeparator = ":";
    std::string ListSeparator = ",";
    std::string ShortDateFormat = "m/d/yyyy";
    std::string LongDateFormat = "dddd, mmmm d, yyyy";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    std::string ShortTimeFormat = "h:nn AMPM";
    std::string LongTimeFormat = "h:nn:ss AMPM";
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                               "July",    "August",   "September", "October", "November", "December"};
    // Sunday first.
    std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    // The locale's first day of the week: 0 Monday ... 6 Sunday.
    int FirstDayOfWeek = 6;
    // Two-digit years fall within this many years before the current year and the years after it.
    int TwoDigitYearCenturyWindow = 50;
};

// The process-wide settings.
TFormatSettings& FormatSettings();

// The day and month names and the separators of a locale (UTF-8), over the other fields' values;
// false when the system does not have the locale.
bool LocaleFormatSettings(const char* localeName, TFormatSettings& out);
// Those of the LC_TIME locale the environment selects, "C" when it selects none or an unknown one.
const TFormatSettings& SystemFormatSettings();

std::string FormatDateTime(std::string_view picture, TDateTime dt, const TFormatSettings& fs = FormatSettings());
std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs = FormatSettings());  // picture "c"
std::string DateToStr(TDateTime dt, const TFormatSettings& fs = FormatSettings());
std::string TimeToStr(TDateTime dt, const TFormatSettings& fs = FormatSettings());

// Parsing: the date's numbers in the order of ShortDateFormat separated by DateSeparator (two
// numbers: month and day of the current year), the time as h[:n[:s[.z]]] with TimeSeparator and an
// optional AM/PM marker. Blanks around are ignored.
bool TryStrToDate(std::string_view s, TDateTime& out, const TFormatSettings& fs = FormatSettings());
bool TryStrToTime(std::string_view s, TDateTime& out, const TFormatSettings& fs = FormatSettings());
bool TryStrToDateTime(std::string_view s, TDateTime& out, const TFormatSettings& fs = FormatSettings());
// Raise EConvertError "'%s' is not a valid date" / "... valid time" / "... valid date and time".
TDateTime StrToDate(std::string_view s, const TFormatSettings& fs = FormatSettings());
TDateTime StrToTime(std::string_view s, const TFormatSettings& fs = FormatSettings());
TDateTime StrToDateTime(std::string_view s, const TFormatSettings& fs = FormatSettings());

// General number format: up to `precision` significant digits, trailing zeros dropped, exponent
// form ("1.5E-7", "1E15") when the decimal exponent is below -4 or not below the precision. "NAN", "INF",
// "-INF" for values that are no numbers.
std::string FloatToStr(double v, int precision = 15, const TFormatSettings& fs = FormatSettings());
// Currency (the amount x 10000) with up to four decimals.
std::string CurrToStr(int64_t scaled, const TFormatSettings& fs = FormatSettings());
// A decimal number with DecimalSeparator and an optional exponent; blanks around are ignored.
bool TryTextToFloat(std::string_view s, double& out, const TFormatSettings& fs = FormatSettings());
// The same, exactly into a Currency amount (x 10000, rounded half to even); false out of range.
bool TryTextToCurr(std::string_view s, int64_t& out, const TFormatSettings& fs = FormatSettings());

}  // namespace nc
