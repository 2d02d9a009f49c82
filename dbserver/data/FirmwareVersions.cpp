/*
 * Combines two sources for each device: the running version and progress from the ini section of
 * its address, and the latest version from the text that a firmware file carries behind a marker.
 * The device's model leads to that file in the firmware folder. An update request only writes a
 * flag to the same ini file.
 */
#include "dbserver/data/FirmwareVersions.h"

#include <algorithm>
#include <string_view>

#include "dbserver/data/DataFolders.h"
#include "dbserver/data/Devices.h"
#include "foundation/IniFile.h"
#include "foundation/SafePath.h"
#include "foundation/Setup.h"
#include "foundation/FileUtil.h"
#include "foundation/StringUtil.h"

namespace nc::data {

namespace {

constexpr std::string_view kVersionMarker = "$CV_APPVERSION=";

TIniFile appMgrIni() { return TIniFile(AppMgrIniPath()); }

std::string machineSection(const std::string& address) { return "Machine." + address; }

// The model's firmware file, "<model>.bin", else "<model>-WEB.bin"; a model that is no plain file
// name has none.
std::string firmwareVersionOfModel(const std::string& model) {
    // The first file that exists decides, even if no version can be read from it.
    for (const char* suffix : {".bin", "-WEB.bin"}) {
        std::string name = model + suffix;
        std::string path;
        if (!IsPlainFileName(name) || !ResolveUnder(GetFirmwareDir(), name, path)) return {};
        if (FileExists(path)) return ReadFirmwareFileVersion(path);
    }
    return {};
}

// Control characters and the space; the cast keeps bytes from 128 up, negative where char is
// signed, from counting as blank.
bool blank(char c) { return static_cast<unsigned char>(c) < 33; }

}  // namespace

std::string ReadFirmwareFileVersion(const std::string& FileName) {
    std::string data;
    if (!ReadFileAnsi(FileName, data)) return {};
    size_t start = data.find(kVersionMarker);
    if (start == std::string::npos) return {};
    start += kVersionMarker.size();
    // Ends at a second marker or, when find gives npos, at the end of the data. The text is then
    // cut at its first NUL and trimmed, so "$CV_APPVERSION= A,1.2 " yields "A,1.2".
    size_t end = std::min(data.find(kVersionMarker, start), data.size());
    std::string text = data.substr(start, end - start);
    text.resize(std::min(text.find('\0'), text.size()));
    size_t first = 0, last = text.size();
    while (first < last && blank(text[first])) ++first;
    while (last > first && blank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

std::vector<DB_FirmwareVersionEntry> GetDeviceFirmwareVersions() {
    TIniFile ini = appMgrIni();
    std::vector<DB_FirmwareVersionEntry> entries;
    for (const auto& device : GetDevices()) {
        std::string section = machineSection(device.Address);
        std::string appVersion = ini.ReadString(section, "AppVersion", "");
        if (appVersion.empty()) continue;
        DB_FirmwareVersionEntry entry;
        entry.DeviceID = device.DeviceID;
        entry.CurrentVersion = GetDelimitedField(appVersion, 2, ',');
        entry.LatestVersion = GetDelimitedField(firmwareVersionOfModel(device.DeviceModel), 2, ',');
        entry.UpgradeProgress = ini.ReadInteger(section, "Progress", 0);
        entries.push_back(std::move(entry));
    }
    return entries;
}

void ScheduleFirmwareUpdate(const std::string& Address) {
    TIniFile ini = appMgrIni();
    // Checked first so that a request adds no section for a device the file does not list.
    if (ini.SectionExists(machineSection(Address))) ini.WriteInteger(machineSection(Address), "Force", 1);
}

}  // namespace nc::data
