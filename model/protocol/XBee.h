#pragma once
// The XBee API frames between the device control server and its ZigBee coordinator module (API mode
// 1, no escaped bytes): 0x7E, the length of the frame data (two bytes, most significant first; this
// system handles lengths up to 255), the frame data (API identifier first) and a checksum (0xFF minus
// the low byte of the data's sum). Multi-byte numbers in the frames stand most significant byte
// first. TXBeeFrameReader reassembles frames from a byte stream that arrives in any pieces and drops
// what does not hold together; it is a pure core, fed by the interface.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/protocol/WireFields.h"
#include "model/protocol/ZigBee.h"
#include "model/protocol/u802154.h"

namespace nc {

namespace xbee {
inline constexpr uint8_t StartDelimiter = 0x7E;
inline constexpr size_t MaxFrameData = 255;

// API identifiers.
inline constexpr uint8_t ATCommand = 0x08;
inline constexpr uint8_t ExplicitAddressingCommand = 0x11;
inline constexpr uint8_t ATCommandResponse = 0x88;
inline constexpr uint8_t ModemStatus = 0x8A;
inline constexpr uint8_t TransmitStatus = 0x8B;
inline constexpr uint8_t ExplicitRxIndicator = 0x91;
inline constexpr uint8_t RouteRecordIndicator = 0xA1;

// Transmit options bit this system never passes to the module.
inline constexpr uint8_t OptionNotPassed = 0x40;
inline constexpr uint16_t UnknownAddress16 = 0xFFFE;
inline constexpr T802154Address UnknownAddress64 = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// The 0x91 frame data before its payload (API identifier included).
inline constexpr size_t ExplicitRxOverhead = 18;
}  // namespace xbee

// 0x11 Explicit Addressing Command, after the API identifier; the payload follows.
struct t_XBeeExplicitTxHeader {
    uint8_t FrameID = 0;  // 0: no transmit status asked for
    T802154Address Destination64{};
    uint16_t Destination16 = 0;
    uint8_t SourceEndpoint = 0;
    uint8_t DestinationEndpoint = 0;
    uint16_t ClusterID = 0;
    uint16_t ProfileID = 0;
    uint8_t BroadcastRadius = 0;
    uint8_t Options = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.FrameID);
        f(1, wire::ByteArray<8>{}, s.Destination64);
        f(9, wire::BE16{}, s.Destination16);
        f(11, wire::U8{}, s.SourceEndpoint);
        f(12, wire::U8{}, s.DestinationEndpoint);
        f(13, wire::BE16{}, s.ClusterID);
        f(15, wire::BE16{}, s.ProfileID);
        f(17, wire::U8{}, s.BroadcastRadius);
        f(18, wire::U8{}, s.Options);
    }
};
static_assert(wire::SizeOf<t_XBeeExplicitTxHeader> == 19);

// 0x91 Explicit Rx Indicator, after the API identifier; the received data follow.
struct t_XBeeExplicitRxHeader {
    T802154Address Source64{};
    uint16_t Source16 = 0;
    uint8_t SourceEndpoint = 0;
    uint8_t DestinationEndpoint = 0;
    uint16_t ClusterID = 0;
    uint16_t ProfileID = 0;
    uint8_t Options = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::ByteArray<8>{}, s.Source64);
        f(8, wire::BE16{}, s.Source16);
        f(10, wire::U8{}, s.SourceEndpoint);
        f(11, wire::U8{}, s.DestinationEndpoint);
        f(12, wire::BE16{}, s.ClusterID);
        f(14, wire::BE16{}, s.ProfileID);
        f(16, wire::U8{}, s.Options);
    }
};
static_assert(wire::SizeOf<t_XBeeExplicitRxHeader> == xbee::ExplicitRxOverhead - 1);

// 0x88 AT Command Response, after the API identifier; the value follows.
struct t_XBeeATResponseHeader {
    uint8_t FrameID = 0;
    std::array<uint8_t, 2> Command{};
    uint8_t Status = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.FrameID);
        f(1, wire::ByteArray<2>{}, s.Command);
        f(3, wire::U8{}, s.Status);
    }
};
static_assert(wire::SizeOf<t_XBeeATResponseHeader> == 4);

// 0x8B Transmit Status, after the API identifier.
struct t_XBeeTransmitStatus {
    uint8_t FrameID = 0;
    uint16_t Destination16 = 0;
    uint8_t RetryCount = 0;
    uint8_t DeliveryStatus = 0;
    uint8_t DiscoveryStatus = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.FrameID);
        f(1, wire::BE16{}, s.Destination16);
        f(3, wire::U8{}, s.RetryCount);
        f(4, wire::U8{}, s.DeliveryStatus);
        f(5, wire::U8{}, s.DiscoveryStatus);
    }
};
static_assert(wire::SizeOf<t_XBeeTransmitStatus> == 6);

// 0xA1 Route Record Indicator, after the API identifier; Count hop addresses follow.
struct t_XBeeRouteRecordHeader {
    T802154Address Source64{};
    uint16_t Source16 = 0;
    uint8_t Options = 0;
    uint8_t Count = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::ByteArray<8>{}, s.Source64);
        f(8, wire::BE16{}, s.Source16);
        f(10, wire::U8{}, s.Options);
        f(11, wire::U8{}, s.Count);
    }
};
static_assert(wire::SizeOf<t_XBeeRouteRecordHeader> == 12);

uint8_t XBeeChecksum(std::span<const uint8_t> FrameData);
// The whole frame around the data (at most 255 bytes; raises beyond).
std::vector<uint8_t> XBeeFrame(std::span<const uint8_t> FrameData);
std::vector<uint8_t> XBeeATCommandFrame(uint8_t FrameID, const char (&Command)[3], std::span<const uint8_t> Parameter);
// The explicit addressing frame of a packet to the given network address; the transmit options are
// the packet's without OptionNotPassed; a nonzero FrameID asks the module for a transmit status.
// Nothing when PayloadLen exceeds the payload area.
std::optional<std::vector<uint8_t>> XBeeExplicitFrame(const TZigBeePacket& P, uint16_t Address16,
                                                      uint8_t FrameID = 0);
// The same for raw payload bytes (at most the packet's payload area).
std::optional<std::vector<uint8_t>> XBeeExplicitFrameBytes(const t_XBeeExplicitTxHeader& Header,
                                                           std::span<const uint8_t> Payload);

// True when the frame data's length is the one its API identifier has: 0x88 at least 5 bytes, 0x8A
// 2, 0x8B 7, 0x91 18 to 163 (at most 145 data bytes), 0xA1 13 plus two per hop; any other identifier
// at least 1.
bool XBeeFrameLengthValid(std::span<const uint8_t> FrameData);
// A 0x91 frame as a packet (Options 0); nothing when the frame is not one of valid length.
std::optional<TZigBeePacket> XBeeExplicitToPacket(std::span<const uint8_t> FrameData);

std::string XBeeModemStatusText(uint8_t Status);
std::string XBeeDeliveryStatusText(uint8_t Status);

// Reassembles frames. A frame whose next byte is more than ByteTimeoutMs late is dropped.
class TXBeeFrameReader {
public:
    static constexpr int64_t ByteTimeoutMs = 1000;

    enum class TEvent {
        Frame,             // Data: a frame's data, checksum and length checked
        UnexpectedChar,    // a byte outside a frame (Byte)
        UnexpectedLength,  // a length whose high byte is not 0 (Byte); what follows is outside a frame
        BadChecksum,       // Data: the frame dropped
        BadLength,         // Data: a frame whose length does not fit its API identifier, dropped
        Late,              // a frame begun and not finished in time, dropped (Data: what had come)
    };
    using THandler = std::function<void(TEvent Event, std::span<const uint8_t> Data, uint8_t Byte)>;

    // Takes bytes received at NowMs; reports every event in order.
    void Feed(std::span<const uint8_t> Bytes, int64_t NowMs, const THandler& Handler);
    // Drops a begun frame whose next byte is late at NowMs.
    void Expire(int64_t NowMs, const THandler& Handler);
    // When a frame has begun: the tick at which it is dropped unless a byte comes.
    std::optional<int64_t> Deadline() const;
    void Reset();

private:
    enum class TState { Hunting, LengthHigh, LengthLow, Data, Checksum };
    TState state_ = TState::Hunting;
    size_t length_ = 0;
    std::vector<uint8_t> data_;
    int64_t lastByteAt_ = 0;
};

// The log line for a frame the reader dropped (UnexpectedLength, BadChecksum, BadLength, Late), for
// whatever data came with it, an empty frame too.
std::string XBeeReaderEventText(TXBeeFrameReader::TEvent Event, std::span<const uint8_t> Data, uint8_t Byte);

}  // namespace nc
