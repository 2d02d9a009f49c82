#include "foundation/ProgramEnvironment.h"

#include <fcntl.h>
#include <signal.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "foundation/FileUtil.h"
#include "foundation/IniFile.h"
#include "platform/Process.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"
#include "platform/Systemd.h"
#include "platform/TerminalRelay.h"

namespace nc {

namespace {

struct TUtilState {
    bool initialized = false;
    bool isService = false;
    std::string exeFile;
    std::string appName;
    std::string appIni;
    std::unique_ptr<TIniFile> installIni;
    std::string tempDir;
    pid_t tempDirOwner = 0;
};

// Per process: the program's file, name, folders and install settings are the process's own.
std::recursive_mutex g_stateLock;
TUtilState& state() {
    static TUtilState s;
    return s;
}

std::string readExePath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, size_t(n));
}

// The parent of a folder given with a trailing "/".
std::string parentFolder(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    auto slash = folder.rfind('/');
    if (slash == std::string::npos) return "../";
    return folder.substr(0, slash + 1);
}

}  // namespace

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
    std::string exeName = s.exeFile.substr(s.exeFile.rfind('/') + 1);
    auto dot = exeName.rfind('.');
    if (dot != std::string::npos && dot > 0) exeName.resize(dot);
    s.appName = LowerCase(s.installIni->ReadString("General", "AppName", exeName));
    std::string appIni = s.installIni->ReadString("General", "AppIni", "");
    if (appIni.empty()) appIni = dir + s.appName + ".ini";
    else if (appIni.front() != '/') appIni = dir + appIni;
    s.appIni = appIni;
    std::atexit(FinalizeUtil);
}

void FinalizeUtil() {
    std::lock_guard lock(g_stateLock);
    auto& s = state();
    if (!s.appIni.empty() && GetFileSize64(s.appIni) == 0) unlink(s.appIni.c_str());
    // The folder is the process's own (mkdtemp): all of it goes, but only by the process that made
    // it, not by a forked child on its way out.
    if (!s.tempDir.empty() && s.tempDirOwner == getpid()) {
        nftw(s.tempDir.c_str(), [](const char* path, const struct stat*, int, FTW*) {
            remove(path);
            return 0;  // go on past what cannot be removed
        },
             16, FTW_DEPTH | FTW_PHYS);
        s.tempDir.clear();
    }
}

bool DetectRunningAsService() {
    const char* notify = std::getenv("NOTIFY_SOCKET");
    return notify && *notify;
}

bool IsServiceProcess() {
    InitializeUtil();
    return state().isService;
}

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

std::string GetTempDir() {
    InitializeUtil();
    std::lock_guard lock(g_stateLock);
    auto& s = state();
    if (s.tempDir.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = AddPathDelimiter(base && *base ? base : "/tmp") + "nc-" + s.appName + "-XXXXXX";
        // mkdtemp creates the folder exclusively with mode 0700.
        if (mkdtemp(pattern.data())) {
            s.tempDir = pattern + "/";
            s.tempDirOwner = getpid();
        }
    }
    return s.tempDir;
}

bool RunAsDataFolderOwner(const std::vector<std::string>& unitGroups) {
    if (geteuid() != 0) return true;
    std::string folder = GetDataDir();
    struct stat st{};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid == 0) return true;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::string program = GetExeFileName();
    program = program.substr(program.rfind('/') + 1);
    const std::string user = UserNameOf(st.st_uid);
    try {
        // The services never run as root's equal (-install refuses such an account), nor does this.
        if (IsRootAccount(user)) throw Exception(user + " is in root's group");
        if (const std::string group = GroupReachingRoot(user); !group.empty())
            throw Exception(user + " is in " + group + ", a group that reaches root's files, devices or powers");
        // What has no terminal (a service) is left none to reach; a run by hand leaves root's
        // terminal behind, with root as the relay.
        if (HasTerminal()) GoOnInSessionOfItsOwn();
        BecomeUser(st.st_uid, st.st_gid, unitGroups);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: the data folder %s belongs to %s, and root may not run this program there: %s\n",
                     program.c_str(), folder.c_str(), user.c_str(), e.what());
        return false;
    }
    std::fprintf(stderr, "%s runs as %s, the owner of the data folder %s, not as root\n", program.c_str(), user.c_str(),
                 folder.c_str());
    return true;
}

std::string GetExeFileName() {
    InitializeUtil();
    return state().exeFile;
}

std::string GetProgramDir() {
    std::string exe = state().exeFile.empty() ? readExePath() : state().exeFile;
    auto slash = exe.rfind('/');
    return slash == std::string::npos ? GetCurrentDirPath() : exe.substr(0, slash + 1);
}

std::string GetDataDir() {
    const char* env = std::getenv("NC_DATA_DIR");
    if (env && *env) return AddPathDelimiter(env);
    return parentFolder(GetProgramDir()) + "Data/";
}

std::string GetInstallFolder(const char* variable, const char* besideProgram) {
    const char* env = std::getenv(variable);
    if (env && *env) return AddPathDelimiter(env);
    return GetProgramDir() + besideProgram;
}

std::string GetScriptsDir() { return GetInstallFolder("NC_SCRIPTS_DIR", "../Scripts/"); }

std::string GetImagesDir() { return GetInstallFolder("NC_IMAGES_DIR", "../Images/"); }

std::string GetRunTimeFile(const std::string& name) {
    const std::string dataDir = GetDataDir();
    const std::string path = dataDir + name;
    std::string content;
    if (FileExists(path) || !ReadFileAnsi(GetProgramDir() + name, content) || !ForceDirectoryPath(dataDir)) return path;
    // Two programs may take the same file over at once: the copy goes in under the name only while
    // the name is free, so neither overwrites what the other has written since.
    std::string temp = dataDir + "." + name + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return path;
    const bool written = write(fd, content.data(), content.size()) == ssize_t(content.size()) && fchmod(fd, 0640) == 0;
    close(fd);
    if (written && link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        // Left where it was; the programs start afresh without it.
    }
    unlink(temp.c_str());
    return path;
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

std::string GetWindowsVersionStr() {
    utsname u{};
    if (uname(&u) != 0) return {};
    int major = 0, minor = 0;
    std::sscanf(u.release, "%d.%d", &major, &minor);
    return std::to_string(major) + "." + std::to_string(minor);
}

std::string GetComputerNameStr() {
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) return {};
    std::string name = buf;
    name = name.substr(0, name.find('.'));
    return UpperCase(name.substr(0, 15));
}

int GetLastErrorCode() { return errno; }

std::string SysErrorMessage(int code) { return std::strerror(code); }

std::string ReadRegistryValueStr(const std::string& rootKey, const std::string& keyPath, const std::string& valueName) {
    TIniFile registry(GetDataDir() + "Registry.ini");
    return registry.ReadString(rootKey + "\\" + keyPath, valueName, "");
}

}  // namespace nc
