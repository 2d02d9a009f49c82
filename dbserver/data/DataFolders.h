#pragma once
// Folders of the installation that the data layer reads and writes besides the data folder. Each
// has a trailing "/"; an environment variable overrides it (tests, packaging), as NC_DATA_DIR does
// for the data folder. The scripts folder, which the script host reads too, is foundation's
// (GetScriptsDir, foundation/ProgramEnvironment.h).
#include <string>

#include "foundation/ProgramEnvironment.h"

namespace nc {

// "../Images/" from the program folder (NC_IMAGES_DIR): pictures of endpoints, labels and buttons.
std::string GetImagesDir();
// "../Server/" from the program folder (NC_SERVER_DIR): the firmware updater's AppMgr.ini and the
// firmware files.
std::string GetServerDir();
// The data folder's "Variables/" and "Logs/".
std::string GetVariablesDir();
std::string GetLogsDir();

}  // namespace nc
