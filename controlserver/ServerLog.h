#pragma once
// The device control server's log, its listener settings and the folder of its firmware files.
#include <cstdint>
#include <string>

namespace nc {

// A line of the daily log; in desktop mode also kept for the log display. Never raises.
void ServerLog(const std::string& Text);

inline constexpr uint16_t ControlServerPort = 9000;

// The program folder, where AppMgr.ini and the firmware images lie; NC_SERVER_DIR overrides it.
std::string FirmwareFolder();

}  // namespace nc
