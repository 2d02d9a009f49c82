#pragma once
// The firmware versions of the maker's networked devices as the outside firmware updater records them
// in its AppMgr.ini (section "Machine." + device address), and the request for an update.
#include <string>
#include <vector>

#include "model/generated/Records.h"

namespace nc::data {

// The devices that have an "AppVersion" entry, in device order: the version they run, the version of
// their model's firmware file and the update's progress.
std::vector<DB_FirmwareVersionEntry> GetDeviceFirmwareVersions();
// Sets "Force" = 1 in the device's section when the updater knows the device.
void ScheduleFirmwareUpdate(const std::string& Address);

// The version text after the marker "$CV_APPVERSION=" in a firmware file; empty without file or marker.
std::string ReadFirmwareFileVersion(const std::string& FileName);

}  // namespace nc::data
