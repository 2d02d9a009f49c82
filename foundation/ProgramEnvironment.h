#pragma once
// Process-wide start-up state every program shares: its names and folders, whether the service
// manager runs it, and what it asks of the system it runs on.
#include <string>
#include <vector>

namespace nc {

class TIniFile;

// Runs once, before a program's own code; every getter below runs it when needed.
void InitializeUtil();
// Removes the temporary folder and an empty application settings file; runs at exit.
void FinalizeUtil();

// True when the service manager started the process and waits for its notifications.
bool DetectRunningAsService();
bool IsServiceProcess();
// Tests and the service framework may set it explicitly.
void SetServiceProcess(bool value);

// Key AppName of install.ini, or the executable's name; lower case.
std::string GetAppName();
// The application settings file named by install.ini (the suite neither reads nor writes it).
std::string GetAppIniPath();
// install.ini beside the executable.
TIniFile& GetInstallIni();
// A private folder (mode 0700) of this process, with a trailing "/"; created on first use and
// removed at exit.
std::string GetTempDir();
void SetCurrentDirToExeDir();

// A program that root starts by hand on a data folder another user owns (an installed service's)
// goes on as that user before it touches anything, as database servers refuse to run as root, so
// that what it writes stays the service's: it says so on standard error. It has the groups its unit
// grants (unitGroups) besides the user's own group, no others, and, when it has a terminal
// (HasTerminal: on a descriptor, or a controlling one, whatever the environment says), a session
// and terminal of its own, which root's process relays (GoOnInSessionOfItsOwn), so that nothing the
// user runs can type into root's terminal. False (the reason on standard error) when it cannot, or
// when the user is root's equal (in root's group or one that reaches root's files, as -install
// refuses): going on as root would leave root's files in the service's folders. Nothing for other
// users, nor on root's own folder. Call it before threads start.
bool RunAsDataFolderOwner(const std::vector<std::string>& unitGroups = {});

std::string GetExeFileName();
// The folder of the executable, with a trailing "/".
std::string GetProgramDir();
// The data folder, "../Data/" from the program folder, with a trailing "/"; NC_DATA_DIR overrides.
std::string GetDataDir();
// A folder of the installation given relative to the program folder ("../Scripts/"), with a
// trailing "/"; a non-empty environment variable of that name overrides it (tests, packaging).
std::string GetInstallFolder(const char* variable, const char* besideProgram);
// "../Scripts/" from the program folder (NC_SCRIPTS_DIR): the user scripts, which the database
// server stores and the script host runs.
std::string GetScriptsDir();
// "../Images/" from the program folder (NC_IMAGES_DIR): pictures of endpoints, labels and buttons.
std::string GetImagesDir();
// A file the programs write while they run (AppMgr.ini, ShellyCache.ini): in the data folder, so the
// program folder can stay read-only. A copy an earlier version left beside the programs is taken
// over once, when the data folder has none.
std::string GetRunTimeFile(const std::string& name);
std::string GetCurrentDirPath();
// "major.minor" of the running kernel.
std::string GetWindowsVersionStr();
// The host name's first label, upper-cased, at most 15 characters; empty on failure.
std::string GetComputerNameStr();
int GetLastErrorCode();
std::string SysErrorMessage(int code);

// Registry stand-in: Registry.ini in the data folder, one section per root and key path.
std::string ReadRegistryValueStr(const std::string& rootKey, const std::string& keyPath, const std::string& valueName);

}  // namespace nc
