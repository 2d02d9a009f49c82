#pragma once
// The video worker's status pictures ("Please wait...", connection errors): the text drawn on the
// background picture, re-encoded as JPEG. Pure: pixels and text in, picture out.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Graphics.h"

namespace nc {

struct TStatusPicture {
    std::vector<uint8_t> Jpeg;
    int Width = 0;
    int Height = 0;
};

// A grey frame round the picture and the text in white, centred and wrapped, from 50 pixels left,
// 150 from the top and 50 right. The result is stretched to width × height when both are above 0
// and differ from the background's size (the camera's own size, once known).
TStatusPicture RenderStatusPicture(const TBitmapData& background, const std::string& text, int width, int height);

}  // namespace nc
