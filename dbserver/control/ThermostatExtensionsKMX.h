#pragma once
// The KMX firm's thermostats and the maker's cooling bridge kit for that firm's air conditioners.
#include "dbserver/control/ThermostatExtensions.h"

namespace nc {

// Fan speeds in heat, cool and fan; 17 to 30 degrees in auto, heat, cool and dry.
class TThermostatExtension5210 : public TDefaultThermostatExtension {
public:
    std::string DeviceModel() const override { return "KMX-5210"; }
    TThermostatHelperData ThermostatData(const DB_Endpoint& Endpoint,
                                         const std::vector<DB_EndpointValue>& Values) const override;
};

class TThermostatExtension5220 final : public TThermostatExtension5210 {
public:
    std::string DeviceModel() const override { return "KMX-5220"; }
};
class TThermostatExtension5230 final : public TThermostatExtension5210 {
public:
    std::string DeviceModel() const override { return "KMX-5230"; }
};
class TThermostatExtension5340 final : public TThermostatExtension5210 {
public:
    std::string DeviceModel() const override { return "KMX-5340"; }
};
// Cooling only: never a heat mode, whatever its capability bits say.
class TThermostatExtension5350 final : public TThermostatExtension5210 {
public:
    std::string DeviceModel() const override { return "KMX-5350"; }
    TThermostatHelperData ThermostatData(const DB_Endpoint& Endpoint,
                                         const std::vector<DB_EndpointValue>& Values) const override;
};
class TThermostatExtension5460 final : public TThermostatExtension5210 {
public:
    std::string DeviceModel() const override { return "KMX-5460"; }
};

// The kit drives an air conditioner through the infrared codec named by the endpoint parameter
// "CodecType" (default 1); what the air conditioner offers depends on the codec.
class TThermostatExtensionCoolBridge final : public TDefaultThermostatExtension {
public:
    std::string DeviceModel() const override { return "NCX-2860"; }
    TThermostatHelperData ThermostatData(const DB_Endpoint& Endpoint,
                                         const std::vector<DB_EndpointValue>& Values) const override;
};

void RegisterKMXThermostatExtensions(TThermostatExtensionRegistry& registry);

}  // namespace nc
