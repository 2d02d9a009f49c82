#pragma once
// What the database server asks of the device control bridge and the cloud synchronisation: the
// device commands behind the control service ("Control" + the operation's name, same arguments), the
// cloud platform's endpoint access checks, the start and stop of the cloud sync threads, and the
// thermostat extensions by device model. The built-in bridge answers every command with an exception
// until the bridge exists; tests put a fake in its place.
#include <array>
#include <cstdint>
#include <functional>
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
// from model/schema/controlservice.schema). On a technology without the command, a command either
// raises "The command is not valid for the specified device technology" (no device of it could take
// the request) or answers false (its devices cannot do it); TTechnologyDriver says which for each
// command. Otherwise false means the device did not confirm.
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

    // Runs a call of the commands above where the bridge runs them, from any thread: the bridge's
    // own command loop, where a command that waits for its device holds no thread; command runs
    // later and must catch what it raises. Without a loop of its own it runs at once.
    virtual void RunCommand(std::function<void()> command) { command(); }
};

[[noreturn]] void DeviceControlNotAvailable();

class TStandInThermostatExtension final : public TThermostatExtension {
public:
    std::string DeviceModel() const override { return {}; }
    TThermostatHelperData ThermostatData(const DB_Endpoint&, const std::vector<DB_EndpointValue>&) const override {
        DeviceControlNotAvailable();
    }
};

// No bridge yet: the cloud sync does not run, and every command and check raises. The bridge
// derives from it and replaces the commands it serves.
class TStandInDeviceControlBridge : public IDeviceControlBridge {
public:
    void StartStratolabSync() override {}
    void StopStratolabSync() override {}
    bool StratolabCanReadEndpoint(const std::string&, int32_t) override { DeviceControlNotAvailable(); }
    bool StratolabCanOperateEndpoint(const std::string&, int32_t) override { DeviceControlNotAvailable(); }
    void VerifyStratolabEndpointAccess(const std::string&, int32_t, bool& CanRead, bool& CanOperate) override {
        CanRead = CanOperate = false;
        DeviceControlNotAvailable();
    }
    bool ControlNidoraIPUpdateFirmware(int32_t, const std::string&) override { DeviceControlNotAvailable(); }
    bool ControlNidoraIPCustomCommand(int32_t, int32_t, int32_t, const std::vector<uint8_t>&) override { DeviceControlNotAvailable(); }
    bool ControlConfigureDevice(int32_t, int32_t, int32_t, const std::vector<uint8_t>&) override { DeviceControlNotAvailable(); }
    bool ControlRestartDevice(int32_t) override { DeviceControlNotAvailable(); }
    bool ControlUnjoinDevice(int32_t) override { DeviceControlNotAvailable(); }
    bool ControlUnjoinAllNidoraZBDevices() override { DeviceControlNotAvailable(); }
    bool ControlProgramScenes(int32_t) override { DeviceControlNotAvailable(); }
    bool ControlStartScene(int32_t, int32_t) override { DeviceControlNotAvailable(); }
    bool ControlSetAutoOff(int32_t, int32_t) override { DeviceControlNotAvailable(); }
    bool ControlSwitchEndpoint(int32_t, bool) override { DeviceControlNotAvailable(); }
    bool ControlToggleEndpoint(int32_t) override { DeviceControlNotAvailable(); }
    bool ControlDimEndpoint(int32_t, int32_t) override { DeviceControlNotAvailable(); }
    bool ControlSetDimRate(int32_t, double) override { DeviceControlNotAvailable(); }
    bool ControlDimStartEndEndpoint(int32_t, bool) override { DeviceControlNotAvailable(); }
    bool ControlDimUpDownEndpoint(int32_t, int32_t) override { DeviceControlNotAvailable(); }
    bool ControlMoveCurtain(int32_t, bool) override { DeviceControlNotAvailable(); }
    bool ControlStopCurtain(int32_t) override { DeviceControlNotAvailable(); }
    bool ControlMoveCurtainStop(int32_t, bool) override { DeviceControlNotAvailable(); }
    bool ControlStepCurtain(int32_t, int32_t) override { DeviceControlNotAvailable(); }
    bool ControlMoveCurtainToPosition(int32_t, int32_t) override { DeviceControlNotAvailable(); }
    bool ControlSetEndpointColor(int32_t, int32_t, int32_t) override { DeviceControlNotAvailable(); }
    bool ControlSetEndpointColorDelay(int32_t, int32_t, int32_t) override { DeviceControlNotAvailable(); }
    bool ControlThermostatSet(int32_t, int32_t, int32_t, double, int32_t) override { DeviceControlNotAvailable(); }
    bool ControlThermostatSetMode(int32_t, int32_t) override { DeviceControlNotAvailable(); }
    bool ControlThermostatTurnOn(int32_t) override { DeviceControlNotAvailable(); }
    bool ControlThermostatSetFanMode(int32_t, int32_t) override { DeviceControlNotAvailable(); }
    bool ControlThermostatSetDesiredTemp(int32_t, double) override { DeviceControlNotAvailable(); }
    bool ControlPlayIRCode(int32_t, int32_t) override { DeviceControlNotAvailable(); }
    bool ControlGetVideoSnapshot(int32_t, std::vector<uint8_t>&, std::string&) override { DeviceControlNotAvailable(); }
    bool ControlGetDeviceSignal(int32_t, int32_t&, int32_t&, std::string&) override { DeviceControlNotAvailable(); }
    bool ControlGetDeviceFirmwareVersion(int32_t, std::string&) override { DeviceControlNotAvailable(); }
    bool ControlArmAlarmPartition(int32_t, const std::string&, bool, int32_t&) override { DeviceControlNotAvailable(); }
    bool ControlDisarmAlarmPartition(int32_t, const std::string&, int32_t&) override { DeviceControlNotAvailable(); }
    bool ControlDoorOpen(int32_t) override { DeviceControlNotAvailable(); }
    bool ControlDoorClose(int32_t) override { DeviceControlNotAvailable(); }
    bool ControlDoorReloadUsersAndSlots(int32_t) override { DeviceControlNotAvailable(); }
    bool ControlPanTiltCamera(int32_t, int32_t, int32_t) override { DeviceControlNotAvailable(); }
    bool ControlMediaBrowse(int32_t, const std::string&, const std::string&, std::vector<DB_MediaServerEntry>&) override {
        DeviceControlNotAvailable();
    }
    bool ControlMediaPlay(int32_t, const std::string&) override { DeviceControlNotAvailable(); }
    bool ControlMediaPause(int32_t) override { DeviceControlNotAvailable(); }
    bool ControlMediaStop(int32_t) override { DeviceControlNotAvailable(); }
    bool ControlMediaNext(int32_t) override { DeviceControlNotAvailable(); }
    bool ControlMediaPrior(int32_t) override { DeviceControlNotAvailable(); }
    bool ControlMediaSeek(int32_t, int32_t) override { DeviceControlNotAvailable(); }
    bool ControlMediaSetMute(int32_t, bool) override { DeviceControlNotAvailable(); }
    bool ControlMediaSetVolume(int32_t, int32_t) override { DeviceControlNotAvailable(); }
    bool ControlMediaSetBalance(int32_t, int32_t) override { DeviceControlNotAvailable(); }
    bool ControlMediaSetBass(int32_t, int32_t) override { DeviceControlNotAvailable(); }
    bool ControlMediaSetMid(int32_t, int32_t) override { DeviceControlNotAvailable(); }
    bool ControlMediaSetTreble(int32_t, int32_t) override { DeviceControlNotAvailable(); }
    bool ControlMediaGetPlayerInfo(int32_t, int32_t, int32_t, int32_t&, DB_MediaPlayerInfo&) override { DeviceControlNotAvailable(); }
    std::vector<DB_IPDevice> ControlEnumShellyDevices(bool, int32_t) override { DeviceControlNotAvailable(); }
    const TThermostatExtension& FindThermostatExtension(const std::string&) override { return thermostat_; }

private:
    TStandInThermostatExtension thermostat_;
};

// The bridge the data service, the control service and the plan labels call: the one installed, or a
// stand-in whose commands raise. Any thread.
IDeviceControlBridge& DeviceControlBridge();

// Installs the bridge for as long as the guard lives, then puts back the one before (the program's
// main object holds one over its bridge, tests over a fake). The bridge outlives the guard.
class TScopedDeviceControlBridge {
public:
    explicit TScopedDeviceControlBridge(IDeviceControlBridge& bridge);
    ~TScopedDeviceControlBridge();
    TScopedDeviceControlBridge(const TScopedDeviceControlBridge&) = delete;
    TScopedDeviceControlBridge& operator=(const TScopedDeviceControlBridge&) = delete;

private:
    IDeviceControlBridge* previous_;
};

}  // namespace nc
