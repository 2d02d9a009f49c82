// The byte stream from the coordinator module as the ZigBee interface takes it: reassembled into
// frames in pieces of any size and at any pace, each frame read as its API identifier says, and each
// dropped one described as the interface logs it.
#include <cstdint>
#include <span>

#include "model/protocol/XBee.h"

using namespace nc;

namespace {
volatile size_t sink;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the size of the pieces and how late each comes.
    const size_t piece = size_t(data[0] & 0x1F) + 1;
    const int64_t step = (data[0] >> 5) * 300;
    TXBeeFrameReader reader;
    int64_t now = 0;
    auto handle = [](TXBeeFrameReader::TEvent event, std::span<const uint8_t> frame, uint8_t byte) {
        if (event != TXBeeFrameReader::TEvent::Frame) {
            if (event != TXBeeFrameReader::TEvent::UnexpectedChar) sink = sink + XBeeReaderEventText(event, frame, byte).size();
            return;
        }
        if (auto p = XBeeExplicitToPacket(frame)) {
            sink = sink + p->PayloadLen;
            if (auto again = XBeeExplicitFrame(*p, p->Address16)) sink = sink + again->size();
        }
        if (frame[0] == xbee::ATCommandResponse) {
            t_XBeeATResponseHeader h;
            wire::DecodeAt(frame.data() + 1, h);
            sink = sink + h.Status;
        }
        if (frame[0] == xbee::RouteRecordIndicator) {
            t_XBeeRouteRecordHeader h;
            wire::DecodeAt(frame.data() + 1, h);
            for (size_t i = 0; i < h.Count; ++i) sink = sink + wire::BE16::Get(frame.data() + 13 + 2 * i);
        }
        sink = sink + XBeeModemStatusText(frame[0]).size() + XBeeDeliveryStatusText(frame[0]).size();
    };
    for (size_t at = 1; at < size; at += piece) {
        reader.Expire(now, handle);
        reader.Feed(std::span(data + at, std::min(piece, size - at)), now, handle);
        now += step;
    }
    return 0;
}
