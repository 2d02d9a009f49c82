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

class IDeviceControlBridge {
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

    // Device commands. Each raises "The command is not valid for the specified device technology" for
    // a technology it does not serve; false means the device did not confirm.
    virtual bool ControlNidoraIPUpdateFirmware(int32_t DeviceID, const std::string& DownloadURL) = 0;
    virtual bool ControlNidoraIPCustomCommand(int32_t DeviceID, int32_t EndpointID, int32_t Command,
                                              const std::vector<uint8_t>& Data) = 0;
    virtual bool ControlConfigureDevice(int32_t DeviceID, int32_t EndpointNumber, int32_t PageOrCommand,
                                        const std::vector<uint8_t>& Data) = 0;
    virtual bool ControlRestartDevice(int32_t DeviceID) = 0;
    virtual bool ControlUnjoinDevice(int32_t DeviceID) = 0;
    virtual bool ControlUnjoinAllNidoraZBDevices() = 0;
    virtual bool ControlProgramScenes(int32_t EndpointID) = 0;
    virtual bool ControlStartScene(int32_t SceneID, int32_t ExceptTechnology) = 0;
    virtual bool ControlSetAutoOff(int32_t EndpointID, int32_t OffTimeout) = 0;
    virtual bool ControlSwitchEndpoint(int32_t EndpointID, bool TurnOn) = 0;
    virtual bool ControlToggleEndpoint(int32_t EndpointID) = 0;
    virtual bool ControlDimEndpoint(int32_t EndpointID, int32_t DimValue) = 0;
    virtual bool ControlSetDimRate(int32_t EndpointID, double DimRate) = 0;
    virtual bool ControlDimStartEndEndpoint(int32_t EndpointID, bool Start) = 0;
    virtual bool ControlDimUpDownEndpoint(int32_t EndpointID, int32_t Delta) = 0;
    virtual bool ControlMoveCurtain(int32_t EndpointID, bool MoveUp) = 0;
    virtual bool ControlStopCurtain(int32_t EndpointID) = 0;
    virtual bool ControlMoveCurtainStop(int32_t EndpointID, bool MoveUp) = 0;
    virtual bool ControlStepCurtain(int32_t EndpointID, int32_t Delta) = 0;
    virtual bool ControlMoveCurtainToPosition(int32_t EndpointID, int32_t Position) = 0;
    virtual bool ControlSetEndpointColor(int32_t EndpointID, int32_t Hue, int32_t Saturation) = 0;
    virtual bool ControlSetEndpointColorDelay(int32_t EndpointID, int32_t Delay, int32_t MoveMode) = 0;
    virtual bool ControlThermostatSet(int32_t EndpointID, int32_t Mode, int32_t FanMode, double DesiredTempC,
                                      int32_t Flags) = 0;
    virtual bool ControlThermostatSetMode(int32_t EndpointID, int32_t Mode) = 0;
    virtual bool ControlThermostatTurnOn(int32_t EndpointID) = 0;
    virtual bool ControlThermostatSetFanMode(int32_t EndpointID, int32_t FanMode) = 0;
    virtual bool ControlThermostatSetDesiredTemp(int32_t EndpointID, double DesiredTempC) = 0;
    virtual bool ControlPlayIRCode(int32_t EndpointID, int32_t Position) = 0;
    virtual bool ControlGetVideoSnapshot(int32_t EndpointID, std::vector<uint8_t>& Content, std::string& ErrorMessage) = 0;
    virtual bool ControlGetDeviceSignal(int32_t DeviceID, int32_t& ResponseTime, int32_t& Attenuation,
                                        std::string& FirmwareVersion) = 0;
    virtual bool ControlGetDeviceFirmwareVersion(int32_t DeviceID, std::string& FirmwareVersion) = 0;
    virtual bool ControlArmAlarmPartition(int32_t EndpointID, const std::string& PIN, bool Stay, int32_t& Error) = 0;
    virtual bool ControlDisarmAlarmPartition(int32_t EndpointID, const std::string& PIN, int32_t& Error) = 0;
    virtual bool ControlDoorOpen(int32_t EndpointID) = 0;
    virtual bool ControlDoorClose(int32_t EndpointID) = 0;
    virtual bool ControlDoorReloadUsersAndSlots(int32_t EndpointID) = 0;
    virtual bool ControlPanTiltCamera(int32_t EndpointID, int32_t Angle, int32_t Speed) = 0;
    virtual bool ControlMediaBrowse(int32_t EndpointID, const std::string& Path, const std::string& FilterText,
                                    std::vector<DB_MediaServerEntry>& List) = 0;
    virtual bool ControlMediaPlay(int32_t EndpointID, const std::string& Path) = 0;
    virtual bool ControlMediaPause(int32_t EndpointID) = 0;
    virtual bool ControlMediaStop(int32_t EndpointID) = 0;
    virtual bool ControlMediaNext(int32_t EndpointID) = 0;
    virtual bool ControlMediaPrior(int32_t EndpointID) = 0;
    virtual bool ControlMediaSeek(int32_t EndpointID, int32_t Seconds) = 0;
    virtual bool ControlMediaSetMute(int32_t EndpointID, bool Mute) = 0;
    virtual bool ControlMediaSetVolume(int32_t EndpointID, int32_t Volume) = 0;
    virtual bool ControlMediaSetBalance(int32_t EndpointID, int32_t Balance) = 0;
    virtual bool ControlMediaSetBass(int32_t EndpointID, int32_t Bass) = 0;
    virtual bool ControlMediaSetMid(int32_t EndpointID, int32_t Mid) = 0;
    virtual bool ControlMediaSetTreble(int32_t EndpointID, int32_t Treble) = 0;
    virtual bool ControlMediaGetPlayerInfo(int32_t EndpointID, int32_t Serial, int32_t Timeout, int32_t& NewSerial,
                                           DB_MediaPlayerInfo& Info) = 0;
    // At most 22 devices; raises "Shelly.EnumerateDevices() failed" when no answer arrives.
    virtual std::vector<DB_IPDevice> ControlEnumShellyDevices(bool IncludeInstalled, int32_t LastSeenSeconds) = 0;

    // The extension registered for the model (ASCII letters compared without regard to case), else
    // the default one; never fails.
    virtual const TThermostatExtension& FindThermostatExtension(const std::string& DeviceModel) = 0;
};

IDeviceControlBridge& DeviceControlBridge();
// Tests replace the bridge; nullptr restores the built-in one.
void SetDeviceControlBridge(IDeviceControlBridge* bridge);

}  // namespace nc
