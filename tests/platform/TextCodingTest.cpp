/*
 * Checks the text coders against literal bytes: Base64 both ways, UTF-8 to and from UTF-16, and
 * the single-byte ANSI code page. Malformed or unmappable input must give a fixed replacement
 * rather than fail. Where several functions decode the same text, one input goes through each and
 * the results must agree.
 */
#include <gtest/gtest.h>

#include "platform/Base64.h"
#include "platform/Codepage.h"
#include "platform/automation/WideString.h"

namespace nc {
namespace {

TEST(Base64, Rfc4648Vectors) {
    const char* vectors[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                                {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (auto& v : vectors) {
        EXPECT_EQ(Base64Encode(std::string_view(v[0])), v[1]);
        std::string text(v[0]);
        EXPECT_EQ(Base64Decode(v[1]), std::vector<uint8_t>(text.begin(), text.end()));
    }
    // A line break between groups is skipped and adds no bytes.
    EXPECT_EQ(Base64Decode("Zm9v\r\nYmFy"), (std::vector<uint8_t>{'f', 'o', 'o', 'b', 'a', 'r'}));
}

TEST(Codepage, Utf16RoundTripAndRepairs) {
    // One character of each UTF-8 length: ten bytes, four characters, but five UTF-16 units, as
    // U+1F600 needs the pair D83D DE00.
    std::string text = "a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80";
    std::u16string wide = Utf8ToUtf16(text);
    EXPECT_EQ(wide, (std::u16string{u'a', 0xFC, 0x20AC, 0xD83D, 0xDE00}));
    EXPECT_EQ(Utf16ToUtf8(wide), text);
    // A high surrogate without its low one becomes U+FFFD, and the unit after it is kept.
    EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD83D, u'x'}), "\xEF\xBF\xBDx");
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), std::u16string(1, 0xFFFD));  // overlong form
    EXPECT_EQ(Utf8Length(text), 4u);
}

TEST(Codepage, Utf8Validity) {
    for (const char* good : {"", "plain", "\xC3\xA9", "\xEF\xBF\xBD", "\xF4\x8F\xBF\xBF"}) EXPECT_TRUE(IsValidUtf8(good)) << good;
    // In order: a lead byte alone, an overlong form, an encoded surrogate, a value above U+10FFFF,
    // a cut-off sequence and a stray continuation byte.
    for (const char* bad : {"\xE9", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "a\x80"})
        EXPECT_FALSE(IsValidUtf8(bad)) << bad;
}

TEST(Codepage, Windows1252) {
    EXPECT_EQ(AnsiToUtf8("\x80\x9F\xE9"), "\xE2\x82\xAC\xC5\xB8\xC3\xA9");
    // The snowman has no byte in this code page, so it turns into a question mark.
    EXPECT_EQ(Utf8ToAnsi("\xE2\x82\xAC\xC5\xB8\xC3\xA9\xE2\x98\x83"), "\x80\x9F\xE9?");
}

// Runs of ASCII go eight bytes at a time: what follows a run of any length decodes as it would alone.
TEST(Codepage, Utf8DecodingAroundAsciiRuns) {
    struct Tail {
        std::string Utf8;
        std::u16string Utf16;
    } tails[] = {{"\xC3\xA9", u"\u00e9"}, {"\xF0\x9F\x98\x80", u"\U0001F600"}, {"\xE9", u"\uFFFD"},
                 {"\xE2\x82", u"\uFFFD"}, {"", u""}};
    // Lengths 0 to 19 fall on both sides of the eight-byte steps at 8 and 16.
    for (size_t run = 0; run < 20; ++run)
        for (const Tail& t : tails) {
            std::string text = std::string(run, 'a') + t.Utf8 + std::string(run % 9, 'b');
            std::u16string expected = std::u16string(run, u'a') + t.Utf16 + std::u16string(run % 9, u'b');
            EXPECT_EQ(Utf8ToUtf16(text), expected) << run;
            // Without an output buffer the decoder still returns the number of UTF-16 units.
            EXPECT_EQ(DecodeUtf8(text, nullptr), expected.size());
            EXPECT_EQ(WideString::FromUtf8(text).ToU16(), expected);
            EXPECT_EQ(IsValidUtf8(text), t.Utf16 != u"\uFFFD") << run;
        }
}

// Byte streams shown to scripts as text: all 256 values there and back, read as AnsiToUtf8 reads them.
TEST(Codepage, AnsiBytesRoundTripEveryValue) {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += char(b);
    std::u16string text = AnsiBytesToUtf16(bytes);
    EXPECT_EQ(text, Utf8ToUtf16(AnsiToUtf8(bytes)));
    EXPECT_EQ(Utf16ToAnsiBytes(text), bytes);
    // 0x81 and 0x9D stand for the controls of the same value, but 0x80 is the euro, so U+0080 has
    // no byte.
    EXPECT_EQ(Utf16ToAnsiBytes(u"\u20AC\u0081\u009D\u0080\u2603\u00FF"), "\x80\x81\x9D??\xFF");
}

}  // namespace
}  // namespace nc
