// The camera stream parser: whatever the stream, the pictures and counts do not depend on how the
// reads cut it, every picture starts like a JPEG file and fits the limit, and the parser never
// holds more than its bound.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "video/videothread/MJPEGStream.h"

using namespace nc;

namespace {

constexpr size_t Limit = 4096;  // small, so inputs reach it

struct TResult {
    std::vector<std::string> pictures;
    TMJPEGStreamParser::TStats stats;
};

TResult run(std::string_view stream, size_t piece) {
    TMJPEGStreamParser parser("--camb", Limit);
    TResult result;
    const auto sink = [&](std::string_view picture) {
        if (picture.size() < 2 || picture.size() > Limit || uint8_t(picture[0]) != 0xFF || uint8_t(picture[1]) != 0xD8)
            abort();
        result.pictures.emplace_back(picture);
    };
    for (size_t at = 0; at < stream.size(); at += piece) {
        parser.Feed(stream.substr(at, piece), sink);
        if (parser.Held() > parser.HeldLimit()) abort();
    }
    result.stats = parser.Stats();
    return result;
}

bool same(const TResult& a, const TResult& b) {
    return a.pictures == b.pictures && a.stats.Pictures == b.stats.Pictures && a.stats.Oversize == b.stats.Oversize &&
           a.stats.NotJpeg == b.stats.NotJpeg && a.stats.BadHeaders == b.stats.BadHeaders;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t piece = 1 + data[0] % 97;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    const TResult whole = run(stream, stream.size() + 1);
    if (!same(whole, run(stream, piece))) abort();
    if (!same(whole, run(stream, 1))) abort();
    return 0;
}
