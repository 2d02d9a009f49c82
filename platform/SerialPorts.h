#pragma once
// The serial ports present on the machine, as udev knows them. A port's name is its device path
// ("/dev/ttyUSB0"); ports of USB adapters carry "USB Serial Port" in their description, which the
// coordinator's auto-detection looks for.
#include <cstdint>
#include <string>
#include <vector>

namespace nc {

struct TSerialPortEnumEntry {
    std::string DisplayName;  // "USB Serial Port (/dev/ttyUSB0)", "Communications Port (/dev/ttyS0)"
    std::string PortName;     // the device path
};

class TSerialPortEnumerator {
public:
    // Lists the ports once, in the order of their names (ttyS2 before ttyS10). A machine without
    // ports, or without udev, gives an empty list.
    TSerialPortEnumerator();

    int32_t Count() const { return int32_t(items_.size()); }
    const TSerialPortEnumEntry& GetItem(int32_t Index) const { return items_.at(size_t(Index)); }
    const TSerialPortEnumEntry& operator[](int32_t Index) const { return GetItem(Index); }

private:
    std::vector<TSerialPortEnumEntry> items_;
};

}  // namespace nc
