#include "dbserver/data/Variables.h"

#include <unistd.h>

#include <fmt/printf.h>

#include "dbserver/data/DataFolders.h"
#include "foundation/SafePath.h"
#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace nc::data {

namespace {

std::string variableFileName(const std::string& variableName) {
    std::string name = Trim(variableName);
    std::string folder = GetVariablesDir();
    ForceDirectoryPath(folder);
    std::string path;
    if (!IsPlainFileName(name) || !ResolveUnder(folder, name + ".txt", path))
        throw Exception(fmt::sprintf("Invalid variable name \"%s\"", variableName));
    return path;
}

}  // namespace

bool VariableExists(const std::string& VariableName) { return FileExists(variableFileName(VariableName)); }

std::string VariableGetAsString(const std::string& VariableName) {
    std::string value;
    if (!ReadFileAnsi(variableFileName(VariableName), value)) throw Exception("Variable not present");
    return value;
}

void VariableSetAsString(const std::string& VariableName, const std::string& Value) {
    std::string path = variableFileName(VariableName);
    if (!WriteAnsiToFile(path, Value))
        throw Exception(fmt::sprintf("Could not write variable \"%s\": %s", Trim(VariableName),
                                     SysErrorMessage(GetLastErrorCode())));
}

void VariableDelete(const std::string& VariableName) { unlink(variableFileName(VariableName).c_str()); }

}  // namespace nc::data
