#include "dbserver/data/Macros.h"

#include "platform/Exception.h"

namespace nc {

namespace {

// Macros cannot run yet, so no trigger has anything to start.
class TBuiltInMacroRoutines final : public IMacroRoutines {
public:
    int32_t StartMacro(int32_t) override { throw Exception("Running macros is not available yet"); }
    void ProcessEndpointSwitchTriggers(int32_t, bool) override {}
    void ProcessLightLevelTriggers(int32_t, int32_t) override {}
    void ProcessDigitalInputOnTriggers(int32_t, int32_t) override {}
    void ProcessDigitalInputOffTriggers(int32_t, int32_t) override {}
    void ProcessPartitionStateTriggers(int32_t, int32_t) override {}
    void ProcessIASZoneTriggers(int32_t, bool) override {}
};

TBuiltInMacroRoutines g_builtIn;
IMacroRoutines* g_routines = &g_builtIn;

}  // namespace

IMacroRoutines& MacroRoutines() { return *g_routines; }
void SetMacroRoutines(IMacroRoutines* routines) { g_routines = routines ? routines : &g_builtIn; }

}  // namespace nc
