#pragma once
// The control routines: each reads its endpoint or device through the data service, picks the
// driver of its technology (TechnologyDrivers.h), sends the device's command through a control
// client of its own (over the bridge's one connection to the device control server) and stores
// the new state in the endpoint's values once the device has confirmed it. Any number of threads may call
// at once; the control service hands its calls to the bridge's command loop (RunCommand), where
// they wait as fibers.
#include <cstdint>
#include <functional>
#include <memory>

#include "dbserver/control/CommandLoop.h"
#include "dbserver/control/ControlHook.h"
#include "dbserver/control/DeviceControlBridge.h"
#include "dbserver/control/StratolabSync.h"
#include "dbserver/control/TechnologyDrivers.h"
#include "dbserver/control/StandardThermostatExtensions.h"
#include "model/generated/Records.h"

namespace nc {

class INCDataService;

// What the routines read and write through the data service.
class IControlData {
public:
    virtual ~IControlData() = default;
    virtual DB_Endpoint GetEndpoint(int32_t EndpointID) = 0;
    virtual DB_Device GetDevice(int32_t DeviceID) = 0;
    virtual bool GetEndpointValueBoolean(int32_t EndpointID, EndpointValueType ValueType) = 0;
    virtual int64_t GetEndpointValueInteger(int32_t EndpointID, EndpointValueType ValueType) = 0;
    virtual double GetEndpointValueDouble(int32_t EndpointID, EndpointValueType ValueType) = 0;
    virtual void SetEndpointValueBoolean(int32_t EndpointID, EndpointValueType ValueType, bool Value) = 0;
    virtual void SetEndpointValueInteger(int32_t EndpointID, EndpointValueType ValueType, int64_t Value) = 0;
    virtual void SetEndpointValueDouble(int32_t EndpointID, EndpointValueType ValueType, double Value) = 0;
    virtual void SetEndpointValueDateTime(int32_t EndpointID, EndpointValueType ValueType, const DB_DateTime& Value) = 0;
    virtual std::vector<DB_Endpoint> GetEndpoints() = 0;
    virtual DB_Scene GetScene(int32_t SceneID) = 0;
    virtual std::vector<DB_Scene> GetScenes() = 0;
    virtual TechnologySet GetEnabledInterfaces() = 0;
    virtual DB_VideoFeed GetVideoFeed(int32_t EndpointID) = 0;
    virtual void UnscheduleEndpointSceneProgramming(int32_t EndpointID) = 0;
    virtual void ProcessMacroTriggersForScene(int32_t SceneID) = 0;
    virtual void QueueAccessControlUpdates(int32_t EndpointID) = 0;
};
// A data-service session for one routine call.
using TControlDataFactory = std::function<std::unique_ptr<IControlData>()>;

// The database server's own data service, reached in-process (InProcessCall.h): a read on the
// calling thread in a read of its own, any other call on the main loop in a transaction of its own.
TControlDataFactory InProcessControlData(INCDataService& service);
// A client of the data service at the configured address (programs other than the database server).
TControlDataFactory DataServiceClientControlData();

class TStratolabSync;

class TDeviceControlBridge : public TStandInDeviceControlBridge {
public:
    // cloudData: what the cloud threads and the access check read; without it there is no cloud link.
    explicit TDeviceControlBridge(TControlDataFactory data, TControlHookSettings settings = {},
                                  TStratolabDataFactory cloudData = nullptr);
    // Stops the cloud threads first: they call the routines below.
    ~TDeviceControlBridge() override;

    // The cloud threads run the commands through this bridge.
    void StartStratolabSync() override;
    void StopStratolabSync() override;
    bool StratolabCanReadEndpoint(const std::string& AccessToken, int32_t EndpointID) override;
    bool StratolabCanOperateEndpoint(const std::string& AccessToken, int32_t EndpointID) override;
    void VerifyStratolabEndpointAccess(const std::string& AccessToken, int32_t EndpointID, bool& CanRead,
                                       bool& CanOperate) override;

    bool ControlSwitchEndpoint(int32_t EndpointID, bool TurnOn) override;
    bool ControlToggleEndpoint(int32_t EndpointID) override;
    bool ControlDimEndpoint(int32_t EndpointID, int32_t DimValue) override;
    bool ControlDimStartEndEndpoint(int32_t EndpointID, bool Start) override;
    bool ControlDimUpDownEndpoint(int32_t EndpointID, int32_t Delta) override;
    bool ControlSetDimRate(int32_t EndpointID, double DimRate) override;
    bool ControlSetAutoOff(int32_t EndpointID, int32_t OffTimeout) override;
    bool ControlSetEndpointColor(int32_t EndpointID, int32_t Hue, int32_t Saturation) override;
    bool ControlSetEndpointColorDelay(int32_t EndpointID, int32_t Delay, int32_t MoveMode) override;
    bool ControlMoveCurtain(int32_t EndpointID, bool MoveUp) override;
    bool ControlMoveCurtainStop(int32_t EndpointID, bool MoveUp) override;
    bool ControlMoveCurtainToPosition(int32_t EndpointID, int32_t Position) override;
    bool ControlStepCurtain(int32_t EndpointID, int32_t Delta) override;
    bool ControlStopCurtain(int32_t EndpointID) override;

    bool ControlThermostatSet(int32_t EndpointID, int32_t Mode, int32_t FanMode, double DesiredTempC,
                              int32_t Flags) override;
    bool ControlThermostatSetMode(int32_t EndpointID, int32_t Mode) override;
    bool ControlThermostatTurnOn(int32_t EndpointID) override;
    bool ControlThermostatSetFanMode(int32_t EndpointID, int32_t FanMode) override;
    bool ControlThermostatSetDesiredTemp(int32_t EndpointID, double DesiredTempC) override;

    bool ControlProgramScenes(int32_t EndpointID) override;
    bool ControlStartScene(int32_t SceneID, int32_t ExceptTechnology) override;

    bool ControlRestartDevice(int32_t DeviceID) override;
    bool ControlUnjoinDevice(int32_t DeviceID) override;
    bool ControlUnjoinAllNidoraZBDevices() override;
    bool ControlConfigureDevice(int32_t DeviceID, int32_t EndpointNumber, int32_t PageOrCommand,
                                const std::vector<uint8_t>& Data) override;
    bool ControlGetDeviceSignal(int32_t DeviceID, int32_t& ResponseTime, int32_t& Attenuation,
                                std::string& FirmwareVersion) override;
    bool ControlGetDeviceFirmwareVersion(int32_t DeviceID, std::string& FirmwareVersion) override;
    bool ControlNidoraIPUpdateFirmware(int32_t DeviceID, const std::string& DownloadURL) override;
    bool ControlNidoraIPCustomCommand(int32_t DeviceID, int32_t EndpointID, int32_t Command,
                                      const std::vector<uint8_t>& Data) override;
    std::vector<DB_IPDevice> ControlEnumShellyDevices(bool IncludeInstalled, int32_t LastSeenSeconds) override;
    bool ControlPlayIRCode(int32_t EndpointID, int32_t Position) override;
    bool ControlArmAlarmPartition(int32_t EndpointID, const std::string& PIN, bool Stay, int32_t& Error) override;
    bool ControlDisarmAlarmPartition(int32_t EndpointID, const std::string& PIN, int32_t& Error) override;
    bool ControlDoorOpen(int32_t EndpointID) override;
    bool ControlDoorClose(int32_t EndpointID) override;
    bool ControlDoorReloadUsersAndSlots(int32_t EndpointID) override;

    bool ControlPanTiltCamera(int32_t EndpointID, int32_t Angle, int32_t Speed) override;
    bool ControlGetVideoSnapshot(int32_t EndpointID, std::vector<uint8_t>& Content, std::string& ErrorMessage) override;

    // No media player is supported: false, and empty results.
    bool ControlMediaBrowse(int32_t EndpointID, const std::string& Path, const std::string& Filter,
                            std::vector<DB_MediaServerEntry>& Entries) override;
    bool ControlMediaPlay(int32_t EndpointID, const std::string& Path) override;
    bool ControlMediaPause(int32_t EndpointID) override;
    bool ControlMediaStop(int32_t EndpointID) override;
    bool ControlMediaNext(int32_t EndpointID) override;
    bool ControlMediaPrior(int32_t EndpointID) override;
    bool ControlMediaSeek(int32_t EndpointID, int32_t Seconds) override;
    bool ControlMediaSetMute(int32_t EndpointID, bool Mute) override;
    bool ControlMediaSetVolume(int32_t EndpointID, int32_t Volume) override;
    bool ControlMediaSetBalance(int32_t EndpointID, int32_t Balance) override;
    bool ControlMediaSetBass(int32_t EndpointID, int32_t Bass) override;
    bool ControlMediaSetMid(int32_t EndpointID, int32_t Mid) override;
    bool ControlMediaSetTreble(int32_t EndpointID, int32_t Treble) override;
    bool ControlMediaGetPlayerInfo(int32_t EndpointID, int32_t Serial, int32_t Timeout, int32_t& NewSerial,
                                   DB_MediaPlayerInfo& Info) override;

    const TThermostatExtension& FindThermostatExtension(const std::string& DeviceModel) override;

    void RunCommand(std::function<void()> command) override;
    // Commands under way on the command loop.
    size_t CommandsUnderWay() const { return commands_->Count(); }
    // Ends the commands under way (what waits for a device raises) and runs no more; before the
    // services that the commands answer through go.
    void StopCommands() { commands_->Stop(); }

private:
    // Reads the endpoint (or the device), hands the call to its technology's driver and stores what
    // the driver's confirmed result changes; an invalid device address answers false.
    template <class F>
    bool onEndpoint(int32_t EndpointID, F&& command);
    template <class F>
    bool onDevice(int32_t DeviceID, F&& command);
    template <class F>
    bool run(TControlCall& call, F&& command);
    bool setPartition(int32_t EndpointID, const TPartitionRequest& request, int32_t& Error);

    TStratolabEnvironment cloudEnvironment();

    TControlDataFactory data_;
    TControlHookSettings settings_;
    TStratolabDataFactory cloudData_;
    std::unique_ptr<TStratolabSync> cloud_;
    // Fired at stop: the access checks under way end at once rather than hold the stop.
    std::shared_ptr<TAbortSignal> accessAbort_;
    TTechnologyDrivers drivers_;
    TStandardThermostatExtensions thermostats_;
    TVideoFrameViews videoFrames_;
    // Last: the commands stop before what they use goes.
    std::unique_ptr<TDeviceCommandLoop> commands_;
};

}  // namespace nc
