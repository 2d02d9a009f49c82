/*
 * Reads, stores and deletes macros with their steps and triggers, and starts and stops the
 * processes that run them. One row reader serves both the cached list and the direct read of a
 * single macro, and takes the running state from the script processes instead of a column. A store
 * replaces the child rows, has the due times recomputed, raises an event if the enabled flag
 * changed, and then moves the macros serial so that cached lists reload. Work on triggers goes
 * through MacroRoutines(), whose built-in implementation forwards to the free functions of the
 * data namespace.
 */
#include "dbserver/data/Macros.h"

#include <optional>

#include "dbserver/data/DataLayer.h"
#include "dbserver/data/Database.h"
#include "dbserver/data/GroupsScenes.h"
#include "dbserver/data/MacroTriggers.h"
#include "dbserver/data/Plans.h"
#include "dbserver/data/ScriptProcesses.h"
#include "dbserver/data/Users.h"
#include "foundation/UpdateSerials.h"
#include "model/RecordHelpers.h"
#include "platform/Exception.h"
#include "platform/SQLiteTable.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

constexpr const char* kNoSuchMacro = "Could not find a macro with the specified ID.";

// One zero part is enough: a date with year and month but Day 0 counts as empty too.
bool isEmptyDate(const DB_Date& d) { return d.Day == 0 || d.Month == 0 || d.Year == 0; }

// NULL reads as a default DB_Date, the counterpart of the NULL that dateParam writes for an
// incomplete date.
DB_Date readDate(const TSQLiteTable& t, const char* column) {
    return t.FieldIsNull(column) ? DB_Date{} : DateTimeToDBDate(t.FieldAsDateTime(column));
}

// Has no NULL branch as readDate does: insertTrigger binds a value to both time columns.
DB_Time readTime(const TSQLiteTable& t, const char* column) {
    return DateTimeToDBTime(t.FieldAsDateTime(column));
}

// The time of day on 1899-12-30, as times are stored.
TSQLiteParam timeParam(const DB_Time& time) { return TSQLiteParam(DBTimeToDateTime(time)); }
// An incomplete date is stored as NULL and is not converted, since a zero day, month or year has
// no TDateTime.
TSQLiteParam dateParam(const DB_Date& date) {
    return isEmptyDate(date) ? TSQLiteParam::Null() : TSQLiteParam(DBDateToDateTime(date));
}

// Expects row to stand on a record of Macros and runs two more queries for it, one for the steps
// and one for the triggers. A list of 10 macros therefore takes 21 queries, which is why the list
// is cached.
DB_Macro readMacro(TSQLiteDatabase& db, const TSQLiteTable& row) {
    DB_Macro m;
    m.MacroID = int32_t(row.FieldAsInteger("MacroID"));
    m.ScriptObjectID = row.FieldAsString("ObjectID");
    m.Description = row.FieldAsString("Description");
    m.TriggersEnabled = row.FieldAsBoolean("TriggersEnabled");
    // Asked of the script processes at the moment of reading. The Running column that an insert
    // sets to 0 plays no part here, so a cached DB_Macro keeps the state of its load.
    m.State = data::ScriptProcesses().IsMacroRunning(m.MacroID) ? MacroState::msRunning : MacroState::msIdle;
    // NULL until a first run is recorded, as the insert leaves it; the field then keeps its
    // default.
    if (!row.FieldIsNull("LastExecution")) m.LastExecution = DateTimeToDBDateTime(row.FieldAsDateTime("LastExecution"));
    m.LastExecutionResult = int32_t(row.FieldAsInteger("LastExecutionResult"));
    m.LastExecutionMessage = row.FieldAsString("LastExecutionMessage");
    m.AllowInteractiveRun = row.FieldAsBoolean("AllowInteractiveRun");
    m.AllowInteractiveScheduling = row.FieldAsBoolean("AllowInteractiveScheduling");
    m.RunForever = row.FieldAsBoolean("RunForever");
    m.SkipOnErrors = row.FieldAsBoolean("SkipOnErrors");

    // Step gives the order of execution in m.Steps; storeMacroRows numbers the steps from 1 in
    // that same order.
    TSQLiteTable s = db.GetTable("SELECT * FROM MacroSteps WHERE MacroID = ? ORDER BY Step", {m.MacroID});
    for (; !s.Eof(); s.Next()) {
        DB_MacroStep step;
        step.ExtensionName = s.FieldAsString("ExtensionName");
        // A blank name is replaced only in the record that is read. The row keeps its blank until
        // the macro is stored again, when the replaced name is written.
        if (Trim(step.ExtensionName).empty()) step.ExtensionName = "Corvalis";
        step.StepType = int32_t(s.FieldAsInteger("StepType"));
        step.ParamInt1 = int32_t(s.FieldAsInteger("ParamInt1"));
        step.ParamInt2 = int32_t(s.FieldAsInteger("ParamInt2"));
        step.ParamInt3 = int32_t(s.FieldAsInteger("ParamInt3"));
        step.ParamInt4 = int32_t(s.FieldAsInteger("ParamInt4"));
        step.ParamStr1 = s.FieldAsString("ParamStr1");
        step.ParamStr2 = s.FieldAsString("ParamStr2");
        step.ParamStr3 = s.FieldAsString("ParamStr3");
        step.ParamStr4 = s.FieldAsString("ParamStr4");
        m.Steps.push_back(std::move(step));
    }

    TSQLiteTable t = db.GetTable("SELECT * FROM MacroTriggers WHERE MacroID = ? ORDER BY MacroTriggerID", {m.MacroID});
    // The earliest due time over the macro's triggers. With triggers due at 08:00, not at all and
    // at 06:30 on one day, it ends as 06:30; it stays unset if no trigger has a due time.
    std::optional<TDateTime> next;
    for (; !t.Eof(); t.Next()) {
        m.Triggers.push_back(data::ReadMacroTrigger(t));
        const DB_DateTime& n = m.Triggers.back().NextExecution;
        // ReadMacroTrigger leaves the due time empty for NULL and for a trigger that has no
        // further execution, so neither can win the minimum.
        if (!IsEmptyDBDateTime(n)) {
            TDateTime at = DBDateTimeToDateTime(n);
            if (!next || at.Value < next->Value) next = at;
        }
    }
    if (next) m.NextExecution = DateTimeToDBDateTime(*next);
    return m;
}

// The loader of the cache in TMacroRows. It runs again once the usMacros serial has moved.
std::vector<DB_Macro> loadMacros() {
    TSQLiteDatabase& db = GetDatabase();
    std::vector<DB_Macro> macros;
    for (TSQLiteTable t = db.GetTable("SELECT * FROM Macros ORDER BY Description"); !t.Eof(); t.Next())
        macros.push_back(readMacro(db, t));
    return macros;
}

// Lives in the data layer, so the cache goes with it. Code that changes macro rows has to call
// RenewMacrosUpdateSerial, or GetMacros goes on serving the old ones.
struct TMacroRows final : data::TDataPart {
    TDataCache<DB_Macro> Rows{usMacros, loadMacros};
};

// Values bind by position, so a new column needs its place in the column list, the placeholders
// and the values alike. Two fields differ in name from their columns: TriggerSourceID goes to
// TriggerEndpointID and IntervalMinutes to RepeatMinutes. ConditionMet starts at 0 and
// NextExecution at NULL whatever the record carries; for time triggers StoreMacro has the due time
// computed afterwards.
void insertTrigger(TSQLiteDatabase& db, int32_t macroID, const DB_MacroTrigger& r) {
    db.ExecSQL(
        "INSERT INTO MacroTriggers (MacroID, TriggerType, TriggerEndpointID, TriggerParam1, Frequency, MonthDayNumber, "
        "MonthWeek, MonthWeekDay, TimeType, Time, OffsetMinutes, StartDate, EndDate, RepeatMinutes, RepeatForMinutes, "
        "RepeatUntilTime, RepetitionsLeft, OnMon, OnTue, OnWed, OnThu, OnFri, OnSat, OnSun, OnJan, OnFeb, OnMar, "
        "OnApr, OnMay, OnJun, OnJul, OnAug, OnSep, OnOct, OnNov, OnDec, ConditionMet, NextExecution) VALUES "
        "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "0, NULL)",
        {macroID,
         MacroTriggerTypeToDB(r.TriggerType),
         r.TriggerSourceID,
         r.TriggerParam1,
         r.Frequency,
         r.MonthDayNumber,
         r.MonthWeek,
         r.MonthWeekDay,
         MacroTriggerTimeTypeToDB(r.TimeType),
         timeParam(r.Time),
         r.OffsetMinutes,
         dateParam(r.StartDate),
         dateParam(r.EndDate),
         r.IntervalMinutes,
         r.RepeatForMinutes,
         timeParam(r.RepeatUntilTime),
         r.RepetitionsLeft,
         r.OnMonday,
         r.OnTuesday,
         r.OnWednesday,
         r.OnThursday,
         r.OnFriday,
         r.OnSaturday,
         r.OnSunday,
         r.OnJanuary,
         r.OnFebruary,
         r.OnMarch,
         r.OnApril,
         r.OnMay,
         r.OnJune,
         r.OnJuly,
         r.OnAugust,
         r.OnSeptember,
         r.OnOctober,
         r.OnNovember,
         r.OnDecember});
}

// Writes the macro row first, because steps, triggers and permissions need its ID.
// oldTriggersEnabled returns the flag as it was before the store, for StoreMacro to detect a
// change.
int32_t storeMacroRows(const DB_Macro& M, bool& oldTriggersEnabled) {
    TSQLiteDatabase& db = GetDatabase();
    int32_t id = M.MacroID;
    if (id != 0) {
        // Has to be read before the UPDATE overwrites it. GetMacro also raises for an unknown ID,
        // before anything is written.
        oldTriggersEnabled = data::GetMacro(id).TriggersEnabled;
        // The LastExecution columns are left out, so the outcome of the last run survives an edit.
        db.ExecSQL("UPDATE Macros SET Description = ?, ObjectID = ?, TriggersEnabled = ?, AllowInteractiveRun = ?, "
                   "AllowInteractiveScheduling = ?, RunForever = ?, SkipOnErrors = ? WHERE MacroID = ?",
                   {M.Description, M.ScriptObjectID, M.TriggersEnabled, M.AllowInteractiveRun,
                    M.AllowInteractiveScheduling, M.RunForever, M.SkipOnErrors, id});
        // SQLite counts a matched row as changed even if its new values equal the old ones, so
        // storing an unedited macro passes.
        if (db.GetLastChangedRows() != 1) throw Exception(kNoSuchMacro);
    } else {
        // A new macro is compared with enabled: stored enabled it raises no event, stored disabled
        // it raises mttMacroDisabled.
        oldTriggersEnabled = true;
        db.ExecSQL("INSERT INTO Macros (Description, ObjectID, TriggersEnabled, AllowInteractiveRun, "
                   "AllowInteractiveScheduling, RunForever, SkipOnErrors, Running, LastExecution, LastExecutionResult, "
                   "LastExecutionMessage) VALUES (?, ?, ?, ?, ?, ?, ?, 0, NULL, 0, '')",
                   {M.Description, M.ScriptObjectID, M.TriggersEnabled, M.AllowInteractiveRun,
                    M.AllowInteractiveScheduling, M.RunForever, M.SkipOnErrors});
        // Must be fetched before the inserts below, which move the last row ID on to their own
        // rows.
        id = int32_t(db.GetLastInsertRowID());
    }
    // Steps are replaced as a whole, so removed or reordered steps need no comparison with the old
    // rows.
    db.ExecSQL("DELETE FROM MacroSteps WHERE MacroID = ?", {id});
    // Numbered by position in the vector: three steps become 1, 2 and 3, without gaps from earlier
    // edits.
    int32_t step = 1;
    for (const auto& s : M.Steps)
        db.ExecSQL("INSERT INTO MacroSteps (MacroID, Step, ExtensionName, StepType, ParamInt1, ParamInt2, ParamInt3, "
                   "ParamInt4, ParamStr1, ParamStr2, ParamStr3, ParamStr4) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {id, step++, s.ExtensionName, s.StepType, s.ParamInt1, s.ParamInt2, s.ParamInt3, s.ParamInt4,
                    s.ParamStr1, s.ParamStr2, s.ParamStr3, s.ParamStr4});
    // The new trigger rows start without ConditionMet and NextExecution, so even an unchanged
    // trigger loses both when its macro is stored.
    db.ExecSQL("DELETE FROM MacroTriggers WHERE MacroID = ?", {id});
    for (const auto& t : M.Triggers) insertTrigger(db, id, t);
    // M.MacroID is still 0 for a macro inserted above, while id holds its new number. An update
    // leaves the permissions as they are.
    if (M.MacroID == 0) data::GrantDefaultMacroPermissions(id);
    return id;
}

}  // namespace

IMacroRoutines& MacroRoutines() { return data::DataLayer().Macros(); }

namespace data {

// The reverse of insertTrigger; a column added to one belongs in the other. It reads the current
// row without moving on, so the caller advances the result.
DB_MacroTrigger ReadMacroTrigger(const TSQLiteTable& t) {
    DB_MacroTrigger r;
    r.TriggerType = DBToMacroTriggerType(int32_t(t.FieldAsInteger("TriggerType")));
    r.TriggerSourceID = int32_t(t.FieldAsInteger("TriggerEndpointID"));
    r.TriggerParam1 = t.FieldAsDouble("TriggerParam1");
    r.Frequency = int32_t(t.FieldAsInteger("Frequency"));
    r.MonthDayNumber = int32_t(t.FieldAsInteger("MonthDayNumber"));
    r.MonthWeek = int32_t(t.FieldAsInteger("MonthWeek"));
    r.MonthWeekDay = int32_t(t.FieldAsInteger("MonthWeekDay"));
    // Only these three types use the stored TimeType. For the others the column is not decoded at
    // all, so an odd code in it cannot raise.
    const bool timed = r.TriggerType == MacroTriggerType::mttDaily || r.TriggerType == MacroTriggerType::mttWeekly ||
                       r.TriggerType == MacroTriggerType::mttMonthly;
    r.TimeType = timed ? DBToMacroTriggerTimeType(int32_t(t.FieldAsInteger("TimeType")))
                       : MacroTriggerTimeType::tttSchedule;
    r.Time = readTime(t, "Time");
    r.OffsetMinutes = int32_t(t.FieldAsInteger("OffsetMinutes"));
    r.StartDate = readDate(t, "StartDate");
    r.EndDate = readDate(t, "EndDate");
    r.IntervalMinutes = int32_t(t.FieldAsInteger("RepeatMinutes"));
    r.RepeatForMinutes = int32_t(t.FieldAsInteger("RepeatForMinutes"));
    r.RepeatUntilTime = readTime(t, "RepeatUntilTime");
    r.RepetitionsLeft = int32_t(t.FieldAsInteger("RepetitionsLeft"));
    // Fields and columns pair up by index, so both lists must keep the same order: days[2] is
    // OnWednesday and dayColumns[2] is "OnWed".
    bool* days[] = {&r.OnMonday, &r.OnTuesday, &r.OnWednesday, &r.OnThursday, &r.OnFriday, &r.OnSaturday, &r.OnSunday};
    const char* dayColumns[] = {"OnMon", "OnTue", "OnWed", "OnThu", "OnFri", "OnSat", "OnSun"};
    for (int i = 0; i < 7; ++i) *days[i] = t.FieldAsBoolean(dayColumns[i]);
    bool* months[] = {&r.OnJanuary, &r.OnFebruary, &r.OnMarch,     &r.OnApril,   &r.OnMay,      &r.OnJune,
                      &r.OnJuly,    &r.OnAugust,   &r.OnSeptember, &r.OnOctober, &r.OnNovember, &r.OnDecember};
    const char* monthColumns[] = {"OnJan", "OnFeb", "OnMar", "OnApr", "OnMay", "OnJun",
                                  "OnJul", "OnAug", "OnSep", "OnOct", "OnNov", "OnDec"};
    // Same pairing for the months: index 8 joins OnSeptember with "OnSep".
    for (int i = 0; i < 12; ++i) *months[i] = t.FieldAsBoolean(monthColumns[i]);
    if (!t.FieldIsNull("NextExecution")) {
        const TDateTime next = t.FieldAsDateTime("NextExecution");
        if (!IsNoFurtherExecution(next)) r.NextExecution = DateTimeToDBDateTime(next);
    }
    return r;
}

// Returned by value: a caller may change its vector without touching the cached one.
std::vector<DB_Macro> GetMacros() { return DataLayer().Part<TMacroRows>().Rows.Get(); }

// Goes past the cache, so the state and due time are current. The row count is checked first
// because readMacro reads fields of the current row.
DB_Macro GetMacro(int32_t MacroID) {
    TSQLiteDatabase& db = GetDatabase();
    TSQLiteTable t = db.GetTable("SELECT * FROM Macros WHERE MacroID = ?", {MacroID});
    if (t.RowCount() != 1) throw Exception(kNoSuchMacro);
    return readMacro(db, t);
}

int32_t StoreMacro(const DB_Macro& Macro) {
    // Readers reload whatever happened: a failed store is rolled back, and they see the old rows again.
    try {
        bool oldTriggersEnabled = true;
        const int32_t id = storeMacroRows(Macro, oldTriggersEnabled);
        // Has to follow the row store: insertTrigger left NextExecution NULL, and only this call
        // gives the time triggers their due times.
        MacroRoutines().ProcessTimedMacroTriggers();
        // Only a change of the flag raises an event: off to on gives mttMacroEnabled, on to off
        // mttMacroDisabled, and storing the same flag again gives none.
        if (Macro.TriggersEnabled != oldTriggersEnabled)
            MacroRoutines().ProcessMacroEventTriggers(id, Macro.TriggersEnabled ? MacroTriggerType::mttMacroEnabled
                                                                                : MacroTriggerType::mttMacroDisabled);
        // Moved after the triggers were processed, so that a reload caused by it finds the new due
        // times.
        RenewMacrosUpdateSerial();
        return id;
    } catch (...) {
        RenewMacrosUpdateSerial();
        throw;
    }
}

// Takes away what refers to the macro before and after its own row. There is no check that the
// macro exists; the deletes then simply match nothing.
void DeleteMacro(int32_t MacroID) {
    TSQLiteDatabase& db = GetDatabase();
    RemoveMacroPermissions(MacroID);
    db.ExecSQL("DELETE FROM MacroSteps WHERE MacroID = ?", {MacroID});
    db.ExecSQL("DELETE FROM MacroTriggers WHERE MacroID = ?", {MacroID});
    DeletePlanObjectsOfItem(PlanObjectActionType::atRunMacro, MacroID);
    db.ExecSQL("DELETE FROM Macros WHERE MacroID = ?", {MacroID});
    // Both columns are needed: ItemID alone would also match a group item of another type with the
    // same number.
    db.ExecSQL("DELETE FROM GroupItems WHERE ItemType = ? AND ItemID = ?",
               {GroupItemTypeToDB(GroupItemType::gitMacro), MacroID});
    // The group items were deleted here by plain SQL, so the group cache has to be told.
    InvalidateGroupCache();
    RenewMacrosUpdateSerial();
}

// The running check comes before the launch, so a second start raises instead of giving the macro
// a second host.
int32_t StartMacro(int32_t MacroID) {
    TScriptProcesses& processes = ScriptProcesses();
    if (processes.IsMacroRunning(MacroID)) throw Exception("The macro is already running");
    return int32_t(processes.LaunchMacroHost(MacroID));
}

// The event comes after the stop, so if stopping raises, no macro waiting for mttMacroStopped is
// started.
void StopMacro(int32_t MacroID) {
    TScriptProcesses& processes = ScriptProcesses();
    if (!processes.IsMacroRunning(MacroID)) throw Exception("The specified macro is not running");
    processes.StopMacroProcess(MacroID);
    MacroRoutines().ProcessMacroEventTriggers(MacroID, MacroTriggerType::mttMacroStopped);
}

// The cast back to uint32_t undoes the one in StartMacro, so the handle's bits arrive unchanged.
// ScriptFinished gets Success and ErrorMessage by reference to fill in.
bool MacroFinished(int32_t MacroHandle, bool& Success, std::string& ErrorMessage) {
    return ScriptProcesses().ScriptFinished(uint32_t(MacroHandle), Success, ErrorMessage);
}

// The data:: prefix is essential in these methods: without it the name would resolve to the member
// itself, which would call itself without end.
int32_t TBuiltInMacroRoutines::StartMacro(int32_t MacroID) { return data::StartMacro(MacroID); }
void TBuiltInMacroRoutines::ProcessEndpointSwitchTriggers(int32_t EndpointID, bool On) {
    data::ProcessEndpointSwitchTriggers(EndpointID, On);
}
void TBuiltInMacroRoutines::ProcessLightLevelTriggers(int32_t EndpointID, int32_t Level) {
    data::ProcessLightLevelTriggers(EndpointID, Level);
}
// This and the other methods that use MacroTriggersProcessed hand the result of the evaluation to
// the data layer; the rest only forward.
void TBuiltInMacroRoutines::ProcessDigitalInputOnTriggers(int32_t EndpointID, int32_t Port) {
    DataLayer().MacroTriggersProcessed(data::ProcessDigitalInputOnTriggers(EndpointID, Port));
}
void TBuiltInMacroRoutines::ProcessDigitalInputOffTriggers(int32_t EndpointID, int32_t Port) {
    DataLayer().MacroTriggersProcessed(data::ProcessDigitalInputOffTriggers(EndpointID, Port));
}
void TBuiltInMacroRoutines::ProcessPartitionStateTriggers(int32_t EndpointID, int32_t State) {
    DataLayer().MacroTriggersProcessed(data::ProcessPartitionStateTriggers(EndpointID, State));
}
void TBuiltInMacroRoutines::ProcessIASZoneTriggers(int32_t EndpointID, bool Active) {
    data::ProcessIASZoneTriggers(EndpointID, Active);
}
// StoreMacro arrives here through MacroRoutines(), so a macro stored with an earlier due time is
// reported to the data layer at once.
void TBuiltInMacroRoutines::ProcessTimedMacroTriggers() {
    DataLayer().MacroTriggersProcessed(data::ProcessTimedMacroTriggers());
}
void TBuiltInMacroRoutines::ProcessMacroEventTriggers(int32_t MacroID, MacroTriggerType TriggerType) {
    data::ProcessMacroEventTriggers(MacroID, TriggerType);
}
void TBuiltInMacroRoutines::ProcessMacroTriggersForScene(int32_t SceneID) { data::ProcessMacroTriggersForScene(SceneID); }
void TBuiltInMacroRoutines::ProcessDoorLockTriggers(int32_t EndpointID, bool Locked, int32_t UserID) {
    data::ProcessDoorLockTriggers(EndpointID, Locked, UserID);
}

}  // namespace data
}  // namespace nc
