#include "dbserver/data/DataFolders.h"

#include <cstdlib>

#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"

namespace nc {

namespace {
std::string folder(const char* variable, const char* besideProgram) {
    const char* env = std::getenv(variable);
    if (env && *env) return AddPathDelimiter(env);
    return GetProgramDir() + besideProgram;
}
}  // namespace

std::string GetImagesDir() { return folder("NC_IMAGES_DIR", "../Images/"); }
std::string GetServerDir() { return folder("NC_SERVER_DIR", "../Server/"); }
std::string GetScriptsDir() { return folder("NC_SCRIPTS_DIR", "../Scripts/"); }
std::string GetVariablesDir() { return GetDataDir() + "Variables/"; }
std::string GetLogsDir() { return GetDataDir() + "Logs/"; }

}  // namespace nc
