#pragma once
// Raw bytes: as text, as hexadecimal, packed into and out of words.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nc {

std::string BufferToAnsiString(const void* buffer, size_t length);
bool SameBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
std::string BytesToHex(const std::vector<uint8_t>& data);
std::string BytesToHex(const uint8_t* data, size_t length);
int64_t HexToInt64(const std::string& hex);
uint32_t SwapBytes32(uint32_t v);
uint32_t MakeDWordFromBytes(uint32_t b3, uint32_t b2, uint32_t b1, uint32_t b0);
bool IsBase64Text(const std::string& s);

}  // namespace nc
