/*
 * Turns hexadecimal text into bytes and zero-terminated 8-bit or UTF-8 fields into UTF-8 strings.
 */
#include "model/protocol/WireFields.h"

#include "platform/Codepage.h"

namespace nc::wire {

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
}  // namespace

bool HexToBytes(std::string_view text, std::span<uint8_t> out) {
    if (text.size() != 2 * out.size()) return false;
    // Every digit is checked before the first write, so a bad character at the end still leaves
    // out untouched.
    for (char c : text) {
        if (HexDigit(c) < 0) return false;
    }
    for (size_t i = 0; i < out.size(); ++i) {
        // High digit first: "4A" gives 4 << 4 | 10 = 0x4A.
        out[i] = static_cast<uint8_t>(HexDigit(text[2 * i]) << 4 | HexDigit(text[2 * i + 1]));
    }
    return true;
}

std::string AnsiFieldText(std::span<const uint8_t> field) { return AnsiToUtf8(ZeroTerminated(field)); }

std::string Utf8FieldText(std::span<const uint8_t> field) { return Utf16ToUtf8(Utf8ToUtf16(ZeroTerminated(field))); }

}  // namespace nc::wire
