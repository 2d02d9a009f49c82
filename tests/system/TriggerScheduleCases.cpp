// Computes the next execution of time triggers for the differential test against dateutil's rrule.
// Reads one case per line on stdin and answers one line each on stdout (flushed):
//   <zone> daily|weekly|monthly <start yyyy-mm-dd> <end yyyy-mm-dd or -> <frequency>
//   <Mon..Sun as 7 digits 0/1> <Jan..Dec as 12 digits> <month day> <month week> <month week day>
//   <time hh:mm:ss> <now in UTC yyyy-mm-ddThh:mm:ss>
// The answer is the local date-time "yyyy-mm-dd hh:mm:ss", "none", or "error <message>".
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>

#include "dbserver/data/MacroTriggers.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"

namespace {

using namespace nc;

DB_Date parseDate(const std::string& s) {
    DB_Date d;
    if (s != "-" && std::sscanf(s.c_str(), "%d-%d-%d", &d.Year, &d.Month, &d.Day) != 3) throw Exception("bad date " + s);
    return d;
}

std::string answer(const std::string& line) {
    std::istringstream in(line);
    std::string zone, type, start, end, days, months, time, now;
    DB_MacroTrigger t;
    in >> zone >> type >> start >> end >> t.Frequency >> days >> months >> t.MonthDayNumber >> t.MonthWeek >>
        t.MonthWeekDay >> time >> now;
    if (!in || days.size() != 7 || months.size() != 12) throw Exception("bad case");
    t.TriggerType = type == "daily"    ? MacroTriggerType::mttDaily
                    : type == "weekly" ? MacroTriggerType::mttWeekly
                                       : MacroTriggerType::mttMonthly;
    t.TimeType = MacroTriggerTimeType::tttSchedule;
    t.StartDate = parseDate(start);
    t.EndDate = parseDate(end);
    std::sscanf(time.c_str(), "%d:%d:%d", &t.Time.Hour, &t.Time.Minute, &t.Time.Second);
    bool* dayFields[] = {&t.OnMonday, &t.OnTuesday, &t.OnWednesday, &t.OnThursday, &t.OnFriday, &t.OnSaturday, &t.OnSunday};
    for (int i = 0; i < 7; ++i) *dayFields[i] = days[size_t(i)] == '1';
    bool* monthFields[] = {&t.OnJanuary, &t.OnFebruary, &t.OnMarch,     &t.OnApril,   &t.OnMay,      &t.OnJune,
                           &t.OnJuly,    &t.OnAugust,   &t.OnSeptember, &t.OnOctober, &t.OnNovember, &t.OnDecember};
    for (int i = 0; i < 12; ++i) *monthFields[i] = months[size_t(i)] == '1';

    TCivilDateTime utc;
    if (std::sscanf(now.c_str(), "%d-%d-%dT%d:%d:%d", &utc.Year, &utc.Month, &utc.Day, &utc.Hour, &utc.Minute,
                    &utc.Second) != 6)
        throw Exception("bad moment " + now);
    setenv("TZ", zone.c_str(), 1);
    tzset();
    const TDateTime utcNow = EncodeDateTime(utc);
    TScheduleContext c;
    c.UTCOffsetMinutes = UTCOffsetMinutesAt(utcNow);
    c.Now = UTCToLocalTime(utcNow);
    std::optional<TDateTime> x = data::ComputeNextExecution(t, c);
    return x ? FormatTimestamp(*x).substr(0, 19) : "none";
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        try {
            std::cout << answer(line) << std::endl;
        } catch (const std::exception& e) {
            std::cout << "error " << e.what() << std::endl;
        }
    }
    return 0;
}
