/*
 * Gives fixed answers for three thermostat models, whatever the endpoint's capability bits and
 * stored values say. Models that behave alike share one answer by inheritance and differ in the
 * model name the registry searches for.
 */
#include "dbserver/control/ThermostatExtensionsCorvalis.h"

namespace nc {

TThermostatHelperData TThermostatExtension2750::ThermostatData(const DB_Endpoint&,
                                                               const std::vector<DB_EndpointValue>&) const {
    TThermostatHelperData data;
    data.Modes = {tmOff, tmHeat};
    // 27 values: 17, 17.5 and so on up to 30.
    data.AllowedSetpoints[tmHeat] = SetpointList(17, 30, 0.5);
    return data;
}

TThermostatHelperData TThermostatExtension2751::ThermostatData(const DB_Endpoint&,
                                                               const std::vector<DB_EndpointValue>&) const {
    TThermostatHelperData data;
    data.Modes = {tmOff, tmAuto, tmHeat, tmCool, tmFan};
    for (uint8_t mode : {uint8_t(tmAuto), uint8_t(tmHeat), uint8_t(tmCool), uint8_t(tmFan)})
        data.FanModes[mode] = {tfmAuto, tfmHigh};
    // Fan mode has fan speeds but is left out here, so its set-point list stays empty.
    for (uint8_t mode : {uint8_t(tmAuto), uint8_t(tmHeat), uint8_t(tmCool)})
        data.AllowedSetpoints[mode] = SetpointList(17, 30, 0.5);
    return data;
}

void RegisterCorvalisThermostatExtensions(TThermostatExtensionRegistry& registry) {
    registry.RegisterThermostatExtension(std::make_unique<TThermostatExtension2750>());
    registry.RegisterThermostatExtension(std::make_unique<TThermostatExtension2751>());
    registry.RegisterThermostatExtension(std::make_unique<TThermostatExtension2752>());
}

}  // namespace nc
