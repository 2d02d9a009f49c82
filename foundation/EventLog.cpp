/*
 * Sends events to the system log under one source name per process, and to the standard output
 * while echo is on. LogError and WriteEventLog both end in WriteEventLogData, which picks the
 * level, appends the data and fetches the name. The name is guarded by a mutex, while the echo
 * flag is atomic and read without it.
 */
#include "foundation/EventLog.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "foundation/ByteUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "platform/DateTime.h"
#include "platform/SysLog.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {
// Per process: the system log names the program, whichever part writes.
std::mutex g_lock;
std::string g_source;
std::atomic<bool> g_echo{false};
}  // namespace

void SetEventEcho(bool echo) { g_echo = echo; }

std::string GetEventSourceName() {
    std::lock_guard lock(g_lock);
    // The default is built on first use, and again after the name has been set to an empty string.
    if (g_source.empty()) g_source = "WLB-" + UpperCase(GetAppName());
    return g_source;
}

void SetEventSourceName(const std::string& name) {
    std::lock_guard lock(g_lock);
    g_source = name;
}

bool RegisterEventLogSource() { return !Trim(GetEventSourceName()).empty(); }
bool UnregisterEventLogSource() { return !Trim(GetEventSourceName()).empty(); }

bool WriteEventLog(int type, const std::string& text) { return WriteEventLogData(type, text, {}); }

bool WriteEventLogData(int type, const std::string& text, const std::vector<uint8_t>& data) {
    TSysLogLevel level = type == 1 ? TSysLogLevel::Warning
                         : (type == 2 || type == 3) ? TSysLogLevel::Information
                                                    : TSysLogLevel::Error;
    std::string entry = text;
    // Bytes 0x12 0x34 are appended as " [1234]".
    if (!data.empty()) entry += " [" + BytesToHex(data) + "]";
    SysLogWrite(GetEventSourceName(), level, entry);
    if (g_echo) {
        const std::string line = FormatTimestamp(NowLocal()) + " " + entry + "\n";
        // The line goes out in one call, so that events from several threads do not mix within a
        // line.
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    return true;
}

void LogError(const std::string& text) { WriteEventLog(0, text); }

}  // namespace nc
