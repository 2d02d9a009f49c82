// What the video worker reads from a camera's replies besides its stream: the multipart boundary
// of a content type and the picture path of a snapshot page. The input's first line is the type,
// the rest the page.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/Exception.h"
#include "video/videothread/CameraModels.h"
#include "video/videothread/MJPEGStream.h"

using namespace nc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t line = input.find('\n');
    const std::string_view type = input.substr(0, line);
    const std::string_view page = line == std::string_view::npos ? std::string_view() : input.substr(line + 1);
    if (auto delimiter = BoundaryFromContentType(type)) {
        if (!delimiter->starts_with("--") || delimiter->size() < 3 || delimiter->size() > 202) abort();
        for (char c : *delimiter)
            if (uint8_t(c) < 0x20 || c == 0x7F || c == '"') abort();
    }
    try {
        if (auto path = SnapshotPagePath(page)) {
            if (path->size() > 1024 || !path->starts_with("snapPic/") || path->find('"') != std::string::npos) abort();
            for (char c : *path)
                if (uint8_t(c) < 0x20 || c == 0x7F) abort();
        }
    } catch (const Exception&) {
        // A path too long or with control characters is refused.
    }
    return 0;
}
