#pragma once
// The control packet of TCP port 9000: every message between the database server's control bridge
// and the device control server is exactly 600 bytes, byte 0 naming the channel and the channel's
// record following from byte 1. Packets follow each other with no other framing.
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "model/protocol/WireFields.h"

namespace nc {

enum TControlPacketType : uint8_t {
    cptZigBee = 0,
    cptGeneric = 1,
    cptNidoraIP = 2,
    cptShelly = 3,
    // From the device control server only: what became of a client's ZigBee packet that the
    // coordinator could not take (TZigBeeCoordinatorNotice).
    cptZigBeeCoordinator = 4,
    // From the device control server only, to a client it turns away, just before it closes the
    // connection: why (TControlServerNotice).
    cptControlServer = 5,
};

inline constexpr size_t ControlPacketSize = 600;

// The arm records (TZigBeePacket, TGenericPacket, TNidoraIPWrapper, TShellyPacket) each name their
// channel as a static member Channel.
template <class A>
concept ControlPacketArm = requires {
    { A::Channel } -> std::convertible_to<TControlPacketType>;
} && wire::SizeOf<A> <= ControlPacketSize - 1;

struct TControlPacketWrapper {
    TControlPacketType PacketType = cptZigBee;
    std::array<uint8_t, ControlPacketSize - 1> Filler600{};  // the arms overlay these bytes

    template <class Self, class V>
    static constexpr void Layout(Self& s, V&& field) {
        field(0, wire::Enum8<TControlPacketType>{}, s.PacketType);
        field(1, wire::ByteArray<ControlPacketSize - 1>{}, s.Filler600);
    }

    // The arm of a packet whose PacketType names it; nothing for another channel.
    template <ControlPacketArm A>
    std::optional<A> Arm() const {
        if (PacketType != A::Channel) return std::nullopt;
        A a{};
        wire::DecodeAt(Filler600.data(), a);
        return a;
    }
};
static_assert(wire::SizeOf<TControlPacketWrapper> == 600);

enum TControlServerNoticeReason : uint8_t {
    csnConnectionTableFull = 1,  // every connection of the table is working
};

struct TControlServerNotice {
    static constexpr TControlPacketType Channel = cptControlServer;
    TControlServerNoticeReason Reason = csnConnectionTableFull;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::Enum8<TControlServerNoticeReason>{}, s.Reason);
    }
};
static_assert(wire::SizeOf<TControlServerNotice> == 1);

// A packet as a sender builds it: all zero, the arm's channel in byte 0, the arm's whole record
// from byte 1, zero after it.
template <ControlPacketArm A>
TControlPacketWrapper MakeControlPacket(const A& arm) {
    TControlPacketWrapper packet{};
    packet.PacketType = A::Channel;
    wire::EncodeAt(arm, packet.Filler600.data());
    return packet;
}

inline std::array<uint8_t, ControlPacketSize> EncodeControlPacket(const TControlPacketWrapper& packet) {
    return wire::Encode(packet);
}

// Packets out of a byte stream that a read may cut anywhere: bytes are kept until a whole packet
// has arrived, so a packet is never split or shifted.
class TControlPacketStream {
public:
    void Append(std::span<const uint8_t> bytes);
    // Takes the next complete packet, if one has arrived.
    bool Next(TControlPacketWrapper& packet);
    // Bytes of a packet not yet complete.
    size_t Pending() const { return buffer_.size() - start_; }

private:
    std::vector<uint8_t> buffer_;
    size_t start_ = 0;
};

}  // namespace nc
