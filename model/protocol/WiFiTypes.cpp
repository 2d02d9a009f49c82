/*
 * Compares six-byte MAC addresses and converts them to and from hexadecimal text; StrToMACAddress
 * wraps ParseMACAddress for callers that want a bool and an output parameter.
 */
#include "model/protocol/WiFiTypes.h"

#include "foundation/ByteUtil.h"
#include "model/protocol/WireFields.h"

namespace nc {

bool SameMACAddress(const TMACAddress& a, const TMACAddress& b) { return a == b; }

std::string MACAddressToStr(const TMACAddress& mac) { return BytesToHex(mac.data(), mac.size()); }

std::optional<TMACAddress> ParseMACAddress(std::string_view text) { return wire::HexToArray<6>(text); }

bool StrToMACAddress(std::string_view text, TMACAddress& mac) {
    auto parsed = ParseMACAddress(text);
    if (parsed) mac = *parsed;
    return parsed.has_value();
}

}  // namespace nc
