#include "dbserver/control/TechnologyDrivers.h"

#include <algorithm>
#include <cmath>

#include "dbserver/control/ControlOperations.h"
#include "dbserver/control/NidoraIPHook.h"
#include "dbserver/control/ShellyHooks.h"
#include "dbserver/control/ZigBeeHook.h"
#include "dbserver/data/Database.h"
#include "model/DBServerProcs.h"
#include "model/RecordHelpers.h"
#include "model/protocol/ZigbeeControlExtensions.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace nc {

using enum EndpointValueType;

namespace {

// Values outside what the devices take are brought within it rather than cut to a byte.
int percent(int32_t value) { return std::clamp(value, 0, 100); }
uint8_t byteOf(int32_t value) { return uint8_t(std::clamp(value, 0, 255)); }

// Tenths of a second, rounded half to even.
int tenths(double seconds) {
    const double t = std::nearbyint(seconds * 10.0);
    return int(std::clamp(t, 0.0, 65535.0));
}

// The evtOn a maker ZigBee device's command leaves behind, once confirmed.
TCommandResult turnsOn(bool confirmed) { return TCommandResult(confirmed).Stores(evtOn, true); }

}  // namespace

// ---- the call -----------------------------------------------------------------------------------------

TControlCall::TControlCall(IControlData& data, const TControlHookSettings& settings, DB_Endpoint endpoint)
    : data_(data),
      settings_(settings),
      technology_(endpoint.Technology),
      deviceAddress_(endpoint.DeviceAddress),
      endpoint_(std::move(endpoint)) {}

TControlCall::TControlCall(IControlData& data, const TControlHookSettings& settings, DB_Device device)
    : data_(data), settings_(settings), technology_(device.Technology), deviceAddress_(device.Address) {
    // A device-level command speaks to the whole device: endpoint 0.
    endpoint_.DeviceID = device.DeviceID;
    endpoint_.Technology = device.Technology;
    endpoint_.DeviceAddress = device.Address;
    endpoint_.DeviceModel = device.DeviceModel;
    endpoint_.Address = "0";
}

TControlHook& TControlCall::Hook() {
    if (!hook_) hook_ = std::make_unique<TControlHook>(settings_);
    return *hook_;
}

T802154Address TControlCall::ZigBeeAddress() const {
    auto address = Parse802154Address(deviceAddress_);
    if (!address) throw TNotADeviceAddress{};
    return *address;
}

TMACAddress TControlCall::MACAddress() const {
    auto mac = ParseMACAddress(deviceAddress_);
    if (!mac) throw TNotADeviceAddress{};
    return *mac;
}

int TControlCall::Number() const { return StrToInt(endpoint_.Address); }
int TControlCall::LenientNumber() const { return StrToIntDef(endpoint_.Address, 0); }

int64_t TControlCall::Integer(EndpointValueType type) const {
    return data_.GetEndpointValueInteger(endpoint_.EndpointID, type);
}
bool TControlCall::Boolean(EndpointValueType type) const {
    return data_.GetEndpointValueBoolean(endpoint_.EndpointID, type);
}

bool TControlCall::Apply(const TCommandResult& result) {
    if (!result.Confirmed()) return false;
    for (const TStoredValue& v : result.Values()) {
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, bool>)
                    data_.SetEndpointValueBoolean(endpoint_.EndpointID, v.Type, value);
                else if constexpr (std::is_same_v<T, int64_t>)
                    data_.SetEndpointValueInteger(endpoint_.EndpointID, v.Type, value);
                else if constexpr (std::is_same_v<T, double>)
                    data_.SetEndpointValueDouble(endpoint_.EndpointID, v.Type, value);
                else
                    data_.SetEndpointValueDateTime(endpoint_.EndpointID, v.Type, value);
            },
            v.Value);
    }
    return true;
}

// ---- what a technology without the command answers ------------------------------------------------------

TCommandResult TTechnologyDriver::Unserved(TUnserved rule) {
    if (rule == TUnserved::Raise) throw Exception(InvalidTechnologyMessage);
    return false;
}

// Turning, toggling and dimming exist for every technology that has lights; asking a technology
// without lights is an invalid request. Dimming by steps, colour and stepping or stopping a curtain
// are extras of some devices: elsewhere they answer false. Rate, auto-off and moving a curtain
// name a capability the technology must have.
TCommandResult TTechnologyDriver::Switch(TControlCall&, bool) const { return Unserved(TUnserved::Raise); }
TCommandResult TTechnologyDriver::Toggle(TControlCall&) const { return Unserved(TUnserved::Raise); }
TCommandResult TTechnologyDriver::Dim(TControlCall&, int) const { return Unserved(TUnserved::Raise); }
TCommandResult TTechnologyDriver::DimStartEnd(TControlCall&, bool) const { return Unserved(TUnserved::Refuse); }
TCommandResult TTechnologyDriver::DimStep(TControlCall&, int) const { return Unserved(TUnserved::Refuse); }
TCommandResult TTechnologyDriver::SetDimRate(TControlCall&, double) const { return Unserved(TUnserved::Raise); }
TCommandResult TTechnologyDriver::SetAutoOff(TControlCall&, int) const { return Unserved(TUnserved::Raise); }
TCommandResult TTechnologyDriver::SetColor(TControlCall&, int, int) const { return Unserved(TUnserved::Refuse); }
TCommandResult TTechnologyDriver::SetColorDelay(TControlCall&, int, int) const { return Unserved(TUnserved::Refuse); }
TCommandResult TTechnologyDriver::MoveCurtain(TControlCall&, bool) const { return Unserved(TUnserved::Raise); }
TCommandResult TTechnologyDriver::MoveCurtainStop(TControlCall&, bool) const { return Unserved(TUnserved::Raise); }
TCommandResult TTechnologyDriver::MoveCurtainToPosition(TControlCall&, int) const { return Unserved(TUnserved::Raise); }
TCommandResult TTechnologyDriver::StepCurtain(TControlCall&, int) const { return Unserved(TUnserved::Refuse); }
TCommandResult TTechnologyDriver::StopCurtain(TControlCall&) const { return Unserved(TUnserved::Refuse); }

namespace {

// ---- virtual endpoints: no device, the values are the state ---------------------------------------------

class TVirtualDriver final : public TTechnologyDriver {
public:
    TCommandResult Switch(TControlCall& c, bool turnOn) const override {
        TCommandResult result(true);
        if (turnOn) {
            // The auto-off thread of the device control server turns it off when this time has passed.
            const int64_t autoOff = c.Integer(evtAutoOff);
            if (autoOff > 0)
                result.Store(evtOffTimeout, DateTimeToDBDateTime(TDateTime(DataNowUTC().Value + double(autoOff) / 86400.0)));
        }
        result.Store(evtOn, turnOn);
        return result;
    }
    TCommandResult Toggle(TControlCall& c) const override { return Switch(c, !c.Boolean(evtOn)); }
    TCommandResult Dim(TControlCall& c, int dimValue) const override {
        return Switch(c, true).Stores(evtDim, int64_t(dimValue));
    }
    TCommandResult SetColor(TControlCall&, int, int) const override { return TCommandResult(true).Stores(evtOn, true); }
    TCommandResult SetColorDelay(TControlCall&, int, int) const override { return true; }
    TCommandResult MoveCurtain(TControlCall&, bool moveUp) const override {
        return TCommandResult(true).Stores(evtPosition, int64_t(moveUp ? 100 : 0));
    }
    TCommandResult MoveCurtainStop(TControlCall& c, bool moveUp) const override { return MoveCurtain(c, moveUp); }
    TCommandResult MoveCurtainToPosition(TControlCall&, int position) const override {
        return TCommandResult(true).Stores(evtPosition, int64_t(percent(position)));
    }
    TCommandResult StepCurtain(TControlCall& c, int delta) const override {
        return TCommandResult(true).Stores(evtPosition, std::clamp<int64_t>(c.Integer(evtPosition) + delta, 0, 100));
    }
    TCommandResult StopCurtain(TControlCall&) const override { return true; }
};

// ---- ZigBee HA (ZCL) ----------------------------------------------------------------------------------

class TZigBeeHADriver final : public TTechnologyDriver {
public:
    TCommandResult Switch(TControlCall& c, bool turnOn) const override {
        const T802154Address a = c.ZigBeeAddress();
        const int n = c.Number();
        THook_ZigBee& zb = c.Hook().ZigBee();
        return TCommandResult(turnOn ? zb.HA_TurnOn(a, n) : zb.HA_TurnOff(a, n)).Stores(evtOn, turnOn);
    }
    TCommandResult Toggle(TControlCall& c) const override {
        const T802154Address a = c.ZigBeeAddress();
        return c.Hook().ZigBee().HA_Toggle(a, c.Number());
    }
    // The dim value itself comes back with the lamp's report.
    TCommandResult Dim(TControlCall& c, int dimValue) const override {
        const T802154Address a = c.ZigBeeAddress();
        const int n = c.Number();
        const TZigbeeDimmerControlExtension* extension = FindZigbeeDimmerControlExtension(c.Endpoint().DeviceModel);
        const int level = extension ? extension->DimValueToZigbee(dimValue) : int(std::nearbyint(dimValue * 254.0 / 100.0));
        return TCommandResult(c.Hook().ZigBee().HA_Dim(a, n, uint8_t(std::clamp(level, 0, 254)),
                                                       zcl::level::DefaultTransitionTime))
            .Stores(evtOn, true);
    }
    TCommandResult SetDimRate(TControlCall& c, double seconds) const override {
        const T802154Address a = c.ZigBeeAddress();
        return c.Hook().ZigBee().HA_SetOnOffTransitionTime(a, c.LenientNumber(), uint16_t(tenths(seconds)));
    }
    // Curtains of this technology are known devices without these commands: false, not invalid.
    TCommandResult MoveCurtain(TControlCall&, bool) const override { return Unserved(TUnserved::Refuse); }
    TCommandResult MoveCurtainStop(TControlCall&, bool) const override { return Unserved(TUnserved::Refuse); }
    TCommandResult MoveCurtainToPosition(TControlCall&, int) const override { return Unserved(TUnserved::Refuse); }
};

// ---- the maker's ZigBee devices -------------------------------------------------------------------------

class TNidoraZBDriver final : public TTechnologyDriver {
public:
    TCommandResult Switch(TControlCall& c, bool turnOn) const override {
        const T802154Address a = c.ZigBeeAddress();
        return TCommandResult(c.Hook().ZigBee().Nidora_Turn(a, c.Number(), turnOn)).Stores(evtOn, turnOn);
    }
    TCommandResult Toggle(TControlCall& c) const override {
        const T802154Address a = c.ZigBeeAddress();
        return c.Hook().ZigBee().Nidora_Toggle(a, c.Number());
    }
    TCommandResult Dim(TControlCall& c, int dimValue) const override {
        const T802154Address a = c.ZigBeeAddress();
        return turnsOn(c.Hook().ZigBee().Nidora_Dim(a, c.Number(), uint8_t(dimValue)));
    }
    TCommandResult DimStartEnd(TControlCall& c, bool start) const override {
        const T802154Address a = c.ZigBeeAddress();
        return turnsOn(c.Hook().ZigBee().Nidora_DimStartEnd(a, c.Number(), start));
    }
    TCommandResult DimStep(TControlCall& c, int delta) const override {
        const T802154Address a = c.ZigBeeAddress();
        return turnsOn(c.Hook().ZigBee().Nidora_DimStep(a, c.Number(), std::clamp(delta, -100, 100)));
    }
    TCommandResult SetDimRate(TControlCall& c, double seconds) const override {
        const T802154Address a = c.ZigBeeAddress();
        return c.Hook().ZigBee().Nidora_SetDimRate(a, c.LenientNumber(), seconds);
    }
    TCommandResult SetAutoOff(TControlCall& c, int seconds) const override {
        const T802154Address a = c.ZigBeeAddress();
        return c.Hook().ZigBee().Nidora_SetAutoOff(a, c.LenientNumber(), seconds);
    }
    TCommandResult SetColor(TControlCall& c, int hue, int saturation) const override {
        const T802154Address a = c.ZigBeeAddress();
        return turnsOn(c.Hook().ZigBee().Nidora_HSVSet(a, c.Number(), byteOf(hue), byteOf(saturation)));
    }
    TCommandResult SetColorDelay(TControlCall& c, int delay, int moveMode) const override {
        const T802154Address a = c.ZigBeeAddress();
        return turnsOn(c.Hook().ZigBee().Nidora_HSVMoveHue(a, c.Number(), byteOf(delay), byteOf(moveMode)));
    }
    TCommandResult MoveCurtain(TControlCall& c, bool moveUp) const override {
        const T802154Address a = c.ZigBeeAddress();
        return turnsOn(c.Hook().ZigBee().Nidora_MoveCurtain(a, c.Number(), moveUp));
    }
    // The curtain stops where its up or down stop is: no longer moving.
    TCommandResult MoveCurtainStop(TControlCall& c, bool moveUp) const override {
        const T802154Address a = c.ZigBeeAddress();
        return TCommandResult(c.Hook().ZigBee().Nidora_MoveCurtainStop(a, c.Number(), moveUp)).Stores(evtOn, false);
    }
    TCommandResult MoveCurtainToPosition(TControlCall& c, int position) const override {
        const T802154Address a = c.ZigBeeAddress();
        return c.Hook().ZigBee().Nidora_MoveCurtainToPosition(a, c.LenientNumber(), uint8_t(percent(position)));
    }
    TCommandResult StepCurtain(TControlCall& c, int delta) const override {
        const T802154Address a = c.ZigBeeAddress();
        return turnsOn(c.Hook().ZigBee().Nidora_MoveCurtainStep(a, c.Number(), std::clamp(delta, -100, 100)));
    }
    TCommandResult StopCurtain(TControlCall& c) const override {
        const T802154Address a = c.ZigBeeAddress();
        return turnsOn(c.Hook().ZigBee().Nidora_StopCurtain(a, c.Number()));
    }
};

// ---- the maker's IP devices ---------------------------------------------------------------------------

class TNidoraIPDriver final : public TTechnologyDriver {
public:
    TCommandResult Switch(TControlCall& c, bool turnOn) const override {
        const TMACAddress m = c.MACAddress();
        const int n = c.Number();
        THook_NidoraIP& ip = c.Hook().NidoraIP();
        return TCommandResult(turnOn ? ip.SwitchOn(m, n) : ip.SwitchOff(m, n)).Stores(evtOn, turnOn);
    }
    TCommandResult Toggle(TControlCall& c) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().NidoraIP().Toggle(m, c.Number());
    }
    TCommandResult Dim(TControlCall& c, int dimValue) const override {
        const TMACAddress m = c.MACAddress();
        return turnsOn(c.Hook().NidoraIP().Dim(m, c.Number(), dimValue));
    }
    TCommandResult SetDimRate(TControlCall& c, double seconds) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().NidoraIP().SetFadeRate(m, c.LenientNumber(), tenths(seconds));
    }
    TCommandResult SetAutoOff(TControlCall& c, int seconds) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().NidoraIP().SetAutoOff(m, c.Number(), seconds);
    }
    // The curtain commands read the endpoint number leniently.
    TCommandResult MoveCurtain(TControlCall& c, bool moveUp) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().NidoraIP().CurtainMove(m, c.LenientNumber(), moveUp);
    }
    TCommandResult MoveCurtainStop(TControlCall& c, bool moveUp) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().NidoraIP().CurtainMoveOrStop(m, c.LenientNumber(), moveUp);
    }
    TCommandResult MoveCurtainToPosition(TControlCall& c, int position) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().NidoraIP().CurtainMoveToPosition(m, c.LenientNumber(), percent(position));
    }
    TCommandResult StepCurtain(TControlCall& c, int delta) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().NidoraIP().CurtainStep(m, c.LenientNumber(), delta);
    }
    TCommandResult StopCurtain(TControlCall& c) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().NidoraIP().CurtainStop(m, c.LenientNumber());
    }
};

// ---- Shelly devices -------------------------------------------------------------------------------------

class TShellyDriver final : public TTechnologyDriver {
public:
    TCommandResult Switch(TControlCall& c, bool turnOn) const override {
        const TMACAddress m = c.MACAddress();
        return TCommandResult(c.Hook().Shelly().Switch(m, c.Number(), turnOn)).Stores(evtOn, turnOn);
    }
    TCommandResult Toggle(TControlCall& c) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().Shelly().Toggle(m, c.Number());
    }
    // Whether the light went on comes back with the device's report.
    TCommandResult Dim(TControlCall& c, int dimValue) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().Shelly().Dim(m, c.Number(), dimValue);
    }
    TCommandResult SetDimRate(TControlCall& c, double seconds) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().Shelly().SetDimRate(m, c.Number(), seconds);
    }
    TCommandResult SetAutoOff(TControlCall& c, int seconds) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().Shelly().SetAutoOff(m, c.Number(), seconds);
    }
    TCommandResult MoveCurtain(TControlCall& c, bool moveUp) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().Shelly().CurtainMove(m, c.Number(), moveUp);
    }
    // A moving roller stops; a still one starts moving.
    TCommandResult MoveCurtainStop(TControlCall& c, bool moveUp) const override {
        const TMACAddress m = c.MACAddress();
        const int n = c.Number();
        if (c.Boolean(evtOn)) return c.Hook().Shelly().CurtainStop(m, n);
        return c.Hook().Shelly().CurtainMove(m, n, moveUp);
    }
    // Position 9999 asks the roller to measure its way instead of moving.
    TCommandResult MoveCurtainToPosition(TControlCall& c, int position) const override {
        const TMACAddress m = c.MACAddress();
        const int n = c.Number();
        if (position == 9999) return c.Hook().Shelly().CurtainCalibrate(m, n);
        return c.Hook().Shelly().CurtainMoveToPosition(m, n, percent(position));
    }
    TCommandResult StopCurtain(TControlCall& c) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().Shelly().CurtainStop(m, c.Number());
    }
};

// ---- outside devices behind the device control server's extensions --------------------------------------

class TGenericIPDriver final : public TTechnologyDriver {};

// ---- every other code -------------------------------------------------------------------------------------

class TUnservedDriver final : public TTechnologyDriver {};

}  // namespace

TTechnologyDrivers::TTechnologyDrivers()
    : virtual_(std::make_unique<TVirtualDriver>()),
      zigBeeHA_(std::make_unique<TZigBeeHADriver>()),
      nidoraZB_(std::make_unique<TNidoraZBDriver>()),
      nidoraIP_(std::make_unique<TNidoraIPDriver>()),
      shelly_(std::make_unique<TShellyDriver>()),
      genericIP_(std::make_unique<TGenericIPDriver>()),
      unserved_(std::make_unique<TUnservedDriver>()) {}

TTechnologyDrivers::~TTechnologyDrivers() = default;

const TTechnologyDriver& TTechnologyDrivers::For(int32_t technology) const {
    switch (technology) {
        case dtVirtual: return *virtual_;
        case dtZigBee: return *zigBeeHA_;
        case dtNidoraZB: return *nidoraZB_;
        case dtNidoraIP: return *nidoraIP_;
        case dtShelly: return *shelly_;
        case dtIP: return *genericIP_;
        default: return *unserved_;
    }
}

}  // namespace nc
