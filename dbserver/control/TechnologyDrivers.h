#pragma once
// One driver per device technology for the control routines. A driver knows how its technology
// carries each command: which hook request, which endpoint number, what the endpoint's values
// become once the device confirmed. The base class answers every command as a technology without
// that command does, so a routine picks its driver once from the technology and never branches on
// it. Drivers hold no state; a routine call's state is its TControlCall, used by the request
// thread that runs the routine.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dbserver/control/CameraControl.h"
#include "dbserver/control/ControlHook.h"
#include "model/generated/Records.h"
#include "model/protocol/WiFiTypes.h"
#include "model/protocol/u802154.h"

namespace nc {

class IControlData;

inline constexpr const char* InvalidTechnologyMessage = "The command is not valid for the specified device technology";

// How a command ends on a technology that has no such command.
enum class TUnserved {
    Raise,   // no device of the technology can take it: the request is invalid (InvalidTechnologyMessage)
    Refuse,  // the technology's devices simply cannot: false, nothing sent and nothing stored
};

using TEndpointValue = std::variant<bool, int64_t, double, DB_DateTime>;
struct TStoredValue {
    EndpointValueType Type;
    TEndpointValue Value;
};

// What a command came to: whether the device (or, for a virtual endpoint, the database itself)
// took it, and what the endpoint's values become once it has.
class TCommandResult {
public:
    TCommandResult(bool confirmed) : confirmed_(confirmed) {}  // NOLINT: a plain answer converts
    bool Confirmed() const { return confirmed_; }
    // A value to store once the command is confirmed; values are stored in the order given.
    TCommandResult Stores(EndpointValueType type, TEndpointValue value) && {
        values_.push_back({type, std::move(value)});
        return std::move(*this);
    }
    void Store(EndpointValueType type, TEndpointValue value) & { values_.push_back({type, std::move(value)}); }
    const std::vector<TStoredValue>& Values() const { return values_; }

private:
    bool confirmed_;
    std::vector<TStoredValue> values_;
};

// The one place where command results reach the endpoint values.
void StoreEndpointValues(IControlData& data, int32_t endpointID, const std::vector<TStoredValue>& values);

// Thrown by TControlCall when the device's address is not one: the routine answers false before
// anything is sent or stored.
struct TNotADeviceAddress {};

// One routine call: its data-service session, the endpoint or device it acts on, and its control
// client, made when the first command needs it.
class TControlCall {
public:
    TControlCall(IControlData& data, const TControlHookSettings& settings, TVideoFrameViews& videoFrames,
                 DB_Endpoint endpoint);
    TControlCall(IControlData& data, const TControlHookSettings& settings, TVideoFrameViews& videoFrames,
                 DB_Device device);

    IControlData& Data() const { return data_; }
    int32_t Technology() const { return technology_; }
    int32_t EndpointID() const { return endpoint_.EndpointID; }
    const DB_Endpoint& Endpoint() const { return endpoint_; }
    TControlHook& Hook();
    IClock& Clock();
    // The cameras' frame regions, kept open by the bridge.
    TVideoFrameViews& VideoFrames() { return videoFrames_; }

    // The device's address (the endpoint's DeviceAddress or the device's Address); raises
    // TNotADeviceAddress when the text is not one.
    T802154Address ZigBeeAddress() const;
    TMACAddress MACAddress() const;
    // The endpoint's number on its device: EConvertError for a text that is not a number.
    int Number() const;
    // The same, but a text that is not a number counts as endpoint 0.
    int LenientNumber() const;

    int64_t Integer(EndpointValueType type) const;
    bool Boolean(EndpointValueType type) const;

    // Stores what a confirmed command changes; answers whether it was confirmed.
    bool Apply(const TCommandResult& result);

private:
    IControlData& data_;
    const TControlHookSettings& settings_;
    TVideoFrameViews& videoFrames_;
    int32_t technology_ = 0;
    std::string deviceAddress_;
    DB_Endpoint endpoint_;
    std::unique_ptr<TControlHook> hook_;
};

// One scene start as each technology's driver takes its part of it.
struct TSceneStart {
    IControlData& Data;
    TControlHook& Hook;
    const DB_Scene& Scene;
    const TechnologySet& EnabledInterfaces;
    // The scene's endpoints of the driver's technology in the scene's order, each with its endpoint;
    // none when the scene is disabled.
    std::vector<std::pair<const DB_Scene_Endpoint*, const DB_Endpoint*>> Endpoints;
};

// Arming or disarming an alarm partition.
struct TPartitionRequest {
    std::string PIN;  // never logged or shown
    bool Arm = false;
    bool Stay = false;
};

class TTechnologyDriver {
public:
    virtual ~TTechnologyDriver() = default;

    // ---- switching, dimming, colour and curtains (dimValue arrives within 0..100) ----
    virtual TCommandResult Switch(TControlCall& call, bool turnOn) const;
    virtual TCommandResult Toggle(TControlCall& call) const;
    virtual TCommandResult Dim(TControlCall& call, int dimValue) const;
    virtual TCommandResult DimStartEnd(TControlCall& call, bool start) const;
    virtual TCommandResult DimStep(TControlCall& call, int delta) const;
    virtual TCommandResult SetDimRate(TControlCall& call, double seconds) const;
    virtual TCommandResult SetAutoOff(TControlCall& call, int seconds) const;
    virtual TCommandResult SetColor(TControlCall& call, int hue, int saturation) const;
    virtual TCommandResult SetColorDelay(TControlCall& call, int delay, int moveMode) const;
    virtual TCommandResult MoveCurtain(TControlCall& call, bool moveUp) const;
    virtual TCommandResult MoveCurtainStop(TControlCall& call, bool moveUp) const;
    virtual TCommandResult MoveCurtainToPosition(TControlCall& call, int position) const;
    virtual TCommandResult StepCurtain(TControlCall& call, int delta) const;
    virtual TCommandResult StopCurtain(TControlCall& call) const;

    // ---- thermostats: mode or fan mode 255, and a temperature whose integer part is -32768, mean
    //      "leave as it is" ----
    virtual TCommandResult ThermostatSetMode(TControlCall& call, int mode) const;
    virtual TCommandResult ThermostatSetFanMode(TControlCall& call, int fanMode) const;
    virtual TCommandResult ThermostatSetDesiredTemp(TControlCall& call, double desiredTempC) const;
    // Mode, fan mode and set point one after the other, each stored once confirmed; the first that
    // fails ends it and what was done stays done. The flags only reach devices that take all four
    // in one command.
    virtual TCommandResult ThermostatSet(TControlCall& call, int mode, int fanMode, double desiredTempC,
                                         int flags) const;

    // ---- scenes ----
    // Writes the endpoint's part of every enabled scene into its device's scene table.
    virtual TCommandResult ProgramScenes(TControlCall& call, const std::vector<DB_Scene>& scenes) const;
    // The technology's part of starting a scene; a device that fails does not fail the start.
    virtual void StartScene(TSceneStart& start) const;

    // ---- device management: the call is the device's (endpoint number 0) ----
    virtual TCommandResult Restart(TControlCall& call) const;
    virtual TCommandResult Unjoin(TControlCall& call) const;
    // Raw configuration for the device: a page of it, a custom command or an HTTP request.
    virtual TCommandResult ConfigureDevice(TControlCall& call, int endpointNumber, int pageOrCommand,
                                           const std::vector<uint8_t>& data) const;
    virtual TCommandResult GetFirmwareVersion(TControlCall& call, std::string& version) const;
    virtual TCommandResult UpdateFirmware(TControlCall& call, const std::string& url) const;
    // The maker IP custom command to an endpoint number of the device (0: the device itself).
    virtual TCommandResult CustomCommand(TControlCall& call, int endpointNumber, int command,
                                         const std::vector<uint8_t>& data) const;
    // The attenuation of the device's signal, its firmware version, and the mean time the two
    // queries took to be answered.
    virtual TCommandResult GetSignal(TControlCall& call, int32_t& responseTime, int32_t& attenuation,
                                     std::string& firmwareVersion) const;

    // ---- infrared, alarm partitions, door locks, cameras ----
    virtual TCommandResult PlayIRCode(TControlCall& call, int position) const;
    // error: the controller's refusal (wrong PIN and the like), 0 when the partition changed state.
    virtual TCommandResult SetPartition(TControlCall& call, const TPartitionRequest& request, int& error) const;
    virtual TCommandResult Door(TControlCall& call, bool open) const;
    virtual TCommandResult ReloadDoorUsers(TControlCall& call) const;
    virtual TCommandResult GetVideoSnapshot(TControlCall& call, std::vector<uint8_t>& content,
                                            std::string& errorMessage) const;

protected:
    // The answer of a technology without the command.
    static TCommandResult Unserved(TUnserved rule);
};

// The drivers of the six technologies, and the one for every other code.
class TTechnologyDrivers {
public:
    TTechnologyDrivers();
    ~TTechnologyDrivers();
    const TTechnologyDriver& For(int32_t technology) const;

private:
    std::unique_ptr<TTechnologyDriver> virtual_, zigBeeHA_, nidoraZB_, nidoraIP_, shelly_, genericIP_, unserved_;
};

}  // namespace nc
