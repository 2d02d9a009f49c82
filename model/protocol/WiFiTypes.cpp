#include "model/protocol/WiFiTypes.h"

#include "foundation/ByteUtil.h"
#include "model/protocol/WireFields.h"

namespace nc {

bool SameMACAddress(const TMACAddress& a, const TMACAddress& b) { return a == b; }

std::string MACAddressToStr(const TMACAddress& mac) { return BytesToHex(mac.data(), mac.size()); }

bool StrToMACAddress(std::string_view text, TMACAddress& mac) {
    TMACAddress parsed{};
    if (!wire::HexToBytes(text, parsed)) return false;
    mac = parsed;
    return true;
}

}  // namespace nc
