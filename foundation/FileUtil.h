#pragma once
// Files and paths: names split and joined, folders made, files read whole and replaced whole.
#include <sys/types.h>

#include <cstdint>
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
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& data);
bool ReadFileAnsi(const std::string& path, std::string& data);
// Both replace the file whole (ReplaceFileContent); false when it could not be written.
bool WriteBytesToFile(const std::string& path, const std::vector<uint8_t>& data);
bool WriteAnsiToFile(const std::string& path, const std::string& data);

// A file rewritten whole or not at all: the new content goes to a temporary file in the same folder,
// which Commit flushes and renames over the old one. Without Commit (a failed write, a full disk, an
// exception, the process killed) the temporary file goes and the old content stays: the file has no
// name until Commit where the file system allows it. A new file gets mode; a file that exists keeps
// its own. Raises EOSError.
class TFileReplacement {
public:
    TFileReplacement(std::string path, mode_t mode);
    ~TFileReplacement();
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;
    void Write(std::string_view data);
    // Starts writing the content to the disk without waiting for it: the Commits of several files
    // that started first then share the disk's time instead of waiting for it one after the other.
    void StartWriteback();
    // Makes the content durable; Commit then only moves the file into place. Several files synced
    // before any is moved share one journal commit.
    void Sync();
    void Commit();
    // Commit without the sync: the file replaces the old one whole, and a crash of the machine (not
    // of the program) may still find the old content, or none where there was no file.
    void MoveIntoPlace();

private:
    [[noreturn]] void fail(int error);
    std::string path_, tmp_;
    int fd_ = -1;
    bool synced_ = false;
};
void ReplaceFileContent(const std::string& path, std::string_view data, mode_t mode = 0640);
// Files replaced whose old content a thread of its own still has to free (tests).
size_t ReplacedFilesPending();

}  // namespace nc
