/*
 * Carries out control operations by loading an endpoint or device record, choosing the driver for
 * its technology and running one driver method on it. Commands go through onEndpoint or onDevice
 * to run, which applies the driver's outcome and turns an unusable device address into false.
 * Records and values are reached through an IControlData that the data_ factory makes for the
 * operation, either over the service in this process or over a client proxy. Scene starts, the
 * network-wide leave and the Shelly listing build a TControlHook themselves, and camera moves wait
 * for a turn in settings_.Shared. Cloud synchronization and access checks use an environment that
 * points back at the bridge, so they must stop before it goes.
 */
#include "dbserver/control/ControlOperations.h"

#include <fmt/printf.h>

#include <algorithm>
#include <unordered_map>

#include "dbserver/control/CameraControl.h"
#include "dbserver/control/DriverSupport.h"
#include "dbserver/control/InProcessCall.h"
#include "dbserver/control/ShellyHooks.h"
#include "dbserver/control/ZigBeeHook.h"
#include "dbserver/data/Database.h"
#include "model/DBServerProcs.h"
#include "model/RecordHelpers.h"
#include "model/generated/ServiceClients.h"
#include "model/generated/Services.h"
#include "platform/AbortSignal.h"
#include "platform/Exception.h"
#include "platform/MainLoop.h"

namespace nc {

namespace {

// Calls on an INCDataService; in-process ones run where the operation's HTTP calls run.
class TServiceControlData final : public IControlData {
public:
    // Keeps a reference to the service, which must outlive this object. With inProcess false the
    // calls go straight through, which is how TProxyControlData uses it.
    TServiceControlData(INCDataService& service, bool inProcess) : service_(service), inProcess_(inProcess) {}
    DB_Endpoint GetEndpoint(int32_t id) override {
        // The name tells CallDataServiceInProcess which operation it runs. The direct path ignores
        // it.
        return call("GetEndpoint", [&] { return service_.GetEndpoint(id); });
    }
    DB_Device GetDevice(int32_t id) override {
        return call("GetDevice", [&] { return service_.GetDevice(id); });
    }
    bool GetEndpointValueBoolean(int32_t id, EndpointValueType type) override {
        return call("GetEndpointValueBoolean", [&] { return service_.GetEndpointValueBoolean(id, type); });
    }
    int64_t GetEndpointValueInteger(int32_t id, EndpointValueType type) override {
        return call("GetEndpointValueInteger", [&] { return service_.GetEndpointValueInteger(id, type); });
    }
    double GetEndpointValueDouble(int32_t id, EndpointValueType type) override {
        return call("GetEndpointValueDouble", [&] { return service_.GetEndpointValueDouble(id, type); });
    }
    void SetEndpointValueBoolean(int32_t id, EndpointValueType type, bool value) override {
        // Whatever the service returns is dropped, since the setters of IControlData return
        // nothing. A caller learns of a failure only through an exception.
        call("SetEndpointValueBoolean", [&] { return service_.SetEndpointValueBoolean(id, type, value); });
    }
    void SetEndpointValueInteger(int32_t id, EndpointValueType type, int64_t value) override {
        call("SetEndpointValueInteger", [&] { return service_.SetEndpointValueInteger(id, type, value); });
    }
    void SetEndpointValueDouble(int32_t id, EndpointValueType type, double value) override {
        call("SetEndpointValueDouble", [&] { return service_.SetEndpointValueDouble(id, type, value); });
    }
    void SetEndpointValueDateTime(int32_t id, EndpointValueType type, const DB_DateTime& value) override {
        call("SetEndpointValueDateTime", [&] { return service_.SetEndpointValueDateTime(id, type, value); });
    }
    std::vector<DB_Endpoint> GetEndpoints() override {
        return call("GetEndpoints", [&] { return service_.GetEndpoints(); });
    }
    DB_Scene GetScene(int32_t id) override {
        return call("GetScene", [&] { return service_.GetScene(id); });
    }
    std::vector<DB_Scene> GetScenes() override {
        return call("GetScenes", [&] { return service_.GetScenes(); });
    }
    TechnologySet GetEnabledInterfaces() override {
        return call("GetEnabledInterfaces", [&] { return service_.GetEnabledInterfaces(); });
    }
    DB_VideoFeed GetVideoFeed(int32_t id) override {
        return call("GetVideoFeed", [&] { return service_.GetVideoFeed(id); });
    }
    void UnscheduleEndpointSceneProgramming(int32_t id) override {
        // The lambda returns true just to give call a value to pass on, as the getters do. Nothing
        // reads it. The two methods below do the same.
        call("UnscheduleEndpointSceneProgramming", [&] {
            service_.UnscheduleEndpointSceneProgramming(id);
            return true;
        });
    }
    void ProcessMacroTriggersForScene(int32_t id) override {
        call("ProcessMacroTriggersForScene", [&] {
            service_.ProcessMacroTriggersForScene(id);
            return true;
        });
    }
    void QueueAccessControlUpdates(int32_t id) override {
        call("QueueAccessControlUpdates", [&] {
            service_.QueueAccessControlUpdates(id);
            return true;
        });
    }

private:
    // The result type is that of the lambda, so one template serves records, lists and plain
    // values. The lambdas capture their arguments by reference, which works because the result is
    // needed before call can return.
    template <class F>
    auto call(std::string_view operation, F&& work) -> std::invoke_result_t<F&> {
        if (!inProcess_) return work();
        return CallDataServiceInProcess(operation, work);
    }

    INCDataService& service_;
    bool inProcess_;
};

// Owns a client proxy and forwards to a TServiceControlData over it, so the calls on the service
// are written once. A new operation in IControlData needs a line in both classes.
class TProxyControlData final : public IControlData {
public:
    // The false selects the direct path: the proxy makes its own remote call, so there is nothing
    // to wrap.
    TProxyControlData() : proxy_(CreateDataServiceProxy()), data_(*proxy_, false) {}
    DB_Endpoint GetEndpoint(int32_t id) override { return data_.GetEndpoint(id); }
    DB_Device GetDevice(int32_t id) override { return data_.GetDevice(id); }
    bool GetEndpointValueBoolean(int32_t id, EndpointValueType t) override { return data_.GetEndpointValueBoolean(id, t); }
    int64_t GetEndpointValueInteger(int32_t id, EndpointValueType t) override { return data_.GetEndpointValueInteger(id, t); }
    double GetEndpointValueDouble(int32_t id, EndpointValueType t) override { return data_.GetEndpointValueDouble(id, t); }
    void SetEndpointValueBoolean(int32_t id, EndpointValueType t, bool v) override { data_.SetEndpointValueBoolean(id, t, v); }
    void SetEndpointValueInteger(int32_t id, EndpointValueType t, int64_t v) override {
        data_.SetEndpointValueInteger(id, t, v);
    }
    void SetEndpointValueDouble(int32_t id, EndpointValueType t, double v) override { data_.SetEndpointValueDouble(id, t, v); }
    void SetEndpointValueDateTime(int32_t id, EndpointValueType t, const DB_DateTime& v) override {
        data_.SetEndpointValueDateTime(id, t, v);
    }
    std::vector<DB_Endpoint> GetEndpoints() override { return data_.GetEndpoints(); }
    DB_Scene GetScene(int32_t id) override { return data_.GetScene(id); }
    std::vector<DB_Scene> GetScenes() override { return data_.GetScenes(); }
    TechnologySet GetEnabledInterfaces() override { return data_.GetEnabledInterfaces(); }
    DB_VideoFeed GetVideoFeed(int32_t id) override { return data_.GetVideoFeed(id); }
    void UnscheduleEndpointSceneProgramming(int32_t id) override { data_.UnscheduleEndpointSceneProgramming(id); }
    void ProcessMacroTriggersForScene(int32_t id) override { data_.ProcessMacroTriggersForScene(id); }
    void QueueAccessControlUpdates(int32_t id) override { data_.QueueAccessControlUpdates(id); }

private:
    // Must stay declared before data_. Members are built in this order and data_ takes *proxy_ in
    // its constructor; on destruction data_ goes first.
    std::unique_ptr<NCDataService_ClientProxy> proxy_;
    TServiceControlData data_;
};

}  // namespace

// The factory captures the service by reference, so the service must outlive the factory and the
// bridge that stores it.
TControlDataFactory InProcessControlData(INCDataService& service) {
    return [&service] { return std::make_unique<TServiceControlData>(service, true); };
}

// Each use of the factory builds a new proxy, so operations running at the same time do not share
// one.
TControlDataFactory DataServiceClientControlData() {
    return [] { return std::make_unique<TProxyControlData>(); };
}

TDeviceControlBridge::TDeviceControlBridge(TControlDataFactory data, TControlHookSettings settings,
                                           TStratolabDataFactory cloudData)
    : data_(std::move(data)), settings_(std::move(settings)), cloudData_(std::move(cloudData)) {
    // Every call's client numbers its requests from one sequence.
    if (!settings_.Shared) settings_.Shared = std::make_shared<TControlHookShared>();
    // Runs on the clock of the settings when there is one, so the command loop and the camera
    // turns measure the same time.
    commands_ = std::make_unique<TDeviceCommandLoop>(settings_.Clock ? *settings_.Clock : MonotonicClock());
}

TDeviceControlBridge::~TDeviceControlBridge() {
    // Cloud synchronization stops first, because its environment holds a pointer to this bridge
    // and could still ask for commands. The command loop stops after it.
    StopStratolabSync();
    commands_->Stop();
}

void TDeviceControlBridge::RunCommand(std::function<void()> command) { commands_->Run(std::move(command)); }

// Built anew for each use, so it takes the abort signal that is current at that moment. The
// pointer and the lambda both refer to this bridge and must not be used after it is gone.
TStratolabEnvironment TDeviceControlBridge::cloudEnvironment() {
    TStratolabEnvironment env;
    env.Data = cloudData_;
    env.Control = this;
    env.Abort = accessAbort_;
    // The written return type matters: without it the lambda would return a copy, and the caller's
    // reference would be to a temporary.
    env.Thermostats = [this](const std::string& model) -> const TThermostatExtension& {
        return FindThermostatExtension(model);
    };
    return env;
}

void TDeviceControlBridge::StartStratolabSync() {
    // A signal that has fired stays fired, so a start after a stop needs a new one. It is made
    // before the next line, where cloudEnvironment copies it.
    if (!accessAbort_ || accessAbort_->Fired()) accessAbort_ = std::make_shared<TAbortSignal>();
    // Without a cloud data factory there is nothing to synchronize. A second start while one runs
    // leaves the running one in place.
    if (cloudData_ && !cloud_) cloud_ = std::make_unique<TStratolabSync>(cloudEnvironment());
}

void TDeviceControlBridge::StopStratolabSync() {
    // The stop serves the main loop while it waits, so a second stop may come meanwhile: it finds
    // nothing left to stop.
    if (accessAbort_) accessAbort_->Fire();
    // The local owns the synchronization from here and destroys it at the end of the function,
    // after Stop has returned.
    std::unique_ptr<TStratolabSync> cloud = std::move(cloud_);
    if (cloud) cloud->Stop();
}

bool TDeviceControlBridge::StratolabCanReadEndpoint(const std::string& AccessToken, int32_t EndpointID) {
    bool canRead, canOperate;
    // One check answers both questions, and the answer not asked for is dropped.
    // StratolabCanOperateEndpoint does the same with the other flag.
    VerifyStratolabEndpointAccess(AccessToken, EndpointID, canRead, canOperate);
    return canRead;
}

bool TDeviceControlBridge::StratolabCanOperateEndpoint(const std::string& AccessToken, int32_t EndpointID) {
    bool canRead, canOperate;
    VerifyStratolabEndpointAccess(AccessToken, EndpointID, canRead, canOperate);
    return canOperate;
}

void TDeviceControlBridge::VerifyStratolabEndpointAccess(const std::string& AccessToken, int32_t EndpointID,
                                                         bool& CanRead, bool& CanOperate) {
    // With no cloud data source the base class decides, so the bridge still answers when cloud
    // access is not set up.
    if (!cloudData_) {
        TStandInDeviceControlBridge::VerifyStratolabEndpointAccess(AccessToken, EndpointID, CanRead, CanOperate);
        return;
    }
    // The nc:: prefix is needed: inside this method the plain name finds the member functions, not
    // the free function.
    nc::VerifyStratolabEndpointAccess(cloudEnvironment(), AccessToken, EndpointID, CanRead, CanOperate);
}

// The shared end of the endpoint and device commands. The driver's outcome goes through
// call.Apply, whose result is the caller's answer. Exceptions other than TNotADeviceAddress pass
// to the caller.
template <class F>
bool TDeviceControlBridge::run(TControlCall& call, F&& command) {
    const TTechnologyDriver& driver = drivers_.For(call.Technology());
    try {
        return call.Apply(command(driver, call));
    } catch (const TNotADeviceAddress&) {
        // An address that does not fit the technology means that the command cannot be carried
        // out, so it is reported like a failed command and does not raise.
        return false;
    }
}

// Loads the endpoint and runs the command with the driver of its technology. The command is
// finished when this returns, so the lambdas below may capture their parameters by reference.
template <class F>
bool TDeviceControlBridge::onEndpoint(int32_t EndpointID, F&& command) {
    // Declared before call, which refers to *data, and so destroyed after it. The record and the
    // values the driver reads or writes go through this one source.
    std::unique_ptr<IControlData> data = data_();
    TControlCall call(*data, settings_, videoFrames_, data->GetEndpoint(EndpointID));
    return run(call, command);
}

// The same as onEndpoint with a device record, for commands addressed to a whole device. The
// technology then comes from the device.
template <class F>
bool TDeviceControlBridge::onDevice(int32_t DeviceID, F&& command) {
    std::unique_ptr<IControlData> data = data_();
    TControlCall call(*data, settings_, videoFrames_, data->GetDevice(DeviceID));
    return run(call, command);
}

using TDriver = const TTechnologyDriver&;

bool TDeviceControlBridge::ControlSwitchEndpoint(int32_t EndpointID, bool TurnOn) {
    // The pattern of most commands below: the bridge finds the record and the driver, and the
    // driver decides what to send. This layer does not check whether the technology supports the
    // command.
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.Switch(c, TurnOn); });
}

bool TDeviceControlBridge::ControlToggleEndpoint(int32_t EndpointID) {
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.Toggle(c); });
}

bool TDeviceControlBridge::ControlDimEndpoint(int32_t EndpointID, int32_t DimValue) {
    // The value passes through driver::Percent first, so drivers get its result and not the
    // caller's raw number.
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.Dim(c, driver::Percent(DimValue)); });
}

bool TDeviceControlBridge::ControlDimStartEndEndpoint(int32_t EndpointID, bool Start) {
    // One driver method serves the start and the end of a dimming movement, told apart by Start.
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.DimStartEnd(c, Start); });
}

bool TDeviceControlBridge::ControlDimUpDownEndpoint(int32_t EndpointID, int32_t Delta) {
    // No step is no command: nothing to read or send.
    if (Delta == 0) return true;
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.DimStep(c, Delta); });
}

bool TDeviceControlBridge::ControlSetDimRate(int32_t EndpointID, double DimRate) {
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.SetDimRate(c, DimRate); });
}

bool TDeviceControlBridge::ControlSetAutoOff(int32_t EndpointID, int32_t OffTimeout) {
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.SetAutoOff(c, OffTimeout); });
}

bool TDeviceControlBridge::ControlSetEndpointColor(int32_t EndpointID, int32_t Hue, int32_t Saturation) {
    // Hue and Saturation are passed on unchanged. Their scale is for the driver to translate.
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.SetColor(c, Hue, Saturation); });
}

bool TDeviceControlBridge::ControlSetEndpointColorDelay(int32_t EndpointID, int32_t Delay, int32_t MoveMode) {
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.SetColorDelay(c, Delay, MoveMode); });
}

bool TDeviceControlBridge::ControlMoveCurtain(int32_t EndpointID, bool MoveUp) {
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.MoveCurtain(c, MoveUp); });
}

bool TDeviceControlBridge::ControlMoveCurtainStop(int32_t EndpointID, bool MoveUp) {
    // Unlike ControlStopCurtain, this stop carries the direction of the movement it ends, so a
    // driver can tell the two directions apart.
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.MoveCurtainStop(c, MoveUp); });
}

bool TDeviceControlBridge::ControlMoveCurtainToPosition(int32_t EndpointID, int32_t Position) {
    // Position is passed as given, without the driver::Percent step that ControlDimEndpoint
    // applies.
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.MoveCurtainToPosition(c, Position); });
}

bool TDeviceControlBridge::ControlStepCurtain(int32_t EndpointID, int32_t Delta) {
    // A Delta of 0 still goes to the driver, unlike in ControlDimUpDownEndpoint.
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.StepCurtain(c, Delta); });
}

bool TDeviceControlBridge::ControlStopCurtain(int32_t EndpointID) {
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.StopCurtain(c); });
}

// ---- thermostats -------------------------------------------------------------------------------------

bool TDeviceControlBridge::ControlThermostatSet(int32_t EndpointID, int32_t Mode, int32_t FanMode, double DesiredTempC,
                                                int32_t Flags) {
    // Mode, fan mode, temperature and flags travel in one driver call, so a driver can treat them
    // as one change. The three methods below change one setting each.
    return onEndpoint(EndpointID,
                      [&](TDriver d, TControlCall& c) { return d.ThermostatSet(c, Mode, FanMode, DesiredTempC, Flags); });
}

bool TDeviceControlBridge::ControlThermostatSetMode(int32_t EndpointID, int32_t Mode) {
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.ThermostatSetMode(c, Mode); });
}

bool TDeviceControlBridge::ControlThermostatSetFanMode(int32_t EndpointID, int32_t FanMode) {
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.ThermostatSetFanMode(c, FanMode); });
}

bool TDeviceControlBridge::ControlThermostatSetDesiredTemp(int32_t EndpointID, double DesiredTempC) {
    return onEndpoint(EndpointID,
                      [&](TDriver d, TControlCall& c) { return d.ThermostatSetDesiredTemp(c, DesiredTempC); });
}

// The mode the thermostat had before it was turned off; one never used cools when it can, else heats.
bool TDeviceControlBridge::ControlThermostatTurnOn(int32_t EndpointID) {
    int32_t mode = 0;
    {
        std::unique_ptr<IControlData> data = data_();
        // The stored value is 64 bits wide and is narrowed to the mode number. A value of 0 means
        // that no mode was stored yet.
        mode = int32_t(data->GetEndpointValueInteger(EndpointID, EndpointValueType::evtThermostatLastMode));
        // With a stored mode the endpoint record is not read at all. With 0, a thermostat that has
        // ecThermostatCool gets tmCool, another gets tmHeat.
        if (mode == 0) mode = (data->GetEndpoint(EndpointID).Capabilities & ecThermostatCool) ? tmCool : tmHeat;
    }
    return ControlThermostatSetMode(EndpointID, mode);
}

// ---- scenes -------------------------------------------------------------------------------------------

bool TDeviceControlBridge::ControlProgramScenes(int32_t EndpointID) {
    // The scenes are read inside the command through the call's own data source. The unscheduling
    // afterwards needs a new source, since that one ended with onEndpoint.
    const bool programmed = onEndpoint(
        EndpointID, [&](TDriver d, TControlCall& c) { return d.ProgramScenes(c, c.Data().GetScenes()); });
    // An endpoint whose programming failed stays on the list of those waiting for it.
    if (programmed) data_()->UnscheduleEndpointSceneProgramming(EndpointID);
    return programmed;
}

// Each technology starts its part in turn (broadcasts to the maker's ZigBee and HA devices, the
// maker's IP devices, Shelly commands, virtual values), then the macros the scene triggers. Devices
// do not answer broadcasts and a Shelly device that fails does not fail the scene: the start is
// true unless something raises.
bool TDeviceControlBridge::ControlStartScene(int32_t SceneID, int32_t ExceptTechnology) {
    std::unique_ptr<IControlData> data = data_();
    // The scene, the endpoints and the enabled interfaces are read once, up front, so the
    // technologies below work from the same picture.
    const DB_Scene scene = data->GetScene(SceneID);
    const std::vector<DB_Endpoint> endpoints = data->GetEndpoints();
    const TechnologySet enabled = data->GetEnabledInterfaces();
    std::unordered_map<int32_t, const DB_Endpoint*> byID;
    // The pointers lead into endpoints, which is const and lives until the end of the function, so
    // they stay valid. The map saves a search through the list for each entry of the scene.
    for (const DB_Endpoint& e : endpoints) byID.emplace(e.EndpointID, &e);
    // One hook serves the technologies in turn, so the drivers work through the same object for
    // the whole start.
    TControlHook hook(settings_);
    for (int32_t technology : {dtNidoraZB, dtZigBee, dtNidoraIP, dtShelly, dtVirtual}) {
        // Leaves out one technology. With dtShelly the other four still start; a value that is not
        // in the list leaves out none.
        if (technology == ExceptTechnology) continue;
        TSceneStart start{*data, hook, scene, enabled, {}};
        // For a disabled scene the endpoint list stays empty, but the drivers are still called and
        // the macros still processed. Drivers can read the state from the scene they are given.
        if (scene.Enabled) {
            for (const DB_Scene_Endpoint& entry : scene.Endpoints) {
                auto e = byID.find(entry.EndpointID);
                // An entry whose endpoint no longer exists is skipped, and one of another
                // technology waits for its own turn of the loop. The pair keeps the scene's
                // settings next to the endpoint they are for.
                if (e != byID.end() && e->second->Technology == technology) start.Endpoints.emplace_back(&entry, e->second);
            }
        }
        // Called even when no endpoint matched: a driver that broadcasts the scene does not depend
        // on the list.
        drivers_.For(technology).StartScene(start);
    }
    // Macros come after the devices. An exception from a driver leaves the function before this
    // point, so they then do not run.
    data->ProcessMacroTriggersForScene(SceneID);
    return true;
}

// ---- device management --------------------------------------------------------------------------------

bool TDeviceControlBridge::ControlRestartDevice(int32_t DeviceID) {
    // Device commands take a DeviceID and go through onDevice, so the driver is chosen by the
    // device's technology and not by one of its endpoints.
    return onDevice(DeviceID, [&](TDriver d, TControlCall& c) { return d.Restart(c); });
}

bool TDeviceControlBridge::ControlUnjoinDevice(int32_t DeviceID) {
    return onDevice(DeviceID, [&](TDriver d, TControlCall& c) { return d.Unjoin(c); });
}

// Devices do not acknowledge a broadcast: the rounds of tries run out, and the answer is true.
bool TDeviceControlBridge::ControlUnjoinAllNidoraZBDevices() {
    // There is no record to load and no driver to choose, so the hook is built straight from
    // settings_.
    TControlHook hook(settings_);
    hook.ZigBee().Nidora_Leave(ZigBeeBroadcastAddress);
    return true;
}

bool TDeviceControlBridge::ControlConfigureDevice(int32_t DeviceID, int32_t EndpointNumber, int32_t PageOrCommand,
                                                  const std::vector<uint8_t>& Data) {
    // This layer does not interpret PageOrCommand or Data. Their meaning depends on the driver
    // that receives them.
    return onDevice(DeviceID,
                    [&](TDriver d, TControlCall& c) { return d.ConfigureDevice(c, EndpointNumber, PageOrCommand, Data); });
}

// Only a device with a ZigBee address can be asked for its signal; other addresses are no error.
bool TDeviceControlBridge::ControlGetDeviceSignal(int32_t DeviceID, int32_t& ResponseTime, int32_t& Attenuation,
                                                  std::string& FirmwareVersion) {
    // Cleared first, so that an early return does not leave an older version text with the caller.
    FirmwareVersion.clear();
    std::unique_ptr<IControlData> data = data_();
    // The record is loaded here and not through onDevice, because its address has to be checked
    // before a call is built from it.
    DB_Device device = data->GetDevice(DeviceID);
    if (!Parse802154Address(device.Address)) return false;
    // The record is moved into the call, so device must not be read after this line.
    TControlCall call(*data, settings_, videoFrames_, std::move(device));
    return run(call, [&](TDriver d, TControlCall& c) { return d.GetSignal(c, ResponseTime, Attenuation, FirmwareVersion); });
}

bool TDeviceControlBridge::ControlGetDeviceFirmwareVersion(int32_t DeviceID, std::string& FirmwareVersion) {
    // Emptied before the device is asked, so a false result or an exception cannot be mistaken for
    // an older answer.
    FirmwareVersion.clear();
    return onDevice(DeviceID, [&](TDriver d, TControlCall& c) { return d.GetFirmwareVersion(c, FirmwareVersion); });
}

bool TDeviceControlBridge::ControlNidoraIPUpdateFirmware(int32_t DeviceID, const std::string& DownloadURL) {
    return onDevice(DeviceID, [&](TDriver d, TControlCall& c) { return d.UpdateFirmware(c, DownloadURL); });
}

// To the device itself for EndpointID 0 or less, else to that endpoint's number on its device.
bool TDeviceControlBridge::ControlNidoraIPCustomCommand(int32_t DeviceID, int32_t EndpointID, int32_t Command,
                                                        const std::vector<uint8_t>& Data) {
    // With EndpointID 0 or -1 the command goes to the device with number 0, and DeviceID chooses
    // the record.
    if (EndpointID <= 0)
        return onDevice(DeviceID, [&](TDriver d, TControlCall& c) { return d.CustomCommand(c, 0, Command, Data); });
    // Here DeviceID is not used: the endpoint's record leads to the device, and c.Number() gives
    // the endpoint's place on it.
    return onEndpoint(EndpointID,
                      [&](TDriver d, TControlCall& c) { return d.CustomCommand(c, c.Number(), Command, Data); });
}

std::vector<DB_IPDevice> TDeviceControlBridge::ControlEnumShellyDevices(bool IncludeInstalled, int32_t LastSeenSeconds) {
    TControlHook hook(settings_);
    std::vector<DB_IPDevice> devices;
    // A failed enumeration raises, so an empty list means that the search worked and no device
    // matched.
    if (!hook.Shelly().EnumerateDevices(IncludeInstalled, LastSeenSeconds, devices))
        throw Exception("Shelly.EnumerateDevices() failed");
    return devices;
}

// ---- infrared, alarm partitions, door locks -----------------------------------------------------------

bool TDeviceControlBridge::ControlPlayIRCode(int32_t EndpointID, int32_t Position) {
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.PlayIRCode(c, Position); });
}

// Only an alarm partition takes arming, whatever its technology.
bool TDeviceControlBridge::setPartition(int32_t EndpointID, const TPartitionRequest& request, int32_t& Error) {
    // Set before the endpoint is loaded. If something raises on the way, the caller sees 0 and the
    // exception carries the reason.
    Error = 0;
    int error = 0;
    // The driver writes to a local, which is copied to Error once the command has ended. A false
    // result may therefore come with an error code that says why.
    const bool done = onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) {
        // Checked after the record is loaded and before the driver gets the PIN. The exception
        // passes through run, which turns nothing but a bad address into false.
        if (c.Endpoint().EndpointType != etAlarmController) throw Exception("Invalid endpoint type");
        return d.SetPartition(c, request, error);
    });
    Error = error;
    return done;
}

bool TDeviceControlBridge::ControlArmAlarmPartition(int32_t EndpointID, const std::string& PIN, bool Stay,
                                                    int32_t& Error) {
    // The second value asks for arming and the third carries Stay. Disarming passes false for
    // both.
    return setPartition(EndpointID, TPartitionRequest{PIN, true, Stay}, Error);
}

bool TDeviceControlBridge::ControlDisarmAlarmPartition(int32_t EndpointID, const std::string& PIN, int32_t& Error) {
    return setPartition(EndpointID, TPartitionRequest{PIN, false, false}, Error);
}

bool TDeviceControlBridge::ControlDoorOpen(int32_t EndpointID) {
    // Opening and closing share the driver's Door method: true opens, false closes.
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.Door(c, true); });
}

bool TDeviceControlBridge::ControlDoorClose(int32_t EndpointID) {
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.Door(c, false); });
}

bool TDeviceControlBridge::ControlDoorReloadUsersAndSlots(int32_t EndpointID) {
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.ReloadDoorUsers(c); });
}

// ---- cameras ------------------------------------------------------------------------------------------

// Speed 0 stops the camera; any other speed moves it towards the angle's direction.
bool TDeviceControlBridge::ControlPanTiltCamera(int32_t EndpointID, int32_t Angle, int32_t Speed) {
    DB_Endpoint endpoint;
    DB_VideoFeed feed;
    {
        std::unique_ptr<IControlData> data = data_();
        endpoint = data->GetEndpoint(EndpointID);
        feed = data->GetVideoFeed(EndpointID);
    }
    // The two inversion settings come from the endpoint's parameters and are off when missing,
    // because the default is 0 and the test is for more than 0.
    const TPanTiltDirection direction =
        PanTiltDirection(Angle, GetValuePairInteger(endpoint.Parameters, "MotionInvertH", 0) > 0,
                         GetValuePairInteger(endpoint.Parameters, "MotionInvertV", 0) > 0);
    // At speed 0 the angle is still turned into a direction, and the last argument asks for the
    // stop requests. Other speeds differ in nothing else here, as only the comparison with 0 is
    // passed on.
    const TPanTiltRequests requests = PanTiltRequests(feed, direction, Speed == 0);
    // With no URL there is nothing to send over the network, so no turn is taken, and
    // SendPanTiltRequests gives the result for the empty list.
    if (requests.URLs.empty()) return SendPanTiltRequests(feed, requests);
    // One move at a time goes to a camera, a newer one taking the place of one still waiting; the
    // HTTP exchange, which blocks inside libcurl, runs beside the command loop.
    using S = TControlHookShared;
    // The Camera kind keeps this line apart from the others: endpoint 5 as a camera and endpoint 5
    // on the generic channel have the same Id but different keys.
    const S::TTurnRequest line{{uint64_t(uint32_t(EndpointID)), TDeviceKind::Camera}, 0, S::SetsMotion, S::SetsMotion};
    // Held until the function returns, so the turn covers the whole HTTP exchange and a later move
    // starts after it.
    TDeviceTurn turn(*settings_.Shared, settings_.Clock ? *settings_.Clock : MonotonicClock(), line,
                     "camera " + std::to_string(EndpointID));
    // No turn was granted, for example because a newer move took this one's place. Nothing was
    // sent, so the answer is false.
    if (!turn) return false;
    bool sent = false;
    // The lambda refers to locals of this function, so it has to finish before the function goes
    // on. The result is read right after.
    RunBlockingOffFiber([&] { sent = SendPanTiltRequests(feed, requests); });
    return sent;
}

bool TDeviceControlBridge::ControlGetVideoSnapshot(int32_t EndpointID, std::vector<uint8_t>& Content,
                                                   std::string& ErrorMessage) {
    // Both outputs are emptied first, so a failed snapshot does not leave an earlier picture or
    // message in the caller's hands.
    Content.clear();
    ErrorMessage.clear();
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.GetVideoSnapshot(c, Content, ErrorMessage); });
}

// ---- media players: none is supported -----------------------------------------------------------------

bool TDeviceControlBridge::ControlMediaBrowse(int32_t, const std::string&, const std::string&,
                                              std::vector<DB_MediaServerEntry>& Entries) {
    // The list is emptied so that a caller who ignores the result finds no entries.
    Entries.clear();
    return false;
}
// This and the media commands below answer false without reading the endpoint, so the result is
// the same for an unknown EndpointID.
bool TDeviceControlBridge::ControlMediaPlay(int32_t, const std::string&) { return false; }
bool TDeviceControlBridge::ControlMediaPause(int32_t) { return false; }
bool TDeviceControlBridge::ControlMediaStop(int32_t) { return false; }
bool TDeviceControlBridge::ControlMediaNext(int32_t) { return false; }
bool TDeviceControlBridge::ControlMediaPrior(int32_t) { return false; }
bool TDeviceControlBridge::ControlMediaSeek(int32_t, int32_t) { return false; }
bool TDeviceControlBridge::ControlMediaSetMute(int32_t, bool) { return false; }
bool TDeviceControlBridge::ControlMediaSetVolume(int32_t, int32_t) { return false; }
bool TDeviceControlBridge::ControlMediaSetBalance(int32_t, int32_t) { return false; }
bool TDeviceControlBridge::ControlMediaSetBass(int32_t, int32_t) { return false; }
bool TDeviceControlBridge::ControlMediaSetMid(int32_t, int32_t) { return false; }
bool TDeviceControlBridge::ControlMediaSetTreble(int32_t, int32_t) { return false; }
bool TDeviceControlBridge::ControlMediaGetPlayerInfo(int32_t, int32_t, int32_t, int32_t& NewSerial,
                                                     DB_MediaPlayerInfo& Info) {
    // The outputs get defined values although the call fails, so a caller does not go on with the
    // serial or the player state of an earlier call.
    NewSerial = 0;
    Info = DB_MediaPlayerInfo{};
    return false;
}

const TThermostatExtension& TDeviceControlBridge::FindThermostatExtension(const std::string& DeviceModel) {
    // The cloud environment reaches the same lookup through its Thermostats function. The result
    // is a reference, so callers should not keep it longer than the bridge.
    return thermostats_.FindThermostatExtension(DeviceModel);
}

}  // namespace nc
