#include "dbserver/control/DeviceControlBridge.h"

#include "platform/Exception.h"

namespace nc {

namespace {

[[noreturn]] void notAvailable() { throw Exception("The device control bridge is not available yet"); }

class TBuiltInThermostatExtension final : public TThermostatExtension {
public:
    std::string DeviceModel() const override { return {}; }
    TThermostatHelperData ThermostatData(const DB_Endpoint&, const std::vector<DB_EndpointValue>&) const override {
        notAvailable();
    }
};

// No bridge yet: the cloud sync does not run, and every command and check raises.
class TBuiltInBridge final : public IDeviceControlBridge {
public:
    void StartStratolabSync() override {}
    void StopStratolabSync() override {}
    bool StratolabCanReadEndpoint(const std::string&, int32_t) override { notAvailable(); }
    bool StratolabCanOperateEndpoint(const std::string&, int32_t) override { notAvailable(); }
    void VerifyStratolabEndpointAccess(const std::string&, int32_t, bool& CanRead, bool& CanOperate) override {
        CanRead = CanOperate = false;
        notAvailable();
    }
    bool ControlNidoraIPUpdateFirmware(int32_t, const std::string&) override { notAvailable(); }
    bool ControlNidoraIPCustomCommand(int32_t, int32_t, int32_t, const std::vector<uint8_t>&) override { notAvailable(); }
    bool ControlConfigureDevice(int32_t, int32_t, int32_t, const std::vector<uint8_t>&) override { notAvailable(); }
    bool ControlRestartDevice(int32_t) override { notAvailable(); }
    bool ControlUnjoinDevice(int32_t) override { notAvailable(); }
    bool ControlUnjoinAllNidoraZBDevices() override { notAvailable(); }
    bool ControlProgramScenes(int32_t) override { notAvailable(); }
    bool ControlStartScene(int32_t, int32_t) override { notAvailable(); }
    bool ControlSetAutoOff(int32_t, int32_t) override { notAvailable(); }
    bool ControlSwitchEndpoint(int32_t, bool) override { notAvailable(); }
    bool ControlToggleEndpoint(int32_t) override { notAvailable(); }
    bool ControlDimEndpoint(int32_t, int32_t) override { notAvailable(); }
    bool ControlSetDimRate(int32_t, double) override { notAvailable(); }
    bool ControlDimStartEndEndpoint(int32_t, bool) override { notAvailable(); }
    bool ControlDimUpDownEndpoint(int32_t, int32_t) override { notAvailable(); }
    bool ControlMoveCurtain(int32_t, bool) override { notAvailable(); }
    bool ControlStopCurtain(int32_t) override { notAvailable(); }
    bool ControlMoveCurtainStop(int32_t, bool) override { notAvailable(); }
    bool ControlStepCurtain(int32_t, int32_t) override { notAvailable(); }
    bool ControlMoveCurtainToPosition(int32_t, int32_t) override { notAvailable(); }
    bool ControlSetEndpointColor(int32_t, int32_t, int32_t) override { notAvailable(); }
    bool ControlSetEndpointColorDelay(int32_t, int32_t, int32_t) override { notAvailable(); }
    bool ControlThermostatSet(int32_t, int32_t, int32_t, double, int32_t) override { notAvailable(); }
    bool ControlThermostatSetMode(int32_t, int32_t) override { notAvailable(); }
    bool ControlThermostatTurnOn(int32_t) override { notAvailable(); }
    bool ControlThermostatSetFanMode(int32_t, int32_t) override { notAvailable(); }
    bool ControlThermostatSetDesiredTemp(int32_t, double) override { notAvailable(); }
    bool ControlPlayIRCode(int32_t, int32_t) override { notAvailable(); }
    bool ControlGetVideoSnapshot(int32_t, std::vector<uint8_t>&, std::string&) override { notAvailable(); }
    bool ControlGetDeviceSignal(int32_t, int32_t&, int32_t&, std::string&) override { notAvailable(); }
    bool ControlGetDeviceFirmwareVersion(int32_t, std::string&) override { notAvailable(); }
    bool ControlArmAlarmPartition(int32_t, const std::string&, bool, int32_t&) override { notAvailable(); }
    bool ControlDisarmAlarmPartition(int32_t, const std::string&, int32_t&) override { notAvailable(); }
    bool ControlDoorOpen(int32_t) override { notAvailable(); }
    bool ControlDoorClose(int32_t) override { notAvailable(); }
    bool ControlDoorReloadUsersAndSlots(int32_t) override { notAvailable(); }
    bool ControlPanTiltCamera(int32_t, int32_t, int32_t) override { notAvailable(); }
    bool ControlMediaBrowse(int32_t, const std::string&, const std::string&, std::vector<DB_MediaServerEntry>&) override {
        notAvailable();
    }
    bool ControlMediaPlay(int32_t, const std::string&) override { notAvailable(); }
    bool ControlMediaPause(int32_t) override { notAvailable(); }
    bool ControlMediaStop(int32_t) override { notAvailable(); }
    bool ControlMediaNext(int32_t) override { notAvailable(); }
    bool ControlMediaPrior(int32_t) override { notAvailable(); }
    bool ControlMediaSeek(int32_t, int32_t) override { notAvailable(); }
    bool ControlMediaSetMute(int32_t, bool) override { notAvailable(); }
    bool ControlMediaSetVolume(int32_t, int32_t) override { notAvailable(); }
    bool ControlMediaSetBalance(int32_t, int32_t) override { notAvailable(); }
    bool ControlMediaSetBass(int32_t, int32_t) override { notAvailable(); }
    bool ControlMediaSetMid(int32_t, int32_t) override { notAvailable(); }
    bool ControlMediaSetTreble(int32_t, int32_t) override { notAvailable(); }
    bool ControlMediaGetPlayerInfo(int32_t, int32_t, int32_t, int32_t&, DB_MediaPlayerInfo&) override { notAvailable(); }
    std::vector<DB_IPDevice> ControlEnumShellyDevices(bool, int32_t) override { notAvailable(); }
    const TThermostatExtension& FindThermostatExtension(const std::string&) override { return thermostat_; }

private:
    TBuiltInThermostatExtension thermostat_;
};

TBuiltInBridge g_builtIn;
IDeviceControlBridge* g_bridge = &g_builtIn;

}  // namespace

IDeviceControlBridge& DeviceControlBridge() { return *g_bridge; }
void SetDeviceControlBridge(IDeviceControlBridge* bridge) { g_bridge = bridge ? bridge : &g_builtIn; }

}  // namespace nc
