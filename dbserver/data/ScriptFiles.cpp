/*
 * Stores, reads, lists, deletes and starts the user scripts of one folder tree, under names that
 * clients supply. A name becomes a path through ResolveScriptPath, which checks the text of the
 * name first and then has ResolveUnder tie it to the scripts folder. Before a companion is read or
 * a script is stored, checkedFile also looks at what already lies at the path. Nothing is cached
 * here, so each call asks the file system again; runs in progress belong to ScriptProcesses, under
 * the handle that StartScript returns.
 */
#include "dbserver/data/ScriptFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/printf.h>

#include "dbserver/data/DataFolders.h"
#include "dbserver/data/ScriptProcesses.h"
#include "foundation/SafePath.h"
#include "foundation/FileUtil.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace nc::data {

namespace {

[[noreturn]] void raiseRelative() { throw Exception("Script file names cannot contain relative paths"); }

std::string scriptsRoot() {
    std::string root = GetScriptsDir();
    ForceDirectoryPath(root);
    return root;
}

// The companion file: the script's name with the extension ".externalscripts".
std::string companionPath(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    // Only a dot after the last slash starts an extension: "a/run.vbs" gives
    // "a/run.externalscripts", while "lib.v2/run" keeps its folder name and gives
    // "lib.v2/run.externalscripts".
    std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
    return stem + ".externalscripts";
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a regular file counts as one.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The whole file, or the errno of the failure.
int writeFile(const std::string& path, const void* data, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    const char* p = static_cast<const char*>(data);
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; a call
    // interrupted by a signal is simply repeated.
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close may change errno.
            int error = errno;
            close(fd);
            return error;
        }
        p += n;
        size -= size_t(n);
    }
    // Some file systems report a failed write only at close, so its result counts too.
    return close(fd) == 0 ? 0 : errno;
}

// Appends each folder before its subfolders: "a" holding "b" gives "a", then "a\b". A folder that
// cannot be opened adds nothing, and the order among siblings is that of readdir.
void listFolders(const std::string& dir, const std::string& prefix, std::vector<std::string>& out) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // lstat: a link is never followed out of the scripts folder.
        if (lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) names.push_back(name);
    }
    // The names are gathered and the folder closed before the descent, so the recursion holds one
    // open folder at a time, however deep the tree is.
    closedir(d);
    for (const auto& name : names) {
        out.push_back(prefix + name);
        listFolders(dir + "/" + name, prefix + name + "\\", out);
    }
}

bool hasControlCharacter(const std::string& text) {
    // The cast keeps bytes from 0x80 up, as in UTF-8 letters, from counting as negative and so as
    // control characters where char is signed.
    return std::any_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x20 || c == 0x7F; });
}

// The name with "/" between folders, refused when it starts with "." or a separator or holds "..",
// or holds a control character (a name with a line break would make listings and log lines that lie).
std::string checkedName(const std::string& ScriptFileName) {
    if (hasControlCharacter(ScriptFileName)) throw Exception("Script and folder names cannot contain control characters");
    std::string name = ScriptFileName;
    std::replace(name.begin(), name.end(), '\\', '/');
    // ".." is refused anywhere in the name, not just as a whole folder level, so "a..b.vbs" is
    // turned down too.
    if (name.empty() || name.front() == '.' || name.front() == '/' || name.find("..") != std::string::npos)
        raiseRelative();
    return name;
}

// A file of the scripts folder that is read or written (a script, its companion): below the folder,
// and where something is there already, a file that leads nowhere else. A link whose target is
// missing would have a write create the target, wherever it lies.
std::string checkedFile(const std::string& name, const std::string& shownName) {
    std::string path;
    if (!ResolveUnder(scriptsRoot(), name, path)) raiseRelative();
    struct stat link {};
    // lstat sees the link itself, so failure here means that nothing usable is at the path, the
    // normal case for a new script. The stat below follows the link and fails when its target is
    // missing.
    if (lstat(path.c_str(), &link) != 0) return path;
    struct stat target {};
    if (stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode))
        throw Exception(fmt::sprintf("\"%s\" is not a script file", shownName));
    return path;
}

}  // namespace

std::string ResolveScriptPath(const std::string& ScriptFileName) {
    const std::string name = checkedName(ScriptFileName);
    std::string path;
    if (!ResolveUnder(scriptsRoot(), name, path)) raiseRelative();
    return path;
}

uint32_t StartScript(const std::string& ScriptFile) {
    // The path is resolved before the file is looked for, so a refused name raises the
    // relative-path error and not "File not found".
    std::string path = ResolveScriptPath(ScriptFile);
    if (!isRegularFile(path)) throw Exception(fmt::sprintf("File not found: \"%s\"", ScriptFile));
    return ScriptProcesses().LaunchScriptHost(path);
}

// False means still running. An unknown handle counts as finished without success, so a client
// that polls it comes to an end.
bool ScriptFinished(uint32_t ScriptHandle, bool& Success, std::string& ErrorMessage) {
    return ScriptProcesses().ScriptFinished(ScriptHandle, Success, ErrorMessage);
}

std::vector<std::string> EnumerateScriptFolders() {
    std::vector<std::string> folders;
    std::string root = scriptsRoot();
    // listFolders puts its own "/" between folder and name.
    if (!root.empty() && root.back() == '/') root.pop_back();
    listFolders(root, "", folders);
    return folders;
}

std::vector<std::string> EnumerateScriptFiles(const std::string& Path) {
    // The empty path stands for the scripts folder itself; ResolveScriptPath would refuse it as a
    // name.
    const std::string dir = Path.empty() ? scriptsRoot() : ResolveScriptPath(Path);
    std::vector<std::string> files;
    DIR* d = opendir(dir.c_str());
    if (!d) return files;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        auto dot = name.rfind('.');
        if (dot == std::string::npos) continue;
        // Only the part after the last dot counts: "run.JS" is listed, "run.js.bak" is not.
        std::string ext = name.substr(dot + 1);
        if (!SameText(ext, "vbs") && !SameText(ext, "js") && !SameText(ext, "pas")) continue;
        struct stat st {};
        if (lstat((AddPathDelimiter(dir) + name).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        files.push_back(name);
    }
    closedir(d);
    return files;
}

std::vector<uint8_t> GetScriptFile(const std::string& ScriptFileName, std::vector<std::string>& ExternalScripts) {
    // Cleared before anything can raise, so the caller never keeps names from an earlier script.
    ExternalScripts.clear();
    const std::string path = ResolveScriptPath(ScriptFileName);
    std::vector<uint8_t> content;
    if (!isRegularFile(path) || !ReadFileBytes(path, content))
        throw Exception(fmt::sprintf("File not found: \"%s\"", ScriptFileName));
    std::string companion;
    const std::string name = checkedName(ScriptFileName);
    // A missing companion passes checkedFile and then fails to read, which leaves the list empty;
    // one that is there but is no regular file raises.
    if (ReadFileAnsi(checkedFile(companionPath(name), companionPath(ScriptFileName)), companion)) {
        for (auto& line : SplitString(companion, '\n')) {
            // Lines are stored with CR LF, and the split at LF leaves the CR behind.
            // "a.js\r\nb.js\r\n" reads back as "a.js" and "b.js"; an empty piece after the last
            // line break is dropped below.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            ExternalScripts.push_back(line);
        }
        if (!ExternalScripts.empty() && ExternalScripts.back().empty()) ExternalScripts.pop_back();
    }
    return content;
}

bool ScriptExists(const std::string& ScriptFileName) { return isRegularFile(ResolveScriptPath(ScriptFileName)); }

void StoreScriptFile(const std::string& ScriptFileName, const std::vector<uint8_t>& Content,
                     const std::vector<std::string>& ExternalScripts) {
    const std::string path = ResolveScriptPath(ScriptFileName);
    // The companion file holds one name a line: a line break in a name would read back as two.
    for (const auto& s : ExternalScripts)
        if (hasControlCharacter(s)) throw Exception("Script and folder names cannot contain control characters");
    // Both files are checked before either is written.
    const std::string name = checkedName(ScriptFileName);
    checkedFile(name, ScriptFileName);
    const std::string companion = checkedFile(companionPath(name), companionPath(ScriptFileName));
    // Keeps the trailing slash: "/s/lib/run.vbs" gives "/s/lib/". For a script directly in the
    // scripts folder this is that folder.
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    if (!ForceDirectoryPath(folder))
        throw Exception(std::string("Could not store script file: ") + std::strerror(errno));
    // The folders just made must still lead nowhere else.
    std::string checked;
    if (!ResolveUnder(scriptsRoot(), checkedName(ScriptFileName), checked)) raiseRelative();
    // The script goes first, so when the companion cannot be written the call raises although the
    // new script is already in place.
    if (int error = writeFile(path, Content.data(), Content.size()))
        throw Exception(std::string("Could not store script file: ") + std::strerror(error));
    std::string lines;
    for (const auto& s : ExternalScripts) lines += s + "\r\n";
    // An empty list still writes the companion, which empties one left from an earlier store;
    // otherwise its old names would come back with the new script.
    if (int error = writeFile(companion, lines.data(), lines.size()))
        throw Exception(std::string("Could not store script file: ") + std::strerror(error));
}

void DeleteScript(const std::string& ScriptFileName) {
    const std::string path = ResolveScriptPath(ScriptFileName);
    if (unlink(path.c_str()) != 0) throw Exception(std::strerror(errno));
    // The result is ignored because many scripts may have no companion. It goes only after the
    // script is gone, so a failed delete leaves both files.
    unlink(companionPath(path).c_str());
}

void DeleteScriptFolder(const std::string& ScriptFolderName) {
    const std::string path = ResolveScriptPath(ScriptFolderName);
    // rmdir refuses a folder that still holds anything, leftover companions included. The empty
    // name is refused above, so it cannot stand for the scripts folder here.
    if (rmdir(path.c_str()) != 0) throw Exception(std::strerror(errno));
}

}  // namespace nc::data
