// A camera's video worker as far as its frame region goes, for the snapshot tests and the bench:
// one JSON command a line on stdin, one JSON answer a line on stdout.
//
//   nc_videoframe ENDPOINT-ID           creates the region "NCVS.<id>" at once
//   {"cmd": "write", "file": PATH, "live": true}   publishes a picture from a file
//   {"cmd": "write", "hex": "FFD8...", "live": false}
//   {"cmd": "write", "size": N, "live": true}      N bytes: zeros, then FF D9
//   {"cmd": "length", "value": N}       writes N as the picture length, whatever the region holds
//   {"cmd": "lock"}                     takes the region's lock and keeps it
//   {"cmd": "request"}                  takes the viewer-request byte: {"requested": true|false}
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/FileUtil.h"
#include "model/VideoFrameRegion.h"
#include "model/protocol/WireFields.h"
#include "platform/SysUtils.h"

using json = nlohmann::json;
using namespace nc;

namespace {

std::vector<uint8_t> hexBytes(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* usage =
        "Usage: nc_videoframe ENDPOINT-ID\n"
        "Makes the frame region NCVS.<ENDPOINT-ID> as a video worker does, then takes one JSON command a line.\n";
    if (AnswerHelp(argc, argv, usage)) return 0;
    int endpointID = 0;
    if (argc != 2 || !TryStrToInt(argv[1], endpointID)) {
        std::cerr << usage;
        return 1;
    }
    std::unique_ptr<TServerSharedMemoryRegion> region;
    try {
        region = CreateVideoFrameRegion(endpointID);
    } catch (const std::exception& e) {
        std::cerr << "nc_videoframe: " << e.what() << "\n";
        return 1;
    }
    std::cout << json{{"ready", true}}.dump() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        json answer{{"ok", true}};
        try {
            const json c = json::parse(line);
            const std::string cmd = c.at("cmd");
            if (cmd == "write") {
                std::vector<uint8_t> picture;
                if (c.contains("file")) {
                    if (!ReadFileBytes(c.at("file").get<std::string>(), picture)) throw std::runtime_error("no file");
                } else if (c.contains("size")) {
                    picture.assign(c.at("size").get<size_t>(), 0);
                    if (picture.size() >= 2) picture[picture.size() - 2] = 0xFF, picture.back() = 0xD9;
                } else {
                    picture = hexBytes(c.at("hex").get<std::string>());
                }
                answer["ok"] = WriteVideoFrame(*region, c.value("live", true), picture.data(), picture.size());
            } else if (cmd == "length") {
                auto* payload = static_cast<uint8_t*>(region->Lock());
                wire::LEI32::Put(payload + VideoPictureLengthOffset, c.at("value").get<int32_t>());
                wire::LEI32::Put(payload + VideoFrameIDOffset, wire::LEI32::Get(payload + VideoFrameIDOffset) + 1);
                payload[VideoLiveOffset] = 1;
                region->Unlock();
            } else if (cmd == "lock") {
                region->Lock();
            } else if (cmd == "request") {
                answer["requested"] = TakeViewerRequest(*region);
            } else {
                answer = {{"error", "unknown command"}};
            }
        } catch (const std::exception& e) {
            answer = {{"error", e.what()}};
        }
        std::cout << answer.dump() << std::endl;
    }
    return 0;
}
