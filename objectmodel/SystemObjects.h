#pragma once
// The root's System, Debug and Variables objects: the clock and calendar arithmetic, sunrise and
// sunset at the home's place, waiting, starting programs and scripts, the script chooser, the
// database server's log, the host's own text output, and the home's variables, which the data
// service keeps as text. The clock and the waits go through the core's TModelClock; Sleep and the
// waits for a script block the host's main thread, as a script expects.
#include <string>

#include "objectmodel/ModelCore.h"

namespace nc {

// The host's text output: the method reference when the host gave one, else the plain procedure,
// else nowhere.
class TDebug final : public TModelObject<IDebug> {
public:
    explicit TDebug(TModelCorePtr core);
    void Write(const WideString& Value) override;
    // The text and CR LF.
    void WriteLn(const WideString& Value) override;

private:
    TModelCore::TWriteProc FWriteProc;
    TModelCore::TWriteProc2 FWriteProc2;
};

// The database server's log.
class TLog final : public TModelObject<ILog> {
public:
    using TModelObject::TModelObject;
    // Adds "Macro/scripting: " and the text.
    void Write(const WideString& LogText) override;
};

// Sunrise and sunset of the local date day as UTC date-times: the day's events whose local date
// is day (the instants, so that a place whose UTC sunset comes before its UTC sunrise is not
// night all day). Raises EInvalidOp where the sun does not rise or set that day.
struct TSunEvents {
    TDateTime Sunrise;
    TDateTime Sunset;
};
TSunEvents SunEventsOfLocalDay(TDateTime day, double latitude, double longitude);

class TSystem final : public TModelObject<ISystem> {
public:
    using TModelObject::TModelObject;
    // Local date (time 0), local time of day (date 0), local date and time.
    TDateTime Get_Date() override;
    TDateTime Get_Time() override;
    TDateTime Get_Now() override;
    TDateTime Get_UTCDate() override;
    TDateTime Get_UTCTime() override;
    TDateTime Get_UTCNow() override;
    // A negative count waits 0.
    void Sleep(int32_t Milliseconds) override;
    // The local time of day of the event on Date (0: today), converted with the offset in force at
    // that moment, not today's.
    TDateTime SunriseTime(TDateTime Date) override;
    TDateTime SunsetTime(TDateTime Date) override;
    bool Get_IsNight() override { return !Get_IsDay(); }
    // Whether now lies between today's sunrise and sunset.
    bool Get_IsDay() override;
    // True when the server started the script host (a handle other than 0).
    bool ExecuteScript(const WideString& ScriptFile) override;
    // Starts the script and asks every 100 ms, without a time limit, until it has ended; its outcome.
    bool ExecuteScriptWait(const WideString& ScriptFile) override;
    ComPtr<ILog> Get_Log() override;
    // Impossible dates and times raise EConvertError.
    TDateTime EncodeDate(int32_t Year, int32_t Month, int32_t Day) override;
    TDateTime EncodeTime(int32_t Hour, int32_t Minute, int32_t Second) override;
    // With the process's regional settings (FormatSettings()).
    WideString FormatDateTime(const WideString& Format, TDateTime DateTime) override;
    // Exact steps: 24 hours across a change of daylight-saving time are 24 hours.
    TDateTime AddSeconds(int32_t Seconds, TDateTime Date) override;
    TDateTime AddMinutes(int32_t Minutes, TDateTime Date) override;
    TDateTime AddHours(int32_t Hours, TDateTime Date) override;
    TDateTime AddDays(int32_t Days, TDateTime Date) override;
    // The same day of the month, or the month's last day where it is missing.
    TDateTime AddYears(int32_t Years, TDateTime Date) override;
    // Starts the program of the command line without a shell (SplitCommandLine; a name without
    // "/" is looked up in PATH) in a process group of its own and never waits for it; False when
    // it cannot be started.
    bool Execute(const WideString& CommandLine) override;
    // Asks the host's script chooser; False with an empty name when there is none or nobody chose.
    bool OpenScript(WideString& FileName) override;

private:
    TDateTime localNow();
    TDateTime sunEvent(TDateTime Date, bool sunrise);
    TSunEvents sunEvents(TDateTime localDay);

    ComPtr<ILog> FLog;
};

class TVariable final : public TModelObject<IVariable> {
public:
    TVariable(TModelCorePtr core, std::string VarName) : TModelObject(std::move(core)), FVarName(std::move(VarName)) {}
    // The stored value read as a number rounded half to even; raises outside the integer range.
    int32_t Get_AsInteger() override;
    void Set_AsInteger(int32_t Value) override;
    WideString Get_AsString() override;
    void Set_AsString(const WideString& Value) override;
    // True when the number read rounds to anything but 0; stored as "1" or "0".
    bool Get_AsBoolean() override;
    void Set_AsBoolean(bool Value) override;
    // Stored with "." as decimal point whatever the regional settings say.
    double Get_AsDouble() override;
    void Set_AsDouble(double Value) override;
    // Stored as "yyyymmddhhnnss".
    TDateTime Get_AsDateTime() override;
    void Set_AsDateTime(TDateTime Value) override;

private:
    std::string text();
    void setText(const std::string& value);

    std::string FVarName;
};

class TVariables final : public TModelObject<IVariables> {
public:
    using TModelObject::TModelObject;
    // A new object on every call; nothing is asked of the server until one of its views is used.
    ComPtr<IVariable> Get_Item(const WideString& VariableName) override;
    bool Contains(const WideString& VariableName) override;
    void Delete(const WideString& VariableName) override;
};

}  // namespace nc
