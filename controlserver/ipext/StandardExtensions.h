#pragma once
// The endpoint control extensions of this build. The list is kept apart from the extensions' base
// (ControlServerExtensions.h) so that only this unit includes every extension, and no extension
// includes what includes it.
#include "controlserver/ipext/ControlServerExtensions.h"

namespace nc {

// The classes in their order: Nest, radio thermostat, power meter, temperature sensor.
TEndpointControlExtensionRegistry StandardEndpointControlExtensions();

}  // namespace nc
