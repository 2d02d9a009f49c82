// The Windows bitmap reader of button skins: whatever a file declares, it reads a picture of at most
// 4096 pixels a side, every pixel from the file, or raises.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/Exception.h"
#include "platform/Graphics.h"

using namespace nc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    try {
        TBitmapData bitmap = ReadBMP(bytes);
        if (bitmap.Width < 1 || bitmap.Height < 1 || bitmap.Width > MaxPictureSide || bitmap.Height > MaxPictureSide ||
            bitmap.Pixels.size() != size_t(bitmap.Width) * size_t(bitmap.Height))
            abort();
        // Memory follows the file: every pixel takes at least one byte of it.
        if (bitmap.Pixels.size() > size) abort();
    } catch (const Exception&) {
    }
    return 0;
}
