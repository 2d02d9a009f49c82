#pragma once
// What the cloud sync and the cloud commands make of the home's records, without any I/O: which
// devices and endpoints the platform sees, their packets and live status, the platform's alarm
// types for a device alarm, the metering records, and the mode maps between the platform and the
// data model. Plain functions and one immutable builder; any thread.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dbserver/control/DeviceControlBridge.h"
#include "dbserver/control/PinwheelTypes.h"
#include "model/generated/Records.h"

namespace nc {

// What the gateway reports as its own firmware.
inline constexpr const char* kPinwheelGatewayFirmware = "1.4.1";

// Endpoint test: a type the platform takes (appliance, dimmer, light sensor, colour dimmer, curtain,
// thermostat, camera, temperature sensor, power meter, IAS zone) and a description other than "N/A"
// in any letter case.
bool IsUploadedEndpoint(const DB_Endpoint& Endpoint);
// SendControllerData's selection. Endpoints: those that pass the endpoint test. Devices: those not
// described "N/A" that own at least one of Endpoints. Then the endpoints whose device is selected.
std::vector<DB_Endpoint> SelectUploadedEndpoints(const std::vector<DB_Endpoint>& Endpoints);
std::vector<DB_Device> SelectUploadedDevices(const std::vector<DB_Device>& Devices,
                                             const std::vector<DB_Endpoint>& Endpoints);
std::vector<DB_Endpoint> EndpointsOfDevices(const std::vector<DB_Endpoint>& Endpoints,
                                            const std::vector<DB_Device>& Devices);

// The platform's type of an uploaded endpoint; none for a type it gets no packet of (a colour dimmer).
std::optional<CloudEndpointType> CloudTypeOf(int32_t EndpointType, bool DimmerDisabled);

// Data thermostat modes 0 (off) to 5 (fan) and the platform's; fan modes 1 (auto) to 4 (high).
ThermostatMode CloudThermostatMode(int64_t DataMode);
ThermostatFanMode CloudFanMode(int64_t DataFanMode);
int32_t DataThermostatMode(ThermostatMode Mode);
int32_t DataFanMode(ThermostatFanMode FanMode);
ThermostatOperatingParameters OperatingParametersOf(const TThermostatHelperData& Data);

// The platform's alarm types a device alarm opens and then closes, by its subtype.
struct TCloudAlarmTypes {
    std::vector<int32_t> Open, Close;
    friend bool operator==(const TCloudAlarmTypes&, const TCloudAlarmTypes&) = default;
};
TCloudAlarmTypes CloudAlarmTypes(int32_t AlarmSubType);

DateTimeDT ToDateTimeDT(const DB_DateTime& Value);
Pinwheel_EndpointMeteringValue_ActiveReactive ActiveReactiveValue(const DB_MeteringDataRow& Row);
Pinwheel_EndpointMeteringValue_ActiveApparent ActiveApparentValue(const DB_MeteringDataRow& Row);

// Access tokens in log lines: at most the first four characters (never more than half of them),
// then "…".
std::string MaskToken(std::string_view Token);
// Text with every occurrence of each non-empty token masked.
std::string ScrubTokens(std::string Text, std::initializer_list<std::string_view> Tokens);

// Packets of the uploaded endpoints and their status, from the lists as last read.
class TEndpointPacketBuilder {
public:
    using TThermostatLookup = std::function<const TThermostatExtension&(const std::string& DeviceModel)>;
    // Camera feed addresses by endpoint ID; asked only for cameras.
    using TFeedURL = std::function<std::string(int32_t EndpointID)>;

    // Endpoints: the uploaded ones (FEndpoints); Values: every endpoint value. Both must outlive
    // the builder.
    TEndpointPacketBuilder(const std::vector<DB_Endpoint>& Endpoints, const std::vector<DB_EndpointValue>& Values,
                           TThermostatLookup Thermostats, TFeedURL FeedURL);

    std::vector<DeviceDataPacketEndpoint> BuildEndpointPackets(int32_t DeviceID) const;
    DeviceDataPacketEndpointStatus BuildEndpointStatus(const DB_Endpoint& Endpoint, CloudEndpointType CloudType) const;

private:
    const std::vector<DB_EndpointValue>& valuesOf(int32_t EndpointID) const;

    const std::vector<DB_Endpoint>& endpoints_;
    const std::vector<DB_EndpointValue>& allValues_;
    TThermostatLookup thermostats_;
    TFeedURL feedURL_;
    std::unordered_map<int32_t, std::vector<const DB_Endpoint*>> byDevice_;
    std::unordered_map<int32_t, std::vector<DB_EndpointValue>> values_;
};

// One packet per device, in order, except virtual ones; FirmwareVersion from the first entry of
// the device, else "0.0.0.0".
std::vector<DeviceDataPacketDevice> BuildDevicePackets(const std::vector<DB_Device>& Devices,
                                                       const TEndpointPacketBuilder& Builder,
                                                       const std::vector<DB_FirmwareVersionEntry>& Firmware);

}  // namespace nc
