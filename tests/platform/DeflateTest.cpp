/*
 * Takes a text through RawDeflate and back through RawInflate, whose second argument bounds the
 * output size, and checks that bad streams are refused with false.
 */
#include "platform/Deflate.h"

#include <gtest/gtest.h>

namespace nc {
namespace {

TEST(RawDeflate, RoundTripTruncationAndLimit) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "record " + std::to_string(i) + ";";
    std::string deflated = RawDeflate(text, 1);
    EXPECT_LT(deflated.size(), text.size() / 3);
    std::string out;
    ASSERT_TRUE(RawInflate(deflated, text.size(), out));
    EXPECT_EQ(out, text);
    EXPECT_FALSE(RawInflate(deflated, text.size() - 1, out));  // larger than allowed
    EXPECT_FALSE(RawInflate(deflated.substr(0, deflated.size() / 2), text.size(), out));  // cut off
    EXPECT_FALSE(RawInflate("not deflate", 1000, out));
    // A limit of 0 still admits a stream that inflates to nothing.
    ASSERT_TRUE(RawInflate(RawDeflate("", 1), 0, out));
    EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace nc
