/*
 * Gives scripts the clock, sun times, waits, program and script starts, the log, text output and
 * the home's variables. Times start from the core's UTC clock and become local by conversion; sun
 * events are worked out as UTC instants, so they can be compared with the clock directly. A
 * variable object keeps a name and no value: each typed getter reads the one stored text and
 * converts it, and each typed setter turns its value into text first. A number written through one
 * view can therefore be read through another, as long as the text fits that view.
 */
#include "objectmodel/SystemObjects.h"

#include <cmath>
#include <limits>

#include "foundation/UtilProc.h"
#include "model/SunCalc.h"
#include "model/generated/ServiceClients.h"
#include "platform/FormatSettings.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// Here "mm" is the month and "nn" the minutes. Get_AsDateTime cuts the text at fixed positions, so
// a change of this layout must be made there too.
constexpr const char* VariableDateTimeFormat = "yyyymmddhhnnss";

// The first from in text replaced by to.
std::string replaceFirst(std::string text, std::string_view from, std::string_view to) {
    // An empty from is found at position 0, so without the test to would be inserted in front of
    // the text.
    if (size_t at = text.find(from); !from.empty() && at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The instant of a UTC time of day whose local date is day: the event may fall on the UTC day
// before or after it.
TDateTime instantOfLocalDay(TDateTime day, TDateTime utcTimeOfDay) {
    // The time of day is a fraction of a day: 0.25 gives 21,600,000 ms, which is 06:00.
    const int64_t ms = std::llround(utcTimeOfDay.Value * double(MSecsPerDay));
    // At UTC+10 a sunrise at 20:00 UTC falls on 06:00 of the next local day, so shift 0 misses;
    // shift -1 starts from the UTC day before and lands on day.
    for (int shift : {0, -1, 1}) {
        TDateTime candidate = IncMilliSecond(TDateTime(day.Value + shift), ms);
        if (DateOf(UTCToLocalTime(candidate)) == day) return candidate;
    }
    // Reached when none of the three has the wanted local date, as when a clock change carries an
    // event near midnight past the whole day.
    return IncMilliSecond(day, ms);
}

}  // namespace

TSunEvents SunEventsOfLocalDay(TDateTime day, double latitude, double longitude) {
    // The time of day must go, because instantOfLocalDay compares day with the result of DateOf.
    day = DateOf(day);
    TDateTime sunrise, sunset;
    CalcSunriseSunset(day, latitude, longitude, sunrise, sunset);
    return {instantOfLocalDay(day, sunrise), instantOfLocalDay(day, sunset)};
}

// Debug and Log

TDebug::TDebug(TModelCorePtr core)
    : TModelObject(std::move(core)), FWriteProc(Core().WriteProc()), FWriteProc2(Core().WriteProc2()) {}

void TDebug::Write(const WideString& Value) {
    if (FWriteProc)
        FWriteProc(Value);
    else if (FWriteProc2)
        FWriteProc2(Value);
}

// Joined before the call, so the host's procedure gets the text and its line end in one piece.
void TDebug::WriteLn(const WideString& Value) { Write(Value.View() + std::u16string_view(u"\r\n")); }

void TLog::Write(const WideString& LogText) {
    Core().DBServer().WriteLogEntry("Macro/scripting: " + LogText.ToUtf8());
}

// System

TDateTime TSystem::localNow() { return UTCToLocalTime(Core().Clock().NowUTC()); }

// Date and Time each read the clock anew, so around midnight the two can belong to different days;
// Now takes both from one reading.
TDateTime TSystem::Get_Date() { return DateOf(localNow()); }
TDateTime TSystem::Get_Time() { return TimeOf(localNow()); }
TDateTime TSystem::Get_Now() { return localNow(); }
TDateTime TSystem::Get_UTCDate() { return DateOf(Core().Clock().NowUTC()); }
TDateTime TSystem::Get_UTCTime() { return TimeOf(Core().Clock().NowUTC()); }
TDateTime TSystem::Get_UTCNow() { return Core().Clock().NowUTC(); }

void TSystem::Sleep(int32_t Milliseconds) { Core().Clock().Sleep(std::max(Milliseconds, 0)); }

TSunEvents TSystem::sunEvents(TDateTime localDay) {
    // Asked for on each call, so a changed latitude or longitude counts from the next call on.
    Setup_Regional regional = Core().DBServer().SetupGetRegional();
    return SunEventsOfLocalDay(localDay, regional.Latitude, regional.Longitude);
}

TDateTime TSystem::sunEvent(TDateTime Date, bool sunrise) {
    // Exactly 0 stands for today; another value loses its time of day, so 45000.75 asks for day
    // 45000.
    TDateTime day = Date.Value == 0 ? DateOf(localNow()) : DateOf(Date);
    TSunEvents events = sunEvents(day);
    return TimeOf(UTCToLocalTime(sunrise ? events.Sunrise : events.Sunset));
}

TDateTime TSystem::SunriseTime(TDateTime Date) { return sunEvent(Date, true); }
TDateTime TSystem::SunsetTime(TDateTime Date) { return sunEvent(Date, false); }

bool TSystem::Get_IsDay() {
    // One reading serves both the choice of the day and the comparison. Both bounds are exclusive:
    // at the very instant of sunrise or sunset it is night.
    TDateTime now = Core().Clock().NowUTC();
    TSunEvents today = sunEvents(DateOf(UTCToLocalTime(now)));
    return today.Sunrise < now && now < today.Sunset;
}

bool TSystem::ExecuteScript(const WideString& ScriptFile) {
    return Core().DBServer().StartScript(ScriptFile.ToUtf8()) != 0;
}

bool TSystem::ExecuteScriptWait(const WideString& ScriptFile) {
    const uint32_t handle = Core().DBServer().StartScript(ScriptFile.ToUtf8());
    if (handle == 0) return false;
    // The function tells whether the script has ended and hands its outcome over in success. The
    // error message is dropped, so a script that failed and one that never started both give
    // False.
    return WaitUntilFinished(Core().Clock(), [&](bool& success) {
        std::string errorMessage;
        return Core().DBServer().ScriptFinished(handle, success, errorMessage);
    });
}

ComPtr<ILog> TSystem::Get_Log() {
    if (!FLog) FLog = ComPtr<ILog>(MakeCom<TLog>(CorePtr()).Get());
    return FLog;
}

// The nc:: is needed: inside the class the plain name means this method, which would call itself
// without end.
TDateTime TSystem::EncodeDate(int32_t Year, int32_t Month, int32_t Day) { return nc::EncodeDate(Year, Month, Day); }

TDateTime TSystem::EncodeTime(int32_t Hour, int32_t Minute, int32_t Second) {
    return nc::EncodeTime(Hour, Minute, Second, 0);
}

WideString TSystem::FormatDateTime(const WideString& Format, TDateTime DateTime) {
    return WideString::FromUtf8(nc::FormatDateTime(Format.ToUtf8(), DateTime, FormatSettings()));
}

// The count is widened before the multiplication: 600 hours are 2,160,000,000 ms, more than an
// int32_t holds.
TDateTime TSystem::AddSeconds(int32_t Seconds, TDateTime Date) { return IncMilliSecond(Date, int64_t(Seconds) * 1000); }
TDateTime TSystem::AddMinutes(int32_t Minutes, TDateTime Date) { return IncMilliSecond(Date, int64_t(Minutes) * 60000); }
TDateTime TSystem::AddHours(int32_t Hours, TDateTime Date) { return IncMilliSecond(Date, int64_t(Hours) * 3600000); }
TDateTime TSystem::AddDays(int32_t Days, TDateTime Date) { return IncMilliSecond(Date, int64_t(Days) * MSecsPerDay); }
// Goes by calendar months, not by a fixed number of days: 29 February 2024 plus one year is 28
// February 2025.
TDateTime TSystem::AddYears(int32_t Years, TDateTime Date) { return IncMonth(Date, int64_t(Years) * 12); }

bool TSystem::Execute(const WideString& CommandLine) {
    TArgv argv = SplitCommandLine(CommandLine.ToUtf8());
    if (argv.empty()) return false;
    // An empty result means the program was not found, and nothing is started.
    argv[0] = FindProgram(argv[0]);
    if (argv[0].empty()) return false;
    return RunProgram(argv, -1);
}

bool TSystem::OpenScript(WideString& FileName) {
    // Cleared first, so both ways to False leave an empty name; the chooser writes to a separate
    // string that is taken over only on success.
    FileName = WideString();
    const TScriptChooser& chooser = Core().ScriptChooser();
    std::string chosen;
    if (!chooser || !chooser(Core().DBServer(), chosen)) return false;
    FileName = WideString::FromUtf8(chosen);
    return true;
}

// Variables

std::string TVariable::text() {
    try {
        return Core().DBServer().VariableGetAsString(FVarName);
    } catch (const std::exception& e) {
        // Nothing is returned after this, so RaiseAsOleError must not come back. Conversion errors
        // of the typed getters arise outside this try and keep their own type.
        RaiseAsOleError(e);
    }
}

void TVariable::setText(const std::string& value) {
    try {
        Core().DBServer().VariableSetAsString(FVarName, value);
    } catch (const std::exception& e) {
        RaiseAsOleError(e);
    }
}

WideString TVariable::Get_AsString() { return WideString::FromUtf8(text()); }
void TVariable::Set_AsString(const WideString& Value) { setText(Value.ToUtf8()); }

double TVariable::Get_AsDouble() {
    const TFormatSettings& fs = FormatSettings();
    // TryTextToFloat expects the regional separator: with a decimal comma the stored "21.5" is
    // read as "21,5", which is also how an error message shows it.
    std::string local = replaceFirst(text(), ".", fs.DecimalSeparator);
    double value;
    if (!TryTextToFloat(local, value, fs)) throw EConvertError("'" + local + "' is not a valid floating point value");
    return value;
}

void TVariable::Set_AsDouble(double Value) {
    const TFormatSettings& fs = FormatSettings();
    setText(replaceFirst(FloatToStr(Value, 15, fs), fs.DecimalSeparator, "."));
}

int32_t TVariable::Get_AsInteger() {
    // 2.5 becomes 2 and 3.5 becomes 4.
    double rounded = std::nearbyint(Get_AsDouble());  // the default rounding mode: half to even
    // Written as a negated range test so that NaN, which fails every comparison, raises too. It
    // must come before the cast, which is undefined for a number outside the range.
    if (!(rounded >= std::numeric_limits<int32_t>::min() && rounded <= std::numeric_limits<int32_t>::max()))
        throw EConvertError("'" + ShortestFloatText(rounded) + "' is not a valid integer value");
    return int32_t(rounded);
}

void TVariable::Set_AsInteger(int32_t Value) { setText(IntToStr(Value)); }

// Read through the rounded number itself, so a value beyond the integer range is no error and
// never wraps to 0.
bool TVariable::Get_AsBoolean() { return std::nearbyint(Get_AsDouble()) != 0; }

void TVariable::Set_AsBoolean(bool Value) { setText(Value ? "1" : "0"); }

TDateTime TVariable::Get_AsDateTime() {
    std::string s = text();
    // Exactly 14 digits are required before any part is cut out, so std::stoi below cannot meet a
    // sign, a blank or a missing character.
    bool digits = s.size() == 14;
    for (char c : s) digits = digits && c >= '0' && c <= '9';
    if (!digits) throw EConvertError("'" + s + "' is not a valid date and time");
    // "20240229133000" gives 2024, 2, 29, 13, 30 and 0. Parts such as month 13 pass the digit test
    // and go on to EncodeDateTime.
    auto part = [&](size_t at, size_t length) { return std::stoi(s.substr(at, length)); };
    TCivilDateTime c;
    c.Year = part(0, 4);
    c.Month = part(4, 2);
    c.Day = part(6, 2);
    c.Hour = part(8, 2);
    c.Minute = part(10, 2);
    c.Second = part(12, 2);
    return EncodeDateTime(c);
}

void TVariable::Set_AsDateTime(TDateTime Value) {
    // The text ends at the seconds, so a value read back has lost its milliseconds.
    setText(nc::FormatDateTime(VariableDateTimeFormat, Value, FormatSettings()));
}

ComPtr<IVariable> TVariables::Get_Item(const WideString& VariableName) {
    return ComPtr<IVariable>(MakeCom<TVariable>(CorePtr(), VariableName.ToUtf8()).Get());
}

bool TVariables::Contains(const WideString& VariableName) {
    return Core().DBServer().VariableExists(VariableName.ToUtf8());
}

void TVariables::Delete(const WideString& VariableName) { Core().DBServer().VariableDelete(VariableName.ToUtf8()); }

}  // namespace nc
