#pragma once
// What the database server's units share: its own log line.
#include <functional>
#include <string>

namespace nc {

// Writes "DBServer: " and the text to the daily log and hands the stamped text to the display hook.
void DBServerLog(const std::string& text);
void SetDBServerLogHook(std::function<void(const std::string&)> hook);

}  // namespace nc
