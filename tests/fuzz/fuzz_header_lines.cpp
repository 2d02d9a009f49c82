// The one reader of header lines that the web server and the publisher share. The input's first
// byte picks a line limit; the rest is the header-line block. Checked against a plain reading of the
// rules written here line by line, and, for the relay, that what the publisher passes on is read by
// the server without any field the publisher removes, with its own Host alone, and with the body
// length the relay counts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/HeaderLines.h"
#include "platform/SysUtils.h"
#include "foundation/WebRequest.h"
#include "publisher/TunnelProtocol.h"

using namespace nc;

namespace {

// The rules, read one line at a time without the parser: the number of fields when every line is
// valid and within the limit; -1 otherwise.
long plainReading(std::string_view lines, size_t maxLines) {
    if (lines.empty()) return 0;
    size_t count = 0;
    size_t at = 0;
    while (at < lines.size()) {
        size_t end = lines.find("\r\n", at);
        if (end == std::string_view::npos) end = lines.size();
        std::string_view line = lines.substr(at, end - at);
        at = end + 2;
        if (count == maxLines) return -1;
        const size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos) return -1;
        for (size_t i = 0; i < colon; ++i) {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            const bool token = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ||
                               std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
            if (!token) return -1;
        }
        for (size_t i = colon + 1; i < line.size(); ++i)
            if (line[i] == '\r' || line[i] == '\n' || line[i] == '\0') return -1;
        ++count;
    }
    return long(count);
}

size_t fieldsNamed(const THeaderLines& parsed, std::string_view name) {
    size_t n = 0;
    for (const THeaderLine& f : parsed.Fields) n += SameText(f.Name, name);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t maxLines = data[0] & 0x80 ? size_t(data[0] & 0x0f) + 1 : MaxRequestHeaderLines;
    const std::string_view lines(reinterpret_cast<const char*>(data + 1), size - 1);

    const THeaderLines parsed = ParseHeaderLines(lines, maxLines);
    const long expected = plainReading(lines, maxLines);
    if ((parsed.Status == 0) != (expected >= 0)) __builtin_trap();
    if (parsed.Status != 0) {
        if ((parsed.Status != 400 && parsed.Status != 431) || parsed.Problem.empty() || !parsed.Fields.empty())
            __builtin_trap();
    } else {
        if (long(parsed.Fields.size()) != expected) __builtin_trap();
        // The lines are the input, in order, nothing dropped; the values without their blanks.
        std::string joined;
        for (const THeaderLine& f : parsed.Fields) {
            if (!joined.empty()) joined += "\r\n";
            joined.append(f.Line);
            if (f.Line.substr(0, f.Name.size()) != f.Name || f.Line[f.Name.size()] != ':') __builtin_trap();
            if (!f.Value.empty() && (f.Value.front() == ' ' || f.Value.front() == '\t' || f.Value.back() == ' ' ||
                                     f.Value.back() == '\t'))
                __builtin_trap();
        }
        if (joined != lines && joined + "\r\n" != lines) __builtin_trap();
    }

    // The relay: a head made of these lines.
    if (lines.empty() || lines.find("\r\n\r\n") != std::string_view::npos || lines.ends_with("\r\n") ||
        lines.starts_with("\r\n") || maxLines != MaxRequestHeaderLines)
        return 0;
    const std::string head = "POST /json/DBService/GetUsers?username=a&password=b HTTP/1.1\r\n" +
                             std::string(lines) + "\r\n\r\n";
    const std::optional<std::string> relayed = ForLocalServer(head, "127.0.0.1:8001");
    if (relayed.has_value() != (parsed.Status == 0)) __builtin_trap();
    if (!relayed) return 0;
    const size_t firstLine = relayed->find("\r\n");
    const size_t headEnd = relayed->find("\r\n\r\n");
    if (firstLine == std::string::npos || headEnd == std::string::npos) __builtin_trap();
    const THeaderLines again = ParseHeaderLines(
        headEnd == firstLine ? std::string_view() : std::string_view(*relayed).substr(firstLine + 2, headEnd - firstLine - 2),
        MaxRequestHeaderLines);
    if (again.Status != 0) __builtin_trap();
    for (std::string_view removed : {"Origin", "Referer", "Sec-Fetch-Site"})
        if (fieldsNamed(again, removed) != 0) __builtin_trap();
    if (fieldsNamed(again, "Host") != (fieldsNamed(parsed, "Host") ? 1u : 0u)) __builtin_trap();
    try {
        auto request = TWebRequest::FromBytes(*relayed, TWebLimits{}, TConnectionInfo{"127.0.0.1", 1, "127.0.0.1", 8001});
        if (!request->GetHeaderFields("Origin").empty() || !request->GetHeaderFields("Referer").empty() ||
            !request->GetHeaderFields("Sec-Fetch-Site").empty())
            __builtin_trap();
        if (fieldsNamed(parsed, "Host") && request->GetHeaderFields("Host") != "127.0.0.1:8001") __builtin_trap();
        // The relay counts the body the server then reads.
        request->CheckFraming();
        if (RequestBodyLength(parsed.Fields) != request->ContentLength()) __builtin_trap();
    } catch (const EHttpStatus&) {
    } catch (const Exception&) {
    }
    return 0;
}
