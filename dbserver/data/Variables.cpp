#include "dbserver/data/Variables.h"

#include <unistd.h>

#include <memory>

#include <fmt/printf.h>

#include "dbserver/data/DataFolders.h"
#include "dbserver/data/Database.h"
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
    if (!IsDirectory(folder)) ForceDirectoryPath(folder);  // one look where it is there, as it mostly is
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
    const std::string path = variableFileName(VariableName);
    auto fail = [name = Trim(VariableName)] {
        return Exception(fmt::sprintf("Could not write variable \"%s\": %s", name, SysErrorMessage(GetLastErrorCode())));
    };
    // The content is written here; its sync and its move into place wait for the commit that the
    // call shares, so that a burst of writes is synced together off the main loop.
    std::shared_ptr<TFileReplacement> file;
    try {
        file = std::make_shared<TFileReplacement>(path, 0640);
        file->Write(Value);
    } catch (const EOSError&) {
        throw fail();
    }
    auto failing = [fail](const std::function<void()>& step) {
        try {
            step();
        } catch (const EOSError&) {
            throw fail();
        }
    };
    // As durable as the database: without [DB Server] Synchronous its commits wait for no disk
    // either, and the file is only moved into place (whole, never half written).
    if (InSharedCallWithoutSync()) {
        AtSharedCommit([file, failing] { failing([&] { file->MoveIntoPlace(); }); });
        return;
    }
    AtSharedCommitDurable([file, failing] { failing([&] { file->Commit(); }); },
                          [file] { file->StartWriteback(); },
                          [file, failing] { failing([&] { file->Sync(); }); });
}

void VariableDelete(const std::string& VariableName) { unlink(variableFileName(VariableName).c_str()); }

}  // namespace nc::data
