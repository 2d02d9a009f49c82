#pragma once
// The header lines of an HTTP request head, read by one rule wherever the suite reads a head: the
// web server (WebRequest.h) and the publisher, which removes fields from a request before it relays
// it to the server. Both refuse what this refuses, so a field the publisher removes is exactly a
// field the server would have read, and no other spelling of it gets through.
//
// As RFC 9112 asks of a server: a line that begins with a blank (obsolete line folding), a field
// name that is not a token (empty, or with a blank or control byte before the colon), a line
// without a colon, and a value that holds CR, LF or NUL make the head invalid (400); more lines
// than the limit too (431). A value is read without the blanks and tabs around it.
//
// Pure: bytes in, fields out (views into the bytes given); any thread.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace nc {

// The most header lines a request head may have.
inline constexpr size_t MaxRequestHeaderLines = 1000;

struct THeaderLine {
    std::string_view Name;   // a token, as it came
    std::string_view Value;  // without the blanks and tabs around it
    std::string_view Line;   // the whole line without its CR LF
};

struct THeaderLines {
    std::vector<THeaderLine> Fields;
    int Status = 0;            // 0: valid; else the status to refuse the head with (400, 431)
    std::string_view Problem;  // why, for a person (a fixed text)
};

// lines: the head after its request line and that line's CR LF, without the empty line that ends
// the head (empty when the head has no header lines).
THeaderLines ParseHeaderLines(std::string_view lines, size_t maxLines);

// A Content-Length value: decimal digits, at most 18 of them, with blanks and control bytes around.
bool ParseContentLength(std::string_view value, int64_t& length);

// The length of the body behind a request head with these fields, as the web server frames it: its
// Content-Length (0 without one); -1 when the fields frame it otherwise or not at all
// (Transfer-Encoding, an invalid Content-Length, two that differ).
int64_t RequestBodyLength(const std::vector<THeaderLine>& fields);

// A character of a token (RFC 9110): letters, digits and ! # $ % & ' * + - . ^ _ ` | ~
bool IsTokenChar(unsigned char c);

}  // namespace nc
