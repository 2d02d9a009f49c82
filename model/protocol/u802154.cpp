/*
 * Converts 64-bit addresses between hexadecimal text, bytes in stored order and bytes in
 * over-the-air order.
 */
#include "model/protocol/u802154.h"

#include <algorithm>

#include "foundation/ByteUtil.h"
#include "model/protocol/WireFields.h"

namespace nc {

std::optional<T802154Address> Parse802154Address(std::string_view text) { return wire::HexToArray<8>(text); }

bool StrTo802154Address(std::string_view text, T802154Address& address) {
    auto parsed = Parse802154Address(text);
    if (parsed) address = *parsed;
    return parsed.has_value();
}

std::string Address802154ToStr(const T802154Address& address) { return BytesToHex(address.data(), address.size()); }

bool Same802154Address(const T802154Address& a, const T802154Address& b) { return a == b; }

// Its own inverse, so one function serves both directions: 01 02 03 04 05 06 07 08 becomes 08 07
// 06 05 04 03 02 01, and back.
T802154Address Reverse802154Address(const T802154Address& address) {
    T802154Address reversed = address;
    std::reverse(reversed.begin(), reversed.end());
    return reversed;
}

}  // namespace nc
