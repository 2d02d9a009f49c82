/*
 * Turns each call into a JSON request for the platform and its reply back into records. A method
 * chains its parameters onto a TRequest, which writes them straight into text, and passes that
 * text with the operation's name to the inherited ExecuteMethodText. Operations with a result hand
 * the reply to a static reader, which picks out the result member and converts it; the others drop
 * the reply. Apart from this, static helpers check a server name and build the service address
 * from it, and they need no proxy object.
 */
#include "dbserver/control/PinwheelInterfaceServiceProxy.h"

#include <arpa/inet.h>

#include <cctype>

#include "dbserver/control/PinwheelJson.h"
#include "foundation/ServiceSocket.h"

namespace nc {

namespace {

// The request object's text: members in the order added.
class TRequest {
public:
    // Returns the object itself so that calls can be chained: ("a", 1)("b", true) followed by
    // Text() gives {"a":1,"b":true}. The order of the calls is the order in the text, and first_
    // keeps the comma away from the first member.
    template <class T>
    TRequest& operator()(const char* name, const T& value) {
        AppendPinwheelMember(text_, first_, name, value);
        return *this;
    }
    // Moves the text out and closes the object, so it may be called once, as the last step. It
    // returns by value, so the text outlives the temporary TRequest of a chain.
    std::string Text() { return std::move(text_) + "}"; }

private:
    std::string text_ = "{";
    bool first_ = true;
};

// For "GetEndpointPermissions" this looks up "GetEndpointPermissionsResult". The pointer refers
// into reply, so reply must outlive its use.
const TJsonNode* result(const TJsonNode& reply, const std::string& operation) {
    return TJSONSerializer::FindChildNode(reply, operation + "Result");
}

bool validHostName(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    // Counts the characters since the last dot. The loop runs one position past the end so that
    // the last label is checked like the others. In "ab.c" the check at i = 2 covers "ab" and the
    // one at i = 4 covers "c"; "ab." fails because its last label is empty. Testing for 0 first
    // also keeps host[i - 1] from being read at i = 0.
    size_t label = 0;
    for (size_t i = 0; i <= host.size(); ++i) {
        if (i == host.size() || host[i] == '.') {
            // Labels of 1 to 63 characters that neither begin nor end with a hyphen.
            if (label == 0 || label > 63 || host[i - 1] == '-' || host[i - label] == '-') return false;
            label = 0;
        } else if (std::isalnum(static_cast<unsigned char>(host[i])) || host[i] == '-') {
            ++label;
        } else {
            return false;
        }
    }
    return true;
}

bool validPort(const std::string& port) {
    if (port.empty() || port.size() > 5) return false;
    // The cast is needed because isdigit is undefined for negative char values, which bytes above
    // 127 can be.
    for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    // Cannot overflow or throw: the text is one to five digits by now, at most 99999. Leading
    // zeros are accepted, so "00080" is port 80.
    const int value = std::stoi(port);
    return value >= 1 && value <= 65535;
}

}  // namespace

PinwheelInterfaceServiceProxy::PinwheelInterfaceServiceProxy(std::string url)
    : TJSonWebServiceClientProxy(std::move(url), ConfiguredPeerListeners()) {
    // Replaces the limit inherited from the base class before any request is made.
    MaxReplySize = kMaxReplySize;
}

std::string PinwheelInterfaceServiceProxy::ServiceURL(const std::string& ServerName) {
    // Joins the parts without checking, so the name should have passed ValidServerName first. A
    // port in the name, such as ":8443", lands between host and path as needed.
    return "https://" + ServerName + kServicePath;
}

bool PinwheelInterfaceServiceProxy::ValidServerName(const std::string& ServerName) {
    std::string host = ServerName, port;
    // The bracketed form is handled first because its address contains colons, which the search
    // for a port further down would cut at.
    if (!host.empty() && host[0] == '[') {
        const size_t close = host.find(']');
        if (close == std::string::npos) return false;
        if (close + 1 < host.size()) {
            if (host[close + 1] != ':') return false;
            port = host.substr(close + 2);
            if (!validPort(port)) return false;
        }
        in6_addr address;
        // For "[::1]" close is 4, so the three characters "::1" are parsed. Only the verdict
        // counts and the parsed address is dropped; "[]" gives an empty text and fails.
        return inet_pton(AF_INET6, host.substr(1, close - 1).c_str(), &address) == 1;
    }
    // Everything after the first colon must be a port, so an IPv6 address without brackets is
    // refused: "fe80::1" would need ":1" to be a number.
    const size_t colon = host.find(':');
    if (colon != std::string::npos) {
        port = host.substr(colon + 1);
        host.resize(colon);
        if (!validPort(port)) return false;
    }
    return validHostName(host);  // dotted IPv4 addresses are host names of digits
}

// The operation has no parameters but still sends an object, an empty one. The reply is dropped,
// so a normal return is all the caller learns.
void PinwheelInterfaceServiceProxy::Ping() { ExecuteMethodText("Ping", "{}"); }

void PinwheelInterfaceServiceProxy::UpdateControllerData(const std::string& accessToken,
                                                         const PinwheelGatewayInfo& gatewayInfo,
                                                         const std::vector<DeviceDataPacketDevice>& devices,
                                                         bool updateDevices, bool updateEndpoints, bool updateStatus) {
    ExecuteMethodText("UpdateControllerData", TRequest()("accessToken", accessToken)("gatewayInfo", gatewayInfo)(
                                                  "devices", devices)("updateDevices", updateDevices)(
                                                  "updateEndpoints", updateEndpoints)("updateStatus", updateStatus)
                                                  .Text());
}

void PinwheelInterfaceServiceProxy::RespondCommand(const std::string& accessToken, const DeviceCommandResponse& response) {
    ExecuteMethodText("RespondCommand", TRequest()("accessToken", accessToken)("response", response).Text());
}

std::vector<PinwheelInterfaceCommand> PinwheelInterfaceServiceProxy::RetrievePendingCommands(
    const std::string& accessToken, int32_t timeoutSeconds) {
    // timeoutSeconds is only a member of the request, for the platform to apply; no local time
    // limit is set from it here.
    return ReadPendingCommands(ExecuteMethodText(
        "RetrievePendingCommands", TRequest()("accessToken", accessToken)("timeoutSeconds", timeoutSeconds).Text()));
}

std::vector<PinwheelInterfaceCommand> PinwheelInterfaceServiceProxy::ReadPendingCommands(const TJsonNode& reply) {
    // Converts at most the first kMaxCommandsPerPoll entries, in the order of the reply. A result
    // that is neither null nor an array raises an exception.
    return ReadPinwheel<std::vector<PinwheelInterfaceCommand>>(result(reply, "RetrievePendingCommands"),
                                                               kMaxCommandsPerPoll);
}

std::vector<PinwheelInterfaceEndpointPermission> PinwheelInterfaceServiceProxy::ReadEndpointPermissions(
    const TJsonNode& reply) {
    // Unlike the pending commands, this list is read without a limit on its entries.
    return ReadPinwheel<std::vector<PinwheelInterfaceEndpointPermission>>(result(reply, "GetEndpointPermissions"));
}

void PinwheelInterfaceServiceProxy::StorePowerMeteringData_ActiveApparent(
    const std::string& accessToken, const std::string& deviceAddress, const std::string& endpointAddress,
    const std::vector<Pinwheel_EndpointMeteringValue_ActiveApparent>& meteringValues) {
    // An empty meteringValues is still sent, as an empty array.
    ExecuteMethodText("StorePowerMeteringData_ActiveApparent",
                      TRequest()("accessToken", accessToken)("deviceAddress", deviceAddress)(
                          "endpointAddress", endpointAddress)("meteringValues", meteringValues)
                          .Text());
}

void PinwheelInterfaceServiceProxy::StorePowerMeteringData_ActiveReactive(
    const std::string& accessToken, const std::string& deviceAddress, const std::string& endpointAddress,
    const std::vector<Pinwheel_EndpointMeteringValue_ActiveReactive>& meteringValues) {
    ExecuteMethodText("StorePowerMeteringData_ActiveReactive",
                      TRequest()("accessToken", accessToken)("deviceAddress", deviceAddress)(
                          "endpointAddress", endpointAddress)("meteringValues", meteringValues)
                          .Text());
}

void PinwheelInterfaceServiceProxy::CloseAlarm(const std::string& accessToken, const PinwheelInterfaceAlarm& alarm) {
    ExecuteMethodText("CloseAlarm", TRequest()("accessToken", accessToken)("alarm", alarm).Text());
}

void PinwheelInterfaceServiceProxy::CreateAlarm(const std::string& accessToken, const PinwheelInterfaceAlarm& alarm,
                                                bool closeExistingSameType) {
    // closeExistingSameType is passed on for the platform to act on; no CloseAlarm call is made
    // here.
    ExecuteMethodText("CreateAlarm", TRequest()("accessToken", accessToken)("alarm", alarm)(
                                         "closeExistingSameType", closeExistingSameType)
                                         .Text());
}

std::vector<PinwheelInterfaceEndpointPermission> PinwheelInterfaceServiceProxy::GetEndpointPermissions(
    const std::string& accessToken, const std::string& userAccessToken, const std::string& deviceAddress,
    const std::string& endpointAddress) {
    // The two tokens travel as separate members and are both plain strings, so swapping them would
    // still compile.
    return ReadEndpointPermissions(ExecuteMethodText(
        "GetEndpointPermissions", TRequest()("accessToken", accessToken)("userAccessToken", userAccessToken)(
                                      "deviceAddress", deviceAddress)("endpointAddress", endpointAddress)
                                      .Text()));
}

}  // namespace nc
