/*
 * Computes when time triggers are next due and starts the macros whose triggers fire. In each
 * timed round TMacroHandler::Execute first resets sun schedules if the UTC offset changed, then
 * ProcessMacroTriggers reads the due rows, evaluateTrigger decides and moves each schedule on, and
 * the earliest moment found sets the next wake-up. Digital-input and partition events take the
 * same path, while the other events choose their macros with a single query in startMacrosOf. The
 * rounds share the NextExecution column, which holds local time with OffsetMinutes included;
 * ComputeNextExecution returns the moment without that offset.
 */
#include "dbserver/data/MacroTriggers.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cmath>

#include "dbserver/data/DataLayer.h"
#include "dbserver/data/Database.h"
#include "dbserver/data/Macros.h"
#include "dbserver/data/ScriptProcesses.h"
#include "foundation/EventLog.h"
#include "foundation/Setup.h"
#include "foundation/UpdateSerials.h"
#include "model/RecordHelpers.h"
#include "model/StoredCodes.h"
#include "model/SunCalc.h"
#include "platform/MainLoop.h"
#include "platform/SQLiteTable.h"

namespace nc {
namespace data {

namespace {

using MT = MacroTriggerType;

constexpr double MinutesPerDay = 1440;
// 23:59:59, where a repetition ran past midnight.
constexpr double LastSecondOfDay = 0.999988425925926;

// A TDateTime counts days, so the whole part is the date and the fraction the time of day; 0.25 is
// 06:00.
double dayOf(TDateTime t) { return std::floor(t.Value); }
double timeOfDay(TDateTime t) { return t.Value - std::floor(t.Value); }
int64_t msOfDay(TDateTime t) { return std::llround(timeOfDay(t) * MSecsPerDay); }
// Computed moments are kept to the whole second, as they are stored.
TDateTime wholeSecond(double days) { return TDateTime(std::round(days * 86400) / 86400); }

// Moments compare as whole milliseconds: the same second computed two ways may differ in its last bit.
int64_t msOf(double days) { return std::llround(days * MSecsPerDay); }
// Strictly later: a moment equal to b in milliseconds counts as reached, which is what makes a
// trigger fire exactly on its second.
bool later(double a, TDateTime b) { return msOf(a) > msOf(b.Value); }
// Whether x plus the offset lies after now.
bool dueAfter(TDateTime x, int offsetMinutes, TDateTime now) {
    // The offset is widened before the multiplication, since 32 bits would overflow from 35792
    // minutes on.
    return msOf(x.Value) + int64_t(offsetMinutes) * 60000 > msOf(now.Value);
}

// A frequency of 0 or less counts as 1; the schedules divide by it and step by it, so 0 would
// never advance.
int frequencyOf(const DB_MacroTrigger& t) { return std::max(1, t.Frequency); }

// 1 Sunday ... 7 Saturday, as DayOfWeek counts.
bool weekdaySelected(const DB_MacroTrigger& t, int dayOfWeek) {
    // The order must follow DayOfWeek, because the day number minus 1 is the index: Sunday 1 reads
    // entry 0. Numbers outside 1 to 7 would read past the array.
    const bool days[] = {t.OnSunday, t.OnMonday, t.OnTuesday, t.OnWednesday, t.OnThursday, t.OnFriday, t.OnSaturday};
    return days[dayOfWeek - 1];
}

// The month must be 1 to 12, and the list must stay in calendar order for the index to fit.
bool monthSelected(const DB_MacroTrigger& t, int month) {
    const bool months[] = {t.OnJanuary, t.OnFebruary, t.OnMarch,     t.OnApril,   t.OnMay,      t.OnJune,
                           t.OnJuly,    t.OnAugust,   t.OnSeptember, t.OnOctober, t.OnNovember, t.OnDecember};
    return months[month - 1];
}

// One zero part is enough to make the whole date count as not set; startDay and endDay then use
// their defaults.
bool isEmptyDate(const DB_Date& d) { return d.Day == 0 || d.Month == 0 || d.Year == 0; }

TDateTime timeOf(const DB_Time& t) { return DBTimeToDateTime(t); }

// The local time of day of the sun event on date d; none where the sun does not rise or set that day.
std::optional<double> sunTimeOfDay(bool sunrise, double d, const TScheduleContext& c) {
    if (!c.Place) throw Exception("The location of the home is not set");
    // The local moment of the event computed for one UTC day; it can fall on the day before or
    // after that day once the UTC offset is added.
    auto localOn = [&](double day) {
        TDateTime rise, set;
        CalcSunriseSunset(TDateTime(day), c.Place->Latitude, c.Place->Longitude, rise, set);
        return day + (sunrise ? rise : set).Value + c.UTCOffsetMinutes / MinutesPerDay;
    };
    try {
        double local = localOn(d);
        // The UTC day of the event is not the local one: take the event of the neighbouring UTC day
        // that falls on d.
        if (std::floor(local) < d) local = localOn(d + 1);
        else if (std::floor(local) > d) local = localOn(d - 1);
        return wholeSecond(local - std::floor(local)).Value;
    } catch (const EInvalidOp&) {
        // Only the missing sun event becomes an empty result; other exceptions, such as the one
        // for an unset place, reach the caller.
        return std::nullopt;
    }
}

// TriggerTimeOfDay, with none for a sun event that does not happen on d.
std::optional<double> timeOfDayOn(const DB_MacroTrigger& t, double d, const TScheduleContext& c) {
    double T;
    switch (t.TimeType) {
    case MacroTriggerTimeType::tttSunrise:
    case MacroTriggerTimeType::tttSunset: {
        std::optional<double> sun = sunTimeOfDay(t.TimeType == MacroTriggerTimeType::tttSunrise, d, c);
        if (!sun) return std::nullopt;
        T = *sun;
        break;
    }
    default:
        T = timeOfDay(timeOf(t.Time));
        break;
    }
    const int R = t.IntervalMinutes;
    // On a day after today the first time is always still to come, so repetitions are stepped
    // through only when today's time has passed.
    if (later(d + T, c.Now) || R < 1) return T;
    // Step through today's repetitions to the first one still to come, within the window only.
    int W = RepeatWindowMinutes(t.RepeatForMinutes, timeOf(t.RepeatUntilTime), TDateTime(T));
    // With T 08:00, an interval of 30, a window of 120 and now 09:10, this steps over 08:30 and
    // 09:00 and stops at 09:30. If the window runs out first, T stays in the past and the callers'
    // dueAfter test rejects the day.
    while (W >= R && !later(d + T, c.Now)) {
        T = wholeSecond(T + R / MinutesPerDay).Value;
        W -= R;
    }
    return T >= 1 ? LastSecondOfDay : T;
}

double startDay(const DB_MacroTrigger& t, double today) {
    return isEmptyDate(t.StartDate) ? today : DBDateToDateTime(t.StartDate).Value;
}

// Without an end date the search is bounded 10000 days ahead, about 27 years, so the loops still
// have an end to compare with.
double endDay(const DB_MacroTrigger& t, double today) {
    return isEmptyDate(t.EndDate) ? today + 10000 : DBDateToDateTime(t.EndDate).Value;
}

// Candidates examined before a schedule counts as having no further execution.
constexpr int MaxCandidates = 1000;

// Steps from the start day in multiples of the frequency and returns the first day whose moment
// plus offset is still to come. Days without the wanted sun event use up a candidate and are
// passed over.
std::optional<TDateTime> nextDaily(const DB_MacroTrigger& t, const TScheduleContext& c) {
    const double today = dayOf(c.Now);
    const double S0 = startDay(t, today), E0 = endDay(t, today);
    const int F = frequencyOf(t);
    double D = S0;
    // Jumps to the first scheduled day not before today while keeping the rhythm of the start day:
    // start 10, frequency 3 and today 15 give 10 + 2 * 3 = 16.
    if (today > D) D += std::ceil((today - D) / F) * F;
    for (int i = 0; i < MaxCandidates && D <= E0; ++i, D += F) {
        std::optional<double> T = timeOfDayOn(t, D, c);
        if (!T) continue;
        const TDateTime X = wholeSecond(D + *T);
        if (dueAfter(X, t.OffsetMinutes, c.Now) && E0 >= dayOf(X)) return X;
    }
    return std::nullopt;
}

// Walks day by day through the selected weekdays of every F-th week, with weeks running Monday to
// Sunday. MaxCandidates counts days here, not weeks.
std::optional<TDateTime> nextWeekly(const DB_MacroTrigger& t, const TScheduleContext& c) {
    const double today = dayOf(c.Now), offset = t.OffsetMinutes / MinutesPerDay;
    const double S0 = startDay(t, today), E0 = endDay(t, today);
    const int F = frequencyOf(t);
    double D = S0;
    if (today > S0) {
        // DayOfWeek gives Monday 2 and Sunday 1, so Monday goes back (2 + 5) % 7 = 0 days and
        // Sunday 6. The week of the start date is thereby the one the frequency counts from.
        D -= (DayOfWeek(TDateTime(D)) + 5) % 7;  // back to Monday
        // Skips whole periods whose active week has ended. With Monday as day 0, F 2 and today day
        // 10, the ceiling of 4 / 14 is 1 and D becomes 14; today day 6 is still in the first week,
        // so D stays 0.
        if (D + 6 < today) D += std::ceil((today - 6 - D) / (7.0 * F)) * 7 * F;
    }
    for (int i = 0; i < MaxCandidates && D <= E0; ++i) {
        if (weekdaySelected(t, DayOfWeek(TDateTime(D)))) {
            if (std::optional<double> T = timeOfDayOn(t, D, c)) {
                const TDateTime X = wholeSecond(D + *T);
                if (dueAfter(X, t.OffsetMinutes, c.Now) && E0 >= dayOf(wholeSecond(X.Value + offset))) return X;
            }
        }
        D += 1;
        // On reaching a Monday the weeks in between are skipped: F 2 adds 7 more days, F 1 adds
        // none.
        if (DayOfWeek(TDateTime(D)) == 2) D += 7.0 * (F - 1);
    }
    return std::nullopt;
}

// The day a trigger names in one month: a fixed day number when it is above 0, otherwise a weekday
// in week 1 to 4, or in the last week for 5. None means that this month has no such day or the
// fields are out of range.
std::optional<double> monthCandidate(const DB_MacroTrigger& t, int year, int month) {
    const int days = DaysInMonth(year, month);
    const double first = EncodeDate(year, month, 1).Value;
    if (t.MonthDayNumber > 0) {
        // Day 31 has no place in a 30-day month; that month is skipped, not moved to its last day.
        if (t.MonthDayNumber > days) return std::nullopt;
        return first + t.MonthDayNumber - 1;
    }
    if (t.MonthWeekDay < 1 || t.MonthWeekDay > 7) return std::nullopt;
    if (t.MonthWeek >= 1 && t.MonthWeek <= 4) {
        // Days from the 1st to the first wanted weekday. If the 1st is a Wednesday (4) and Monday
        // (2) is wanted, (2 - 4 + 7) % 7 = 5 gives the 6th, and week 2 gives the 13th.
        const int firstMatch = (t.MonthWeekDay - DayOfWeek(TDateTime(first)) + 7) % 7;
        return first + firstMatch + 7 * (t.MonthWeek - 1);
    }
    if (t.MonthWeek == 5) {
        const double last = first + days - 1;
        // Counts back from the last day of the month: with a Wednesday (4) last and Friday (6)
        // wanted, (4 - 6 + 7) % 7 = 5 days back.
        return last - (DayOfWeek(TDateTime(last)) - t.MonthWeekDay + 7) % 7;
    }
    return std::nullopt;
}

// Steps from the start month, not from today's, so that the frequency keeps its rhythm; months
// already past are rejected by dueAfter.
std::optional<TDateTime> nextMonthly(const DB_MacroTrigger& t, const TScheduleContext& c) {
    const double today = dayOf(c.Now);
    const double S0 = startDay(t, today), E0 = endDay(t, today);
    const int F = frequencyOf(t);
    const TCivilDateTime start = DecodeDateTime(TDateTime(S0));
    // Months are numbered through the years so that a step can cross a year end: March 2024 is
    // 2024 * 12 + 2 = 24290, and 11 months on, 24301 splits back into February 2025.
    int64_t month = int64_t(start.Year) * 12 + (start.Month - 1);
    for (int i = 0; i < MaxCandidates; ++i, month += F) {
        const int y = int(month / 12), m = int(month % 12) + 1;
        // The year is tested first, so EncodeDate is not asked for a year above 9999.
        if (y > 9999 || EncodeDate(y, m, 1).Value > E0) break;
        if (!monthSelected(t, m)) continue;
        std::optional<double> C = monthCandidate(t, y, m);
        if (!C) continue;
        std::optional<double> T = timeOfDayOn(t, *C, c);
        if (!T) continue;
        const TDateTime X = wholeSecond(*C + *T);
        // The start day is tested because the candidate can precede it in the first month: a start
        // on the 20th rules out the 5th of that month.
        if (dueAfter(X, t.OffsetMinutes, c.Now) && S0 <= dayOf(X) && E0 >= dayOf(X)) return X;
    }
    return std::nullopt;
}

}  // namespace

bool IsTimeTrigger(MacroTriggerType Type) { return Type == MT::mttDaily || Type == MT::mttWeekly || Type == MT::mttMonthly; }

// The difference is cut to whole minutes: from 08:00:30 to 10:00 are 119. An end at or before T
// gives 0 and so no repetitions, as the window does not run over midnight.
int32_t RepeatWindowMinutes(int32_t F, TDateTime U, TDateTime T) {
    if (F >= 1) return F;
    const int64_t ms = msOfDay(U) - msOfDay(T);
    return ms > 0 ? int32_t(ms / 60000) : 0;
}

TDateTime TriggerTimeOfDay(const DB_MacroTrigger& Trigger, TDateTime D, const TScheduleContext& Context) {
    // The time part of D is dropped, since the helper adds a time of day to a whole day.
    std::optional<double> T = timeOfDayOn(Trigger, dayOf(D), Context);
    if (!T) throw EInvalidOp("The sun does not rise or set on that day at the location of the home");
    return TDateTime(*T);
}

std::optional<TDateTime> ComputeNextExecution(const DB_MacroTrigger& Trigger, const TScheduleContext& Context) {
    switch (Trigger.TriggerType) {
    case MT::mttDaily:
        return nextDaily(Trigger, Context);
    case MT::mttWeekly:
        return nextWeekly(Trigger, Context);
    case MT::mttMonthly:
        return nextMonthly(Trigger, Context);
    default:
        return std::nullopt;
    }
}

// Adds the offset to the computed moment and counts the repetitions from there. With the next
// execution at 08:00, an end at 10:00 and an interval of 30, the 120 minutes give 4 repetitions
// after the first run.
TTriggerSchedule ScheduleMacroTrigger(const DB_MacroTrigger& Trigger, const TScheduleContext& Context) {
    std::optional<TDateTime> X = ComputeNextExecution(Trigger, Context);
    if (!X) return {NoFurtherExecution, 0};
    TTriggerSchedule s;
    s.NextExecution = wholeSecond(X->Value + Trigger.OffsetMinutes / MinutesPerDay);
    const int R = Trigger.IntervalMinutes;
    // Without an interval the count stays 0, which also avoids a division by zero.
    if (R > 0)
        s.RepetitionsLeft =
            RepeatWindowMinutes(Trigger.RepeatForMinutes, timeOf(Trigger.RepeatUntilTime), s.NextExecution) / R;
    return s;
}


namespace {

constexpr const char* kTriggerError = "An error occurred while processing macro triggers: %s";

void logTriggerError(const std::string& message) { WriteEventLog(0, fmt::sprintf(kTriggerError, message)); }

// The last [Location] error logged, so a broken setting is logged once and not on every round.
struct TPlaceErrorLogged final : TDataPart {
    std::string Message;
};

// The columns of a trigger that its evaluation reads on every round; the whole row only when its
// schedule is computed.
constexpr const char* kTriggerColumns =
    "MacroTriggerID, MacroID, TriggerType, TriggerEndpointID, TriggerParam1, TimeType, RepeatMinutes, "
    "RepetitionsLeft, NextExecution";

struct TTriggerRow {
    int64_t ID = 0;
    MT Type{};
    int32_t SourceID = 0;
    double Param1 = 0;
    bool Sun = false;
    int32_t IntervalMinutes = 0;
    int32_t RepetitionsLeft = 0;
    std::optional<TDateTime> NextExecution;  // none: to be computed
};

TTriggerRow readRow(const TSQLiteTable& t) {
    TTriggerRow r;
    r.ID = t.FieldAsInteger("MacroTriggerID");
    r.Type = DBToMacroTriggerType(int32_t(t.FieldAsInteger("TriggerType")));
    r.SourceID = int32_t(t.FieldAsInteger("TriggerEndpointID"));
    r.Param1 = t.FieldAsDouble("TriggerParam1");
    // TimeType is decoded only for time triggers, so Sun stays false for the event types.
    if (IsTimeTrigger(r.Type)) {
        const MacroTriggerTimeType timeType = DBToMacroTriggerTimeType(int32_t(t.FieldAsInteger("TimeType")));
        r.Sun = timeType == MacroTriggerTimeType::tttSunrise || timeType == MacroTriggerTimeType::tttSunset;
    }
    r.IntervalMinutes = int32_t(t.FieldAsInteger("RepeatMinutes"));
    r.RepetitionsLeft = int32_t(t.FieldAsInteger("RepetitionsLeft"));
    // NULL stays an empty optional, which makes evaluateTrigger compute the schedule; it must not
    // turn into a date.
    if (!t.FieldIsNull("NextExecution")) r.NextExecution = t.FieldAsDateTime("NextExecution");
    return r;
}

void writeSchedule(TSQLiteDatabase& db, int64_t id, const TTriggerSchedule& s);

// Computes the trigger's schedule from its whole row and writes it.
TTriggerSchedule reschedule(TSQLiteDatabase& db, int64_t id, const TScheduleContext& c) {
    TSQLiteTable t = db.GetTable("SELECT * FROM MacroTriggers WHERE MacroTriggerID = ?", {id});
    if (t.Eof()) throw Exception("Macro trigger " + std::to_string(id) + " does not exist");
    TTriggerSchedule s = ScheduleMacroTrigger(ReadMacroTrigger(t), c);
    writeSchedule(db, id, s);
    return s;
}

void writeSchedule(TSQLiteDatabase& db, int64_t id, const TTriggerSchedule& s) {
    db.ExecSQL("UPDATE MacroTriggers SET NextExecution = ?, RepetitionsLeft = ? WHERE MacroTriggerID = ?",
               {s.NextExecution, s.RepetitionsLeft, id});
    RenewMacrosUpdateSerial();
}

// The fields share one type and are filled by position in ProcessMacroTriggers, so a change of
// their order must be made there as well.
struct TEvent {
    int32_t EndpointID, DIOnPort, DIOffPort, PartitionState;
};

// Whether the trigger fires; next is lowered to the trigger's next moment.
bool evaluateTrigger(TSQLiteDatabase& db, TTriggerRow& row, const TEvent& e, const TScheduleContext& c,
                     TDateTime& next) {
    switch (row.Type) {
    case MT::mttDaily:
    case MT::mttWeekly:
    case MT::mttMonthly: {
        // Without a place, sun triggers wait (uncomputed) until it is set.
        if (row.Sun && !c.Place) return false;
        // The moment computed here lies after now, so a new trigger does not fire in the round
        // that first schedules it.
        if (!row.NextExecution) {
            TTriggerSchedule s = reschedule(db, row.ID, c);
            row.NextExecution = s.NextExecution;
            row.RepetitionsLeft = s.RepetitionsLeft;
        }
        TDateTime at = *row.NextExecution;
        // This mark would otherwise be compared like a real date and lower nothing but still be
        // treated as pending.
        if (IsNoFurtherExecution(at)) return false;
        const bool fired = !later(at.Value, c.Now);
        if (fired) {
            const TDateTime repetition = wholeSecond(at.Value + row.IntervalMinutes / MinutesPerDay);
            // A moment missed while the server was down or the macro ran fires once, not once per
            // repetition missed.
            if (row.RepetitionsLeft > 0 && later(repetition.Value, c.Now)) {
                writeSchedule(db, row.ID, {repetition, row.RepetitionsLeft - 1});
                at = repetition;
            } else {
                at = reschedule(db, row.ID, c).NextExecution;
            }
        }
        // A trigger that fired has its following moment in at by now, so the wake-up is set for
        // that one and not for the past.
        if (!IsNoFurtherExecution(at) && at < next) next = at;
        return fired;
    }
    case MT::mttDIOn:
    case MT::mttDIOff: {
        const int32_t port = row.Type == MT::mttDIOn ? e.DIOnPort : e.DIOffPort;
        // The source and the port must both match; the port is stored as a floating-point
        // parameter, whose fraction is ignored.
        return e.EndpointID >= 1 && port >= 1 && row.SourceID == e.EndpointID && std::trunc(row.Param1) == double(port);
    }
    case MT::mttPartitionArmed:
        return e.EndpointID >= 1 && e.PartitionState >= 1 && e.PartitionState <= 3 && row.SourceID == e.EndpointID;
    // State 0 is also what a timed round passes, so the test for a real endpoint belongs to this
    // rule.
    case MT::mttPartitionDisarmed:
        return e.EndpointID >= 1 && e.PartitionState == 0 && row.SourceID == e.EndpointID;
    case MT::mttPartitionAlarm:
        return e.EndpointID >= 1 && e.PartitionState == 4 && row.SourceID == e.EndpointID;
    default:
        return false;
    }
}

// Starts every macro the query names that is not running; a macro that cannot start is logged and
// the others still start.
void startMacrosOf(const char* sql, const TSQLiteParams& params) {
    // The ids are copied out and the table is gone before the first macro starts, so starting one
    // cannot change which others are chosen.
    std::vector<int32_t> ids;
    for (TSQLiteTable t = GetDatabase().GetTable(sql, params); !t.Eof(); t.Next())
        ids.push_back(int32_t(t.FieldAsInteger("MacroID")));
    for (int32_t id : ids) {
        if (ScriptProcesses().IsMacroRunning(id)) continue;
        try {
            MacroRoutines().StartMacro(id);
        } catch (const std::exception& e) {
            logTriggerError(e.what());
        }
    }
}

// The inner query only filters Macros, so a macro with several matching triggers is not listed
// once per trigger.
void startMacrosWithTrigger(MT type, int32_t sourceID) {
    startMacrosOf("SELECT MacroID FROM Macros WHERE TriggersEnabled = ? AND MacroID IN (SELECT MacroID FROM "
                  "MacroTriggers WHERE TriggerType = ? AND TriggerEndpointID = ?)",
                  {true, MacroTriggerTypeToDB(type), sourceID});
}

std::optional<TTriggerPlace> readPlace() {
    try {
        TTriggerPlace p{ReadLatitude(), ReadLongitude()};
        // Forgetting the message once the settings can be read lets the same error be logged again
        // if it returns later.
        DataLayer().Part<TPlaceErrorLogged>().Message.clear();
        return p;
    } catch (const std::exception& e) {
        std::string& logged = DataLayer().Part<TPlaceErrorLogged>().Message;
        if (logged != e.what()) {
            logged = e.what();
            logTriggerError(std::string("sunrise and sunset triggers are skipped: ") + e.what());
        }
        return std::nullopt;
    }
}

}  // namespace

TScheduleContext CurrentScheduleContext() {
    // The offset and the local time come from one reading of the clock, so they agree even when
    // the offset changes around this moment.
    const TDateTime utc = DataNowUTC();
    TScheduleContext c;
    c.UTCOffsetMinutes = UTCOffsetMinutesAt(utc);
    c.Now = TDateTime(utc.Value + c.UTCOffsetMinutes / MinutesPerDay);
    c.Place = readPlace();
    return c;
}

TDateTime ProcessMacroTriggers(int32_t EndpointID, int32_t DIOnPort, int32_t DIOffPort, int32_t PartitionState) {
    TSQLiteDatabase& db = GetDatabase();
    const TScheduleContext c = CurrentScheduleContext();
    const TEvent event{EndpointID, DIOnPort, DIOffPort, PartitionState};
    const TDateTime dayAhead(c.Now.Value + 1);

    // Only the triggers of enabled macros that may fire now are read: time triggers that are due or
    // still to be computed and, for an event, the digital-input and partition triggers. The others
    // only tell when the next one is due.
    const std::string nowText = FormatDBDateTime(c.Now);
    // These values fill the first four placeholders of both queries below, so their order must
    // match kEnabledTimeTriggers.
    const TSQLiteParams filter{true,
                               MacroTriggerTypeToDB(MT::mttDaily),
                               MacroTriggerTypeToDB(MT::mttWeekly),
                               MacroTriggerTypeToDB(MT::mttMonthly)};
    // The fragment leaves a parenthesis open after the type list; each query that uses it adds its
    // own condition and closes it.
    constexpr const char* kEnabledTimeTriggers =
        " FROM MacroTriggers WHERE MacroID IN (SELECT MacroID FROM Macros WHERE TriggersEnabled = ?) AND "
        "(TriggerType IN (?, ?, ?)";
    TSQLiteParams dueParams = filter;
    dueParams.insert(dueParams.end(), {nowText, EndpointID >= 1, MacroTriggerTypeToDB(MT::mttDIOn),
                                       MacroTriggerTypeToDB(MT::mttDIOff), MacroTriggerTypeToDB(MT::mttPartitionArmed),
                                       MacroTriggerTypeToDB(MT::mttPartitionDisarmed),
                                       MacroTriggerTypeToDB(MT::mttPartitionAlarm)});
    // AND binds tighter than OR: a row qualifies as a time trigger that is due or uncomputed, or,
    // when the flag for a real endpoint is true, as an event trigger. Ordering by MacroID keeps a
    // macro's rows together, which the loop below relies on.
    TSQLiteTable rows = db.GetTable(std::string("SELECT ") + kTriggerColumns + kEnabledTimeTriggers +
                                        " AND (NextExecution IS NULL OR NextExecution <= ?) OR ? AND TriggerType IN "
                                        "(?, ?, ?, ?, ?)) ORDER BY MacroID, MacroTriggerID",
                                    dueParams);
    TSQLiteParams laterParams = filter;
    laterParams.push_back(nowText);
    // Read before the loop changes any schedule; moments written during the loop reach the result
    // through macroNext. In this function the name hides the helper later.
    const std::string later = db.GetTableString(
        std::string("SELECT MIN(NextExecution)") + kEnabledTimeTriggers + " AND NextExecution > ?)", laterParams);

    TDateTime next = dayAhead;
    if (!later.empty()) {
        const TDateTime at = ParseDBDateTime(later);
        // If the smallest later moment is the mark for no further execution, no other later
        // trigger has a real one either.
        if (!IsNoFurtherExecution(at) && at < next) next = at;
    }
    while (!rows.Eof()) {
        const int64_t macro = rows.FieldAsInteger("MacroID");
        const bool running = ScriptProcesses().IsMacroRunning(int32_t(macro));
        TDateTime macroNext = dayAhead;
        bool fired = false;
        try {
            for (; !rows.Eof() && rows.FieldAsInteger("MacroID") == macro; rows.Next()) {
                // The rows of a running macro are passed over without a write: a due time trigger
                // stays due and can fire in a later round, but an event is not kept for it.
                if (running) continue;
                TTriggerRow row = readRow(rows);
                // The loop goes on after a trigger has fired, since each due trigger must have its
                // own schedule moved on; the macro is still started only once.
                if (evaluateTrigger(db, row, event, c, macroNext)) fired = true;
            }
            if (fired) MacroRoutines().StartMacro(int32_t(macro));
        } catch (const std::exception& e) {
            // The macro's remaining rows are then skipped, or the outer loop would meet the
            // failing row again without end. Schedules written before the error are not undone
            // here, so a macro that failed to start waits for its next trigger.
            logTriggerError(e.what());
            while (!rows.Eof() && rows.FieldAsInteger("MacroID") == macro) rows.Next();
        }
        if (macroNext < next) next = macroNext;
    }
    return next;
}

TDateTime ProcessTimedMacroTriggers() { return ProcessMacroTriggers(0, 0, 0, 0); }
TDateTime ProcessDigitalInputOnTriggers(int32_t EndpointID, int32_t Port) {
    return ProcessMacroTriggers(EndpointID, Port, 0, 0);
}
TDateTime ProcessDigitalInputOffTriggers(int32_t EndpointID, int32_t Port) {
    return ProcessMacroTriggers(EndpointID, 0, Port, 0);
}
TDateTime ProcessPartitionStateTriggers(int32_t EndpointID, int32_t State) {
    return ProcessMacroTriggers(EndpointID, 0, 0, State);
}

void ProcessEndpointSwitchTriggers(int32_t EndpointID, bool On) {
    startMacrosWithTrigger(On ? MT::mttEndpointOn : MT::mttEndpointOff, EndpointID);
}

// Both bounds are strict: a parameter of 50 fires at 51 but not at 50, and -20 fires at 19 but not
// at 20. Level is passed twice because it fills two placeholders.
void ProcessLightLevelTriggers(int32_t EndpointID, int32_t Level) {
    startMacrosOf("SELECT MacroID FROM Macros WHERE TriggersEnabled = ? AND MacroID IN (SELECT MacroID FROM "
                  "MacroTriggers WHERE TriggerType = ? AND TriggerEndpointID = ? AND ((TriggerParam1 = 0) OR "
                  "(TriggerParam1 > 0 AND ? > TriggerParam1) OR (TriggerParam1 < 0 AND ? < ABS(TriggerParam1))))",
                  {true, MacroTriggerTypeToDB(MT::mttLightLevelChanged), EndpointID, Level, Level});
}

void ProcessMacroTriggersForScene(int32_t SceneID) { startMacrosWithTrigger(MT::mttSceneLaunched, SceneID); }

// A trigger for user 7 fires only when UserID is 7; with UserID 0 the list is (0, 0), so only
// triggers for any user match.
void ProcessDoorLockTriggers(int32_t EndpointID, bool Locked, int32_t UserID) {
    startMacrosOf("SELECT MacroID FROM Macros WHERE TriggersEnabled = ? AND MacroID IN (SELECT MacroID FROM "
                  "MacroTriggers WHERE TriggerType = ? AND TriggerEndpointID = ? AND IFNULL(TriggerParam1, 0) IN (0, ?))",
                  {true, MacroTriggerTypeToDB(Locked ? MT::mttDoorLockLocked : MT::mttDoorLockUnlocked), EndpointID,
                   UserID});
}

void ProcessIASZoneTriggers(int32_t EndpointID, bool Active) {
    startMacrosWithTrigger(Active ? MT::mttIASZoneActive : MT::mttIASZoneInactive, EndpointID);
}

// The source here is a macro, whose ID is matched against TriggerEndpointID like that of an
// endpoint.
void ProcessMacroEventTriggers(int32_t MacroID, MacroTriggerType TriggerType) {
    startMacrosWithTrigger(TriggerType, MacroID);
}

// Clock-time triggers need no reset, because their moments are kept in local time; the local time
// of a sun event moves with the offset.
void ResetSunTriggersOnUTCOffsetChange() {
    const int32_t stored = ReadUTCOffset();
    const int32_t current = UTCOffsetMinutesAt(DataNowUTC());
    if (stored == current) return;
    // With 9999 stored, no schedule is reset and only the current offset is written.
    if (stored != 9999) {
        // NULL makes the next timed round compute the moment again, so this must run before that
        // round, as Execute does.
        GetDatabase().ExecSQL(
            "UPDATE MacroTriggers SET NextExecution = NULL WHERE TriggerType IN (?, ?, ?) AND TimeType IN (?, ?) "
            "AND RepetitionsLeft <= 0",
            {MacroTriggerTypeToDB(MT::mttDaily), MacroTriggerTypeToDB(MT::mttWeekly),
             MacroTriggerTypeToDB(MT::mttMonthly), MacroTriggerTimeTypeToDB(MacroTriggerTimeType::tttSunrise),
             MacroTriggerTimeTypeToDB(MacroTriggerTimeType::tttSunset)});
        RenewMacrosUpdateSerial();
    }
    WriteUTCOffset(current);
}

void TMacroHandler::WakeAt(TDateTime NextDue) {
    const TDateTime utc = DataNowUTC();
    const TDateTime now(utc.Value + UTCOffsetMinutesAt(utc) / MinutesPerDay);
    const double ms = std::round((NextDue.Value - now.Value) * MSecsPerDay);
    // The clamp works on the double, before the cast, because a distant moment would not fit an
    // int. Due in 5 s gives 5000, a past moment 100 and one a day ahead 60000.
    delayMs_ = int(std::clamp(ms, double(MinDelayMs), double(MaxDelayMs)));
    RunNextIn(delayMs_);
}

void TMacroHandler::Execute() {
    try {
        TDateTime next;
        RunInTransaction([&] {
            ResetSunTriggersOnUTCOffsetChange();
            next = ProcessTimedMacroTriggers();
        });
        // The wake-up is set only after the transaction call has returned without an exception,
        // from the moment the round reported.
        WakeAt(next);
    } catch (const std::exception& e) {
        logTriggerError(e.what());
        // No due moment is known after a failure, so the longest delay is used, and DelayMs
        // reports it too.
        FInterval = delayMs_ = MaxDelayMs;
    }
}

}  // namespace data
}  // namespace nc
