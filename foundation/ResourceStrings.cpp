/*
 * Defines the day and month tables, indexed from zero: LongDayNames[0] is "Sunday" and
 * LongMonthNames[11] is "December". The header must stay included, because without its extern
 * declarations these const arrays would have internal linkage and other units could not link to
 * them.
 */
#include "foundation/ResourceStrings.h"

namespace nc {

const std::array<std::string, 7> LongDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                 "Thursday", "Friday", "Saturday"};
const std::array<std::string, 7> ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const std::array<std::string, 12> LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                                                    "July",    "August",   "September", "October", "November", "December"};
const std::array<std::string, 12> ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace nc
