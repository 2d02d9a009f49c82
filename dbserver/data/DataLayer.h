#pragma once
// The owner of the data layer of one program (the database server, or a tool, benchmark or test that
// works on the database): the routines its parts reach each other through, the clock it stamps with,
// the table of script and macro hosts, the tasks it runs on the main loop (the macro handler, the
// alarm purge and the purge of finished script handles) and the state each part keeps between calls.
//
// The program creates one before the first data routine runs and destroys it after the last; while
// it lives the data routines reach it through DataLayer(). What tests replace (the routines, the
// clocks) is given to the constructor. Belongs to the main loop's thread; reads on other threads
// (ReadTransactions.h) reach the parts whose caches they read, and the layer outlives them.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/DateTime.h"

namespace nc {

class TMainLoop;
class IMacroRoutines;
class IPlanRoutines;
class IAlarmRoutines;
class IAccessControlRoutines;

namespace data {

class TScriptProcesses;
class TMacroHandler;
class TTransactionTask;

// What a test puts in place of the real thing; each left empty is the real one.
struct TDataLayerSeams {
    std::function<TDateTime()> NowUTC;  // the wall clock of the data layer
    IClock* Clock = nullptr;            // the tick clock (script and macro hosts' table, metering)
    IMacroRoutines* Macros = nullptr;
    IPlanRoutines* Plans = nullptr;
    IAlarmRoutines* Alarms = nullptr;
    IAccessControlRoutines* AccessControl = nullptr;
    // Makes what was written to a file durable (fdatasync), or the names in a folder (fsync); runs
    // on the thread that syncs the shared commits (Database.h) and on those that write variables
    // (Variables.h), so it must be safe there.
    std::function<void(const std::string& Path)> SyncFile;
};

// What a part of the layer keeps between calls (its connection, caches, what it last logged): made on
// first use, destroyed with the layer, the latest made first.
class TDataPart {
public:
    virtual ~TDataPart() = default;
};

class TDataLayer {
public:
    // Raises when the program has one already.
    explicit TDataLayer(TDataLayerSeams Seams = {});
    // Stops the tasks and forgets every part's state.
    ~TDataLayer();
    TDataLayer(const TDataLayer&) = delete;
    TDataLayer& operator=(const TDataLayer&) = delete;

    // The macro handler (first run 30 s from now), the alarm purge (now, then every 10 minutes) and
    // the purge of finished script handles (every second), on the loop until StopTasks.
    void StartTasks(TMainLoop& Loop);
    void StopTasks();

    TDateTime NowUTC() const;
    // SyncFile of the seams, or the system's. Any thread.
    void SyncFile(const std::string& Path) const;
    IClock& Clock() const { return seams_.Clock ? *seams_.Clock : MonotonicClock(); }
    IMacroRoutines& Macros() { return *macros_; }
    IPlanRoutines& Plans() { return *plans_; }
    IAlarmRoutines& Alarms() { return *alarms_; }
    IAccessControlRoutines& AccessControl() { return *accessControl_; }
    TScriptProcesses& ScriptProcesses() { return *scriptProcesses_; }

    // The macro triggers were evaluated outside the handler: it wakes when the earliest is due.
    void MacroTriggersProcessed(TDateTime NextDue);
    // The delay of the macro handler's next run; -1 while it is not started (tests).
    int64_t MacroHandlerDelayMs() const;

    // The state of the part T (a TDataPart with a default constructor). Any thread; the first call
    // makes it.
    template <class T>
    T& Part() {
        static const size_t slot = newPartSlot();
        if (TDataPart* part = parts_[slot].load(std::memory_order_acquire)) return static_cast<T&>(*part);
        return static_cast<T&>(makePart(slot, [] { return std::unique_ptr<TDataPart>(new T()); }));
    }

private:
    static constexpr size_t kMaxParts = 64;
    static size_t newPartSlot();
    TDataPart& makePart(size_t slot, std::unique_ptr<TDataPart> (*make)());

    const TDataLayerSeams seams_;
    std::unique_ptr<IMacroRoutines> builtInMacros_;
    std::unique_ptr<IPlanRoutines> builtInPlans_;
    std::unique_ptr<IAlarmRoutines> builtInAlarms_;
    std::unique_ptr<IAccessControlRoutines> builtInAccessControl_;
    IMacroRoutines* macros_;
    IPlanRoutines* plans_;
    IAlarmRoutines* alarms_;
    IAccessControlRoutines* accessControl_;
    std::unique_ptr<TScriptProcesses> scriptProcesses_;
    std::array<std::atomic<TDataPart*>, kMaxParts> parts_{};
    std::recursive_mutex partsLock_;  // making a part may make another
    std::vector<std::pair<size_t, std::unique_ptr<TDataPart>>> made_;  // slot and part, in the order made
    std::unique_ptr<TMacroHandler> macroHandler_;
    std::unique_ptr<TTransactionTask> alarmPurge_;
    std::unique_ptr<TTransactionTask> scriptHandlePurge_;
};

// The program's data layer; raises when none exists.
TDataLayer& DataLayer();
// The same, or nullptr (a program that reaches the data only through the data service).
TDataLayer* FindDataLayer();

}  // namespace data
}  // namespace nc
