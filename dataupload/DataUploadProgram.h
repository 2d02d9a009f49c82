#pragma once
// The data upload program's entry: its command line, the temporary token on standard input, one
// run at a time, and its exit status (0 when the run completed, 1 on usage or failure). A failure
// prints the exception's class, ": " and its message, and writes "Data upload failed: " and the
// message to the daily log; no token ever shows in either. Runs on the program's only thread, which
// waits on the lock of another run, then on the services.
#include <iosfwd>
#include <string>
#include <vector>

#include "dataupload/DataUpload.h"

namespace nc {

// A token on standard input is one line of at most this many bytes.
inline constexpr size_t kMaxTokenLineBytes = 4096;
// How long a run with a token waits for another run to end.
inline constexpr int kTokenRunLockWaitMs = 5 * 60 * 1000;

// Reads the first line from fd (up to its line feed or the end of input), without the line end.
// False, with the reason, when the line is longer than kMaxTokenLineBytes or fd cannot be read.
bool ReadTokenLine(int fd, std::string& line, std::string& error);

struct TDataUploadProgramIO {
    int stdinFd = 0;
    std::ostream* out = nullptr;  // progress; nullptr: std::cout
    std::ostream* err = nullptr;  // usage and failures; nullptr: std::cerr
    TCloudEndpoints endpoints;
    int lockWaitMs = kTokenRunLockWaitMs;
};

// args without the program's name: none, or "-tokenstdin" ("/" or "-", any case).
int DataUploadProgram(const std::vector<std::string>& args, const TDataUploadProgramIO& io = {});
int DataUploadProgramMain(int argc, char** argv);

}  // namespace nc
