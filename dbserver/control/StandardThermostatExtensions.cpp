/*
 * Fills the registry while it is constructed, KMX models before Corvalis ones; these two calls fix
 * the order.
 */
#include "dbserver/control/StandardThermostatExtensions.h"

#include "dbserver/control/ThermostatExtensionsCorvalis.h"
#include "dbserver/control/ThermostatExtensionsKMX.h"

namespace nc {

TStandardThermostatExtensions::TStandardThermostatExtensions() {
    RegisterKMXThermostatExtensions(*this);
    RegisterCorvalisThermostatExtensions(*this);
}

}  // namespace nc
