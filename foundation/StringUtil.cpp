/*
 * Pads, cuts and splits strings, compares dotted version numbers, and reads or changes text held
 * as name=value lines. The functions keep no state: each works on its arguments and returns a new
 * string or number. Widths and counts are in bytes, not characters. The name=value functions share
 * one way of splitting lines and matching names, so what the setter writes the getter finds again.
 */
#include "foundation/StringUtil.h"

#include <vector>

#include "platform/Random.h"
#include "platform/SysUtils.h"

namespace nc {

// A string longer than width loses its front: "12345" at width 3 gives "345".
std::string PadLeftStr(const std::string& s, int width, char pad) {
    // A negative width would turn into a huge size_t below.
    if (width <= 0) return {};
    size_t w = size_t(width);
    if (s.size() >= w) return s.substr(s.size() - w);
    return std::string(w - s.size(), pad) + s;
}

std::string PadRightStr(const std::string& s, int width, char pad) {
    if (width <= 0) return {};
    size_t w = size_t(width);
    if (s.size() >= w) return s.substr(0, w);
    return s + std::string(w - s.size(), pad);
}

std::string LeftChars(const std::string& s, int count) {
    return count <= 0 ? std::string() : s.substr(0, size_t(count));
}

std::string RightChars(const std::string& s, int count) {
    if (count <= 0) return {};
    // The size test comes first because the unsigned subtraction would wrap for a count above the
    // size.
    return size_t(count) >= s.size() ? s : s.substr(s.size() - size_t(count));
}

std::string Spaces(int count) { return std::string(size_t(std::max(count, 0)), ' '); }

// Fields count from 1; an index outside the list gives an empty string, as a blank field does.
std::string GetDelimitedField(const std::string& s, int index, char delimiter) {
    if (index < 1) return {};
    auto fields = SplitString(s, delimiter);
    return size_t(index) <= fields.size() ? Trim(fields[size_t(index) - 1]) : std::string();
}

std::string GetDelimitedFieldAnsi(const std::string& s, int index, char delimiter) {
    return GetDelimitedField(s, index, delimiter);
}

std::string TrimAnsi(const std::string& s) { return Trim(s); }
std::string TrimLeftAnsi(const std::string& s) { return TrimLeft(s); }

int CompareVersions(const std::string& a, const std::string& b) {
    auto key = [](const std::string& v) {
        std::string k;
        for (int i = 1; i <= 4; ++i) k += PadLeftStr(std::to_string(StrToIntDef(GetDelimitedField(v, i, '.'), 0)), 6, '0');
        return k;
    };
    int c = key(a).compare(key(b));
    return c == 0 ? 0 : (c > 0 ? 1 : -1);
}

std::string RandomDigitString() {
    std::string s(8, '0');
    for (auto& c : s) c = char('0' + SecureRandomBelow(9));  // the digit 9 never occurs
    return s;
}

namespace {
// Takes LF and CRLF endings alike. Blank lines are kept, but a final line break adds no empty
// line.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return lines;
}

bool lineHasName(const std::string& line, const std::string& name) {
    auto eq = line.find('=');
    return eq != std::string::npos && SameText(line.substr(0, eq), name);
}
}  // namespace

// Replaces the first matching line in place, or appends one; an empty value removes that line
// instead. Other lines keep their order, and every line leaves with CRLF.
std::string SetNameValue(const std::string& text, const std::string& name, const std::string& value) {
    auto lines = splitLines(text);
    bool found = false;
    std::vector<std::string> out;
    for (auto& line : lines) {
        if (!found && lineHasName(line, name)) {
            found = true;
            if (!value.empty()) out.push_back(name + "=" + value);
            continue;
        }
        out.push_back(line);
    }
    if (!found && !value.empty()) out.push_back(name + "=" + value);
    std::string result;
    for (auto& line : out) result += line + "\r\n";
    return result;
}

std::string GetNameValue(const std::string& text, const std::string& name, const std::string& def) {
    for (auto& line : splitLines(text))
        if (lineHasName(line, name)) return line.substr(line.find('=') + 1);
    return def;
}

std::string SetNameValueInt(const std::string& text, const std::string& name, int64_t value) {
    return SetNameValue(text, name, std::to_string(value));
}

int64_t GetNameValueInt(const std::string& text, const std::string& name, int64_t def) {
    // The empty default is no number, so a missing name ends in def too.
    return StrToInt64Def(GetNameValue(text, name, ""), def);
}

}  // namespace nc
