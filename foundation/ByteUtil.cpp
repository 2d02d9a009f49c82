/*
 * Stateless helpers that turn raw bytes into text or hexadecimal, pack them into words and check
 * the form of encoded text.
 */
#include "foundation/ByteUtil.h"

namespace nc {

std::string BufferToAnsiString(const void* buffer, size_t length) {
    return std::string(static_cast<const char*>(buffer), length);
}

bool SameBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) { return a == b; }

// The high nibble comes first, in upper case: the byte 0x3A gives "3A", so the text is twice as
// long as the data.
std::string BytesToHex(const uint8_t* data, size_t length) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s(length * 2, '0');
    for (size_t i = 0; i < length; ++i) {
        s[2 * i] = digits[data[i] >> 4];
        s[2 * i + 1] = digits[data[i] & 15];
    }
    return s;
}

std::string BytesToHex(const std::vector<uint8_t>& data) { return BytesToHex(data.data(), data.size()); }

// Sixteen F digits give -1. Any character that is not a hex digit, as in a "0x" prefix, makes the
// whole result 0, the same as for empty text; beyond 16 digits the leading ones are shifted out.
int64_t HexToInt64(const std::string& hex) {
    uint64_t v = 0;
    for (char c : hex) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return 0;
        v = (v << 4) | uint64_t(d);
    }
    return int64_t(v);
}

uint32_t SwapBytes32(uint32_t v) { return __builtin_bswap32(v); }

uint32_t MakeDWordFromBytes(uint32_t b3, uint32_t b2, uint32_t b1, uint32_t b0) {
    return ((b3 & 0xFF) << 24) | ((b2 & 0xFF) << 16) | ((b1 & 0xFF) << 8) | (b0 & 0xFF);
}

// Checks the form without decoding. At most two trailing '=' count as padding, so "QQ==" passes,
// while "Q===" fails on the '=' left in its body.
bool IsBase64Text(const std::string& s) {
    if (s.empty() || s.size() % 4 != 0) return false;
    size_t body = s.size();
    int padding = 0;
    while (body > 0 && s[body - 1] == '=' && padding < 2) {
        --body;
        ++padding;
    }
    for (size_t i = 0; i < body; ++i) {
        char c = s[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!ok) return false;
    }
    return true;
}

}  // namespace nc
