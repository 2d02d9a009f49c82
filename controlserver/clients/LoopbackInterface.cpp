#include "controlserver/clients/LoopbackInterface.h"

#include <cstdlib>
#include <cstring>

namespace nc {

bool LoopbackInterfaceEnabled() {
    const char* env = std::getenv("NC_CONTROL_LOOPBACK");
    return env && std::strcmp(env, "1") == 0;
}

TLoopbackInterface::TLoopbackInterface(std::unique_ptr<TInterfaceDataAccess> Data, IClock& Clock)
    : TInterfaceThread("Loopback", std::move(Data), Clock) {}

void TLoopbackInterface::Begin() { Log("interface starting..."); }

void TLoopbackInterface::End() {
    if (trackingTimer_) Loop().stopTimer(trackingTimer_);
    trackingTimer_ = 0;
}

void TLoopbackInterface::ClientPacket(const TControlPacketWrapper& Packet) {
    pending_.push_back(Packet);
    if (!storing_) Pump();
}

void TLoopbackInterface::Pump() {
    while (!pending_.empty()) {
        if (pending_.front().Filler600[0] == LoopbackDeviceSeen) {
            storing_ = true;
            Sighting(pending_.front());
            return;
        }
        WriteClientNotification(pending_.front());
        pending_.pop_front();
    }
}

// The device may be new to the directory, so it is looked at once the directory is current; its
// echo follows what the sighting stored, so a client that has the echo finds the device online.
void TLoopbackInterface::Sighting(const TControlPacketWrapper& Packet) {
    int32_t id = 0;
    for (int b = 3; b >= 0; --b) id = int32_t(uint32_t(id) << 8 | Packet.Filler600[size_t(1 + b)]);
    auto echo = [this] {
        WriteClientNotification(pending_.front());
        pending_.pop_front();
        storing_ = false;
        Pump();
    };
    try {
        Directory().Refresh([this, id, echo] {
            try {
                Tracker().DeviceSeen(id);
                if (!trackingTimer_)
                    trackingTimer_ =
                        Loop().addTimer(TOnlineTracker::CheckPeriodMs, [this] { Tracker().CheckDeviceTimeouts(); });
            } catch (const std::exception& e) {
                ReportPassError(PassErrorText(e.what()));
            }
            Calls().Ask<bool>("", [](TInterfaceDataAccess&) { return true; }, [echo](TAnswer<bool>) { echo(); });
        });
    } catch (const std::exception& e) {
        // No serial table to look at: the sighting is lost, its echo is not.
        ReportPassError(PassErrorText(e.what()));
        echo();
    }
}

}  // namespace nc
