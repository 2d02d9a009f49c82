/*
 * Answers for thermostats whose modes come from the capability bits while fan speeds and set
 * points come from fixed rules. The overrides start from the default answer and then replace the
 * parts the bits cannot tell. For the cooling bridge the codec number selects the rules, through
 * lists of codec numbers and the two set-point functions.
 */
#include "dbserver/control/ThermostatExtensionsKMX.h"

#include <algorithm>
#include <initializer_list>

#include "model/RecordHelpers.h"

namespace nc {

namespace {

using TModes = TSet<uint8_t, 256>;
const TModes AllFans{tfmAuto, tfmLow, tfmMid, tfmHigh};
const TModes FiveModes{tmAuto, tmHeat, tmCool, tmDry, tmFan};

bool among(int codec, std::initializer_list<int> codecs) {
    return std::find(codecs.begin(), codecs.end(), codec) != codecs.end();
}

// The lowest and highest set point a codec's air conditioner takes in a mode.
int maxSetpoint(int codec, uint8_t mode) {
    // Codecs are checked from the special to the general; one that no line names gets 30 as its
    // highest set point.
    if (among(codec, {40, 80, 130, 150})) return 32;
    if (codec == 50) return mode == tmAuto ? 25 : 31;
    if (codec == 51) return 31;
    return 30;
}
// Must stay at or below maxSetpoint for the same codec and mode, or SetpointList returns an empty
// list and the mode loses its set points.
int minSetpoint(int codec, uint8_t mode) {
    if (among(codec, {1, 110, 111})) return 17;
    if (among(codec, {10, 12, 13, 40, 70, 90, 130})) return 18;
    if (codec == 50) return mode == tmAuto ? 21 : 16;
    if (codec == 60) return mode == tmHeat ? 16 : 18;
    return 16;
}

}  // namespace

TThermostatHelperData TThermostatExtension5210::ThermostatData(const DB_Endpoint& Endpoint,
                                                               const std::vector<DB_EndpointValue>& Values) const {
    TThermostatHelperData data = TDefaultThermostatExtension::ThermostatData(Endpoint, Values);
    // The default answer gave the same fan speeds to auto and dry as well; clearing first leaves
    // those two without a choice.
    data.FanModes = {};
    for (uint8_t mode : {uint8_t(tmHeat), uint8_t(tmCool), uint8_t(tmFan)}) data.FanModes[mode] = AllFans;
    data.AllowedSetpoints = {};
    for (uint8_t mode : {uint8_t(tmAuto), uint8_t(tmHeat), uint8_t(tmCool), uint8_t(tmDry)})
        data.AllowedSetpoints[mode] = SetpointList(17, 30);
    return data;
}

TThermostatHelperData TThermostatExtension5350::ThermostatData(const DB_Endpoint& Endpoint,
                                                               const std::vector<DB_EndpointValue>& Values) const {
    TThermostatHelperData data = TThermostatExtension5210::ThermostatData(Endpoint, Values);
    // Only the mode is taken out; the fan speeds and set points stored under tmHeat stay in the
    // answer, so a caller has to look at Modes first.
    data.Modes.Exclude(tmHeat);
    return data;
}

TThermostatHelperData TThermostatExtensionCoolBridge::ThermostatData(const DB_Endpoint& Endpoint,
                                                                     const std::vector<DB_EndpointValue>& Values) const {
    TThermostatHelperData data = TDefaultThermostatExtension::ThermostatData(Endpoint, Values);
    const int c = GetValuePairInteger(Endpoint.Parameters, "CodecType", 1);
    data.ConfigurableHeatMode = true;

    // These are the modes that get fan speeds, a set apart from data.Modes, which still follows
    // the capability bits.
    TModes modes{tmHeat, tmCool, tmFan};
    if (!among(c, {1, 100})) modes.Include(tmAuto);
    if (!among(c, {1, 10, 12, 13, 20, 40, 50, 51, 70, 100, 110, 111, 120, 130})) modes.Include(tmDry);
    data.FanModes = {};
    for (uint8_t mode = tmOff; mode <= tmFan; ++mode)
        if (modes.Contains(mode)) data.FanModes[mode] = AllFans;

    data.ModesWithSwingH = FiveModes;
    data.ModesWithSwingV = among(c, {1, 70, 80}) ? FiveModes : TModes{};
    data.ModesWithTurbo = {};
    if (among(c, {1, 10, 12, 13, 90, 110, 111})) data.ModesWithTurbo.Include(tmAuto);
    if (among(c, {1, 10, 12, 13, 20, 50, 60, 70, 71, 80, 110, 111})) data.ModesWithTurbo.Include(tmHeat);
    if (among(c, {1, 10, 12, 13, 20, 40, 50, 60, 70, 71, 80, 90, 110, 111})) data.ModesWithTurbo.Include(tmCool);
    if (among(c, {1, 40, 50, 71})) data.ModesWithTurbo.Include(tmDry);
    if (among(c, {1, 40, 50, 90})) data.ModesWithTurbo.Include(tmFan);
    data.ModesWithDisplayToggle = c == 1 ? FiveModes : TModes{};

    // The modes that take a set point, again whatever data.Modes holds. Codec 20 is the one that
    // adds fan mode.
    TModes setpoints{tmHeat, tmCool};
    if (!among(c, {20, 30, 40, 51, 60, 80, 140})) setpoints.Include(tmAuto);
    if (!among(c, {40, 50, 51, 60})) setpoints.Include(tmDry);
    if (c == 20) setpoints.Include(tmFan);
    data.AllowedSetpoints = {};
    // Codec 50 shows the rules together: auto takes 21 to 25, heat and cool 16 to 31, and dry has
    // no list because the codec is among those left out above.
    for (uint8_t mode = tmAuto; mode <= tmFan; ++mode)
        if (setpoints.Contains(mode)) data.AllowedSetpoints[mode] = SetpointList(minSetpoint(c, mode), maxSetpoint(c, mode));
    return data;
}

void RegisterKMXThermostatExtensions(TThermostatExtensionRegistry& registry) {
    registry.RegisterThermostatExtension(std::make_unique<TThermostatExtension5210>());
    registry.RegisterThermostatExtension(std::make_unique<TThermostatExtension5220>());
    registry.RegisterThermostatExtension(std::make_unique<TThermostatExtension5230>());
    registry.RegisterThermostatExtension(std::make_unique<TThermostatExtension5340>());
    registry.RegisterThermostatExtension(std::make_unique<TThermostatExtension5350>());
    registry.RegisterThermostatExtension(std::make_unique<TThermostatExtension5460>());
    registry.RegisterThermostatExtension(std::make_unique<TThermostatExtensionCoolBridge>());
}

}  // namespace nc
