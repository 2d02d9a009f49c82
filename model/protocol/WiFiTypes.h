#pragma once
// Ethernet MAC addresses of the maker's IP devices and of Shelly devices: byte 0 first on the
// wire and in the text form (12 upper-case hexadecimal digits), which is how the database keeps
// a device's address.
#include <array>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>

namespace nc {

using TMACAddress = std::array<uint8_t, 6>;

// The controller's own source address in its requests, and the end of a device list.
inline constexpr TMACAddress ZeroMACAddress = {0, 0, 0, 0, 0, 0};
inline constexpr TMACAddress BroadcastMACAddress = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

bool SameMACAddress(const TMACAddress& a, const TMACAddress& b);
std::string MACAddressToStr(const TMACAddress& mac);
// Exactly 12 hexadecimal digits (either case), first pair = byte 0. Anything else (separators, a
// short or long text, a non-hexadecimal character) gives false and leaves mac untouched.
std::optional<TMACAddress> ParseMACAddress(std::string_view text);
bool StrToMACAddress(std::string_view text, TMACAddress& mac);

}  // namespace nc
