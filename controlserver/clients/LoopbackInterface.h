#pragma once
// A stand-in interface for tests and benchmarks, switched on with NC_CONTROL_LOOPBACK=1: every
// packet a client sends on its channel comes back to every client as a notification. A packet
// whose byte 1 is 1 also reports the device whose ID is in bytes 2 to 5 (little-endian) as heard
// from, which drives the online tracking against the data service.
#include <deque>

#include "controlserver/core/InterfaceThread.h"
#include "platform/MainLoop.h"

namespace nc {

inline constexpr uint8_t LoopbackChannel = 0xFF;
inline constexpr uint8_t LoopbackDeviceSeen = 1;

// True when the environment asks for the loop-back interface.
bool LoopbackInterfaceEnabled();

class TLoopbackInterface final : public TInterfaceThread {
public:
    explicit TLoopbackInterface(std::unique_ptr<TInterfaceDataAccess> Data = nullptr, IClock& Clock = MonotonicClock());
    std::string ClassName() const override { return "TLoopbackInterface"; }

protected:
    void Begin() override;
    void End() override;
    void ClientPacket(const TControlPacketWrapper& Packet) override;
    bool IsInterfaceActive() override { return true; }

private:
    void Pump();
    void Sighting(const TControlPacketWrapper& Packet);

    TimerId trackingTimer_ = 0;  // runs while a device is tracked
    std::deque<TControlPacketWrapper> pending_;  // echoes in order, behind a sighting being stored
    bool storing_ = false;
};

}  // namespace nc
