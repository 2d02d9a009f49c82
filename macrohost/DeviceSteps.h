#pragma once
// The step extensions of special endpoints: door locks and access-control users
// ("Corvalis.DoorLocks"), alarm partitions ("Intrusion") and thermostats ("Climate"). Lock, unlock,
// arm and disarm count as done whatever the device answered; only an error the object model raises
// fails them. A climate step may skip a change already in force and note that in the server log.
// Run on the host's thread.
#include "macrohost/MacroExtensions.h"

namespace nc {

class TServerMacroExtension_DoorLocks final : public TServerMacroExtension {
public:
    static constexpr const char* Name = "Corvalis.DoorLocks";
    using TServerMacroExtension::TServerMacroExtension;
    std::string ExtensionName() const override { return Name; }
    void RunStep(const DB_MacroStep& Step) override;
};

// The PIN of a step goes to the alarm's control command and nowhere else.
class TServerMacroExtension_Intrusion final : public TServerMacroExtension {
public:
    static constexpr const char* Name = "Intrusion";
    using TServerMacroExtension::TServerMacroExtension;
    std::string ExtensionName() const override { return Name; }
    void RunStep(const DB_MacroStep& Step) override;
};

class TServerMacroExtension_Climate final : public TServerMacroExtension {
public:
    static constexpr const char* Name = "Climate";
    using TServerMacroExtension::TServerMacroExtension;
    std::string ExtensionName() const override { return Name; }
    void RunStep(const DB_MacroStep& Step) override;
};

}  // namespace nc
