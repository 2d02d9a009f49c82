#pragma once
// The endpoint objects of the model, the device object, the infra-red codes of a transceiver, and
// the endpoint collections. An endpoint object copies its identity (ID, name, address, type,
// capabilities) from the record it was made from; every value it answers is a fresh data-service
// call and every action one control-service call, whose Boolean it returns. The class of an
// endpoint follows its capabilities and type (CreateEndpointObject). Each class answers its
// interface and that interface's bases, so IsOnOff and the other class questions are questions of
// QueryInterface.
#include <string>
#include <vector>

#include "objectmodel/ComUtils.h"

namespace nc {

// The object of one endpoint record, of the class its capabilities and type call for: colour
// first, then the types 4, 8, 12, 14, 15, 16, 18 and 19, then dim, curtain, on/off, else plain.
// An alarm controller reads its partition number now (one data-service call).
ComPtr<IEndpoint> CreateEndpointObject(const TModelCorePtr& core, const DB_Endpoint& record);

template <class I>
class TEndpointT : public TModelObject<I> {
public:
    TEndpointT(TModelCorePtr core, const DB_Endpoint& record);

    WideString Get_ID() override { return FID; }
    WideString Get_Name() override { return FName; }
    WideString Get_Address() override { return FAddress; }
    int32_t Get_EndpointID() override { return FEndpointID; }
    int32_t Get_EndpointType() override { return FEndpointType; }
    ComPtr<IDevice> Get_Device() override;
    int32_t Get_Capabilities() override { return int32_t(FCapabilities); }
    bool Get_IsOnOff() override { return this->Implements(IID_IOnOffEndpoint); }
    bool Get_IsDimmer() override { return this->Implements(IID_IDimmerEndpoint); }
    bool Get_IsColorDimmer() override { return this->Implements(IID_IColorDimmerEndpoint); }
    bool Get_IsCurtainController() override { return this->Implements(IID_ICurtainControllerEndpoint); }
    bool Get_IsIRTransceiver() override { return this->Implements(IID_IIRTransceiverEndpoint); }
    int32_t Get_DeviceType() override { return FDeviceType; }
    bool Get_IsThermostat() override { return this->Implements(IID_IThermostatEndpoint); }
    bool Get_IsLightSensor() override { return this->Implements(IID_ILightSensorEndpoint); }
    bool Get_IsTemperatureSensor() override { return this->Implements(IID_ITemperatureSensorEndpoint); }
    bool Get_IsAnalogInput() override { return this->Implements(IID_IAnalogInputEndpoint); }
    bool Get_IsDigitalInput() override { return this->Implements(IID_IDigitalInputEndpoint); }
    bool Get_IsDoorLock() override { return this->Implements(IID_IDoorLockEndpoint); }
    bool Get_IsAlarmController() override { return this->Implements(IID_IAlarmControllerEndpoint); }
    bool Get_IsIASZone() override { return false; }  // no class implements IIASZoneEndpoint
    bool Reboot() override;

protected:
    WideString FID;
    ComPtr<IDevice> FDevice;
    WideString FName;
    int32_t FDeviceID;
    WideString FAddress;
    int32_t FEndpointType;
    int32_t FDeviceType;
    uint32_t FCapabilities;
    int32_t FEndpointID;
};

template <class I>
class TOnOffEndpointT : public TEndpointT<I> {
public:
    using TEndpointT<I>::TEndpointT;
    bool Switch(bool OnOff) override;
    bool Get_IsOn() override;
    bool Get_IsOff() override { return !Get_IsOn(); }
    bool Toggle() override;
};

template <class I>
class TDimmerEndpointT : public TOnOffEndpointT<I> {
public:
    using TOnOffEndpointT<I>::TOnOffEndpointT;
    // The value is limited to 0..100 first.
    bool Dim(int32_t DimValue) override;
    int32_t Get_DimLevel() override;
};

template <class I>
class TTemperatureSensorEndpointT : public TEndpointT<I> {
public:
    TTemperatureSensorEndpointT(TModelCorePtr core, const DB_Endpoint& record);
    // A new value object on every read; only a virtual sensor's temperature may be written.
    ComPtr<ITemperatureRW> Get_MeasuredTemperature() override;

protected:
    bool FVirtual;
};

class TEndpoint final : public TEndpointT<IEndpoint> {
public:
    using TEndpointT::TEndpointT;
};

class TOnOffEndpoint final : public TOnOffEndpointT<IOnOffEndpoint> {
public:
    using TOnOffEndpointT::TOnOffEndpointT;
};

class TDimmerEndpoint final : public TDimmerEndpointT<IDimmerEndpoint> {
public:
    using TDimmerEndpointT::TDimmerEndpointT;
};

class TColorDimmerEndpoint final : public TDimmerEndpointT<IColorDimmerEndpoint> {
public:
    using TDimmerEndpointT::TDimmerEndpointT;
    // Hue and saturation go out unchanged.
    bool SetColor(int32_t Hue, int32_t Saturation) override;
    bool SetColorDelay(int32_t DelaySeconds, int32_t MoveMode) override;
};

class TCurtainControllerEndpoint final : public TEndpointT<ICurtainControllerEndpoint> {
public:
    using TEndpointT::TEndpointT;
    bool MoveUp() override;
    bool MoveUpStop() override;
    bool MoveDown() override;
    bool MoveDownStop() override;
    bool Stop() override;
    bool Step(int32_t Delta) override;
    bool MoveToPosition(int32_t Position) override;
    int32_t Get_Position() override;
    void Set_Position(int32_t Value) override { MoveToPosition(Value); }
};

class TIRTransceiverEndpoint final : public TEndpointT<IIRTransceiverEndpoint> {
public:
    using TEndpointT::TEndpointT;
    ComPtr<IIRCodes> Get_IRCodes() override;

private:
    ComPtr<IIRCodes> FIRCodes;
};

class TLightSensorEndpoint final : public TEndpointT<ILightSensorEndpoint> {
public:
    using TEndpointT::TEndpointT;
    // A level of 0..255 read as 0..100.
    double Get_LightValue() override;
};

class TTemperatureSensorEndpoint final : public TTemperatureSensorEndpointT<ITemperatureSensorEndpoint> {
public:
    using TTemperatureSensorEndpointT::TTemperatureSensorEndpointT;
};

class TThermostatEndpoint final : public TTemperatureSensorEndpointT<IThermostatEndpoint> {
public:
    using TTemperatureSensorEndpointT::TTemperatureSensorEndpointT;
    int32_t Get_Mode() override;
    // A refused setting raises "Could not set thermostat mode" (fan mode, temperature alike).
    void Set_Mode(int32_t Value) override;
    int32_t Get_FanMode() override;
    void Set_FanMode(int32_t Value) override;
    ComPtr<ITemperatureRW> Get_DesiredTemperature() override;
    // Three bits each of the detailed status: cool 0-2, heat 3-5, fan 6-8.
    int32_t Get_HeatStage() override { return Stage(3); }
    int32_t Get_CoolStage() override { return Stage(0); }
    int32_t Get_FanStage() override { return Stage(6); }
    bool Get_Heating() override { return Get_HeatStage() > 0; }
    bool Get_Cooling() override { return Get_CoolStage() > 0; }
    bool Get_FanOn() override { return Get_FanStage() > 0; }

private:
    int32_t Stage(int shift);
    ComPtr<ITemperatureRW> FDesiredTemperature;
};

class TDigitalInputEndpoint final : public TEndpointT<IDigitalInputEndpoint> {
public:
    using TEndpointT::TEndpointT;
    uint64_t Get_PortValue() override;
    // Bit InputNumber - 1 of the port value; "Invalid input number" outside 1..InputCount (and
    // past the 64 bits there are).
    bool Get_PortInput(int32_t InputNumber) override;
    int32_t Get_InputCount() override;
};

class TAnalogInputEndpoint final : public TEndpointT<IAnalogInputEndpoint> {
public:
    using TEndpointT::TEndpointT;
    double Get_Value() override;
    double Get_RawValue() override;
};

class TAlarmControllerEndpoint final : public TEndpointT<IAlarmControllerEndpoint> {
public:
    // Reads the partition number (one data-service call); a failure fails the creation.
    TAlarmControllerEndpoint(TModelCorePtr core, const DB_Endpoint& record);
    // True only when the service says True and reports error 0. The PIN goes to the control
    // service and nowhere else.
    bool Arm(const WideString& PIN, bool Stay) override;
    bool Disarm(const WideString& PIN) override;
    int32_t Get_PartitionNumber() override { return FPartitionNumber; }

private:
    int32_t FPartitionNumber;
};

class TDoorLockEndpoint final : public TEndpointT<IDoorLockEndpoint> {
public:
    using TEndpointT::TEndpointT;
    bool Lock() override;
    bool Unlock() override;
};

// The device of an endpoint, read once when made (GetDevice).
class TDevice final : public TModelObject<IDevice> {
public:
    TDevice(TModelCorePtr core, int32_t DeviceID);
    WideString Get_Name() override { return FName; }
    WideString Get_Address() override { return FAddress; }
    int32_t Get_DeviceType() override { return FDeviceType; }

private:
    int32_t FDeviceID;
    WideString FName;
    WideString FAddress;
    int32_t FDeviceType;
};

class TIRCode final : public TModelObject<IIRCode> {
public:
    TIRCode(TModelCorePtr core, int32_t EndpointID, const DB_IRCode& record);
    bool Play() override;
    WideString Get_ID() override { return FObjectID; }
    WideString Get_Description() override { return FDescription; }
    int32_t Get_Position() override { return FPosition; }

private:
    int32_t FEndpointID;
    int32_t FPosition;
    WideString FObjectID;
    WideString FDescription;
};

// The codes of one transceiver. A failure to load them passes unwrapped.
class TIRCodes final : public TCollection<IIRCodes, IIRCode> {
public:
    TIRCodes(TModelCorePtr core, int32_t EndpointID);
    // One code read now (not an item of the list).
    ComPtr<IIRCode> AtPosition(int32_t Position) override;

protected:
    std::vector<ComPtr<IIRCode>> LoadList() override;
    std::string ItemKey(IIRCode& item) override { return item.Get_ID().ToUtf8(); }

private:
    int32_t FEndpointID;
};

// The endpoints of one group, or all endpoints for group 0.
template <class I>
class TEndpointsBaseT : public TCollection<I, IEndpoint> {
public:
    TEndpointsBaseT(TModelCorePtr core, int32_t GroupID) : TCollection<I, IEndpoint>(std::move(core)), FGroupID(GroupID) {}
    ComPtr<IEndpoint> ItemByEndpointID(int32_t EndpointID) override {
        return this->ItemByNumber(EndpointID, &IEndpoint::Get_EndpointID, "No such EndpointID");
    }

protected:
    std::vector<ComPtr<IEndpoint>> LoadList() override;
    std::string ItemKey(IEndpoint& item) override { return item.Get_ID().ToUtf8(); }

    int32_t FGroupID;
};

class TEndpointsBase final : public TEndpointsBaseT<IEndpointsBase> {
public:
    using TEndpointsBaseT::TEndpointsBaseT;
};

// A new collection of the endpoints of the group of that name (found again now, without regard to
// case); "Could not find a group named "%s"" when there is none.
ComPtr<IEndpointsBase> EndpointsOfGroup(const TModelCorePtr& core, const std::string& groupName);

// All endpoints: the root's Endpoints.
class TEndpoints final : public TEndpointsBaseT<IEndpoints> {
public:
    explicit TEndpoints(TModelCorePtr core) : TEndpointsBaseT(std::move(core), 0) {}
    // A new collection of the named group's endpoints on every call.
    ComPtr<IEndpointsBase> FilterByGroup(const WideString& GroupName) override;
};

}  // namespace nc
