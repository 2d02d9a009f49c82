/*
 * Gives a program its process-wide facts (paths, names, service flag, temporary folder) and a set
 * of stateless helpers for files, bytes, numbers, texts and dates. The facts live in one shared
 * state object that InitializeUtil fills once; the getters that need it call InitializeUtil
 * themselves, so no start-up call has to come first. FinalizeUtil, registered at that moment to
 * run at exit, cleans up what the process left on disk. File writes go through TFileReplacement,
 * which fills a temporary file beside the target and renames it over the target on Commit, so
 * readers see the old content or the new.
 */
#include "foundation/Util.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <fnmatch.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "foundation/IniFile.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/Random.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

struct TUtilState {
    bool initialized = false;
    bool isService = false;
    std::string exeFile;
    std::string appName;
    std::string appIni;
    std::unique_ptr<TIniFile> installIni;
    // Empty until GetTempDir first succeeds; then it ends with "/", so file names can be appended
    // directly.
    std::string tempDir;
    // The process that created tempDir. A forked child inherits both fields but has another pid,
    // which keeps it from deleting its parent's folder.
    pid_t tempDirOwner = 0;
};

// Recursive, so a call that comes back into these functions on the same thread while the lock is
// held does not deadlock.
std::recursive_mutex g_stateLock;
TUtilState& state() {
    static TUtilState s;
    return s;
}

// readlink does not terminate the buffer, so the string is built from the returned length. An
// empty result means the link could not be read.
std::string readExePath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, size_t(n));
}

// The parent of a folder given with a trailing "/".
std::string parentFolder(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The trailing slashes are gone here, so the last "/" ends the parent: "/opt/nc/bin/" became
    // "/opt/nc/bin" and gives "/opt/nc/". A relative name with no slash left gives "../".
    auto slash = folder.rfind('/');
    if (slash == std::string::npos) return "../";
    return folder.substr(0, slash + 1);
}

}  // namespace

// Runs its body once per process; later calls return at the flag. The flag is set before the work,
// so a nested call returns at once instead of starting over. The order inside matters: exeFile
// must be known before GetProgramDir, the folder before install.ini is opened, and the application
// name before the default ini path is built from it.
void InitializeUtil() {
    std::lock_guard lock(g_stateLock);
    auto& s = state();
    if (s.initialized) return;
    s.initialized = true;
    // Peers that hang up must not kill the process; sends report EPIPE instead.
    signal(SIGPIPE, SIG_IGN);
    s.isService = DetectRunningAsService();
    s.exeFile = readExePath();
    std::string dir = GetProgramDir();
    s.installIni = std::make_unique<TIniFile>(dir + "install.ini");
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is taken.
    std::string exeName = s.exeFile.substr(s.exeFile.rfind('/') + 1);
    auto dot = exeName.rfind('.');
    // A dot in first place is part of the name and not the start of an extension, so such a name
    // is kept whole.
    if (dot != std::string::npos && dot > 0) exeName.resize(dot);
    s.appName = LowerCase(s.installIni->ReadString("General", "AppName", exeName));
    std::string appIni = s.installIni->ReadString("General", "AppIni", "");
    // With the program in "/opt/nc/bin/" and the name "server", an empty AppIni gives
    // "/opt/nc/bin/server.ini", "conf/a.ini" gives "/opt/nc/bin/conf/a.ini", and an absolute path
    // is taken as it is.
    if (appIni.empty()) appIni = dir + s.appName + ".ini";
    else if (appIni.front() != '/') appIni = dir + appIni;
    s.appIni = appIni;
    // state() was constructed above, before this registration. Exit work runs in reverse order, so
    // FinalizeUtil still finds the state object alive.
    std::atexit(FinalizeUtil);
}

void FinalizeUtil() {
    std::lock_guard lock(g_stateLock);
    auto& s = state();
    // Removes an ini file that holds nothing. GetFileSize64 gives -1 for a missing file, so only
    // an existing file of exactly 0 bytes matches.
    if (!s.appIni.empty() && GetFileSize64(s.appIni) == 0) unlink(s.appIni.c_str());
    // The folder is the process's own (mkdtemp): all of it goes, but only by the process that made
    // it, not by a forked child on its way out.
    if (!s.tempDir.empty() && s.tempDirOwner == getpid()) {
        // FTW_DEPTH visits the contents before their folder, since remove fails on a folder that
        // is not empty. FTW_PHYS keeps the walk from following symbolic links out of the tree; the
        // link itself is removed.
        nftw(s.tempDir.c_str(), [](const char* path, const struct stat*, int, FTW*) {
            remove(path);
            return 0;  // go on past what cannot be removed
        },
             16, FTW_DEPTH | FTW_PHYS);
        s.tempDir.clear();
    }
}

// systemd sets NOTIFY_SOCKET for services that report their readiness; a set but empty variable
// counts as absent.
bool DetectRunningAsService() {
    const char* notify = std::getenv("NOTIFY_SOCKET");
    return notify && *notify;
}

bool IsServiceProcess() {
    InitializeUtil();
    return state().isService;
}

// Initializes first, because a later first initialization would overwrite the value with the
// detected one.
void SetServiceProcess(bool value) {
    InitializeUtil();
    state().isService = value;
}

std::string GetAppName() {
    InitializeUtil();
    return state().appName;
}

std::string GetAppIniPath() {
    InitializeUtil();
    return state().appIni;
}

TIniFile& GetInstallIni() {
    InitializeUtil();
    return *state().installIni;
}

// Creates the folder on the first call and returns the same path afterwards. When mkdtemp fails
// the result is empty and nothing is remembered, so the next call tries again; callers must check
// for the empty string before appending a name.
std::string GetTempDir() {
    InitializeUtil();
    std::lock_guard lock(g_stateLock);
    auto& s = state();
    if (s.tempDir.empty()) {
        const char* base = std::getenv("TMPDIR");
        // mkdtemp replaces the six X in place, which is why it gets the string's own writable
        // buffer.
        std::string pattern = AddPathDelimiter(base && *base ? base : "/tmp") + "nc-" + s.appName + "-XXXXXX";
        // mkdtemp creates the folder exclusively with mode 0700.
        if (mkdtemp(pattern.data())) {
            s.tempDir = pattern + "/";
            s.tempDirOwner = getpid();
        }
    }
    return s.tempDir;
}

uint64_t GetMillisecondTick() { return uint64_t(MonotonicClock().NowMs()); }

std::string GetExeFileName() {
    InitializeUtil();
    return state().exeFile;
}

// Does not call InitializeUtil, which itself relies on this method. Before exeFile is filled it
// reads the link directly.
std::string GetProgramDir() {
    std::string exe = state().exeFile.empty() ? readExePath() : state().exeFile;
    auto slash = exe.rfind('/');
    return slash == std::string::npos ? GetCurrentDirPath() : exe.substr(0, slash + 1);
}

// NC_DATA_DIR wins when it is set and not empty. Otherwise the folder sits beside the program's:
// "/opt/nc/bin/" gives "/opt/nc/Data/".
std::string GetDataDir() {
    const char* env = std::getenv("NC_DATA_DIR");
    if (env && *env) return AddPathDelimiter(env);
    return parentFolder(GetProgramDir()) + "Data/";
}

void SetCurrentDirToExeDir() {
    std::string dir = GetProgramDir();
    if (!dir.empty() && chdir(dir.c_str()) != 0) {
        // The program still runs; relative paths then resolve against where it was started.
    }
}

std::string GetCurrentDirPath() {
    char buf[4096];
    if (!getcwd(buf, sizeof buf)) return {};
    return AddPathDelimiter(buf);
}

// Reports the major and minor number of the running kernel: release "6.1.0-13" gives "6.1". Parts
// that cannot be parsed stay 0.
std::string GetWindowsVersionStr() {
    utsname u{};
    if (uname(&u) != 0) return {};
    int major = 0, minor = 0;
    std::sscanf(u.release, "%d.%d", &major, &minor);
    return std::to_string(major) + "." + std::to_string(minor);
}

// Cuts the host name at its first dot, then to 15 characters, and converts it to upper case:
// "web-01.example" gives "WEB-01". The zeroed buffer with one byte held back keeps a long name
// terminated.
std::string GetComputerNameStr() {
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) return {};
    std::string name = buf;
    name = name.substr(0, name.find('.'));
    return UpperCase(name.substr(0, 15));
}

// Meaningful only directly after the failed call, as later library calls may change errno.
// TFileReplacement::fail sets errno again after its cleanup for such callers.
int GetLastErrorCode() { return errno; }

std::string SysErrorMessage(int code) { return std::strerror(code); }

// Registry values are kept in Registry.ini of the data folder: root key and key path joined by a
// backslash name the section. A missing value reads as an empty string.
std::string ReadRegistryValueStr(const std::string& rootKey, const std::string& keyPath, const std::string& valueName) {
    TIniFile registry(GetDataDir() + "Registry.ini");
    return registry.ReadString(rootKey + "\\" + keyPath, valueName, "");
}

// ---- files and paths -------------------------------------------------------------------------

std::string AddPathDelimiter(const std::string& path) {
    if (Trim(path).empty()) return {};
    return path.back() == '/' ? path : path + "/";
}

// The folder comes back without its trailing slash and the extension with its dot: "/a/b/c.tar.gz"
// gives "/a/b", "c.tar" and ".gz". Dots in folder names do not count, since only the part after
// the last slash is searched. A name such as ".profile" gives an empty name and the extension
// ".profile".
void SplitFileName(const std::string& path, std::string& folder, std::string& name, std::string& extension) {
    auto slash = path.rfind('/');
    folder = slash == std::string::npos ? "" : path.substr(0, slash);
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = file.rfind('.');
    if (dot == std::string::npos) {
        name = file;
        extension.clear();
    } else {
        name = file.substr(0, dot);
        extension = file.substr(dot);
    }
}

bool ForceDirectoryPath(const std::string& path) {
    std::string p = Trim(path);
    if (p.empty()) return false;
    // Creates one level at each slash and at the end: "/a/b" tries "/a", then "/a/b". Starting at
    // 1 skips a leading slash, which would give an empty part.
    for (size_t pos = 1; pos <= p.size(); ++pos) {
        if (pos == p.size() || p[pos] == '/') {
            std::string part = p.substr(0, pos);
            if (mkdir(part.c_str(), 0750) != 0 && errno != EEXIST) return false;
        }
    }
    // EEXIST is also reported when a plain file has the name, so the final check decides.
    return IsDirectory(p);
}

bool IsDirectory(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Returns how many files were really removed; a folder that cannot be opened gives 0. The mask
// applies to the last path part only, and subfolders are neither entered nor deleted.
int DeleteFilesByMask(const std::string& maskPath) {
    auto slash = maskPath.rfind('/');
    std::string folder = slash == std::string::npos ? "." : maskPath.substr(0, slash + 1);
    std::string mask = slash == std::string::npos ? maskPath : maskPath.substr(slash + 1);
    // fnmatch takes the dot literally, so "*.*" would miss names without an extension.
    if (mask == "*.*") mask = "*";
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    int count = 0;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // FNM_PERIOD makes hidden names match only when the mask itself starts with a dot.
        if (fnmatch(mask.c_str(), name.c_str(), FNM_PERIOD) != 0) continue;
        std::string full = AddPathDelimiter(folder) + name;
        struct stat st{};
        // lstat looks at a link and not at its target, so a link to a folder is deleted as a link.
        if (lstat(full.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && unlink(full.c_str()) == 0) ++count;
    }
    closedir(dir);
    return count;
}

// Returns -1 for a missing path or a folder, which keeps these apart from an empty file with size
// 0.
int64_t GetFileSize64(const std::string& path) {
    struct stat st{};
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    return int64_t(st.st_size);
}

namespace {
// Reads as many bytes as the file had when it was opened; what is appended meanwhile is left out.
// The data is collected in a local container and moved to out at the end, so out keeps its old
// content on failure.
template <class Container>
bool readWhole(const std::string& path, Container& out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st{};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return false;
    }
    Container data;
    data.resize(size_t(st.st_size));
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = read(fd, data.data() + done, std::min<size_t>(data.size() - done, 32768));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    close(fd);
    if (done != data.size()) return false;  // the file shrank while we read it
    out = std::move(data);
    return true;
}

}  // namespace

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& data) { return readWhole(path, data); }
bool ReadFileAnsi(const std::string& path, std::string& data) { return readWhole(path, data); }

namespace {
// Turns the EOSError of a failed replacement into false; other exceptions still reach the caller.
bool replaceQuietly(const std::string& path, std::string_view data) {
    try {
        ReplaceFileContent(path, data);
        return true;
    } catch (const EOSError&) {
        return false;
    }
}
}  // namespace

bool WriteBytesToFile(const std::string& path, const std::vector<uint8_t>& data) {
    return replaceQuietly(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}
bool WriteAnsiToFile(const std::string& path, const std::string& data) { return replaceQuietly(path, data); }

// The temporary file lies in the target's folder because rename cannot cross file systems. O_EXCL
// refuses an existing name, and a collision is retried with new digits, up to nine tries in all;
// any other error fails at once.
TFileReplacement::TFileReplacement(std::string path, mode_t mode) : path_(std::move(path)) {
    for (int attempt = 0; fd_ < 0; ++attempt) {
        tmp_ = path_ + ".tmp" + RandomDigits(8);
        fd_ = open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd_ < 0 && (errno != EEXIST || attempt >= 8)) {
            int error = errno;
            // The name is cleared before failing, as the file under it may belong to somebody else
            // and fail would delete it.
            tmp_.clear();
            fail(error);
        }
    }
    struct stat old{};
    // An existing target passes its permissions on to the replacement; mode counts only for a new
    // file.
    if (stat(path_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd_, old.st_mode & 07777);
}

// Without a successful Commit the temporary file is deleted here and the target stays as it was.
TFileReplacement::~TFileReplacement() {
    if (fd_ >= 0) close(fd_);
    if (!tmp_.empty()) unlink(tmp_.c_str());
}

// Always throws. It releases the descriptor and the temporary file itself, which the constructor
// needs, since no destructor runs for an object whose constructor threw. Afterwards fd_ is -1, so
// a further Write or Commit fails with EBADF.
void TFileReplacement::fail(int error) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!tmp_.empty()) unlink(tmp_.c_str());
    tmp_.clear();
    errno = error;  // for callers that report the system's error
    throw EOSError("Cannot write \"" + path_ + "\": " + std::strerror(error));
}

void TFileReplacement::Write(std::string_view data) {
    if (fd_ < 0) fail(EBADF);
    size_t done = 0;
    while (done < data.size()) {
        // write may take only part of the data, so the loop goes on from what was accepted.
        ssize_t n = write(fd_, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(n < 0 ? errno : ENOSPC);
        done += size_t(n);
    }
}

// The order is what protects the target: the data is forced to disk before the rename, so the new
// name does not refer to content that was never stored.
void TFileReplacement::Commit() {
    if (fd_ < 0) fail(EBADF);
    if (fsync(fd_) != 0) fail(errno);
    int fd = fd_;
    // Given up before close, because the descriptor must not be closed a second time by fail, even
    // when close reports an error.
    fd_ = -1;
    if (close(fd) != 0) fail(errno);
    if (rename(tmp_.c_str(), path_.c_str()) != 0) fail(errno);
    // The temporary name no longer exists; clearing it tells the destructor that nothing is left
    // to delete.
    tmp_.clear();
}

void ReplaceFileContent(const std::string& path, std::string_view data, mode_t mode) {
    TFileReplacement file(path, mode);
    file.Write(data);
    file.Commit();
}

// ---- bytes -------------------------------------------------------------------------------------

std::string BufferToAnsiString(const void* buffer, size_t length) {
    return std::string(static_cast<const char*>(buffer), length);
}

bool SameBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) { return a == b; }

std::string BytesToHex(const uint8_t* data, size_t length) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s(length * 2, '0');
    for (size_t i = 0; i < length; ++i) {
        s[2 * i] = digits[data[i] >> 4];
        s[2 * i + 1] = digits[data[i] & 15];
    }
    return s;
}

std::string BytesToHex(const std::vector<uint8_t>& data) { return BytesToHex(data.data(), data.size()); }

// One character that is not a hex digit, a "0x" prefix included, makes the whole result 0, as does
// an empty text. Sixteen digits fill the value, so "FFFFFFFFFFFFFFFF" gives -1; with more digits
// the leading ones are shifted out.
int64_t HexToInt64(const std::string& hex) {
    uint64_t v = 0;
    for (char c : hex) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return 0;
        v = (v << 4) | uint64_t(d);
    }
    return int64_t(v);
}

uint32_t SwapBytes32(uint32_t v) { return __builtin_bswap32(v); }

// b3 becomes the highest byte: 0x12, 0x34, 0x56, 0x78 give 0x12345678. The masks keep a larger
// argument from spilling into its neighbours.
uint32_t MakeDWordFromBytes(uint32_t b3, uint32_t b2, uint32_t b1, uint32_t b0) {
    return ((b3 & 0xFF) << 24) | ((b2 & 0xFF) << 16) | ((b1 & 0xFF) << 8) | (b0 & 0xFF);
}

// Checks the form only and decodes nothing. At most two "=" are taken off the end, so "QUI="
// passes, while in "A===" the third one is left in the body and fails.
bool IsBase64Text(const std::string& s) {
    if (s.empty() || s.size() % 4 != 0) return false;
    size_t body = s.size();
    int padding = 0;
    while (body > 0 && s[body - 1] == '=' && padding < 2) {
        --body;
        ++padding;
    }
    for (size_t i = 0; i < body; ++i) {
        char c = s[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!ok) return false;
    }
    return true;
}

// ---- numbers and texts -----------------------------------------------------------------------------

int StrToIntVal(const std::string& s) { return StrToInt(Trim(s)); }

// Writes ten decimals and strips the zeros at the end: 2.5 gives "2.5" and 3 gives "3". Infinity
// and NaN give "0".
std::string FloatToStrDot(double v) {
    if (!std::isfinite(v)) return "0";
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.10f", v);
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // A tiny negative value such as -0.00000000001 rounds to "-0.0000000000" and is stripped to
    // "-0".
    if (s == "-0") s = "0";
    return s;
}

double StrToFloatDot(const std::string& s, double def) {
    double v;
    return TryStrToFloat(s, v) ? v : def;
}

double StrToFloatDotZero(const std::string& s) { return StrToFloatDot(s, 0); }

// Zero gives a blank field, and width 0 gives the integer part without padding. A number longer
// than width is not cut, so the field can grow.
std::string FormatFloatField(int width, int decimals, double v) {
    if (v == 0) return Spaces(width);
    if (width == 0) return std::to_string(TruncToInt64(v));
    char buf[400];
    std::snprintf(buf, sizeof buf, "%*.*f", width, decimals < 0 ? 0 : decimals, v);
    return buf;
}

double RoundDecimals(double v, int decimals) {
    double scale = std::pow(10.0, decimals);
    double scaled = v * scale;
    double whole = std::trunc(scaled);
    // Rounds halves away from zero, with a limit just below 0.5 to absorb binary error: 1.005 *
    // 100 is slightly under 100.5 and still gives 1.01; -2.5 with 0 decimals gives -3.
    if (std::fabs(scaled - whole) >= 0.49999999999) whole += scaled < 0 ? -1 : 1;
    return whole / scale;
}

int64_t RoundToInteger(double v) { return TruncToInt64(RoundDecimals(v, 0)); }

std::string IntToStrZeroPad(int64_t v, int width) {
    if (v == 0) return std::string(size_t(std::max(width, 0)), '0');
    return PadLeftStr(std::to_string(v), width, '0');
}

std::string IntToStrSpacePad(int64_t v, int width) {
    if (v == 0) return Spaces(width);
    return PadLeftStr(std::to_string(v), width, ' ');
}

// The result has exactly width bytes. A longer text loses its beginning: "12345" with width 3
// gives "345". PadRightStr keeps the beginning instead.
std::string PadLeftStr(const std::string& s, int width, char pad) {
    if (width <= 0) return {};
    size_t w = size_t(width);
    if (s.size() >= w) return s.substr(s.size() - w);
    return std::string(w - s.size(), pad) + s;
}

std::string PadRightStr(const std::string& s, int width, char pad) {
    if (width <= 0) return {};
    size_t w = size_t(width);
    if (s.size() >= w) return s.substr(0, w);
    return s + std::string(w - s.size(), pad);
}

std::string LeftChars(const std::string& s, int count) {
    return count <= 0 ? std::string() : s.substr(0, size_t(count));
}

std::string RightChars(const std::string& s, int count) {
    if (count <= 0) return {};
    return size_t(count) >= s.size() ? s : s.substr(s.size() - size_t(count));
}

std::string Spaces(int count) { return std::string(size_t(std::max(count, 0)), ' '); }

// Fields count from 1 and come back trimmed; an index outside the text gives an empty string.
std::string GetDelimitedField(const std::string& s, int index, char delimiter) {
    if (index < 1) return {};
    auto fields = SplitString(s, delimiter);
    return size_t(index) <= fields.size() ? Trim(fields[size_t(index) - 1]) : std::string();
}

std::string GetDelimitedFieldAnsi(const std::string& s, int index, char delimiter) {
    return GetDelimitedField(s, index, delimiter);
}

std::string TrimAnsi(const std::string& s) { return Trim(s); }
std::string TrimLeftAnsi(const std::string& s) { return TrimLeft(s); }

int CompareVersions(const std::string& a, const std::string& b) {
    auto key = [](const std::string& v) {
        std::string k;
        for (int i = 1; i <= 4; ++i) k += IntToStrZeroPad(StrToIntDef(GetDelimitedField(v, i, '.'), 0), 6);
        return k;
    };
    int c = key(a).compare(key(b));
    return c == 0 ? 0 : (c > 0 ? 1 : -1);
}

std::string RandomDigitString() {
    std::string s(8, '0');
    for (auto& c : s) c = char('0' + SecureRandomBelow(9));  // the digit 9 never occurs
    return s;
}

// ---- Name=Value texts ----------------------------------------------------------------------------

namespace {
// Accepts both LF and CRLF ends. A line end at the very end adds no empty line, while blank lines
// in between are kept.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return lines;
}

// The name is what stands before the first "=", without trimming; the value may contain further
// "=" signs.
bool lineHasName(const std::string& line, const std::string& name) {
    auto eq = line.find('=');
    return eq != std::string::npos && SameText(line.substr(0, eq), name);
}
}  // namespace

// Replaces the first matching line in its place or appends a new one; an empty value removes the
// line. Later duplicates stay untouched. Every line of the result ends with CRLF: "A=1\nB=2" with
// B set to 3 gives "A=1\r\nB=3\r\n".
std::string SetNameValue(const std::string& text, const std::string& name, const std::string& value) {
    auto lines = splitLines(text);
    bool found = false;
    std::vector<std::string> out;
    for (auto& line : lines) {
        if (!found && lineHasName(line, name)) {
            found = true;
            if (!value.empty()) out.push_back(name + "=" + value);
            continue;
        }
        out.push_back(line);
    }
    if (!found && !value.empty()) out.push_back(name + "=" + value);
    std::string result;
    for (auto& line : out) result += line + "\r\n";
    return result;
}

// The first match wins. A line "Name=" returns the empty string, and def stands only for a missing
// name.
std::string GetNameValue(const std::string& text, const std::string& name, const std::string& def) {
    for (auto& line : splitLines(text))
        if (lineHasName(line, name)) return line.substr(line.find('=') + 1);
    return def;
}

std::string SetNameValueInt(const std::string& text, const std::string& name, int64_t value) {
    return SetNameValue(text, name, std::to_string(value));
}

// The missing name is read as an empty text, so it ends in def just like a value that is not a
// number.
int64_t GetNameValueInt(const std::string& text, const std::string& name, int64_t def) {
    return StrToInt64Def(GetNameValue(text, name, ""), def);
}

// ---- dates -------------------------------------------------------------------------------------

int DayOfDate(TDateTime dt) { return DecodeDateTime(dt).Day; }
int MonthOfDate(TDateTime dt) { return DecodeDateTime(dt).Month; }
int YearOfDate(TDateTime dt) { return DecodeDateTime(dt).Year; }
int HourOfTime(TDateTime dt) { return DecodeDateTime(dt).Hour; }
int MinuteOfTime(TDateTime dt) { return DecodeDateTime(dt).Minute; }
int SecondOfTime(TDateTime dt) { return DecodeDateTime(dt).Second; }

int GetUTCOffsetMinutes() { return UTCOffsetMinutesAt(NowUTC()); }
// TDateTime counts in days of 1440 minutes, so an offset of 120 minutes is about 0.0833.
TDateTime GetUTCOffset() { return TDateTime(GetUTCOffsetMinutes() / 1440.0); }
TDateTime UTCToLocal(TDateTime dt) { return TDateTime(dt.Value + GetUTCOffset().Value); }
TDateTime LocalToUTC(TDateTime dt) { return TDateTime(dt.Value - GetUTCOffset().Value); }

double CelsiusToFahrenheit(double c) { return c * 1.8 + 32; }
double FahrenheitToCelsius(double f) { return (f - 32) / 1.8; }

void SleepMs(int64_t ms) {
    if (ms <= 0) return;
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000};
    // A signal ends nanosleep early and leaves the remaining time in ts, so the loop sleeps only
    // the rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace nc
