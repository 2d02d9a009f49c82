#pragma once
// Byte texts for readable expectations: "01 2C" and back.
#include <cstdint>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "model/protocol/WireFields.h"
#include "platform/Process.h"

namespace nc::test {

inline std::string Hex(std::span<const uint8_t> bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : bytes) {
        if (!s.empty()) s += ' ';
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Hexadecimal digit pairs; blanks between them are ignored.
inline std::vector<uint8_t> Bytes(std::string_view hex) {
    std::vector<uint8_t> out;
    int high = -1;
    for (char c : hex) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) continue;
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | d));
            high = -1;
        }
    }
    return out;
}

// The "name hex" lines a vector-printing script (zigpy's, say) writes, by name.
inline std::map<std::string, std::vector<uint8_t>> NamedHexVectors(const std::string& script) {
    std::map<std::string, std::vector<uint8_t>> v;
    TCaptureResult r = RunCapture({"/usr/bin/python3", script}, 120000);
    EXPECT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::istringstream lines(r.output);
    std::string name, hex;
    while (lines >> name >> hex) v[name] = Bytes(hex);
    return v;
}

// A record from its bytes, which must be exactly its size.
template <class R>
R DecodeHex(std::string_view hex) {
    auto bytes = Bytes(hex);
    EXPECT_EQ(bytes.size(), wire::SizeOf<R>) << hex;
    return wire::TryDecode<R>(bytes).value_or(R{});
}

}  // namespace nc::test
