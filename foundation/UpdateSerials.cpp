#include "foundation/UpdateSerials.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <vector>

#include <fmt/printf.h>

#include "foundation/ServerProcs.h"
#include "platform/Exception.h"
#include "platform/Random.h"
#include "platform/SharedMemory.h"

namespace nc {

namespace {

// Per process: the shared-memory table of serials is mapped once and read by every thread.
// Guards the region object and its name; readers of a slot share it.
std::shared_mutex g_lock;
std::unique_ptr<TSharedMemoryRegion> g_region;
std::string g_name = "NC.UpdateSerials";

bool g_serves = false;  // this process made the table (the database server)

void createTableLocked();

// Another process may cut the table short or remove it: a reader that touched it would die of
// SIGBUS, and a removed table no longer reaches the other programs. Checked before each use; the
// server then makes it anew as its start does, a client opens it again.
void replaceTableLocked() {
    WriteLogLine(g_serves ? "Update serials: the shared table was cut short or removed by another process; made anew"
                          : "Update serials: the shared table was cut short or removed by another process; reopened");
    g_region.reset();
    if (g_serves) createTableLocked();
}

void replaceDamagedTableLocked() {
    if (g_region && !g_region->Intact()) replaceTableLocked();
}

// A process that keeps the table's lock far longer than a renewal takes is stopped or hung.
void reportTakeOver(TSharedMemoryRegion& region) {
    region.OnLockTakenOver = [](int32_t owner) {
        WriteLogLine(fmt::sprintf("Update serials: process %d held the table's lock for more than %d s; taken over",
                                  owner, int(SharedMemoryLockTakeOverMs / 1000)));
    };
}

TSharedMemoryRegion& regionLocked() {
    replaceDamagedTableLocked();
    if (!g_region) {
        try {
            g_region = std::make_unique<TClientSharedMemoryRegion>(g_name, UpdateSerialsPayloadSize);
            reportTakeOver(*g_region);
        } catch (ESharedMemoryFile& e) {
            // Only the database server makes the table.
            if (e.Error() == ENOENT) e.SetMessage(e.Message() + ": the database server is not running");
            throw;
        }
    }
    return *g_region;
}

TSharedMemoryRegion& region() {
    std::lock_guard lock(g_lock);
    return regionLocked();
}

// Holds the table's lock for one routine.
class TTableLock {
public:
    TTableLock() : table_(LockUpdateSerials()) {}
    ~TTableLock() { UnlockUpdateSerials(); }
    TTableLock(const TTableLock&) = delete;
    TTableLock& operator=(const TTableLock&) = delete;
    // Whole words: readers take none of the lock (readSlot).
    std::atomic_ref<int32_t> operator[](int32_t slot) const { return std::atomic_ref<int32_t>(table_[slot]); }

private:
    int32_t* table_;
};

// Renewals held back until the transaction that made them commits, on the thread that runs it.
struct TDeferral {
    bool active = false;
    std::thread::id owner;
    std::map<int32_t, TPendingRenewal> pending;  // by slot
};
std::mutex g_deferLock;
TDeferral g_deferral;
std::atomic<bool> g_deferActive{false};  // g_deferral.active, for a look without the lock

// The value this thread's open transaction gave the slot, if any: its own caches see its changes.
std::optional<int32_t> pendingValue(int32_t slot) {
    // Only the deferring thread's own reads need the table of what it holds back, and that thread
    // set the flag itself.
    if (!g_deferActive.load(std::memory_order_relaxed)) return std::nullopt;
    std::lock_guard lock(g_deferLock);
    if (!g_deferral.active || g_deferral.owner != std::this_thread::get_id()) return std::nullopt;
    auto it = g_deferral.pending.find(slot);
    if (it == g_deferral.pending.end()) return std::nullopt;
    return it->second.value;
}

// A slot is one aligned word, written whole under the table's lock: reading one needs no lock, so
// readers never wait for each other or for the lock's owner.
int32_t readSlot(int32_t slot) {
    if (auto pending = pendingValue(slot)) return *pending;
    auto load = [slot](TSharedMemoryRegion& region) {
        return std::atomic_ref<int32_t>(static_cast<int32_t*>(region.WithoutLock())[slot]).load(std::memory_order_acquire);
    };
    const TSharedMemoryRegion* damaged = nullptr;
    {
        std::shared_lock lock(g_lock);  // the mapping stays while it is read
        if (g_region && g_region->Intact()) return load(*g_region);
        damaged = g_region.get();
    }
    std::lock_guard lock(g_lock);
    // Intact looks at the file only now and then: the look that found it damaged is the one to act on.
    if (damaged && g_region.get() == damaged) replaceTableLocked();
    return load(regionLocked());
}

// A value equal to the old one would hide the change from every reader.
int32_t newValue(int32_t old, int32_t alsoNot) {
    int32_t value;
    do value = int32_t(Random(2147483647));
    while (value == old || value == alsoNot);
    return value;
}

// The change counter of the region's name; kept for the process's life, since a waiter may still
// sleep on one whose name the tests changed. nullptr when it cannot be had.
TSharedWakeWord* wakeWord() {
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<TSharedWakeWord>> words;
    std::string name;
    {
        std::lock_guard nameLock(g_lock);
        name = g_name + ".Wake";
    }
    std::lock_guard guard(lock);
    auto it = words.find(name);
    if (it != words.end()) return it->second.get();
    try {
        return (words[name] = std::make_unique<TSharedWakeWord>(name)).get();
    } catch (const std::exception& e) {
        WriteLogLine(std::string("Update serials: no change counter, waiters look every 100 ms: ") + e.what());
        return (words[name] = nullptr).get();
    }
}

void announceChange() {
    if (TSharedWakeWord* word = wakeWord()) word->Bump();
}

// Renews the slot; true when it held expected just before, as this thread sees it. With renewed
// set, the caller learns the new value (for its own cache, which then needs no reload).
bool renewSlotFrom(int32_t slot, std::optional<int32_t> expected, int32_t* renewed) {
    {
        std::lock_guard lock(g_deferLock);
        if (g_deferral.active && g_deferral.owner == std::this_thread::get_id()) {
            int32_t stored;
            {
                TTableLock table;
                stored = table[slot];
            }
            auto it = g_deferral.pending.find(slot);
            const bool first = it == g_deferral.pending.end();
            const int32_t before = first ? stored : it->second.value;
            const int32_t value = newValue(stored, first ? -1 : it->second.value);
            g_deferral.pending[slot] = {value, first ? stored : it->second.base};
            if (renewed) *renewed = value;
            return expected == before;
        }
    }
    bool changed;
    {
        TTableLock table;
        const int32_t before = table[slot];
        table[slot] = newValue(before, before);
        if (renewed) *renewed = table[slot];
        changed = expected == before;
    }
    announceChange();
    return changed;
}

void renewSlot(int32_t slot) { renewSlotFrom(slot, std::nullopt, nullptr); }

// Slots beyond a plan's own would belong to another plan or lie outside the table.
bool planIDInRange(int32_t planID) {
    if (planID >= 1 && planID <= MaxUpdateSerialPlanID) return true;
    WriteLogLine(fmt::sprintf("Update serials: plan ID %d refused, it must lie between 1 and %d", planID,
                              MaxUpdateSerialPlanID));
    return false;
}

// Four random bytes from 0 to 126 each, as the table's start values hold them.
int32_t randomStartValue() {
    uint8_t bytes[4];
    for (auto& b : bytes) b = uint8_t(Random(127));
    int32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

}  // namespace

int32_t* LockUpdateSerials() { return static_cast<int32_t*>(region().Lock()); }

void UnlockUpdateSerials() {
    std::lock_guard lock(g_lock);
    if (g_region && !g_region->Unlock())
        WriteLogLine(fmt::sprintf("Update serials: this process held the table's lock for more than %d s and lost "
                                  "it to another; left to that one",
                                  int(SharedMemoryLockTakeOverMs / 1000)));
}

namespace {
void createTableLocked() {
    // What the readers may hold: the table as it is before the start, when there is one.
    std::vector<int32_t> before;
    try {
        if (!g_region) g_region = std::make_unique<TClientSharedMemoryRegion>(g_name, UpdateSerialsPayloadSize);
        const auto* old = static_cast<const int32_t*>(g_region->WithoutLock());
        before.assign(old, old + UpdateSerialCount);
    } catch (const std::exception&) {
        // No table yet: every start value is new.
    }
    g_region.reset();
    auto server = std::make_unique<TServerSharedMemoryRegion>(g_name, UpdateSerialsPayloadSize);
    if (!server->Replaced().empty())
        WriteLogLine("Update serials: removed " + server->Replaced() + ", which this program may not share; made anew");
    reportTakeOver(*server);
    auto* table = static_cast<int32_t*>(server->WithoutLock());
    for (int32_t slot = 0; slot < UpdateSerialCount; ++slot) {
        int32_t value;
        do value = randomStartValue();
        while (!before.empty() && value == before[size_t(slot)]);
        table[slot] = value;
    }
    g_region = std::move(server);
    g_serves = true;
}
}  // namespace

void CreateUpdateSerials() {
    std::lock_guard lock(g_lock);
    createTableLocked();
}

void SetUpdateSerialsRegionName(const std::string& name) {
    std::lock_guard lock(g_lock);
    g_region.reset();
    g_serves = false;
    g_name = name;
}

void CloseUpdateSerials() {
    std::lock_guard lock(g_lock);
    g_region.reset();
    g_serves = false;
}

void BeginDeferredRenewals() {
    std::lock_guard lock(g_deferLock);
    g_deferral.active = true;
    g_deferActive = true;
    g_deferral.owner = std::this_thread::get_id();
    g_deferral.pending.clear();
}

void ApplyDeferredRenewals() {
    std::map<int32_t, TPendingRenewal> pending;
    {
        std::lock_guard lock(g_deferLock);
        if (!g_deferral.active || g_deferral.owner != std::this_thread::get_id()) return;
        g_deferral.active = false;
        g_deferActive = false;
        pending.swap(g_deferral.pending);
    }
    if (pending.empty()) return;
    {
        TTableLock table;
        // A slot that someone else renewed meanwhile gets a value none of this thread's caches holds:
        // a cache that took the pending value as its own must still load the other writer's change.
        for (auto [slot, renewal] : pending)
            table[slot] = table[slot] == renewal.base ? renewal.value : newValue(table[slot], renewal.value);
    }
    announceChange();
}

uint32_t UpdateSerialsChangeCount() {
    TSharedWakeWord* word = wakeWord();
    return word ? word->Value() : 0;
}

bool WaitUpdateSerialsChange(uint32_t seen, int64_t timeoutMs) {
    if (TSharedWakeWord* word = wakeWord()) return word->Wait(seen, timeoutMs);
    if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(timeoutMs, 100)));
    return true;
}

void NotifyUpdateSerialsWaiters() { announceChange(); }

void DropDeferredRenewals() {
    std::lock_guard lock(g_deferLock);
    if (!g_deferral.active || g_deferral.owner != std::this_thread::get_id()) return;
    g_deferral.active = false;
    g_deferActive = false;
    g_deferral.pending.clear();
}

THeldRenewals HeldRenewals() {
    std::lock_guard lock(g_deferLock);
    if (!g_deferral.active || g_deferral.owner != std::this_thread::get_id()) return {};
    return g_deferral.pending;
}

void RestoreHeldRenewals(THeldRenewals held) {
    std::lock_guard lock(g_deferLock);
    if (!g_deferral.active || g_deferral.owner != std::this_thread::get_id()) return;
    g_deferral.pending = std::move(held);
}

void GetPlanUpdateSerials(int32_t PlanID, int32_t& PlanSerial, int32_t& ObjectsSerial, int32_t& CamerasSerial) {
    PlanSerial = ObjectsSerial = CamerasSerial = 0;
    if (!planIDInRange(PlanID)) return;
    PlanSerial = readSlot(PlanID);
    ObjectsSerial = readSlot(usPlanObjectsBase + PlanID);
    CamerasSerial = readSlot(usPlanCamerasBase + PlanID);
}

int32_t GetDevicesUpdateSerial() { return readSlot(usDevices); }
int32_t GetEndpointsUpdateSerial() { return readSlot(usEndpoints); }
int32_t GetEndpointValuesUpdateSerial() { return readSlot(usEndpointValues); }
int32_t GetMacrosUpdateSerial() { return readSlot(usMacros); }
int32_t GetScenesUpdateSerial() { return readSlot(usScenes); }
int32_t GetVideoDevicesUpdateSerial() { return readSlot(usVideoDevices); }
int32_t GetUsersUpdateSerial() { return readSlot(usUsers); }
int32_t GetAlarmsUpdateSerial() { return readSlot(usAlarms); }

void GetMobileUpdateSerials(int32_t& EndpointsSerial, int32_t& MacrosSerial, int32_t& ScenesSerial,
                            int32_t& EndpointValuesSerial) {
    EndpointsSerial = readSlot(usEndpoints);
    MacrosSerial = readSlot(usMacros);
    ScenesSerial = readSlot(usScenes);
    EndpointValuesSerial = readSlot(usEndpointValues);
}

namespace {
int32_t checkedSlot(int32_t slot) {
    if (slot < 0 || slot >= UpdateSerialCount) throw Exception(fmt::sprintf("Update serials: no slot %d", slot));
    return slot;
}
}  // namespace

int32_t GetUpdateSerial(int32_t Slot) { return readSlot(checkedSlot(Slot)); }

bool RenewUpdateSerialFrom(int32_t Slot, int32_t Expected, int32_t& Renewed) {
    return renewSlotFrom(checkedSlot(Slot), Expected, &Renewed);
}

void RenewPlansUpdateSerial() { renewSlot(usPlans); }

void RenewPlanUpdateSerial(int32_t PlanID) {
    if (planIDInRange(PlanID)) renewSlot(PlanID);
}

void RenewPlanObjectsUpdateSerial(int32_t PlanID) {
    if (planIDInRange(PlanID)) renewSlot(usPlanObjectsBase + PlanID);
}

void RenewPlanCamerasUpdateSerial(int32_t PlanID) {
    if (planIDInRange(PlanID)) renewSlot(usPlanCamerasBase + PlanID);
}

void RenewDevicesUpdateSerial() { renewSlot(usDevices); }
void RenewEndpointsUpdateSerial() { renewSlot(usEndpoints); }
void RenewEndpointValuesUpdateSerial() { renewSlot(usEndpointValues); }
void RenewMacrosUpdateSerial() { renewSlot(usMacros); }
void RenewScenesUpdateSerial() { renewSlot(usScenes); }
void RenewVideoDevicesUpdateSerial() { renewSlot(usVideoDevices); }
void RenewUsersUpdateSerial() { renewSlot(usUsers); }
void RenewAlarmsUpdateSerial() { renewSlot(usAlarms); }

}  // namespace nc
