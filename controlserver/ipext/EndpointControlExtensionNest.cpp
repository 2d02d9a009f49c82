/*
 * Keeps an endpoint's stored values in step with a Nest thermostat and passes commands to it. Work
 * and the commands both go through Synchronise, which compares the thermostat's state with the
 * values last written and stores the differences. While there is no connection, Work tries to make
 * one instead. A failure while synchronising or in a command is logged and drops the connection,
 * so the next step begins by connecting again.
 */
#include "controlserver/ipext/EndpointControlExtensionNest.h"

#include <fmt/printf.h>

#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace nc {

using enum EndpointValueType;

namespace {

// The first parameter of that name counts, whatever its case; without one the result is empty.
std::string parameter(const DB_Device& device, const char* name) {
    for (const DB_ValuePair& p : device.Parameters)
        if (SameText(p.Name, name)) return p.Value;
    return "";
}

// The reverse of the mapping in SetMode; the two must change together.
int32_t endpointMode(TNestThermostatMode mode) {
    switch (mode) {
        case ntmHeat: return 2;
        case ntmCool: return 3;
        case ntmHeatCool: return 1;
        default: return 0;
    }
}

}  // namespace

TNestControl::TNestControl(TExtensionHost& Host, const DB_Endpoint& Endpoint, const DB_Device& Device)
    : TThermostatControlExtension(Host, Endpoint, Device),
      FCapabilities(Endpoint.Capabilities),
      FThermostat(std::make_unique<TNestThermostat>(Host.Clock(), Host.Settings(), Host.Abort())) {
    // FCapabilities begins with what the endpoint holds, so they are written only if the
    // thermostat's differ.
    FThermostat->SetAccessToken(parameter(Device, "AccessToken"));
    FThermostat->SetSerialNumber(Endpoint.DeviceAddress);
}

TNestControl::~TNestControl() = default;

// The thermostat's temperature limits, written only where the endpoint holds others.
void TNestControl::Start() {
    const int32_t id = EndpointID();
    for (const auto& item : {std::pair{evtThermostatCoolMinC, LimitMinC}, std::pair{evtThermostatHeatMinC, LimitMinC},
                             std::pair{evtThermostatCoolMaxC, LimitMaxC}, std::pair{evtThermostatHeatMaxC, LimitMaxC}}) {
        const EndpointValueType type = item.first;
        const double limit = item.second;
        // The read is waited for and its failure leaves Start, while the write below is merely
        // queued.
        const double stored = FHost.Ask<double>("reading a temperature limit", [id, type](TIPDataAccess& data) {
            return data.GetEndpointValueDouble(id, type);
        });
        if (stored != limit) StoreValue(type, limit);
    }
}

// Disconnecting leaves FNextRetry alone, so a lost connection is retried at once unless an earlier
// failed attempt's pause is still running.
int64_t TNestControl::NextWorkAt() const { return FThermostat->Active() ? FThermostat->NextCheck() : FNextRetry; }

void TNestControl::Connect() {
    // Does not look at FNextRetry: a command tries to connect even during the pause.
    if (!FThermostat->Active()) FThermostat->Connect();
}

bool TNestControl::Work() {
    if (FThermostat->Active()) {
        // Synchronise may make the thermostat refresh; a changed count is how Work knows it has
        // just heard from the device.
        const uint64_t before = FThermostat->Refreshes();
        try {
            Synchronise();
        } catch (const std::exception& e) {
            Log(e.what());
            FThermostat->Disconnect();
            return false;
        }
        return FThermostat->Refreshes() != before;
    }
    if (Tick() < FNextRetry) return false;
    try {
        FThermostat->Connect();
    } catch (const std::exception& e) {
        Log(e.what());
        // The clock is read again, so the pause counts from the end of the attempt, however long
        // that took.
        FNextRetry = Tick() + RetryMs;
    }
    // False even after connecting: the values are stored by the next Work, which NextCheck now
    // schedules.
    return false;
}

template <class F>
void TNestControl::Command(F&& Body) {
    // Synchronise comes last so that the stored values follow what the thermostat reports, not
    // what was asked. Its failure is raised too, although the command itself has then gone
    // through.
    try {
        Connect();
        Body();
        Synchronise();
    } catch (const std::exception& e) {
        Log(e.what());
        FThermostat->Disconnect();
        throw;
    }
}

void TNestControl::SetMode(int32_t Value) {
    // A code other than 1, 2 or 3 switches the thermostat off.
    const TNestThermostatMode mode = Value == 1 ? ntmHeatCool : Value == 2 ? ntmHeat : Value == 3 ? ntmCool : ntmOff;
    Command([&] { FThermostat->SetMode(mode); });
}

void TNestControl::SetFanMode(int32_t Value) {
    // A code other than 1 means on, which Synchronise stores as 4.
    Command([&] { FThermostat->SetFanMode(Value == 1 ? nfmAuto : nfmOn); });
}

void TNestControl::SetDesiredTemperature(double Value) {
    Command([&] {
        // Asked inside the body, after Connect. A desired 21 becomes the range 20 to 22, whose
        // middle Synchronise stores as 21 again.
        if (FThermostat->Mode() == ntmHeatCool)
            FThermostat->SetDesiredTempRange(Value - 1, Value + 1);
        else
            FThermostat->SetDesiredTemp(Value);
    });
}

// What the thermostat did not report is left as it is; the first pass writes everything it did.
void TNestControl::Synchronise() {
    // An empty FMode differs from any reported mode, which makes the first pass write.
    if (const auto mode = FThermostat->Mode(); mode && mode != FMode) {
        FMode = mode;
        StoreMode(endpointMode(*mode));
    }
    if (const auto fan = FThermostat->FanMode(); fan && fan != FFanMode) {
        FFanMode = fan;
        StoreFanMode(*fan == nfmOn ? 4 : 1);
    }
    if (const auto ambient = FThermostat->AmbientTemp(); ambient && ambient != FMeasuredTemp) {
        FMeasuredTemp = ambient;
        StoreMeasuredTemperature(*ambient);
    }
    // Uses the last known mode if none is reported now. When off, the stored desired temperature
    // stays.
    if (FMode && *FMode != ntmOff) {
        if (*FMode == ntmHeatCool) {
            const auto lo = FThermostat->DesiredTempLo(), hi = FThermostat->DesiredTempHi();
            // Both ends are needed for a middle. Going from 20–22 to 19–23 stores 21 again, as the
            // ends are compared.
            if (lo && hi && (lo != FDesiredTempLo || hi != FDesiredTempHi)) {
                FDesiredTempLo = lo;
                FDesiredTempHi = hi;
                FDesiredTemp = (*lo + *hi) / 2;
                StoreDesiredTemperature(*FDesiredTemp);
            }
        } else if (const auto desired = FThermostat->DesiredTemp(); desired && desired != FDesiredTemp) {
            FDesiredTemp = desired;
            StoreDesiredTemperature(*desired);
        }
    }
    uint32_t capabilities = ecThermostatOff;
    if (FThermostat->CanCool()) capabilities |= ecThermostatCool;
    if (FThermostat->CanHeat()) capabilities |= ecThermostatHeat;
    if (capabilities != FCapabilities) {
        const int32_t id = EndpointID();
        // Reads the endpoint afresh and replaces one field, so other changes made to it since the
        // start are kept.
        FHost.Call("storing the thermostat's capabilities", [id, capabilities](TIPDataAccess& data) {
            DB_Endpoint endpoint = data.GetEndpoint(id);
            endpoint.Capabilities = capabilities;
            data.StoreEndpoint(endpoint);
        });
        // Reached only if the call succeeded; after a failure the difference remains and the next
        // pass tries again.
        FCapabilities = capabilities;
    }
}

}  // namespace nc
