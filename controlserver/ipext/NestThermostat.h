#pragma once
// A Nest thermostat as the relay on the maker's cloud portal shows it: its state, read at most every
// RefreshMs, and its mode and temperatures set. The access token goes to the relay only: no message
// this object raises carries it. Used by one thread at a time; every call may wait on the relay.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controlserver/ipext/ControlServerExtensions.h"

namespace nc {

class NestService_ClientProxy;

enum TNestThermostatMode { ntmOff, ntmHeat, ntmCool, ntmHeatCool };
enum TNestThermostatFanMode { nfmOn, nfmAuto };

struct TNextThermostatEntry {
    std::string SerialNumber;
    std::string Description;
};

// "off", "heat", "cool", "heat-cool".
std::string NestModeText(TNestThermostatMode Mode);

class TNestThermostat {
public:
    static constexpr int64_t RefreshMs = 120000;

    TNestThermostat(IClock& Clock, const TExtensionSettings& Settings, std::shared_ptr<TAbortSignal> Abort);
    ~TNestThermostat();
    TNestThermostat(const TNestThermostat&) = delete;
    TNestThermostat& operator=(const TNestThermostat&) = delete;

    // Reads the root document once; raises on failure.
    void Connect();
    void Disconnect() { FActive = false; }
    bool Active() const { return FActive; }
    void SetActive(bool Value) { Value ? Connect() : Disconnect(); }

    const std::string& AccessToken() const { return FAccessToken; }
    void SetAccessToken(const std::string& Value);
    const std::string& SerialNumber() const { return FSerialNumber; }
    void SetSerialNumber(const std::string& Value) { FSerialNumber = Value; }

    std::vector<TNextThermostatEntry> EnumThermostats();
    std::string GetLoginURL(const std::string& ClientID, const std::string& State) const;
    std::string GetAccessToken(const std::string& AuthorizationCode, const std::string& ClientID,
                               const std::string& ClientSecret);

    // Each read refreshes first when RefreshMs have passed; a value Nest did not send is none.
    bool CanHeat();
    bool CanCool();
    bool HasFan() const { return false; }
    std::optional<double> AmbientTemp();
    std::optional<double> DesiredTemp();
    std::optional<double> DesiredTempLo();
    std::optional<double> DesiredTempHi();
    std::optional<TNestThermostatMode> Mode();
    std::optional<TNestThermostatFanMode> FanMode();

    void SetMode(TNestThermostatMode AMode);
    void SetDesiredTemp(double Temp);
    void SetDesiredTempRange(double TempLo, double TempHi);
    void SetFanMode(TNestThermostatFanMode) {}

    // The tick of the next refresh; how many refreshes there were.
    int64_t NextCheck() const { return FNextCheck; }
    uint64_t Refreshes() const { return refreshes_; }

private:
    void RequireActive() const;
    void Refresh();
    template <class T>
    const T& Fresh(const T& Field) {
        Refresh();
        return Field;
    }
    std::string ThermostatPath() const;
    // Runs a relay call; a failure raises without the token in its message, as does an error Nest
    // reported in its JSON answer.
    template <class F>
    std::string Relay(F&& Call);

    IClock& clock_;
    bool FActive = false;
    std::optional<double> FAmbientTemp, FDesiredTemp, FDesiredTempLo, FDesiredTempHi;
    bool FCanHeat = false, FCanCool = false, FHasFan = false;
    int64_t FNextCheck = 0;
    std::optional<TNestThermostatMode> FMode;
    std::optional<TNestThermostatFanMode> FFanMode;
    std::string FSerialNumber, FAccessToken;
    std::string loginHost_;
    std::unique_ptr<NestService_ClientProxy> FProxy;
    uint64_t refreshes_ = 0;
};

}  // namespace nc
