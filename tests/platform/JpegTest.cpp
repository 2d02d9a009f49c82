// JPEG through libjpeg-turbo, checked against Pillow.
#include "platform/Jpeg.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/Process.h"

namespace nc {
namespace {

// Runs the script in a separate Python process and returns what it printed. The arguments reach
// the script as sys.argv[1] onwards. A non-zero exit marks the test as failed but does not stop
// it, so the caller still gets the output.
std::string pillow(const std::string& script, const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    TCaptureResult r = RunCapture(argv, 60000);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

// The process id keeps test processes running at the same time from overwriting each other's
// files.
std::string tempFile(const std::string& name) { return ::testing::TempDir() + "nc-jpeg-" + std::to_string(getpid()) + name; }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(Jpeg, EncodedPicturesDecodeInPillow) {
    TBitmapData bitmap;
    bitmap.Width = 64;
    bitmap.Height = 48;
    bitmap.Pixels.assign(64 * 48, 0x2060A0);
    // The left half becomes light grey and the right half keeps the blue fill, which gives two
    // flat areas with their edge at x = 32.
    for (int x = 0; x < 32; ++x)
        for (int y = 0; y < 48; ++y) bitmap.Pixels[size_t(y) * 64 + size_t(x)] = 0xF0F0F0;
    const std::vector<uint8_t> jpeg = EncodeJpeg(bitmap, 90);
    const std::string path = tempFile("enc.jpg");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Pillow opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    const std::string out = pillow(R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
print(im.format if hasattr(im, "format") else "", im.size, im.getpixel((8, 24)), im.getpixel((56, 24)))
)", {path});
    // Colours survive within JPEG's loss.
    EXPECT_NE(out.find("(64, 48)"), std::string::npos) << out;
    int w = 0, h = 0;
    ASSERT_TRUE(ReadJpegSize(std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()), w, h));
    EXPECT_EQ(std::pair(w, h), std::pair(64, 48));
    const TBitmapData back = DecodeJpeg(std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
    ASSERT_EQ(back.Width, 64);
    // Both samples lie in row 24, at x = 8 and x = 56, well away from the edge at 32 where
    // compression could mix the two colours.
    const uint32_t left = back.Pixels[24 * 64 + 8], right = back.Pixels[24 * 64 + 56];
    EXPECT_NEAR(double(left >> 16 & 0xFF), 0xF0, 6);
    EXPECT_NEAR(double(right >> 16 & 0xFF), 0x20, 6);
    EXPECT_NEAR(double(right & 0xFF), 0xA0, 6);
    std::remove(path.c_str());
}

TEST(Jpeg, PillowPicturesDecodeHereGreyAndColour) {
    const std::string colour = tempFile("colour.jpg"), grey = tempFile("grey.jpg");
    // Neither 31 x 17 nor 5 x 300 is a multiple of JPEG's 8-pixel blocks, so the decoder must drop
    // the padding at the right and bottom.
    pillow(R"(
import sys
from PIL import Image
Image.new("RGB", (31, 17), (200, 30, 40)).save(sys.argv[1], quality=95)
Image.new("L", (5, 300), 77).save(sys.argv[2], quality=95)
)", {colour, grey});
    const TBitmapData c = DecodeJpeg(readFile(colour));
    EXPECT_EQ(std::pair(c.Width, c.Height), std::pair(31, 17));
    // Shifting without a mask also requires the byte above red to be zero.
    EXPECT_NEAR(double(c.Pixels[0] >> 16), 200, 6);
    const TBitmapData g = DecodeJpeg(readFile(grey));
    EXPECT_EQ(std::pair(g.Width, g.Height), std::pair(5, 300));
    EXPECT_NEAR(double(g.Pixels[100] & 0xFF), 77, 3);
    // A one-channel picture must come back with its grey value repeated in the colour channels, so
    // red equals blue exactly, whatever the loss.
    EXPECT_EQ(g.Pixels[100] >> 16 & 0xFF, g.Pixels[100] & 0xFF);
    std::remove(colour.c_str());
    std::remove(grey.c_str());
}

// libjpeg's own handler would end the process; ours raises.
TEST(Jpeg, DamagedPicturesRaiseAndKeepTheProcess) {
    TBitmapData bitmap;
    bitmap.Width = bitmap.Height = 16;
    bitmap.Pixels.assign(256, 0x808080);
    const std::vector<uint8_t> jpeg = EncodeJpeg(bitmap);
    const std::string whole(jpeg.begin(), jpeg.end());
    // Ten bytes of a real picture end before any frame header, so there is no size to read.
    const std::string cases[] = {"", "not a picture", whole.substr(0, 10), "\xFF\xD8\xFF\xC0\x00\x02" + whole.substr(6, 30)};
    for (const std::string& bytes : cases) {
        int w = -1, h = -1;
        EXPECT_FALSE(ReadJpegSize(bytes, w, h));
        EXPECT_THROW(DecodeJpeg(bytes), EJpegError);
    }
    // The limit counts pixels: 16 x 16 is 256, above the 225 allowed here.
    EXPECT_THROW(DecodeJpeg(whole, 15 * 15), EJpegError) << "larger than allowed";
    // The cut removes the two-byte end marker and the two bytes before it. libjpeg treats such an
    // early end as a warning, so the error handling must raise on errors only.
    EXPECT_NO_THROW(DecodeJpeg(whole.substr(0, whole.size() - 4))) << "a picture cut short reads as far as it goes";
    EXPECT_THROW(EncodeJpeg(TBitmapData{}), EJpegError);
}

}  // namespace
}  // namespace nc
