#include "dbserver/data/EndpointValues.h"

#include <gtest/gtest.h>

#include "DataLayerFixture.h"
#include "dbserver/data/DatabaseSchema.h"
#include "dbserver/data/Endpoints.h"
#include "platform/Process.h"
#include "tests/support/TestThread.h"

namespace nc::test {
namespace {

using T = EndpointValueType;
using Calls = std::vector<std::string>;

class EndpointValuesTest : public DataLayerTest {
protected:
    void SetUp() override {
        DataLayerTest::SetUp();
        useFakes();
        device_ = addDevice(dtNidoraZB);
        virtualDevice_ = addDevice(dtVirtual, "VIRTUAL", "V1");
    }
    // The calls with "E" standing for the endpoint's id.
    static Calls calls(const std::vector<std::string>& formats, int32_t e) {
        Calls result;
        for (std::string s : formats) {
            if (auto at = s.find('E'); at != std::string::npos) s.replace(at, 1, std::to_string(e));
            result.push_back(s);
        }
        return result;
    }
    static uint32_t status(uint32_t cooling, uint32_t heating, uint32_t fan) { return cooling | heating << 3 | fan << 6; }

    int32_t device_ = 0, virtualDevice_ = 0;
};

TEST_F(EndpointValuesTest, TheSameTextAgainDoesNothing) {
    int32_t e = addEndpoint(device_, etAppliance);
    EXPECT_TRUE(data::SetEndpointValueStr(e, T::evtOn, "1"));
    log_.take();
    int32_t serial = GetEndpointValuesUpdateSerial();
    EXPECT_FALSE(data::SetEndpointValueStr(e, T::evtOn, "1"));
    EXPECT_FALSE(data::SetEndpointValueBoolean(e, T::evtOn, true));
    EXPECT_EQ(GetEndpointValuesUpdateSerial(), serial);
    EXPECT_TRUE(log_.calls.empty());
    // Texts compare exactly.
    EXPECT_TRUE(data::SetEndpointValueStr(e, T::evtOn, "01"));
}

TEST_F(EndpointValuesTest, SideEffectsByValueType) {
    struct Case {
        T type;
        const char* value;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {T::evtOn, "1", {"Switch E true", "HitPlan E"}},
        {T::evtOn, "0", {"Switch E false", "HitPlan E"}},
        {T::evtDim, "40", {"HitPlan E"}},
        {T::evtPosition, "3", {"HitPlan E"}},
        {T::evtLightLevel, "120", {"LightLevel E 120", "LightSensorImages E 120"}},
        {T::evtMeasuredTemperatureC, "20", {"TemperatureLabels E"}},
        {T::evtThermostatMode, "2", {"ThermostatLabels E"}},
        {T::evtThermostatFanMode, "1", {"ThermostatLabels E"}},
        {T::evtThermostatDesiredTempC, "21", {"ThermostatLabels E"}},
        {T::evtHumidityPercentage, "40", {"HumidityLabels E"}},
        {T::evtDoorLockState, "1", {"HitPlan E"}},
        {T::evtIASZoneState, "1", {"HitPlan E", "IASZone E true"}},
        {T::evtIASZoneState, "0", {"HitPlan E", "IASZone E false"}},
        {T::evtAutoOff, "30", {}},
        {T::evtValuePair3, "x", {}},
    };
    for (const Case& c : cases) {
        int32_t e = addEndpoint(device_, etAppliance);
        SCOPED_TRACE(std::string(EnumName(c.type)) + " " + c.value);
        int32_t serial = GetEndpointValuesUpdateSerial();
        EXPECT_TRUE(data::SetEndpointValueStr(e, c.type, c.value));
        EXPECT_NE(GetEndpointValuesUpdateSerial(), serial);
        EXPECT_EQ(log_.take(), calls(c.calls, e));
        EXPECT_EQ(data::GetEndpointValueStr(e, c.type), c.value);
        EXPECT_EQ(count("SELECT COUNT(*) FROM EndpointValues WHERE EndpointID = ? AND ValueID = ? AND Value = ?",
                        {e, EndpointValueTypeToDB(c.type), c.value}),
                  1);
    }
}

TEST_F(EndpointValuesTest, DigitalInputBitsFireOnBeforeOffInRisingOrder) {
    int32_t e = addEndpoint(device_, etDigitalInput);
    data::SetEndpointValueInteger(e, T::evtDigitalPortValue, 5);
    EXPECT_EQ(log_.take(), calls({"HitPlan E", "DIOn E 1", "DIOn E 3"}, e));
    data::SetEndpointValueInteger(e, T::evtDigitalPortValue, 6);
    EXPECT_EQ(log_.take(), calls({"HitPlan E", "DIOn E 2", "DIOff E 1"}, e));
    data::SetEndpointValueInteger(e, T::evtDigitalPortValue, 0x80000000LL);
    EXPECT_EQ(log_.take(), calls({"HitPlan E", "DIOn E 32", "DIOff E 2", "DIOff E 3"}, e));
}

TEST_F(EndpointValuesTest, PartitionTriggersFireOnTheirTransitionsOnly) {
    struct Case {
        int before, after;
        bool fires;
    };
    for (const Case& c : {Case{4, 3, false}, Case{4, 1, true}, Case{2, 1, false}, Case{0, 2, true}, Case{3, 0, true},
                          Case{1, 4, true}, Case{0, 4, true}, Case{4, 0, true}, Case{3, 4, true}, Case{2, 3, false}}) {
        SCOPED_TRACE(std::to_string(c.before) + " to " + std::to_string(c.after));
        int32_t e = addEndpoint(device_, etAlarmController);
        data::SetEndpointValueInteger(e, T::evtAlarmPartitionState, c.before);
        log_.take();
        data::SetEndpointValueInteger(e, T::evtAlarmPartitionState, c.after);
        Calls expected = calls({"PartitionLabels E " + std::to_string(c.after)}, e);
        if (c.fires) expected.push_back(calls({"Partition E " + std::to_string(c.after)}, e)[0]);
        EXPECT_EQ(log_.take(), expected);
    }
    // The first state counts as coming from disarmed.
    int32_t e = addEndpoint(device_, etAlarmController);
    data::SetEndpointValueInteger(e, T::evtAlarmPartitionState, 0);
    EXPECT_EQ(log_.take(), calls({"PartitionLabels E 0"}, e));
    EXPECT_THROW(data::SetEndpointValueInteger(e, T::evtAlarmPartitionState, 7), Exception);
}

TEST_F(EndpointValuesTest, TemperatureOffsetsAndDependents) {
    int32_t source = addEndpoint(device_, etTemperatureSensor);
    int32_t dependent = addEndpoint(device_, etThermostat);
    int32_t second = addEndpoint(device_, etTemperatureSensor);
    data::SetEndpointValueDouble(source, T::evtTemperatureOffset, -1.5);
    data::SetEndpointValueDouble(dependent, T::evtTemperatureOffset, 0.5);
    data::SetEndpointValueInteger(dependent, T::evtDataSourceEndpoint, source);
    data::SetEndpointValueInteger(second, T::evtDataSourceEndpoint, dependent);

    data::SetEndpointValueStr(source, T::evtMeasuredTemperatureC, "21.50");
    EXPECT_EQ(data::GetEndpointValueStr(source, T::evtMeasuredTemperatureC), "20");
    EXPECT_EQ(data::GetEndpointValueStr(dependent, T::evtMeasuredTemperatureC), "20.5");
    EXPECT_EQ(data::GetEndpointValueStr(second, T::evtMeasuredTemperatureC), "20.5");

    // Naming a data source copies its temperature at once (with the own offset); 0 drops it.
    int32_t late = addEndpoint(device_, etThermostat);
    data::SetEndpointValueDouble(late, T::evtTemperatureOffset, 1);
    data::SetEndpointValueInteger(late, T::evtDataSourceEndpoint, source);
    EXPECT_EQ(data::GetEndpointValueStr(late, T::evtMeasuredTemperatureC), "21");
    data::SetEndpointValueInteger(late, T::evtDataSourceEndpoint, 0);
    EXPECT_FALSE(data::EndpointHasValue(late, T::evtMeasuredTemperatureC));
    // Only thermostats and temperature sensors take it over.
    int32_t lamp = addEndpoint(device_, etAppliance);
    data::SetEndpointValueInteger(lamp, T::evtDataSourceEndpoint, source);
    EXPECT_FALSE(data::EndpointHasValue(lamp, T::evtMeasuredTemperatureC));
}

TEST_F(EndpointValuesTest, DataSourcesInACircleStop) {
    int32_t a = addEndpoint(device_, etTemperatureSensor);
    int32_t b = addEndpoint(device_, etTemperatureSensor);
    int32_t self = addEndpoint(device_, etTemperatureSensor);
    data::SetEndpointValueDouble(a, T::evtTemperatureOffset, 1);
    data::SetEndpointValueDouble(b, T::evtTemperatureOffset, 1);
    data::SetEndpointValueDouble(self, T::evtTemperatureOffset, 1);
    data::SetEndpointValueInteger(a, T::evtDataSourceEndpoint, b);
    data::SetEndpointValueInteger(b, T::evtDataSourceEndpoint, a);
    data::SetEndpointValueInteger(self, T::evtDataSourceEndpoint, self);

    data::SetEndpointValueStr(a, T::evtMeasuredTemperatureC, "10");
    EXPECT_EQ(data::GetEndpointValueStr(a, T::evtMeasuredTemperatureC), "11");
    EXPECT_EQ(data::GetEndpointValueStr(b, T::evtMeasuredTemperatureC), "12");
    data::SetEndpointValueStr(self, T::evtMeasuredTemperatureC, "10");
    EXPECT_EQ(data::GetEndpointValueStr(self, T::evtMeasuredTemperatureC), "11");
}

TEST_F(EndpointValuesTest, SwitchingOnSetsTheAutoOffDeadline) {
    int32_t e = addEndpoint(device_, etAppliance, ecOnOff);
    int32_t ownAutoOff = addEndpoint(device_, etAppliance, ecOnOff | ecAutoOff);
    int32_t noAutoOff = addEndpoint(device_, etAppliance, ecOnOff);
    for (int32_t id : {e, ownAutoOff}) data::SetEndpointValueInteger(id, T::evtAutoOff, 300);

    data::SetEndpointValueBoolean(e, T::evtOn, true);
    EXPECT_EQ(data::GetEndpointValueDateTime(e, T::evtOffTimeout), DateTimeToDBDateTime(TDateTime(now_.Value + 300.0 / 86400)));
    data::SetEndpointValueBoolean(e, T::evtOn, false);
    EXPECT_FALSE(data::EndpointHasValue(e, T::evtOffTimeout));

    // A device that switches itself off, or no delay: no deadline.
    for (int32_t id : {ownAutoOff, noAutoOff}) {
        data::SetEndpointValueBoolean(id, T::evtOn, true);
        EXPECT_FALSE(data::EndpointHasValue(id, T::evtOffTimeout));
    }
}

TEST_F(EndpointValuesTest, TheVirtualThermostatWithinAndBeyondItsMargin) {
    enum Mode { Off = 0, Auto = 1, Heat = 2, Cool = 3 };
    struct Case {
        const char* name;
        int mode;
        uint32_t capabilities;
        const char* measured;
        std::vector<int> macros;
        uint32_t status;
    };
    // Desired 21, margin 0.5; macros: off 1, heat above 2, heat below 3, cool above 4, cool below 5.
    const std::vector<Case> cases = {
        {"heat below", Heat, ecThermostatHeat, "20.4", {3}, status(0, 1, 0)},
        {"heat at the lower edge", Heat, ecThermostatHeat, "20.5", {}, status(0, 0, 0)},
        {"heat at the upper edge", Heat, ecThermostatHeat, "21.5", {}, status(0, 0, 0)},
        {"heat above", Heat, ecThermostatHeat, "21.6", {2}, status(0, 0, 0)},
        {"heat without capability", Heat, ecThermostatCool, "15", {}, status(0, 0, 0)},
        {"cool above", Cool, ecThermostatCool, "21.6", {4}, status(1, 0, 0)},
        {"cool below", Cool, ecThermostatCool, "20.4", {5}, status(0, 0, 0)},
        {"auto above", Auto, ecThermostatAuto, "22", {2, 4}, status(1, 0, 0)},
        {"auto below", Auto, ecThermostatAuto, "20", {5, 3}, status(0, 1, 0)},
        {"off", Off, ecThermostatOff | ecThermostatFan1, "30", {1}, status(0, 0, 0)},
        {"fan mode 3 shows fan 2", Heat, ecThermostatHeat | ecThermostatFan2, "20", {3}, status(0, 1, 2)},
        {"fan without fan capability", Heat, ecThermostatHeat, "20", {3}, status(0, 1, 0)},
    };
    const std::pair<T, int> assignments[] = {{T::evtVTOffMacro, 1},       {T::evtVTHeatMacroAbove, 2},
                                             {T::evtVTHeatMacroBelow, 3}, {T::evtVTCoolMacroAbove, 4},
                                             {T::evtVTCoolMacroBelow, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t e = addEndpoint(virtualDevice_, etThermostat, c.capabilities);
        for (const auto& [type, macro] : assignments) data::SetEndpointValueInteger(e, type, macro);
        data::SetEndpointValueStr(e, T::evtVTMarginC, "0.5");
        data::SetEndpointValueStr(e, T::evtThermostatDesiredTempC, "21");
        data::SetEndpointValueInteger(e, T::evtThermostatFanMode, 3);
        data::SetEndpointValueInteger(e, T::evtThermostatMode, c.mode);
        data::SetEndpointValueInteger(e, T::evtThermostatDetailedStatus, 0);
        log_.take();

        data::SetEndpointValueStr(e, T::evtMeasuredTemperatureC, c.measured);
        Calls expected = calls({"TemperatureLabels E"}, e);
        for (int macro : c.macros) expected.push_back("StartMacro " + std::to_string(macro));
        EXPECT_EQ(log_.take(), expected);
        EXPECT_EQ(data::GetEndpointValueInteger(e, T::evtThermostatDetailedStatus), c.status);
    }
}

TEST_F(EndpointValuesTest, TheVirtualThermostatFanAndItsFailures) {
    int32_t e = addEndpoint(virtualDevice_, etThermostat, ecThermostatHeat | ecThermostatFan1 | ecThermostatFanAuto);
    data::SetEndpointValueInteger(e, T::evtVTFanMacroLow, 6);
    data::SetEndpointValueInteger(e, T::evtVTFanMacroAuto, 9);
    data::SetEndpointValueInteger(e, T::evtVTFanMacroHi, 8);
    data::SetEndpointValueInteger(e, T::evtThermostatMode, tmHeat);
    log_.take();
    data::SetEndpointValueInteger(e, T::evtThermostatFanMode, 2);
    EXPECT_EQ(log_.take(), calls({"ThermostatLabels E", "StartMacro 6"}, e));
    data::SetEndpointValueInteger(e, T::evtThermostatFanMode, 4);  // no capability for high
    EXPECT_EQ(log_.take(), calls({"ThermostatLabels E"}, e));
    data::SetEndpointValueInteger(e, T::evtThermostatFanMode, 1);
    EXPECT_EQ(log_.take(), calls({"ThermostatLabels E", "StartMacro 9"}, e));
    // Only virtual thermostats run.
    int32_t real = addEndpoint(device_, etThermostat, ecThermostatHeat | ecThermostatFan1);
    data::SetEndpointValueInteger(real, T::evtVTFanMacroLow, 6);
    data::SetEndpointValueInteger(real, T::evtThermostatFanMode, 2);
    EXPECT_FALSE(data::EndpointHasValue(real, T::evtThermostatDetailedStatus));

    // A macro that still runs fails the write.
    macros_.running = {6};
    try {
        data::SetEndpointValueInteger(e, T::evtThermostatFanMode, 2);
        ADD_FAILURE();
    } catch (const Exception& ex) {
        EXPECT_EQ(ex.Message(), "The macro is already running");
    }
}

TEST_F(EndpointValuesTest, TheLastModeKeepsTheLastModeThatWasNotOff) {
    int32_t e = addEndpoint(device_, etThermostat);
    data::SetEndpointValueInteger(e, T::evtThermostatMode, 3);
    EXPECT_EQ(data::GetEndpointValueInteger(e, T::evtThermostatLastMode), 3);
    data::SetEndpointValueInteger(e, T::evtThermostatMode, 0);
    EXPECT_EQ(data::GetEndpointValueInteger(e, T::evtThermostatLastMode), 3);
}

TEST_F(EndpointValuesTest, TypedReadsAndRemoval) {
    int32_t e = addEndpoint(device_, etAppliance);
    data::SetEndpointValueStr(e, T::evtValuePair1, "12.5");
    data::SetEndpointValueStr(e, T::evtValuePair2, "abc");
    data::SetEndpointValueInteger(e, T::evtValuePair3, -9000000000LL);
    EXPECT_EQ(data::GetEndpointValueInteger(e, T::evtValuePair1), 0);
    EXPECT_EQ(data::GetEndpointValueDouble(e, T::evtValuePair1), 12.5);
    EXPECT_EQ(data::GetEndpointValueDouble(e, T::evtValuePair2), 0);
    EXPECT_EQ(data::GetEndpointValueInteger(e, T::evtValuePair3), -9000000000LL);
    EXPECT_TRUE(data::GetEndpointValueBoolean(e, T::evtValuePair3));
    EXPECT_FALSE(data::GetEndpointValueBoolean(e, T::evtValuePair4));
    EXPECT_EQ(data::GetEndpointValueStr(e, T::evtValuePair4), "");
    DB_DateTime when = DateTimeToDBDateTime(EncodeDateTime({2023, 7, 1, 8, 30, 15, 0}));
    data::SetEndpointValueDateTime(e, T::evtValuePair5, when);
    EXPECT_EQ(data::GetEndpointValueDateTime(e, T::evtValuePair5), when);
    EXPECT_THROW(data::SetEndpointValueDateTime(e, T::evtValuePair6, DB_DateTime{}), EConvertError);
    data::SetEndpointValueDouble(e, T::evtValuePair6, 1.0 / 3);
    EXPECT_EQ(data::GetEndpointValueStr(e, T::evtValuePair6), "0.3333333333");

    int32_t serial = GetEndpointValuesUpdateSerial();
    EXPECT_FALSE(data::RemoveEndpointValue(e, T::evtValuePair4));
    EXPECT_EQ(GetEndpointValuesUpdateSerial(), serial);
    EXPECT_TRUE(data::RemoveEndpointValue(e, T::evtValuePair2));
    EXPECT_NE(GetEndpointValuesUpdateSerial(), serial);
    EXPECT_EQ(count("SELECT COUNT(*) FROM EndpointValues WHERE ValueID = ?", {EndpointValueTypeToDB(T::evtValuePair2)}), 0);

    // The cache holds what the table holds, in its order.
    std::vector<DB_EndpointValue> cached = data::GetEndpointValues();
    CloseDatabase();
    EXPECT_EQ(data::GetEndpointValues(), cached);
}

// Another program writes the file with the sqlite3 shell and then moves the serial, as every
// writer of the suite does after its commit.
void storeElsewhere(int32_t endpointID, T type, const std::string& value) {
    TCaptureResult r = RunCapture({"/usr/bin/sqlite3", "-bail", MainDatabaseFileName(),
                                   fmt::format("UPDATE EndpointValues SET Value = '{}' WHERE EndpointID = {} AND ValueID = {}",
                                               value, endpointID, EndpointValueTypeToDB(type))},
                                  30000);
    ASSERT_EQ(r.exitCode, 0) << r.error << r.output;
}

TEST_F(EndpointValuesTest, AValueStoredByAnotherProgramIsSeenOnceTheSerialMoves) {
    int32_t a = addEndpoint(device_, etDimmer), b = addEndpoint(device_, etDimmer);
    data::SetEndpointValueStr(a, T::evtDim, "10");
    data::SetEndpointValueStr(b, T::evtDim, "20");

    storeElsewhere(a, T::evtDim, "11");
    // This program's own stores take their serial as their own and load nothing.
    data::SetEndpointValueStr(b, T::evtDim, "21");
    EXPECT_EQ(data::GetEndpointValueStr(a, T::evtDim), "10");
    RenewEndpointValuesUpdateSerial();
    EXPECT_EQ(data::GetEndpointValueStr(a, T::evtDim), "11");
    EXPECT_EQ(data::GetEndpointValueStr(b, T::evtDim), "21");

    // The other program moves the serial while this one's transaction runs: after the commit the
    // cache still loads what the other stored, although it took its own renewal as its own.
    storeElsewhere(a, T::evtDim, "12");
    RunInTransaction([&] {
        data::SetEndpointValueStr(b, T::evtDim, "22");
        test::TTestThread([] { RenewEndpointValuesUpdateSerial(); }).join();
    });
    EXPECT_EQ(data::GetEndpointValueStr(a, T::evtDim), "12");
    EXPECT_EQ(data::GetEndpointValueStr(b, T::evtDim), "22");

    // Without another writer the commit keeps the cache.
    storeElsewhere(a, T::evtDim, "13");
    RunInTransaction([&] { data::SetEndpointValueStr(b, T::evtDim, "23"); });
    EXPECT_EQ(data::GetEndpointValueStr(a, T::evtDim), "12");
}

TEST_F(EndpointValuesTest, LookUpsHoldAfterValuesAndEndpointsAreRemoved) {
    std::vector<int32_t> endpoints;
    for (int i = 0; i < 4; ++i) {
        endpoints.push_back(addEndpoint(device_, etDimmer, 0, std::to_string(i + 1)));
        data::SetEndpointValueInteger(endpoints.back(), T::evtDim, 10 + i);
        data::SetEndpointValueInteger(endpoints.back(), T::evtPosition, 20 + i);
    }
    EXPECT_TRUE(data::RemoveEndpointValue(endpoints[0], T::evtDim));
    data::DeleteEndpoint(endpoints[1]);
    const struct {
        int32_t endpoint;
        T type;
        const char* value;
    } expected[] = {
        {endpoints[0], T::evtDim, ""},       {endpoints[0], T::evtPosition, "20"},
        {endpoints[1], T::evtDim, ""},       {endpoints[1], T::evtPosition, ""},
        {endpoints[2], T::evtDim, "12"},     {endpoints[2], T::evtPosition, "22"},
        {endpoints[3], T::evtDim, "13"},     {endpoints[3], T::evtPosition, "23"},
    };
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const auto& x : expected) {
            EXPECT_EQ(data::GetEndpointValueStr(x.endpoint, x.type), x.value) << x.endpoint << " " << EnumName(x.type);
            EXPECT_EQ(data::EndpointHasValue(x.endpoint, x.type), *x.value != 0);
        }
    };
    check("in the cache");
    // A value stored after the removals is found and kept in order, and a store changes only its own.
    EXPECT_TRUE(data::SetEndpointValueInteger(endpoints[0], T::evtDim, 30));
    EXPECT_FALSE(data::SetEndpointValueInteger(endpoints[3], T::evtDim, 13));
    EXPECT_EQ(data::GetEndpointValues().back(), (DB_EndpointValue{endpoints[0], T::evtDim, "30"}));
    std::vector<DB_EndpointValue> cached = data::GetEndpointValues();
    CloseDatabase();
    EXPECT_EQ(data::GetEndpointValues(), cached);
    data::RemoveEndpointValue(endpoints[0], T::evtDim);
    check("loaded again");
}

TEST_F(EndpointValuesTest, AnUnknownStoredValueTypeRaisesWhenLoading) {
    db().ExecSQL("INSERT INTO EndpointValues (EndpointID, ValueID, Value) VALUES (1, 14, 'x')");
    CloseDatabase();
    try {
        data::GetEndpointValues();
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot convert integer value \"14\" to enumeration EndpointValueType");
    }
}

}  // namespace
}  // namespace nc::test
