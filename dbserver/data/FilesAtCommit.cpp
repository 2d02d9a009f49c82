/*
 * Ties file changes to the database transaction by registering two closures with AtTransactionEnd,
 * one for the commit and one for the rollback. The closures hold their own paths, because they can
 * run after the caller's strings are gone.
 */
#include "dbserver/data/FilesAtCommit.h"

#include <fmt/printf.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <unistd.h>

#include "dbserver/Common.h"
#include "dbserver/data/Database.h"
#include "foundation/FileUtil.h"
#include "platform/Exception.h"
#include "platform/Random.h"

namespace nc {

void WriteFileAtCommit(const std::string& Path, const std::vector<uint8_t>& Content) {
    // What would stop the move into place fails the call now, while it can still be undone.
    if (IsDirectory(Path)) {
        errno = EISDIR;
        throw EOSError("Cannot write \"" + Path + "\": " + std::strerror(EISDIR));
    }
    const size_t slash = Path.rfind('/');
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    // The staged file shares the target's folder, so the later rename stays within one file
    // system: "Images/5.On.png" is staged as "Images/.staged-12345678-5.On.png", with random
    // digits.
    const std::string staged = Path.substr(0, nameAt) + ".staged-" + RandomDigits(8) + "-" + Path.substr(nameAt);
    ReplaceFileContent(staged, std::string_view(reinterpret_cast<const char*>(Content.data()), Content.size()));
    AtTransactionEnd(
        [staged, Path] {
            if (std::rename(staged.c_str(), Path.c_str()) == 0) return;
            // Kept before unlink, which may overwrite errno.
            const int error = errno;
            unlink(staged.c_str());
            DBServerLog(fmt::sprintf("Could not put the file \"%s\" in place: %s", Path, std::strerror(error)));
        },
        [staged] { unlink(staged.c_str()); });
}

void DeleteFilesAtCommit(const std::string& MaskPath) {
    // The mask is matched at the commit, so files that appear after this call go too.
    AtTransactionEnd([MaskPath] { DeleteFilesByMask(MaskPath); }, [] {});
}

void DeleteFilesAtCommit(std::vector<std::string> Paths) {
    AtTransactionEnd(
        [Paths = std::move(Paths)] {
            for (const std::string& path : Paths) unlink(path.c_str());
        },
        [] {});
}

}  // namespace nc
