// The picture header readers (BMP, PNG, GIF, JPEG) that check a picture's declared size before
// anything decodes it: each reads within the bytes, returns or raises, and a GIF's size covers its
// screen.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/Exception.h"
#include "platform/PictureHeader.h"

using namespace nc;

namespace {

template <class Read>
void tryRead(Read read, std::span<const uint8_t> bytes, TPictureFormat format) {
    try {
        TPictureHeader header = read(bytes);
        if (header.Format != format) abort();
        if (format == TPictureFormat::GIF && (header.Width < (bytes[6] | bytes[7] << 8) || header.Height < (bytes[8] | bytes[9] << 8)))
            abort();
        try {
            CheckPictureSize(header.Width, header.Height);
        } catch (const Exception&) {
        }
    } catch (const Exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    tryRead(ReadBMPHeader, bytes, TPictureFormat::BMP);
    tryRead(ReadPNGHeader, bytes, TPictureFormat::PNG);
    tryRead(ReadGIFHeader, bytes, TPictureFormat::GIF);
    tryRead(ReadJPEGHeader, bytes, TPictureFormat::JPEG);
    TPictureHeader any;
    try {
        any = ReadPictureHeader(bytes);
    } catch (const Exception&) {
        return 0;
    }
    if (any.Format != PictureFormatOf(bytes)) abort();
    return 0;
}
