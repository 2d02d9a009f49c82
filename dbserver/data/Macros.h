#pragma once
// Macros: their rows with steps and triggers, and their start and stop. What the data layer asks of
// the macro triggers goes through IMacroRoutines: the built-in routines start macros and evaluate the
// triggers (MacroTriggers.h); tests give the data layer (DataLayer.h) a recording fake instead.
#include <cstdint>
#include <string>
#include <vector>

#include "model/generated/Records.h"

namespace nc {

class IMacroRoutines {
public:
    virtual ~IMacroRoutines() = default;

    // Starts the macro host for the macro and returns its process handle; raises "The macro is already
    // running" when it runs.
    virtual int32_t StartMacro(int32_t MacroID) = 0;

    // Each starts every macro with a trigger of that kind on the endpoint that is not running yet.
    virtual void ProcessEndpointSwitchTriggers(int32_t EndpointID, bool On) = 0;
    virtual void ProcessLightLevelTriggers(int32_t EndpointID, int32_t Level) = 0;
    // Port 1 to 32.
    virtual void ProcessDigitalInputOnTriggers(int32_t EndpointID, int32_t Port) = 0;
    virtual void ProcessDigitalInputOffTriggers(int32_t EndpointID, int32_t Port) = 0;
    // State: the partition state 0 to 4.
    virtual void ProcessPartitionStateTriggers(int32_t EndpointID, int32_t State) = 0;
    virtual void ProcessIASZoneTriggers(int32_t EndpointID, bool Active) = 0;

    // Recomputes the next execution of every time trigger (after a macro was stored).
    virtual void ProcessTimedMacroTriggers() {}
    // Starts the macros with a trigger of that type (MacroEnabled, MacroDisabled, MacroStopped) on the macro.
    virtual void ProcessMacroEventTriggers(int32_t /*MacroID*/, MacroTriggerType /*TriggerType*/) {}
    // Starts the macros with a trigger on the launch of the scene.
    virtual void ProcessMacroTriggersForScene(int32_t /*SceneID*/) {}
    // Starts the macros with a trigger on a locking or unlocking of the door lock by the user.
    virtual void ProcessDoorLockTriggers(int32_t /*EndpointID*/, bool /*Locked*/, int32_t /*UserID*/) {}
};

// The data layer's routines.
IMacroRoutines& MacroRoutines();

namespace data {

// Starts macros through the script processes and evaluates the triggers; after an evaluation of the
// time triggers the macro handler wakes when the earliest is due.
class TBuiltInMacroRoutines : public IMacroRoutines {
public:
    int32_t StartMacro(int32_t MacroID) override;
    void ProcessEndpointSwitchTriggers(int32_t EndpointID, bool On) override;
    void ProcessLightLevelTriggers(int32_t EndpointID, int32_t Level) override;
    void ProcessDigitalInputOnTriggers(int32_t EndpointID, int32_t Port) override;
    void ProcessDigitalInputOffTriggers(int32_t EndpointID, int32_t Port) override;
    void ProcessPartitionStateTriggers(int32_t EndpointID, int32_t State) override;
    void ProcessIASZoneTriggers(int32_t EndpointID, bool Active) override;
    void ProcessTimedMacroTriggers() override;
    void ProcessMacroEventTriggers(int32_t MacroID, MacroTriggerType TriggerType) override;
    void ProcessMacroTriggersForScene(int32_t SceneID) override;
    void ProcessDoorLockTriggers(int32_t EndpointID, bool Locked, int32_t UserID) override;
};

}  // namespace data

class TSQLiteTable;

namespace data {

// The trigger of the current row of a MacroTriggers result (an unknown stored code raises). Types after
// mttMonthly read as tttSchedule; a NULL or no-further-execution NextExecution reads as empty.
DB_MacroTrigger ReadMacroTrigger(const TSQLiteTable& t);

// Ordered by Description; cached until the macros serial moves, so State and NextExecution are those
// of the last load.
std::vector<DB_Macro> GetMacros();
// Read directly; raises "Could not find a macro with the specified ID.".
DB_Macro GetMacro(int32_t MacroID);
// Inserts (MacroID 0) or updates the macro and replaces its steps and triggers; returns the MacroID.
int32_t StoreMacro(const DB_Macro& Macro);
// Removes the macro with its permissions, steps, triggers, plan buttons and group items; an unknown id
// does nothing. A running host of it goes on.
void DeleteMacro(int32_t MacroID);
// Raises "The macro is already running"; returns the run's handle.
int32_t StartMacro(int32_t MacroID);
// Raises "The specified macro is not running".
void StopMacro(int32_t MacroID);
bool MacroFinished(int32_t MacroHandle, bool& Success, std::string& ErrorMessage);

}  // namespace data

}  // namespace nc
