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
    void SetEndpointValueBoolean(int32_t id, EndpointValueType type, bool value) override {
        call([&] { return service_.SetEndpointValueBoolean(id, type, value); });
    }
    void SetEndpointValueInteger(int32_t id, EndpointValueType type, int64_t value) override {
        call([&] { return service_.SetEndpointValueInteger(id, type, value); });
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
    void SetEndpointValueBoolean(int32_t id, EndpointValueType t, bool v) override { data_.SetEndpointValueBoolean(id, t, v); }
    void SetEndpointValueInteger(int32_t id, EndpointValueType t, int64_t v) override {
        data_.SetEndpointValueInteger(id, t, v);
    }
    void SetEndpointValueDateTime(int32_t id, EndpointValueType t, const DB_DateTime& v) override {
        data_.SetEndpointValueDateTime(id, t, v);
    }

private:
    std::unique_ptr<NCDataService_ClientProxy> proxy_;
    TServiceControlData data_;
};

[[noreturn]] void invalidTechnology() { throw Exception(InvalidTechnologyMessage); }

// Values outside what the devices take are brought within it rather than cut to a byte.
int percent(int32_t value) { return std::clamp(value, 0, 100); }
uint8_t byteOf(int32_t value) { return uint8_t(std::clamp(value, 0, 255)); }

// Tenths of a second, rounded half to even.
int tenths(double seconds) {
    const double t = std::nearbyint(seconds * 10.0);
    return int(std::clamp(t, 0.0, 65535.0));
}

}  // namespace

TControlDataFactory InProcessControlData(INCDataService& service) {
    return [&service] { return std::make_unique<TServiceControlData>(service, true); };
}

TControlDataFactory DataServiceClientControlData() {
    return [] { return std::make_unique<TProxyControlData>(); };
}

// One routine call: its data-service session, its endpoint and its control client.
struct TDeviceControlBridge::TCall {
    IControlData& Data;
    const DB_Endpoint& Endpoint;
    TControlHook& Hook;

    int32_t Technology() const { return Endpoint.Technology; }
    // The device's number for the endpoint; lenient gives 0 for a text that is not a number.
    int Number(bool lenient = false) const {
        return lenient ? StrToIntDef(Endpoint.Address, 0) : StrToInt(Endpoint.Address);
    }
    bool ZigBeeAddress(T802154Address& address) const { return StrTo802154Address(Endpoint.DeviceAddress, address); }
    bool MACAddress(TMACAddress& mac) const { return StrToMACAddress(Endpoint.DeviceAddress, mac); }
    void Store(EndpointValueType type, bool value) const { Data.SetEndpointValueBoolean(Endpoint.EndpointID, type, value); }
    void StoreInteger(EndpointValueType type, int64_t value) const {
        Data.SetEndpointValueInteger(Endpoint.EndpointID, type, value);
    }
};

TDeviceControlBridge::TDeviceControlBridge(TControlDataFactory data, TControlHookSettings settings)
    : data_(std::move(data)), settings_(std::move(settings)) {}

template <class F>
bool TDeviceControlBridge::withEndpoint(int32_t EndpointID, F&& work) {
    std::unique_ptr<IControlData> data = data_();
    const DB_Endpoint endpoint = data->GetEndpoint(EndpointID);
    TControlHook hook(settings_);
    TCall call{*data, endpoint, hook};
    return work(call);
}

// Every maker and Shelly routine below follows one pattern: parse the address (an invalid one
// sends nothing and answers false), then the endpoint number, then the hook's command.
#define NC_ZIGBEE_ADDRESS(c, a)              \
    T802154Address a;                        \
    if (!(c).ZigBeeAddress(a)) return false
#define NC_MAC_ADDRESS(c, m)  \
    TMACAddress m;            \
    if (!(c).MACAddress(m)) return false

bool TDeviceControlBridge::ControlSwitchEndpoint(int32_t EndpointID, bool TurnOn) {
    return withEndpoint(EndpointID, [&](TCall& c) {
        bool ok = false;
        switch (c.Technology()) {
            case dtVirtual: {
                if (TurnOn) {
                    const int64_t autoOff = c.Data.GetEndpointValueInteger(EndpointID, evtAutoOff);
                    if (autoOff > 0) {
                        const TDateTime due(DataNowUTC().Value + double(autoOff) / 86400.0);
                        c.Data.SetEndpointValueDateTime(EndpointID, evtOffTimeout, DateTimeToDBDateTime(due));
                    }
                }
                ok = true;
                break;
            }
            case dtZigBee: {
                NC_ZIGBEE_ADDRESS(c, a);
                const int n = c.Number();
                ok = TurnOn ? c.Hook.ZigBee().HA_TurnOn(a, n) : c.Hook.ZigBee().HA_TurnOff(a, n);
                break;
            }
            case dtNidoraZB: {
                NC_ZIGBEE_ADDRESS(c, a);
                ok = c.Hook.ZigBee().Nidora_Turn(a, c.Number(), TurnOn);
                break;
            }
            case dtNidoraIP: {
                NC_MAC_ADDRESS(c, m);
                const int n = c.Number();
                ok = TurnOn ? c.Hook.NidoraIP().SwitchOn(m, n) : c.Hook.NidoraIP().SwitchOff(m, n);
                break;
            }
            case dtShelly: {
                NC_MAC_ADDRESS(c, m);
                ok = c.Hook.Shelly().Switch(m, c.Number(), TurnOn);
                break;
            }
            default:
                invalidTechnology();
        }
        if (ok) c.Store(evtOn, TurnOn);
        return ok;
    });
}

bool TDeviceControlBridge::ControlToggleEndpoint(int32_t EndpointID) {
    bool virtualOn = false;
    bool isVirtual = false;
    const bool ok = withEndpoint(EndpointID, [&](TCall& c) {
        switch (c.Technology()) {
            case dtVirtual:
                isVirtual = true;
                virtualOn = c.Data.GetEndpointValueBoolean(EndpointID, evtOn);
                return true;
            case dtZigBee: {
                NC_ZIGBEE_ADDRESS(c, a);
                return c.Hook.ZigBee().HA_Toggle(a, c.Number());
            }
            case dtNidoraZB: {
                NC_ZIGBEE_ADDRESS(c, a);
                return c.Hook.ZigBee().Nidora_Toggle(a, c.Number());
            }
            case dtNidoraIP: {
                NC_MAC_ADDRESS(c, m);
                return c.Hook.NidoraIP().Toggle(m, c.Number());
            }
            case dtShelly: {
                NC_MAC_ADDRESS(c, m);
                return c.Hook.Shelly().Toggle(m, c.Number());
            }
            default:
                invalidTechnology();
        }
    });
    return isVirtual ? ControlSwitchEndpoint(EndpointID, !virtualOn) : ok;
}

bool TDeviceControlBridge::ControlDimEndpoint(int32_t EndpointID, int32_t DimValue) {
    const int value = percent(DimValue);
    bool isVirtual = false;
    const bool ok = withEndpoint(EndpointID, [&](TCall& c) {
        bool done = false;
        switch (c.Technology()) {
            case dtVirtual:
                isVirtual = true;
                return true;
            case dtZigBee: {
                NC_ZIGBEE_ADDRESS(c, a);
                const int n = c.Number();
                const TZigbeeDimmerControlExtension* extension = FindZigbeeDimmerControlExtension(c.Endpoint.DeviceModel);
                const int level = extension ? extension->DimValueToZigbee(value)
                                            : int(std::nearbyint(value * 254.0 / 100.0));
                done = c.Hook.ZigBee().HA_Dim(a, n, uint8_t(std::clamp(level, 0, 254)), 0xFFFF);
                break;
            }
            case dtNidoraZB: {
                NC_ZIGBEE_ADDRESS(c, a);
                done = c.Hook.ZigBee().Nidora_Dim(a, c.Number(), uint8_t(value));
                break;
            }
            case dtNidoraIP: {
                NC_MAC_ADDRESS(c, m);
                done = c.Hook.NidoraIP().Dim(m, c.Number(), value);
                break;
            }
            case dtShelly: {
                NC_MAC_ADDRESS(c, m);
                return c.Hook.Shelly().Dim(m, c.Number(), value);
            }
            default:
                invalidTechnology();
        }
        if (done) c.Store(evtOn, true);
        return done;
    });
    if (!isVirtual) return ok;
    const bool switched = ControlSwitchEndpoint(EndpointID, true);
    data_()->SetEndpointValueInteger(EndpointID, evtDim, value);
    return switched;
}

bool TDeviceControlBridge::ControlDimStartEndEndpoint(int32_t EndpointID, bool Start) {
    return withEndpoint(EndpointID, [&](TCall& c) {
        if (c.Technology() != dtNidoraZB) return false;
        NC_ZIGBEE_ADDRESS(c, a);
        const bool ok = c.Hook.ZigBee().Nidora_DimStartEnd(a, c.Number(), Start);
        if (ok) c.Store(evtOn, true);
        return ok;
    });
}

bool TDeviceControlBridge::ControlDimUpDownEndpoint(int32_t EndpointID, int32_t Delta) {
    if (Delta == 0) return true;
    return withEndpoint(EndpointID, [&](TCall& c) {
        if (c.Technology() != dtNidoraZB) return false;
        NC_ZIGBEE_ADDRESS(c, a);
        const bool ok = c.Hook.ZigBee().Nidora_DimStep(a, c.Number(), std::clamp(Delta, -100, 100));
        if (ok) c.Store(evtOn, true);
        return ok;
    });
}

bool TDeviceControlBridge::ControlSetDimRate(int32_t EndpointID, double DimRate) {
    return withEndpoint(EndpointID, [&](TCall& c) {
        switch (c.Technology()) {
            case dtZigBee: {
                NC_ZIGBEE_ADDRESS(c, a);
                return c.Hook.ZigBee().HA_SetOnOffTransitionTime(a, c.Number(true), uint16_t(tenths(DimRate)));
            }
            case dtNidoraZB: {
                NC_ZIGBEE_ADDRESS(c, a);
                return c.Hook.ZigBee().Nidora_SetDimRate(a, c.Number(true), DimRate);
            }
            case dtNidoraIP: {
                NC_MAC_ADDRESS(c, m);
                return c.Hook.NidoraIP().SetFadeRate(m, c.Number(true), tenths(DimRate));
            }
            case dtShelly: {
                NC_MAC_ADDRESS(c, m);
                return c.Hook.Shelly().SetDimRate(m, c.Number(), DimRate);
            }
            default:
                invalidTechnology();
        }
    });
}

bool TDeviceControlBridge::ControlSetAutoOff(int32_t EndpointID, int32_t OffTimeout) {
    return withEndpoint(EndpointID, [&](TCall& c) {
        switch (c.Technology()) {
            case dtNidoraZB: {
                NC_ZIGBEE_ADDRESS(c, a);
                return c.Hook.ZigBee().Nidora_SetAutoOff(a, c.Number(true), OffTimeout);
            }
            case dtNidoraIP: {
                NC_MAC_ADDRESS(c, m);
                return c.Hook.NidoraIP().SetAutoOff(m, c.Number(), OffTimeout);
            }
            case dtShelly: {
                NC_MAC_ADDRESS(c, m);
                return c.Hook.Shelly().SetAutoOff(m, c.Number(), OffTimeout);
            }
            default:
                invalidTechnology();
        }
    });
}

bool TDeviceControlBridge::ControlSetEndpointColor(int32_t EndpointID, int32_t Hue, int32_t Saturation) {
    return withEndpoint(EndpointID, [&](TCall& c) {
        bool ok = false;
        if (c.Technology() == dtVirtual) {
            ok = true;
        } else if (c.Technology() == dtNidoraZB) {
            NC_ZIGBEE_ADDRESS(c, a);
            ok = c.Hook.ZigBee().Nidora_HSVSet(a, c.Number(), byteOf(Hue), byteOf(Saturation));
        }
        if (ok) c.Store(evtOn, true);
        return ok;
    });
}

bool TDeviceControlBridge::ControlSetEndpointColorDelay(int32_t EndpointID, int32_t Delay, int32_t MoveMode) {
    return withEndpoint(EndpointID, [&](TCall& c) {
        if (c.Technology() == dtVirtual) return true;
        if (c.Technology() != dtNidoraZB) return false;
        NC_ZIGBEE_ADDRESS(c, a);
        const bool ok = c.Hook.ZigBee().Nidora_HSVMoveHue(a, c.Number(), byteOf(Delay), byteOf(MoveMode));
        if (ok) c.Store(evtOn, true);
        return ok;
    });
}

bool TDeviceControlBridge::ControlMoveCurtain(int32_t EndpointID, bool MoveUp) {
    return withEndpoint(EndpointID, [&](TCall& c) {
        switch (c.Technology()) {
            case dtVirtual:
                c.StoreInteger(evtPosition, MoveUp ? 100 : 0);
                return true;
            case dtZigBee:
                return false;
            case dtNidoraZB: {
                NC_ZIGBEE_ADDRESS(c, a);
                const bool ok = c.Hook.ZigBee().Nidora_MoveCurtain(a, c.Number(), MoveUp);
                if (ok) c.Store(evtOn, true);
                return ok;
            }
            case dtNidoraIP: {
                NC_MAC_ADDRESS(c, m);
                return c.Hook.NidoraIP().CurtainMove(m, c.Number(true), MoveUp);
            }
            case dtShelly: {
                NC_MAC_ADDRESS(c, m);
                return c.Hook.Shelly().CurtainMove(m, c.Number(), MoveUp);
            }
            default:
                invalidTechnology();
        }
    });
}

bool TDeviceControlBridge::ControlMoveCurtainStop(int32_t EndpointID, bool MoveUp) {
    return withEndpoint(EndpointID, [&](TCall& c) {
        switch (c.Technology()) {
            case dtVirtual:
                c.StoreInteger(evtPosition, MoveUp ? 100 : 0);
                return true;
            case dtZigBee:
                return false;
            case dtNidoraZB: {
                NC_ZIGBEE_ADDRESS(c, a);
                const bool ok = c.Hook.ZigBee().Nidora_MoveCurtainStop(a, c.Number(), MoveUp);
                if (ok) c.Store(evtOn, false);
                return ok;
            }
            case dtNidoraIP: {
                NC_MAC_ADDRESS(c, m);
                return c.Hook.NidoraIP().CurtainMoveOrStop(m, c.Number(true), MoveUp);
            }
            case dtShelly: {
                NC_MAC_ADDRESS(c, m);
                const int n = c.Number();
                // A moving roller stops; a still one starts moving.
                if (c.Data.GetEndpointValueBoolean(EndpointID, evtOn)) return c.Hook.Shelly().CurtainStop(m, n);
                return c.Hook.Shelly().CurtainMove(m, n, MoveUp);
            }
            default:
                invalidTechnology();
        }
    });
}

bool TDeviceControlBridge::ControlMoveCurtainToPosition(int32_t EndpointID, int32_t Position) {
    return withEndpoint(EndpointID, [&](TCall& c) {
        switch (c.Technology()) {
            case dtVirtual:
                c.StoreInteger(evtPosition, percent(Position));
                return true;
            case dtZigBee:
                return false;
            case dtNidoraZB: {
                NC_ZIGBEE_ADDRESS(c, a);
                return c.Hook.ZigBee().Nidora_MoveCurtainToPosition(a, c.Number(true), uint8_t(percent(Position)));
            }
            case dtNidoraIP: {
                NC_MAC_ADDRESS(c, m);
                return c.Hook.NidoraIP().CurtainMoveToPosition(m, c.Number(true), percent(Position));
            }
            case dtShelly: {
                NC_MAC_ADDRESS(c, m);
                const int n = c.Number();
                if (Position == 9999) return c.Hook.Shelly().CurtainCalibrate(m, n);
                return c.Hook.Shelly().CurtainMoveToPosition(m, n, percent(Position));
            }
            default:
                invalidTechnology();
        }
    });
}

bool TDeviceControlBridge::ControlStepCurtain(int32_t EndpointID, int32_t Delta) {
    return withEndpoint(EndpointID, [&](TCall& c) {
        switch (c.Technology()) {
            case dtVirtual: {
                const int64_t now = c.Data.GetEndpointValueInteger(EndpointID, evtPosition);
                c.StoreInteger(evtPosition, std::clamp<int64_t>(now + Delta, 0, 100));
                return true;
            }
            case dtNidoraZB: {
                NC_ZIGBEE_ADDRESS(c, a);
                const bool ok = c.Hook.ZigBee().Nidora_MoveCurtainStep(a, c.Number(), std::clamp(Delta, -100, 100));
                if (ok) c.Store(evtOn, true);
                return ok;
            }
            case dtNidoraIP: {
                NC_MAC_ADDRESS(c, m);
                return c.Hook.NidoraIP().CurtainStep(m, c.Number(true), Delta);
            }
            default:
                return false;
        }
    });
}

bool TDeviceControlBridge::ControlStopCurtain(int32_t EndpointID) {
    return withEndpoint(EndpointID, [&](TCall& c) {
        switch (c.Technology()) {
            case dtVirtual:
                return true;
            case dtNidoraZB: {
                NC_ZIGBEE_ADDRESS(c, a);
                const bool ok = c.Hook.ZigBee().Nidora_StopCurtain(a, c.Number());
                if (ok) c.Store(evtOn, true);
                return ok;
            }
            case dtNidoraIP: {
                NC_MAC_ADDRESS(c, m);
                return c.Hook.NidoraIP().CurtainStop(m, c.Number(true));
            }
            case dtShelly: {
                NC_MAC_ADDRESS(c, m);
                return c.Hook.Shelly().CurtainStop(m, c.Number());
            }
            default:
                return false;
        }
    });
}

}  // namespace nc
