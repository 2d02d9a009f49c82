#pragma once
// Raw deflate (RFC 1951, no zlib header or trailer), the form HTTP bodies of the suite travel in.
#include <cstddef>
#include <string>
#include <string_view>

namespace nc {

// Compresses the bytes at the given zlib level (1 fastest, 9 smallest), memory level 9.
std::string RawDeflate(std::string_view data, int level);

// Inflates raw deflate bytes. False when the data is not a complete raw deflate stream or when its
// inflated size would exceed maxSize; out is then undefined.
bool RawInflate(std::string_view data, size_t maxSize, std::string& out);

}  // namespace nc
