// An answer to the appliance discovery, read into its record.
#include <cstdint>
#include <string>

#include "controlserver/zigbee/ApplianceDiscover.h"

using namespace nc;

namespace {
volatile size_t sink;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!IsDiscoverResponse(text)) sink = sink + 1;
    BootLoaderData2 parsed;
    ParseDiscoverResponse(text, parsed);
    sink = sink + parsed.SerialNumber.size() + parsed.WiFiData.SSID.size() + size_t(parsed.IPData.MaskBits);
    return 0;
}
