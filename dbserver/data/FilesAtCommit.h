#pragma once
// Files that show what rows hold (plan object labels, endpoint pictures) change with the
// transaction that changes the rows. New content is written at once beside its place, under a name
// that no file mask of ours matches, and moved into place when the transaction commits; a rollback
// removes it and keeps what was there. Deletions wait for the commit as well. Outside a transaction
// both act at once. Main thread, like the rest of the data layer.
#include <cstdint>
#include <string>
#include <vector>

namespace nc {

// Raises (EOSError) when the content cannot be written.
void WriteFileAtCommit(const std::string& Path, const std::vector<uint8_t>& Content);
// Every file that matches the mask (DeleteFilesByMask), which lists the folder.
void DeleteFilesAtCommit(const std::string& MaskPath);
// The files of these names, where they exist.
void DeleteFilesAtCommit(std::vector<std::string> Paths);

}  // namespace nc
