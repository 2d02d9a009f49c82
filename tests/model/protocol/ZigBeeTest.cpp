/*
 * Tests how ZigBee addresses, attribute values and packets are converted between bytes and program
 * values. Much of it concerns lengths and counts that come from devices: the tests go up to the
 * limit, then one past it, and expect a missing value, false or an exception instead of a read
 * beyond the data. Most tests walk a table of cases and name the failing one in the message. The
 * attribute tests build on each other: the size and analog kind of a data type, then decoding by
 * type, then unsupported types and truncated bytes.
 */
#include "model/protocol/ZigBee.h"

#include <gtest/gtest.h>

#include "platform/Exception.h"
#include "tests/model/protocol/WireTestUtil.h"

namespace nc {
namespace {

using test::Bytes;
using test::Hex;

TEST(ZigBeeAddress, TextFormIsSixteenHexadecimalDigits) {
    // Nines stand for an address the caller already had; a rejected text must leave them as they
    // are.
    const T802154Address untouched = {9, 9, 9, 9, 9, 9, 9, 9};
    struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"0013A20040A1B2C3", true},
        {"0013a20040a1b2c3", true},
        {"0013A20040A1B2C", false},     // 15 characters
        {"0013A20040A1B2C3F", false},   // 17
        {"0013A200 0A1B2C3", false},    // a blank
        {"0013A200-0A1B2C3", false},    // a hyphen
        {"G013A20040A1B2C3", false},    // a letter beyond F must not become byte 0 of another device
        {"0013A20040A1B2CZ", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh copy, so an earlier success cannot hide a failed
        // conversion.
        T802154Address a = untouched;
        EXPECT_EQ(StrTo802154Address(c.text, a), c.ok) << c.text;
        EXPECT_EQ(ZigBeeStrToAddress(c.text, a), c.ok) << c.text;
        // Checked after both functions ran on the same address, so neither may write part of a bad
        // text.
        EXPECT_EQ(Hex(a), c.ok ? "00 13 A2 00 40 A1 B2 C3" : Hex(untouched)) << c.text;
    }
    EXPECT_EQ(Address802154ToStr({0x00, 0x13, 0xA2, 0x00, 0x40, 0xA1, 0xB2, 0xC3}), "0013A20040A1B2C3");
}

TEST(ZigBeeAddress, ComparisonAndReversal) {
    T802154Address a = {1, 2, 3, 4, 5, 6, 7, 8};
    T802154Address b = a;
    EXPECT_TRUE(Same802154Address(a, b));
    b[7] = 9;
    EXPECT_FALSE(ZigBeeSameAddress(a, b));
    EXPECT_EQ(Hex(Reverse802154Address(a)), "08 07 06 05 04 03 02 01");
    // Reversing twice gives the address back, so the same function serves both directions.
    EXPECT_EQ(Reverse802154Address(Reverse802154Address(a)), a);
    TZigBeePacket p{};
    p.Address = a;
    // This one takes the packet and reverses its Address.
    EXPECT_EQ(Hex(ZigBeeReverseAddress(p)), "08 07 06 05 04 03 02 01");
}

TEST(ZclDataTypes, SizesAndAnalogKinds) {
    // Size 0 means that the type alone gives no size, as for 0x48 or 0xFF. The analog flag also
    // decides whether a reporting record carries a change, as tested further down.
    struct {
        uint8_t type;
        int size;
        bool analog;
    } cases[] = {
        {0x08, 1, false}, {0x10, 1, false}, {0x18, 1, false}, {0x20, 1, true},  {0x28, 1, true},  {0x30, 1, false},
        {0x09, 2, false}, {0x21, 2, true},  {0x29, 2, true},  {0x31, 2, false}, {0x38, 2, true},  {0xE8, 2, false},
        {0xE9, 2, false}, {0x0A, 3, false}, {0x22, 3, true},  {0x2A, 3, true},  {0x0B, 4, false}, {0x23, 4, true},
        {0x39, 4, true},  {0xE0, 4, true},  {0xE1, 4, true},  {0xE2, 4, true},  {0x0C, 5, false}, {0x24, 5, true},
        {0x0D, 6, false}, {0x25, 6, true},  {0x2D, 6, true},  {0x0E, 7, false}, {0x2E, 7, true},  {0x0F, 8, false},
        {0x27, 8, true},  {0x2F, 8, true},  {0x3A, 8, true},  {0xF0, 8, false}, {0x48, 0, false}, {0x00, 0, false},
        {0xFF, 0, false}, {0x3B, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZCLDataTypeSize(c.type, {}), c.size) << int(c.type);
        EXPECT_EQ(IsZCLAnalogDataType(c.type), c.analog) << int(c.type);
    }
    // Strings: the length byte and what it counts; without the length byte the size is unknown.
    EXPECT_EQ(ZCLDataTypeSize(0x42, Bytes("05")), 6);
    // An empty string still takes its length byte.
    EXPECT_EQ(ZCLDataTypeSize(0x41, Bytes("00")), 1);
    // 0xFF is counted like any other length here: 255 and the length byte make 256.
    EXPECT_EQ(ZCLDataTypeSize(0x42, Bytes("FF")), 256);
    EXPECT_EQ(ZCLDataTypeSize(0x42, {}), 0);
}

TEST(ZclDataTypes, TwentyFourBitValues) {
    // Only the low 24 bits count; the top byte is dropped.
    EXPECT_EQ(ZCLUInt24(0xFF123456), 0x123456u);
    EXPECT_EQ(ZCLInt24(0x00FFFFFF), -1);
    // Bit 23 is the sign: 0x800000 is the lowest value and 0x7FFFFF the highest.
    EXPECT_EQ(ZCLInt24(0x00800000), -8388608);
    EXPECT_EQ(ZCLInt24(0x007FFFFF), 8388607);
}

TEST(ZclAttributeValues, DecodeByDataType) {
    // The values are written with the C++ type they come back as: the unsigned 24-bit 0x22 as
    // int32_t, the 48-bit 0x25 as int64_t. Numbers are read low byte first, so 2C 01 is 300. In
    // the text, byte 0x80 becomes the euro sign.
    struct {
        uint8_t type;
        const char* bytes;
        TZCLValue value;
        uint32_t size;
    } cases[] = {
        {0x20, "7F", uint8_t{127}, 1},
        {0x30, "02", uint8_t{2}, 1},
        {0x21, "2C 01", uint16_t{300}, 2},
        {0x19, "FF FF", uint16_t{65535}, 2},
        {0x10, "02", true, 1},
        {0x10, "00", false, 1},
        {0x22, "FF FF FF", int32_t{16777215}, 3},
        {0x25, "01 02 03 04 05 06", int64_t{0x060504030201}, 6},
        {0x29, "FE FF", int16_t{-2}, 2},
        {0x2A, "FF FF FF", int32_t{-1}, 3},
        {0x2A, "00 00 80", int32_t{-8388608}, 3},
        {0x42, "03 61 80 63", std::string("a\xE2\x82\xAC" "c"), 4},
        {0x42, "00", std::string(), 1},
    };
    for (const auto& c : cases) {
        auto data = Bytes(c.bytes);
        uint32_t size = 0;
        TZCLValue value;
        ZCLAttributeToVariant(c.type, data, size, value);
        EXPECT_EQ(value, c.value) << int(c.type) << " " << c.bytes;
        // The size counts the bytes used from the input, with the length byte of a string, not
        // those of the result: "a€c" uses 4 bytes but is 5 long in UTF-8.
        EXPECT_EQ(size, c.size) << int(c.type);
    }
    EXPECT_EQ(ZCLValueToInt64(TZCLValue{int16_t{-2}}), -2);
    EXPECT_EQ(ZCLValueToInt64(TZCLValue{true}), 1);
    // A text has no number, so the result is empty rather than 0.
    EXPECT_FALSE(ZCLValueToInt64(TZCLValue{std::string("x")}));
}

TEST(ZclAttributeValues, OtherTypesRaise) {
    struct {
        uint8_t type;
        const char* message;
    } cases[] = {{0x23, "Cannot get attribute value for data type \"0x23\""},
                 {0x28, "Cannot get attribute value for data type \"0x28\""},
                 {0x41, "Cannot get attribute value for data type \"0x41\""},
                 {0xF0, "Cannot get attribute value for data type \"0xF0\""}};
    for (const auto& c : cases) {
        // Eight bytes are enough for each type in the table, so the exception comes from the type
        // and not from missing data.
        auto data = Bytes("01 02 03 04 05 06 07 08");
        // The size and the value start with recognisable contents, to show that neither is changed
        // when the call raises.
        uint32_t size = 99;
        TZCLValue value = uint8_t{7};
        try {
            ZCLAttributeToVariant(c.type, data, size, value);
            // Reached only if the call returned without raising.
            ADD_FAILURE() << int(c.type);
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_EQ(e.ClassName(), "Exception");
        }
        EXPECT_EQ(size, 99u);
        EXPECT_EQ(value, TZCLValue{uint8_t{7}});
    }
}

// Every value cut short at any length raises instead of reading past its bytes (the buffer has
// exactly the bytes given, so AddressSanitizer sees any read beyond).
TEST(ZclAttributeValues, TruncatedValuesNeverReadPastTheirBytes) {
    struct {
        uint8_t type;
        const char* bytes;
    } cases[] = {{0x21, "2C 01"}, {0x22, "FF FF FF"}, {0x25, "01 02 03 04 05 06"}, {0x2A, "00 00 80"},
                 {0x42, "05 61 62 63 64 65"}, {0x10, "01"}};
    for (const auto& c : cases) {
        auto whole = Bytes(c.bytes);
        // Stops one short of the full length. At 0 a string lacks even its length byte; from 1 on
        // it claims more text than is left.
        for (size_t n = 0; n < whole.size(); ++n) {
            std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(n));
            uint32_t size = 0;
            TZCLValue value;
            EXPECT_THROW(ZCLAttributeToVariant(c.type, cut, size, value), Exception) << int(c.type) << " " << n;
        }
    }
}

TEST(ZclCharacterStrings, LengthByteBoundsTheText) {
    EXPECT_EQ(ZCLCharStringToStr(Bytes("00")), "");
    EXPECT_EQ(ZCLCharStringToStr(Bytes("03 61 62 63 64")), "abc");
    EXPECT_EQ(ZCLCharStringToStr({}), "");
    EXPECT_EQ(ZCLCharStringToStr(Bytes("05 61 62")), "");  // claims more bytes than there are
    // The length byte is truthful here, 100 for 100 characters, so only the limit of 64 shortens
    // the text.
    std::vector<uint8_t> longText(1 + 100, 'x');
    longText[0] = 100;
    EXPECT_EQ(ZCLCharStringToStr(longText), std::string(64, 'x'));  // at most 64 characters
}

TEST(ZigBeePacket, PayloadArmFollowsProfileAndCluster) {
    // Profile 0 selects ZDO and 0x0104 ZCL. For 0xFACE the cluster decides as well: 0x0021 has an
    // arm of its own, 0x0022 is raw. Cluster 0x0006 under 0xC05E stays raw, so the cluster alone
    // is not enough.
    struct {
        uint16_t profile, cluster;
        TZigBeePayloadArm arm;
    } cases[] = {
        {0x0000, 0x8004, TZigBeePayloadArm::ZDO},    {0xFACE, 0x0021, TZigBeePayloadArm::Nidora},
        {0xFACE, 0x0022, TZigBeePayloadArm::Raw},    {0x0104, 0x0006, TZigBeePayloadArm::ZCL},
        {0xC05E, 0x0006, TZigBeePayloadArm::Raw},
    };
    for (const auto& c : cases) {
        TZigBeePacket p{};
        p.ProfileID = c.profile;
        p.ClusterID = c.cluster;
        EXPECT_EQ(ZigBeePayloadArmOf(p), c.arm) << c.profile << " " << c.cluster;
    }
}

TEST(ZigBeePacket, LengthsAndCountsFromDevicesAreChecked) {
    TZigBeePacket p{};
    // A payload holds at most 145 bytes; a greater length gives no span at all instead of a
    // shortened one.
    p.PayloadLen = 145;
    EXPECT_EQ(p.Payload()->size(), 145u);
    p.PayloadLen = 146;
    EXPECT_FALSE(p.Payload());

    t_Active_EP_rsp active{};
    active.ActiveEPCount = 65;
    // Each endpoint is one byte, so the count is also the size.
    EXPECT_EQ(active.Endpoints()->size(), 65u);
    active.ActiveEPCount = 66;
    EXPECT_FALSE(active.Endpoints());
    t_Match_Desc_rsp match{};
    match.MatchLength = 21;
    EXPECT_FALSE(match.Endpoints());
    t_Lqi_rsp lqi{};
    lqi.NeighborTableListCount = 4;
    EXPECT_FALSE(lqi.NeighborRecords());
    t_Rtg_rsp rtg{};
    rtg.RoutingTableListCount = 21;
    // A routing record takes five bytes: 21 of them make 105, and a 22nd would not fit.
    EXPECT_EQ(rtg.RoutingRecords()->size(), 105u);
    rtg.RoutingTableListCount = 22;
    EXPECT_FALSE(rtg.RoutingRecords());
}

TEST(ZigBeePacket, ClusterListsStayInsideTheirData) {
    // The 99 in each list must be gone afterwards: reading replaces the contents and does not
    // append.
    std::vector<uint16_t> in{99}, out{99};
    // A count, then that many clusters of two bytes, low byte first; the second list follows in
    // the same form.
    EXPECT_TRUE(ReadZigBeeClusterLists(Bytes("02 06 00 08 00 01 19 00"), in, out));
    EXPECT_EQ(in, (std::vector<uint16_t>{6, 8}));
    EXPECT_EQ(out, (std::vector<uint16_t>{0x19}));
    auto whole = Bytes("02 06 00 08 00 01 19 00");
    // Every shorter piece is refused, also the first five bytes, where the first list is complete
    // but the count of the second is missing.
    for (size_t n = 0; n < whole.size(); ++n) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(n));
        EXPECT_FALSE(ReadZigBeeClusterLists(cut, in, out)) << n;
    }
    // A count that claims more clusters than the descriptor's 40 bytes hold.
    t_Simple_Desc_rsp desc{};
    // 20 clusters take 40 bytes, and with the count byte in front that is one more than there is.
    desc.ClusterData[0] = 20;
    EXPECT_FALSE(desc.ClusterLists(in, out));
}

TEST(ZigBeePacket, ConfigureReportingRecordCarriesAChangeForAnalogTypesOnly) {
    // A zero byte, the attribute, the data type, the minimum and maximum intervals (60 is 3C 00)
    // and the change. Type 0x29 is analog, so its change is written even when it is 0.
    EXPECT_EQ(Hex(EncodeConfigureReportingRecord({0x0000, 0x29, 60, 60, 0})), "00 00 00 29 3C 00 3C 00 00 00");
    // 0x09 is not analog: the change of 5 is left out and the record ends after the intervals, at
    // 8 bytes.
    EXPECT_EQ(Hex(EncodeConfigureReportingRecord({0x0002, 0x09, 0, 60, 5})), "00 02 00 09 00 00 3C 00");
    // The change is as wide as the data type, here two bytes, low byte first.
    EXPECT_EQ(Hex(EncodeConfigureReportingRecord({0x0000, 0x21, 0, 60, 0x0102})), "00 00 00 21 00 00 3C 00 02 01");
}

TEST(ZigBeePacket, ZclBuildersCountTheHeader) {
    T802154Address a{};
    // Three header bytes plus the command: one byte of level and two of time make 6.
    EXPECT_EQ(MakeZCLPacket(a, 1, 8, 1, 4, TMoveToLevelCommand{10, 0xFFFF}).PayloadLen, 6);
    EXPECT_EQ(MakeZCLPacket(a, 1, 4, 1, 0, TAddGroupCommand{1, 0}).PayloadLen, 6);
    EXPECT_EQ(MakeZCLPacket(a, 1, 5, 1, 0, TAddSceneOnOffCommand{}).PayloadLen, 13);
    // 142 bytes and the 3 of the header reach the limit of 145 exactly; one more gives no packet.
    std::vector<uint8_t> payload(142, 1);
    EXPECT_EQ(MakeZCLPacketBytes(a, 1, 0, 0, 0, payload)->PayloadLen, 145);
    payload.push_back(1);
    EXPECT_FALSE(MakeZCLPacketBytes(a, 1, 0, 0, 0, payload));
}

}  // namespace
}  // namespace nc
