#pragma once
// The device control server's log and its listener settings.
#include <cstdint>
#include <functional>
#include <string>

namespace nc {

// A line of the daily log; in desktop mode also kept for the log display. Never raises.
void ServerLog(const std::string& Text);

// The log display's wake-up: called (from the thread that logs) when a line arrives while no
// earlier call is still unanswered; the display answers with LogTextTaken once it has taken the
// text. Set by the main window, cleared (nullptr) before it goes.
void SetServerLogListener(std::function<void()> Listener);
void LogTextTaken();

inline constexpr uint16_t ControlServerPort = 9000;

}  // namespace nc
