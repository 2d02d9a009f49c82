#pragma once
// JPEG pictures through libjpeg-turbo: the size from a picture's header, decoding to pixels and
// encoding pixels. A damaged picture raises EJpegError: libjpeg's own error handler would end the
// process. Any thread; nothing is shared between calls.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/Exception.h"
#include "platform/Graphics.h"

namespace nc {

NC_DECLARE_EXCEPTION(EJpegError, Exception);

// True with the picture's size when the bytes begin with a JPEG header libjpeg accepts; reads the
// header only.
bool ReadJpegSize(std::string_view bytes, int& width, int& height);

// Decodes a whole picture (greyscale and colour) to 0x00RRGGBB pixels. Pictures larger than
// maxPixels raise before any pixel memory is taken.
TBitmapData DecodeJpeg(std::string_view bytes, int64_t maxPixels = int64_t(16384) * 16384);

// Encodes the pixels as a baseline JPEG of the given quality (1 to 100).
std::vector<uint8_t> EncodeJpeg(const TBitmapData& bitmap, int quality = 90);

}  // namespace nc
