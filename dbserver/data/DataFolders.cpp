#include "dbserver/data/DataFolders.h"

#include "foundation/ProgramEnvironment.h"

namespace nc {

std::string GetImagesDir() { return GetInstallFolder("NC_IMAGES_DIR", "../Images/"); }
std::string GetServerDir() { return GetInstallFolder("NC_SERVER_DIR", "../Server/"); }
std::string GetVariablesDir() { return GetDataDir() + "Variables/"; }
std::string GetLogsDir() { return GetDataDir() + "Logs/"; }

}  // namespace nc
