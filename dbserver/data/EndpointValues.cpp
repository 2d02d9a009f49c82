/*
 * Stores endpoint values as text, by endpoint and value type, and sets off what a change leads to:
 * macro triggers, plan refreshes, auto-off times, copied temperatures and the virtual thermostat.
 * The typed getters and setters convert and then go through the text ones. A set checks and
 * corrects the value, stops if the text is unchanged, writes database and cache, and only then
 * reacts, so reactions read the new value. Reactions may set further values through the same
 * function, so calls nest; the check for unchanged text and the chain of copying endpoints limit
 * that.
 */
#include "dbserver/data/EndpointValues.h"

#include <algorithm>
#include <optional>

#include <fmt/printf.h>

#include "dbserver/data/Database.h"
#include "dbserver/data/Endpoints.h"
#include "dbserver/data/Macros.h"
#include "dbserver/data/Plans.h"
#include "foundation/UpdateSerials.h"
#include "foundation/NumberUtil.h"
#include "model/RecordHelpers.h"
#include "model/StoredCodes.h"
#include "model/protocol/NidoraIP.h"
#include "platform/Exception.h"
#include "platform/SQLiteTable.h"
#include "platform/SysUtils.h"

namespace nc::data {

namespace {

using T = EndpointValueType;

// An endpoint's value of one type, as one number: the cache's key.
uint64_t keyOf(int32_t endpointID, T type) { return uint64_t(uint32_t(endpointID)) << 32 | uint32_t(type); }
// Must give the same key that find and RemoveEndpointValue build from the two parts. Endpoint 2
// with a type numbered 3 gives 2 * 2^32 + 3; the type counts with its enum number here, not with
// its database code.
uint64_t keyOfValue(const DB_EndpointValue& v) { return keyOf(v.EndpointID, v.ValueType); }

// The query asks for no order, so GetEndpointValues promises none either.
std::vector<DB_EndpointValue> loadValues() {
    std::vector<DB_EndpointValue> loaded;
    for (TSQLiteTable t = GetDatabase().GetTable("SELECT * FROM EndpointValues"); !t.Eof(); t.Next())
        loaded.push_back(DB_EndpointValue{int32_t(t.FieldAsInteger("EndpointID")),
                                          DBToEndpointValueType(int32_t(t.FieldAsInteger("ValueID"))),
                                          t.FieldAsString("Value")});
    return loaded;
}

// Writes change the main loop's rows in place; reads elsewhere load a snapshot after each change.
struct TValueRows final : data::TDataPart {
    TDataCache<DB_EndpointValue, uint64_t> Rows{usEndpointValues, loadValues, keyOfValue};
    // The endpoints whose measured temperature is being passed on, innermost last: a chain of data
    // sources that leads back to one of them stops there.
    std::vector<int32_t> CopyChain;
};

TValueRows& valueRows() { return data::DataLayer().Part<TValueRows>(); }
TDataCache<DB_EndpointValue, uint64_t>& values() { return valueRows().Rows; }

// Null when the endpoint has no such value. The pointer leads into the cache, so copy what is
// needed before writing.
const DB_EndpointValue* find(int32_t endpointID, T type) { return values().Find(keyOf(endpointID, type)); }

// Text that is no integer counts as 0, and so does the empty text of a missing value.
int64_t textAsInteger(const std::string& text) { return StrToInt64Def(text, 0); }

// An auto-off delay in seconds whose end, seen from now, is still a date.
bool autoOffFits(int64_t seconds) {
    // Turns seconds into days, as 86400 * 1000 / MSecsPerDay is 1, and compares them with the days
    // left until the end of the last date. The cast to double comes before the multiplication, so
    // a huge delay cannot overflow. Zero or less means no auto-off and fits.
    return seconds <= 0 || double(seconds) * 1000 / MSecsPerDay < MaxDateTime + 1 - DataNowUTC().Value;
}

int32_t partitionState(const std::string& text) {
    // Empty text stands for state 0, so the first state an endpoint reports is compared with 0 as
    // its old one.
    return text.empty() ? 0 : DBToAlarmPartitionStatus(StrToInt(text));
}

// Runs the macro stored in the value, when there is one.
void startMacroIfAssigned(int32_t endpointID, T macroValue) {
    int64_t macroID = GetEndpointValueInteger(endpointID, macroValue);
    if (macroID > 0) MacroRoutines().StartMacro(int32_t(macroID));
}

// Compares the measured temperature with a band around the desired one. With 21 desired and a
// margin of 0.5, above starts over 21.5 and below starts under 20.5; in between no heating or
// cooling macro starts and those status bits stay as stored. There is no memory of the last side,
// so each call outside the band starts its macros again.
void runVirtualThermostat(const DB_Endpoint& endpoint) {
    const int32_t e = endpoint.EndpointID;
    const uint32_t caps = endpoint.Capabilities;
    double measured = GetEndpointValueDouble(e, T::evtMeasuredTemperatureC);
    double desired = GetEndpointValueDouble(e, T::evtThermostatDesiredTempC);
    double margin = GetEndpointValueDouble(e, T::evtVTMarginC);
    int64_t mode = GetEndpointValueInteger(e, T::evtThermostatMode);
    int64_t fanMode = GetEndpointValueInteger(e, T::evtThermostatFanMode);
    auto status = uint32_t(GetEndpointValueInteger(e, T::evtThermostatDetailedStatus));
    // An undefined comparison counts as above the band.
    bool above = !(measured <= desired + margin);
    // Excluding above first keeps the two from both being true.
    bool below = !above && measured < desired - margin;
    if (mode == tmOff && (caps & ecThermostatOff)) {
        startMacroIfAssigned(e, T::evtVTOffMacro);
        // Off clears the whole status, not just the heating and cooling bits.
        status = 0;
    } else if (mode == tmAuto && (caps & ecThermostatAuto)) {
        // In both branches the macro of the side whose bit is cleared starts before the one whose
        // bit is set.
        if (above) {
            startMacroIfAssigned(e, T::evtVTHeatMacroAbove);
            startMacroIfAssigned(e, T::evtVTCoolMacroAbove);
            SetHVACStatusHeating(status, 0);
            SetHVACStatusCooling(status, 1);
        } else if (below) {
            startMacroIfAssigned(e, T::evtVTCoolMacroBelow);
            startMacroIfAssigned(e, T::evtVTHeatMacroBelow);
            SetHVACStatusHeating(status, 1);
            SetHVACStatusCooling(status, 0);
        }
    } else if (mode == tmHeat && (caps & ecThermostatHeat)) {
        // With heat alone, above ends heating rather than starting cooling; the cooling bit is
        // cleared in case an earlier mode left it set. Cool mirrors this.
        if (above || below) {
            SetHVACStatusCooling(status, 0);
            startMacroIfAssigned(e, above ? T::evtVTHeatMacroAbove : T::evtVTHeatMacroBelow);
            SetHVACStatusHeating(status, above ? 0 : 1);
        }
    } else if (mode == tmCool && (caps & ecThermostatCool)) {
        if (above || below) {
            SetHVACStatusHeating(status, 0);
            startMacroIfAssigned(e, above ? T::evtVTCoolMacroAbove : T::evtVTCoolMacroBelow);
            SetHVACStatusCooling(status, above ? 1 : 0);
        }
    }
    const uint32_t anyFan = ecThermostatFanAuto | ecThermostatFan1 | ecThermostatFan2 | ecThermostatFan3;
    uint8_t fan = 0;
    // Each fan mode other than mid and high, auto included, is shown as 1. The fan is 0 when the
    // mode is off or the endpoint has no fan capability.
    if (mode != tmOff && (caps & anyFan)) fan = fanMode == tfmMid ? 2 : fanMode == tfmHigh ? 3 : 1;
    SetHVACStatusFan(status, fan);
    // This value type has no reaction of its own, so the set does not lead back into the
    // thermostat, and an unchanged status writes nothing.
    SetEndpointValueInteger(e, T::evtThermostatDetailedStatus, status);
}

// Runs only when the fan mode itself changed, so temperature changes do not restart fan macros. A
// mode the endpoint lacks the capability for starts nothing.
void runVirtualThermostatFan(const DB_Endpoint& endpoint) {
    const int32_t e = endpoint.EndpointID;
    const uint32_t caps = endpoint.Capabilities;
    switch (GetEndpointValueInteger(e, T::evtThermostatFanMode)) {
    case tfmAuto:
        if (caps & ecThermostatFanAuto) startMacroIfAssigned(e, T::evtVTFanMacroAuto);
        break;
    case tfmLow:
        if (caps & ecThermostatFan1) startMacroIfAssigned(e, T::evtVTFanMacroLow);
        break;
    case tfmMid:
        if (caps & ecThermostatFan2) startMacroIfAssigned(e, T::evtVTFanMacroMid);
        break;
    case tfmHigh:
        if (caps & ecThermostatFan3) startMacroIfAssigned(e, T::evtVTFanMacroHi);
        break;
    default:
        break;
    }
}

// Fires on entering 1 to 3 from 0 or 4, on returning to 0 and on entering 4. Moves among 1 to 3,
// such as 1 to 2, stay silent, as do states outside 0 to 4.
bool firesPartitionTriggers(int32_t oldState, int32_t newState) {
    // Must come first, because the next test would accept 4 to 3.
    if (oldState == 4 && newState == 3) return false;
    if ((oldState == 0 || oldState == 4) && newState >= 1 && newState <= 3) return true;
    if (oldState >= 1 && oldState <= 4 && newState == 0) return true;
    if (oldState >= 0 && oldState <= 3 && newState == 4) return true;
    return false;
}

// The measured temperature passes on to every endpoint that names E as its data source.
void copyToDependents(int32_t endpointID, const std::string& value) {
    // Collected before any is set, since each set writes to the table being read here.
    std::vector<int32_t> dependents;
    TSQLiteTable t = GetDatabase().GetTable("SELECT EndpointID FROM EndpointValues WHERE ValueID = ? AND Value = ?",
                                            {EndpointValueTypeToDB(T::evtDataSourceEndpoint), IntToStr(endpointID)});
    for (; !t.Eof(); t.Next()) dependents.push_back(int32_t(t.FieldAsInteger("EndpointID")));
    std::vector<int32_t>& chain = valueRows().CopyChain;
    // The unchanged text check alone would not end a ring of sources, because each endpoint adds
    // its own offset and so makes a new value every round. If 1 and 2 name each other, setting 1
    // sets 2, and 2 then finds 1 in the chain and stops.
    chain.push_back(endpointID);
    try {
        for (int32_t dependent : dependents)
            if (std::find(chain.begin(), chain.end(), dependent) == chain.end())
                SetEndpointValueStr(dependent, T::evtMeasuredTemperatureC, value);
    } catch (...) {
        // The chain outlives this call, so an ID left in it after an exception would keep that
        // endpoint from receiving copies later.
        chain.pop_back();
        throw;
    }
    chain.pop_back();
}

void writeValue(int32_t endpointID, T type, const std::string& value) {
    TSQLiteDatabase& db = GetDatabase();
    int32_t code = EndpointValueTypeToDB(type);
    db.ExecSQL("UPDATE EndpointValues SET Value = ? WHERE EndpointID = ? AND ValueID = ?", {value, endpointID, code});
    // SQLite counts matched rows even if the text is the same, so 0 means there is no row yet.
    if (db.GetLastChangedRows() == 0)
        db.ExecSQL("INSERT INTO EndpointValues (EndpointID, ValueID, Value) VALUES (?, ?, ?)", {endpointID, code, value});
    // The cache follows only after the database took the value, so a failing statement leaves it
    // as it was.
    values().Main().Put(DB_EndpointValue{endpointID, type, value});
}

}  // namespace

std::vector<DB_EndpointValue> GetEndpointValues() { return values().Get(); }

bool EndpointHasValue(int32_t EndpointID, EndpointValueType ValueType) { return find(EndpointID, ValueType) != nullptr; }

// A missing value reads as empty text, hence as 0 or false in the typed getters; EndpointHasValue
// tells it from a stored 0.
std::string GetEndpointValueStr(int32_t EndpointID, EndpointValueType ValueType) {
    const DB_EndpointValue* v = find(EndpointID, ValueType);
    return v ? v->Value : std::string();
}

int64_t GetEndpointValueInteger(int32_t EndpointID, EndpointValueType ValueType) {
    return textAsInteger(GetEndpointValueStr(EndpointID, ValueType));
}

double GetEndpointValueDouble(int32_t EndpointID, EndpointValueType ValueType) {
    return StrToFloatDot(GetEndpointValueStr(EndpointID, ValueType), 0);
}

bool GetEndpointValueBoolean(int32_t EndpointID, EndpointValueType ValueType) {
    return GetEndpointValueInteger(EndpointID, ValueType) != 0;
}

DB_DateTime GetEndpointValueDateTime(int32_t EndpointID, EndpointValueType ValueType) {
    return DateTimeToDBDateTime(TDateTime(GetEndpointValueDouble(EndpointID, ValueType)));
}

// Returns false when the stored text is already the same, with no write and no reaction. Texts are
// compared, not numbers, so "1" and "01" count as a change.
bool SetEndpointValueStr(int32_t EndpointID, EndpointValueType ValueType, const std::string& Value) {
    const int32_t e = EndpointID;
    // A value of no endpoint would be stored for nobody and reported as set.
    if (!FindCachedEndpoint(e)) throw Exception("Could not find an endpoint with the given ID.");
    std::string value = Value;
    if (ValueType == T::evtAutoOff && !autoOffFits(textAsInteger(value)))
        throw EConvertError(fmt::sprintf("The auto-off delay of %s seconds reaches beyond the last date", Trim(value)));
    // The endpoint's own offset is added before the comparison: a reading of 20.5 with an offset
    // of -1 is stored as 19.5. Copies from a data source pass here too, so a dependent adds its
    // offset to the source's corrected value.
    if (ValueType == T::evtMeasuredTemperatureC)
        value = FloatToStrDot(StrToFloatDot(Value, 0) + GetEndpointValueDouble(e, T::evtTemperatureOffset));

    const DB_EndpointValue* cached = find(e, ValueType);
    // A value not stored yet counts as changed even if the new text is empty.
    if (cached && cached->Value == value) return false;
    // Copied now, because the write below changes the cached row in place.
    const std::string old = cached ? cached->Value : std::string();

    writeValue(e, ValueType, value);

    IMacroRoutines& macros = MacroRoutines();
    IPlanRoutines& plans = PlanRoutines();
    // Type, technology and capabilities of the endpoint, looked up only where a step needs them.
    std::optional<std::optional<DB_Endpoint>> endpoint;
    // The outer optional tells whether the lookup was made, the inner one whether it found an
    // endpoint, so a failed lookup is not repeated.
    auto theEndpoint = [&]() -> const std::optional<DB_Endpoint>& {
        if (!endpoint) endpoint = FindCachedEndpoint(e);
        return *endpoint;
    };

    switch (ValueType) {
    case T::evtOn: {
        macros.ProcessEndpointSwitchTriggers(e, textAsInteger(value) > 0);
        // A delay of 90 seconds puts the timeout 90000 / MSecsPerDay days from now; switching off
        // removes it. Setting the same on value again returned earlier, so it does not extend the
        // time. Endpoints with ecAutoOff get no timeout here.
        int64_t autoOff = GetEndpointValueInteger(e, T::evtAutoOff);
        if (autoOff > 0 && theEndpoint() && !(theEndpoint()->Capabilities & ecAutoOff)) {
            // A delay stored before such delays were refused never ends.
            if (textAsInteger(value) >= 1 && autoOffFits(autoOff))
                SetEndpointValueDateTime(
                    e, T::evtOffTimeout,
                    DateTimeToDBDateTime(TDateTime(DataNowUTC().Value + double(autoOff) * 1000 / MSecsPerDay)));
            else
                RemoveEndpointValue(e, T::evtOffTimeout);
        }
        plans.HitPlanUpdateForEndpoint(e);
        break;
    }
    case T::evtDim:
    case T::evtPosition:
        plans.HitPlanUpdateForEndpoint(e);
        break;
    case T::evtLightLevel: {
        auto level = int32_t(StrToIntDef(value, 0));
        macros.ProcessLightLevelTriggers(e, level);
        plans.RefreshLightSensorImages(e, level);
        break;
    }
    case T::evtMeasuredTemperatureC:
        plans.RefreshTemperatureLabels(e);
        break;
    case T::evtThermostatMode:
    case T::evtThermostatFanMode:
    case T::evtThermostatDesiredTempC:
        plans.RefreshThermostatLabels(e);
        break;
    case T::evtHumidityPercentage:
        plans.RefreshHumidityLabels(e);
        break;
    case T::evtDigitalPortValue: {
        plans.HitPlanUpdateForEndpoint(e);
        // Only bits that changed fire, with inputs numbered from 1. From 5 (101) to 6 (110), input
        // 2 fires its on trigger and then input 1 its off trigger. Bits above the lowest 32 are
        // ignored.
        uint64_t before = uint64_t(textAsInteger(old)), after = uint64_t(textAsInteger(value));
        for (int bit = 0; bit < 32; ++bit)
            if ((after & ~before) >> bit & 1) macros.ProcessDigitalInputOnTriggers(e, bit + 1);
        for (int bit = 0; bit < 32; ++bit)
            if ((before & ~after) >> bit & 1) macros.ProcessDigitalInputOffTriggers(e, bit + 1);
        break;
    }
    case T::evtDoorLockState:
        plans.HitPlanUpdateForEndpoint(e);
        break;
    case T::evtAlarmPartitionState: {
        int32_t before = partitionState(old), after = partitionState(value);
        // Labels follow every changed text, the triggers only the transitions chosen by
        // firesPartitionTriggers.
        plans.RefreshPartitionLabels(e, after);
        if (firesPartitionTriggers(before, after)) macros.ProcessPartitionStateTriggers(e, after);
        break;
    }
    case T::evtIASZoneState:
        plans.HitPlanUpdateForEndpoint(e);
        macros.ProcessIASZoneTriggers(e, textAsInteger(value) > 0);
        break;
    default:
        break;
    }

    if (ValueType == T::evtMeasuredTemperatureC) copyToDependents(e, value);

    // A newly assigned source hands over its current temperature at once instead of at its next
    // change. Setting it as a measured temperature applies this endpoint's offset and runs the
    // reactions to a new reading. Source 0 removes the old reading.
    if (ValueType == T::evtDataSourceEndpoint && theEndpoint() &&
        (theEndpoint()->EndpointType == etThermostat || theEndpoint()->EndpointType == etTemperatureSensor)) {
        int64_t source = textAsInteger(value);
        if (source == 0)
            RemoveEndpointValue(e, T::evtMeasuredTemperatureC);
        else
            SetEndpointValueDouble(e, T::evtMeasuredTemperatureC,
                                   GetEndpointValueDouble(int32_t(source), T::evtMeasuredTemperatureC));
    }

    // Only these four types run the control again; a changed margin takes effect with the next of
    // them.
    if (ValueType == T::evtMeasuredTemperatureC || ValueType == T::evtThermostatMode ||
        ValueType == T::evtThermostatFanMode || ValueType == T::evtThermostatDesiredTempC) {
        if (theEndpoint() && theEndpoint()->Technology == dtVirtual && theEndpoint()->EndpointType == etThermostat) {
            runVirtualThermostat(*theEndpoint());
            if (ValueType == T::evtThermostatFanMode) runVirtualThermostatFan(*theEndpoint());
        }
    }

    // Mode 0 is not recorded, so the last mode other than 0 survives while the thermostat is at 0.
    if (ValueType == T::evtThermostatMode && textAsInteger(value) != 0)
        SetEndpointValueStr(e, T::evtThermostatLastMode, value);
    return true;
}

bool SetEndpointValueInteger(int32_t EndpointID, EndpointValueType ValueType, int64_t Value) {
    return SetEndpointValueStr(EndpointID, ValueType, IntToStr(Value));
}

bool SetEndpointValueDouble(int32_t EndpointID, EndpointValueType ValueType, double Value) {
    return SetEndpointValueStr(EndpointID, ValueType, FloatToStrDot(Value));
}

bool SetEndpointValueBoolean(int32_t EndpointID, EndpointValueType ValueType, bool Value) {
    return SetEndpointValueInteger(EndpointID, ValueType, Value ? 1 : 0);
}

// Stored as TDateTime's count of days in decimal text, the form GetEndpointValueDateTime reads
// back.
bool SetEndpointValueDateTime(int32_t EndpointID, EndpointValueType ValueType, const DB_DateTime& Value) {
    return SetEndpointValueDouble(EndpointID, ValueType, DBDateTimeToDateTime(Value).Value);
}

// Returns false if the cache holds no such value. A removal starts no triggers, refreshes no
// labels and passes nothing on to dependents.
bool RemoveEndpointValue(int32_t EndpointID, EndpointValueType ValueType) {
    if (!find(EndpointID, ValueType)) return false;
    GetDatabase().ExecSQL("DELETE FROM EndpointValues WHERE EndpointID = ? AND ValueID = ?",
                          {EndpointID, EndpointValueTypeToDB(ValueType)});
    values().Main().Erase(keyOf(EndpointID, ValueType));
    return true;
}

// Drops the endpoint's rows from the cache only; nothing is deleted from the database here.
void RemoveEndpointValuesFromCache(int32_t EndpointID) {
    values().Main().EraseWithoutRenewal([&](const DB_EndpointValue& v) { return v.EndpointID == EndpointID; });
}

}  // namespace nc::data
