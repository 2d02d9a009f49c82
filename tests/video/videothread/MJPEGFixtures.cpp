/*
 * Makes the pictures and the multipart stream that tests feed to the video code, by running ffmpeg
 * and wrjpgcom. RunTool checks each run; results come back as byte strings, through files in the
 * temp directory or through standard output. The ffmpeg recording is made on first use and then
 * shared.
 */
#include "tests/video/videothread/MJPEGFixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "foundation/ProgramEnvironment.h"
#include "platform/Process.h"

namespace nc {

std::string RunTool(const std::vector<std::string>& argv) {
    TCaptureResult r = RunCapture(argv, 120000);
    EXPECT_TRUE(r.started && !r.timedOut && r.exitCode == 0) << argv[0] << ": " << r.error << r.output;
    return r.output;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

const TFfmpegRecording& FfmpegRecording() {
    // The lambda runs on the first call only, so ffmpeg is started twice per program however many
    // tests ask.
    static const TFfmpegRecording recording = [] {
        TFfmpegRecording r;
        const std::string dir = GetTempDir();
        const std::vector<std::string> source = {"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
                                                 "-i", "testsrc=size=352x288:rate=10", "-frames:v", "2", "-q:v", "5"};
        auto with = [&](std::vector<std::string> tail) {
            std::vector<std::string> argv = source;
            argv.insert(argv.end(), tail.begin(), tail.end());
            return argv;
        };
        RunTool(with({"-f", "mpjpeg", "-boundary_tag", "camb", dir + "stream.mjpeg"}));
        RunTool(with({"-f", "image2", dir + "frame%d.jpg"}));
        r.stream = ReadWholeFile(dir + "stream.mjpeg");
        // ffmpeg numbers the files of frame%d.jpg from 1, hence the loop's start.
        for (int i = 1; i <= 2; ++i) r.frames.push_back(ReadWholeFile(dir + "frame" + std::to_string(i) + ".jpg"));
        return r;
    }();
    return recording;
}

std::string WithCommentAfterJfif(const std::string& jpeg, const std::string& comment) {
    // SOI, then the JFIF segment: FF E0 and its length.
    const size_t jfifEnd = 4 + ((size_t(uint8_t(jpeg[4])) << 8) | uint8_t(jpeg[5]));
    // The stored length counts its own two bytes but not the marker: a 10-byte comment gives 12,
    // stored as 00 0C. It has 16 bits, so a comment may have at most 65533 bytes.
    const size_t length = comment.size() + 2;
    std::string segment = "\xFF\xFE";
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    return jpeg.substr(0, jfifEnd) + segment + comment + jpeg.substr(jfifEnd);
}

std::string WithWrjpgcomComment(const std::string& jpeg, const std::string& comment) {
    const std::string dir = GetTempDir();
    {
        // Each temporary stream closes at the end of its statement, so both files are complete
        // before wrjpgcom reads them.
        std::ofstream(dir + "plain.jpg", std::ios::binary) << jpeg;
        std::ofstream(dir + "comment.txt", std::ios::binary) << comment;
    }
    return RunTool({"/usr/bin/wrjpgcom", "-cfile", dir + "comment.txt", dir + "plain.jpg"});
}

}  // namespace nc
