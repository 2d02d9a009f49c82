#pragma once
// The extension of a Wi-Fi radio thermostat ("RT-CT-30"). The thermostat offers a small JSON
// interface over HTTP on its host (the endpoint's DeviceAddress, any port after a colon cut off), in
// degrees Fahrenheit. The extension reads its state every 20 s into the endpoint's values (degrees
// Celsius), keeps its clock set, and carries out mode, fan and set-point commands; a command the
// thermostat refuses raises, and a value is stored only once the thermostat confirmed it.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "controlserver/ipext/ControlServerExtensions.h"

namespace nc {

class THTTPClient;

class TCT30Control final : public TThermostatControlExtension {
public:
    static constexpr const char* Model = "RT-CT-30";
    static constexpr int64_t PollMs = 20000, RetryMs = 60000;
    // The thermostat's clock may be this far off before it is set.
    static constexpr int64_t ClockToleranceS = 180;

    TCT30Control(TExtensionHost& Host, const DB_Endpoint& Endpoint, const DB_Device& Device);
    ~TCT30Control() override;
    std::string DeviceModel() const override { return Model; }
    void Start() override;
    bool Work() override;
    int64_t NextWorkAt() const override { return FStatusTimeout; }

    void SetDesiredTemperature(double Value) override;
    void SetMode(int32_t Value) override;
    void SetFanMode(int32_t Value) override;

    const std::string& URL() const { return FURL; }

private:
    THTTPClient& Client();
    std::string Post(const std::string& Path, const std::string& Body);
    // POSTs and raises unless the thermostat answered with success.
    void PostConfirmed(const std::string& Path, const std::string& Body);
    void SendSetPoint(int ThermostatMode, double Value);
    void ApplyStatus(const std::map<std::string, std::string>& Status);
    void SetClockWhenOff(const std::map<std::string, std::string>& Status);

    std::string FURL;
    int FMode = 0;  // the thermostat's own mode: 0 off, 1 heat, 2 cool, 3 auto
    int64_t FStatusTimeout = 0;
    std::unique_ptr<THTTPClient> FHTTPClient;
};

// The flat form of a thermostat's JSON reply: nested names joined by "." ("time.day"), numbers and
// texts as their text. Raises when the text is no JSON object.
std::map<std::string, std::string> FlattenThermostatReply(const std::string& Body);
// Whether a thermostat's reply to a POST tells success ("success": 0, in any case).
bool ThermostatAnsweredSuccess(const std::string& Reply);

}  // namespace nc
