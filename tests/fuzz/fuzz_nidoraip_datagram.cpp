// A datagram of the maker's IP devices as the interface reads it before acting on it: the length
// checks and the packet log's description, inbound and outbound.
#include <algorithm>
#include <cstdint>
#include <string>

#include "controlserver/nidoraip/NidoraIPPackets.h"
#include "model/protocol/NidoraIP.h"

using namespace nc;

namespace {
volatile size_t sink;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > wire::SizeOf<THACommand>) return 0;  // the interface drops longer datagrams unread
    uint8_t bytes[wire::SizeOf<THACommand>] = {};
    std::copy(data, data + size, bytes);
    THACommand packet;
    wire::DecodeAt(bytes, packet);
    sink = sink + NidoraIPLengthsHold(packet, size);
    for (bool inbound : {true, false}) sink = sink + DescribeNidoraIPPacket(packet, size, inbound).size();
    return 0;
}
