/*
 * Splits the header lines of a request head into name and value views and works out the length of
 * the body from them. ParseHeaderLines() stops at the first bad line and returns a status and a
 * reason in place of fields; RequestBodyLength() then runs over the fields of a valid head. The
 * views point into the caller's bytes, which must outlive the result.
 */
#include "foundation/HeaderLines.h"

#include "platform/SysUtils.h"

namespace nc {

namespace {

// The result has no fields, so nothing parsed before the bad line can be used by mistake. problem
// is kept as a view and must be a literal.
THeaderLines refused(int status, std::string_view problem) {
    THeaderLines result;
    result.Status = status;
    result.Problem = problem;
    return result;
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

bool ParseContentLength(std::string_view value, int64_t& length) {
    while (!value.empty() && uint8_t(value.front()) <= ' ') value.remove_prefix(1);
    while (!value.empty() && uint8_t(value.back()) <= ' ') value.remove_suffix(1);
    // Eighteen digits reach at most 999999999999999999, which fits int64_t, so the loop below
    // cannot overflow.
    if (value.empty() || value.size() > 18) return false;
    length = 0;
    for (char c : value) {
        // length may already hold the digits before the bad character ("12x" leaves 12), so it
        // counts only when the result is true. Signs are refused too.
        if (c < '0' || c > '9') return false;
        length = length * 10 + (c - '0');
    }
    return true;
}

int64_t RequestBodyLength(const std::vector<THeaderLine>& fields) {
    int64_t length = 0;
    bool present = false;
    for (const THeaderLine& field : fields) {
        if (SameText(field.Name, "Transfer-Encoding")) return -1;
        if (!SameText(field.Name, "Content-Length")) continue;
        int64_t value;
        // Repeated fields are compared as numbers: "5" and "05" agree, "5" and "6" give -1.
        if (!ParseContentLength(field.Value, value) || (present && value != length)) return -1;
        present = true;
        length = value;
    }
    return length;
}

bool IsTokenChar(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
}

THeaderLines ParseHeaderLines(std::string_view lines, size_t maxLines) {
    THeaderLines result;
    while (!lines.empty()) {
        if (result.Fields.size() == maxLines) return refused(431, "Too many header lines");
        const size_t end = lines.find("\r\n");
        const std::string_view line = lines.substr(0, end);
        lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 2);
        if (line.empty()) return refused(400, "Empty header line");
        if (line.front() == ' ' || line.front() == '\t') return refused(400, "Folded header line");
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) return refused(400, "Header line without a colon");
        const std::string_view name = line.substr(0, colon);
        if (name.empty()) return refused(400, "Header line without a name");
        for (char c : name)
            if (!IsTokenChar(static_cast<unsigned char>(c))) return refused(400, "Invalid header name");
        const std::string_view value = line.substr(colon + 1);
        // Lines are split at CR LF only, so a lone CR or LF is still inside the value here. The
        // explicit length 3 keeps the NUL in the searched set.
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
            return refused(400, "Invalid header value");
        result.Fields.push_back({name, trimBlanks(value), line});
    }
    return result;
}

}  // namespace nc
