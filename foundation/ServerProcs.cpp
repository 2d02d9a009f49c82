#include "foundation/ServerProcs.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <mutex>

#include <fmt/printf.h>

#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"

namespace nc {

namespace {
// Per process: one daily log, which every thread writes to (and the terminal, in desktop mode).
std::atomic<bool> g_echo{false};
std::mutex g_memoryLock;
std::string g_memory;
}  // namespace

void SetLogEcho(bool echo) { g_echo = echo; }

std::string GetLogFileNameOf(TDateTime date) { return GetDataDir() + "Logs/" + FormatCompactDate(date) + ".log"; }

std::string GetLogFileName() { return GetLogFileNameOf(NowLocal()); }

std::string EscapeLogText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if ((c < 0x20 && c != '\t') || c == 0x7F)
            out += fmt::sprintf("\\x%02X", c);
        else
            out += char(c);
    }
    return out;
}

void WriteLogLine(const std::string& text) {
    TDateTime now = NowLocal();
    std::string line = FormatTimestamp(now) + " " + EscapeLogText(text) + "\r\n";
    if (g_echo) std::fwrite(line.data(), 1, line.size() - 2, stdout), std::fputc('\n', stdout), std::fflush(stdout);
    std::string path = GetLogFileNameOf(now);
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0 && errno == ENOENT) {
        ForceDirectoryPath(GetDataDir() + "Logs");
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    }
    if (fd < 0) return;  // a log that cannot be written loses the line, never the caller's work
    // One write per line: O_APPEND writes of a regular file are not interleaved.
    ssize_t n;
    do n = write(fd, line.data(), line.size());
    while (n < 0 && errno == EINTR);
    close(fd);
}

void PurgeLogFiles(TDateTime fromDate, TDateTime beforeDate) {
    for (double day = std::floor(fromDate.Value); day < std::floor(beforeDate.Value); day += 1)
        unlink(GetLogFileNameOf(TDateTime(day)).c_str());
}

void AddLogLine(const std::string& text) {
    {
        std::lock_guard lock(g_memoryLock);
        if (!IsServiceProcess()) g_memory += FormatTimestamp(NowLocal()) + " " + text + "\r\n";
    }
    WriteLogLine(text);
}

std::string TakeLogText() {
    std::lock_guard lock(g_memoryLock);
    std::string text;
    text.swap(g_memory);
    return text;
}

}  // namespace nc
