/*
 * Echoes client packets: whatever arrives in the inbound queue goes back out as a notification. A
 * packet marked LoopbackDeviceSeen also counts as a sign of life from a device. After each batch
 * the thread checks device timeouts and sleeps until there is work.
 */
#include "controlserver/LoopbackInterface.h"

#include <cstdlib>
#include <cstring>

namespace nc {

namespace {
// Packets echoed per pass before the online tracking gets its turn.
constexpr int PacketsPerPass = 256;
}  // namespace

bool LoopbackInterfaceEnabled() {
    const char* env = std::getenv("NC_CONTROL_LOOPBACK");
    return env && std::strcmp(env, "1") == 0;
}

TLoopbackInterface::TLoopbackInterface(std::unique_ptr<TInterfaceDataAccess> Data, IClock& Clock)
    : TInterfaceThread("Loopback", std::move(Data), Clock) {}

TLoopbackInterface::~TLoopbackInterface() { Stop(); }

void TLoopbackInterface::Execute() {
    Log("interface starting...");
    while (!Terminated()) {
        try {
            TControlPacketWrapper packet;
            for (int i = 0; i < PacketsPerPass && ReadIncomingMessage(packet); ++i) {
                if (packet.Filler600[0] == LoopbackDeviceSeen) {
                    int32_t id = 0;
                    // The id is little-endian in bytes 1 to 4: 2C 01 00 00 gives 300. Shifting as
                    // unsigned avoids signed overflow.
                    for (int b = 3; b >= 0; --b) id = int32_t(uint32_t(id) << 8 | packet.Filler600[size_t(1 + b)]);
                    DeviceSeen(id);
                }
                WriteClientNotification(packet);
            }
            CheckDeviceTimeouts();
        } catch (const std::exception& e) {
            ReportPassError(std::string("Unexpected exception in TLoopbackInterface.Execute(): ") + e.what());
        }
        WaitForWork(MsUntilDeviceTimeoutCheck());
    }
}

}  // namespace nc
