#pragma once
// What the technology drivers share: the conversions of command values to what devices take, and
// the factories of the six drivers (one source file each).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "dbserver/control/TechnologyDrivers.h"

namespace nc {

namespace driver {

// Values outside what the devices take are brought within it rather than cut to a byte.
inline int Percent(int32_t value) { return std::clamp(value, 0, 100); }
inline uint8_t ByteOf(int32_t value) { return uint8_t(std::clamp(value, 0, 255)); }

// Tenths of a second, rounded half to even.
inline int Tenths(double seconds) {
    const double t = std::nearbyint(seconds * 10.0);
    return int(std::clamp(t, 0.0, 65535.0));
}

// A set point whose integer part is this leaves the device's as it is.
inline bool DesiredTempUnchanged(double desiredTempC) { return std::trunc(desiredTempC) == -32768.0; }
inline constexpr int ThermostatUnchanged = 255;

// The confirmed command leaves the endpoint switched on.
inline TCommandResult TurnsOn(bool confirmed) { return TCommandResult(confirmed).Stores(EndpointValueType::evtOn, true); }

// The scene entries that concern an endpoint: those of enabled scenes that name it, in scene order,
// each with its scene.
std::vector<std::pair<const DB_Scene*, const DB_Scene_Endpoint*>> SceneEntriesOf(int32_t endpointID,
                                                                               const std::vector<DB_Scene>& scenes);

}  // namespace driver

std::unique_ptr<TTechnologyDriver> MakeVirtualDriver();
std::unique_ptr<TTechnologyDriver> MakeZigBeeHADriver();
std::unique_ptr<TTechnologyDriver> MakeNidoraZBDriver();
std::unique_ptr<TTechnologyDriver> MakeNidoraIPDriver();
std::unique_ptr<TTechnologyDriver> MakeShellyDriver();
std::unique_ptr<TTechnologyDriver> MakeGenericIPDriver();

}  // namespace nc
