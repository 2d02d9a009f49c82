#pragma once
// Process-wide start-up state every program shares, and small stateless helpers.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"

namespace nc {

class TIniFile;

// ---- start-up state ------------------------------------------------------------------------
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
// Milliseconds of the monotonic clock; never runs backwards.
uint64_t GetMillisecondTick();
void SetCurrentDirToExeDir();

std::string GetExeFileName();
// The folder of the executable, with a trailing "/".
std::string GetProgramDir();
// The data folder, "../Data/" from the program folder, with a trailing "/"; NC_DATA_DIR overrides.
std::string GetDataDir();
std::string GetCurrentDirPath();
// "major.minor" of the running kernel.
std::string GetWindowsVersionStr();
// The host name's first label, upper-cased, at most 15 characters; empty on failure.
std::string GetComputerNameStr();
int GetLastErrorCode();
std::string SysErrorMessage(int code);

// Registry stand-in: Registry.ini in the data folder, one section per root and key path.
std::string ReadRegistryValueStr(const std::string& rootKey, const std::string& keyPath, const std::string& valueName);

// ---- files and paths -------------------------------------------------------------------------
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
// exception) the temporary file goes and the old content stays. A new file gets mode; a file that
// exists keeps its own. Raises EOSError.
class TFileReplacement {
public:
    TFileReplacement(std::string path, mode_t mode);
    ~TFileReplacement();
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;
    void Write(std::string_view data);
    void Commit();

private:
    [[noreturn]] void fail(int error);
    std::string path_, tmp_;
    int fd_ = -1;
};
void ReplaceFileContent(const std::string& path, std::string_view data, mode_t mode = 0640);

// ---- bytes -------------------------------------------------------------------------------------
std::string BufferToAnsiString(const void* buffer, size_t length);
bool SameBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
std::string BytesToHex(const std::vector<uint8_t>& data);
std::string BytesToHex(const uint8_t* data, size_t length);
int64_t HexToInt64(const std::string& hex);
uint32_t SwapBytes32(uint32_t v);
uint32_t MakeDWordFromBytes(uint32_t b3, uint32_t b2, uint32_t b1, uint32_t b0);
bool IsBase64Text(const std::string& s);

// ---- numbers and texts ---------------------------------------------------------------------------
int StrToIntVal(const std::string& s);  // raises EConvertError
std::string FloatToStrDot(double v);
double StrToFloatDot(const std::string& s, double def);
double StrToFloatDotZero(const std::string& s);
std::string FormatFloatField(int width, int decimals, double v);
double RoundDecimals(double v, int decimals);
int64_t RoundToInteger(double v);
std::string IntToStrZeroPad(int64_t v, int width);
std::string IntToStrSpacePad(int64_t v, int width);
std::string PadLeftStr(const std::string& s, int width, char pad);
std::string PadRightStr(const std::string& s, int width, char pad);
std::string LeftChars(const std::string& s, int count);
std::string RightChars(const std::string& s, int count);
std::string Spaces(int count);
std::string GetDelimitedField(const std::string& s, int index, char delimiter);
std::string GetDelimitedFieldAnsi(const std::string& s, int index, char delimiter);
std::string TrimAnsi(const std::string& s);
std::string TrimLeftAnsi(const std::string& s);
int CompareVersions(const std::string& a, const std::string& b);
std::string RandomDigitString();

template <class T>
const T& IfThen(bool condition, const T& a, const T& b) {
    return condition ? a : b;
}
inline std::string IfThenStr(bool c, const std::string& a, const std::string& b) { return c ? a : b; }
inline int IfThenInt(bool c, int a, int b) { return c ? a : b; }
inline int64_t IfThenInt64(bool c, int64_t a, int64_t b) { return c ? a : b; }

// Name=Value texts, one pair per CR LF line; names match without regard to case.
std::string SetNameValue(const std::string& text, const std::string& name, const std::string& value);
std::string GetNameValue(const std::string& text, const std::string& name, const std::string& def);
std::string SetNameValueInt(const std::string& text, const std::string& name, int64_t value);
int64_t GetNameValueInt(const std::string& text, const std::string& name, int64_t def);

// ---- dates -------------------------------------------------------------------------------------
int DayOfDate(TDateTime dt);
int MonthOfDate(TDateTime dt);
int YearOfDate(TDateTime dt);
int HourOfTime(TDateTime dt);
int MinuteOfTime(TDateTime dt);
int SecondOfTime(TDateTime dt);
TDateTime GetUTCOffset();  // local minus UTC, whole minutes, as a fraction of a day
int GetUTCOffsetMinutes();
TDateTime UTCToLocal(TDateTime dt);
TDateTime LocalToUTC(TDateTime dt);
double CelsiusToFahrenheit(double c);
double FahrenheitToCelsius(double f);
void SleepMs(int64_t ms);

}  // namespace nc
