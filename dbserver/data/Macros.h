#pragma once
// What the data layer asks of macros and their triggers: starting a macro, and the event triggers that
// stored endpoint values fire. The built-in routines stand until macros and their scheduling exist;
// tests put a recording fake in their place.
#include <cstdint>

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
};

IMacroRoutines& MacroRoutines();
// Tests replace the routines; nullptr restores the built-in ones.
void SetMacroRoutines(IMacroRoutines* routines);

}  // namespace nc
