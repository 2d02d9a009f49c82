#pragma once
// The native step extension "Corvalis": scenes, scripts and macros, delays, switching, dimming and
// colour, closures, infra-red codes, enabling and stopping macros, plan label texts, the server log
// and the automatic switch-off timer. Each step is one or two calls on the run's root; a member that
// reports False fails the step with the step's own message. Runs on the host's thread; a delay, and
// a script or macro run with waiting, block it until they end.
#include "macrohost/MacroExtensions.h"

namespace nc {

class TServerMacroExtension_Corvalis final : public TServerMacroExtension {
public:
    static constexpr const char* Name = "Corvalis";
    using TServerMacroExtension::TServerMacroExtension;
    std::string ExtensionName() const override { return Name; }
    void RunStep(const DB_MacroStep& Step) override;
};

}  // namespace nc
