#pragma once
// What the database server asks of the device control bridge and the cloud synchronisation: the
// device commands behind the control service ("Control" + the operation's name, same arguments), the
// cloud platform's endpoint access checks, the start and stop of the cloud sync threads, and the
// thermostat extensions by device model. The built-in bridge answers every command with an exception
// until the bridge exists; tests put a fake in its place.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/generated/Records.h"
#include "model/generated/Services.h"

namespace nc {

// What a thermostat model supports, by thermostat mode code 0 to 5.
struct TThermostatHelperData {
    TSet<uint8_t, 256> Modes;
    bool ConfigurableHeatMode = false;
    std::array<TSet<uint8_t, 256>, 6> FanModes;
    TSet<uint8_t, 256> ModesWithSwingH;
    TSet<uint8_t, 256> ModesWithSwingV;
    TSet<uint8_t, 256> ModesWithTurbo;
    TSet<uint8_t, 256> ModesWithDisplayToggle;
    std::array<std::vector<double>, 6> AllowedSetpoints;  // empty: the mode has no set point
};

class TThermostatExtension {
public:
    virtual ~TThermostatExtension() = default;
    // The device model the extension serves; empty for the default one.
    virtual std::string DeviceModel() const = 0;
    // Values: the whole endpoint-value cache.
    virtual TThermostatHelperData ThermostatData(const DB_Endpoint& Endpoint,
                                                 const std::vector<DB_EndpointValue>& Values) const = 0;
};

// The device commands come from the control service's operations (IDeviceControlCommands, generated
// from model/schema/controlservice.schema). Each raises "The command is not valid for the specified
// device technology" for a technology it does not serve; false means the device did not confirm.
// ControlEnumShellyDevices lists at most 22 devices and raises "Shelly.EnumerateDevices() failed" when
// no answer arrives.
class IDeviceControlBridge : public IDeviceControlCommands {
public:
    virtual ~IDeviceControlBridge() = default;

    // Cloud synchronisation threads: started once after the web services, stopped (and waited for)
    // at service stop.
    virtual void StartStratolabSync() = 0;
    virtual void StopStratolabSync() = 0;

    // Whether the cloud platform lets the holder of a user access token read or operate an endpoint.
    virtual bool StratolabCanReadEndpoint(const std::string& AccessToken, int32_t EndpointID) = 0;
    virtual bool StratolabCanOperateEndpoint(const std::string& AccessToken, int32_t EndpointID) = 0;
    virtual void VerifyStratolabEndpointAccess(const std::string& AccessToken, int32_t EndpointID, bool& CanRead,
                                               bool& CanOperate) = 0;

    // The extension registered for the model (ASCII letters compared without regard to case), else
    // the default one; never fails.
    virtual const TThermostatExtension& FindThermostatExtension(const std::string& DeviceModel) = 0;
};

IDeviceControlBridge& DeviceControlBridge();
// Tests replace the bridge; nullptr restores the built-in one.
void SetDeviceControlBridge(IDeviceControlBridge* bridge);

}  // namespace nc
