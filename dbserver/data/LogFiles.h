#pragma once
// Read access to the daily log files of the data folder's Logs folder. A log file name must be a
// plain file name (no folder part, not "." or ".."); any other is refused with an exception.
#include <cstdint>
#include <string>
#include <vector>

namespace nc {

inline constexpr int32_t MaxLogReadLength = 16 * 1024 * 1024;

namespace data {

// The names of the "*.log" files, in the order the file system lists them.
std::vector<std::string> EnumerateLogFiles();
// The file's size (today's log for an empty name), at most 2147483647; -1 when it cannot be opened.
int32_t GetLogFileSize(const std::string& LogFile);
// Up to BufferLength bytes from byte FromPosition, at most MaxLogReadLength at once; empty when the
// file is not named or cannot be read, or the position lies beyond its end. Negative values are
// refused.
std::vector<uint8_t> GetLogFromPosition(const std::string& LogFile, int32_t FromPosition, int32_t BufferLength);

}  // namespace data
}  // namespace nc
