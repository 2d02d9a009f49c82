#pragma once
// The thermostat models this build knows. The list is kept apart from the registry
// (ThermostatExtensions.h) so that only this unit includes every model, and no model includes
// what includes it. Immutable once made: any thread may ask it.
#include "dbserver/control/ThermostatExtensions.h"

namespace nc {

// Every model in its order: the KMX models, the cooling bridge kit, then the maker's own models.
class TStandardThermostatExtensions final : public TThermostatExtensionRegistry {
public:
    TStandardThermostatExtensions();
};

}  // namespace nc
