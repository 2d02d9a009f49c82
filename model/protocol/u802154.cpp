#include "model/protocol/u802154.h"

#include <algorithm>

#include "foundation/ByteUtil.h"
#include "model/protocol/WireFields.h"

namespace nc {

bool StrTo802154Address(std::string_view text, T802154Address& address) {
    T802154Address parsed{};
    if (!wire::HexToBytes(text, parsed)) return false;
    address = parsed;
    return true;
}

std::string Address802154ToStr(const T802154Address& address) { return BytesToHex(address.data(), address.size()); }

bool Same802154Address(const T802154Address& a, const T802154Address& b) { return a == b; }

T802154Address Reverse802154Address(const T802154Address& address) {
    T802154Address reversed = address;
    std::reverse(reversed.begin(), reversed.end());
    return reversed;
}

}  // namespace nc
