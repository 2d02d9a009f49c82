#include "dbserver/data/Variables.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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

// Variables written side by side. Changes that wait for the disk (synced) take every thread; those
// that only take CPU take two: more only queue for their folder's lock and take CPUs from the reads.
constexpr size_t kWriters = 4;
constexpr size_t kUnsyncedWriters = 2;
constexpr size_t kUnsyncedShare = 1;  // TWork::Share of those
// Changes waiting or under way in all; of them, places only the suite's own programs take, and
// what one variable and one outside client may hold. A change that finds no room waits for it,
// and so does its connection, which reads nothing more meanwhile (it has one change at a time):
// a client that floods is slowed, and another's change finds room. Beyond those that wait for
// room (connections its client left behind), a change is refused.
constexpr size_t kWaiting = 1024;
constexpr size_t kReserve = 256;
constexpr size_t kPerVariable = 64;
constexpr size_t kPerClient = 64;
constexpr size_t kWaitingForRoom = 4096;

// The changes of the variables' files. Each runs on a queue of its own, keyed by the variable: one
// variable's changes one at a time and in the order they were asked for, different variables side
// by side; whoever asked hears on the queue's thread when its change has ended. With the
// database's commits durable, a change is durable too before it ends: the file synced before its
// move into place, and the folder synced after it, once for the changes made meanwhile. Changes
// are asked for on request threads and the main loop alike.
struct TVariableFiles final : TDataPart {
    ~TVariableFiles() override { queue.reset(); }  // the change under way ends first

    TWorkQueue& Queue() {
        std::lock_guard guard(lock);
        if (!queue)
            queue = std::make_unique<TWorkQueue>(TWorkQueueOptions{
                .Name = "variables", .Threads = kWriters, .PerKey = kPerVariable, .Total = kWaiting,
                .Reserve = kReserve, .MaxWaitingForRoom = kWaitingForRoom,
                .Shares = {{.Running = kUnsyncedWriters, .Waiting = kWaiting}},
                .NamedShare = {.Running = kWriters, .Waiting = kPerClient, .Held = kPerClient}, .OnDemand = true});
        return *queue;
    }
    std::shared_ptr<TFolderSync> FolderSync() {
        const std::string dir = GetVariablesDir();
        std::lock_guard guard(lock);
        if (!folder || folder->Folder() != dir) {
            const TDataLayer* layer = &DataLayer();
            folder = std::make_shared<TFolderSync>(dir, [layer](const std::string& path) { layer->SyncFile(path); });
        }
        return folder;
    }

private:
    std::mutex lock;
    std::shared_ptr<TFolderSync> folder;
    std::unique_ptr<TWorkQueue> queue;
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

// Runs change after the variable's earlier changes, off the calling thread: with done, which hears
// when it has ended, the call returns at once; without, the caller waits for the change. The
// suite's own changes go before the outside clients' that wait, and take places of their own. A
// synced change waits for the disk and may take any thread. Without a main loop (tools) it runs at
// once.
void changeVariable(const std::string& key, bool synced, TChange change, TChangeDone done, const TChangeBy& by) {
    if (!TMainLoop::main()) {
        if (!done) return change();
        std::exception_ptr failure;
        try {
            change();
        } catch (...) {
            failure = std::current_exception();
        }
        return done(failure);
    }
    // A caller that waits hears of a failure as its text and raises its own: the queue's worker
    // keeps the failure it carried until after done, and may let go of it last.
    struct TEnded {
        std::mutex lock;
        std::condition_variable changed;
        bool ended = false;
        std::optional<std::string> failure;
    };
    std::shared_ptr<TEnded> ended;
    if (!done) {
        ended = std::make_shared<TEnded>();
        done = [ended](std::exception_ptr failure) {
            std::lock_guard lock(ended->lock);
            if (failure) ended->failure = FailureMessage(failure);
            ended->ended = true;
            ended->changed.notify_all();
        };
    }
    TWork work;
    work.Key = key;
    work.Share = synced ? 0 : kUnsyncedShare;
    work.ShareName = by.Client();
    work.Privileged = by.IsSuite();
    work.WaitForRoom = true;
    work.Run = std::move(change);
    work.Done = [done](const TWorkResult& result) {
        done(result.Ran ? result.Failure : std::make_exception_ptr(Exception("The variable was not changed")));
    };
    work.Dropped = [done] { done(std::make_exception_ptr(Exception("The variable was not changed"))); };
    if (!variableFiles().Queue().Post(std::move(work))) {
        const char* const full = "Too many variable changes are waiting";
        if (!ended) return done(std::make_exception_ptr(Exception(full)));
        throw Exception(full);
    }
    if (!ended) return;
    std::unique_lock lock(ended->lock);
    ended->changed.wait(lock, [&] { return ended->ended; });
    if (ended->failure) throw Exception(*ended->failure);
}

// The folder sync that makes a change as durable as a commit of the database, or none.
std::shared_ptr<TFolderSync> durability() { return CommitsAreDurable() ? variableFiles().FolderSync() : nullptr; }

}  // namespace

bool VariableExists(const std::string& VariableName) { return FileExists(variableFileName(VariableName)); }

std::string VariableGetAsString(const std::string& VariableName) {
    std::string value;
    if (ReadFileAnsi(variableFileName(VariableName), value)) return value;
    // A variable that is there but cannot be read is no missing one.
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) throw Exception("Variable not present");
    throw EOSError(fmt::sprintf("Cannot read variable \"%s\": %s", variableName(VariableName), std::strerror(error)));
}

void VariableSetAsString(const std::string& VariableName, const std::string& Value, TChangeDone Done, TChangeBy By) {
    const std::string name = variableName(VariableName);
    std::shared_ptr<TFolderSync> folder = durability();
    changeVariable(name, folder != nullptr, [VariableName, name, Value, folder] {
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
    }, std::move(Done), By);
}

void VariableDelete(const std::string& VariableName, TChangeDone Done, TChangeBy By) {
    const std::string name = variableName(VariableName);
    std::shared_ptr<TFolderSync> folder = durability();
    changeVariable(name, folder != nullptr, [VariableName, name, folder] {
        const std::string path = variableFileName(VariableName);
        if (unlink(path.c_str()) != 0) {
            // Only a file that is not there is gone already (a read-only folder says so even then).
            const int error = errno;
            struct stat left {};
            if (error == ENOENT || (lstat(path.c_str(), &left) != 0 && errno == ENOENT)) return;
            throw Exception(fmt::sprintf("Could not delete variable \"%s\": %s", name, SysErrorMessage(error)));
        }
        if (!folder) return;
        try {
            folder->AfterChange();
        } catch (const std::exception& e) {
            throw Exception(fmt::sprintf("Could not delete variable \"%s\": %s", name, e.what()));
        }
    }, std::move(Done), By);
}

void VariableSetAsString(const std::string& VariableName, const std::string& Value) {
    VariableSetAsString(VariableName, Value, nullptr, TChangeBy::Suite());
}

void VariableDelete(const std::string& VariableName) { VariableDelete(VariableName, nullptr, TChangeBy::Suite()); }

}  // namespace nc::data
