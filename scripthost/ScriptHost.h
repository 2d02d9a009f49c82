#pragma once
// NCScriptHost: runs one user script file against the object model and ends with an exit code
// (0 the script's Main ran to its end; 1 usage or an error; 2 no such script file; 3 the output
// file cannot be made). What the script writes through the object model, and the one line of an
// error ("Line: %d, Char: %d: %s"), go to the output file named on the command line, else to the
// standard output.
//
// TScriptHost is the program's owner object. The script runs on the main thread; a watchdog thread
// (when [Scripts] MaxRunSeconds is above 0) interrupts every script (machine or .js heap) at the limit, and ends
// the process itself when the script is still stuck in a host call 2 s later. The output is shared
// with the watchdog under one lock. SIGTERM keeps its default action: the server's stop ends the
// host at once.
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/HostOutput.h"
#include "platform/automation/WideString.h"

namespace nc {

// The server reads the first 1 MiB of the output; the script's own text stops short of it so that
// the final line always fits.
inline constexpr size_t kMaxFinalLineBytes = 4096;
inline constexpr size_t kMaxScriptOutputBytes = (size_t(1) << 20) - kMaxFinalLineBytes;
// How long a script interrupted at its limit may take to end before the host exits on its own.
inline constexpr int kAbortGraceMs = 2000;

class TScriptHost {
public:
    TScriptHost() = default;
    TScriptHost(const TScriptHost&) = delete;
    TScriptHost& operator=(const TScriptHost&) = delete;

    // The program: argv as main received it; the exit code.
    int ScriptHostMain(int argc, char** argv);

    // Creates or truncates the output file; false on any error.
    bool OpenHostLog();
    // To the output file (standard output without one), unbuffered; raises EOSError on a failed write.
    void WriteHostLog(std::string_view text);
    void WriteHostLogLine(std::string_view text);
    // What the object model's text output writes: the script's text, up to kMaxScriptOutputBytes
    // in all, the rest dropped.
    void ScriptHostWriteProc(const WideString& text);
    // Loads, prepares and runs the script; an error becomes "Line: %d, Char: %d: %s".
    void RunScriptFile();

    // Fills the limits below from the settings once the output is open; what it raises is the
    // run's output and exit code 1.
    std::function<void(TScriptHost&)> ReadLimits;
    // Setting [Scripts] MaxRunSeconds; 0: no limit.
    int MaxRunSeconds = 0;
    // Setting [Scripts] JSHeapLimitMB: the bound of a .js script's heap.
    int JSHeapLimitMB = 256;
    // Setting [Scripts] MemoryLimitMB: the bound of the host's address space (0: none), set before the
    // script is loaded; an allocation beyond it fails the script with "Out of memory" at its line.
    int MemoryLimitMB = 0;

private:
    void writeLocked(std::string_view text);
    // The watchdog's last word when the script does not end: the final line, and exit code 1.
    [[noreturn]] void giveUp();

    std::string scriptFileName_, logFileName_;
    THostOutput output_{"the script's output"};
    std::mutex outputLock_;
    size_t scriptOutput_ = 0;
};

// The final line of an error: line + 1, and the position as the engine counts it (a native
// script's column is 1-based already, an Active Scripting engine's position 0-based).
std::string FormatScriptError(const std::string& message);

// main: the host with the setting of the run's time limit.
int ScriptHostProgramMain(int argc, char** argv);

}  // namespace nc
