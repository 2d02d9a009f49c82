/*
 * Turns text into numbers and back, and trims, folds, compares, splits and replaces text, keeping
 * no state between calls. The integer readers are layered: TryStrToInt64 does the parsing,
 * TryStrToInt narrows its result to 32 bits, and the Def and raising forms only decide what a
 * failure becomes. The comparisons share one ASCII folding, so the locale has no influence on
 * them. Readers that report failure with false leave the caller's output untouched.
 */
#include "platform/SysUtils.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/Exception.h"

namespace nc {

namespace {
inline char up(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }
inline char low(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }
// The cast matters where char is signed: bytes of UTF-8 letters, such as 0xC3, would be negative
// there and count as blanks.
inline bool blank(char c) { return static_cast<unsigned char>(c) <= ' '; }
}  // namespace

std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

std::string TrimLeft(std::string_view s) {
    size_t b = 0;
    while (b < s.size() && blank(s[b])) ++b;
    return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
    size_t e = s.size();
    while (e > 0 && blank(s[e - 1])) --e;
    return std::string(s.substr(0, e));
}

std::string UpperCase(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = up(c);
    return r;
}

std::string LowerCase(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = low(c);
    return r;
}

std::string Printable(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return r;
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (up(a[i]) != up(b[i])) return false;
    return true;
}

int CompareText(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Bytes compare as unsigned, so those of 0x80 and up sort after all of ASCII.
        unsigned char x = static_cast<unsigned char>(up(a[i])), y = static_cast<unsigned char>(up(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // When one text begins the other, the shorter comes first: "ab" sorts before "ABC".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool StartsText(std::string_view prefix, std::string_view s) {
    return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view s) {
    // The size test has to come first: with a longer suffix the subtraction would wrap around and
    // substr would throw.
    return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

bool TryStrToInt64(std::string_view s, int64_t& out) {
    size_t i = 0;
    while (i < s.size() && blank(s[i])) ++i;
    bool negative = false;
    // The sign is taken off here because from_chars accepts none for an unsigned type, so a second
    // one, as in "--5", fails below.
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A sign or a base mark with nothing after it, such as "-" or "$", is no number.
    if (i >= s.size()) return false;
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(s.data() + i, s.data() + s.size(), magnitude, base);
    // A value beyond 64 bits arrives as an error code; an end short of the text means something
    // follows the digits, and even a blank is refused.
    if (ec != std::errc() || end != s.data() + s.size()) return false;
    if (base == 16 && !negative) {  // hex texts cover the whole 64-bit pattern
        out = int64_t(magnitude);
        return true;
    }
    if (negative) {
        // The negative side reaches one further than the positive: 9223372036854775808 is taken
        // with a minus and refused without.
        if (magnitude > uint64_t(std::numeric_limits<int64_t>::max()) + 1) return false;
        out = magnitude == uint64_t(std::numeric_limits<int64_t>::max()) + 1 ? std::numeric_limits<int64_t>::min()
                                                                            : -int64_t(magnitude);
    } else {
        if (magnitude > uint64_t(std::numeric_limits<int64_t>::max())) return false;
        out = int64_t(magnitude);
    }
    return true;
}

bool TryStrToInt(std::string_view s, int& out) {
    int64_t v;
    if (!TryStrToInt64(s, v)) return false;
    // Decimal texts contain none of these characters, so 4294967295 is out of range while
    // $FFFFFFFF is taken as a 32-bit pattern.
    bool hex = s.find_first_of("$xX") != std::string_view::npos;
    if (hex && v >= 0 && v <= int64_t(UINT32_MAX)) v = int32_t(uint32_t(v));  // $FFFFFFFF is -1
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = int(v);
    return true;
}

int StrToIntDef(std::string_view s, int def) {
    int v;
    return TryStrToInt(s, v) ? v : def;
}

int64_t StrToInt64Def(std::string_view s, int64_t def) {
    int64_t v;
    return TryStrToInt64(s, v) ? v : def;
}

int StrToInt(std::string_view s) {
    int v;
    if (!TryStrToInt(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
    return v;
}

int64_t StrToInt64(std::string_view s) {
    int64_t v;
    if (!TryStrToInt64(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
    return v;
}

bool TryStrToFloat(std::string_view s, double& out) {
    std::string t = Trim(s);
    if (t.empty()) return false;
    const char* begin = t.data();
    if (*begin == '+') ++begin;
    // For a lone "+" this reads the string's closing NUL, which std::string guarantees.
    if (*begin == '+' || *begin == '\0') return false;
    double v;
    auto [end, ec] = std::from_chars(begin, t.data() + t.size(), v, std::chars_format::general);
    // from_chars also reads "inf" and "nan"; isfinite turns them away.
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

double StrToFloat(std::string_view s) {
    double v;
    if (!TryStrToFloat(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
    return v;
}

std::string IntToStr(int64_t v) { return std::to_string(v); }

std::string ShortestFloatText(double v) {
    // The longest shortest form, such as -1.7976931348623157e+308, has 24 characters, so the
    // buffer cannot run out.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

int64_t TruncToInt64(double v) {
    // A NaN makes both comparisons below false, which is why the test is written negated. 3.9
    // gives 3 and -3.9 gives -3.
    double whole = std::trunc(v);
    // 2^63 is exact as a double; every double below it and at or above -2^63 converts.
    if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0))
        throw EConvertError("'" + ShortestFloatText(v) + "' is not a valid integer value");
    return int64_t(whole);
}

int64_t CheckIntRange(int64_t v, int64_t low, int64_t high) {
    if (v < low || v > high) throw EConvertError("'" + std::to_string(v) + "' is not a valid integer value");
    return v;
}

std::vector<std::string> SplitString(std::string_view s, char delimiter) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t pos = s.find(delimiter, start);
        // "a,,b" gives "a", "" and "b"; a delimiter at the end leaves a last empty field.
        parts.emplace_back(s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    return parts;
}

std::string StringReplaceAll(std::string s, std::string_view from, std::string_view to) {
    // An empty pattern is found at every position, so the loop would not end.
    if (from.empty()) return s;
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        // The search goes on behind the inserted text, so replacing "a" with "aa" ends and does
        // not replace its own output.
        pos += to.size();
    }
    return s;
}

bool IsHelpSwitch(std::string_view argument) {
    for (const char* help : {"--help", "-h", "/?", "-help", "/help", "-?", "/h"})
        if (SameText(argument, help)) return true;
    return false;
}

bool AnswerHelp(int argc, char** argv, std::string_view usage) {
    for (int i = 1; i < argc; ++i)
        if (IsHelpSwitch(argv[i])) {
            std::fwrite(usage.data(), 1, usage.size(), stdout);
            std::fflush(stdout);
            return true;
        }
    return false;
}

}  // namespace nc
