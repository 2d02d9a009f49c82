// Draws VideoCanvas.jpg, the background of the video worker's status pictures: a dark blue-grey
// gradient, 640 x 480, on which the worker writes its texts in white.
#include <cstdio>
#include <fstream>

#include "platform/Jpeg.h"
#include "platform/SysUtils.h"

int main(int argc, char** argv) {
    constexpr const char* usage =
        "Usage: nc_videocanvas OUTPUT.jpg\n"
        "Draws the background of the video worker's status pictures (VideoCanvas.jpg), 640 x 480.\n";
    if (nc::AnswerHelp(argc, argv, usage)) return 0;
    // A file name never begins with "-" here: that is a switch this tool does not take.
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs(usage, stderr);
        return 1;
    }
    nc::TBitmapData canvas;
    canvas.Width = 640;
    canvas.Height = 480;
    canvas.Pixels.resize(size_t(canvas.Width) * size_t(canvas.Height));
    for (int y = 0; y < canvas.Height; ++y) {
        for (int x = 0; x < canvas.Width; ++x) {
            // Lighter in the upper middle, darker towards the corners.
            const double dx = (x - canvas.Width / 2.0) / canvas.Width, dy = double(y) / canvas.Height;
            const double shade = 1.0 - 0.55 * dy - 0.6 * dx * dx;
            const auto channel = [shade](double base) { return uint32_t(base * shade); };
            canvas.Pixels[size_t(y) * size_t(canvas.Width) + size_t(x)] =
                channel(44) << 16 | channel(58) << 8 | channel(76);
        }
    }
    try {
        const std::vector<uint8_t> jpeg = nc::EncodeJpeg(canvas, 85);
        std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
        if (!out) throw nc::Exception("cannot write the file");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
