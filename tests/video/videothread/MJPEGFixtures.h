#pragma once
// Pictures and streams made by outside tools: ffmpeg's MJPEG encoder and multipart muxer, and
// libjpeg-turbo's wrjpgcom. Made once per test program.
#include <string>
#include <vector>

namespace nc {

struct TFfmpegRecording {
    std::string stream;               // ffmpeg's multipart stream of the two pictures, boundary "camb"
    std::vector<std::string> frames;  // the same two pictures as ffmpeg writes them to files
};

// testsrc at 352 x 288, quality 5, two frames.
const TFfmpegRecording& FfmpegRecording();

// The picture with a comment segment right after its JFIF header.
std::string WithCommentAfterJfif(const std::string& jpeg, const std::string& comment);
// The picture with the comment wrjpgcom adds.
std::string WithWrjpgcomComment(const std::string& jpeg, const std::string& comment);

// Runs a program; its standard output, or a failed test when it fails.
std::string RunTool(const std::vector<std::string>& argv);
std::string ReadWholeFile(const std::string& path);

}  // namespace nc
