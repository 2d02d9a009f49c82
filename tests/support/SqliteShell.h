#pragma once
// The sqlite3 shell as an outside reader of the databases: its output for dot-commands or statements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Process.h"

namespace nc::test {

inline TCaptureResult SqliteShell(const std::string& file, std::vector<std::string> commands) {
    std::vector<std::string> argv = {"/usr/bin/sqlite3", "-bail", file};
    argv.insert(argv.end(), commands.begin(), commands.end());
    return RunCapture(argv, 30000);
}

// The output of commands that must succeed.
inline std::string SqliteOutput(const std::string& file, std::vector<std::string> commands) {
    TCaptureResult r = SqliteShell(file, std::move(commands));
    EXPECT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

inline std::string SqliteDump(const std::string& file) { return SqliteOutput(file, {".dump"}); }

}  // namespace nc::test
