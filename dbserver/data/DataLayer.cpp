/*
 * Builds the layer from the seams it is given, publishes it through one process-wide pointer and
 * takes it apart again. Data routines find it through DataLayer(); their parts are made on demand,
 * each in a slot that belongs to its type. StartTasks puts the macro handler and two periodic
 * purges on the loop, and each purge runs in a transaction of its own.
 */
#include "dbserver/data/DataLayer.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fmt/printf.h>

#include "dbserver/data/AccessControl.h"
#include "dbserver/data/AlarmStore.h"
#include "dbserver/data/Database.h"
#include "foundation/FileUtil.h"
#include "dbserver/data/MacroTriggers.h"
#include "dbserver/data/Macros.h"
#include "dbserver/data/Plans.h"
#include "dbserver/data/ScriptProcesses.h"
#include "foundation/EventLog.h"
#include "foundation/TimedTask.h"
#include "platform/Exception.h"

namespace nc::data {

namespace {

// The layer of the program, while it lives. Read by the data routines on the main thread.
std::atomic<TDataLayer*> current{nullptr};

template <class I>
I* chosen(I* seam, const std::unique_ptr<I>& builtIn) {
    return seam ? seam : builtIn.get();
}

}  // namespace

// Work on the main loop in a transaction of its own; a failure goes to the event log and the task
// goes on.
class TTransactionTask final : public TTimedTask {
public:
    TTransactionTask(int intervalMs, int firstIntervalMs, TMainLoop& loop, void (*work)(), const char* failure)
        : TTimedTask(intervalMs, firstIntervalMs, &loop), work_(work), failure_(failure) {}
    // The text of the exception fills the %s of failure_, so each message needs exactly one.
    void Run() {
        try {
            RunInTransaction(work_);
        } catch (const std::exception& e) {
            WriteEventLog(0, fmt::sprintf(failure_, e.what()));
        }
    }

protected:
    void Execute() override { Run(); }

private:
    void (*work_)();
    const char* failure_;
};

// A built-in is made just where its seam is empty, so no chosen pointer is null. A seam is
// borrowed and must outlive the layer. seams_ is initialized first because the others, and
// Clock(), read it.
TDataLayer::TDataLayer(TDataLayerSeams Seams)
    : seams_(std::move(Seams)),
      builtInMacros_(seams_.Macros ? nullptr : std::make_unique<TBuiltInMacroRoutines>()),
      builtInPlans_(seams_.Plans ? nullptr : std::make_unique<TBuiltInPlanRoutines>()),
      builtInAlarms_(seams_.Alarms ? nullptr : std::make_unique<TBuiltInAlarmRoutines>()),
      builtInAccessControl_(seams_.AccessControl ? nullptr : std::make_unique<TBuiltInAccessControlRoutines>()),
      macros_(chosen(seams_.Macros, builtInMacros_)),
      plans_(chosen(seams_.Plans, builtInPlans_)),
      alarms_(chosen(seams_.Alarms, builtInAlarms_)),
      accessControl_(chosen(seams_.AccessControl, builtInAccessControl_)),
      scriptProcesses_(std::make_unique<TScriptProcesses>(Clock())) {
    TDataLayer* none = nullptr;
    // When this throws, the destructor does not run, so the pointer to the existing layer stays.
    if (!current.compare_exchange_strong(none, this)) throw Exception("The program has a data layer already");
}

TDataLayer::~TDataLayer() {
    StopTasks();
    // What a part's destructor still reaches was made before it, so is still there.
    while (!made_.empty()) {
        auto [slot, part] = std::move(made_.back());
        made_.pop_back();
        // The slot is emptied before the part dies, so nobody is handed a half-destroyed one. A
        // part that a destructor makes joins made_ and the loop takes it too.
        parts_[slot].store(nullptr);
        part.reset();
    }
    scriptProcesses_.reset();
    // Cleared last: the destructors above may still call DataLayer().
    current.store(nullptr);
}

void TDataLayer::StartTasks(TMainLoop& Loop) {
    StopTasks();
    macroHandler_ = std::make_unique<TMacroHandler>(Loop);
    alarmPurge_ = std::make_unique<TTransactionTask>(600000, 600000, Loop, PurgeAlarms,
                                                     "An error occurred while purging alarms: %s");
    // The timer first fires after 600000 ms (10 minutes), so one purge runs here, before
    // StartTasks returns.
    alarmPurge_->Run();
    scriptHandlePurge_ = std::make_unique<TTransactionTask>(
        1000, 1000, Loop, [] { data::ScriptProcesses().PurgeScriptHandles(); },
        "An error occurred while purging script handles: %s");
}

void TDataLayer::StopTasks() {
    macroHandler_.reset();
    alarmPurge_.reset();
    scriptHandlePurge_.reset();
}

TDateTime TDataLayer::NowUTC() const { return seams_.NowUTC ? seams_.NowUTC() : nc::NowUTC(); }

void TDataLayer::SyncFile(const std::string& Path) const {
    if (seams_.SyncFile) return seams_.SyncFile(Path);
    // A log that is gone was folded into its database, and that was synced.
    SyncPath(Path);
}

void TDataLayer::MacroTriggersProcessed(TDateTime NextDue) {
    // Without a handler the due time is dropped.
    if (macroHandler_) macroHandler_->WakeAt(NextDue);
}

int64_t TDataLayer::MacroHandlerDelayMs() const { return macroHandler_ ? macroHandler_->DelayMs() : -1; }

size_t TDataLayer::newPartSlot() {
    static std::atomic<size_t> slots{0};
    // The counter is shared by all layers, so a type keeps its slot when a later layer is made.
    // Slots 0 to 63 are valid; the next type raises.
    const size_t slot = slots.fetch_add(1);
    if (slot >= kMaxParts) throw Exception("The data layer has too many parts");
    return slot;
}

TDataPart& TDataLayer::makePart(size_t slot, std::unique_ptr<TDataPart> (*make)()) {
    std::lock_guard lock(partsLock_);
    // Checked again under the lock: another thread may have made the part since the caller looked.
    if (TDataPart* part = parts_[slot].load(std::memory_order_acquire)) return *part;
    std::unique_ptr<TDataPart> made = make();
    TDataPart* part = made.get();
    // Listed after make() returns, so a part made by its constructor stands earlier and is
    // destroyed later.
    made_.emplace_back(slot, std::move(made));
    // Pairs with the acquire load in Part(): a thread that sees the pointer sees the finished
    // part.
    parts_[slot].store(part, std::memory_order_release);
    return *part;
}

TDataLayer* FindDataLayer() { return current.load(); }

TDataLayer& DataLayer() {
    TDataLayer* layer = current.load();
    if (!layer) throw Exception("The program has no data layer");
    return *layer;
}

}  // namespace nc::data
