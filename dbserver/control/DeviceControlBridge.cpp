#include "dbserver/control/DeviceControlBridge.h"

#include <atomic>

#include "platform/Exception.h"

namespace nc {

void DeviceControlNotAvailable() { throw Exception("The device control bridge is not available yet"); }

namespace {

// One per process: the services reach the bridge from their request threads through it, and the
// main object that owns the bridge installs it once the services it calls exist.
std::atomic<IDeviceControlBridge*> installed{nullptr};

}  // namespace

IDeviceControlBridge& DeviceControlBridge() {
    static TStandInDeviceControlBridge standIn;
    IDeviceControlBridge* bridge = installed.load();
    return bridge ? *bridge : standIn;
}

TScopedDeviceControlBridge::TScopedDeviceControlBridge(IDeviceControlBridge& bridge)
    : previous_(installed.exchange(&bridge)) {}

TScopedDeviceControlBridge::~TScopedDeviceControlBridge() { installed.store(previous_); }

}  // namespace nc
