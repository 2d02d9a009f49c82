// The header of a camera's frame region, written by the video worker (another program): the
// picture the snapshot would copy must lie within the bytes there are. The first byte chooses
// whether only live pictures count; the rest is the payload.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "model/VideoFrameRegion.h"

using namespace nc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::span<const uint8_t> payload(data + 1, size - 1);
    int32_t frameID = 0;
    auto picture = VideoFramePicture(payload, data[0] & 1, 0, frameID);
    if (picture) {
        if (picture->data() < payload.data() || picture->data() + picture->size() > payload.data() + payload.size())
            abort();
        volatile uint8_t last = picture->back();
        (void)last;
    }
    return 0;
}
