#pragma once
// NCMacroHost: runs one macro of the home step by step and ends with an exit code (0 the run ended,
// step errors skipped included; 1 usage or a failed run; 3 the output file cannot be made). The
// database server starts it with the macro's ID and an output file, and stores the exit code and
// the output as the macro's last result; it stops a macro by ending the host's process group
// (SIGTERM keeps its default action). The output holds what the object model writes, then the
// collected step errors (or the one error that ended the run) and a line end.
//
// TMacroHost is the program's owner object: the registry of step extensions, the output and the
// clock of the model's waits. Everything runs on the main thread; a step blocks it as long as the
// step takes (the object model waits on the database server, a delay on the clock).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/HostOutput.h"
#include "macrohost/MacroExtensions.h"
#include "objectmodel/ModelCore.h"

namespace nc {

class TMacroMailSender;

// A pass of a macro that runs for ever in which no step succeeded (none, or all failed and were
// skipped) is followed by this pause, so that such a macro does not spin against the server. Other
// passes start at least [Macros] RunForeverPauseMs (100) after the one before.
inline constexpr int32_t IdlePassPauseMs = 1000;

// The six extensions in their order: "Corvalis.DoorLocks", "Intrusion", "Climate",
// "Notifications" (sending through mailSender), "Corvalis", "SonosPlayer.1".
void RegisterMacroExtensions(TMacroExtensionRegistry& registry, std::shared_ptr<TMacroMailSender> mailSender);

class TMacroHost {
public:
    // mailSender: where notification steps send (none: the object model's e-mail); clock: the
    // model's waits and the pause after an idle pass (none: the system's).
    explicit TMacroHost(std::shared_ptr<TMacroMailSender> mailSender = nullptr,
                        std::shared_ptr<TModelClock> clock = nullptr);
    TMacroHost(const TMacroHost&) = delete;
    TMacroHost& operator=(const TMacroHost&) = delete;

    // The program: argv as main received it; the exit code.
    int MacroHostMain(int argc, char** argv);

    // Runs the macro until a pass reads RunForever off; raises on a fatal error. Output: the step
    // errors collected (lines ending in CR LF).
    void RunMacro(int32_t MacroID, std::string& Output);

    // Creates or truncates the output file named on the command line; false on any error.
    bool OpenMacroLog();
    // To the output file, else the standard output, unbuffered; raises EOSError on a failed write.
    void WriteMacroLog(std::string_view text);
    void WriteMacroLogLine(std::string_view text);
    // What the object model's text output writes.
    void MacroHostWriteProc(const WideString& text);

    const TMacroExtensionRegistry& Registry() const { return registry_; }

private:
    TMacroExtensionRegistry registry_;
    std::shared_ptr<TModelClock> clock_;
    std::string logFileName_;
    THostOutput output_{"the macro's output"};
};

// A macro ID of the command line: decimal digits for 1 to 2147483647; false for anything else.
bool ParseMacroID(std::string_view text, int32_t& MacroID);

// main.
int MacroHostProgramMain(int argc, char** argv);

}  // namespace nc
