#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nc {

std::string Base64Encode(const uint8_t* data, size_t size);
std::string Base64Encode(const std::vector<uint8_t>& data);
inline std::string Base64Encode(std::string_view data) {
    return Base64Encode(reinterpret_cast<const uint8_t*>(data.data()), data.size());
}
// Characters outside the alphabet are skipped; decoding stops at the first "=".
std::vector<uint8_t> Base64Decode(std::string_view text);
// Decodes text that is Base64 and nothing else: the alphabet, line breaks and blanks between, and
// at the end the padding its length asks for (which may be left out). False for anything else.
bool Base64DecodeStrict(std::string_view text, std::vector<uint8_t>& out);

}  // namespace nc
