/*
 * Converts text between UTF-8, UTF-16 and Windows-1252, replacing what the target cannot hold
 * instead of failing. The UTF-8 readers that need code points share one strict decoder, decodeAt,
 * which the converters wrap to get U+FFFD and the validity check uses directly. Windows-1252
 * differs from Latin-1 only in the bytes 0x80 to 0x9F, so those go through kHigh and the others
 * keep their number.
 */
#include "platform/Codepage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace nc {

namespace {

// Windows-1252 bytes 0x80-0x9F; 0 where the code page has no character.
const char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                            0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                            0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Does not check cp: callers must have replaced surrogates already. U+20AC takes the three-byte
// branch and gives E2 82 AC.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Lies above U+10FFFF, so it cannot be mistaken for a decoded character.
constexpr uint32_t kInvalid = 0xFFFFFFFF;

// Decodes one code point at i (advancing i); kInvalid for an invalid sequence.
uint32_t decodeAt(std::string_view s, size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80) return c;
    int extra;
    uint32_t cp, min;
    // The lead byte gives the number of continuation bytes, its own payload bits and the smallest
    // value that needs this length. A stray continuation byte such as 0x80 fits no pattern and is
    // invalid by itself.
    if ((c & 0xE0) == 0xC0) extra = 1, cp = c & 0x1F, min = 0x80;
    else if ((c & 0xF0) == 0xE0) extra = 2, cp = c & 0x0F, min = 0x800;
    else if ((c & 0xF8) == 0xF0) extra = 3, cp = c & 0x07, min = 0x10000;
    else return kInvalid;
    for (int k = 0; k < extra; ++k) {
        // The byte that breaks a sequence is not consumed, so decoding resumes with it: E2 41
        // gives one invalid result and then "A".
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return kInvalid;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    // The test against min rejects overlong forms: C0 80 decodes to 0, below 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kInvalid;
    return cp;
}

// Decodes one code point at i (advancing i); U+FFFD for an invalid sequence.
uint32_t nextCodePoint(std::string_view s, size_t& i) {
    uint32_t cp = decodeAt(s, i);
    return cp == kInvalid ? 0xFFFD : cp;
}

}  // namespace

std::string Utf8ToAnsi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        uint32_t cp = nextCodePoint(utf8, i);
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += char(cp);
            continue;
        }
        char mapped = '?';
        // The C1 controls U+0080 to U+009F match no entry here and become "?", whereas
        // Utf16ToAnsiBytes maps the five undefined ones back to their bytes.
        for (int k = 0; k < 32; ++k)
            if (kHigh[k] != 0 && kHigh[k] == cp) mapped = char(0x80 + k);
        out += mapped;
    }
    return out;
}

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (char ch : ansi) {
        unsigned char c = static_cast<unsigned char>(ch);
        uint32_t cp = c;
        if (c >= 0x80 && c < 0xA0) cp = kHigh[c - 0x80] ? kHigh[c - 0x80] : c;  // undefined bytes map to C1 controls
        appendUtf8(out, cp);
    }
    return out;
}

void AnsiBytesToUtf16(std::string_view bytes, char16_t* out) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        out[i] = c >= 0x80 && c < 0xA0 && kHigh[c - 0x80] ? kHigh[c - 0x80] : char16_t(c);
    }
}

std::u16string AnsiBytesToUtf16(std::string_view bytes) {
    std::u16string out(bytes.size(), u'\0');
    AnsiBytesToUtf16(bytes, out.data());
    return out;
}

std::string Utf16ToAnsiBytes(std::u16string_view text) {
    // The 32 characters of 0x80-0x9F lie scattered above U+00FF: one table lookup each.
    static const auto high = [] {
        std::array<std::pair<char16_t, char>, 32> t{};
        // An undefined slot stands for its own number, so 0x81 pairs with U+0081 and survives the
        // round trip. Sorting by character is what lets lower_bound find U+20AC and return 0x80.
        for (int k = 0; k < 32; ++k) t[size_t(k)] = {kHigh[k] ? kHigh[k] : char16_t(0x80 + k), char(0x80 + k)};
        std::sort(t.begin(), t.end());
        return t;
    }();
    std::string out(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out[i] = char(u);
            continue;
        }
        auto it = std::lower_bound(high.begin(), high.end(), std::pair<char16_t, char>(u, '\0'),
                                   [](const auto& a, const auto& b) { return a.first < b.first; });
        out[i] = it != high.end() && it->first == u ? it->second : '?';
    }
    return out;
}

// Counting and writing take the same path, so a buffer sized by a first call with nullptr fits the
// second call exactly.
size_t DecodeUtf8(std::string_view utf8, char16_t* out) {
    size_t units = 0;
    const size_t n = utf8.size();
    for (size_t i = 0; i < n;) {
        // Runs of ASCII, eight bytes at a time.
        uint64_t word;
        // The mask tests the top bit of all eight bytes at once; memcpy avoids an unaligned read.
        // Near a non-ASCII byte the loop goes one character at a time until eight ASCII bytes
        // follow again.
        if (i + 8 <= n && (std::memcpy(&word, utf8.data() + i, 8), (word & 0x8080808080808080ull) == 0)) {
            if (out)
                for (size_t k = 0; k < 8; ++k) out[units + k] = char16_t(static_cast<unsigned char>(utf8[i + k]));
            units += 8;
            i += 8;
            continue;
        }
        uint32_t cp = nextCodePoint(utf8, i);
        if (cp >= 0x10000) {
            if (out) {
                // U+1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give D83D and the
                // lower ten, 0x200, give DE00.
                out[units] = char16_t(0xD800 + ((cp - 0x10000) >> 10));
                out[units + 1] = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
            }
            units += 2;
        } else {
            if (out) out[units] = char16_t(cp);
            ++units;
        }
    }
    return units;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out(DecodeUtf8(utf8, nullptr), u'\0');
    DecodeUtf8(utf8, out.data());
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        uint32_t cp = utf16[i];
        // Only a high surrogate directly followed by a low one makes a pair, and the extra step of
        // i consumes the second unit. A surrogate in any other position falls to the next branch.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        appendUtf8(out, cp);
    }
    return out;
}

// Counts the bytes that are not continuation bytes, without validating. In malformed text the
// result can differ from what decoding yields, since a stray continuation byte counts for nothing
// here.
size_t Utf8Length(std::string_view utf8) {
    size_t n = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

bool IsValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        uint64_t word;
        if (i + 8 <= s.size() && (std::memcpy(&word, s.data() + i, 8), (word & 0x8080808080808080ull) == 0)) {
            i += 8;  // eight ASCII bytes
            continue;
        }
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        // Stops at the first bad sequence; a sequence cut off by the end of the text is bad too.
        if (decodeAt(s, i) == kInvalid) return false;
    }
    return true;
}

}  // namespace nc
