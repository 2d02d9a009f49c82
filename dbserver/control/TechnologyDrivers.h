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

// Thrown by TControlCall when the device's address is not one: the routine answers false before
// anything is sent or stored.
struct TNotADeviceAddress {};

// One routine call: its data-service session, the endpoint or device it acts on, and its control
// client, made when the first command needs it.
class TControlCall {
public:
    TControlCall(IControlData& data, const TControlHookSettings& settings, DB_Endpoint endpoint);
    TControlCall(IControlData& data, const TControlHookSettings& settings, DB_Device device);

    IControlData& Data() const { return data_; }
    int32_t Technology() const { return technology_; }
    int32_t EndpointID() const { return endpoint_.EndpointID; }
    const DB_Endpoint& Endpoint() const { return endpoint_; }
    TControlHook& Hook();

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
    int32_t technology_ = 0;
    std::string deviceAddress_;
    DB_Endpoint endpoint_;
    std::unique_ptr<TControlHook> hook_;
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
