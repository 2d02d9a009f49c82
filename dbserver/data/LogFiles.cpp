/*
 * Lists the log files in the Logs folder and reads their size or a range of their bytes. The size
 * and read calls turn the client's name into a path through logFilePath, which throws for a name
 * it refuses, then hold the file in a TLogFile that closes it on every way out. Each call opens
 * the file afresh, so no position is kept between calls and the caller passes the next one.
 */
#include "dbserver/data/LogFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include <fmt/printf.h>

#include "dbserver/data/DataFolders.h"
#include "foundation/SafePath.h"
#include "foundation/ServerProcs.h"
#include "platform/Exception.h"

namespace nc::data {

namespace {

// The path of a log file named by a client; today's log for an empty name.
std::string logFilePath(const std::string& logFile) {
    if (logFile.empty()) return GetLogFileName();
    std::string path;
    if (!IsPlainFileName(logFile) || !ResolveUnder(GetLogsDir(), logFile, path))
        throw Exception(fmt::sprintf("Invalid log file name \"%s\"", logFile));
    return path;
}

// Logs are read while the logger appends to them; opening never waits for it.
class TLogFile {
public:
    explicit TLogFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~TLogFile() {
        if (fd_ >= 0) close(fd_);
    }
    // A copy would close the same descriptor a second time, perhaps after it had been reused for
    // another file.
    TLogFile(const TLogFile&) = delete;
    TLogFile& operator=(const TLogFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::vector<std::string> EnumerateLogFiles() {
    std::vector<std::string> names;
    DIR* dir = opendir(GetLogsDir().c_str());
    if (!dir) return names;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        // FNM_PERIOD keeps the star from matching a leading dot, so hidden names such as
        // ".old.log" are left out.
        if (fnmatch("*.log", name.c_str(), FNM_PERIOD) == 0) names.push_back(name);
    }
    closedir(dir);
    return names;
}

int32_t GetLogFileSize(const std::string& LogFile) {
    TLogFile file(logFilePath(LogFile));
    struct stat st {};
    if (file.fd() < 0 || fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return int32_t(std::min<off_t>(st.st_size, INT32_MAX));
}

std::vector<uint8_t> GetLogFromPosition(const std::string& LogFile, int32_t FromPosition, int32_t BufferLength) {
    if (FromPosition < 0 || BufferLength < 0)
        throw Exception(fmt::sprintf("Invalid log position %d or length %d", FromPosition, BufferLength));
    // Only the size falls back to today's log: a read names its file.
    std::vector<uint8_t> data;
    if (BufferLength == 0 || LogFile.empty()) return data;
    TLogFile file(logFilePath(LogFile));
    struct stat st {};
    if (file.fd() < 0 || fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return data;
    // The cap applies before the buffer is allocated, so a huge BufferLength cannot claim more
    // than MaxLogReadLength.
    data.resize(size_t(std::min(BufferLength, MaxLogReadLength)));
    size_t done = 0;
    while (done < data.size()) {
        // One pread may return fewer bytes than asked, so the loop goes on behind those already
        // read. Widening both parts to off_t first keeps their sum from overflowing 32 bits.
        ssize_t n = pread(file.fd(), data.data() + done, data.size() - done, off_t(FromPosition) + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        // A failure part way drops the bytes already read instead of returning a shortened block.
        if (n < 0) return {};
        if (n == 0) break;
        done += size_t(n);
    }
    data.resize(done);
    return data;
}

}  // namespace nc::data
