#pragma once
// Folders of the data folder that the data layer writes, each with a trailing "/". The scripts and
// pictures folders, which other programs use too, are foundation's (GetScriptsDir, GetImagesDir:
// foundation/ProgramEnvironment.h), as is the firmware folder (GetFirmwareDir: foundation/Setup.h).
#include <string>

#include "foundation/ProgramEnvironment.h"

namespace nc {

// The data folder's "Variables/" and "Logs/".
std::string GetVariablesDir();
std::string GetLogsDir();

}  // namespace nc
