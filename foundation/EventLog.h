#pragma once
// Service events, written to the system log under the program's event source.
#include <cstdint>
#include <string>
#include <vector>

namespace nc {

// "WLB-" and the upper-cased application name until a service program sets its service name.
std::string GetEventSourceName();
void SetEventSourceName(const std::string& name);

// The system log needs no registration; these keep their callers' flow and report success.
bool RegisterEventLogSource();
bool UnregisterEventLogSource();

// On (a program in the foreground), every event is shown on the standard output as well.
void SetEventEcho(bool echo);

// Types: 0 error, 1 warning, 2 information, 3 audit success, 4 audit failure; others count as error.
bool WriteEventLog(int type, const std::string& text);
bool WriteEventLogData(int type, const std::string& text, const std::vector<uint8_t>& data);
void LogError(const std::string& text);

}  // namespace nc
