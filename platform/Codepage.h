#pragma once
// The "ANSI code page" of the original platform is Windows-1252; UTF-16 is what script positions
// count in. Conversions between them and UTF-8 happen at those boundaries only.
#include <string>
#include <string_view>

namespace nc {

// Characters that Windows-1252 cannot hold become "?".
std::string Utf8ToAnsi(std::string_view utf8);
std::string AnsiToUtf8(std::string_view ansi);

// Invalid UTF-8 sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool IsValidUtf8(std::string_view s);

// Number of characters (code points) of a UTF-8 text.
size_t Utf8Length(std::string_view utf8);

}  // namespace nc
