#include "dbserver/control/ControlOperations.h"

#include <algorithm>
#include <cmath>

#include "dbserver/control/NidoraIPHook.h"
#include "dbserver/control/ShellyHooks.h"
#include "dbserver/control/ZigBeeHook.h"
#include "dbserver/data/Database.h"
#include "model/DBServerProcs.h"
#include "model/RecordHelpers.h"
#include "model/generated/ServiceClients.h"
#include "model/generated/Services.h"
#include "model/protocol/ZigbeeControlExtensions.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/MainLoop.h"
#include "platform/SysUtils.h"

namespace nc {

using enum EndpointValueType;

namespace {

// Calls on an INCDataService; in-process ones run on the main loop, each in its own transaction.
class TServiceControlData final : public IControlData {
public:
    TServiceControlData(INCDataService& service, bool inProcess) : service_(service), inProcess_(inProcess) {}
    DB_Endpoint GetEndpoint(int32_t id) override {
        return call([&] { return service_.GetEndpoint(id); });
    }
    DB_Device GetDevice(int32_t id) override {
        return call([&] { return service_.GetDevice(id); });
    }
    bool GetEndpointValueBoolean(int32_t id, EndpointValueType type) override {
        return call([&] { return service_.GetEndpointValueBoolean(id, type); });
    }
    int64_t GetEndpointValueInteger(int32_t id, EndpointValueType type) override {
        return call([&] { return service_.GetEndpointValueInteger(id, type); });
    }
    double GetEndpointValueDouble(int32_t id, EndpointValueType type) override {
        return call([&] { return service_.GetEndpointValueDouble(id, type); });
    }
    void SetEndpointValueBoolean(int32_t id, EndpointValueType type, bool value) override {
        call([&] { return service_.SetEndpointValueBoolean(id, type, value); });
    }
    void SetEndpointValueInteger(int32_t id, EndpointValueType type, int64_t value) override {
        call([&] { return service_.SetEndpointValueInteger(id, type, value); });
    }
    void SetEndpointValueDouble(int32_t id, EndpointValueType type, double value) override {
        call([&] { return service_.SetEndpointValueDouble(id, type, value); });
    }
    void SetEndpointValueDateTime(int32_t id, EndpointValueType type, const DB_DateTime& value) override {
        call([&] { return service_.SetEndpointValueDateTime(id, type, value); });
    }

private:
    template <class F>
    auto call(F&& work) -> std::invoke_result_t<F&> {
        if (!inProcess_) return work();
        return InvokeOnMainLoop([&] {
            std::optional<std::invoke_result_t<F&>> result;
            RunInTransaction([&] { result = work(); });
            return std::move(*result);
        });
    }

    INCDataService& service_;
    bool inProcess_;
};

class TProxyControlData final : public IControlData {
public:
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

private:
    std::unique_ptr<NCDataService_ClientProxy> proxy_;
    TServiceControlData data_;
};

// Values outside what the devices take are brought within it rather than cut to a byte.
int percent(int32_t value) { return std::clamp(value, 0, 100); }

}  // namespace

TControlDataFactory InProcessControlData(INCDataService& service) {
    return [&service] { return std::make_unique<TServiceControlData>(service, true); };
}

TControlDataFactory DataServiceClientControlData() {
    return [] { return std::make_unique<TProxyControlData>(); };
}

TDeviceControlBridge::TDeviceControlBridge(TControlDataFactory data, TControlHookSettings settings)
    : data_(std::move(data)), settings_(std::move(settings)) {}

template <class F>
bool TDeviceControlBridge::run(TControlCall& call, F&& command) {
    const TTechnologyDriver& driver = drivers_.For(call.Technology());
    try {
        return call.Apply(command(driver, call));
    } catch (const TNotADeviceAddress&) {
        return false;
    }
}

template <class F>
bool TDeviceControlBridge::onEndpoint(int32_t EndpointID, F&& command) {
    std::unique_ptr<IControlData> data = data_();
    TControlCall call(*data, settings_, data->GetEndpoint(EndpointID));
    return run(call, command);
}

template <class F>
bool TDeviceControlBridge::onDevice(int32_t DeviceID, F&& command) {
    std::unique_ptr<IControlData> data = data_();
    TControlCall call(*data, settings_, data->GetDevice(DeviceID));
    return run(call, command);
}

using TDriver = const TTechnologyDriver&;

bool TDeviceControlBridge::ControlSwitchEndpoint(int32_t EndpointID, bool TurnOn) {
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.Switch(c, TurnOn); });
}

bool TDeviceControlBridge::ControlToggleEndpoint(int32_t EndpointID) {
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.Toggle(c); });
}

bool TDeviceControlBridge::ControlDimEndpoint(int32_t EndpointID, int32_t DimValue) {
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.Dim(c, percent(DimValue)); });
}

bool TDeviceControlBridge::ControlDimStartEndEndpoint(int32_t EndpointID, bool Start) {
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
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.SetColor(c, Hue, Saturation); });
}

bool TDeviceControlBridge::ControlSetEndpointColorDelay(int32_t EndpointID, int32_t Delay, int32_t MoveMode) {
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.SetColorDelay(c, Delay, MoveMode); });
}

bool TDeviceControlBridge::ControlMoveCurtain(int32_t EndpointID, bool MoveUp) {
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.MoveCurtain(c, MoveUp); });
}

bool TDeviceControlBridge::ControlMoveCurtainStop(int32_t EndpointID, bool MoveUp) {
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.MoveCurtainStop(c, MoveUp); });
}

bool TDeviceControlBridge::ControlMoveCurtainToPosition(int32_t EndpointID, int32_t Position) {
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.MoveCurtainToPosition(c, Position); });
}

bool TDeviceControlBridge::ControlStepCurtain(int32_t EndpointID, int32_t Delta) {
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.StepCurtain(c, Delta); });
}

bool TDeviceControlBridge::ControlStopCurtain(int32_t EndpointID) {
    return onEndpoint(EndpointID, [&](TDriver d, TControlCall& c) { return d.StopCurtain(c); });
}

}  // namespace nc
