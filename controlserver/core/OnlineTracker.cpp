#include "controlserver/core/OnlineTracker.h"

#include <algorithm>
#include <fmt/printf.h>

#include "controlserver/core/DataCalls.h"
#include "controlserver/core/DeviceDirectory.h"
#include "controlserver/core/InterfaceDataAccess.h"

namespace nc {

namespace {
constexpr int64_t FirstRecoveryBeforeMs = 900000;   // 600 s of silence
constexpr int64_t SecondRecoveryBeforeMs = 300000;  // 1200 s of silence
}  // namespace

TOnlineTracker::TOnlineTracker(TDeviceDirectory& Directory, TDataCalls& Calls, IClock& Clock, THooks Hooks,
                               std::function<void(const std::string&)> Log)
    : directory_(Directory), calls_(Calls), clock_(Clock), hooks_(std::move(Hooks)), log_(std::move(Log)) {}

void TOnlineTracker::ResetDeviceStatuses(int32_t Technology) {
    entries_.clear();
    for (const auto& d : directory_.GetCachedDevicesOfTechnology(Technology)) GetDeviceStatusEntry(d.DeviceID);
}

TDeviceStatusEntry& TOnlineTracker::GetDeviceStatusEntry(int32_t DeviceID) {
    for (auto& entry : entries_)
        if (entry.DeviceID == DeviceID) return entry;
    TDeviceStatusEntry entry;
    entry.DeviceID = DeviceID;
    entry.OnlineStatus = directory_.GetCachedDevice(DeviceID).IsOnline ? osOnline : osOffline;
    entry.OnlineTimeout = clock_.NowMs() + OfflineAfterMs;
    entries_.push_back(entry);
    if (hooks_.Watching) hooks_.Watching();
    return entries_.back();
}

bool TOnlineTracker::Watching() const {
    return std::ranges::any_of(entries_, [](const TDeviceStatusEntry& e) { return e.DeviceID != 0; });
}

void TOnlineTracker::DeviceSeen(int32_t DeviceID) {
    TDeviceStatusEntry& entry = GetDeviceStatusEntry(DeviceID);
    if (entry.OnlineStatus == osOffline)
        calls_.Store(fmt::sprintf("setting device %d online", DeviceID),
                     [DeviceID](TInterfaceDataAccess& data) { data.SetDeviceOnlineStatus(DeviceID, true); });
    entry.OnlineTimeout = clock_.NowMs() + OfflineAfterMs;
    entry.OnlineStatus = osOnline;
}

void TOnlineTracker::ZigBeeDeviceSeen(const T802154Address& Address) {
    DB_Device device;
    if (directory_.FindZigBeeDevice(Address, device)) DeviceSeen(device.DeviceID);
}

void TOnlineTracker::NidoraZBDeviceSeen(const T802154Address& Address) {
    DB_Device device;
    if (directory_.FindNidoraZBDevice(Address, device)) DeviceSeen(device.DeviceID);
}

std::optional<DB_Device> ReadTrackedDevice(TInterfaceDataAccess& Data, int32_t DeviceID) {
    try {
        return Data.GetDevice(DeviceID);
    } catch (const std::exception&) {
        // A server that is restarting or busy fails the read as well: only a device missing from a
        // list the server gave is deleted. A list that cannot be read either leaves the read failed.
        const auto devices = Data.GetDevices();
        if (std::ranges::any_of(devices, [DeviceID](const DB_Device& d) { return d.DeviceID == DeviceID; })) throw;
        return std::nullopt;
    }
}

// Each step first reads the device (a deleted one leaves the table); the step is taken when the
// read comes back, unless the device was heard from meanwhile.
void TOnlineTracker::CheckDeviceTimeouts() {
    const int64_t tick = clock_.NowMs();
    if (tick < nextCheck_) return;
    nextCheck_ = tick + CheckPeriodMs;
    if (!hooks_.IsInterfaceActive()) {
        for (auto& entry : entries_) entry.OnlineTimeout = tick + OfflineAfterMs;
        return;
    }
    // By index: a recovery request may add devices heard from meanwhile.
    for (size_t i = 0; i < entries_.size(); ++i) {
        const TDeviceStatusEntry entry = entries_[i];
        if (entry.DeviceID == 0 || std::ranges::count(asking_, entry.DeviceID)) continue;
        TOnlineStatus next;
        if (entry.OnlineStatus == osOnline && tick > entry.OnlineTimeout - FirstRecoveryBeforeMs)
            next = osNotified1;
        else if (entry.OnlineStatus == osNotified1 && tick > entry.OnlineTimeout - SecondRecoveryBeforeMs)
            next = osNotified2;
        else if (entry.OnlineStatus == osNotified2 && tick > entry.OnlineTimeout)
            next = osOffline;
        else
            continue;
        const int32_t id = entry.DeviceID;
        asking_.push_back(id);
        calls_.Ask<std::optional<DB_Device>>(
            fmt::sprintf("reading device %d", id),
            [id](TInterfaceDataAccess& data) { return ReadTrackedDevice(data, id); },
            [this, entry, next](TAnswer<std::optional<DB_Device>> answer) {
                std::erase(asking_, entry.DeviceID);
                auto it = std::ranges::find_if(entries_, [&](const auto& e) { return e.DeviceID == entry.DeviceID; });
                if (it == entries_.end() || it->OnlineStatus != entry.OnlineStatus ||
                    it->OnlineTimeout != entry.OnlineTimeout)
                    return;  // heard from meanwhile
                if (!answer) return;  // the server did not answer: asked again at the next check
                if (!*answer.Value) {
                    it->DeviceID = 0;  // deleted: never matches again
                    return;
                }
                it->OnlineStatus = next;
                if (next == osOffline) {
                    const int32_t id = entry.DeviceID;
                    calls_.Store(fmt::sprintf("setting device %d offline", id),
                                 [id](TInterfaceDataAccess& data) { data.SetDeviceOnlineStatus(id, false); });
                } else {
                    hooks_.RecoverDevice(**answer.Value, next == osNotified1 ? 1 : 2);
                }
            });
    }
}

}  // namespace nc
