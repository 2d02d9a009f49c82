// The XBee API frames: the published AT command example, and the reassembly of frames from a byte
// stream that arrives in pieces, with everything that does not hold together dropped.
#include <gtest/gtest.h>

#include "model/protocol/XBee.h"
#include "tests/model/protocol/WireTestUtil.h"

namespace nc {
namespace {

using Bytes = std::vector<uint8_t>;
using E = TXBeeFrameReader::TEvent;

// One event of the reader. The bytes are copied out of the span, so they can be compared after
// Feed has returned.
struct TSeen {
    E Event;
    Bytes Data;
};

// Feeds the bytes in one call and returns the events in the order they came. The time matters only
// for deadlines, so most callers leave it at 0.
std::vector<TSeen> feed(TXBeeFrameReader& r, const Bytes& bytes, int64_t now = 0) {
    std::vector<TSeen> seen;
    r.Feed(bytes, now, [&](E e, std::span<const uint8_t> d, uint8_t) { seen.push_back({e, Bytes(d.begin(), d.end())}); });
    return seen;
}

// The first n bytes; n must not exceed the size of b.
Bytes head(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + ptrdiff_t(n)); }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A modem status and an explicit frame of four data bytes, as a module sends them.
const Bytes ModemStatus = {0x8A, 0x06};
// 18 header bytes: the identifier 0x91, the 8-byte address, the 16-bit address, two endpoints,
// cluster 0x0006, profile 0x0104 and the options. The data bytes count up from 0, so a lost or
// moved one is noticed.
Bytes explicitRx(size_t dataBytes) {
    Bytes d = {0x91, 0x00, 0x13, 0xA2, 0x00, 0x40, 0x00, 0x00, 0x01, 0x12, 0x34, 1, 1, 0x00, 0x06, 0x01, 0x04, 0x01};
    for (size_t i = 0; i < dataBytes; ++i) d.push_back(uint8_t(i));
    return d;
}

TEST(XBeeFrames, TheAtCommandExampleOfTheModulesManual) {
    // "NI" asked with frame id 1.
    EXPECT_EQ(XBeeATCommandFrame(1, "NI", {}), (Bytes{0x7E, 0x00, 0x04, 0x08, 0x01, 0x4E, 0x49, 0x5F}));
}

TEST(XBeeFrames, AnExplicitFrameBecomesAPacketAndBack) {
    auto p = XBeeExplicitToPacket(explicitRx(4));
    ASSERT_TRUE(p);
    EXPECT_EQ(Address802154ToStr(p->Address), "0013A20040000001");
    EXPECT_EQ(p->Address16, 0x1234);
    EXPECT_EQ(p->ClusterID, 0x0006);
    EXPECT_EQ(p->ProfileID, 0x0104);
    // The options byte of the received frame is 1, but it is not carried into the packet.
    EXPECT_EQ(p->Options, 0);
    EXPECT_EQ(p->PayloadLen, 4);
    // Of 0x41 only 0x01 appears in the frame built below; bit 0x40 is not sent.
    p->Options = 0x41;
    auto frame = XBeeExplicitFrame(*p, 0xFFFE);
    ASSERT_TRUE(frame);
    // The length 24 is 20 header bytes and 4 data bytes. The 16-bit destination is the 0xFFFE
    // passed in, not the 0x1234 held by the packet. The checksum is left off here and checked on
    // its own.
    const Bytes expected = {0x7E, 0, 24, 0x11, 0, 0x00, 0x13, 0xA2, 0x00, 0x40, 0x00, 0x00, 0x01, 0xFF, 0xFE,
                            1, 1, 0x00, 0x06, 0x01, 0x04, 0, 0x01, 0, 1, 2, 3};
    ASSERT_EQ(Bytes(frame->begin(), frame->end() - 1), expected);
    // The checksum covers the data after the start byte and the two length bytes.
    EXPECT_EQ(frame->back(), XBeeChecksum(std::span(*frame).subspan(3, 24)));
    // A frame ID asks for a transmit status; it stands before the destination.
    auto asking = XBeeExplicitFrame(*p, 0xFFFE, 0x2A);
    ASSERT_TRUE(asking);
    EXPECT_EQ((*asking)[4], 0x2A);
    EXPECT_EQ(asking->back(), XBeeChecksum(std::span(*asking).subspan(3, 24)));
    // 145 bytes is the most a packet carries, so no frame is made for 146.
    p->PayloadLen = 146;
    EXPECT_FALSE(XBeeExplicitFrame(*p, 0));
}

TEST(XBeeFrames, EachApiIdentifierHasItsLength) {
    // Pairs of a valid length and one just off it. An explicit frame needs its 18 header bytes and
    // may carry 0 to 145 more. In a 0xA1 frame the byte at offset 12 counts two-byte entries: a
    // count of 2 wants 4 bytes after it, and 3 are refused. An empty frame has no identifier and
    // is invalid.
    struct Case {
        Bytes Data;
        bool Valid;
    } cases[] = {
        {{0x88, 1, 'S', 'H', 0}, true},       {{0x88, 1, 'S', 'H'}, false},
        {{0x8A, 2}, true},                    {{0x8A, 2, 0}, false},
        {{0x8B, 1, 0x12, 0x34, 0, 0x21, 0}, true}, {{0x8B, 1, 0x12}, false},
        {explicitRx(0), true},                {explicitRx(145), true},
        {explicitRx(146), false},             {head(explicitRx(0), 17), false},
        {cat({{0xA1}, Bytes(11, 0), {2}, Bytes(4, 0)}), true},
        {cat({{0xA1}, Bytes(11, 0), {2}, Bytes(3, 0)}), false},
        {{0xA1, 0}, false},                   {{}, false},
        {{0x95}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(XBeeFrameLengthValid(c.Data), c.Valid) << test::Hex(c.Data);
}

TEST(XBeeFrameReader, FramesArriveWholeWhateverThePieces) {
    const Bytes stream = cat({XBeeFrame(ModemStatus), XBeeFrame(explicitRx(7)), XBeeFrame(ModemStatus)});
    // Small pieces split the start, length, data and checksum at different places; the last size
    // hands over all three frames in one call.
    for (size_t piece : {size_t(1), size_t(2), size_t(5), stream.size()}) {
        TXBeeFrameReader r;
        std::vector<TSeen> seen;
        for (size_t i = 0; i < stream.size(); i += piece) {
            // The minimum keeps the last piece inside the stream when its size is not a multiple
            // of the piece.
            auto s = feed(r, Bytes(stream.begin() + ptrdiff_t(i), stream.begin() + ptrdiff_t(std::min(stream.size(), i + piece))));
            seen.insert(seen.end(), s.begin(), s.end());
        }
        ASSERT_EQ(seen.size(), 3u) << piece;
        EXPECT_EQ(seen[0].Data, ModemStatus);
        EXPECT_EQ(seen[1].Data, explicitRx(7));
        for (const auto& s : seen) EXPECT_EQ(s.Event, E::Frame);
        // With no frame begun there is nothing to wait for, so no deadline may remain.
        EXPECT_FALSE(r.Deadline());
    }
}

// Each fault costs the frame it is in, never the good frame after it.
TEST(XBeeFrameReader, WhatDoesNotHoldTogetherIsDroppedAndTheNextFrameCounts) {
    Bytes badChecksum = XBeeFrame(ModemStatus);
    badChecksum.back() ^= 1;
    Bytes highLength = XBeeFrame(ModemStatus);
    // The length now reads 0x0102. The reader refuses it at its high byte, which leaves four bytes
    // before the next start: 02, 8A, 06 and the checksum.
    highLength[1] = 1;
    // The two frames of a wrong length for their API have a correct checksum and a high length
    // byte of 0 (200 + 18 = 218), so they are read to the end and reported once as BadLength.
    struct Case {
        const char* Name;
        Bytes Bad;
        std::vector<E> Events;
    } cases[] = {
        {"checksum", badChecksum, {E::BadChecksum}},
        // The rest of the frame is dropped byte by byte until the next start.
        {"high length", highLength, {E::UnexpectedLength, E::UnexpectedChar, E::UnexpectedChar, E::UnexpectedChar, E::UnexpectedChar}},
        {"garbage", {0x00, 0x13, 0xFF}, {E::UnexpectedChar, E::UnexpectedChar, E::UnexpectedChar}},
        {"too short for its API", XBeeFrame(head(explicitRx(0), 10)), {E::BadLength}},
        {"too long for its API", XBeeFrame(explicitRx(200)), {E::BadLength}},
        {"empty", {0x7E, 0, 0, 0xFF}, {E::BadLength}},
    };
    for (const auto& c : cases) {
        TXBeeFrameReader r;
        auto seen = feed(r, cat({c.Bad, XBeeFrame(explicitRx(3))}));
        std::vector<E> events;
        for (const auto& s : seen) events.push_back(s.Event);
        std::vector<E> expected = c.Events;
        // Exactly one Frame must follow the events of the fault, which shows that the reader found
        // the next start byte.
        expected.push_back(E::Frame);
        EXPECT_EQ(events, expected) << c.Name;
        EXPECT_EQ(seen.back().Data, explicitRx(3)) << c.Name;
    }
}

TEST(XBeeFrameReader, AFrameWhoseNextByteIsASecondLateIsDropped) {
    const Bytes whole = XBeeFrame(explicitRx(4));
    TXBeeFrameReader r;
    // Ten bytes are the start, the length and 7 bytes of data. The last one came at 5000, so the
    // deadline is 1000 later.
    EXPECT_TRUE(feed(r, Bytes(whole.begin(), whole.begin() + 10), 5000).empty());
    EXPECT_EQ(r.Deadline(), 6000);
    std::vector<TSeen> seen;
    auto collect = [&](E e, std::span<const uint8_t> d, uint8_t) { seen.push_back({e, Bytes(d.begin(), d.end())}); };
    r.Expire(5999, collect);
    EXPECT_TRUE(seen.empty());
    // A byte just in time keeps the frame going.
    r.Feed(std::span(whole).subspan(10, 1), 5999, collect);
    // 6500 is past the first deadline of 6000, but the byte at 5999 moved it to 6999.
    r.Expire(6500, collect);
    EXPECT_TRUE(seen.empty());
    // The frame expires at the deadline itself, not only after it.
    r.Expire(6999, collect);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Event, E::Late);
    // Eleven bytes were fed; the event carries them without the start byte and the two length
    // bytes.
    EXPECT_EQ(seen[0].Data.size(), 8u);
    seen.clear();
    // After the drop the reader waits for a start byte again, so a whole frame is taken as usual.
    r.Feed(whole, 7000, collect);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Event, E::Frame);
}

TEST(XBeeFrames, StatusTexts) {
    EXPECT_EQ(XBeeModemStatusText(6), "Coordinator started");
    EXPECT_EQ(XBeeModemStatusText(0x11), "Modem configuration changed while join in progress");
    EXPECT_EQ(XBeeModemStatusText(0x80), "Stack error 0x80");
    // A code without a text of its own is shown as its two hexadecimal digits.
    EXPECT_EQ(XBeeModemStatusText(0x05), "0x05");
    EXPECT_EQ(XBeeDeliveryStatusText(0x21), "Network ACK Failure");
    EXPECT_EQ(XBeeDeliveryStatusText(0x32), "Resource error lack of free buffers, timers, etc.");
    EXPECT_EQ(XBeeDeliveryStatusText(0x99), "0x99");
}

}  // namespace
}  // namespace nc
