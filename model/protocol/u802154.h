#pragma once
// IEEE 802.15.4 (ZigBee) 64-bit extended addresses. Between the programs and in the database an
// address stands most significant byte first, as 16 upper-case hexadecimal digits; inside ZCL and
// ZDO payloads it travels least significant byte first (over-the-air order).
#include <array>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>

namespace nc {

using T802154Address = std::array<uint8_t, 8>;

// 00 00 00 00 00 00 FF FF: every ZigBee node.
inline constexpr T802154Address ZigBeeBroadcastAddress = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

// Exactly 16 hexadecimal digits (either case), first pair = byte 0. Anything else gives false and
// leaves address untouched: a stray letter must not turn into a byte and address another device.
std::optional<T802154Address> Parse802154Address(std::string_view text);
bool StrTo802154Address(std::string_view text, T802154Address& address);
std::string Address802154ToStr(const T802154Address& address);
bool Same802154Address(const T802154Address& a, const T802154Address& b);
// Byte i of the result is byte 7 - i of the address: between stored order and over-the-air order.
T802154Address Reverse802154Address(const T802154Address& address);

}  // namespace nc
