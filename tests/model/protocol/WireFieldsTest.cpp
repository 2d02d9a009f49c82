/*
 * Tests the building blocks from which wire records are made: single fields in either byte order,
 * records described by a Layout function, unions, the bounded reader and fixed-size text fields. A
 * small sample record carries the layout tests, going from Encode to bytes and back through Decode
 * or TryDecode. The rest feeds byte arrays that are too short, too long or exactly full, and
 * checks both the result and what was left unchanged.
 */
#include "model/protocol/WireFields.h"

#include <gtest/gtest.h>

#include "tests/model/protocol/WireTestUtil.h"

namespace nc {
namespace {

using test::Bytes;
using test::Hex;

// Writes one value into a buffer of exactly F::Size bytes and returns it as text, so the length of
// the expected text also fixes the size of the field.
template <class F>
std::string Put(typename F::Value v) {
    std::array<uint8_t, F::Size> b{};
    F::Put(b.data(), v);
    return Hex(b);
}

TEST(WireFields, IntegersInEitherByteOrder) {
    EXPECT_EQ(Put<wire::LE16>(0x1234), "34 12");
    EXPECT_EQ(Put<wire::BE16>(0x1234), "12 34");
    EXPECT_EQ(Put<wire::LE32>(0x01020304), "04 03 02 01");
    EXPECT_EQ(Put<wire::BE32>(0x01020304), "01 02 03 04");
    EXPECT_EQ(Put<wire::LEI32>(-2), "FE FF FF FF");
    EXPECT_EQ(Put<wire::LEI16>(INT16_MIN), "00 80");
    EXPECT_EQ(Put<wire::I8>(-1), "FF");
    EXPECT_EQ(Put<wire::LEChar16>(u'\x20AC'), "AC 20");
    EXPECT_EQ(Put<wire::LEF64>(21.5), "00 00 00 00 00 80 35 40");

    auto b = Bytes("FE FF FF FF");
    // The same four bytes read as -2 when signed and as 0xFFFFFFFE when unsigned.
    EXPECT_EQ(wire::LEI32::Get(b.data()), -2);
    EXPECT_EQ(wire::LE32::Get(b.data()), 0xFFFFFFFEu);
    EXPECT_EQ(wire::BE16::Get(b.data()), 0xFEFF);
    EXPECT_EQ(wire::LEF64::Get(Bytes("00 00 00 00 00 80 35 40").data()), 21.5);
    // Any nonzero byte, not just 1, should read as true; 2 stands for that case.
    EXPECT_TRUE(wire::Bool8::Get(Bytes("02").data()));
}

struct TSample {
    uint8_t Kind = 0;
    uint16_t Little = 0;
    uint16_t Big = 0;
    std::array<uint8_t, 3> Tail{};

    // Each call names the offset, the wire type and the member. Offsets are explicit because the
    // wire has no padding: Little starts at the odd offset 1, and the sizes 1 + 2 + 2 + 3 add up
    // to 8.
    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Kind);
        f(1, wire::LE16{}, s.Little);
        f(3, wire::BE16{}, s.Big);
        f(5, wire::ByteArray<3>{}, s.Tail);
    }
};
static_assert(wire::SizeOf<TSample> == 8);

TEST(WireFields, RecordsEncodeAtTheirOffsetsAndDecodeBack) {
    // Little and Big get the same number, so the bytes 34 12 and 12 34 show the two orders side by
    // side.
    TSample s{7, 0x1234, 0x1234, {1, 2, 3}};
    auto bytes = wire::Encode(s);
    EXPECT_EQ(Hex(bytes), "07 34 12 12 34 01 02 03");
    TSample back = wire::Decode<TSample>(bytes);
    EXPECT_EQ(Hex(wire::Encode(back)), Hex(bytes));

    // Bytes of a peer are decoded only when there are enough of them.
    auto shortBytes = Bytes("07 34 12 12 34 01 02");
    EXPECT_FALSE(wire::TryDecode<TSample>(shortBytes));
    auto longBytes = Bytes("07 34 12 12 34 01 02 03 FF");
    // Surplus bytes are accepted and ignored; only a short input is refused.
    ASSERT_TRUE(wire::TryDecode<TSample>(longBytes));
    EXPECT_EQ(wire::TryDecode<TSample>(longBytes)->Big, 0x1234);
}

TEST(WireFields, UnionArmsOverlayTheSameBytes) {
    wire::Union<TSample, wire::Raw<10>> u;
    // A union is as large as its largest arm: the sample needs 8 bytes, the raw arm 10.
    static_assert(sizeof(u.Bytes) == 10);
    // The filler makes it visible that Set touches the first 8 bytes and not the last two.
    u.Bytes.fill(0xEE);
    u.Set(TSample{1, 2, 3, {4, 5, 6}});
    // Writing an arm leaves the bytes after it as they were.
    EXPECT_EQ(Hex(u.Bytes), "01 02 00 00 03 04 05 06 EE EE");
    EXPECT_EQ(u.As<TSample>().Big, 3);
}

TEST(WireFields, ReaderStopsAtTheEnd) {
    auto data = Bytes("01 02 03");
    wire::Reader r(data);
    uint16_t v = 0;
    ASSERT_TRUE(r.Read<wire::LE16>(v));
    EXPECT_EQ(v, 0x0201);
    EXPECT_FALSE(r.Read<wire::LE16>(v));  // one byte left: nothing read, nothing moved
    EXPECT_EQ(r.Remaining(), 1u);
    std::span<const uint8_t> taken;
    // A refused Take consumes nothing either, so the one byte left can still be taken below.
    EXPECT_FALSE(r.Take(2, taken));
    EXPECT_TRUE(r.Take(1, taken));
    EXPECT_TRUE(r.AtEnd());
}

TEST(WireFields, CountedListsStayInsideTheirField) {
    // 66 bytes are three records of 22; a count of 4 would need 88 and gives no value.
    std::array<uint8_t, 66> field{};
    EXPECT_EQ(wire::CountedPrefix(field, 3, 22)->size(), 66u);
    EXPECT_FALSE(wire::CountedPrefix(field, 4, 22));
    // A count of zero is valid and gives an empty span, which differs from the missing value of a
    // refused count.
    EXPECT_EQ(wire::CountedPrefix(field, 0, 22)->size(), 0u);
}

TEST(WireFields, FixedTextFields) {
    std::array<uint8_t, 5> field{};
    EXPECT_TRUE(wire::PutZeroPadded(field, "abc"));
    EXPECT_EQ(Hex(field), "61 62 63 00 00");
    EXPECT_EQ(wire::ZeroTerminated(field), "abc");
    // A text as long as its field has no terminator and reads back whole; a longer one is cut.
    EXPECT_TRUE(wire::PutZeroPadded(field, "abcde"));
    EXPECT_EQ(wire::ZeroTerminated(field), "abcde");
    // False reports the cut, yet the first five bytes have been written.
    EXPECT_FALSE(wire::PutZeroPadded(field, "abcdefg"));
    EXPECT_EQ(wire::ZeroTerminated(field), "abcde");

    auto ansi = Bytes("45 75 72 6F 80 00 41");  // "Euro€" in Windows-1252, then bytes after the end
    EXPECT_EQ(wire::AnsiFieldText(ansi), "Euro\xE2\x82\xAC");
    auto cutUtf8 = Bytes("61 E2 82");  // a character cut by the end of its field
    EXPECT_EQ(wire::Utf8FieldText(cutUtf8), "a\xEF\xBF\xBD");
    // The euro sign takes three bytes. After "a" a limit of 3 leaves only two, so it is left out
    // whole; with 4 it just fits.
    EXPECT_EQ(wire::Utf8Prefix("a\xE2\x82\xAC", 3), "a");
    EXPECT_EQ(wire::Utf8Prefix("a\xE2\x82\xAC", 4), "a\xE2\x82\xAC");
}

TEST(WireFields, HexadecimalAddressTexts) {
    std::array<uint8_t, 2> out{9, 9};
    // The good text comes first, so a later bad one that wrote anything would spoil the bytes
    // checked at the end. "0G00" and "0 00" have the right length and fail on their characters
    // alone.
    struct {
        const char* text;
        bool ok;
    } cases[] = {{"0aFf", true}, {"0aF", false}, {"0aFf0", false}, {"0G00", false}, {"0 00", false}, {"", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(wire::HexToBytes(c.text, out), c.ok) << c.text;
    }
    EXPECT_EQ(Hex(out), "0A FF");  // the one good text; the others left it alone
}

}  // namespace
}  // namespace nc
