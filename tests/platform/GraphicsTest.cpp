// The bitmap reader, the picture header readers and the GIF encoder of the drawing layer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/Exception.h"
#include "platform/Graphics.h"
#include "platform/PictureHeader.h"

namespace nc {
namespace {

void put(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A BMP with a 40-byte header; rows as given (bottom row first when height is positive).
std::vector<uint8_t> bmp(int width, int height, int bpp, const std::vector<uint8_t>& pixelRows,
                         const std::vector<uint32_t>& palette = {}) {
    size_t offset = 54 + palette.size() * 4;
    std::vector<uint8_t> b(offset);
    b[0] = 'B', b[1] = 'M';
    put(b, 2, uint32_t(offset + pixelRows.size()), 4);
    put(b, 10, uint32_t(offset), 4);
    put(b, 14, 40, 4);
    put(b, 18, uint32_t(width), 4);
    put(b, 22, uint32_t(height), 4);
    put(b, 26, 1, 2);
    put(b, 28, uint32_t(bpp), 2);
    put(b, 46, uint32_t(palette.size()), 4);
    for (size_t i = 0; i < palette.size(); ++i) put(b, 54 + i * 4, palette[i], 4);
    b.insert(b.end(), pixelRows.begin(), pixelRows.end());
    return b;
}

TEST(GraphicsTest, ReadsBottomUpRowsWithTheirPadding) {
    // 3 × 2, 24 bits: each row 9 bytes plus 3 of padding; blue, green, red order in the file.
    std::vector<uint8_t> rows = {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0,         // bottom: red green blue
                                 255, 255, 255, 0, 0, 0, 128, 128, 128, 0, 0, 0};  // top: white black grey
    TBitmapData d = ReadBMP(bmp(3, 2, 24, rows));
    ASSERT_EQ(d.Width, 3);
    ASSERT_EQ(d.Height, 2);
    EXPECT_EQ(d.Pixels, (std::vector<uint32_t>{0xFFFFFF, 0x000000, 0x808080, 0xFF0000, 0x00FF00, 0x0000FF}));

    TBitmapData p = ReadBMP(bmp(2, -1, 8, {1, 0, 0, 0}, {0x112233, 0x445566}));  // top-down, palette
    EXPECT_EQ(p.Pixels, (std::vector<uint32_t>{0x445566, 0x112233}));
}

TEST(GraphicsTest, RefusesBitmapsItCannotReadWholly) {
    std::vector<uint8_t> good = bmp(2, 2, 24, std::vector<uint8_t>(16, 7));
    std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
    std::vector<uint8_t> notBM = good;
    notBM[0] = 'X';
    std::vector<uint8_t> huge = good;
    put(huge, 18, 100000, 4);
    std::vector<uint8_t> compressed = good;
    put(compressed, 30, 1, 4);
    std::vector<uint8_t> offsetPastEnd = good;
    put(offsetPastEnd, 10, 0x7FFFFFFF, 4);
    std::vector<uint8_t> paletteIndexTooBig = bmp(1, 1, 8, {5, 0, 0, 0}, {0x000000});
    for (const auto& b : {truncated, notBM, huge, compressed, offsetPastEnd, paletteIndexTooBig,
                          std::vector<uint8_t>(10, 0)})
        EXPECT_THROW(ReadBMP(b), Exception);
    EXPECT_NO_THROW(ReadBMP(good));
}

// The bytes of a literal, which may hold NULs, without the terminating one.
template <size_t N>
std::vector<uint8_t> raw(const char (&text)[N]) {
    return {text, text + N - 1};
}

TEST(GraphicsTest, HeadersTellTheDeclaredSizeIn64Bits) {
    std::vector<uint8_t> png = raw("\x89PNG\r\n\x1a\n\0\0\0\x0d" "IHDR\xff\xff\xff\xff\0\0\x4e\x20\x08\x06\0\0\0");
    // A GIF whose second frame reaches beyond its screen: 10 x 10 at (65535, 3).
    std::vector<uint8_t> gif = raw("GIF89a\x10\0\x08\0\0\0\0"
                                   "\x21\xf9\x04\0\0\0\0\0"
                                   "\x2c\0\0\0\0\x02\0\x02\0\0\x02\x02\x4c\x01\0"
                                   "\x2c\xff\xff\x03\0\x0a\0\x0a\0\x80\0\0\0\0\0\0\x02\x01\0\0;");
    // Fill bytes, an application segment, then a baseline frame of 640 x 480.
    std::vector<uint8_t> jpeg = raw("\xff\xd8\xff\xe0\0\x04" "ab\xff\xff\xc0\0\x11\x08\x01\xe0\x02\x80");
    struct TCase {
        std::vector<uint8_t> bytes;
        TPictureFormat format;
        int64_t width, height;
    } cases[] = {
        {bmp(3, -2, 24, {}), TPictureFormat::BMP, 3, 2},
        {bmp(3, INT32_MIN, 24, {}), TPictureFormat::BMP, 3, 2147483648},
        {bmp(-1, 1, 24, {}), TPictureFormat::BMP, -1, 1},
        {png, TPictureFormat::PNG, 4294967295, 20000},
        {gif, TPictureFormat::GIF, 65545, 13},
        {jpeg, TPictureFormat::JPEG, 640, 480},
        {raw("<svg/>"), TPictureFormat::Unknown, 0, 0},
    };
    for (const TCase& c : cases) {
        TPictureHeader h = ReadPictureHeader(c.bytes);
        EXPECT_EQ(h.Format, c.format);
        EXPECT_EQ(h.Width, c.width);
        EXPECT_EQ(h.Height, c.height);
    }
    EXPECT_THAT([&] { ReadBMP(bmp(3, INT32_MIN, 24, {})); },
                testing::ThrowsMessage<Exception>("The picture size 3 x 2147483648 is outside 1 to 4096 pixels a side"));
    EXPECT_THAT([&] { CheckPicture(gif, "gif"); }, testing::ThrowsMessage<Exception>(testing::HasSubstr("65545 x 13")));
}

TEST(GraphicsTest, HeadersCutShortOrMalformedAreRefused) {
    const std::vector<uint8_t> cases[] = {
        raw("\x89PNG\r\n\x1a\n\0\0\0\x0d" "IDAT\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0"),  // IHDR not first
        raw("\x89PNG\r\n\x1a\n\0\0\0\x0d" "IHDR"),
        raw("GIF89a\x10\0"),
        raw("GIF89a\x10\0\x08\0\0\0\0!\x01\x01X\0\x07"),  // no block starts with 7
        raw("\xff\xd8\xff\xda\0\x02"),                    // image data before any frame
        raw("\xff\xd8\xff\xe0\0\x10"),                    // a segment cut short
        raw("BM too short"),
    };
    for (const auto& bytes : cases) EXPECT_THROW(ReadPictureHeader(bytes), Exception) << bytes.size();
}

TEST(GraphicsTest, GifIsInterlacedWithTheCornerColourTransparent) {
    TCanvas c(20, 17, false);
    c.FillRect(0, 0, 20, 17, {128, 128, 0});
    c.FillRect(5, 5, 15, 12, {255, 255, 255});
    std::vector<uint8_t> gif = c.EncodeTransparentGIF();
    ASSERT_GT(gif.size(), 40u);
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");
    EXPECT_EQ(gif[6] | gif[7] << 8, 20);
    EXPECT_EQ(gif[8] | gif[9] << 8, 17);
    // Two colours used: a global map of two entries, olive first (pixel (0, 0)), then the
    // graphic control block naming entry 0 transparent, then one interlaced image.
    ASSERT_EQ(gif[10] & 0x87, 0x80);
    EXPECT_EQ(std::vector<uint8_t>(gif.begin() + 13, gif.begin() + 19), (std::vector<uint8_t>{128, 128, 0, 255, 255, 255}));
    EXPECT_EQ(std::vector<uint8_t>(gif.begin() + 19, gif.begin() + 23), (std::vector<uint8_t>{0x21, 0xF9, 4, 1}));
    EXPECT_EQ(gif[25], 0);  // transparent index
    EXPECT_EQ(gif[27], 0x2C);
    EXPECT_EQ(gif[36] & 0x40, 0x40);
    EXPECT_EQ(gif.back(), 0x3B);
}

}  // namespace
}  // namespace nc
