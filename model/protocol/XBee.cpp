/*
 * Builds the byte frames sent to an XBee module and cuts the incoming byte stream back into
 * checked frames. Outgoing data end in XBeeFrame, which adds the delimiter, length and checksum; a
 * packet gets there through XBeeExplicitFrame and XBeeExplicitFrameBytes. Incoming bytes go
 * through Feed, a state machine that keeps a half-received frame between calls and hands each
 * outcome to the handler. The caller supplies the clock, so a stalled frame is dropped only when
 * Feed or Expire is called with a later time.
 */
#include "model/protocol/XBee.h"

#include <fmt/printf.h>

#include "platform/Exception.h"

namespace nc {

// The sum wraps at 8 bits, so the data's sum plus the checksum is 0xFF. For 08 01 41 49 the sum is
// 0x93 and the checksum 0x6C; empty data give 0xFF.
uint8_t XBeeChecksum(std::span<const uint8_t> FrameData) {
    uint8_t sum = 0;
    for (uint8_t b : FrameData) sum = uint8_t(sum + b);
    return uint8_t(0xFF - sum);
}

std::vector<uint8_t> XBeeFrame(std::span<const uint8_t> FrameData) {
    // The limit keeps the length within its low byte, which is why the high byte below is a
    // constant 0. Empty data are refused too, since a frame needs at least its API identifier.
    if (FrameData.empty() || FrameData.size() > xbee::MaxFrameData)
        throw Exception(fmt::sprintf("XBee frame of %d bytes", FrameData.size()));
    std::vector<uint8_t> frame;
    frame.reserve(FrameData.size() + 4);
    frame.push_back(xbee::StartDelimiter);
    frame.push_back(0);
    frame.push_back(uint8_t(FrameData.size()));
    frame.insert(frame.end(), FrameData.begin(), FrameData.end());
    frame.push_back(XBeeChecksum(FrameData));
    return frame;
}

// The array of three chars takes a two-letter literal, whose terminator is not sent. With FrameID
// 1, "AI" and no parameter the result is 7E 00 04 08 01 41 49 6C. Four bytes precede the
// parameter, so one longer than 251 bytes makes XBeeFrame throw.
std::vector<uint8_t> XBeeATCommandFrame(uint8_t FrameID, const char (&Command)[3], std::span<const uint8_t> Parameter) {
    std::vector<uint8_t> data = {xbee::ATCommand, FrameID, uint8_t(Command[0]), uint8_t(Command[1])};
    data.insert(data.end(), Parameter.begin(), Parameter.end());
    return XBeeFrame(data);
}

std::optional<std::vector<uint8_t>> XBeeExplicitFrameBytes(const t_XBeeExplicitTxHeader& Header,
                                                           std::span<const uint8_t> Payload) {
    // With at most 145 payload bytes the data reach 1 + 19 + 145 = 165 bytes, so the size check in
    // XBeeFrame cannot throw here.
    if (Payload.size() > ZigBeePayloadCapacity) return std::nullopt;
    std::vector<uint8_t> data(1 + wire::SizeOf<t_XBeeExplicitTxHeader>);
    data[0] = xbee::ExplicitAddressingCommand;
    wire::EncodeAt(Header, data.data() + 1);
    data.insert(data.end(), Payload.begin(), Payload.end());
    return XBeeFrame(data);
}

std::optional<std::vector<uint8_t>> XBeeExplicitFrame(const TZigBeePacket& P, uint16_t Address16, uint8_t FrameID) {
    auto payload = P.Payload();
    if (!payload) return std::nullopt;
    t_XBeeExplicitTxHeader h;
    h.FrameID = FrameID;
    h.Destination64 = P.Address;
    h.Destination16 = Address16;
    h.SourceEndpoint = P.SourceEndpoint;
    h.DestinationEndpoint = P.DestinationEndpoint;
    h.ClusterID = P.ClusterID;
    h.ProfileID = P.ProfileID;
    h.BroadcastRadius = 0;
    // Clears the one bit and keeps the others: 0x60 is sent as 0x20.
    h.Options = uint8_t(P.Options & ~xbee::OptionNotPassed);
    return XBeeExplicitFrameBytes(h, *payload);
}

bool XBeeFrameLengthValid(std::span<const uint8_t> FrameData) {
    if (FrameData.empty()) return false;
    const size_t n = FrameData.size();
    switch (FrameData[0]) {
        case xbee::ATCommandResponse: return n >= 1 + wire::SizeOf<t_XBeeATResponseHeader>;
        case xbee::ModemStatus: return n == 2;
        case xbee::TransmitStatus: return n == 1 + wire::SizeOf<t_XBeeTransmitStatus>;
        case xbee::ExplicitRxIndicator:
            return n >= xbee::ExplicitRxOverhead && n <= xbee::ExplicitRxOverhead + ZigBeePayloadCapacity;
        case xbee::RouteRecordIndicator:
            // The first comparison must stay in front, because it guarantees that the hop count at
            // index 12 exists. Three hops need 13 + 2 * 3 = 19 bytes.
            return n >= 1 + wire::SizeOf<t_XBeeRouteRecordHeader> &&
                   n == 1 + wire::SizeOf<t_XBeeRouteRecordHeader> + 2 * size_t(FrameData[12]);
        default: return true;
    }
}

std::optional<TZigBeePacket> XBeeExplicitToPacket(std::span<const uint8_t> FrameData) {
    // The length check also bounds the payload at ZigBeePayloadCapacity, on which the narrowing to
    // PayloadLen and the copy into RawPayload below depend.
    if (FrameData.empty() || FrameData[0] != xbee::ExplicitRxIndicator || !XBeeFrameLengthValid(FrameData))
        return std::nullopt;
    t_XBeeExplicitRxHeader h;
    wire::DecodeAt(FrameData.data() + 1, h);
    TZigBeePacket p{};
    p.Address = h.Source64;
    p.Address16 = h.Source16;
    p.SourceEndpoint = h.SourceEndpoint;
    p.DestinationEndpoint = h.DestinationEndpoint;
    p.ClusterID = h.ClusterID;
    p.ProfileID = h.ProfileID;
    p.Options = 0;
    const auto data = FrameData.subspan(xbee::ExplicitRxOverhead);
    p.PayloadLen = uint8_t(data.size());
    std::copy(data.begin(), data.end(), p.RawPayload.Bytes.begin());
    return p;
}

std::string XBeeModemStatusText(uint8_t Status) {
    switch (Status) {
        case 0x00: return "Hardware reset";
        case 0x01: return "Watchdog timer reset";
        case 0x02: return "Joined network";
        case 0x03: return "Disassociated";
        case 0x06: return "Coordinator started";
        case 0x07: return "Network security key was updated";
        case 0x0D: return "Voltage supply limit exceeded";
        case 0x11: return "Modem configuration changed while join in progress";
        default:
            // Unnamed codes from 0x80 up are shown as stack errors with their number, lower ones
            // as the bare number.
            return Status >= 0x80 ? fmt::sprintf("Stack error 0x%02X", Status) : fmt::sprintf("0x%02X", Status);
    }
}

std::string XBeeDeliveryStatusText(uint8_t Status) {
    switch (Status) {
        case 0x00: return "Success";
        case 0x01: return "MAC ACK Failure";
        case 0x02: return "CCA Failure";
        case 0x15: return "Invalid destination endpoint";
        case 0x21: return "Network ACK Failure";
        case 0x22: return "Not Joined to Network";
        case 0x23: return "Self-addressed";
        case 0x24: return "Address Not Found";
        case 0x25: return "Route Not Found";
        case 0x26: return "Broadcast source failed to hear a neighbor relay the message";
        case 0x2B: return "Invalid binding table index";
        case 0x2C:
        case 0x32: return "Resource error lack of free buffers, timers, etc.";
        case 0x2D: return "Attempted broadcast with APS transmission";
        case 0x2E: return "Attempted unicast with APS transmission, but EE=0";
        case 0x74: return "Data payload too large";
        case 0x75: return "Indirect message unrequested";
        default: return fmt::sprintf("0x%02X", Status);
    }
}

// ---- reassembly ---------------------------------------------------------------------------------

void TXBeeFrameReader::Reset() {
    // lastByteAt_ may keep its old value: it is read only while a frame is open, and the start
    // delimiter that opens one sets it anew.
    state_ = TState::Hunting;
    length_ = 0;
    data_.clear();
}

// Uses the same sum as Expire, so a call to Expire at exactly this tick already drops the frame.
std::optional<int64_t> TXBeeFrameReader::Deadline() const {
    if (state_ == TState::Hunting) return std::nullopt;
    return lastByteAt_ + ByteTimeoutMs;
}

void TXBeeFrameReader::Expire(int64_t NowMs, const THandler& Handler) {
    if (state_ == TState::Hunting || NowMs < lastByteAt_ + ByteTimeoutMs) return;
    // The bytes are moved out and the reader reset before the handler runs, so the handler finds a
    // reader that is ready for a new frame and its data do not depend on data_.
    std::vector<uint8_t> begun = std::move(data_);
    Reset();
    Handler(TEvent::Late, begun, 0);
}

void TXBeeFrameReader::Feed(std::span<const uint8_t> Bytes, int64_t NowMs, const THandler& Handler) {
    for (uint8_t b : Bytes) {
        // Must come before the switch: a byte that arrives too late is then judged as the first
        // one after the dropped frame, not as its continuation. Bytes of one call share NowMs, so
        // only the first of them can find a frame expired.
        Expire(NowMs, Handler);
        switch (state_) {
            case TState::Hunting:
                if (b == xbee::StartDelimiter) {
                    state_ = TState::LengthHigh;
                    data_.clear();
                } else {
                    Handler(TEvent::UnexpectedChar, {}, b);
                }
                break;
            case TState::LengthHigh:
                if (b != 0) {
                    // The frame is given up at this byte, even if it is another 0x7E. After 7E 01
                    // 2C the 01 is reported as UnexpectedLength and the 2C as UnexpectedChar.
                    Reset();
                    Handler(TEvent::UnexpectedLength, {}, b);
                } else {
                    state_ = TState::LengthLow;
                }
                break;
            case TState::LengthLow:
                length_ = b;
                data_.reserve(length_);
                // A zero length must skip the Data state, which would add a byte before comparing
                // sizes and so never meet the length. The empty frame then ends as BadLength if
                // its checksum is 0xFF, otherwise as BadChecksum.
                state_ = length_ ? TState::Data : TState::Checksum;
                break;
            case TState::Data:
                data_.push_back(b);
                if (data_.size() == length_) state_ = TState::Checksum;
                break;
            case TState::Checksum: {
                std::vector<uint8_t> data = std::move(data_);
                // Reset comes before the handler for the same reason as in Expire. The bytes of a
                // rejected frame are not scanned again, so a 0x7E among them does not start a new
                // frame.
                Reset();
                if (b != XBeeChecksum(data))
                    Handler(TEvent::BadChecksum, data, b);
                else if (!XBeeFrameLengthValid(data))
                    Handler(TEvent::BadLength, data, b);
                else
                    Handler(TEvent::Frame, data, b);
                break;
            }
        }
        lastByteAt_ = NowMs;
    }
}

std::string XBeeReaderEventText(TXBeeFrameReader::TEvent Event, std::span<const uint8_t> Data, uint8_t Byte) {
    using E = TXBeeFrameReader::TEvent;
    const std::string api = Data.empty() ? std::string("no API") : fmt::sprintf("API 0x%02X", Data[0]);
    switch (Event) {
        case E::UnexpectedLength: return fmt::sprintf("XBee: unexpected len (0x%02X)", Byte);
        case E::BadChecksum:
            return fmt::sprintf("XBee: bad checksum in a frame of %s, %d bytes; dropped", api, Data.size());
        case E::BadLength:
            return Data.empty() ? std::string("XBee: empty frame dropped")
                                : fmt::sprintf("XBee: frame of %s with %d bytes dropped", api, Data.size());
        case E::Late: return fmt::sprintf("XBee: frame cut off after %d bytes; dropped", Data.size());
        case E::Frame:
        case E::UnexpectedChar: break;
    }
    return fmt::sprintf("XBee: unexpected char (0x%02X)", Byte);
}

}  // namespace nc
