/*
 * Checks when macro triggers run next and which macros they start. The first tests hand a trigger
 * and a context of moment, UTC offset and place to the schedule functions and compare the results
 * as text, with no database involved. The fixture's tests store macros in a database and then
 * write endpoint values, report events or move the data clock, and read from the shared log which
 * macros were started. Since taking the log empties it, tests take it once after storing their
 * macros, so that each check covers a single step.
 */
#include "dbserver/data/MacroTriggers.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "DataLayerFixture.h"
#include "dbserver/data/EndpointValues.h"
#include "foundation/IniFile.h"
#include "dbserver/data/ScriptProcesses.h"
#include "model/SunCalc.h"
#include "platform/MainLoop.h"

namespace nc::test {
namespace {

using MT = MacroTriggerType;

// Takes the year first, while the DB_Date values in these tests are written day first.
TDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return EncodeDateTime({y, mo, d, h, mi, s, 0}); }

// The first 19 characters hold the date and the time down to the second, as in "2024-03-08
// 08:00:00"; the fraction is cut off.
std::string text(std::optional<TDateTime> t) { return t ? FormatTimestamp(*t).substr(0, 19) : "none"; }

DB_MacroTrigger trigger(MT type, int y, int mo, int d, int h, int mi, int sec = 0) {
    DB_MacroTrigger t;
    t.TriggerType = type;
    t.TimeType = MacroTriggerTimeType::tttSchedule;
    t.Frequency = 1;
    // The start date is more than a lower limit: periods of several days, weeks or months are
    // counted from it.
    t.StartDate = {d, mo, y};
    t.Time = {h, mi, sec, 0};
    return t;
}

// A monthly trigger runs only in months whose flag is set, and the flags are off unless a test
// sets them.
void allMonths(DB_MacroTrigger& t) {
    for (bool* m : {&t.OnJanuary, &t.OnFebruary, &t.OnMarch, &t.OnApril, &t.OnMay, &t.OnJune, &t.OnJuly, &t.OnAugust,
                    &t.OnSeptember, &t.OnOctober, &t.OnNovember, &t.OnDecember})
        *m = true;
}

// Offset 0 makes local time UTC. The place matters only to triggers that follow the sun.
TScheduleContext when(TDateTime now) { return {now, 0, TTriggerPlace{-34.6, -58.4}}; }

// The next executions one after the other, each computed at the moment of the one before.
std::vector<std::string> series(const DB_MacroTrigger& t, TDateTime now, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        // A next execution lies strictly after the moment asked about, so handing each result back
        // as the new moment moves on to the following one.
        std::optional<TDateTime> x = data::ComputeNextExecution(t, when(now));
        out.push_back(text(x));
        if (!x) break;
        now = *x;
    }
    return out;
}

TEST(TriggerSchedule, EdgeCasesOfTheCalendar) {
    // Every 2 days from Monday 2024-03-04 at 08:00, seen on Wednesday at 09:00.
    DB_MacroTrigger daily = trigger(MT::mttDaily, 2024, 3, 4, 8, 0);
    daily.Frequency = 2;
    // The days are 4, 6 and 8 March; the execution of the 6th passed an hour ago.
    EXPECT_EQ(text(data::ComputeNextExecution(daily, when(at(2024, 3, 6, 9)))), "2024-03-08 08:00:00");
    // A Frequency below 1 counts as 1.
    daily.Frequency = 0;
    EXPECT_EQ(text(data::ComputeNextExecution(daily, when(at(2024, 3, 6, 9)))), "2024-03-07 08:00:00");

    DB_MacroTrigger weekly = trigger(MT::mttWeekly, 2024, 3, 4, 8, 0);
    weekly.Frequency = 2;
    weekly.OnMonday = weekly.OnThursday = true;
    // Weeks are counted from the one that holds the start date. The weeks of 4 March, 18 March and
    // 1 April take part, each with its Monday and Thursday, and the week of 11 March is left out.
    EXPECT_EQ(series(weekly, at(2024, 3, 1), 5),
              (std::vector<std::string>{"2024-03-04 08:00:00", "2024-03-07 08:00:00", "2024-03-18 08:00:00",
                                        "2024-03-21 08:00:00", "2024-04-01 08:00:00"}));
    // Seen from a week without executions.
    EXPECT_EQ(text(data::ComputeNextExecution(weekly, when(at(2024, 3, 12, 9)))), "2024-03-18 08:00:00");

    // October 2024 begins on a Tuesday: its fourth Monday is the 28th, its last Friday the 25th.
    DB_MacroTrigger monthly = trigger(MT::mttMonthly, 2024, 9, 15, 7, 30);
    allMonths(monthly);
    // Weekdays count from Sunday as 1, so 2 is Monday and, further down, 6 is Friday. A MonthWeek
    // of 5 means the last such day, even in a month that has only four of them, as October 2024
    // has only four Fridays.
    monthly.MonthWeek = 4;
    monthly.MonthWeekDay = 2;
    EXPECT_EQ(text(data::ComputeNextExecution(monthly, when(at(2024, 10, 1)))), "2024-10-28 07:30:00");
    monthly.MonthWeek = 5;
    monthly.MonthWeekDay = 6;
    EXPECT_EQ(text(data::ComputeNextExecution(monthly, when(at(2024, 10, 1)))), "2024-10-25 07:30:00");
    // Every third month from September: October is not one of them.
    monthly.Frequency = 3;
    // Counted from the start in September, the next month is December, whose last Friday is the
    // 27th.
    EXPECT_EQ(text(data::ComputeNextExecution(monthly, when(at(2024, 10, 1)))), "2024-12-27 07:30:00");

    DB_MacroTrigger day31 = trigger(MT::mttMonthly, 2024, 4, 1, 6, 0);
    allMonths(day31);
    day31.MonthDayNumber = 31;
    // A month without a 31st is skipped, not served on its last day: April, June and September are
    // missing here.
    EXPECT_EQ(series(day31, at(2024, 4, 1), 4),
              (std::vector<std::string>{"2024-05-31 06:00:00", "2024-07-31 06:00:00", "2024-08-31 06:00:00",
                                        "2024-10-31 06:00:00"}));

    DB_MacroTrigger noMonth = trigger(MT::mttMonthly, 2024, 4, 1, 6, 0);
    noMonth.MonthDayNumber = 1;
    // With no month flag set there is no month to run in, and the search has to end with no
    // result.
    EXPECT_EQ(text(data::ComputeNextExecution(noMonth, when(at(2024, 4, 1)))), "none");

    DB_MacroTrigger ended = trigger(MT::mttDaily, 2024, 3, 1, 8, 0);
    ended.EndDate = {5, 3, 2024};
    // The end date itself still counts: on 5 March the 08:00 execution is given at 07:00 but no
    // longer at 09:00.
    EXPECT_EQ(text(data::ComputeNextExecution(ended, when(at(2024, 3, 5, 7)))), "2024-03-05 08:00:00");
    EXPECT_EQ(text(data::ComputeNextExecution(ended, when(at(2024, 3, 5, 9)))), "none");
    // ComputeNextExecution answers with an empty optional, whereas the schedule meant for the
    // database carries a fixed far date. A trigger that has ended can thus be told from one not
    // computed yet, whose column is NULL.
    EXPECT_EQ(data::ScheduleMacroTrigger(ended, when(at(2024, 3, 5, 9))).NextExecution, NoFurtherExecution);

    // Event triggers have no time of their own, whatever date and time their fields hold.
    EXPECT_EQ(text(data::ComputeNextExecution(trigger(MT::mttEndpointOn, 2024, 3, 1, 8, 0), when(at(2024, 3, 5)))), "none");
}

TEST(TriggerSchedule, RepetitionsWithinTheWindow) {
    DB_MacroTrigger t = trigger(MT::mttDaily, 2024, 3, 1, 8, 0);
    t.IntervalMinutes = 10;
    t.RepeatForMinutes = 60;
    TTriggerSchedule s = data::ScheduleMacroTrigger(t, when(at(2024, 3, 5, 8, 25)));
    EXPECT_EQ(text(s.NextExecution), "2024-03-05 08:30:00");
    // This is the window divided by the interval, 60 / 10 = 6, and does not depend on how many
    // repetitions have passed by 08:25.
    EXPECT_EQ(s.RepetitionsLeft, 6);

    // A window that ends at a time of day: 08:00 to 08:45 every 10 minutes, seen at 08:41.
    t.RepeatForMinutes = 0;
    t.RepeatUntilTime = {8, 45, 0, 0};
    s = data::ScheduleMacroTrigger(t, when(at(2024, 3, 5, 8, 41)));
    // The window of 45 minutes holds 45 / 10 = 4 whole repetitions, the last at 08:40. A minute
    // after it only the next day's start is left.
    EXPECT_EQ(text(s.NextExecution), "2024-03-06 08:00:00");
    EXPECT_EQ(s.RepetitionsLeft, 4);
    s = data::ScheduleMacroTrigger(t, when(at(2024, 3, 5, 8, 35)));
    EXPECT_EQ(text(s.NextExecution), "2024-03-05 08:40:00");

    // Only the times of day are compared, not the dates. An end at 08:00 before a start at 09:00
    // gives an empty window and does not reach into the next day.
    EXPECT_EQ(data::RepeatWindowMinutes(0, at(1899, 12, 30, 8, 0), at(2024, 1, 1, 9, 0)), 0);
    // From 09:00:00 to 09:30:59 counts as 30 minutes; the seconds are dropped.
    EXPECT_EQ(data::RepeatWindowMinutes(0, at(1899, 12, 30, 9, 30, 59), at(2024, 1, 1, 9, 0)), 30);
    // A duration in minutes wins over the end time, even where the end time lies before the start.
    EXPECT_EQ(data::RepeatWindowMinutes(15, at(1899, 12, 30, 0, 0), at(2024, 1, 1, 9, 0)), 15);

    // Repetitions that run past midnight stop at the last second of the day.
    DB_MacroTrigger late = trigger(MT::mttDaily, 2024, 3, 1, 23, 50);
    late.IntervalMinutes = 30;
    late.RepeatForMinutes = 120;
    // The repetition after 23:50 would come at 00:20 the next day, so it is held at the end of
    // this one. The result is a time of day, hence the zero date.
    EXPECT_EQ(text(data::TriggerTimeOfDay(late, at(2024, 3, 5), when(at(2024, 3, 5, 23, 55)))), "1899-12-30 23:59:59");
}

TEST(TriggerSchedule, SunriseAndSunsetInLocalTime) {
    // Buenos Aires on 2024-06-21 (UTC-3): sunset at 20:50 UTC, half an hour earlier is 17:20 local.
    DB_MacroTrigger t = trigger(MT::mttDaily, 2024, 6, 1, 0, 0);
    t.TimeType = MacroTriggerTimeType::tttSunset;
    t.OffsetMinutes = -30;
    // The offset is in minutes: -180 is three hours behind UTC.
    TScheduleContext c{at(2024, 6, 21, 12), -180, TTriggerPlace{-34.6, -58.4}};
    EXPECT_EQ(text(data::ScheduleMacroTrigger(t, c).NextExecution), "2024-06-21 17:20:00");
    // Due once the moment with the offset lies ahead: at 17:25 it is tomorrow's.
    c.Now = at(2024, 6, 21, 17, 25);
    // Only the date is compared, since the time of sunset shifts a little from day to day.
    EXPECT_EQ(text(data::ComputeNextExecution(t, c)).substr(0, 10), "2024-06-22");

    // New York (UTC-4): the sunset of the evening of 21 June falls on 22 June in UTC.
    TDateTime rise, set;
    CalcSunriseSunset(at(2024, 6, 22), 40.0, -74.0, rise, set);
    TScheduleContext ny{at(2024, 6, 21, 12), -240, TTriggerPlace{40.0, -74.0}};
    // Taking four hours from a sunset shortly after midnight UTC gives a negative time of day, and
    // adding 1 brings it back to the evening: 00:30 becomes 20:30. The trigger's half hour is not
    // in the expected value, because TriggerTimeOfDay gives the sunset itself and the offset is
    // applied later.
    EXPECT_EQ(text(data::TriggerTimeOfDay(t, at(2024, 6, 21), ny)), text(TDateTime(set.Value - 4.0 / 24 + 1)));

    // Where the sun does not set, a sunset trigger has no execution on those days.
    TScheduleContext polar{at(2024, 6, 21, 12), 0, TTriggerPlace{80.0, 0}};
    std::optional<TDateTime> x = data::ComputeNextExecution(t, polar);
    ASSERT_TRUE(x);
    // The search goes past the weeks without a sunset to the first day that has one again. Asked
    // about a single day without a sunset, TriggerTimeOfDay raises instead.
    EXPECT_GT(x->Value, at(2024, 8, 20).Value);
    EXPECT_THROW(data::TriggerTimeOfDay(t, at(2024, 6, 21), polar), EInvalidOp);
}

// Triggers evaluated against the database: the real trigger routines, with macro starts recorded.
class MacroTriggersTest : public DataLayerTest {
protected:
    // The built-in routines, but macros are only recorded as started.
    class TRoutines final : public data::TBuiltInMacroRoutines {
    public:
        explicit TRoutines(TCallLog& log) : log_(log) {}
        // The macros whose start raises, for tests of what happens to the others.
        std::set<int32_t> failing;
        int32_t StartMacro(int32_t MacroID) override {
            // Raises before anything is logged, so a start that failed leaves no line in the log.
            if (failing.count(MacroID)) throw Exception("Cannot launch a new macro. Too many macros in execution");
            log_.add(fmt::format("StartMacro {}", MacroID));
            return MacroID;
        }

    private:
        TCallLog& log_;
    };

    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // Copied at once, because the text getenv points to may not outlast the setenv below. If
        // TZ was not set, oldTZ_ stays empty and TearDown removes the variable again.
        if (tz) oldTZ_ = tz;
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the new zone before the layer is set up, so that local time
        // is UTC throughout the tests.
        tzset();
        DataLayerTest::SetUp();
        data::TDataLayerSeams s = seams();
        s.Macros = &routines_;
        // The recording routines take effect only once the layer is made anew with them.
        remakeLayer(s);
        // Sun triggers need a usable place; without one their next execution stays uncomputed.
        WriteLatitude(-34.6);
        WriteLongitude(-58.4);
    }
    void TearDown() override {
        // The base class finishes first, so the layer does not see the zone change back under it.
        DataLayerTest::TearDown();
        if (oldTZ_) setenv("TZ", oldTZ_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

    int32_t storeMacro(const std::vector<DB_MacroTrigger>& triggers, bool enabled = true) {
        DB_Macro m;
        m.Description = "macro";
        m.TriggersEnabled = enabled;
        m.Triggers = triggers;
        return data::StoreMacro(m);
    }
    // The source is the endpoint, scene or macro that is watched. What the parameter means depends
    // on the type: a light threshold, a user of a lock or a port; for light levels and locks, 0
    // matches any.
    static DB_MacroTrigger event(MT type, int32_t source, double param = 0) {
        DB_MacroTrigger t;
        t.TriggerType = type;
        t.TriggerSourceID = source;
        t.TriggerParam1 = param;
        t.TimeType = MacroTriggerTimeType::tttSchedule;
        return t;
    }
    // Endpoints 1 to count, for the value writes.
    void addEndpoints(int count) {
        const int32_t device = addDevice();
        // The tests name endpoints by plain numbers, so the IDs must come out as 1, 2, 3 and so
        // on.
        for (int i = 1; i <= count; ++i) ASSERT_EQ(addEndpoint(device, 2, 0, std::to_string(i)), i);
    }
    std::string nextExecutionText(int32_t macroID) {
        return db().GetTableString("SELECT NextExecution FROM MacroTriggers WHERE MacroID = ?", {macroID});
    }

    std::optional<std::string> oldTZ_;
    // The base class's log_ already exists when this is built. The layer is given this object's
    // address, so the object has to last as long as the layer uses it.
    TRoutines routines_{log_};
};

TEST_F(MacroTriggersTest, QueryTriggersStartTheMacrosThatMatch) {
    addEndpoints(9);
    // The sign gives the direction: -100 fires below 100 and 300 fires above 300. The limits
    // themselves do not count, so a level of 100 starts only the macro for any level.
    const int32_t dark = storeMacro({event(MT::mttLightLevelChanged, 5, -100)});
    const int32_t bright = storeMacro({event(MT::mttLightLevelChanged, 5, 300)});
    const int32_t anyLevel = storeMacro({event(MT::mttLightLevelChanged, 5, 0)});
    const int32_t anyone = storeMacro({event(MT::mttDoorLockUnlocked, 8, 0)});
    const int32_t seven = storeMacro({event(MT::mttDoorLockUnlocked, 8, 7)});
    const int32_t disabled = storeMacro({event(MT::mttDoorLockUnlocked, 8, 0)}, false);
    const int32_t scene = storeMacro({event(MT::mttSceneLaunched, 3)});
    const int32_t on = storeMacro({event(MT::mttEndpointOn, 5), event(MT::mttEndpointOff, 6)});
    const int32_t ias = storeMacro({event(MT::mttIASZoneInactive, 5)});
    const int32_t watcher = storeMacro({event(MT::mttMacroStopped, scene), event(MT::mttMacroDisabled, on)});
    (void)disabled;
    log_.take();
    // Runs one step and gives back what it started; the log is left empty for the next.
    auto starts = [&](auto&& call) {
        call();
        return log_.take();
    };
    auto started = [](std::initializer_list<int32_t> ids) {
        std::vector<std::string> out;
        for (int32_t id : ids) out.push_back(fmt::format("StartMacro {}", id));
        return out;
    };
    EXPECT_EQ(starts([] { data::ProcessLightLevelTriggers(5, 99); }), started({dark, anyLevel}));
    EXPECT_EQ(starts([] { data::ProcessLightLevelTriggers(5, 100); }), started({anyLevel}));
    EXPECT_EQ(starts([] { data::ProcessLightLevelTriggers(5, 301); }), started({bright, anyLevel}));
    EXPECT_EQ(starts([] { data::ProcessLightLevelTriggers(6, 99); }), started({}));
    EXPECT_EQ(starts([] { data::ProcessDoorLockTriggers(8, false, 7); }), started({anyone, seven}));
    // User 0 matches only the macro that asks for no particular user. The disabled macro has the
    // same trigger and appears in none of these lists.
    EXPECT_EQ(starts([] { data::ProcessDoorLockTriggers(8, false, 0); }), started({anyone}));
    EXPECT_EQ(starts([] { data::ProcessDoorLockTriggers(8, true, 7); }), started({}));
    // A parameter of NULL is treated like 0 and matches any user.
    db().ExecSQL("UPDATE MacroTriggers SET TriggerParam1 = NULL WHERE MacroID = ?", {anyone});
    EXPECT_EQ(starts([] { data::ProcessDoorLockTriggers(8, false, 3); }), started({anyone}));
    EXPECT_EQ(starts([] { data::ProcessMacroTriggersForScene(3); }), started({scene}));
    EXPECT_EQ(starts([] { data::ProcessIASZoneTriggers(5, false); }), started({ias}));
    EXPECT_EQ(starts([] { data::ProcessIASZoneTriggers(5, true); }), started({}));

    // Through the endpoint-value writes.
    EXPECT_EQ(starts([] { data::SetEndpointValueInteger(5, EndpointValueType::evtOn, 1); }), started({on}));
    // Writing the value that is already there is no change and starts nothing. The first write of
    // 0 to endpoint 6 below does count as one.
    EXPECT_EQ(starts([] { data::SetEndpointValueInteger(5, EndpointValueType::evtOn, 1); }), started({}));
    EXPECT_EQ(starts([] { data::SetEndpointValueInteger(6, EndpointValueType::evtOn, 0); }), started({on}));
    EXPECT_EQ(starts([] { data::SetEndpointValueInteger(5, EndpointValueType::evtLightLevel, 50); }), started({dark, anyLevel}));

    // Through the macro store: disabling a watched macro.
    DB_Macro m = data::GetMacro(on);
    m.TriggersEnabled = false;
    // Only the step from enabled to disabled is an event, so storing the macro once more starts
    // nothing.
    EXPECT_EQ(starts([&] { data::StoreMacro(m); }), started({watcher}));
    EXPECT_EQ(starts([&] { data::StoreMacro(m); }), started({}));

    // A macro that cannot start leaves the others starting, and the write stands.
    routines_.failing = {dark};
    // A level of 40 matches both the macro below 100 and the one for any level. The first raises,
    // which must neither stop the second nor undo the value.
    EXPECT_EQ(starts([] { data::SetEndpointValueInteger(5, EndpointValueType::evtLightLevel, 40); }), started({anyLevel}));
    EXPECT_EQ(data::GetEndpointValueInteger(5, EndpointValueType::evtLightLevel), 40);
}

TEST_F(MacroTriggersTest, DigitalInputsAndPartitionsThroughTheValueWrites) {
    addEndpoints(9);
    storeMacro({event(MT::mttDIOn, 5, 1e300)});  // no port: never fires
    const int32_t port3on = storeMacro({event(MT::mttDIOn, 5, 3)});
    const int32_t port3off = storeMacro({event(MT::mttDIOff, 5, 3)});
    const int32_t armed = storeMacro({event(MT::mttPartitionArmed, 9)});
    const int32_t alarm = storeMacro({event(MT::mttPartitionAlarm, 9)});
    const int32_t disarmed = storeMacro({event(MT::mttPartitionDisarmed, 9)});
    log_.take();
    // Ports count from 1, so port 3 is the bit worth 4. The value 101 in binary turns on ports 1
    // and 3, and going on to 001 turns off port 3 alone.
    data::SetEndpointValueInteger(5, EndpointValueType::evtDigitalPortValue, 0b101);
    EXPECT_EQ(log_.take(), std::vector<std::string>{fmt::format("StartMacro {}", port3on)});
    data::SetEndpointValueInteger(5, EndpointValueType::evtDigitalPortValue, 0b001);
    EXPECT_EQ(log_.take(), std::vector<std::string>{fmt::format("StartMacro {}", port3off)});

    // Each write starts only the macro for the state that is entered: 2 is armed, 4 is alarm and 0
    // is disarmed.
    data::SetEndpointValueInteger(9, EndpointValueType::evtAlarmPartitionState, 2);
    EXPECT_EQ(log_.take(), std::vector<std::string>{fmt::format("StartMacro {}", armed)});
    data::SetEndpointValueInteger(9, EndpointValueType::evtAlarmPartitionState, 4);
    EXPECT_EQ(log_.take(), std::vector<std::string>{fmt::format("StartMacro {}", alarm)});
    data::SetEndpointValueInteger(9, EndpointValueType::evtAlarmPartitionState, 0);
    EXPECT_EQ(log_.take(), std::vector<std::string>{fmt::format("StartMacro {}", disarmed)});
}

TEST_F(MacroTriggersTest, TimeTriggersFireOnceAndMoveOn) {
    // The data clock stands at 2024-03-10 12:00 (UTC, the local time here).
    DB_MacroTrigger daily = trigger(MT::mttDaily, 2024, 3, 1, 12, 5);
    // Due at 12:05, with two repetitions at 12:15 and 12:25.
    daily.IntervalMinutes = 10;
    daily.RepeatForMinutes = 20;
    const int32_t m = storeMacro({daily});
    EXPECT_EQ(nextExecutionText(m), "2024-03-10 12:05:00");
    EXPECT_EQ(data::GetMacro(m).NextExecution, DateTimeToDBDateTime(at(2024, 3, 10, 12, 5)));
    log_.take();
    data::ProcessTimedMacroTriggers();
    EXPECT_TRUE(log_.take().empty());

    advanceSeconds(5 * 60);
    data::ProcessTimedMacroTriggers();
    EXPECT_EQ(log_.take(), std::vector<std::string>{fmt::format("StartMacro {}", m)});
    EXPECT_EQ(nextExecutionText(m), "2024-03-10 12:15:00");
    // Of the 20 / 10 = 2 repetitions one remains, because the row has already moved on to the
    // first. That move is also why the second round at the same moment starts nothing.
    EXPECT_EQ(count("SELECT RepetitionsLeft FROM MacroTriggers WHERE MacroID = ?", {m}), 1);
    data::ProcessTimedMacroTriggers();
    EXPECT_TRUE(log_.take().empty());

    // The server was down past both remaining repetitions: one start, then tomorrow.
    advanceSeconds(60 * 60);
    // It is now 13:05. The second round right after this one shows that the missed repetitions are
    // not made up one by one.
    data::ProcessTimedMacroTriggers();
    data::ProcessTimedMacroTriggers();
    EXPECT_EQ(log_.take(), std::vector<std::string>{fmt::format("StartMacro {}", m)});
    EXPECT_EQ(nextExecutionText(m), "2024-03-11 12:05:00");
}

TEST_F(MacroTriggersTest, ATriggerWithoutFurtherExecutionNeitherFiresNorStopsTheOthers) {
    DB_MacroTrigger ended = trigger(MT::mttDaily, 2024, 3, 1, 8, 0);
    ended.EndDate = {2, 3, 2024};
    DB_MacroTrigger soon = trigger(MT::mttDaily, 2024, 3, 1, 12, 1);
    const int32_t m = storeMacro({ended, soon});
    DB_Macro read = data::GetMacro(m);
    // The row holds the far date, but readers get an empty one, and it does not count towards the
    // macro's own next execution.
    EXPECT_TRUE(IsEmptyDBDateTime(read.Triggers[0].NextExecution));
    EXPECT_EQ(read.NextExecution, DateTimeToDBDateTime(at(2024, 3, 10, 12, 1)));
    log_.take();
    advanceSeconds(90);
    const TDateTime next = data::ProcessMacroTriggers(0, 0, 0, 0);
    EXPECT_EQ(log_.take(), std::vector<std::string>{fmt::format("StartMacro {}", m)});
    // The round returns the earliest execution still to come, tomorrow's run of the second
    // trigger.
    EXPECT_EQ(text(next), "2024-03-11 12:01:00");
    EXPECT_EQ(count("SELECT COUNT(*) FROM MacroTriggers WHERE NextExecution LIKE '9999-12-31%'"), 1);
}

TEST_F(MacroTriggersTest, OneBrokenMacroLeavesTheRoundGoingOn) {
    const int32_t broken = storeMacro({trigger(MT::mttDaily, 2024, 3, 1, 12, 1)});
    const int32_t good = storeMacro({trigger(MT::mttDaily, 2024, 3, 1, 12, 1)});
    // No time type has this value, so the trigger's schedule cannot be computed. Both macros are
    // due at 12:01, and the failure of the first must not keep the second from starting.
    db().ExecSQL("UPDATE MacroTriggers SET TimeType = 77 WHERE MacroID = ?", {broken});
    log_.take();
    advanceSeconds(90);
    data::ProcessTimedMacroTriggers();
    EXPECT_EQ(log_.take(), std::vector<std::string>{fmt::format("StartMacro {}", good)});

    // Latitude that is no number: sun triggers wait, the others run.
    DB_MacroTrigger sunrise = trigger(MT::mttDaily, 2024, 3, 1, 0, 0);
    sunrise.TimeType = MacroTriggerTimeType::tttSunrise;
    db().ExecSQL("DELETE FROM MacroTriggers WHERE MacroID = ?", {broken});
    GetSetupIni().WriteString("Location", "Latitude", "north");
    const int32_t sun = storeMacro({sunrise, trigger(MT::mttDaily, 2024, 3, 1, 12, 3)});
    data::ProcessTimedMacroTriggers();
    // The sunrise trigger stays NULL, which marks it as still to be computed, while the one at
    // 12:03 gets its time although it belongs to the same macro.
    EXPECT_EQ(count("SELECT COUNT(*) FROM MacroTriggers WHERE MacroID = ? AND NextExecution IS NULL", {sun}), 1);
    advanceSeconds(120);
    log_.take();
    data::ProcessTimedMacroTriggers();
    EXPECT_EQ(log_.take(), std::vector<std::string>{fmt::format("StartMacro {}", sun)});
    WriteLatitude(-34.6);
    // A round also computes the triggers still at NULL, so a corrected latitude is enough and the
    // macro need not be stored again.
    data::ProcessTimedMacroTriggers();
    EXPECT_EQ(count("SELECT COUNT(*) FROM MacroTriggers WHERE MacroID = ? AND NextExecution IS NULL", {sun}), 0);
}

TEST_F(MacroTriggersTest, AnOffsetChangeRecomputesTheSunTriggers) {
    DB_MacroTrigger sunset = trigger(MT::mttDaily, 2024, 3, 1, 0, 0);
    sunset.TimeType = MacroTriggerTimeType::tttSunset;
    const int32_t m = storeMacro({sunset, trigger(MT::mttDaily, 2024, 3, 1, 18, 0)});
    // Counts the triggers whose next execution has been cleared so that it is worked out again.
    auto uncomputed = [&] {
        return count("SELECT COUNT(*) FROM MacroTriggers WHERE MacroID = ? AND NextExecution IS NULL", {m});
    };
    EXPECT_EQ(uncomputed(), 0);
    // First run: the offset is only stored.
    data::ResetSunTriggersOnUTCOffsetChange();
    EXPECT_EQ(ReadUTCOffset(), 0);
    EXPECT_EQ(uncomputed(), 0);
    data::ResetSunTriggersOnUTCOffsetChange();
    EXPECT_EQ(uncomputed(), 0);
    // Stands for an offset stored before the clocks changed, as the real one here is 0. Only the
    // sunset trigger is cleared, since 18:00 stays 18:00 local time, and the stored offset is
    // brought up to date.
    WriteUTCOffset(60);
    data::ResetSunTriggersOnUTCOffsetChange();
    EXPECT_EQ(uncomputed(), 1);
    EXPECT_EQ(ReadUTCOffset(), 0);
}

TEST_F(MacroTriggersTest, TheHandlerWakesWhenDueAndAtLeastOnceAMinute) {
    TManualClock clock;
    TMainLoop loop(clock);
    layer().StartTasks(loop);
    // After the tasks start, the first round is planned 30 seconds ahead.
    EXPECT_EQ(layer().MacroHandlerDelayMs(), 30000);
    const int32_t m = storeMacro({trigger(MT::mttDaily, 2024, 3, 1, 12, 0, 0)});
    (void)m;
    // The stored trigger is tomorrow's: nothing is due within the minute.
    EXPECT_EQ(layer().MacroHandlerDelayMs(), 60000);
    loop.advance(60000);
    EXPECT_EQ(layer().MacroHandlerDelayMs(), 60000);
    // 12:00:20 is due in 20 seconds.
    storeMacro({trigger(MT::mttDaily, 2024, 3, 1, 12, 0, 20)});
    // Storing a macro plans the wake-up again, so an earlier trigger does not wait for the minute
    // to end.
    EXPECT_EQ(layer().MacroHandlerDelayMs(), 20000);
    log_.take();
    // The loop's clock and the data clock are separate and both must move. The data clock goes
    // first, so that the trigger is already due when the loop's timer runs the round.
    advanceSeconds(20);
    loop.advance(20000);
    EXPECT_EQ(log_.take().size(), 1u);
    EXPECT_EQ(layer().MacroHandlerDelayMs(), 60000);
    layer().StopTasks();
    // No wake-up is planned once the tasks are stopped.
    EXPECT_EQ(layer().MacroHandlerDelayMs(), -1);
}

}  // namespace
}  // namespace nc::test
