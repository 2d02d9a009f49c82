#pragma once
// Online tracking of one interface's devices: a device that has not been heard from for 600 s gets
// a first recovery attempt, after 1200 s a second, and after 1500 s it is set offline; a device
// heard from again is online at once. While the interface itself cannot hear its devices, nobody
// goes offline. Device reads and online-status stores go through the store thread.
//
// Belongs to the interface's thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/generated/Records.h"
#include "model/protocol/u802154.h"
#include "platform/Clock.h"

namespace nc {

class TDataCalls;
class TDeviceDirectory;
class TInterfaceDataAccess;

// The device as the server holds it; nothing when the server no longer has it. Raises when the
// server cannot say.
std::optional<DB_Device> ReadTrackedDevice(TInterfaceDataAccess& Data, int32_t DeviceID);

enum TOnlineStatus { osOnline, osNotified1, osNotified2, osOffline };

struct TDeviceStatusEntry {
    int32_t DeviceID = 0;  // 0: the device was deleted, the entry matches nothing
    TOnlineStatus OnlineStatus = osOnline;
    int64_t OnlineTimeout = 0;  // tick at which the device is declared offline
};

class TOnlineTracker {
public:
    static constexpr int64_t OfflineAfterMs = 1500000;
    static constexpr int64_t CheckPeriodMs = 1000;

    struct THooks {
        std::function<bool()> IsInterfaceActive;
        std::function<void(const DB_Device& Device, int Attempt)> RecoverDevice;
        // A device has been added to the table: its time-outs need checking from now on.
        std::function<void()> Watching;
    };

    TOnlineTracker(TDeviceDirectory& Directory, TDataCalls& Calls, IClock& Clock, THooks Hooks,
                   std::function<void(const std::string&)> Log);
    TOnlineTracker(const TOnlineTracker&) = delete;
    TOnlineTracker& operator=(const TOnlineTracker&) = delete;

    // Starts the table afresh with every known device of the technology.
    void ResetDeviceStatuses(int32_t Technology);
    TDeviceStatusEntry& GetDeviceStatusEntry(int32_t DeviceID);
    // A packet of the device arrived.
    void DeviceSeen(int32_t DeviceID);
    void ZigBeeDeviceSeen(const T802154Address& Address);
    void NidoraZBDeviceSeen(const T802154Address& Address);
    // Does its work at most once per CheckPeriodMs.
    void CheckDeviceTimeouts();
    const std::vector<TDeviceStatusEntry>& DeviceStatuses() const { return entries_; }
    // Whether any device is tracked, so CheckDeviceTimeouts has something to do.
    bool Watching() const;

private:
    TDeviceDirectory& directory_;
    TDataCalls& calls_;
    IClock& clock_;
    THooks hooks_;
    std::function<void(const std::string&)> log_;
    std::vector<TDeviceStatusEntry> entries_;
    std::vector<int32_t> asking_;  // devices whose read for the next step is under way
    int64_t nextCheck_ = 0;
};

}  // namespace nc
