/*
 * Turns endpoint records into model objects and supplies the bodies behind their interfaces.
 * CreateEndpointObject chooses the class once, from the record's capability bits and type; after
 * that the object works from the IDs it copied, reading through DBServer() and acting through
 * ControlServer(), both reached by way of the core it was given. The device, the infra-red codes
 * and the desired temperature are made on first request and then kept. The collections load
 * records and pass each through the same factory, so an endpoint has the same class however it was
 * reached.
 */
#include "objectmodel/Endpoints.h"

#include <algorithm>

#include "model/generated/ServiceClients.h"
#include "objectmodel/MeasureValues.h"

namespace nc {

namespace {

// Compared with a record's Technology to decide whether a measured temperature may be written.
constexpr int32_t TechnologyVirtual = 100;  // dtVirtual

// Going through the raw pointer converts the concrete class to IEndpoint, so the factory has one
// return type whatever T is.
template <class T>
ComPtr<IEndpoint> make(const TModelCorePtr& core, const DB_Endpoint& record) {
    return ComPtr<IEndpoint>(MakeCom<T>(core, record).Get());
}

}  // namespace

// The order of the tests decides the class. Colour is asked before the type, so a record with
// ecSetColor becomes a colour dimmer whatever its type. The type is asked before the other
// capabilities: a record of type etDoorLock that also has ecOnOff becomes a door lock, which has
// no Switch.
ComPtr<IEndpoint> CreateEndpointObject(const TModelCorePtr& core, const DB_Endpoint& r) {
    if (r.Capabilities & tlb::ecSetColor) return make<TColorDimmerEndpoint>(core, r);
    switch (r.EndpointType) {
        case tlb::etLightSensor: return make<TLightSensorEndpoint>(core, r);
        case tlb::etIRTransceiver: return make<TIRTransceiverEndpoint>(core, r);
        case tlb::etThermostat: return make<TThermostatEndpoint>(core, r);
        case tlb::etTemperatureSensor: return make<TTemperatureSensorEndpoint>(core, r);
        case tlb::etDigitalInput: return make<TDigitalInputEndpoint>(core, r);
        case tlb::etAnalogInput: return make<TAnalogInputEndpoint>(core, r);
        case tlb::etAlarmController: return make<TAlarmControllerEndpoint>(core, r);
        case tlb::etDoorLock: return make<TDoorLockEndpoint>(core, r);
        default: break;
    }
    // From the richer class to the poorer: a record with both ecDim and ecOnOff must become a
    // dimmer, which inherits Switch and Toggle, while the on/off class would lose Dim.
    if (r.Capabilities & tlb::ecDim) return make<TDimmerEndpoint>(core, r);
    if (r.Capabilities & tlb::ecCurtainUpDown) return make<TCurtainControllerEndpoint>(core, r);
    if (r.Capabilities & tlb::ecOnOff) return make<TOnOffEndpoint>(core, r);
    return make<TEndpoint>(core, r);
}

// TEndpointT

template <class I>
TEndpointT<I>::TEndpointT(TModelCorePtr core, const DB_Endpoint& r)
    : TModelObject<I>(std::move(core)),
      FID(WideString::FromUtf8(r.ScriptObjectID)),
      FName(WideString::FromUtf8(r.Description)),
      FDeviceID(r.DeviceID),
      FAddress(WideString::FromUtf8(r.Address)),
      FEndpointType(r.EndpointType),
      FDeviceType(r.Technology),
      FCapabilities(r.Capabilities),
      FEndpointID(r.EndpointID) {}

// The TDevice constructor asks the data service, so the first call costs a round trip and later
// ones return the same object with the name and address of that time. If the creation throws,
// FDevice stays empty and the next call tries again.
template <class I>
ComPtr<IDevice> TEndpointT<I>::Get_Device() {
    if (!FDevice) FDevice = ComPtr<IDevice>(MakeCom<TDevice>(this->CorePtr(), FDeviceID).Get());
    return FDevice;
}

// The call names the device and not the endpoint, so endpoints that share a device ask for the
// same restart.
template <class I>
bool TEndpointT<I>::Reboot() {
    return this->Core().ControlServer().RestartDevice(FDeviceID);
}

// The base class depends on I, so inherited members are found only through this->; a bare
// FEndpointID would not compile here.
template <class I>
bool TOnOffEndpointT<I>::Switch(bool OnOff) {
    return this->Core().ControlServer().SwitchEndpoint(this->FEndpointID, OnOff);
}

// Get_IsOff negates this result. Asking both questions makes two reads, and the state may change
// between them.
template <class I>
bool TOnOffEndpointT<I>::Get_IsOn() {
    return this->Core().DBServer().GetEndpointValueBoolean(this->FEndpointID, EndpointValueType::evtOn);
}

// Sent as one command instead of Switch(!Get_IsOn()), so no state read here can be out of date
// when the command goes out.
template <class I>
bool TOnOffEndpointT<I>::Toggle() {
    return this->Core().ControlServer().ToggleEndpoint(this->FEndpointID);
}

// A value of 150 goes out as 100 and -5 as 0; the Boolean does not tell that the value was
// limited.
template <class I>
bool TDimmerEndpointT<I>::Dim(int32_t DimValue) {
    return this->Core().ControlServer().DimEndpoint(this->FEndpointID, std::clamp(DimValue, 0, 100));
}

template <class I>
int32_t TDimmerEndpointT<I>::Get_DimLevel() {
    return int32_t(this->Core().DBServer().GetEndpointValueInteger(this->FEndpointID, EndpointValueType::evtDim));
}

// FVirtual is settled from the record at creation. Only core is moved from, so record can still be
// read after the base is built.
template <class I>
TTemperatureSensorEndpointT<I>::TTemperatureSensorEndpointT(TModelCorePtr core, const DB_Endpoint& record)
    : TEndpointT<I>(std::move(core), record), FVirtual(record.Technology == TechnologyVirtual) {}

template <class I>
ComPtr<ITemperatureRW> TTemperatureSensorEndpointT<I>::Get_MeasuredTemperature() {
    // The closures capture these locals by value and hold no pointer to the endpoint, so the
    // temperature object can be used after the endpoint is gone.
    TModelCorePtr core = this->CorePtr();
    const int32_t id = this->FEndpointID;
    const bool isVirtual = FVirtual;
    auto read = [core, id] {
        return core->DBServer().GetEndpointValueDouble(id, EndpointValueType::evtMeasuredTemperatureC);
    };
    // The read-only check stands inside the try, so a std::exception it raises goes through
    // RaiseAsOleError just as a failed data-service write does.
    auto write = [core, id, isVirtual](double celsius) {
        try {
            if (!isVirtual) RaiseReadOnlyProperty();
            core->DBServer().SetEndpointValueDouble(id, EndpointValueType::evtMeasuredTemperatureC, celsius);
        } catch (const std::exception& e) {
            RaiseAsOleError(e);
        }
    };
    return ComPtr<ITemperatureRW>(MakeCom<TTemperatureRW>(core, read, write).Get());
}

// The template bodies are in this source file, so other units can link only to the instantiations
// listed here. A new interface needs a line for each template it uses, the base included, because
// instantiating a derived template explicitly does not do the same for its base.
template class TEndpointT<IEndpoint>;
template class TEndpointT<IOnOffEndpoint>;
template class TEndpointT<IDimmerEndpoint>;
template class TEndpointT<IColorDimmerEndpoint>;
template class TEndpointT<ICurtainControllerEndpoint>;
template class TEndpointT<IIRTransceiverEndpoint>;
template class TEndpointT<ILightSensorEndpoint>;
template class TEndpointT<ITemperatureSensorEndpoint>;
template class TEndpointT<IThermostatEndpoint>;
template class TEndpointT<IDigitalInputEndpoint>;
template class TEndpointT<IAnalogInputEndpoint>;
template class TEndpointT<IAlarmControllerEndpoint>;
template class TEndpointT<IDoorLockEndpoint>;
template class TOnOffEndpointT<IOnOffEndpoint>;
template class TOnOffEndpointT<IDimmerEndpoint>;
template class TOnOffEndpointT<IColorDimmerEndpoint>;
template class TDimmerEndpointT<IDimmerEndpoint>;
template class TDimmerEndpointT<IColorDimmerEndpoint>;
template class TTemperatureSensorEndpointT<ITemperatureSensorEndpoint>;
template class TTemperatureSensorEndpointT<IThermostatEndpoint>;

// The classes

bool TColorDimmerEndpoint::SetColor(int32_t Hue, int32_t Saturation) {
    return Core().ControlServer().SetEndpointColor(FEndpointID, Hue, Saturation);
}

bool TColorDimmerEndpoint::SetColorDelay(int32_t DelaySeconds, int32_t MoveMode) {
    return Core().ControlServer().SetEndpointColorDelay(FEndpointID, DelaySeconds, MoveMode);
}

// The Boolean is the direction: true in the Up methods, false in the Down ones. Stop takes none.
bool TCurtainControllerEndpoint::MoveUp() { return Core().ControlServer().MoveCurtain(FEndpointID, true); }
bool TCurtainControllerEndpoint::MoveUpStop() { return Core().ControlServer().MoveCurtainStop(FEndpointID, true); }
bool TCurtainControllerEndpoint::MoveDown() { return Core().ControlServer().MoveCurtain(FEndpointID, false); }
bool TCurtainControllerEndpoint::MoveDownStop() { return Core().ControlServer().MoveCurtainStop(FEndpointID, false); }
bool TCurtainControllerEndpoint::Stop() { return Core().ControlServer().StopCurtain(FEndpointID); }
bool TCurtainControllerEndpoint::Step(int32_t Delta) { return Core().ControlServer().StepCurtain(FEndpointID, Delta); }
// The position is passed on without limiting, unlike the value of Dim. Set_Position forwards here
// but has no result, so a caller who needs the outcome calls this method.
bool TCurtainControllerEndpoint::MoveToPosition(int32_t Position) {
    return Core().ControlServer().MoveCurtainToPosition(FEndpointID, Position);
}
int32_t TCurtainControllerEndpoint::Get_Position() {
    return int32_t(Core().DBServer().GetEndpointValueInteger(FEndpointID, EndpointValueType::evtPosition));
}

// Later calls return the same collection object, so its holders share whatever list it has loaded.
ComPtr<IIRCodes> TIRTransceiverEndpoint::Get_IRCodes() {
    if (!FIRCodes) FIRCodes = ComPtr<IIRCodes>(MakeCom<TIRCodes>(CorePtr(), FEndpointID).Get());
    return FIRCodes;
}

// The conversion to double comes before the division and keeps fractions: 51 reads as 20 and 128
// as about 50.2.
double TLightSensorEndpoint::Get_LightValue() {
    return double(Core().DBServer().GetEndpointValueInteger(FEndpointID, EndpointValueType::evtLightLevel)) / 2.55;
}

int32_t TThermostatEndpoint::Get_Mode() {
    return int32_t(Core().DBServer().GetEndpointValueInteger(FEndpointID, EndpointValueType::evtThermostatMode));
}

// A property write has no result to return, so a False from the service has to become an
// exception.
void TThermostatEndpoint::Set_Mode(int32_t Value) {
    if (!Core().ControlServer().ThermostatSetMode(FEndpointID, Value)) throw Exception("Could not set thermostat mode");
}

int32_t TThermostatEndpoint::Get_FanMode() {
    return int32_t(Core().DBServer().GetEndpointValueInteger(FEndpointID, EndpointValueType::evtThermostatFanMode));
}

void TThermostatEndpoint::Set_FanMode(int32_t Value) {
    if (!Core().ControlServer().ThermostatSetFanMode(FEndpointID, Value))
        throw Exception("Could not set thermostat fan mode");
}

// Only the object is kept, not the temperature: each read or write runs a closure that calls the
// service again. The closures capture the core and the ID instead of this, so a caller may hold
// the object longer than the thermostat.
ComPtr<ITemperatureRW> TThermostatEndpoint::Get_DesiredTemperature() {
    if (!FDesiredTemperature) {
        TModelCorePtr core = CorePtr();
        const int32_t id = FEndpointID;
        auto read = [core, id] {
            return core->DBServer().GetEndpointValueDouble(id, EndpointValueType::evtThermostatDesiredTempC);
        };
        auto write = [core, id](double celsius) {
            if (!core->ControlServer().ThermostatSetDesiredTemp(id, celsius))
                throw Exception("Could not set thermostat temperature");
        };
        FDesiredTemperature = ComPtr<ITemperatureRW>(MakeCom<TTemperatureRW>(core, read, write).Get());
    }
    return FDesiredTemperature;
}

// A status of 74 is binary 001 001 010: shift 0 gives cool stage 2, shift 3 heat stage 1 and shift
// 6 fan stage 1. The unsigned type makes the shift bring in zeros. Each call reads the status
// again, so two stages may come from different moments.
int32_t TThermostatEndpoint::Stage(int shift) {
    int64_t status =
        Core().DBServer().GetEndpointValueInteger(FEndpointID, EndpointValueType::evtThermostatDetailedStatus);
    return int32_t((uint32_t(uint64_t(status)) >> shift) & 7);
}

// The cast keeps the bit pattern, so input 64, the sign bit of the signed value, is still there
// and shifts down without sign extension.
uint64_t TDigitalInputEndpoint::Get_PortValue() {
    return uint64_t(Core().DBServer().GetEndpointValueInteger(FEndpointID, EndpointValueType::evtDigitalPortValue));
}

bool TDigitalInputEndpoint::Get_PortInput(int32_t InputNumber) {
    int32_t count = Get_InputCount();
    // Checked before the shift, because shifting a 64-bit value by a negative count or by 64 or
    // more is undefined. With 8 inputs and a port value of 5 (binary 101), inputs 1 and 3 are on
    // and input 2 is off.
    if (InputNumber < 1 || InputNumber > count || InputNumber > 64) throw Exception("Invalid input number");
    return (Get_PortValue() >> (InputNumber - 1)) & 1;
}

int32_t TDigitalInputEndpoint::Get_InputCount() {
    return int32_t(
        Core().DBServer().GetEndpointValueInteger(FEndpointID, EndpointValueType::evtDigitalPortInputCount));
}

double TAnalogInputEndpoint::Get_Value() {
    return Core().DBServer().GetEndpointValueDouble(FEndpointID, EndpointValueType::evtAnalogValue);
}

double TAnalogInputEndpoint::Get_RawValue() {
    return Core().DBServer().GetEndpointValueDouble(FEndpointID, EndpointValueType::evtAnalogRawValue);
}

TAlarmControllerEndpoint::TAlarmControllerEndpoint(TModelCorePtr core, const DB_Endpoint& record)
    : TEndpointT(std::move(core), record),
      FPartitionNumber(int32_t(
          Core().DBServer().GetEndpointValueInteger(FEndpointID, EndpointValueType::evtAlarmPartitionNumber))) {}

bool TAlarmControllerEndpoint::Arm(const WideString& PIN, bool Stay) {
    // The service fills error by reference. It is tested as well as the result, since a call may
    // succeed and still report a refusal.
    int32_t error = 0;
    bool ok = Core().ControlServer().ArmAlarmPartition(FEndpointID, PIN.ToUtf8(), Stay, error);
    return ok && error == 0;
}

bool TAlarmControllerEndpoint::Disarm(const WideString& PIN) {
    int32_t error = 0;
    bool ok = Core().ControlServer().DisarmAlarmPartition(FEndpointID, PIN.ToUtf8(), error);
    return ok && error == 0;
}

// The service speaks of the door: locking is DoorClose and unlocking is DoorOpen.
bool TDoorLockEndpoint::Lock() { return Core().ControlServer().DoorClose(FEndpointID); }
bool TDoorLockEndpoint::Unlock() { return Core().ControlServer().DoorOpen(FEndpointID); }

// TDevice

TDevice::TDevice(TModelCorePtr core, int32_t DeviceID) : TModelObject(std::move(core)), FDeviceID(DeviceID) {
    // Read through Core(), as the parameter was moved into the base. An exception here leaves no
    // half-filled device behind.
    DB_Device d = Core().DBServer().GetDevice(DeviceID);
    FName = WideString::FromUtf8(d.Description);
    FAddress = WideString::FromUtf8(d.Address);
    FDeviceType = d.Technology;
}

// Infra-red codes

TIRCode::TIRCode(TModelCorePtr core, int32_t EndpointID, const DB_IRCode& r)
    : TModelObject(std::move(core)),
      FEndpointID(EndpointID),
      FPosition(r.Position),
      FObjectID(WideString::FromUtf8(r.ObjectID)),
      FDescription(WideString::FromUtf8(r.Description)) {}

// The object ID is not sent: the endpoint and the position taken from the record decide what is
// played.
bool TIRCode::Play() { return Core().ControlServer().PlayIRCode(FEndpointID, FPosition); }

TIRCodes::TIRCodes(TModelCorePtr core, int32_t EndpointID) : TCollection(std::move(core)), FEndpointID(EndpointID) {
    FLoadFailure = TLoadFailure::lfUnwrapped;
}

// Each item carries the endpoint ID itself, so it can be played without the collection.
std::vector<ComPtr<IIRCode>> TIRCodes::LoadList() {
    std::vector<ComPtr<IIRCode>> items;
    for (const DB_IRCode& r : Core().DBServer().GetEndpointIRCodes(FEndpointID))
        items.emplace_back(MakeCom<TIRCode>(CorePtr(), FEndpointID, r).Get());
    return items;
}

ComPtr<IIRCode> TIRCodes::AtPosition(int32_t Position) {
    DB_IRCode r = Core().DBServer().GetEndpointIRCode(FEndpointID, Position);
    return ComPtr<IIRCode>(MakeCom<TIRCode>(CorePtr(), FEndpointID, r).Get());
}

// Endpoint collections

template <class I>
std::vector<ComPtr<IEndpoint>> TEndpointsBaseT<I>::LoadList() {
    NCDataService_ClientProxy& data = this->Core().DBServer();
    std::vector<DB_Endpoint> records = FGroupID ? data.GetEndpointsInGroup(FGroupID) : data.GetEndpoints();
    std::vector<ComPtr<IEndpoint>> items;
    items.reserve(records.size());
    // The order of the service is kept. The factory may call the service again: a list with three
    // alarm controllers costs four calls, and an exception from one of them ends the load.
    for (const DB_Endpoint& r : records) items.push_back(CreateEndpointObject(this->CorePtr(), r));
    return items;
}

template class TEndpointsBaseT<IEndpointsBase>;
template class TEndpointsBaseT<IEndpoints>;

// The name is resolved to an ID once, and the collection keeps only the ID. That ID must not be 0,
// which LoadList takes to mean all endpoints.
ComPtr<IEndpointsBase> EndpointsOfGroup(const TModelCorePtr& core, const std::string& groupName) {
    DB_Group group = core->FindGroupByName(groupName);
    return ComPtr<IEndpointsBase>(MakeCom<TEndpointsBase>(core, group.GroupID).Get());
}

ComPtr<IEndpointsBase> TEndpoints::FilterByGroup(const WideString& GroupName) {
    return EndpointsOfGroup(CorePtr(), GroupName.ToUtf8());
}

}  // namespace nc
