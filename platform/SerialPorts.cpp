/*
 * Builds a sorted list of the serial ports that have a device behind them, by asking udev for the
 * tty subsystem and filtering what it returns. All the work happens in the constructor, and a udev
 * failure leaves the list empty instead of raising. Each udev object sits in a UdevPtr, so early
 * returns and skipped devices release it.
 */
#include "platform/SerialPorts.h"

#include <libudev.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <tuple>

namespace nc {

namespace {

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <class T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

bool startsWith(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// Name order that counts: "/dev/ttyS2" before "/dev/ttyS10".
std::tuple<std::string, long, std::string> sortKey(const std::string& path) {
    // "/dev/ttyS10" splits into "/dev/ttyS" and 10. An all-digit path gives npos + 1, which is 0;
    // a path without a number gets -1 and sorts before number 0. The full path settles ties.
    size_t digits = path.find_last_not_of("0123456789") + 1;
    long number = digits < path.size() ? std::strtol(path.c_str() + digits, nullptr, 10) : -1;
    return {path.substr(0, digits), number, path};
}

}  // namespace

TSerialPortEnumerator::TSerialPortEnumerator() {
    UdevPtr<udev> context(udev_new());
    if (!context) return;
    UdevPtr<udev_enumerate> enumeration(udev_enumerate_new(context.get()));
    if (!enumeration || udev_enumerate_add_match_subsystem(enumeration.get(), "tty") < 0 ||
        udev_enumerate_scan_devices(enumeration.get()) < 0)
        return;
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration.get())) {
        // The entry's name is the device's path in sysfs.
        UdevPtr<udev_device> device(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        if (!device) continue;
        const char* node = udev_device_get_devnode(device.get());
        const char* name = udev_device_get_sysname(device.get());
        // Consoles and pseudo-terminals have no hardware behind them.
        if (!node || !name || !udev_device_get_parent(device.get())) continue;
        // The serial core lists every possible legacy port; type 0 means no UART answers there.
        const char* type = udev_device_get_sysattr_value(device.get(), "type");
        // A device without this attribute stays in the list.
        if (type && std::strcmp(type, "0") == 0) continue;
        // The search through the ancestors finds USB adapters whose driver names its ports
        // differently.
        bool usb = startsWith(name, "ttyUSB") || startsWith(name, "ttyACM") ||
                   udev_device_get_parent_with_subsystem_devtype(device.get(), "usb", "usb_device");
        items_.push_back({std::string(usb ? "USB Serial Port" : "Communications Port") + " (" + node + ")", node});
    }
    std::sort(items_.begin(), items_.end(),
              [](const TSerialPortEnumEntry& a, const TSerialPortEnumEntry& b) { return sortKey(a.PortName) < sortKey(b.PortName); });
}

}  // namespace nc
