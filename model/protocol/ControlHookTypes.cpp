/*
 * Cuts a byte stream into fixed-size packets: Append adds at the buffer's end, Next decodes at
 * start_ and moves it on.
 */
#include "model/protocol/ControlHookTypes.h"

namespace nc {

void TControlPacketStream::Append(std::span<const uint8_t> bytes) {
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

bool TControlPacketStream::Next(TControlPacketWrapper& packet) {
    if (Pending() < ControlPacketSize) return false;
    packet = wire::Decode<TControlPacketWrapper>(std::span<const uint8_t, ControlPacketSize>(buffer_.data() + start_, ControlPacketSize));
    start_ += ControlPacketSize;
    // With 1800 bytes held, the first packet only moves start_ to 600; the second makes it 1200,
    // past 900, and both are erased.
    if (start_ >= buffer_.size() / 2) {  // drop what has been taken once it is half the buffer
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(start_));
        start_ = 0;
    }
    return true;
}

}  // namespace nc
