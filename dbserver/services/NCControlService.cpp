#include "dbserver/services/NCControlService.h"

#include "dbserver/control/DeviceControlBridge.h"
#include "dbserver/services/Rights.h"
#include "foundation/KVXWServices.h"
#include "model/ApplianceWebService_ClientProxy.h"
#include "model/generated/Services.h"

namespace nc {

namespace {

// The appliance downloads the whole firmware before it answers.
constexpr int32_t kFirmwareDownloadTimeoutMs = 120000;

class NCControlService final : public TWebServiceImplementation, public INCControlService {
public:
    // No transaction: the bridge reaches the data only through the data service's own calls.
    void ExecuteMethod(TWebServiceServerProxy& proxy, const std::string& methodName, const TJsonNode& params,
                       TJsonNode& result) override {
        RunWithRights(NCControlService_FindOperation(methodName), params, result,
                      [&] { TWebServiceImplementation::ExecuteMethod(proxy, methodName, params, result); });
    }

    void BL_DownloadFirmware(const std::string& URL, std::string& VersionDescription) override {
        VersionDescription.clear();
        std::unique_ptr<NCApplianceService_ClientProxy> appliance = CreateControlApplianceProxy();
        appliance->SendTimeout = kFirmwareDownloadTimeoutMs;
        appliance->ReceiveTimeout = kFirmwareDownloadTimeoutMs;
        appliance->DownloadFirmware(URL, VersionDescription);
    }

    bool NidoraIPUpdateFirmware(int32_t DeviceID, const std::string& DownloadURL) override {
        return DeviceControlBridge().ControlNidoraIPUpdateFirmware(DeviceID, DownloadURL);
    }
    bool NidoraIPCustomCommand(int32_t DeviceID, int32_t EndpointID, int32_t Command,
                               const std::vector<uint8_t>& Data) override {
        return DeviceControlBridge().ControlNidoraIPCustomCommand(DeviceID, EndpointID, Command, Data);
    }
    bool ConfigureDevice(int32_t DeviceID, int32_t EndpointNumber, int32_t PageOrCommand,
                         const std::vector<uint8_t>& Data) override {
        return DeviceControlBridge().ControlConfigureDevice(DeviceID, EndpointNumber, PageOrCommand, Data);
    }
    bool RestartDevice(int32_t DeviceID) override { return DeviceControlBridge().ControlRestartDevice(DeviceID); }
    bool UnjoinDevice(int32_t DeviceID) override { return DeviceControlBridge().ControlUnjoinDevice(DeviceID); }
    bool UnjoinAllNidoraZBDevices() override { return DeviceControlBridge().ControlUnjoinAllNidoraZBDevices(); }
    bool ProgramScenes(int32_t EndpointID) override { return DeviceControlBridge().ControlProgramScenes(EndpointID); }
    bool StartScene(int32_t SceneID, int32_t ExceptTechnology) override {
        return DeviceControlBridge().ControlStartScene(SceneID, ExceptTechnology);
    }
    bool SetAutoOff(int32_t EndpointID, int32_t OffTimeout) override {
        return DeviceControlBridge().ControlSetAutoOff(EndpointID, OffTimeout);
    }
    bool SwitchEndpoint(int32_t EndpointID, bool TurnOn) override {
        return DeviceControlBridge().ControlSwitchEndpoint(EndpointID, TurnOn);
    }
    bool ToggleEndpoint(int32_t EndpointID) override { return DeviceControlBridge().ControlToggleEndpoint(EndpointID); }
    bool DimEndpoint(int32_t EndpointID, int32_t DimValue) override {
        return DeviceControlBridge().ControlDimEndpoint(EndpointID, DimValue);
    }
    bool SetDimRate(int32_t EndpointID, double DimRate) override {
        return DeviceControlBridge().ControlSetDimRate(EndpointID, DimRate);
    }
    bool DimStartEndEndpoint(int32_t EndpointID, bool Start) override {
        return DeviceControlBridge().ControlDimStartEndEndpoint(EndpointID, Start);
    }
    bool DimUpDownEndpoint(int32_t EndpointID, int32_t Delta) override {
        return DeviceControlBridge().ControlDimUpDownEndpoint(EndpointID, Delta);
    }
    bool MoveCurtain(int32_t EndpointID, bool MoveUp) override {
        return DeviceControlBridge().ControlMoveCurtain(EndpointID, MoveUp);
    }
    bool StopCurtain(int32_t EndpointID) override { return DeviceControlBridge().ControlStopCurtain(EndpointID); }
    bool MoveCurtainStop(int32_t EndpointID, bool MoveUp) override {
        return DeviceControlBridge().ControlMoveCurtainStop(EndpointID, MoveUp);
    }
    bool StepCurtain(int32_t EndpointID, int32_t Delta) override {
        return DeviceControlBridge().ControlStepCurtain(EndpointID, Delta);
    }
    bool MoveCurtainToPosition(int32_t EndpointID, int32_t Position) override {
        return DeviceControlBridge().ControlMoveCurtainToPosition(EndpointID, Position);
    }
    bool SetEndpointColor(int32_t EndpointID, int32_t Hue, int32_t Saturation) override {
        return DeviceControlBridge().ControlSetEndpointColor(EndpointID, Hue, Saturation);
    }
    bool SetEndpointColorDelay(int32_t EndpointID, int32_t Delay, int32_t MoveMode) override {
        return DeviceControlBridge().ControlSetEndpointColorDelay(EndpointID, Delay, MoveMode);
    }
    bool ThermostatSet(int32_t EndpointID, int32_t Mode, int32_t FanMode, double DesiredTempC, int32_t Flags) override {
        return DeviceControlBridge().ControlThermostatSet(EndpointID, Mode, FanMode, DesiredTempC, Flags);
    }
    bool ThermostatSetMode(int32_t EndpointID, int32_t Mode) override {
        return DeviceControlBridge().ControlThermostatSetMode(EndpointID, Mode);
    }
    bool ThermostatTurnOn(int32_t EndpointID) override {
        return DeviceControlBridge().ControlThermostatTurnOn(EndpointID);
    }
    bool ThermostatSetFanMode(int32_t EndpointID, int32_t FanMode) override {
        return DeviceControlBridge().ControlThermostatSetFanMode(EndpointID, FanMode);
    }
    bool ThermostatSetDesiredTemp(int32_t EndpointID, double DesiredTempC) override {
        return DeviceControlBridge().ControlThermostatSetDesiredTemp(EndpointID, DesiredTempC);
    }
    bool PlayIRCode(int32_t EndpointID, int32_t Position) override {
        return DeviceControlBridge().ControlPlayIRCode(EndpointID, Position);
    }
    bool GetVideoSnapshot(int32_t EndpointID, std::vector<uint8_t>& Content, std::string& ErrorMessage) override {
        Content.clear();
        ErrorMessage.clear();
        return DeviceControlBridge().ControlGetVideoSnapshot(EndpointID, Content, ErrorMessage);
    }
    bool GetDeviceSignal(int32_t DeviceID, int32_t& ResponseTime, int32_t& Attenuation,
                         std::string& FirmwareVersion) override {
        FirmwareVersion.clear();
        return DeviceControlBridge().ControlGetDeviceSignal(DeviceID, ResponseTime, Attenuation, FirmwareVersion);
    }
    bool GetDeviceFirmwareVersion(int32_t DeviceID, std::string& FirmwareVersion) override {
        FirmwareVersion.clear();
        return DeviceControlBridge().ControlGetDeviceFirmwareVersion(DeviceID, FirmwareVersion);
    }
    bool ArmAlarmPartition(int32_t EndpointID, const std::string& PIN, bool Stay, int32_t& Error) override {
        return DeviceControlBridge().ControlArmAlarmPartition(EndpointID, PIN, Stay, Error);
    }
    bool DisarmAlarmPartition(int32_t EndpointID, const std::string& PIN, int32_t& Error) override {
        return DeviceControlBridge().ControlDisarmAlarmPartition(EndpointID, PIN, Error);
    }
    bool DoorOpen(int32_t EndpointID) override { return DeviceControlBridge().ControlDoorOpen(EndpointID); }
    bool DoorClose(int32_t EndpointID) override { return DeviceControlBridge().ControlDoorClose(EndpointID); }
    bool DoorReloadUsersAndSlots(int32_t EndpointID) override {
        return DeviceControlBridge().ControlDoorReloadUsersAndSlots(EndpointID);
    }
    bool PanTiltCamera(int32_t EndpointID, int32_t Angle, int32_t Speed) override {
        return DeviceControlBridge().ControlPanTiltCamera(EndpointID, Angle, Speed);
    }
    bool MediaBrowse(int32_t EndpointID, const std::string& Path, const std::string& FilterText,
                     std::vector<DB_MediaServerEntry>& List) override {
        List.clear();
        return DeviceControlBridge().ControlMediaBrowse(EndpointID, Path, FilterText, List);
    }
    bool MediaPlay(int32_t EndpointID, const std::string& Path) override {
        return DeviceControlBridge().ControlMediaPlay(EndpointID, Path);
    }
    bool MediaPause(int32_t EndpointID) override { return DeviceControlBridge().ControlMediaPause(EndpointID); }
    bool MediaStop(int32_t EndpointID) override { return DeviceControlBridge().ControlMediaStop(EndpointID); }
    bool MediaNext(int32_t EndpointID) override { return DeviceControlBridge().ControlMediaNext(EndpointID); }
    bool MediaPrior(int32_t EndpointID) override { return DeviceControlBridge().ControlMediaPrior(EndpointID); }
    bool MediaSeek(int32_t EndpointID, int32_t Seconds) override {
        return DeviceControlBridge().ControlMediaSeek(EndpointID, Seconds);
    }
    bool MediaSetMute(int32_t EndpointID, bool Mute) override {
        return DeviceControlBridge().ControlMediaSetMute(EndpointID, Mute);
    }
    bool MediaSetVolume(int32_t EndpointID, int32_t Volume) override {
        return DeviceControlBridge().ControlMediaSetVolume(EndpointID, Volume);
    }
    bool MediaSetBalance(int32_t EndpointID, int32_t Balance) override {
        return DeviceControlBridge().ControlMediaSetBalance(EndpointID, Balance);
    }
    bool MediaSetBass(int32_t EndpointID, int32_t Bass) override {
        return DeviceControlBridge().ControlMediaSetBass(EndpointID, Bass);
    }
    bool MediaSetMid(int32_t EndpointID, int32_t Mid) override {
        return DeviceControlBridge().ControlMediaSetMid(EndpointID, Mid);
    }
    bool MediaSetTreble(int32_t EndpointID, int32_t Treble) override {
        return DeviceControlBridge().ControlMediaSetTreble(EndpointID, Treble);
    }
    bool MediaGetPlayerInfo(int32_t EndpointID, int32_t Serial, int32_t Timeout, int32_t& NewSerial,
                            DB_MediaPlayerInfo& Info) override {
        NewSerial = 0;
        Info = {};
        return DeviceControlBridge().ControlMediaGetPlayerInfo(EndpointID, Serial, Timeout, NewSerial, Info);
    }
    std::vector<DB_IPDevice> EnumShellyDevices(bool IncludeInstalled, int32_t LastSeenSeconds) override {
        return DeviceControlBridge().ControlEnumShellyDevices(IncludeInstalled, LastSeenSeconds);
    }
};

}  // namespace

std::unique_ptr<TWebServiceImplementation> CreateNCControlService() { return std::make_unique<NCControlService>(); }

std::unique_ptr<NCApplianceService_ClientProxy> CreateControlApplianceProxy() {
    return std::make_unique<NCApplianceService_ClientProxy>(ApplianceServiceURL);
}

}  // namespace nc
