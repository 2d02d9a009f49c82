#pragma once
// What a picture file says of itself before any pixel is decoded: its format and the size it
// declares. Pictures come from installation files and from clients; a small file may declare a huge
// size (a PNG of 20000 × 20000 zeros compresses to a few hundred kilobytes), so every reader of
// pixels checks the declared size first. Pure functions over bytes, any thread.
#include <cstdint>
#include <span>

namespace nc {

// Pictures larger than this on a side are refused, whether drawn here or read.
inline constexpr int MaxPictureSide = 4096;

enum class TPictureFormat { Unknown, BMP, PNG, GIF, JPEG };

struct TPictureHeader {
    TPictureFormat Format = TPictureFormat::Unknown;
    // As declared, in 64 bits: a bitmap's height may be any 32-bit value, its sign only the row order.
    int64_t Width = 0, Height = 0;
};

// The format by its signature; Unknown for anything else (SVG, text).
TPictureFormat PictureFormatOf(std::span<const uint8_t> bytes);

// Each raises when the header is cut short or malformed ("Bitmap image is not valid", "PNG image is
// not valid", "GIF image is not valid", "JPEG image is not valid").
// A Windows bitmap's file and info headers (BITMAPINFOHEADER or a later one).
TPictureHeader ReadBMPHeader(std::span<const uint8_t> bytes);
// The signature and the IHDR chunk, which must come first.
TPictureHeader ReadPNGHeader(std::span<const uint8_t> bytes);
// The logical screen and every frame's descriptor up to the trailer: the size is the largest
// extent of the screen and of each frame's position plus size, as a decoder may allocate either.
TPictureHeader ReadGIFHeader(std::span<const uint8_t> bytes);
// The markers up to the first start of frame, which holds the size.
TPictureHeader ReadJPEGHeader(std::span<const uint8_t> bytes);
// By signature; Format Unknown (and no size) for other formats.
TPictureHeader ReadPictureHeader(std::span<const uint8_t> bytes);

// Raises "The picture size %d x %d is outside 1 to 4096 pixels a side" unless both sides are in range.
void CheckPictureSize(int64_t Width, int64_t Height);

}  // namespace nc
