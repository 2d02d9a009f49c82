// System, Debug, Log and Variables against the recording fakes, a clock of the test's own and real
// time zones: calendar arithmetic in exact steps, sun times in local time (checked against astral),
// the waits for scripts, programs started without a shell, and the text forms of variables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "foundation/FileUtil.h"
#include "foundation/JsonIO.h"
#include "objectmodel/SystemObjects.h"
#include "platform/FormatSettings.h"
#include "platform/Process.h"
#include "tests/objectmodel/ModelFakes.h"
#include "tests/platform/automation/ShowVariant.h"
#include "tests/support/Eventually.h"

namespace nc {
namespace {

using test::get;
using test::put;
namespace fs = std::filesystem;

// An environment variable set for a test's time, and what it was before restored after.
class TEnvironment {
public:
    // Keeps the name as a bare pointer, so it must outlive the object; a string literal does. The
    // old value is copied before setenv, which may invalidate what getenv returned.
    TEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
        // The C library's local time keeps the zone it read last, so a new TZ needs this call
        // before it counts. For other variables such as PATH it changes nothing.
        tzset();
    }
    // A variable that was not set before is removed again rather than left empty, since an empty
    // TZ or PATH means something different from none.
    ~TEnvironment() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
        tzset();
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Only the numbers are encoded, no zone: whether the value is UTC or local time depends on where
// the test uses it.
TDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return EncodeDateTime({y, mo, d, h, mi, s, 0}); }

// Shows date and time together, so a value that is a pure time of day appears on day zero,
// 1899-12-30, and a pure date appears at 00:00:00.
std::string text(TDateTime t) { return FormatDateTime("yyyy-mm-dd hh:nn:ss", t); }

// Calls go through the IDispatch of a real TSystem, late bound as from a script, while the service
// and the clock behind it are fakes. Members are built in the order they are declared: the core
// takes the clock and the system takes the core, so their order must stay.
class SystemObjects : public test::ModelFakes {
protected:
    std::shared_ptr<test::TStepClock> clock_ = std::make_shared<test::TStepClock>(at(2024, 1, 15, 10));
    TModelCorePtr core_ = std::make_shared<TModelCore>(nullptr, nullptr, clock_);
    ComPtr<TSystem> system_ = MakeCom<TSystem>(core_);
    IDispatch* sys() { return system_->AsDispatch(); }

    // Prepares the service's answer to SetupGetRegional, the place from which the sun times are
    // worked out. Latitudes are positive to the north, longitudes positive to the east.
    void home(double latitude, double longitude) {
        Setup_Regional r{};
        r.City = "Home";
        r.Latitude = latitude;
        r.Longitude = longitude;
        data().SetReply("SetupGetRegional", result(Write_Setup_Regional(r)));
    }
    // Gives the value with its type, or the error message when the call failed, so one expected
    // string in a table can stand for either outcome.
    static std::string show(const test::TLateCall& c) { return c.Code == S_OK ? ShowVariant(c.Result) : c.Message; }
    // For calls that must succeed and give a date. A call expected to fail goes through get and
    // show instead, because a failure here fails the test.
    TDateTime date(const std::u16string& member, std::vector<Variant> args = {}) {
        test::TLateCall r = get(sys(), member, std::move(args));
        EXPECT_EQ(r.Code, S_OK) << r.Message;
        return TDateTime(r.Result.VDate);
    }
    static Variant dateArg(TDateTime t) { return Variant::Date(t.Value); }
};

TEST_F(SystemObjects, CalendarArithmeticInExactSteps) {
    // The zone has its clock changes on 31 March and 27 October 2024, the dates some cases step
    // across; the results must not show them.
    TEnvironment zone("TZ", "Europe/Berlin");
    struct Case {
        const char16_t* Member;
        int32_t Amount;
        TDateTime From;
        const char* To;
    };
    // The rows give amount, start and expected text. A year added to 29 February falls back to the
    // 28th when the target year has no leap day. In the row from -1.25, day -1 at 06:00 plus 18
    // hours is midnight of day 0; plain addition would give -0.5, which reads as noon of
    // 1899-12-30.
    const Case cases[] = {
        {u"AddYears", 1, at(2024, 2, 29, 10), "2025-02-28 10:00:00"},
        {u"AddYears", -4, at(2024, 2, 29, 10), "2020-02-29 10:00:00"},
        {u"AddYears", 1, at(2024, 1, 31, 23, 59, 59), "2025-01-31 23:59:59"},
        // 24 hours across the change to summer time are 24 hours, not a day of the calendar.
        {u"AddHours", 24, at(2024, 3, 30, 12), "2024-03-31 12:00:00"},
        {u"AddHours", 24, at(2024, 10, 26, 2, 30), "2024-10-27 02:30:00"},
        {u"AddMinutes", -90, at(2024, 3, 31, 1), "2024-03-30 23:30:00"},
        {u"AddSeconds", -1, at(2024, 1, 1), "2023-12-31 23:59:59"},
        {u"AddSeconds", 86400 * 3, at(2024, 2, 27, 6), "2024-03-01 06:00:00"},
        {u"AddDays", -1, at(2024, 3, 1, 6), "2024-02-29 06:00:00"},
        // Before the epoch the time of day counts forward from midnight: -1.25 is 1899-12-29 06:00.
        {u"AddHours", 18, TDateTime(-1.25), "1899-12-30 00:00:00"},
        {u"AddHours", -30, at(1899, 12, 30, 6), "1899-12-29 00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideString(c.Member).ToUtf8() + " " + std::to_string(c.Amount) + " " + text(c.From));
        EXPECT_EQ(text(date(c.Member, {Variant::Int32(c.Amount), dateArg(c.From)})), c.To);
    }
    // Compares the numbers themselves, since the text above stops at seconds and would hide a
    // small rounding error. One day is exactly 1.0.
    EXPECT_EQ(date(u"AddHours", {Variant::Int32(24), dateArg(at(2024, 3, 30, 12))}).Value - at(2024, 3, 30, 12).Value, 1.0);
    // 2024 + 8000 is the year 10024, past the last year that can be encoded, 9999, so the call
    // fails instead of wrapping.
    EXPECT_EQ(show(get(sys(), u"AddYears", {Variant::Int32(8000), dateArg(at(2024, 1, 1))})),
              "Invalid argument to date encode");
}

TEST_F(SystemObjects, EncodingAndFormatting) {
    EXPECT_EQ(text(date(u"EncodeDate", {Variant::Int32(2024), Variant::Int32(2), Variant::Int32(29)})), "2024-02-29 00:00:00");
    EXPECT_EQ(date(u"EncodeTime", {Variant::Int32(7), Variant::Int32(8), Variant::Int32(9)}).Value,
              EncodeTime(7, 8, 9, 0).Value);
    // Each row is just outside a limit: 2023 has no 29 February, there is no month 13 and no year
    // 0, and 24:00:00 is not accepted as another way to write midnight.
    const std::pair<const char16_t*, std::vector<int32_t>> impossible[] = {
        {u"EncodeDate", {2023, 2, 29}}, {u"EncodeDate", {2024, 13, 1}}, {u"EncodeDate", {0, 1, 1}},
        {u"EncodeTime", {24, 0, 0}},    {u"EncodeTime", {12, 60, 0}},   {u"EncodeTime", {12, 0, -1}},
    };
    for (const auto& [member, values] : impossible) {
        std::vector<Variant> args;
        for (int32_t v : values) args.push_back(Variant::Int32(v));
        // The numbers arrive as an exception with a message, not as a date moved to the nearest
        // valid one.
        test::TLateCall r = get(sys(), member, args);
        EXPECT_EQ(r.Code, DISP_E_EXCEPTION);
        EXPECT_EQ(r.Message, std::u16string(member) == u"EncodeDate" ? "Invalid argument to date encode"
                                                                     : "Invalid argument to time encode");
    }
    // In these formats "mm" is the month and "nn" the minutes, so 5 March 07:08:09 gives 03 in the
    // fifth and sixth digits and 08 in the eleventh and twelfth.
    EXPECT_EQ(show(get(sys(), u"FormatDateTime", {u"yyyymmddhhnnss", dateArg(at(2024, 3, 5, 7, 8, 9))})),
              "BSTR:20240305070809");
    EXPECT_EQ(show(get(sys(), u"FormatDateTime", {u"dddd, mmmm d", dateArg(at(2024, 3, 5))})), "BSTR:Tuesday, March 5");
}

TEST_F(SystemObjects, TheClockInLocalTimeAndUTC) {
    TEnvironment zone("TZ", "Europe/Berlin");
    clock_->Set(at(2024, 7, 1, 22, 30, 15));  // 00:30:15 the next day in Berlin
    EXPECT_EQ(text(date(u"UTCNow")), "2024-07-01 22:30:15");
    EXPECT_EQ(text(date(u"UTCDate")), "2024-07-01 00:00:00");
    // A time of day is the fraction of a day alone, so its date part reads as day zero.
    EXPECT_EQ(text(date(u"UTCTime")), "1899-12-30 22:30:15");
    EXPECT_EQ(text(date(u"Now")), "2024-07-02 00:30:15");
    EXPECT_EQ(text(date(u"Date")), "2024-07-02 00:00:00");
    EXPECT_EQ(text(date(u"Time")), "1899-12-30 00:30:15");
    get(sys(), u"Sleep", {Variant::Int32(250)});
    get(sys(), u"Sleep", {Variant::Int32(-5)});
    // A negative wait reaches the clock as 0 and is still recorded.
    EXPECT_EQ(clock_->Sleeps(), (std::vector<int64_t>{250, 0}));
    // The test clock notes the sleeps without moving on, so the time is what Set left and no real
    // time is spent.
    EXPECT_EQ(text(date(u"UTCNow")), "2024-07-01 22:30:15");
}

// A summer day's sun times asked while the clock stands in winter (and the other way round in the
// south): the offset of that day applies, not today's, as astral's times in the zone show.
TEST_F(SystemObjects, SunTimesAreLocalWithTheOffsetOfThatDay) {
    struct Case {
        const char* Zone;
        double Latitude, Longitude;
        int Year, Month, Day;
    };
    const Case cases[] = {
        {"Europe/Berlin", 52.52, 13.405, 2024, 6, 21},
        {"Europe/Madrid", 40.4168, -3.7038, 2024, 7, 15},
        {"America/New_York", 40.7128, -74.006, 2024, 8, 1},
        {"Pacific/Auckland", -36.8485, 174.7633, 2024, 12, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Zone);
        TEnvironment zone("TZ", c.Zone);
        // The sign of the latitude picks the hemisphere: January for the north, July for the
        // south. Today's offset then differs by an hour from that of the day asked about.
        clock_->Set(at(2024, c.Latitude > 0 ? 1 : 7, 15, 12));  // the other season
        home(c.Latitude, c.Longitude);
        char day[16];
        std::snprintf(day, sizeof day, "%04d-%02d-%02d", c.Year, c.Month, c.Day);
        // The reference times come from a Python script run for the same day, place and zone. It
        // prints sunrise and then sunset, each as hh:mm:ss.
        TCaptureResult astral = RunCapture({"/usr/bin/python3", NC_SOURCE_DIR "/tests/objectmodel/astral_local.py", day,
                                            std::to_string(c.Latitude), std::to_string(c.Longitude), c.Zone},
                                           60000);
        // Without the reference there is nothing to compare, so the test stops here and shows what
        // the script wrote.
        ASSERT_EQ(astral.exitCode, 0) << astral.output << astral.error;
        std::istringstream times(astral.output);
        // The order must match the order in which the script prints its times, as each pass reads
        // the next word.
        for (const char16_t* member : {u"SunriseTime", u"SunsetTime"}) {
            std::string theirs;
            times >> theirs;
            // The fixed positions 0, 3 and 6 pick hours, minutes and seconds: "05:30:30" becomes 5
            // * 60 + 30 + 0.5 = 330.5 minutes.
            double theirMinutes = std::stoi(theirs.substr(0, 2)) * 60 + std::stoi(theirs.substr(3, 2)) +
                                  std::stoi(theirs.substr(6, 2)) / 60.0;
            TDateTime ours = date(member, {dateArg(at(c.Year, c.Month, c.Day))});
            EXPECT_GE(ours.Value, 0);
            EXPECT_LT(ours.Value, 1) << "a time of day without a date";
            // Ours is cut to the minute and follows another algorithm, whose evening drifts up to two
            // minutes from astral's: a wrong offset shows as an hour.
            const double within = member == std::u16string_view(u"SunriseTime") ? 1.5 : 2.5;
            // A day is 1.0, so times 1440 gives minutes: 0.25 is 360, or 06:00.
            EXPECT_NEAR(ours.Value * 1440, theirMinutes, within) << WideString(member).ToUtf8() << " astral " << theirs;
        }
    }
}

TEST_F(SystemObjects, SunriseWithoutADateIsTodays) {
    TEnvironment zone("TZ", "Europe/Berlin");
    home(52.52, 13.405);
    clock_->Set(at(2024, 6, 20, 23, 30));  // 21 June already in Berlin
    TDateTime today = date(u"Date");
    // The UTC date is still 20 June here, so a sunrise taken for the UTC day would be the wrong
    // one.
    EXPECT_EQ(text(today), "2024-06-21 00:00:00");
    EXPECT_EQ(date(u"SunriseTime").Value, date(u"SunriseTime", {dateArg(today)}).Value);
    EXPECT_EQ(date(u"SunsetTime").Value, date(u"SunsetTime", {dateArg(today)}).Value);
    // Proves that the two days can be told apart; were their sunrises equal, the comparisons above
    // would pass for either day.
    EXPECT_NE(date(u"SunriseTime").Value, date(u"SunriseTime", {dateArg(at(2024, 6, 20))}).Value);
    EXPECT_EQ(date(u"SunriseTime", {dateArg(at(2024, 6, 21, 18))}).Value, date(u"SunriseTime").Value)
        << "the time of the date given does not count";
}

// Auckland's sunrise falls on the UTC day before its sunset, Honolulu's sunset on the UTC day after
// its sunrise: compared as times of day, noon there would be night.
TEST_F(SystemObjects, IsDayComparesInstants) {
    struct Case {
        const char* Zone;
        double Latitude, Longitude;
        // The instant the clock is set to, in UTC; the remarks in the table give the same instant
        // in the zone's own time.
        TDateTime Utc;
        bool Day;
    };
    const Case cases[] = {
        {"Pacific/Auckland", -41, 174, at(2024, 1, 14, 23), true},       // 12:00 NZDT on 15 January
        {"Pacific/Auckland", -41, 174, at(2024, 1, 14, 11), false},      // midnight
        {"Pacific/Auckland", -41, 174, at(2024, 1, 15, 9), false},       // 22:00
        {"Pacific/Auckland", -41, 174, at(2024, 7, 15, 0), true},        // 12:00 NZST in winter
        {"Pacific/Auckland", -41, 174, at(2024, 7, 14, 18, 30), false},  // 06:30, before a winter sunrise
        {"Pacific/Honolulu", 21.3, -157.86, at(2024, 6, 21, 22), true},  // 12:00 HST
        {"Pacific/Honolulu", 21.3, -157.86, at(2024, 6, 22, 4), true},   // 18:00
        {"Pacific/Honolulu", 21.3, -157.86, at(2024, 6, 22, 6), false},  // 20:00, after sunset
        {"Pacific/Honolulu", 21.3, -157.86, at(2024, 6, 21, 10), false}, // midnight
    };
    for (const Case& c : cases) {
        TEnvironment zone("TZ", c.Zone);
        home(c.Latitude, c.Longitude);
        clock_->Set(c.Utc);
        EXPECT_EQ(show(get(sys(), u"IsDay")), c.Day ? "BOOL:True" : "BOOL:False") << c.Zone << " " << text(c.Utc);
        // IsNight must be the exact opposite at every instant, so no moment is both or neither.
        EXPECT_EQ(show(get(sys(), u"IsNight")), c.Day ? "BOOL:False" : "BOOL:True") << c.Zone << " " << text(c.Utc);
    }
    // Without the place there is no answer to give: the service's error reaches the script rather
    // than a default of day or night.
    data().SetFailure("SetupGetRegional", "Access denied");
    EXPECT_EQ(show(get(sys(), u"IsDay")), remote("SetupGetRegional", "Access denied"));
}

TEST_F(SystemObjects, LogAndDebugWrite) {
    ComPtr<IDispatch> log = test::dispatchOf(get(sys(), u"Log"));
    ASSERT_TRUE(log);
    // Compares object identity: reading the property twice gives the same log object.
    EXPECT_EQ(log, test::dispatchOf(get(sys(), u"Log"))) << "kept";
    EXPECT_EQ(get(log, u"Write", {u"Pump on"}).Code, S_OK);
    auto entries = callsOf(data(), "WriteLogEntry");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Inputs["EntryText"], "Macro/scripting: Pump on");

    // The method reference first, else the plain procedure, else nowhere.
    static std::u16string plain;
    // The plain procedure's lambda captures nothing, so it can write only to a variable with
    // static storage. That outlives the test body, hence the clearing before use.
    plain.clear();
    std::u16string method;
    auto toMethod = [&](const WideString& s) { method += s.View(); };
    auto toPlain = [](const WideString& s) { plain += s.View(); };
    struct Case {
        TModelCore::TWriteProc Method;
        TModelCore::TWriteProc2 Plain;
        const char16_t* MethodGets;
        const char16_t* PlainGets;
    };
    // Each case writes "a" with WriteLn and "b" with Write, so the expected text also shows that
    // the line end, CR LF, follows the text. With both targets set the plain one gets nothing, and
    // with neither the calls still succeed.
    const Case cases[] = {
        {toMethod, toPlain, u"a\r\nb", u""},
        {nullptr, toPlain, u"", u"a\r\nb"},
        {nullptr, nullptr, u"", u""},
    };
    for (const Case& c : cases) {
        method.clear();
        plain.clear();
        // The targets are handed over when the core is built, so each case needs a core of its
        // own.
        ComPtr<TDebug> debug = MakeCom<TDebug>(std::make_shared<TModelCore>(c.Method, c.Plain));
        EXPECT_EQ(get(debug->AsDispatch(), u"WriteLn", {u"a"}).Code, S_OK);
        EXPECT_EQ(get(debug->AsDispatch(), u"Write", {u"b"}).Code, S_OK);
        EXPECT_EQ(method, c.MethodGets);
        EXPECT_EQ(plain, c.PlainGets);
    }
}

TEST_F(SystemObjects, ScriptsStartAndAreWaitedFor) {
    struct StartCase {
        uint32_t Handle;
        const char* Result;
    };
    // Handle 0 means the script did not start; others mean it did. 4000000000 lies above
    // 2147483647, the largest signed 32-bit number, and would turn negative if the handle were
    // held as one.
    for (auto [handle, expected] : {StartCase{7, "BOOL:True"}, StartCase{0, "BOOL:False"}, StartCase{4000000000u, "BOOL:True"}}) {
        data().SetReply("StartScript", result(handle));
        EXPECT_EQ(show(get(sys(), u"ExecuteScript", {u"Sub\\done.vbs"})), expected) << handle;
    }
    // The raw string holds JSON, where a backslash is written twice; the name sent has one, as it
    // was given.
    EXPECT_EQ(JsonWrite(callsOf(data(), "StartScript")[0].Inputs), R"({"ScriptFile":"Sub\\done.vbs"})");

    // Forgets the calls recorded so far, so that the counts below belong to the waits alone.
    data().Clear();
    data().SetReply("StartScript", result(0));
    EXPECT_EQ(show(get(sys(), u"ExecuteScriptWait", {u"none.vbs"})), "BOOL:False");
    // A script that did not start is not waited for: neither a question to the service nor a
    // sleep.
    EXPECT_TRUE(callsOf(data(), "ScriptFinished").empty());
    EXPECT_TRUE(clock_->Sleeps().empty());

    data().SetReply("StartScript", result(4000000000u));
    // The result says whether the script has ended, Success whether it ended well. While it runs
    // both are false and the message is empty, so a false Success alone must not end the wait.
    TJsonNode running = result(false), ended = result(true);
    running["Success"] = false;
    running["ErrorMessage"] = "";
    ended["Success"] = true;
    ended["ErrorMessage"] = "";
    // The answers are given out in this order, one for each poll: running twice, then ended.
    data().SetReplies("ScriptFinished", {running, running, ended});
    EXPECT_EQ(show(get(sys(), u"ExecuteScriptWait", {u"done.vbs"})), "BOOL:True");
    auto polls = callsOf(data(), "ScriptFinished");
    ASSERT_EQ(polls.size(), 3u);
    // The large handle must come back in the poll unchanged, as the unsigned number.
    EXPECT_EQ(JsonWrite(polls[2].Inputs), R"({"ScriptHandle":4000000000})");
    // One sleep of 100 for each of the three polls. The step clock only records them, so the test
    // does not wait.
    EXPECT_EQ(clock_->Sleeps(), (std::vector<int64_t>{100, 100, 100}));

    // The server's answer for a handle it does not know ends the wait too.
    TJsonNode unknown = result(true);
    unknown["Success"] = false;
    unknown["ErrorMessage"] = "Unknown script handle";
    data().SetReply("ScriptFinished", unknown);
    // Here the result is true with Success false: the wait is over, but the script cannot be said
    // to have succeeded, so the answer is False.
    EXPECT_EQ(show(get(sys(), u"ExecuteScriptWait", {u"done.vbs"})), "BOOL:False");
    // A failed call differs from a script that failed: it is raised as an error instead of being
    // turned into False.
    data().SetFailure("ScriptFinished", "Connection refused");
    EXPECT_EQ(show(get(sys(), u"ExecuteScriptWait", {u"done.vbs"})), remote("ScriptFinished", "Connection refused"));
}

TEST_F(SystemObjects, OpenScriptAsksTheHostsChooser) {
    WideString name(u"left over");
    EXPECT_FALSE(system_->OpenScript(name)) << "no chooser: nobody to ask";
    // The name is emptied even when nobody was asked, so a caller cannot mistake its old content
    // for a choice.
    EXPECT_EQ(name.ToUtf8(), "");
    bool ask = false;
    std::string given;
    // Reads both variables by reference, so the test changes the host's answer between calls
    // without setting a new chooser.
    core_->SetScriptChooser([&](NCDataService_ClientProxy&, std::string& fileName) {
        fileName = given;
        return ask;
    });
    given = "Sub\\x.pas";
    name = u"left over";
    // The chooser filled in a name but returned false; that name must not come through.
    EXPECT_FALSE(system_->OpenScript(name)) << "cancelled";
    EXPECT_EQ(name.ToUtf8(), "");
    ask = true;
    EXPECT_TRUE(system_->OpenScript(name));
    EXPECT_EQ(name.ToUtf8(), "Sub\\x.pas");
}

// Gives each test a directory of its own with a small shell script that records its arguments, so
// the tests see what a started program really received.
class ExecuteProgram : public SystemObjects {
protected:
    ExecuteProgram() {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/nc_execute_XXXXXX";
        dir_ = mkdtemp(pattern);
        // Writes its arguments one a line, then renames the list into place, so a reader sees all or none.
        std::ofstream(dir_ + "/record-args") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                                             << dir_ << "/args.tmp\"\nmv \"" << dir_ << "/args.tmp\" \"" << dir_
                                             << "/args\"\n";
        // A file made by a stream has no execute permission. The stream was a temporary and is
        // already closed here; a file still open for writing could not be executed.
        fs::permissions(dir_ + "/record-args", fs::perms::owner_all);
    }
    ~ExecuteProgram() override { fs::remove_all(dir_); }

    // The arguments the helper recorded, once it has.
    std::string recorded() {
        std::string out;
        // Execute does not hand back the program's output and the program may still be running, so
        // the file is polled for until it can be read. If it never appears, the result stays
        // empty.
        test::eventually([&] { return ReadFileAnsi(dir_ + "/args", out); });
        // Removed so that the next call waits for the next program's list and does not read this
        // one again.
        fs::remove(dir_ + "/args");
        return out;
    }
    // Returns the script's view of whether the program started; an error raised by Execute itself
    // fails the test, as a failed start must be False.
    bool execute(const std::string& commandLine) {
        test::TLateCall r = get(sys(), u"Execute", {Variant::FromUtf8(commandLine)});
        EXPECT_EQ(r.Code, S_OK) << r.Message;
        return r.Result.VBoolean;
    }

    std::string dir_;
};

TEST_F(ExecuteProgram, TheCommandLineIsSplitNotShellInterpreted) {
    // Quotes join "two words" into one argument and a backslash before a quote makes it part of
    // the text. The other signs a shell would act on, such as ; > $HOME `id` and |, must arrive as
    // plain arguments.
    ASSERT_TRUE(execute("\"" + dir_ + "/record-args\" \"two words\" ; >" + dir_ + "/x a\\\"b $HOME `id` |"));
    EXPECT_EQ(recorded(), "two words\n;\n>" + dir_ + "/x\na\"b\n$HOME\n`id`\n|\n");
    EXPECT_FALSE(fs::exists(dir_ + "/x")) << "no redirection";

    // A name without "/" is looked up in PATH.
    TEnvironment path("PATH", "relative:" + dir_ + ":/usr/bin:/bin");
    // An empty pair of quotes is still an argument, recorded as an empty line. The search must get
    // past the relative entry to the helper's directory; the system directories stay in PATH
    // because the helper itself calls mv.
    ASSERT_TRUE(execute("record-args \"\" last"));
    EXPECT_EQ(recorded(), "\nlast\n");
}

TEST_F(ExecuteProgram, AProgramThatCannotStartGivesFalse) {
    // With the directory in PATH the name "plain" is found, so it is the missing execute
    // permission that stops it and not the search.
    TEnvironment path("PATH", dir_ + ":/usr/bin:/bin");
    std::ofstream(dir_ + "/plain") << "not executable";
    for (const std::string& line : {std::string("no-such-program-here"), dir_ + "/missing", std::string(""),
                                    std::string("   "), std::string("plain"), dir_})
        EXPECT_FALSE(execute(line)) << line;
}

// Variables are reached by name through Item, and the typed views of the object it gives turn the
// service's stored text into values and back.
class Variables : public test::ModelFakes {
protected:
    TModelCorePtr core_ = std::make_shared<TModelCore>(nullptr, nullptr);
    ComPtr<TVariables> variables_ = MakeCom<TVariables>(core_);
    ComPtr<IDispatch> item(const std::u16string& name) {
        return test::dispatchOf(get(variables_->AsDispatch(), u"Item", {Variant(std::u16string_view(name))}));
    }
    // The value of the latest write, or a marker that no real value in these tests equals when
    // nothing was written.
    std::string stored() {
        auto sets = callsOf(data(), "VariableSetAsString");
        return sets.empty() ? "(nothing)" : sets.back().Inputs["Value"].get<std::string>();
    }
    // Sets what the next reads return. The fake does not connect writes with reads, so a test of
    // the round trip has to pass the stored text on itself.
    void holds(const std::string& value) { data().SetReply("VariableGetAsString", result(value)); }
    static std::string show(const test::TLateCall& c) { return c.Code == S_OK ? ShowVariant(c.Result) : c.Message; }
};

TEST_F(Variables, TypedViewsReadTheStoredText) {
    ComPtr<IDispatch> v = item(u"v");
    struct Case {
        const char* Text;
        const char16_t* View;
        const char* Result;
    };
    // Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4. AsBoolean follows the
    // rounded number, so 0.4 is False and 0.6 True. AsInteger reads a floating point number first,
    // which is why "abc" gets that message. A date needs 14 digits: a leading space does not make
    // up for a missing one.
    const Case cases[] = {
        {"0.6", u"AsInteger", "I4:1"},   {"0.6", u"AsBoolean", "BOOL:True"},
        {"2.5", u"AsInteger", "I4:2"},   {"3.5", u"AsInteger", "I4:4"},
        {"-2.5", u"AsInteger", "I4:-2"}, {"0.4", u"AsBoolean", "BOOL:False"},
        {"1", u"AsBoolean", "BOOL:True"}, {"0", u"AsBoolean", "BOOL:False"},
        {"4294967296", u"AsBoolean", "BOOL:True"},  // beyond the integer range, still not 0
        {"4294967296", u"AsInteger", "'4294967296' is not a valid integer value"},
        {"3.25", u"AsDouble", "R8:3.25"}, {"1E-7", u"AsDouble", "R8:1e-07"},
        {"abc", u"AsDouble", "'abc' is not a valid floating point value"},
        {"abc", u"AsInteger", "'abc' is not a valid floating point value"},
        {"", u"AsBoolean", "'' is not a valid floating point value"},
        {"20240305070809", u"AsDateTime", "DATE:"},
        {"2024030507080", u"AsDateTime", "'2024030507080' is not a valid date and time"},
        {"20240230070809", u"AsDateTime", "Invalid argument to date encode"},
        {"20240305250809", u"AsDateTime", "Invalid argument to time encode"},
        {" 2024030507080", u"AsDateTime", "' 2024030507080' is not a valid date and time"},
        {"héllo", u"AsString", "BSTR:héllo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Text) + " " + WideString(c.View).ToUtf8());
        holds(c.Text);
        std::string expected = c.Result;
        // The table cannot hold the date's number as text, so "DATE:" is completed here with the
        // shortest form of the expected value.
        if (expected == "DATE:") expected += ShortestText(at(2024, 3, 5, 7, 8, 9).Value);
        EXPECT_EQ(show(get(v, c.View)), expected);
    }
    auto reads = callsOf(data(), "VariableGetAsString");
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(JsonWrite(reads[0].Inputs), R"({"VariableName":"v"})");
}

TEST_F(Variables, TypedViewsWriteTheirTextForms) {
    ComPtr<IDispatch> v = item(u"LastRun");
    struct Case {
        const char16_t* View;
        Variant Value;
        const char* Stored;
    };
    // 0.1 + 0.2 is 0.30000000000000004 as a double; cut to 15 significant digits it is stored as
    // 0.3. Booleans are stored as 1 and 0, dates as 14 digits without separators.
    const Case cases[] = {
        {u"AsBoolean", true, "1"},
        {u"AsBoolean", false, "0"},
        {u"AsInteger", Variant::Int32(-42), "-42"},
        {u"AsDouble", 3.25, "3.25"},
        {u"AsDouble", 0.1 + 0.2, "0.3"},  // at most 15 significant digits
        {u"AsDouble", 1e20, "1E20"},
        {u"AsDateTime", Variant::Date(at(2024, 3, 5, 7, 8, 9).Value), "20240305070809"},
        {u"AsString", Variant(u"a;b"), "a;b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(put(v, c.View, c.Value).Code, S_OK);
        EXPECT_EQ(stored(), c.Stored) << WideString(c.View).ToUtf8();
        EXPECT_EQ(callsOf(data(), "VariableSetAsString").back().Inputs["VariableName"], "LastRun");
    }
}

// A decimal comma in the regional settings changes nothing stored: the text keeps its point.
TEST_F(Variables, NumbersKeepTheirPointWhateverTheDecimalSeparator) {
    // The settings are shared by the whole process, so a copy is kept here and put back at the end
    // for the tests that follow.
    TFormatSettings saved = FormatSettings();
    for (const char* separator : {",", "."}) {
        FormatSettings().DecimalSeparator = separator;
        ComPtr<IDispatch> v = item(u"v");
        EXPECT_EQ(put(v, u"AsDouble", 3.25).Code, S_OK);
        EXPECT_EQ(stored(), "3.25") << separator;
        // Feeds the text just written back as the stored value, which makes the read below a true
        // round trip under the same separator.
        holds(stored());
        EXPECT_EQ(show(get(v, u"AsDouble")), "R8:3.25") << separator;
        holds("0.6");
        EXPECT_EQ(show(get(v, u"AsInteger")), "I4:1") << separator;
    }
    // The checks in the loop are EXPECT and not ASSERT, so a failed one does not skip this line.
    FormatSettings() = saved;
}

TEST_F(Variables, AMissingVariableIsAnObjectUntilItIsRead) {
    data().SetReply("VariableExists", result(false));
    data().SetFailure("VariableGetAsString", "Variable \"nope\" does not exist");
    ComPtr<IDispatch> v = item(u"nope");
    ASSERT_TRUE(v);
    // The first object is still held, so the second cannot reuse its address and the comparison is
    // sound.
    EXPECT_NE(v, item(u"nope")) << "a new object on every call";
    // Has to stand before Contains, which is the first step here to ask the service.
    EXPECT_TRUE(data().Calls().empty()) << "no service call until a view is used";
    EXPECT_EQ(show(get(variables_->AsDispatch(), u"Contains", {u"nope"})), "BOOL:False");
    EXPECT_EQ(JsonWrite(callsOf(data(), "VariableExists")[0].Inputs), R"({"VariableName":"nope"})");
    test::TLateCall read = get(v, u"AsString");
    EXPECT_EQ(read.Message, remote("VariableGetAsString", "Variable \"nope\" does not exist"));
    EXPECT_EQ(read.ErrorCode, OleErrorCode);
    // The typed views read the text first, so a failed read keeps its own error code and is not
    // reported as a text that is no number.
    EXPECT_EQ(get(v, u"AsInteger").ErrorCode, OleErrorCode) << "the read's failure under every view";
    EXPECT_EQ(get(variables_->AsDispatch(), u"Delete", {u"nope"}).Code, S_OK);
    EXPECT_EQ(JsonWrite(callsOf(data(), "VariableDelete")[0].Inputs), R"({"VariableName":"nope"})");
}

}  // namespace
}  // namespace nc
