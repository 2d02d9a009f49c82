/*
 * Builds the registry of endpoint control extensions, pairing each model and its kind with a
 * factory. A further extension needs its include and a registration here.
 */
#include "controlserver/ipext/StandardExtensions.h"

#include "controlserver/ipext/EndpointControlExtensionNest.h"
#include "controlserver/ipext/EndpointControlExtensionPowerMeterSmart.h"
#include "controlserver/ipext/EndpointControlExtensionRME1PT.h"
#include "controlserver/ipext/EndpointControlExtensionRadioThermostat.h"

namespace nc {

namespace {
// T must derive from TEndpointControlExtension and be constructible from host, endpoint and
// device. The factory captures nothing, so it does not depend on this call's arguments, and
// whoever calls it owns the new extension.
template <class T>
TEndpointControlExtensionClass classOf(const char* model, TExtensionKind kind) {
    return {model, kind, [](TExtensionHost& host, const DB_Endpoint& endpoint, const DB_Device& device) {
                return std::unique_ptr<TEndpointControlExtension>(new T(host, endpoint, device));
            }};
}
}  // namespace

TEndpointControlExtensionRegistry StandardEndpointControlExtensions() {
    TEndpointControlExtensionRegistry r;
    r.RegisterEndpointControlExtension(classOf<TNestControl>(TNestControl::Model, TExtensionKind::Thermostat));
    r.RegisterEndpointControlExtension(classOf<TCT30Control>(TCT30Control::Model, TExtensionKind::Thermostat));
    r.RegisterEndpointControlExtension(
        classOf<TPowerMeterSmartControl>(TPowerMeterSmartControl::Model, TExtensionKind::PowerMeter));
    r.RegisterEndpointControlExtension(
        classOf<TRME1_PTControl>(TRME1_PTControl::Model, TExtensionKind::TemperatureSensor));
    return r;
}

}  // namespace nc
