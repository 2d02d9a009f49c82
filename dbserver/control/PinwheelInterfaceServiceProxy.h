#pragma once
// The client of the cloud platform's interface service: one method per operation, each a JSON POST
// to the service address followed by "/" and the operation's name, with one member per parameter
// in the operation's order, the result read from "<Operation>Result". The service is outside the
// suite. Used by one thread at a time; each call waits on the platform (or until the abort signal
// of its settings fires).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dbserver/control/PinwheelTypes.h"
#include "foundation/KVXWSJSon.h"

namespace nc {

class PinwheelInterfaceServiceProxy : public TJSonWebServiceClientProxy {
public:
    explicit PinwheelInterfaceServiceProxy(std::string url);

    // Replies are small; a larger one is refused.
    static constexpr int64_t kMaxReplySize = int64_t(4) << 20;
    // A poll answers at most this many commands; the rest stay with the platform.
    static constexpr size_t kMaxCommandsPerPoll = 1000;

    static constexpr const char* kServicePath = "/Services/Interfaces/PinwheelInterfaceService.svc";
    // "https://" + ServerName + kServicePath.
    static std::string ServiceURL(const std::string& ServerName);
    // A host name, an IPv4 address or a bracketed IPv6 address, with an optional ":port" (1 to
    // 65535); nothing else (no scheme, path, credentials or blanks).
    static bool ValidServerName(const std::string& ServerName);

    // The results of a reply: "<Operation>Result" (missing or null: none).
    static std::vector<PinwheelInterfaceCommand> ReadPendingCommands(const TJsonNode& reply);
    static std::vector<PinwheelInterfaceEndpointPermission> ReadEndpointPermissions(const TJsonNode& reply);

    void Ping();
    void UpdateControllerData(const std::string& accessToken, const PinwheelGatewayInfo& gatewayInfo,
                              const std::vector<DeviceDataPacketDevice>& devices, bool updateDevices,
                              bool updateEndpoints, bool updateStatus);
    void RespondCommand(const std::string& accessToken, const DeviceCommandResponse& response);
    // A null or missing result is an empty list.
    std::vector<PinwheelInterfaceCommand> RetrievePendingCommands(const std::string& accessToken,
                                                                  int32_t timeoutSeconds);
    void StorePowerMeteringData_ActiveApparent(const std::string& accessToken, const std::string& deviceAddress,
                                               const std::string& endpointAddress,
                                               const std::vector<Pinwheel_EndpointMeteringValue_ActiveApparent>& meteringValues);
    void StorePowerMeteringData_ActiveReactive(const std::string& accessToken, const std::string& deviceAddress,
                                               const std::string& endpointAddress,
                                               const std::vector<Pinwheel_EndpointMeteringValue_ActiveReactive>& meteringValues);
    void CloseAlarm(const std::string& accessToken, const PinwheelInterfaceAlarm& alarm);
    void CreateAlarm(const std::string& accessToken, const PinwheelInterfaceAlarm& alarm, bool closeExistingSameType);
    // A null or missing result is an empty list.
    std::vector<PinwheelInterfaceEndpointPermission> GetEndpointPermissions(const std::string& accessToken,
                                                                            const std::string& userAccessToken,
                                                                            const std::string& deviceAddress,
                                                                            const std::string& endpointAddress);
};

}  // namespace nc
