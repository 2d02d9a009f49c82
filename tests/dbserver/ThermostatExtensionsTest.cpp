/*
 * Checks which modes, fan speeds, set-points and extras a thermostat extension reports for an
 * endpoint. Small helpers build an endpoint with its capability bits and parameters, plus the
 * stored value rows, and the results are compared with exact sets and lists. The tests go from the
 * bare set-point list builder, through lookup by model name, to the default extension, which works
 * from capabilities and stored ranges, and then to models that bring their own tables. The last
 * test runs one extension over a table of codecs, with the codec number passed as an endpoint
 * parameter. Each test builds its own registry or extension, so no state passes between them and
 * their order is free.
 */
#include "dbserver/control/ThermostatExtensions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dbserver/control/StandardThermostatExtensions.h"
#include "dbserver/control/ThermostatExtensionsKMX.h"

namespace nc::test {
namespace {

using TModes = TSet<uint8_t, 256>;

// The default id 7 has to agree with the endpoint number in the value rows, because a row carrying
// another number is not counted for this endpoint.
DB_Endpoint thermostat(uint32_t capabilities, int32_t id = 7, std::vector<DB_ValuePair> parameters = {}) {
    DB_Endpoint e;
    e.EndpointID = id;
    e.EndpointType = etThermostat;
    e.Capabilities = capabilities;
    e.Parameters = std::move(parameters);
    return e;
}

DB_EndpointValue value(int32_t endpoint, EndpointValueType type, const std::string& text) {
    return DB_EndpointValue{endpoint, type, text};
}

// Each entry is computed as min + i * step instead of by repeated addition, so rounding does not
// build up. The 1e-9 slack keeps the upper bound in the list if rounding lands just above it.
// Results are compared with exact equality, which works for steps of 1 and 0.5 because both are
// exact in binary.
std::vector<double> range(double min, double max, double step = 1) {
    std::vector<double> v;
    for (int i = 0; min + i * step <= max + 1e-9; ++i) v.push_back(min + i * step);
    return v;
}

TEST(ThermostatExtensions, SetpointListsStayFiniteAndSmall) {
    EXPECT_EQ(SetpointList(18, 26), range(18, 26));
    // Both ends count: (30 - 17) / 0.5 = 26 steps, hence 27 values.
    EXPECT_EQ(SetpointList(17, 30, 0.5).size(), 27u);
    EXPECT_EQ(SetpointList(20, 20), std::vector<double>{20});
    EXPECT_TRUE(SetpointList(26, 18).empty());
    // An absurd stored range gives nothing rather than a list that exhausts memory.
    EXPECT_TRUE(SetpointList(-1e12, 1e12).empty());
    // Pins the size limit: 0 to 999 makes 1000 values and is accepted, while one more value turns
    // the whole result empty instead of cutting it short.
    EXPECT_EQ(SetpointList(0, 999).size(), 1000u);
    EXPECT_TRUE(SetpointList(0, 1000).empty());
    // NaN compares false with everything, so a plain min > max test would let it through.
    EXPECT_TRUE(SetpointList(std::numeric_limits<double>::quiet_NaN(), 30).empty());
    EXPECT_TRUE(SetpointList(10, std::numeric_limits<double>::infinity()).empty());
    // A zero step would never reach the maximum.
    EXPECT_TRUE(SetpointList(10, 20, 0).empty());
}

TEST(ThermostatExtensions, RegistryFindsModelsWithoutRegardToTheCaseOfLetters) {
    TStandardThermostatExtensions registry;
    EXPECT_EQ(registry.FindThermostatExtension("kmx-5210").DeviceModel(), "KMX-5210");
    // The model name alone could come from a differently typed object, so the cast also confirms
    // the concrete class; it yields null on a mismatch.
    EXPECT_NE(dynamic_cast<const TThermostatExtension5210*>(&registry.FindThermostatExtension("kmx-5210")), nullptr);
    EXPECT_EQ(registry.FindThermostatExtension("Ncx-2860").DeviceModel(), "NCX-2860");
    EXPECT_EQ(registry.FindThermostatExtension("NCX-2752").DeviceModel(), "NCX-2752");
    // Only letter case is forgiven. An underscore or a trailing space makes a different name, and
    // the lookup then returns an extension whose model name is empty.
    for (const char* other : {"KMX-9999", "", "KMX_5210", "KMX-5210 "})
        EXPECT_EQ(registry.FindThermostatExtension(other).DeviceModel(), "") << other;
    // The lookup returns a reference, so it needs something to refer to even when nothing has been
    // registered.
    const TThermostatExtensionRegistry empty;
    EXPECT_EQ(empty.FindThermostatExtension("KMX-5210").DeviceModel(), "");
}

TEST(ThermostatExtensions, DefaultAnswerFollowsCapabilitiesAndTheEndpointsOwnRange) {
    const TDefaultThermostatExtension extension;
    const DB_Endpoint e = thermostat(ecThermostatCool | ecThermostatHeat | ecThermostatFanAuto);
    const std::vector<DB_EndpointValue> values{
        value(7, EndpointValueType::evtThermostatCoolMinC, "18"), value(7, EndpointValueType::evtThermostatCoolMaxC, "26"),
        value(8, EndpointValueType::evtThermostatHeatMinC, "5"),  // another endpoint's
        value(8, EndpointValueType::evtThermostatHeatMaxC, "25")};
    const TThermostatHelperData d = extension.ThermostatData(e, values);
    EXPECT_EQ(d.Modes, (TModes{tmOff, tmHeat, tmCool}));
    EXPECT_FALSE(d.ConfigurableHeatMode);
    // The automatic fan bit applies to the running modes only; off gets no fan speeds.
    EXPECT_TRUE(d.FanModes[tmOff].Empty());
    EXPECT_EQ(d.FanModes[tmHeat], TModes{tfmAuto});
    EXPECT_EQ(d.FanModes[tmCool], TModes{tfmAuto});
    EXPECT_EQ(d.AllowedSetpoints[tmCool], range(18, 26));
    // The heat range is not the endpoint's: both bounds count as 0.
    EXPECT_EQ(d.AllowedSetpoints[tmHeat], std::vector<double>{0});
    EXPECT_TRUE(d.AllowedSetpoints[tmAuto].empty());
    EXPECT_TRUE(d.ModesWithSwingH.Empty() && d.ModesWithTurbo.Empty() && d.ModesWithDisplayToggle.Empty());

    const uint32_t all = ecThermostatCool | ecThermostatHeat | ecThermostatAuto | ecThermostatDry | ecThermostatFan;
    const TThermostatHelperData every = extension.ThermostatData(thermostat(all), values);
    EXPECT_EQ(every.Modes, (TModes{tmOff, tmAuto, tmHeat, tmCool, tmDry, tmFan}));
    // Dry has no rows of its own here and takes the cool range, 18 to 26.
    EXPECT_EQ(every.AllowedSetpoints[tmDry], range(18, 26));
    EXPECT_TRUE(every.AllowedSetpoints[tmFan].empty());
}

TEST(ThermostatExtensions, KMXModels) {
    TStandardThermostatExtensions registry;
    const DB_Endpoint e = thermostat(ecThermostatCool | ecThermostatHeat | ecThermostatFanAuto);
    for (const char* model : {"KMX-5210", "KMX-5220", "KMX-5230", "KMX-5340", "KMX-5350", "KMX-5460"}) {
        SCOPED_TRACE(model);
        // No stored values are passed, so the set-points found below come from the model itself.
        const TThermostatHelperData d = registry.FindThermostatExtension(model).ThermostatData(e, {});
        const TModes allFans{tfmAuto, tfmLow, tfmMid, tfmHigh};
        EXPECT_EQ(d.FanModes[tmHeat], allFans);
        EXPECT_EQ(d.FanModes[tmCool], allFans);
        // The endpoint lacks the fan capability, yet the fan entry is filled: these tables are not
        // filtered by Modes.
        EXPECT_EQ(d.FanModes[tmFan], allFans);
        EXPECT_TRUE(d.FanModes[tmAuto].Empty() && d.FanModes[tmDry].Empty());
        for (uint8_t mode : {uint8_t(tmAuto), uint8_t(tmHeat), uint8_t(tmCool), uint8_t(tmDry)})
            EXPECT_EQ(d.AllowedSetpoints[mode], range(17, 30));
        // The 5350 cools only, whatever its capability bits say.
        EXPECT_EQ(d.Modes.Contains(tmHeat), std::string(model) != "KMX-5350");
    }
}

TEST(ThermostatExtensions, TheMakersOwnModels) {
    TStandardThermostatExtensions registry;
    // With every capability bit set, any mode absent from the result was withheld by the model.
    const DB_Endpoint e = thermostat(0xFFFFFFFF);
    const TThermostatHelperData heatOnly = registry.FindThermostatExtension("NCX-2750").ThermostatData(e, {});
    EXPECT_EQ(heatOnly.Modes, (TModes{tmOff, tmHeat}));
    EXPECT_EQ(heatOnly.AllowedSetpoints[tmHeat].size(), 27u);
    EXPECT_EQ(heatOnly.AllowedSetpoints[tmHeat].front(), 17);
    EXPECT_EQ(heatOnly.AllowedSetpoints[tmHeat][1], 17.5);
    EXPECT_EQ(heatOnly.AllowedSetpoints[tmHeat].back(), 30);
    for (const auto& fans : heatOnly.FanModes) EXPECT_TRUE(fans.Empty());
    for (const char* model : {"NCX-2751", "NCX-2752"}) {
        const TThermostatHelperData d = registry.FindThermostatExtension(model).ThermostatData(e, {});
        EXPECT_EQ(d.Modes, (TModes{tmOff, tmAuto, tmHeat, tmCool, tmFan}));
        for (uint8_t mode : {uint8_t(tmAuto), uint8_t(tmHeat), uint8_t(tmCool), uint8_t(tmFan)})
            EXPECT_EQ(d.FanModes[mode], (TModes{tfmAuto, tfmHigh}));
        EXPECT_EQ(d.AllowedSetpoints[tmCool], range(17, 30, 0.5));
        EXPECT_TRUE(d.AllowedSetpoints[tmFan].empty());
    }
}

// The cooling bridge, codec by codec: what the air conditioner of each infrared codec offers.
TEST(ThermostatExtensions, CoolBridgeCodecs) {
    // One row of expectations per codec. Setpoints says only which modes have a non-empty list;
    // the exact values are compared just for cool and, when AutoMax is not 0, for auto.
    struct TCodec {
        int Codec;
        TModes FanModes;  // modes with all four fan speeds
        bool SwingV, Display;
        TModes Turbo;
        TModes Setpoints;      // modes with a set-point list
        int Min, Max;          // of the cool list
        int AutoMin, AutoMax;  // of the auto list, when there is one
    };
    const TModes hcf{tmHeat, tmCool, tmFan};
    const TModes ahcf{tmAuto, tmHeat, tmCool, tmFan};
    const TModes ahcdf{tmAuto, tmHeat, tmCool, tmDry, tmFan};
    const TModes five = ahcdf;
    const TCodec codecs[] = {
        {1, hcf, true, true, five, {tmAuto, tmHeat, tmCool, tmDry}, 17, 30, 17, 30},
        {10, ahcf, false, false, {tmAuto, tmHeat, tmCool}, {tmAuto, tmHeat, tmCool, tmDry}, 18, 30, 18, 30},
        {12, ahcf, false, false, {tmAuto, tmHeat, tmCool}, {tmAuto, tmHeat, tmCool, tmDry}, 18, 30, 18, 30},
        {13, ahcf, false, false, {tmAuto, tmHeat, tmCool}, {tmAuto, tmHeat, tmCool, tmDry}, 18, 30, 18, 30},
        {20, ahcf, false, false, {tmHeat, tmCool}, {tmHeat, tmCool, tmDry, tmFan}, 16, 30, 0, 0},
        {30, ahcdf, false, false, {}, {tmHeat, tmCool, tmDry}, 16, 30, 0, 0},
        {40, ahcf, false, false, {tmCool, tmDry, tmFan}, {tmHeat, tmCool}, 18, 32, 0, 0},
        {50, ahcf, false, false, {tmHeat, tmCool, tmDry, tmFan}, {tmAuto, tmHeat, tmCool}, 16, 31, 21, 25},
        {51, ahcf, false, false, {}, {tmHeat, tmCool}, 16, 31, 0, 0},
        {60, ahcdf, false, false, {tmHeat, tmCool}, {tmHeat, tmCool}, 18, 30, 0, 0},
        {70, ahcf, true, false, {tmHeat, tmCool}, {tmAuto, tmHeat, tmCool, tmDry}, 18, 30, 18, 30},
        {71, ahcdf, false, false, {tmHeat, tmCool, tmDry}, {tmAuto, tmHeat, tmCool, tmDry}, 16, 30, 16, 30},
        {80, ahcdf, true, false, {tmHeat, tmCool}, {tmHeat, tmCool, tmDry}, 16, 32, 0, 0},
        {90, ahcdf, false, false, {tmAuto, tmCool, tmFan}, {tmAuto, tmHeat, tmCool, tmDry}, 18, 30, 18, 30},
        {100, hcf, false, false, {}, {tmAuto, tmHeat, tmCool, tmDry}, 16, 30, 16, 30},
        {110, ahcf, false, false, {tmAuto, tmHeat, tmCool}, {tmAuto, tmHeat, tmCool, tmDry}, 17, 30, 17, 30},
        {111, ahcf, false, false, {tmAuto, tmHeat, tmCool}, {tmAuto, tmHeat, tmCool, tmDry}, 17, 30, 17, 30},
        {120, ahcf, false, false, {}, {tmAuto, tmHeat, tmCool, tmDry}, 16, 30, 16, 30},
        {130, ahcf, false, false, {}, {tmAuto, tmHeat, tmCool, tmDry}, 18, 32, 18, 32},
        {140, ahcdf, false, false, {}, {tmHeat, tmCool, tmDry}, 16, 30, 0, 0},
        {150, ahcdf, false, false, {}, {tmAuto, tmHeat, tmCool, tmDry}, 16, 32, 16, 32},
    };
    const TThermostatExtensionCoolBridge bridge;
    const TModes allFans{tfmAuto, tfmLow, tfmMid, tfmHigh};
    for (const TCodec& c : codecs) {
        SCOPED_TRACE("codec " + std::to_string(c.Codec));
        // The codec number travels as text in the endpoint's parameters. Only the heat and cool
        // bits are set, so Modes stays the same for all rows even where the fan and set-point
        // tables cover more modes.
        const DB_Endpoint e = thermostat(ecThermostatCool | ecThermostatHeat, 7, {{"CodecType", std::to_string(c.Codec)}});
        const TThermostatHelperData d = bridge.ThermostatData(e, {});
        EXPECT_TRUE(d.ConfigurableHeatMode);
        EXPECT_EQ(d.Modes, (TModes{tmOff, tmHeat, tmCool}));  // still the capability bits'
        // Counting from tmOff to tmFan relies on the mode constants being consecutive in that
        // span. No row lists tmOff, so off must have neither fans nor set-points. The cast to int
        // prints a number instead of a character on failure.
        for (uint8_t mode = tmOff; mode <= tmFan; ++mode) {
            EXPECT_EQ(d.FanModes[mode], c.FanModes.Contains(mode) ? allFans : TModes{}) << int(mode);
            EXPECT_EQ(!d.AllowedSetpoints[mode].empty(), c.Setpoints.Contains(mode)) << int(mode);
        }
        EXPECT_EQ(d.ModesWithSwingH, five);
        EXPECT_EQ(d.ModesWithSwingV, c.SwingV ? five : TModes{});
        EXPECT_EQ(d.ModesWithDisplayToggle, c.Display ? five : TModes{});
        EXPECT_EQ(d.ModesWithTurbo, c.Turbo);
        EXPECT_EQ(d.AllowedSetpoints[tmCool], range(c.Min, c.Max));
        // Codec 50 shows why auto has its own bounds: cool runs from 16 to 31, auto only from 21
        // to 25. Rows with 0 were already checked for an empty auto list in the loop above.
        if (c.AutoMax) {
            EXPECT_EQ(d.AllowedSetpoints[tmAuto], range(c.AutoMin, c.AutoMax));
        }
    }
    // Codec 60 heats from 16, its other modes start at 18; codec 50's auto mode is narrower.
    const DB_Endpoint codec60 = thermostat(0, 7, {{"CodecType", "60"}});
    // No capability bits are set here, and the heat list is still filled.
    EXPECT_EQ(bridge.ThermostatData(codec60, {}).AllowedSetpoints[tmHeat], range(16, 30));
    const DB_Endpoint noCodec = thermostat(0);
    // An endpoint without the parameter is treated as codec 1. Among the rows above only codecs 1
    // and 100 lack fan speeds in auto, so an empty set tells this fallback from most others.
    EXPECT_TRUE(bridge.ThermostatData(noCodec, {}).FanModes[tmAuto].Empty());  // codec 1: no auto fan
}

}  // namespace
}  // namespace nc::test
