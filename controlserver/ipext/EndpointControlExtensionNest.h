#pragma once
// The extension of a Nest thermostat ("NT-TH-01"), reached through the relay on the maker's cloud
// portal with the device's "AccessToken" parameter; the endpoint's DeviceAddress is the thermostat's
// serial number. It keeps the endpoint's values in step with the thermostat (Nest is read at most
// every 120 s) and carries out mode and set-point commands. A failure disconnects; the next Work
// connects again at once, and a failed connection is tried again after RetryMs.
#include <memory>
#include <optional>

#include "controlserver/ipext/ControlServerExtensions.h"
#include "controlserver/ipext/NestThermostat.h"

namespace nc {

class TNestControl final : public TThermostatControlExtension {
public:
    static constexpr const char* Model = "NT-TH-01";
    static constexpr int64_t RetryMs = 300000;
    static constexpr double LimitMinC = 9, LimitMaxC = 32;

    TNestControl(TExtensionHost& Host, const DB_Endpoint& Endpoint, const DB_Device& Device);
    ~TNestControl() override;
    std::string DeviceModel() const override { return Model; }
    void Start() override;
    bool Work() override;
    int64_t NextWorkAt() const override;

    void SetDesiredTemperature(double Value) override;
    void SetMode(int32_t Value) override;
    void SetFanMode(int32_t Value) override;

private:
    void Connect();
    void Synchronise();
    // Runs a command; a failure is logged, disconnects and is raised again.
    template <class F>
    void Command(F&& Body);

    int64_t FNextRetry = 0;
    // What was last written to the endpoint; none before the first write.
    std::optional<TNestThermostatMode> FMode;
    std::optional<TNestThermostatFanMode> FFanMode;
    std::optional<double> FMeasuredTemp, FDesiredTemp, FDesiredTempHi, FDesiredTempLo;
    uint32_t FCapabilities = 0;
    std::unique_ptr<TNestThermostat> FThermostat;
};

}  // namespace nc
