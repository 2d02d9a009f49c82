#pragma once
// What a thermostat model offers: its modes, the fan speeds of each mode, the set points each
// mode takes and its extras (swing, turbo, display). A registry answers by device model; a model
// without an extension of its own gets the default answer, made from the endpoint's capability
// bits and its set-point range values. Extensions are immutable: any thread may ask them.
#include <memory>
#include <string>
#include <vector>

#include "dbserver/control/DeviceControlBridge.h"

namespace nc {

// Min, Min + Step, Min + 2·Step, ... up to and including Max; empty when Min > Max, when a bound
// or the step is not a finite number or not positive, or when the list would hold more than 1000
// values (an absurd stored range must not exhaust memory).
std::vector<double> SetpointList(double min, double max, double step = 1);

// The answer from the endpoint's capabilities and its values evtThermostatCoolMinC/MaxC and
// evtThermostatHeatMinC/MaxC (a missing value counts as 0); only the endpoint's own values are read.
class TDefaultThermostatExtension : public TThermostatExtension {
public:
    std::string DeviceModel() const override { return {}; }
    TThermostatHelperData ThermostatData(const DB_Endpoint& Endpoint,
                                         const std::vector<DB_EndpointValue>& Values) const override;
};

// The extensions by device model, searched in the order they were registered; the models the
// system knows are in TStandardThermostatExtensions (StandardThermostatExtensions.h).
class TThermostatExtensionRegistry {
public:
    void RegisterThermostatExtension(std::unique_ptr<TThermostatExtension> extension);
    // The first extension whose model equals DeviceModel, ASCII letters compared without regard to
    // case; the default one for an empty model or when none matches.
    const TThermostatExtension& FindThermostatExtension(const std::string& DeviceModel) const;

private:
    TDefaultThermostatExtension default_;
    std::vector<std::unique_ptr<TThermostatExtension>> extensions_;
};

}  // namespace nc
