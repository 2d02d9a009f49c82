/*
 * Pins down the text helpers' edge cases by calling each on literal inputs, with no state shared
 * between tests.
 */
#include "platform/SysUtils.h"

#include <gtest/gtest.h>

#include "platform/Exception.h"

namespace nc {
namespace {

// Hex digits fill the 32 bits as they are, so $FFFFFFFF gives -1, while decimal 2147483648 is one
// past the maximum and fails. Leading blanks pass, trailing ones don't.
TEST(SysUtils, IntegerTexts) {
    struct {
        const char* text;
        bool ok;
        int value;
    } cases[] = {
        {"0", true, 0},          {"  42", true, 42},    {"-17", true, -17},     {"+5", true, 5},
        {"$1F", true, 31},       {"0x1f", true, 31},    {"$FFFFFFFF", true, -1}, {"2147483647", true, 2147483647},
        {"2147483648", false, 0}, {"-2147483648", true, INT32_MIN},               {"42 ", false, 0},
        {"", false, 0},          {"abc", false, 0},     {"1.5", false, 0},      {"-", false, 0},
    };
    for (const auto& c : cases) {
        // No case expects -99, so a success that leaves v unwritten fails the comparison below.
        int v = -99;
        EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    EXPECT_EQ(StrToIntDef("x", 9), 9);
    try {
        StrToInt("12a");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'12a' is not a valid integer value");
    }
}

TEST(SysUtils, FloatTexts) {
    double v;
    // Unlike the integer parser, this one accepts a trailing blank.
    EXPECT_TRUE(TryStrToFloat(" 12.5 ", v));
    EXPECT_EQ(v, 12.5);
    EXPECT_TRUE(TryStrToFloat("-1e3", v));
    EXPECT_EQ(v, -1000);
    EXPECT_FALSE(TryStrToFloat("12,5", v));
    EXPECT_FALSE(TryStrToFloat("nan", v));
    EXPECT_FALSE(TryStrToFloat("", v));
}

TEST(SysUtils, CaseFoldsAsciiOnly) {
    EXPECT_TRUE(SameText("GetDevice", "getdevice"));
    EXPECT_FALSE(SameText("\xC3\x9C", "\xC3\xBC"));  // Ü and ü stay different
    // Unfolded, 'a' (97) would sort after 'A' (65); folded, c before d decides.
    EXPECT_LT(CompareText("abc", "ABD"), 0);
    EXPECT_EQ(Trim("\t a b \r\n"), "a b");
}

TEST(SysUtils, Split) {
    EXPECT_EQ(SplitString("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(SplitString("", ','), (std::vector<std::string>{""}));
    // The replacement contains the searched text, so inserted dots must not be searched again.
    EXPECT_EQ(StringReplaceAll("a.b.c", ".", ".."), "a..b..c");
}

}  // namespace
}  // namespace nc
