/*
 * Carries out the parts of a device command that do not depend on one technology. For turns a
 * technology code into a driver, whose command methods take a TControlCall holding the endpoint,
 * the data session and a control client made on demand. A driver answers with a TCommandResult,
 * and Apply writes its values to the data service only when the result is confirmed. The base
 * driver's methods raise or answer false, so a derived driver needs to override only the commands
 * it carries.
 */
#include "dbserver/control/TechnologyDrivers.h"

#include "dbserver/control/ControlOperations.h"
#include "dbserver/control/DriverSupport.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace nc {

// ---- the call -----------------------------------------------------------------------------------------

TControlCall::TControlCall(IControlData& data, const TControlHookSettings& settings, TVideoFrameViews& videoFrames,
                           DB_Endpoint endpoint)
    : data_(data),
      settings_(settings),
      videoFrames_(videoFrames),
      technology_(endpoint.Technology),
      deviceAddress_(endpoint.DeviceAddress),
      endpoint_(std::move(endpoint)) {}

// Builds an endpoint record out of the device, so that drivers read the same fields in both kinds
// of call. EndpointID is not set here, so this constructor gives Integer, Boolean and Apply no
// endpoint to go by.
TControlCall::TControlCall(IControlData& data, const TControlHookSettings& settings, TVideoFrameViews& videoFrames,
                           DB_Device device)
    : data_(data),
      settings_(settings),
      videoFrames_(videoFrames),
      technology_(device.Technology),
      deviceAddress_(device.Address) {
    // A device-level command speaks to the whole device: endpoint 0.
    endpoint_.DeviceID = device.DeviceID;
    endpoint_.Technology = device.Technology;
    endpoint_.DeviceAddress = device.Address;
    endpoint_.DeviceModel = device.DeviceModel;
    // Number and LenientNumber both parse this text, so each gives 0 in a device-level call.
    endpoint_.Address = "0";
}

// The client is made on first use and then kept for the rest of the call, so commands that never
// ask for it cost no client. There is no lock: the call must stay on one thread.
TControlHook& TControlCall::Hook() {
    if (!hook_) hook_ = std::make_unique<TControlHook>(settings_);
    return *hook_;
}

// Parses the text on each use, so a bad address shows only when a driver asks for it.
// TNotADeviceAddress has no base class, so a handler for std::exception does not catch it; the
// routine must name the type.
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

// Asks the data session by endpoint ID instead of reading endpoint_, which is a copy taken when
// the call was made.
int64_t TControlCall::Integer(EndpointValueType type) const {
    return data_.GetEndpointValueInteger(endpoint_.EndpointID, type);
}
bool TControlCall::Boolean(EndpointValueType type) const {
    return data_.GetEndpointValueBoolean(endpoint_.EndpointID, type);
}

// Values attached to an unconfirmed result are dropped here, so a driver may attach them before it
// knows the outcome. A confirmed result without values stores nothing and still answers true.
bool TControlCall::Apply(const TCommandResult& result) {
    if (!result.Confirmed()) return false;
    StoreEndpointValues(data_, endpoint_.EndpointID, result.Values());
    return true;
}

// Asking for the clock also makes the control client if there is none yet.
IClock& TControlCall::Clock() { return Hook().Clock(); }

void StoreEndpointValues(IControlData& data, int32_t endpointID, const std::vector<TStoredValue>& values) {
    for (const TStoredValue& v : values) {
        // The setter is picked at compile time from the type the variant holds: an int64_t 40 goes
        // to SetEndpointValueInteger, a double 40.0 to SetEndpointValueDouble. std::decay_t strips
        // the const reference; without it no comparison would match and every value would fall to
        // the last branch. That branch stands for DB_DateTime, so a type added to TEndpointValue
        // needs its own branch before it.
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, bool>)
                    data.SetEndpointValueBoolean(endpointID, v.Type, value);
                else if constexpr (std::is_same_v<T, int64_t>)
                    data.SetEndpointValueInteger(endpointID, v.Type, value);
                else if constexpr (std::is_same_v<T, double>)
                    data.SetEndpointValueDouble(endpointID, v.Type, value);
                else
                    data.SetEndpointValueDateTime(endpointID, v.Type, value);
            },
            v.Value);
    }
}

// ---- what a technology without the command answers ------------------------------------------------------

TCommandResult TTechnologyDriver::Unserved(TUnserved rule) {
    // Raise leaves by exception, so the caller gets no result at all. Refuse converts false into
    // an unconfirmed result without values, which Apply passes on as a plain false.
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
// Raises, whereas StopCurtain below answers false; a caller has to expect both outcomes.
TCommandResult TTechnologyDriver::MoveCurtainStop(TControlCall&, bool) const { return Unserved(TUnserved::Raise); }
TCommandResult TTechnologyDriver::MoveCurtainToPosition(TControlCall&, int) const { return Unserved(TUnserved::Raise); }
TCommandResult TTechnologyDriver::StepCurtain(TControlCall&, int) const { return Unserved(TUnserved::Refuse); }
TCommandResult TTechnologyDriver::StopCurtain(TControlCall&) const { return Unserved(TUnserved::Refuse); }

// A technology without thermostats simply has none to set.
TCommandResult TTechnologyDriver::ThermostatSetMode(TControlCall&, int) const { return Unserved(TUnserved::Refuse); }
TCommandResult TTechnologyDriver::ThermostatSetFanMode(TControlCall&, int) const { return Unserved(TUnserved::Refuse); }
TCommandResult TTechnologyDriver::ThermostatSetDesiredTemp(TControlCall&, double) const {
    return Unserved(TUnserved::Refuse);
}

// The three steps are virtual, so a driver that overrides only those gets the combined command
// from here. With mode 255, fan mode 1 and 21.5 degrees, the mode is skipped, then the fan mode
// and the temperature are sent in turn. If the fan mode is not confirmed, the temperature is never
// sent. With everything unchanged nothing is sent and the answer is true.
TCommandResult TTechnologyDriver::ThermostatSet(TControlCall& c, int mode, int fanMode, double desiredTempC, int) const {
    bool done = true;
    if (mode != driver::ThermostatUnchanged) done = c.Apply(ThermostatSetMode(c, mode));
    if (done && fanMode != driver::ThermostatUnchanged) done = c.Apply(ThermostatSetFanMode(c, fanMode));
    if (done && !driver::DesiredTempUnchanged(desiredTempC)) done = c.Apply(ThermostatSetDesiredTemp(c, desiredTempC));
    // The bare bool becomes a result without values, so a caller that passes it to Apply does not
    // store anything twice.
    return done;  // each step stored its own values already
}

// Scene tables live in devices that keep them; programming another is an invalid request.
TCommandResult TTechnologyDriver::ProgramScenes(TControlCall&, const std::vector<DB_Scene>&) const {
    return Unserved(TUnserved::Raise);
}
// Does nothing instead of raising, so a scene start can call every driver without failing on a
// technology that has no part in it.
void TTechnologyDriver::StartScene(TSceneStart&) const {}

// Device management names devices of the technologies that have it.
TCommandResult TTechnologyDriver::Restart(TControlCall&) const { return Unserved(TUnserved::Raise); }
TCommandResult TTechnologyDriver::Unjoin(TControlCall&) const { return Unserved(TUnserved::Raise); }
TCommandResult TTechnologyDriver::ConfigureDevice(TControlCall&, int, int, const std::vector<uint8_t>&) const {
    return Unserved(TUnserved::Raise);
}
// Raises before version is touched, so the caller's string keeps what it held.
TCommandResult TTechnologyDriver::GetFirmwareVersion(TControlCall&, std::string&) const {
    return Unserved(TUnserved::Raise);
}
TCommandResult TTechnologyDriver::UpdateFirmware(TControlCall&, const std::string&) const {
    return Unserved(TUnserved::Raise);
}
TCommandResult TTechnologyDriver::CustomCommand(TControlCall&, int, int, const std::vector<uint8_t>&) const {
    return Unserved(TUnserved::Raise);
}
TCommandResult TTechnologyDriver::GetSignal(TControlCall&, int32_t&, int32_t&, std::string&) const {
    return Unserved(TUnserved::Raise);
}

// Infrared codes play only on the maker's transceivers and pictures come only from cameras: false
// elsewhere. Partitions and door locks are devices of their technologies: asking another is invalid.
TCommandResult TTechnologyDriver::PlayIRCode(TControlCall&, int) const { return Unserved(TUnserved::Refuse); }
TCommandResult TTechnologyDriver::SetPartition(TControlCall&, const TPartitionRequest&, int&) const {
    return Unserved(TUnserved::Raise);
}
TCommandResult TTechnologyDriver::Door(TControlCall&, bool) const { return Unserved(TUnserved::Raise); }
TCommandResult TTechnologyDriver::ReloadDoorUsers(TControlCall&) const { return Unserved(TUnserved::Raise); }
// Answers false with content and errorMessage untouched, so a caller finds no reason in the text.
TCommandResult TTechnologyDriver::GetVideoSnapshot(TControlCall&, std::vector<uint8_t>&, std::string&) const {
    return Unserved(TUnserved::Refuse);
}

namespace driver {

// The pairs point into scenes and own nothing: the vector must outlive the result and stay
// unmodified, and a temporary must not be passed if the result is kept. Pairs follow the order of
// the scenes, then of the entries within each.
std::vector<std::pair<const DB_Scene*, const DB_Scene_Endpoint*>> SceneEntriesOf(int32_t endpointID,
                                                                               const std::vector<DB_Scene>& scenes) {
    std::vector<std::pair<const DB_Scene*, const DB_Scene_Endpoint*>> entries;
    for (const DB_Scene& scene : scenes) {
        if (!scene.Enabled) continue;
        // There is no stop at the first match: an endpoint listed twice in one scene gives two
        // pairs with the same scene pointer.
        for (const DB_Scene_Endpoint& entry : scene.Endpoints)
            if (entry.EndpointID == endpointID) entries.emplace_back(&scene, &entry);
    }
    return entries;
}

}  // namespace driver

// All drivers are made up front and shared by every call, which works because they hold no state.
// The unserved one is the plain base class, with nothing overridden.
TTechnologyDrivers::TTechnologyDrivers()
    : virtual_(MakeVirtualDriver()),
      zigBeeHA_(MakeZigBeeHADriver()),
      nidoraZB_(MakeNidoraZBDriver()),
      nidoraIP_(MakeNidoraIPDriver()),
      shelly_(MakeShellyDriver()),
      genericIP_(MakeGenericIPDriver()),
      unserved_(std::make_unique<TTechnologyDriver>()) {}

TTechnologyDrivers::~TTechnologyDrivers() = default;

// The reference is valid as long as this object lives. A new technology needs a case here besides
// its driver, or its commands end in the default.
const TTechnologyDriver& TTechnologyDrivers::For(int32_t technology) const {
    switch (technology) {
        case dtVirtual: return *virtual_;
        case dtZigBee: return *zigBeeHA_;
        case dtNidoraZB: return *nidoraZB_;
        case dtNidoraIP: return *nidoraIP_;
        case dtShelly: return *shelly_;
        case dtIP: return *genericIP_;
        // An unknown code gets a working driver, not a null, so callers need no check: Switch on
        // it raises and SetColor answers false.
        default: return *unserved_;
    }
}

}  // namespace nc
