#include "platform/Base64.h"

namespace nc {

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::string Base64Encode(const uint8_t* data, size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < size; i += 3) {
        uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i < size) {
        uint32_t v = uint32_t(data[i]) << 16 | (i + 1 < size ? uint32_t(data[i + 1]) << 8 : 0);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string Base64Encode(const std::vector<uint8_t>& data) { return Base64Encode(data.data(), data.size()); }

namespace {

// Six bits a digit in, whole bytes out; what is left over stays in acc.
struct TSextets {
    std::vector<uint8_t> bytes;
    uint32_t acc = 0;
    int bits = 0;
    void add(int v) {
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(uint8_t(acc >> bits));
            acc &= (1u << bits) - 1;
        }
    }
};

}  // namespace

std::vector<uint8_t> Base64Decode(std::string_view text) {
    TSextets out;
    out.bytes.reserve(text.size() / 4 * 3);
    for (char c : text) {
        if (c == '=') break;
        if (int v = value(c); v >= 0) out.add(v);
    }
    return std::move(out.bytes);
}

bool Base64DecodeStrict(std::string_view text, std::vector<uint8_t>& out) {
    TSextets in;
    in.bytes.reserve(text.size() / 4 * 3);
    size_t digits = 0, padding = 0;
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int v = value(c);
        if (v < 0 || padding > 0) return false;  // a digit after the padding, or none at all
        ++digits;
        in.add(v);
    }
    // A last group of one digit holds no byte; padding, when there is any, completes the group; bits
    // left over must be zero, or the text says more than its bytes.
    if (digits % 4 == 1 || padding > 2 || (padding > 0 && (digits + padding) % 4 != 0) || in.acc != 0) return false;
    out = std::move(in.bytes);
    return true;
}

}  // namespace nc
