#pragma once
// The "ANSI code page" of the original platform is Windows-1252; UTF-16 is what script positions
// count in. Conversions between them and UTF-8 happen at those boundaries only.
#include <string>
#include <string_view>

namespace nc {

// Characters that Windows-1252 cannot hold become "?".
std::string Utf8ToAnsi(std::string_view utf8);
std::string AnsiToUtf8(std::string_view ansi);

// Bytes as text and back, one UTF-16 unit a byte, for byte streams that scripts see as strings:
// every byte value survives the round trip, the five bytes Windows-1252 leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) included, which read as the C1 controls of the same number. Units the
// code page cannot hold become "?".
std::u16string AnsiBytesToUtf16(std::string_view bytes);
// The same into out, which has room for bytes.size() units.
void AnsiBytesToUtf16(std::string_view bytes, char16_t* out);
std::string Utf16ToAnsiBytes(std::u16string_view text);

// Invalid UTF-8 sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
// The UTF-16 units of utf8 written to out (nullptr: only counted); the count. Decoding into a buffer
// of the counted size spares large texts a second copy.
size_t DecodeUtf8(std::string_view utf8, char16_t* out);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool IsValidUtf8(std::string_view s);

// Number of characters (code points) of a UTF-8 text.
size_t Utf8Length(std::string_view utf8);

}  // namespace nc
