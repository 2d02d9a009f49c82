/*
 * Fills in thermostat requests and responses of the generic channel. A thermostat value is nested
 * twice: its record goes into the thermostat request's union, and that request into the outer
 * request's union, each level tagged with its own type. The public request makers differ only in
 * the tag and the record they pass to one shared template.
 */
#include "model/protocol/GenericIPControlTypes.h"

namespace nc {

namespace {
// Nothing here ties type to Arm, so the caller must pass the record that belongs to the type.
template <class Arm>
TGenericRequest MakeThermostatRequest(uint8_t sequence, int32_t endpointID, TGenericThermostatRequestType type,
                                      const Arm& arm) {
    TGenericThermostatRequest thermostat{};
    thermostat.RequestType = type;
    thermostat.Request.Set(arm);
    TGenericRequest r{};
    r.Sequence = sequence;
    r.EndpointID = endpointID;
    r.RequestType = grThermostat;
    r.Request.Set(thermostat);
    return r;
}
}  // namespace

TGenericRequest MakeGenericThermostatSetMode(uint8_t sequence, int32_t endpointID, uint32_t mode) {
    return MakeThermostatRequest(sequence, endpointID, gtThermostatSetMode, TGenericThermostatSetModeRequest{mode});
}

TGenericRequest MakeGenericThermostatSetFanMode(uint8_t sequence, int32_t endpointID, uint32_t fanMode) {
    return MakeThermostatRequest(sequence, endpointID, gtThermostatSetFanMode,
                                 TGenericThermostatSetFanModeRequest{fanMode});
}

TGenericRequest MakeGenericThermostatSetDesiredTemp(uint8_t sequence, int32_t endpointID, double degreesC) {
    return MakeThermostatRequest(sequence, endpointID, gtThermostatSetDesiredTemp,
                                 TGenericThermostatDesiredTempRequest{degreesC});
}

TGenericResponse MakeGenericResponse(uint8_t sequence, int32_t endpointID, TGenericResponseType type,
                                     std::string_view errorMessage) {
    TGenericResponse r{};
    r.Sequence = sequence;
    r.EndpointID = endpointID;
    r.ResponseType = type;
    // The limit is the field's 500 bytes, not 500 characters.
    wire::PutZeroPadded(r.ErrorMessage, wire::Utf8Prefix(errorMessage, r.ErrorMessage.size()));
    return r;
}

}  // namespace nc
