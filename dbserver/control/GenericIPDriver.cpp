// Outside devices behind the device control server's extensions (thermostats of other makers),
// addressed by endpoint ID, and the cameras, whose pictures come from their video workers.
#include "dbserver/control/ControlOperations.h"
#include "dbserver/control/DriverSupport.h"
#include "dbserver/control/ShellyHooks.h"
#include "model/VideoFrameRegion.h"

namespace nc {

namespace {

inline constexpr int64_t SnapshotWaitMs = 10000;
inline constexpr int64_t SnapshotPollMs = 50;
// A worker hung inside the region's lock ends the snapshot after this.
inline constexpr int64_t SnapshotLockMs = 1000;
inline constexpr int64_t SnapshotLockPollMs = 5;
// A picture must be longer than this and end as a JPEG file does.
inline constexpr size_t SnapshotMinimumLength = 100;
inline constexpr const char* SnapshotTimeoutMessage = "Timeout receiving video snapshot from video server";

bool isCompletePicture(const std::vector<uint8_t>& frame) {
    return frame.size() > SnapshotMinimumLength && frame[frame.size() - 2] == 0xFF && frame.back() == 0xD9;
}

class TGenericIPDriver final : public TTechnologyDriver {
public:
    // The extension reports the new state; nothing is stored here.
    TCommandResult ThermostatSetMode(TControlCall& c, int mode) const override {
        return c.Hook().Generic().ThermostatSetMode(c.EndpointID(), mode);
    }
    TCommandResult ThermostatSetFanMode(TControlCall& c, int fanMode) const override {
        return c.Hook().Generic().ThermostatSetFanMode(c.EndpointID(), fanMode);
    }
    TCommandResult ThermostatSetDesiredTemp(TControlCall& c, double desiredTempC) const override {
        return c.Hook().Generic().ThermostatSetDesiredTemp(c.EndpointID(), desiredTempC);
    }

    // Asks the camera's worker for live pictures and takes the first whole camera picture in its
    // region; a status picture the worker drew is never the answer. The wait holds no transaction.
    TCommandResult GetVideoSnapshot(TControlCall& c, std::vector<uint8_t>& content,
                                    std::string& errorMessage) const override {
        const std::shared_ptr<TSharedMemoryRegion> region = c.VideoFrames().Open(c.EndpointID());
        RequestVideoFrame(*region);
        IClock& clock = c.Clock();
        const int64_t deadline = clock.NowMs() + SnapshotWaitMs;
        int64_t lockedSince = -1;
        for (;;) {
            // Whatever picture is there counts, not only one newer than the last look. The lock is
            // only tried: the waits for it are the clock's, which a command's fiber waits on suspended.
            int32_t frameID = 0;
            const TVideoFrameRead read = ReadVideoFrameFrom(*region, true, frameID, content, 0);
            const int64_t now = clock.NowMs();
            if (read == TVideoFrameRead::Locked) {
                if (lockedSince < 0) lockedSince = now;
                if (now - lockedSince >= SnapshotLockMs) break;  // a worker stuck inside the lock
            } else {
                lockedSince = -1;
                if (read == TVideoFrameRead::Copied && isCompletePicture(content)) return true;
            }
            if (now >= deadline) break;
            clock.Pause(read == TVideoFrameRead::Locked ? SnapshotLockPollMs : SnapshotPollMs);
        }
        content.clear();
        errorMessage = SnapshotTimeoutMessage;
        return false;
    }
};

}  // namespace

std::unique_ptr<TTechnologyDriver> MakeGenericIPDriver() { return std::make_unique<TGenericIPDriver>(); }

}  // namespace nc
