#pragma once
// Files and paths: names split and joined, folders made, files read whole and replaced whole.
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nc {

std::string AddPathDelimiter(const std::string& path);
void SplitFileName(const std::string& path, std::string& folder, std::string& name, std::string& extension);
bool ForceDirectoryPath(const std::string& path);
bool IsDirectory(const std::string& path);
bool FileExists(const std::string& path);
int DeleteFilesByMask(const std::string& maskPath);
int64_t GetFileSize64(const std::string& path);
// False, with errno telling why (ENOENT for a missing file), when the file could not be read whole.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& data);
bool ReadFileAnsi(const std::string& path, std::string& data);
// Both replace the file whole (ReplaceFileContent); false when it could not be written.
bool WriteBytesToFile(const std::string& path, const std::vector<uint8_t>& data);
bool WriteAnsiToFile(const std::string& path, const std::string& data);

// A file rewritten whole or not at all: the new content goes to a temporary file in the same folder,
// which Commit flushes and renames over the old one. Without Commit (a failed write, a full disk, an
// exception, the process killed) the temporary file goes and the old content stays: the file has no
// name until Commit where the file system allows it. A new file gets mode; a file that exists keeps
// its own, and, replaced by root, its owner and group, unless the new file is to be the writer's
// (TOwner::Writer): then it is the writer's with mode, whatever stood there. Raises EOSError.
class TFileReplacement {
public:
    enum class TOwner { KeepOld, Writer };
    TFileReplacement(std::string path, mode_t mode, TOwner owner = TOwner::KeepOld);
    ~TFileReplacement();
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;
    void Write(std::string_view data);
    // Makes the content durable; Commit then only moves the file into place.
    void Sync();
    void Commit();
    // Commit without the sync: the file replaces the old one whole, and a crash of the machine (not
    // of the program) may still find the old content, or none where there was no file. Neither
    // syncs the folder, which a new name needs to survive such a crash (TFolderSync).
    void MoveIntoPlace();

private:
    [[noreturn]] void fail(int error);
    std::string path_, tmp_;
    int fd_ = -1;
    bool synced_ = false;
};
void ReplaceFileContent(const std::string& path, std::string_view data, mode_t mode = 0640);

// Makes what was written to a file durable (fdatasync), or the names in a folder (fsync); a path
// that is gone has nothing left to sync. Raises EOSError.
void SyncPath(const std::string& path);

// The names changed in one folder (a file moved into place, one removed) made durable by a sync of
// the folder, once for every change made before that sync began: threads that change names there
// at about the same time wait for one sync rather than each run their own. sync syncs the folder
// given (empty: SyncPath); what it raises fails every change it was to cover.
class TFolderSync {
public:
    explicit TFolderSync(std::string folder, std::function<void(const std::string& folder)> sync = {});
    TFolderSync(const TFolderSync&) = delete;
    TFolderSync& operator=(const TFolderSync&) = delete;
    const std::string& Folder() const { return folder_; }
    // Called once the change is made: returns when a sync begun after it has ended, and raises
    // that sync's failure (its message: every caller it covers raises one of its own). Any thread;
    // blocks the caller meanwhile.
    void AfterChange();
    // Callers waiting for a sync that another one runs (tests).
    size_t Waiting();

private:
    struct TRound {
        uint64_t covers = 0;  // the changes made before it began
        bool done = false;
        std::optional<std::string> failure;
    };
    const std::string folder_;
    const std::function<void(const std::string&)> sync_;
    std::mutex lock_;
    std::condition_variable ended_;
    uint64_t changes_ = 0;
    size_t waiting_ = 0;
    std::shared_ptr<TRound> running_;
    std::shared_ptr<TRound> lastDone_;
};
// Files replaced whose old content a thread of its own still has to free (tests).
size_t ReplacedFilesPending();

}  // namespace nc
