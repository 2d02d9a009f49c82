/*
 * Appends fixed folder names to GetDataDir(), which must itself end in a slash.
 */
#include "dbserver/data/DataFolders.h"

#include "foundation/ProgramEnvironment.h"

namespace nc {

std::string GetVariablesDir() { return GetDataDir() + "Variables/"; }
std::string GetLogsDir() { return GetDataDir() + "Logs/"; }

}  // namespace nc
