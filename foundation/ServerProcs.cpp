#include "foundation/ServerProcs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include <fmt/printf.h>

#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"

namespace nc {

namespace {
// Per process: one daily log, which every thread writes to (and the terminal, in desktop mode).
std::atomic<bool> g_echo{false};
std::mutex g_memoryLock;
std::string g_memory;

// Today's log file, kept open between lines: an interface logs every packet, and opening the file
// for each line cost more than the line. Another day's name, a file removed under us or a failed
// write opens the file again.
struct TLogFile {
    std::mutex lock;
    std::string path;
    int fd = -1;
    std::string failed;  // the file that could not be opened, told once to the system log

    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        path.clear();
    }
    bool open(const std::string& name) {
        close();
        fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
        if (fd < 0 && errno == ENOENT) {
            ForceDirectoryPath(GetDataDir() + "Logs");
            fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
        }
        if (fd >= 0) {
            path = name;
            failed.clear();
        } else if (failed != name) {
            // Lost lines are said once, where the person looks when the log stays empty.
            failed = name;
            LogError("The daily log \"" + name + "\" cannot be written: " + std::strerror(errno) +
                     "; its lines are lost until it can");
        }
        return fd >= 0;
    }
    bool current(const std::string& name) {
        struct stat st {};
        return fd >= 0 && path == name && fstat(fd, &st) == 0 && st.st_nlink > 0;
    }
    bool write(const std::string& line) {
        ssize_t n;
        do n = ::write(fd, line.data(), line.size());
        while (n < 0 && errno == EINTR);
        return n >= 0;  // a short write (a full disk) is not repeated: half a line twice is worse
    }
};
TLogFile g_logFile;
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

namespace {
// The escaped text, cut at MaxLogLineText with its marker. Only the part that can stay is escaped,
// and the rest of a character cut there: the cut goes back to its first byte.
std::string boundedLogText(const std::string& text) {
    constexpr size_t window = MaxLogLineText + 4;
    std::string escaped = EscapeLogText(text.size() > window ? text.substr(0, window) : text);
    if (escaped.size() <= MaxLogLineText) return escaped;
    size_t cut = MaxLogLineText;
    while (cut > 0 && (uint8_t(escaped[cut]) & 0xC0) == 0x80) --cut;
    escaped.resize(cut);
    return escaped + fmt::sprintf(" [cut: %d bytes in all]", text.size());
}
}  // namespace

void WriteLogLine(const std::string& text) {
    TDateTime now = NowLocal();
    std::string line = FormatTimestamp(now) + " " + boundedLogText(text) + "\r\n";
    if (g_echo) std::fwrite(line.data(), 1, line.size() - 2, stdout), std::fputc('\n', stdout), std::fflush(stdout);
    const std::string path = GetLogFileNameOf(now);
    std::lock_guard lock(g_logFile.lock);
    // A log that cannot be written loses the line, never the caller's work. One write per line:
    // O_APPEND writes of a regular file are not interleaved, whichever process makes them.
    if (!g_logFile.current(path) && !g_logFile.open(path)) return;
    if (!g_logFile.write(line) && g_logFile.open(path)) g_logFile.write(line);
}

void PurgeLogFiles(TDateTime beforeDate) {
    // "yyyymmdd" names compare as their dates do.
    const std::string before = FormatCompactDate(beforeDate);
    const std::string folder = GetDataDir() + "Logs/";
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return;
    std::vector<std::string> old;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name.size() == 12 && name.substr(8) == ".log" &&
            name.substr(0, 8).find_first_not_of("0123456789") == std::string_view::npos && name.substr(0, 8) < before)
            old.emplace_back(name);
    }
    for (const std::string& name : old) unlink((folder + name).c_str());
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
