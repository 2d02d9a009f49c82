/*
 * Checks the fixed 600-byte control packet, in which a channel byte selects one of four arms and
 * zeros fill the rest. The tests build an arm with its own maker, wrap it with MakeControlPacket
 * and compare the encoded bytes with written-out hex. The way back goes through wire::Decode,
 * after which Arm gives access only to the type that the channel byte names. TControlPacketStream
 * does the same for a byte stream, holding back bytes until a whole packet is there.
 */
#include <gtest/gtest.h>

#include "model/protocol/ControlHookTypes.h"
#include "model/protocol/GenericIPControlTypes.h"
#include "model/protocol/Nidora.h"
#include "model/protocol/NidoraIP.h"
#include "model/protocol/ShellyControlTypes.h"
#include "model/protocol/ZigBee.h"
#include "tests/model/protocol/WireTestUtil.h"

namespace nc {
namespace {

using test::Hex;

// Eight different bytes, so that a reversed or shifted address shows up in the expected hex.
const T802154Address Address = {1, 2, 3, 4, 5, 6, 7, 8};

// Every byte of the packet from `from` on is zero.
bool ZeroFrom(const std::array<uint8_t, ControlPacketSize>& bytes, size_t from) {
    // An empty range counts as zero. from must not exceed ControlPacketSize, or the start iterator
    // would lie behind the end.
    return std::all_of(bytes.begin() + static_cast<ptrdiff_t>(from), bytes.end(), [](uint8_t b) { return b == 0; });
}

// The expected hex pins the start of each arm and ZeroFrom pins what lies behind it, so a field
// that changes an arm's size fails here even if the leading bytes stay the same.
TEST(ControlPacket, EachArmSitsAfterTheChannelByteWithZerosBehind) {
    TZigBeePacket zigbee = MakeZCLPacket(Address, 3, 0x0006, ZCLFrameClusterSpecific, 0x01);
    TGenericPacket generic{};
    generic.Set(MakeGenericThermostatSetMode(9, 42, 2));
    TNidoraIPWrapper ip = MakeHARequest({0, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, 7, 1, nidoraip::TURN_ON);
    TShellyPacket shelly{};
    shelly.Set(MakeShellyRequest(5, {1, 2, 3, 4, 5, 6}, 0, srqToggle));

    struct {
        std::array<uint8_t, ControlPacketSize> bytes;
        uint8_t channel;
        // Encoded size of the arm without the channel byte: for channel 0 the first byte that has
        // to be zero is 1 + 163 = 164.
        size_t armSize;
    } cases[] = {
        {EncodeControlPacket(MakeControlPacket(zigbee)), 0, 163},
        {EncodeControlPacket(MakeControlPacket(generic)), 1, 507},
        {EncodeControlPacket(MakeControlPacket(ip)), 2, 458},
        {EncodeControlPacket(MakeControlPacket(shelly)), 3, 584},
    };
    // The address keeps its written order, while cluster 0x0006 appears low byte first as 06 00.
    EXPECT_EQ(Hex(std::span(cases[0].bytes).subspan(1, 18)), "01 02 03 04 05 06 07 08 00 00 01 03 06 00 04 01 00 03");
    EXPECT_EQ(Hex(std::span(cases[1].bytes).subspan(1, 8)), "09 2A 00 00 00 00 00 02");
    EXPECT_EQ(Hex(std::span(cases[2].bytes).subspan(1, 4)), "11 00 00 00");  // Len 17 for TURN_ON
    EXPECT_EQ(Hex(std::span(cases[3].bytes).subspan(1, 12)), "05 00 00 00 01 02 03 04 05 06 00 07");
    for (const auto& c : cases) {
        EXPECT_EQ(c.bytes[0], c.channel);
        EXPECT_TRUE(ZeroFrom(c.bytes, 1 + c.armSize)) << int(c.channel);
    }
}

TEST(ControlPacket, PacketsWithoutDataEndTheirPayloadWithZeros) {
    // ZCL: the 3-byte header; maker profile: the 2-byte header. Nothing else in the 600 bytes.
    struct {
        TZigBeePacket packet;
        uint8_t payloadLen;
    } cases[] = {
        {MakeZCLPacket(Address, 1, 0x0006, ZCLFrameClusterSpecific, 0x02), 3},
        {MakeNidoraZBPacket(Address, 1, nidorazb::TOGGLE), 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.packet.PayloadLen, c.payloadLen);
        auto bytes = EncodeControlPacket(MakeControlPacket(c.packet));
        // The payload starts behind the channel byte and the 18 bytes that precede it in the arm.
        // With the 3-byte ZCL header everything from byte 1 + 18 + 3 = 22 on must be zero.
        EXPECT_TRUE(ZeroFrom(bytes, 1 + 18 + c.payloadLen)) << int(c.payloadLen);
    }
}

TEST(ControlPacket, AddressesStandMostSignificantFirstExceptInsidePayloads) {
    TZigBeePacket device{};
    device.Address = Address;
    // ZigBeeReverseAddress takes a packet rather than an address, so device exists only to carry
    // one.
    TZigBeePacket zdo = MakeZDOPacket(Address, ZDO_Nwk_Addr_req, t_Nwk_Addr_req{ZigBeeReverseAddress(device), 1, 0});
    auto bytes = wire::Encode(zdo);
    EXPECT_EQ(Hex(std::span(bytes).first(8)), "01 02 03 04 05 06 07 08");
    // The payload begins at 18 and its first byte is the sequence number, hence 18 + 1. The length
    // is 1 + 8 address bytes + 2 single bytes = 11.
    EXPECT_EQ(Hex(std::span(bytes).subspan(18 + 1, 8)), "08 07 06 05 04 03 02 01");
    EXPECT_EQ(zdo.PayloadLen, 11);

    auto zcl = MakeZCLPacketBytes(Address, 1, 0x0500, ZCLFrameProfileWide, 0x02,
                                  EncodeWriteAttributeRecord(0x0010, 0xF0, Reverse802154Address(Address)));
    ASSERT_TRUE(zcl);
    // The three ZCL header bytes 00 00 02 come first, then attribute 0x0010 low byte first, the
    // type F0 and the reversed address.
    EXPECT_EQ(Hex(*zcl->Payload()), "00 00 02 10 00 F0 08 07 06 05 04 03 02 01");
}

TEST(ControlPacket, DecodingPicksTheArmItsChannelNames) {
    TZigBeePacket zigbee = MakeNidoraZBPacket(Address, 2, nidorazb::DIM, TNidoraDimCommand{55});
    auto bytes = EncodeControlPacket(MakeControlPacket(zigbee));
    TControlPacketWrapper packet = wire::Decode<TControlPacketWrapper>(bytes);
    // An ASSERT, because the arm is dereferenced two lines below.
    ASSERT_TRUE(packet.Arm<TZigBeePacket>());
    EXPECT_FALSE(packet.Arm<TShellyPacket>());
    EXPECT_EQ(Hex(wire::Encode(*packet.Arm<TZigBeePacket>())), Hex(wire::Encode(zigbee)));

    // A channel byte beyond 3 names no arm; the packet still decodes and keeps its bytes.
    bytes[0] = 7;
    packet = wire::Decode<TControlPacketWrapper>(bytes);
    EXPECT_EQ(packet.PacketType, 7);
    EXPECT_FALSE(packet.Arm<TZigBeePacket>());
    EXPECT_FALSE(packet.Arm<TGenericPacket>());
    EXPECT_FALSE(packet.Arm<TNidoraIPWrapper>());
    EXPECT_FALSE(packet.Arm<TShellyPacket>());
    // Re-encoding must give back the unknown channel byte and the bytes behind it unchanged.
    EXPECT_EQ(Hex(EncodeControlPacket(packet)), Hex(bytes));
}

// Three packets of 600 bytes are cut into pieces of several sizes. Pieces of 599 and 601 move the
// cut by one byte per packet, 600 hits the borders exactly and 1800 delivers everything in one
// Append, which is why Next is called until it returns false.
TEST(ControlPacket, StreamReassemblesPacketsCutAnywhere) {
    std::vector<uint8_t> stream;
    for (uint8_t channel = 0; channel < 3; ++channel) {
        // The loop variable serves as the destination endpoint, a mark by which the order of the
        // reassembled packets can be checked.
        TZigBeePacket p = MakeNidoraZBPacket(Address, channel, nidorazb::DIM, TNidoraDimCommand{channel});
        auto bytes = EncodeControlPacket(MakeControlPacket(p));
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    for (size_t chunk : {1u, 7u, 599u, 600u, 601u, 1800u}) {
        TControlPacketStream s;
        std::vector<uint8_t> endpoints;
        for (size_t pos = 0; pos < stream.size(); pos += chunk) {
            // The last piece may be shorter: with 7 it is a single byte, as 257 * 7 = 1799.
            s.Append(std::span(stream).subspan(pos, std::min(chunk, stream.size() - pos)));
            TControlPacketWrapper packet;
            while (s.Next(packet)) endpoints.push_back(packet.Arm<TZigBeePacket>()->DestinationEndpoint);
        }
        EXPECT_EQ(endpoints, (std::vector<uint8_t>{0, 1, 2})) << chunk;
        EXPECT_EQ(s.Pending(), 0u);
    }
    TControlPacketStream s;
    // One byte short of a packet: Next refuses, and the bytes stay pending for a later Append.
    s.Append(std::span(stream).first(599));
    TControlPacketWrapper packet;
    EXPECT_FALSE(s.Next(packet));
    EXPECT_EQ(s.Pending(), 599u);
}

}  // namespace
}  // namespace nc
