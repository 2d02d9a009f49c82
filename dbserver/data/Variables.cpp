#include "dbserver/data/Variables.h"

#include <unistd.h>

#include <cerrno>
#include <future>
#include <memory>

#include <fmt/printf.h>

#include "dbserver/data/DataFolders.h"
#include "dbserver/data/DataLayer.h"
#include "dbserver/data/Database.h"
#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "foundation/SafePath.h"
#include "foundation/WorkQueue.h"
#include "platform/Exception.h"
#include "platform/MainLoop.h"
#include "platform/SysUtils.h"

namespace nc::data {

namespace {

// Variables written side by side, each on a thread of its own; more only wait for the disk together.
constexpr size_t kWriters = 4;
// Changes waiting, of one variable or of all.
constexpr size_t kWaiting = 1024;

// The changes of the variables' files. Each runs on a queue of its own, keyed by the variable: one
// variable's changes one at a time and in the order they were asked for, different variables side
// by side, and the main loop hears when each has ended. With the database's commits durable, a
// change is durable too before it ends: the file synced before its move into place, and the folder
// synced after it, once for the changes made meanwhile.
struct TVariableFiles final : TDataPart {
    std::shared_ptr<TFolderSync> folder;
    std::unique_ptr<TWorkQueue> queue;

    ~TVariableFiles() override { queue.reset(); }  // the change under way ends first

    TWorkQueue& Queue() {
        if (!queue)
            queue = std::make_unique<TWorkQueue>(
                TWorkQueueOptions{.Name = "variables", .Threads = kWriters, .PerKey = kWaiting, .Total = kWaiting,
                                  .OnDemand = true},
                TMainLoop::main());
        return *queue;
    }
    std::shared_ptr<TFolderSync> FolderSync() {
        const std::string dir = GetVariablesDir();
        if (!folder || folder->Folder() != dir) {
            const TDataLayer* layer = &DataLayer();
            folder = std::make_shared<TFolderSync>(dir, [layer](const std::string& path) { layer->SyncFile(path); });
        }
        return folder;
    }
};

TVariableFiles& variableFiles() { return DataLayer().Part<TVariableFiles>(); }

std::string variableName(const std::string& VariableName) {
    std::string name = Trim(VariableName);
    if (!IsPlainFileName(name)) throw Exception(fmt::sprintf("Invalid variable name \"%s\"", VariableName));
    return name;
}

std::string variableFileName(const std::string& VariableName) {
    std::string folder = GetVariablesDir();
    if (!IsDirectory(folder)) ForceDirectoryPath(folder);  // one look where it is there, as it mostly is
    const std::string name = variableName(VariableName);
    std::string path;
    if (!ResolveUnder(folder, name + ".txt", path))
        throw Exception(fmt::sprintf("Invalid variable name \"%s\"", VariableName));
    return path;
}

using TChange = std::function<void()>;

// Runs change after the variable's earlier changes, off the main loop: in a shared call once its
// transaction has committed, and its caller hears when the change has ended. A burst of changes
// its client sent together waits behind those that clients send one at a time, rather than they
// behind it; a client's own calls never overtake each other this way, as the server takes a
// connection's next request once the replies before it are out. Outside a shared call (a call in
// process) the caller waits for the change; without a main loop (tools) it runs at once.
void changeVariable(const std::string& key, TChange change, TSharedCall* call) {
    if (!TMainLoop::main()) return change();
    if (call) {
        call->AtCommitThen([key, change, urgent = !call->SentTogether()](TAfterCommitDone finished) {
            TWork work;
            work.Key = key;
            work.Urgent = urgent;
            work.Run = change;
            work.Done = [finished](const TWorkResult& result) {
                finished(result.Ran ? result.Failure : std::make_exception_ptr(Exception("The variable was not changed")));
            };
            if (!variableFiles().Queue().Post(std::move(work)))
                finished(std::make_exception_ptr(Exception("Too many variable changes are waiting")));
        });
        return;
    }
    auto outcome = std::make_shared<std::promise<void>>();
    std::future<void> ended = outcome->get_future();
    TWork work;
    work.Key = key;
    work.Urgent = true;
    work.Run = [change, outcome] {
        try {
            change();
            outcome->set_value();
        } catch (...) {
            outcome->set_exception(std::current_exception());
        }
    };
    work.Dropped = [outcome] { outcome->set_exception(std::make_exception_ptr(Exception("The variable was not changed"))); };
    if (!variableFiles().Queue().Post(std::move(work))) throw Exception("Too many variable changes are waiting");
    ended.get();
}

// The folder sync that makes a change as durable as a commit of the database, or none.
std::shared_ptr<TFolderSync> durability() { return CommitsAreDurable() ? variableFiles().FolderSync() : nullptr; }

}  // namespace

bool VariableExists(const std::string& VariableName) { return FileExists(variableFileName(VariableName)); }

std::string VariableGetAsString(const std::string& VariableName) {
    std::string value;
    if (!ReadFileAnsi(variableFileName(VariableName), value)) throw Exception("Variable not present");
    return value;
}

void VariableSetAsString(const std::string& VariableName, const std::string& Value, TSharedCall* Call) {
    const std::string name = variableName(VariableName);
    changeVariable(name, [VariableName, name, Value, folder = durability()] {
        const std::string path = variableFileName(VariableName);
        try {
            TFileReplacement file(path, 0640);
            file.Write(Value);
            if (folder) file.Sync();
            file.MoveIntoPlace();
        } catch (const EOSError&) {
            throw Exception(fmt::sprintf("Could not write variable \"%s\": %s", name, SysErrorMessage(GetLastErrorCode())));
        }
        try {
            if (folder) folder->AfterChange();
        } catch (const std::exception& e) {
            throw Exception(fmt::sprintf("Could not write variable \"%s\": %s", name, e.what()));
        }
    }, Call);
}

void VariableDelete(const std::string& VariableName, TSharedCall* Call) {
    const std::string name = variableName(VariableName);
    changeVariable(name, [VariableName, name, folder = durability()] {
        if (unlink(variableFileName(VariableName).c_str()) != 0 || !folder) return;
        try {
            folder->AfterChange();
        } catch (const std::exception& e) {
            throw Exception(fmt::sprintf("Could not delete variable \"%s\": %s", name, e.what()));
        }
    }, Call);
}

}  // namespace nc::data
