// A datagram on the CoIoT port as the Shelly interface reads it: the header, the options and the
// announcement's id and serial.
#include <cstdint>
#include <span>

#include "model/protocol/CoIoT.h"

using namespace nc;

namespace {
volatile size_t sink;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> datagram(data, size);
    for (const auto& option : ReadCoAPOptions(datagram)) sink = sink + option.Value.size() + size_t(option.OptionID);
    TCoIoTAnnouncement announcement;
    if (ParseCoIoTAnnouncement(datagram, announcement)) sink = sink + announcement.ShellyID.size() + announcement.Serial;
    return 0;
}
