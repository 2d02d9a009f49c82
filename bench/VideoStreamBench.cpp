// The camera stream parser over 256 MiB of ffmpeg's parts, in 16 KiB reads, with and without
// Content-Length, beside a memcpy of the same bytes in the same reads: the ratio is what counts
// (target: at most 4).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model/VideoFrameRegion.h"
#include "platform/Process.h"
#include "video/videothread/MJPEGStream.h"

using namespace nc;

namespace {

constexpr size_t StreamBytes = size_t(256) << 20;
constexpr size_t Block = 16384;

std::vector<std::string> ffmpegFrames() {
    TCaptureResult r = RunCapture({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                   "testsrc=size=640x480:rate=25", "-frames:v", "50", "-q:v", "5", "-f", "mjpeg",
                                   "pipe:1"},
                                  120000);
    std::vector<std::string> frames;
    size_t start = 0;
    // Cuts the output after each end marker FF D9. JPEG puts a zero byte after an FF in its
    // compressed data, so the pair does not occur there by chance. Bytes after the last marker are
    // dropped, and empty output gives no frames.
    for (size_t end; (end = r.output.find("\xFF\xD9", start)) != std::string::npos; start = end + 2)
        frames.push_back(r.output.substr(start, end + 2 - start));
    return frames;
}

// Repeats the frames in turn until the size is reached, adding whole parts, so the result ends
// with a complete part and runs slightly over StreamBytes. The extra 1 MiB reserved leaves room
// for that last part. frames must not be empty, because the index is taken modulo its size.
std::string stream(const std::vector<std::string>& frames, bool lengths) {
    std::string s;
    s.reserve(StreamBytes + (1 << 20));
    for (size_t i = 0; s.size() < StreamBytes; ++i) {
        const std::string& f = frames[i % frames.size()];
        // The boundary has to match the one given to the parser in main.
        s += "--camb\r\nContent-Type: image/jpeg\r\n";
        if (lengths) s += "Content-Length: " + std::to_string(f.size()) + "\r\n";
        s += "\r\n" + f + "\r\n";
    }
    return s;
}

double seconds(const std::chrono::steady_clock::time_point& since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Best of three runs.
template <class F>
double best(F run) {
    double t = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto began = std::chrono::steady_clock::now();
        run();
        t = std::min(t, seconds(began));
    }
    return t;
}

}  // namespace

int main() {
    const std::vector<std::string> frames = ffmpegFrames();
    if (frames.empty()) {
        std::fprintf(stderr, "ffmpeg gave no pictures\n");
        return 1;
    }
    std::vector<char> target(VideoFrameMaxPicture);
    // Collects a byte from each copy run and is used in the return value, so the compiler cannot
    // drop the memcpy as having no effect.
    size_t sink = 0;
    for (bool lengths : {true, false}) {
        const std::string s = stream(frames, lengths);
        const double copy = best([&] {
            size_t at = 0;
            for (size_t i = 0; i < s.size(); i += Block) {
                const size_t n = std::min(Block, s.size() - i);
                // Starts again at the front when the block no longer fits. With a target of 40,000
                // bytes, blocks would go to 0 and 16,384, and the third, ending at 49,152, to 0
                // again.
                if (at + n > target.size()) at = 0;
                std::memcpy(target.data() + at, s.data() + i, n);
                at += n;
            }
            sink += size_t(target[at / 2]);
        });
        size_t pictures = 0;
        const double parse = best([&] {
            // A new parser and a zeroed count for each run, so nothing is left over from the
            // previous one and the count printed is that of one run, not of three.
            TMJPEGStreamParser parser("--camb", VideoFrameMaxPicture);
            pictures = 0;
            // Each read is a view into the stream, without a copy that would count against the
            // parser; substr shortens the last one to what is left.
            for (size_t i = 0; i < s.size(); i += Block)
                parser.Feed(std::string_view(s).substr(i, Block), [&](std::string_view p) { pictures += p.size() > 0; });
        });
        std::printf("parser %s Content-Length: %.0f MB/s, memcpy %.0f MB/s, ratio %.2f (target <= 4), %zu pictures\n",
                    lengths ? "with" : "without", double(s.size()) / parse / 1e6, double(s.size()) / copy / 1e6,
                    parse / copy, pictures);
    }
    return sink == size_t(-1) ? 1 : 0;
}
