// A camera snapshot of a 1 MiB picture already in the camera's frame region: GetVideoSnapshot
// through the control bridge (the endpoint read from memory, the region opened, the viewer request
// set, the picture checked and copied under the region's lock), against reading the same bytes from
// a file in the page cache in the same run.
//
// Environment: NC_BENCH_ROUNDS (snapshots measured per figure, default 2000; the median counts).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "dbserver/control/ControlOperations.h"
#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "model/VideoFrameRegion.h"
#include "platform/Exception.h"

using namespace nc;

namespace {

// The camera endpoint, and nothing else a snapshot asks for.
class TCameraOnly final : public IControlData {
public:
    // GetEndpoint returns this one record whatever id it is asked for, so the id given here has to
    // be the one the bridge is called with.
    explicit TCameraOnly(int32_t id) { camera_.EndpointID = id, camera_.Technology = dtIP, camera_.EndpointType = etCamera; }
    DB_Endpoint GetEndpoint(int32_t) override { return camera_; }
    // The calls a snapshot should not need throw instead of answering with an invented record, so
    // a new dependency is not silently measured with false data.
    DB_Device GetDevice(int32_t) override { throw Exception("unused"); }
    bool GetEndpointValueBoolean(int32_t, EndpointValueType) override { throw Exception("unused"); }
    int64_t GetEndpointValueInteger(int32_t, EndpointValueType) override { throw Exception("unused"); }
    double GetEndpointValueDouble(int32_t, EndpointValueType) override { throw Exception("unused"); }
    void SetEndpointValueBoolean(int32_t, EndpointValueType, bool) override { throw Exception("unused"); }
    void SetEndpointValueInteger(int32_t, EndpointValueType, int64_t) override { throw Exception("unused"); }
    void SetEndpointValueDouble(int32_t, EndpointValueType, double) override { throw Exception("unused"); }
    void SetEndpointValueDateTime(int32_t, EndpointValueType, const DB_DateTime&) override { throw Exception("unused"); }
    std::vector<DB_Endpoint> GetEndpoints() override { return {camera_}; }
    DB_Scene GetScene(int32_t) override { throw Exception("unused"); }
    std::vector<DB_Scene> GetScenes() override { return {}; }
    TechnologySet GetEnabledInterfaces() override { return {}; }
    DB_VideoFeed GetVideoFeed(int32_t) override { throw Exception("unused"); }
    void UnscheduleEndpointSceneProgramming(int32_t) override {}
    void ProcessMacroTriggersForScene(int32_t) override {}
    void QueueAccessControlUpdates(int32_t) override {}

private:
    DB_Endpoint camera_;
};

// Times each call on its own and returns the middle value, so a few rounds disturbed by other load
// do not move the result. nth_element places only that element, which is enough. With 2,000 rounds
// it is index 1000, the upper of the two middle values. rounds must be at least 1.
double medianUs(int rounds, const std::function<void()>& work) {
    std::vector<double> us;
    us.reserve(size_t(rounds));
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(us.begin(), us.begin() + us.size() / 2, us.end());
    return us[us.size() / 2];
}

}  // namespace

int main() {
    const int rounds = bench::EnvInt("NC_BENCH_ROUNDS", 2000);
    // The process id gives parallel runs their own region: process 123456 uses endpoint 933456.
    // The ids lie between 900000 and 989999.
    const int32_t endpoint = 900000 + int32_t(getpid() % 90000);
    std::vector<uint8_t> picture(1 << 20);
    // The pattern steps by 131 modulo 256, so it runs through all 256 byte values before
    // repeating. In it 0xFF is followed by 0x82, so no JPEG start or end marker turns up inside
    // the picture.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i * 131);
    // The JPEG start marker FF D8 and end marker FF D9 frame the filler. Nothing between them is a
    // real image, so this picture suits a check of the frame but not a decoder.
    picture[0] = 0xFF, picture[1] = 0xD8, picture[picture.size() - 2] = 0xFF, picture.back() = 0xD9;
    const std::string file = GetTempDir() + "snapshot-bench.jpg";
    if (!WriteBytesToFile(file, picture)) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        return 1;
    }
    // Declared outside the block so that the result survives it, while the region and the bridge
    // are destroyed before the region's name is removed.
    int status = 0;
    {
        auto region = CreateVideoFrameRegion(endpoint);
        // The frame is written once, before the first round; every snapshot then copies this same
        // picture.
        WriteVideoFrame(*region, true, picture.data(), picture.size());
        // The bridge gets a factory rather than an object, and each call of it makes a new
        // TCameraOnly for the same endpoint.
        TDeviceControlBridge bridge([endpoint] { return std::make_unique<TCameraOnly>(endpoint); });
        // The buffers live outside the measured work, so later rounds can reuse memory that the
        // first one allocated.
        std::vector<uint8_t> content, read;
        std::string message;
        const double snapshotUs = medianUs(rounds, [&] {
            // The size is compared as well, so that a shortened copy cannot pass as a fast
            // snapshot.
            if (!bridge.ControlGetVideoSnapshot(endpoint, content, message) || content.size() != picture.size()) {
                std::fprintf(stderr, "snapshot failed: %s\n", message.c_str());
                std::exit(1);
            }
        });
        // The reference makes the same size check and fills a buffer of its own, so both sides
        // deliver a full 1 MiB.
        const double fileUs = medianUs(rounds, [&] {
            if (!ReadFileBytes(file, read) || read.size() != picture.size()) std::exit(1);
        });
        std::printf("1 MiB picture, median of %d\n", rounds);
        std::printf("  GetVideoSnapshot from the frame region  %8.1f us\n", snapshotUs);
        std::printf("  the same bytes read from a file (ref.)  %8.1f us\n", fileUs);
        std::printf("  ratio %.2f (target: at most 3), snapshot %.2f ms (target: under 10 ms)\n", snapshotUs / fileUs,
                    snapshotUs / 1000);
        // The exit status reports the targets: 0 when both are met, 2 when either is missed, while
        // 1 stands for a failed set-up or read. For example, 300 us against 150 us is a ratio of 2
        // and gives 0; 600 us against 150 us is 4 and gives 2.
        status = snapshotUs / fileUs <= 3 && snapshotUs < 10000 ? 0 : 2;
    }
    RemoveSharedMemoryName(VideoFrameRegionName(endpoint));
    std::remove(file.c_str());
    return status;
}
