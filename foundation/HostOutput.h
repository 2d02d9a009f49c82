#pragma once
// The output of a host the database server starts for one job (the script and macro hosts): the
// file named on the host's command line, which the server reads when the host has ended, else the
// standard output. Every write goes out at once, so what was written before a crash or a kill is
// there. Used by the host's main thread (the script host's watchdog writes under the host's lock).
#include <string>
#include <string_view>

namespace nc {

class THostOutput {
public:
    // what: the output as failures name it ("the script's output").
    explicit THostOutput(std::string what) : what_(std::move(what)) {}
    ~THostOutput() { Close(); }
    THostOutput(const THostOutput&) = delete;
    THostOutput& operator=(const THostOutput&) = delete;

    // Creates or truncates the file (0600); false on any error.
    bool Open(const std::string& fileName);
    // All of text to the file, or to the standard output when none is open; raises EOSError
    // "Could not write <what>: <the system's text>".
    void Write(std::string_view text);
    void Close();

private:
    std::string what_;
    int fd_ = -1;
};

}  // namespace nc
