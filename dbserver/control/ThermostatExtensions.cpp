/*
 * Works out what a thermostat offers from the endpoint's capability bits and stored ranges, and
 * picks the extension that answers for a device model. The default answer turns the bits into
 * modes and fan speeds and passes the range values through SetpointList to get the set points. The
 * registry owns its extensions and lends out references, so it must outlive whoever holds one.
 * Nothing here takes a lock, so registering has to be finished before other threads look models
 * up.
 */
#include "dbserver/control/ThermostatExtensions.h"

#include <cmath>

#include "platform/SysUtils.h"

namespace nc {

namespace {

// The range 0 to 999 in steps of 1 just fits; 0 to 1000 would be 1001 values and gives an empty
// list.
inline constexpr size_t MaxSetpoints = 1000;

// The endpoint's own value of that type as a number; 0 when it has none or it is not one.
double valueOf(const DB_Endpoint& endpoint, const std::vector<DB_EndpointValue>& values, EndpointValueType type) {
    // The list may hold rows of other endpoints; the first row that fits decides, even when its
    // text is not a number.
    for (const DB_EndpointValue& v : values) {
        double number = 0;
        if (v.EndpointID == endpoint.EndpointID && v.ValueType == type) return TryStrToFloat(v.Value, number) ? number : 0;
    }
    return 0;
}

}  // namespace

std::vector<double> SetpointList(double min, double max, double step) {
    if (!std::isfinite(min) || !std::isfinite(max) || !std::isfinite(step) || step <= 0 || min > max) return {};
    // A bound that is a whole number of steps away is in the list, whatever the rounding of the division.
    const double steps = std::floor((max - min) / step + 1e-9);
    // Compared as a double, before the conversion to size_t: a tiny step can give a quotient no
    // integer type holds.
    if (steps + 1 > double(MaxSetpoints)) return {};
    std::vector<double> list;
    list.reserve(size_t(steps) + 1);
    // Each value is computed from min, so rounding does not add up: 17 to 30 by 0.5 gives 26 steps
    // and 27 values, the last exactly 30.
    for (size_t i = 0; i <= size_t(steps); ++i) list.push_back(min + double(i) * step);
    return list;
}

TThermostatHelperData TDefaultThermostatExtension::ThermostatData(const DB_Endpoint& Endpoint,
                                                                  const std::vector<DB_EndpointValue>& Values) const {
    TThermostatHelperData data;
    const uint32_t caps = Endpoint.Capabilities;
    data.Modes.Include(tmOff);
    const std::pair<uint32_t, uint8_t> modeBits[] = {{ecThermostatCool, tmCool}, {ecThermostatHeat, tmHeat},
                                                    {ecThermostatAuto, tmAuto}, {ecThermostatDry, tmDry},
                                                    {ecThermostatFan, tmFan}};
    for (auto [bit, mode] : modeBits)
        if (caps & bit) data.Modes.Include(mode);
    data.ConfigurableHeatMode = false;
    TSet<uint8_t, 256> fans;
    const std::pair<uint32_t, uint8_t> fanBits[] = {{ecThermostatFanAuto, tfmAuto}, {ecThermostatFan1, tfmLow},
                                                   {ecThermostatFan2, tfmMid}, {ecThermostatFan3, tfmHigh}};
    for (auto [bit, fan] : fanBits)
        if (caps & bit) fans.Include(fan);
    // Relies on tmAuto to tmFan being consecutive numbers; modes the endpoint lacks get the fan
    // speeds too.
    for (uint8_t mode = tmAuto; mode <= tmFan; ++mode) data.FanModes[mode] = fans;
    const auto cool = SetpointList(valueOf(Endpoint, Values, EndpointValueType::evtThermostatCoolMinC),
                                   valueOf(Endpoint, Values, EndpointValueType::evtThermostatCoolMaxC));
    const auto heat = SetpointList(valueOf(Endpoint, Values, EndpointValueType::evtThermostatHeatMinC),
                                   valueOf(Endpoint, Values, EndpointValueType::evtThermostatHeatMaxC));
    // Auto and dry share the cooling range; fan mode gets no set points.
    for (uint8_t mode : {uint8_t(tmAuto), uint8_t(tmCool), uint8_t(tmDry)})
        if (data.Modes.Contains(mode)) data.AllowedSetpoints[mode] = cool;
    if (data.Modes.Contains(tmHeat)) data.AllowedSetpoints[tmHeat] = heat;
    return data;
}

void TThermostatExtensionRegistry::RegisterThermostatExtension(std::unique_ptr<TThermostatExtension> extension) {
    extensions_.push_back(std::move(extension));
}

const TThermostatExtension& TThermostatExtensionRegistry::FindThermostatExtension(const std::string& DeviceModel) const {
    if (!DeviceModel.empty())
        for (const auto& extension : extensions_)
            if (SameText(extension->DeviceModel(), DeviceModel)) return *extension;
    return default_;
}

}  // namespace nc
