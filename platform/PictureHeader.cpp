#include "platform/PictureHeader.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cstring>

#include "platform/Exception.h"

namespace nc {

namespace {

constexpr uint8_t PngSignature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};

uint32_t le(std::span<const uint8_t> b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + size_t(i)];
    return v;
}

uint32_t be32(std::span<const uint8_t> b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

bool startsWith(std::span<const uint8_t> b, const void* prefix, size_t length) {
    return b.size() >= length && std::memcmp(b.data(), prefix, length) == 0;
}

}  // namespace

TPictureFormat PictureFormatOf(std::span<const uint8_t> b) {
    if (startsWith(b, PngSignature, sizeof PngSignature)) return TPictureFormat::PNG;
    if (startsWith(b, "GIF87a", 6) || startsWith(b, "GIF89a", 6)) return TPictureFormat::GIF;
    if (startsWith(b, "BM", 2)) return TPictureFormat::BMP;
    if (startsWith(b, "\xFF\xD8\xFF", 3)) return TPictureFormat::JPEG;
    return TPictureFormat::Unknown;
}

TPictureHeader ReadBMPHeader(std::span<const uint8_t> b) {
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || le(b, 14, 4) < 40) throw Exception("Bitmap image is not valid");
    // The sign of the height only orders the rows; its size is the magnitude, which for -2^31 is
    // outside 32 bits.
    const auto height = int32_t(le(b, 22, 4));
    return {TPictureFormat::BMP, int64_t(int32_t(le(b, 18, 4))), height < 0 ? -int64_t(height) : int64_t(height)};
}

TPictureHeader ReadPNGHeader(std::span<const uint8_t> b) {
    // Signature, then the IHDR chunk: length 13, type, width and height (big-endian), five bytes, CRC.
    if (b.size() < 8 + 8 + 13 || !startsWith(b, PngSignature, sizeof PngSignature) || be32(b, 8) != 13 ||
        std::memcmp(b.data() + 12, "IHDR", 4) != 0)
        throw Exception("PNG image is not valid");
    return {TPictureFormat::PNG, int64_t(be32(b, 16)), int64_t(be32(b, 20))};
}

TPictureHeader ReadGIFHeader(std::span<const uint8_t> b) {
    auto bad = [] { return Exception("GIF image is not valid"); };
    if (b.size() < 13 || PictureFormatOf(b) != TPictureFormat::GIF) throw bad();
    TPictureHeader header{TPictureFormat::GIF, le(b, 6, 2), le(b, 8, 2)};
    auto colorTable = [](uint8_t flags) { return flags & 0x80 ? size_t(3) << ((flags & 7) + 1) : 0; };
    size_t at = 13 + colorTable(b[10]);
    // Sub-blocks: a length byte and that many bytes, up to a length of 0. Returns false when cut short.
    auto skipSubBlocks = [&] {
        while (at < b.size()) {
            const uint8_t length = b[at++];
            if (length == 0) return true;
            at += length;
        }
        return false;
    };
    // A file cut short ends where it ends, as decoders take it; what it declared so far counts.
    while (at < b.size()) {
        const uint8_t introducer = b[at++];
        if (introducer == 0x3B) break;  // trailer
        if (introducer == 0x21) {       // extension: its label, then sub-blocks
            ++at;
            if (!skipSubBlocks()) break;
        } else if (introducer == 0x2C) {  // frame: position, size, flags
            if (b.size() - at < 9) break;
            const int64_t right = int64_t(le(b, at, 2)) + le(b, at + 4, 2);
            const int64_t bottom = int64_t(le(b, at + 2, 2)) + le(b, at + 6, 2);
            header.Width = std::max(header.Width, right);
            header.Height = std::max(header.Height, bottom);
            at += 9 + colorTable(b[at + 8]) + 1;  // the last byte is the LZW code size
            if (!skipSubBlocks()) break;
        } else {
            throw bad();
        }
    }
    return header;
}

TPictureHeader ReadJPEGHeader(std::span<const uint8_t> b) {
    auto bad = [] { return Exception("JPEG image is not valid"); };
    if (PictureFormatOf(b) != TPictureFormat::JPEG) throw bad();
    size_t at = 2;
    while (true) {
        // A marker: 0xFF (any number of them as fill), then its code.
        if (at >= b.size() || b[at] != 0xFF) throw bad();
        while (at < b.size() && b[at] == 0xFF) ++at;
        if (at >= b.size()) throw bad();
        const uint8_t code = b[at++];
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;  // no segment
        if (code == 0xD9 || code == 0xDA) throw bad();                   // image data before any frame
        if (b.size() - at < 2) throw bad();
        const size_t length = size_t(b[at]) << 8 | b[at + 1];
        if (length < 2) throw bad();
        // Start of frame (all but DHT, JPG and DAC): precision, height, width.
        if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
            if (length < 7 || b.size() - at < 7) throw bad();
            return {TPictureFormat::JPEG, int64_t(b[at + 5]) << 8 | b[at + 6], int64_t(b[at + 3]) << 8 | b[at + 4]};
        }
        at += length;
    }
}

TPictureHeader ReadPictureHeader(std::span<const uint8_t> b) {
    switch (PictureFormatOf(b)) {
    case TPictureFormat::BMP: return ReadBMPHeader(b);
    case TPictureFormat::PNG: return ReadPNGHeader(b);
    case TPictureFormat::GIF: return ReadGIFHeader(b);
    case TPictureFormat::JPEG: return ReadJPEGHeader(b);
    case TPictureFormat::Unknown: break;
    }
    return {};
}

void CheckPictureSize(int64_t Width, int64_t Height) {
    if (Width < 1 || Height < 1 || Width > MaxPictureSide || Height > MaxPictureSide)
        throw Exception(fmt::sprintf("The picture size %d x %d is outside 1 to %d pixels a side", Width, Height,
                                     MaxPictureSide));
}

}  // namespace nc
