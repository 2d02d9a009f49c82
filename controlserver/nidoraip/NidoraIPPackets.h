#pragma once
// What the maker IP interface reads of a packet before it acts on it: whether the lengths the packet
// states lie within the bytes received, and its line in the packet log. Pure: bytes in, answer out.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "model/protocol/NidoraIP.h"

namespace nc {

// A command code the packet log leaves out.
inline constexpr uint8_t NidoraIPUnloggedCommand = 245;
// Samples of a metering report, and of its acknowledgement, taken at most.
inline constexpr size_t NidoraIPMaxMeteringSamples = 15;

// The command's data as far as it was received.
inline std::span<const uint8_t> NidoraIPData(const THACommand& Packet, size_t Length) {
    return std::span<const uint8_t>(Packet.RawData.Bytes).first(Length > HACommandHeaderSize ? Length - HACommandHeaderSize : 0);
}

// Whether every length the packet states lies within the Length bytes received (a shorter datagram
// is decoded zero-filled), for the commands the interface reads.
bool NidoraIPLengthsHold(const THACommand& Packet, size_t Length);

// The description of the packet in the packet log; "Node" is the source endpoint of an inbound
// packet and the destination endpoint of an outbound one.
std::string DescribeNidoraIPPacket(const THACommand& Packet, size_t Length, bool Inbound);

}  // namespace nc
