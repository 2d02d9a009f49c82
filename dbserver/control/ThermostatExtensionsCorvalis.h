#pragma once
// The maker's own thermostats.
#include "dbserver/control/ThermostatExtensions.h"

namespace nc {

// Heating only, 17 to 30 degrees in half degrees, no fan.
class TThermostatExtension2750 final : public TDefaultThermostatExtension {
public:
    std::string DeviceModel() const override { return "NCX-2750"; }
    TThermostatHelperData ThermostatData(const DB_Endpoint& Endpoint,
                                         const std::vector<DB_EndpointValue>& Values) const override;
};

// Auto, heat, cool and fan with an automatic or a high fan; 17 to 30 degrees in half degrees.
class TThermostatExtension2751 : public TDefaultThermostatExtension {
public:
    std::string DeviceModel() const override { return "NCX-2751"; }
    TThermostatHelperData ThermostatData(const DB_Endpoint& Endpoint,
                                         const std::vector<DB_EndpointValue>& Values) const override;
};

class TThermostatExtension2752 final : public TThermostatExtension2751 {
public:
    std::string DeviceModel() const override { return "NCX-2752"; }
};

void RegisterCorvalisThermostatExtensions(TThermostatExtensionRegistry& registry);

}  // namespace nc
