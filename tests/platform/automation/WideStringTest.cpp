#include "platform/automation/WideString.h"

#include <gtest/gtest.h>

#include <string>

namespace nc {
namespace {

TEST(WideStringAppend, ASharedBufferStaysAsItsOtherHoldersSeeIt) {
    WideString a(u"abc");
    WideString copy = a;
    a.Append(u"def");
    EXPECT_EQ(a.View(), u"abcdef");
    EXPECT_EQ(copy.View(), u"abc");
    // Now a holds a buffer of its own with room: the next append stays in it.
    const char16_t* data = a.Data();
    a.Append(u"g");
    EXPECT_EQ(a.Data(), data);
    EXPECT_EQ(a.View(), u"abcdefg");
    EXPECT_EQ(copy.View(), u"abc");

    WideString empty;
    empty.Append(u"");
    EXPECT_TRUE(empty.IsEmpty());
    empty.Append(u"x");
    EXPECT_EQ(empty.View(), u"x");
}

// A tail taken from the buffer itself survives the buffer's move.
TEST(WideStringAppend, ATailFromItsOwnBuffer) {
    for (size_t length : {1u, 5u, 40u, 1000u}) {
        std::u16string expect(length, u'q');
        WideString s(expect);
        for (int k = 0; k < 4; ++k) {
            WideStrRec* r = s.Detach();
            r = WideString::AppendUnique(r, std::u16string_view(r->Data(), r->Length));
            s = WideString::Adopt(r);
            expect += expect;
            ASSERT_EQ(s.View(), expect) << length;
            EXPECT_EQ(s.Data()[s.Length()], 0);
        }
    }
}

// A run of appends moves its buffer a number of times that grows with the logarithm of the length
// only: the cost per append stays constant however long the text gets.
TEST(WideStringAppend, ARunOfAppendsMovesItsBufferRarely) {
    WideString s;
    int moves = 0;
    const char16_t* data = nullptr;
    for (int i = 0; i < 200000; ++i) {
        s.Append(i % 7 ? u"x" : u"yz");
        if (s.Data() != data) ++moves;
        data = s.Data();
    }
    EXPECT_EQ(s.Length(), 200000u + 200000u / 7 + 1);
    EXPECT_LE(moves, 40);
    EXPECT_GE(s.Capacity(), s.Length());
}

}  // namespace
}  // namespace nc
