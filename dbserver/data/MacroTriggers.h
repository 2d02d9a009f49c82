#pragma once
// Macro triggers: the schedule of daily, weekly and monthly triggers, the evaluation of due time
// triggers and of the events of the home that start macros, and the macro handler that wakes when the
// earliest trigger is due (at least once a minute).
//
// The schedule is computed in local time by pure functions of the trigger, the moment and the place,
// so it can be checked without a database or a clock. A trigger with no further execution keeps
// NoFurtherExecution in NextExecution: it never fires and is not computed again until its macro is
// stored or the UTC offset changes (NULL means "to be computed").
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/TimedTask.h"
#include "model/generated/Records.h"
#include "platform/DateTime.h"

namespace nc {

class TMainLoop;

// 9999-12-31: the mark of a trigger that has no further execution. Records read it as empty.
inline constexpr TDateTime NoFurtherExecution{2958465.0};
inline bool IsNoFurtherExecution(TDateTime t) { return t.Value >= NoFurtherExecution.Value; }

// What the schedule depends on besides the trigger: the local moment, the local time minus UTC in
// minutes, and the place of the home (none when its setting is not a number: sun triggers then have
// no time).
struct TTriggerPlace {
    double Latitude = 0;
    double Longitude = 0;
};
struct TScheduleContext {
    TDateTime Now;
    int32_t UTCOffsetMinutes = 0;
    std::optional<TTriggerPlace> Place;
};

// What RescheduleMacroTrigger writes: the next execution with the offset (NoFurtherExecution when
// there is none) and the repetitions left in its window.
struct TTriggerSchedule {
    TDateTime NextExecution;
    int32_t RepetitionsLeft = 0;
};

namespace data {

// The minutes of a repetition window: F when F >= 1, otherwise the whole minutes from the time of day
// of T to the time of day U on T's date; never below 0.
int32_t RepeatWindowMinutes(int32_t F, TDateTime U, TDateTime T);

// The time of day (a fraction below 1) of the trigger on date D: the schedule's time, or the local
// sunrise or sunset, moved to the next repetition when it has passed today. Raises for a sun trigger
// without a place, or where the sun does not rise or set that day.
TDateTime TriggerTimeOfDay(const DB_MacroTrigger& Trigger, TDateTime D, const TScheduleContext& Context);

// The next local moment of a daily, weekly or monthly trigger whose moment plus OffsetMinutes lies
// after Context.Now; none when the schedule has no further execution (or for other types).
std::optional<TDateTime> ComputeNextExecution(const DB_MacroTrigger& Trigger, const TScheduleContext& Context);

TTriggerSchedule ScheduleMacroTrigger(const DB_MacroTrigger& Trigger, const TScheduleContext& Context);

bool IsTimeTrigger(MacroTriggerType Type);

// The schedule context of this moment: DataNowLocal, the current UTC offset and the [Location]
// settings (a value that is not a number is logged once per change and leaves the place empty).
TScheduleContext CurrentScheduleContext();

// Evaluates the triggers of every enabled macro that is not running (time triggers always; digital
// inputs and partitions for the event given, 0 for none) and starts each macro with a trigger that
// fired, once. An error in one macro is logged and the others go on. Returns the earliest moment a
// time trigger is next due (at most one day ahead), for the macro handler (the built-in macro
// routines hand it on).
TDateTime ProcessMacroTriggers(int32_t EndpointID, int32_t DIOnPort, int32_t DIOffPort, int32_t PartitionState);
TDateTime ProcessTimedMacroTriggers();
TDateTime ProcessDigitalInputOnTriggers(int32_t EndpointID, int32_t Port);
TDateTime ProcessDigitalInputOffTriggers(int32_t EndpointID, int32_t Port);
TDateTime ProcessPartitionStateTriggers(int32_t EndpointID, int32_t State);

// Each starts every enabled macro, not running yet, with a trigger of that kind on the source.
void ProcessEndpointSwitchTriggers(int32_t EndpointID, bool On);
// A trigger's TriggerParam1: 0 any level, above 0 a level above it, below 0 a level below its
// absolute value.
void ProcessLightLevelTriggers(int32_t EndpointID, int32_t Level);
void ProcessMacroTriggersForScene(int32_t SceneID);
// A locking or unlocking of the door lock endpoint by the access-control user (0 when unknown);
// triggers with TriggerParam1 0 (or NULL) fire for any user.
void ProcessDoorLockTriggers(int32_t EndpointID, bool Locked, int32_t UserID);
void ProcessIASZoneTriggers(int32_t EndpointID, bool Active);
// TriggerType: mttMacroEnabled, mttMacroDisabled or mttMacroStopped of the macro MacroID.
void ProcessMacroEventTriggers(int32_t MacroID, MacroTriggerType TriggerType);

// When the local time's offset from UTC differs from [Time] UTCOffset, the sun triggers (without
// repetitions pending) are computed again; then the current offset is stored.
void ResetSunTriggersOnUTCOffsetChange();

// The handler on the loop: first run 30 s after its start, then when the earliest trigger is due
// and at least once a minute, each run in a transaction of its own; a failed run is logged and the
// next comes a minute later. Owned by the data layer.
class TMacroHandler final : public TTimedTask {
public:
    static constexpr int FirstRunMs = 30000;
    static constexpr int MaxDelayMs = 60000;
    // A moment already past runs the handler again after this much, not in a burst.
    static constexpr int MinDelayMs = 100;

    explicit TMacroHandler(TMainLoop& Loop) : TTimedTask(MaxDelayMs, FirstRunMs, &Loop) {}
    // The next run when the earliest trigger is due (a local moment).
    void WakeAt(TDateTime NextDue);
    // The delay of the next run, from its last setting.
    int DelayMs() const { return delayMs_; }

protected:
    void Execute() override;

private:
    int delayMs_ = FirstRunMs;
};

}  // namespace data
}  // namespace nc
