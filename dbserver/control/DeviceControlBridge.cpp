#include "dbserver/control/DeviceControlBridge.h"

#include "platform/Exception.h"

namespace nc {

void DeviceControlNotAvailable() { throw Exception("The device control bridge is not available yet"); }

namespace {

TStandInDeviceControlBridge g_builtIn;
IDeviceControlBridge* g_bridge = &g_builtIn;

}  // namespace

IDeviceControlBridge& DeviceControlBridge() { return *g_bridge; }
void SetDeviceControlBridge(IDeviceControlBridge* bridge) { g_bridge = bridge ? bridge : &g_builtIn; }

}  // namespace nc
