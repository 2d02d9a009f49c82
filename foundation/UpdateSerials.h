#pragma once
// The update-serial table every program of the suite shares: one 32-bit serial per kind of data in
// the shared-memory region "NC.UpdateSerials". Whoever changes data stores a new random value in its
// serial; a reader reloads its cache when the serial differs from the one it loaded with.
#include <cstdint>
#include <map>
#include <string>

namespace nc {

inline constexpr int32_t UpdateSerialCount = 30009;
inline constexpr int32_t UpdateSerialsPayloadSize = UpdateSerialCount * 4;  // 120036 bytes

// Slot numbers. A plan owns three slots: its record, its objects and its camera objects.
inline constexpr int32_t usPlans = 0;
inline constexpr int32_t usPlanObjectsBase = 10000;
inline constexpr int32_t usPlanCamerasBase = 20000;
inline constexpr int32_t usDevices = 30001;
inline constexpr int32_t usEndpoints = 30002;
inline constexpr int32_t usEndpointValues = 30003;
inline constexpr int32_t usMacros = 30004;
inline constexpr int32_t usScenes = 30005;
inline constexpr int32_t usVideoDevices = 30006;
inline constexpr int32_t usUsers = 30007;
inline constexpr int32_t usAlarms = 30008;
// Plan IDs from 1 to this own slots; others are refused with a log line.
inline constexpr int32_t MaxUpdateSerialPlanID = 9999;

// Opens the region on the first call in the process (raising "Could not create shared memory
// file: …: the database server is not running" while the database server has not created it; the
// next call tries again), locks it and returns the table of UpdateSerialCount slots. Pair every
// call with UnlockUpdateSerials.
int32_t* LockUpdateSerials();
void UnlockUpdateSerials();

// The database server's start: creates (or reopens) the region and fills every payload byte with a
// random value from 0 to 126, so every cache of every process sees all its serials as changed.
void CreateUpdateSerials();

// Tests run beside other processes of the machine and use a region name of their own.
void SetUpdateSerialsRegionName(const std::string& name);
// Frees this process's region object (exit, tests).
void CloseUpdateSerials();

// Renewals inside a transaction: between Begin and Apply (commit) or Drop (rollback), the renewals
// this thread makes are held back and only its own readers see them; Apply stores them in the
// table, Drop forgets them. So no reader of another process reloads before the data is there, nor
// for data that was rolled back. Renewals of other threads meanwhile go to the table at once.
void BeginDeferredRenewals();
void ApplyDeferredRenewals();
void DropDeferredRenewals();
// What is held back so far, and going back to it when a part of the transaction (a savepoint) is
// undone.
struct TPendingRenewal {
    int32_t value;  // what this thread's readers see
    int32_t base;   // what the table held at the transaction's first renewal of the slot
};
using THeldRenewals = std::map<int32_t, TPendingRenewal>;
THeldRenewals HeldRenewals();
void RestoreHeldRenewals(THeldRenewals held);

// Waiting for a change: every renewal that reaches the table (a commit's included), in any program
// of the suite, moves a shared change counter beside it ("NC.UpdateSerials.Wake", a futex) and wakes
// whoever waits on it, at once and without polling. A waiter notes the counter, reads the serials
// it follows and waits while the counter has not moved.
uint32_t UpdateSerialsChangeCount();
// Until the counter differs from seen, at most timeoutMs (earlier on a spurious wake-up); true when
// it moved. Without the counter (its region cannot be had) it waits at most 100 ms and says true.
bool WaitUpdateSerialsChange(uint32_t seen, int64_t timeoutMs);
// Moves the counter without renewing a serial: the waiters look again (a new deadline, say).
void NotifyUpdateSerialsWaiters();

// Readers: each locks, reads and unlocks.
void GetPlanUpdateSerials(int32_t PlanID, int32_t& PlanSerial, int32_t& ObjectsSerial, int32_t& CamerasSerial);
int32_t GetDevicesUpdateSerial();
int32_t GetEndpointsUpdateSerial();
int32_t GetEndpointValuesUpdateSerial();
int32_t GetMacrosUpdateSerial();
int32_t GetScenesUpdateSerial();
int32_t GetVideoDevicesUpdateSerial();
int32_t GetUsersUpdateSerial();
int32_t GetAlarmsUpdateSerial();
void GetMobileUpdateSerials(int32_t& EndpointsSerial, int32_t& MacrosSerial, int32_t& ScenesSerial,
                            int32_t& EndpointValuesSerial);

// Any slot, for caches that name theirs.
int32_t GetUpdateSerial(int32_t Slot);
// For a cache that changed itself along with the data it holds: renews the slot like the renewers
// below, sets Renewed to the value this thread now reads, and tells whether the slot held Expected
// just before. When it did, nobody else changed the data since the cache's load, and the cache may
// take Renewed as its own instead of reloading. A transaction that commits after another writer
// renewed the slot stores a value other than Renewed, so the cache still reloads then.
bool RenewUpdateSerialFrom(int32_t Slot, int32_t Expected, int32_t& Renewed);

// Renewers: each stores a new random value from 0 to 2147483646, never the value the slot held.
void RenewPlansUpdateSerial();
void RenewPlanUpdateSerial(int32_t PlanID);
void RenewPlanObjectsUpdateSerial(int32_t PlanID);
void RenewPlanCamerasUpdateSerial(int32_t PlanID);
void RenewDevicesUpdateSerial();
void RenewEndpointsUpdateSerial();
void RenewEndpointValuesUpdateSerial();
void RenewMacrosUpdateSerial();
void RenewScenesUpdateSerial();
void RenewVideoDevicesUpdateSerial();
void RenewUsersUpdateSerial();
void RenewAlarmsUpdateSerial();

}  // namespace nc
