/*
 * Gives typed access to the settings in Setup.ini and to the "Ext_" ini files of extensions. A
 * typical reader or writer names a section, a key and a default and goes through small helpers
 * such as readString and writeInteger to GetSetupIni, which opens one TIniFile for the process at
 * first use and clears obsolete entries from it. Several readers turn values out of range into a
 * default or a limit, while coordinates raise an error. Settings that belong together go into one
 * Apply call. ReadInstallSetup uses a file object of its own, and the extension functions open
 * their file at each call.
 */
#include "foundation/Setup.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <mutex>

#include <fmt/printf.h>

#include "foundation/IniFile.h"
#include "foundation/SafePath.h"
#include "foundation/UpdateSerials.h"
#include "foundation/FileUtil.h"
#include "foundation/NumberUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "foundation/StringUtil.h"
#include "platform/Exception.h"
#include "platform/Random.h"
#include "platform/SysUtils.h"
#include "platform/Systemd.h"

namespace nc {

namespace {

constexpr const char* kAuthentication = "Authentication";
constexpr const char* kZB = "Nidora ZB Interface";
constexpr const char* kStratolab = "Stratolab";

// Per process: one Setup.ini, which every thread reads and writes through this object.
std::mutex g_setupLock;
// Null before the first GetSetupIni and after CloseSetupIni. The lock guards creating and dropping
// the object, not the calls made through the reference handed out.
std::unique_ptr<TIniFile> g_setup;

bool isObsoleteSection(const std::string& section) {
    static const char* const obsolete[] = {"UpdateSerials", "DeviceStatus", "Metering", "PLCBUs Interface",
                                           "XBee Interface", "ZWave Interface", "Twitter"};
    for (const char* name : obsolete)
        if (SameText(section, name)) return true;
    // "Endpoint." followed by a number from 1 to 1000 as it is written in decimal.
    if (!StartsText("Endpoint.", section)) return false;
    // "Endpoint." is nine characters long; what follows must be the number alone.
    std::string number = section.substr(9);
    int n;
    // Writing the number back and comparing accepts the plain spelling alone: "Endpoint.12" is
    // obsolete, but "Endpoint.012" and "Endpoint.1001" stay, as 12 is written "12" and 1001 is out
    // of range.
    return TryStrToInt(number, n) && n >= 1 && n <= 1000 && std::to_string(n) == number;
}

// Erases what older versions left in the file.
void eraseObsoleteEntries(TIniFile& ini) {
    // The changes are collected first and applied in one call; a file with nothing obsolete is not
    // written at all.
    std::vector<TIniFile::TChange> changes;
    for (const auto& section : ini.ReadSections())
        if (isObsoleteSection(section)) changes.push_back({TIniFile::TChange::Erase, section, {}, {}});
    // One key goes here, not its section, which also holds the LicenseKey and ActivationKey that
    // ReadDataUploadIdentity needs.
    if (ini.ValueExists("DataUpload", "LastMeteringSample"))
        changes.push_back({TIniFile::TChange::Delete, "DataUpload", "LastMeteringSample", {}});
    if (changes.empty()) return;
    try {
        ini.Apply(changes);
    } catch (const std::exception&) {
        // A file that cannot be written keeps them; nothing reads them.
    }
}

std::string readString(const char* section, const char* key, const std::string& def) {
    return GetSetupIni().ReadString(section, key, def);
}

int32_t readInteger(const char* section, const char* key, int32_t def) {
    return GetSetupIni().ReadInteger(section, key, def);
}

// 0 is false and a number above 0 true; anything else (-1, a word) is no Boolean the suite wrote and
// reads as the default, so a damaged Enabled cannot turn logins off.
bool readBool(const char* section, const char* key, bool def) {
    // -1 as the fallback sends a missing key down the same path as a negative number: both give
    // def.
    int32_t v = readInteger(section, key, -1);
    return v < 0 ? def : v > 0;
}

void writeString(const char* section, const char* key, const std::string& value) {
    GetSetupIni().WriteString(section, key, value);
}

void writeInteger(const char* section, const char* key, int64_t value) { GetSetupIni().WriteInteger(section, key, value); }

void writeBool(const char* section, const char* key, bool value) { writeInteger(section, key, value ? 1 : 0); }

// Coordinates: a value that is no number is an error, not a place.
double readStrictDecimal(const char* section, const char* key, const char* def) {
    return StrToFloat(readString(section, key, def));
}

// Fifteen significant digits are as many as a double keeps for any decimal number, so -34.56667 is
// stored as "-34.56667" and without digits of binary rounding. std::to_chars writes a point
// whatever the locale. It adds no terminating null, so the end comes from r.ptr.
std::string strictDecimalText(double value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    return std::string(buf, r.ptr);
}

void writeStrictDecimal(const char* section, const char* key, double value) {
    writeString(section, key, strictDecimalText(value));
}

// Unlike readStrictDecimal this passes def on to the conversion, so the caller names a number, not
// a text, for the case that nothing usable is stored.
double readLenientDecimal(const char* section, const char* key, double def) {
    return StrToFloatDot(readString(section, key, ""), def);
}

// A blank value removes the key instead of storing nothing.
TIniFile::TChange writeOrDeleteChange(const char* section, const char* key, const std::string& value) {
    // Trimming decides only whether the value is blank; a value that is not blank is stored with
    // its spaces.
    if (Trim(value).empty()) return {TIniFile::TChange::Delete, section, key, {}};
    return {TIniFile::TChange::Write, section, key, value};
}

void writeOrDelete(const char* section, const char* key, const std::string& value) {
    GetSetupIni().Apply({writeOrDeleteChange(section, key, value)});
}

// The file of an extension; names match the files without regard to case, as they did where the
// suite began.
std::string extensionIniPath(const std::string& name) {
    // The name comes from the caller and becomes part of a file name, so it is checked before the
    // disk is touched.
    std::string file = "Ext_" + name + ".ini";
    if (!IsPlainFileName(file)) throw EConvertError("Invalid extension name \"" + name + "\"");
    const std::string dir = GetDataDir();
    // The exact spelling wins, and the folder is searched only when no such file exists: "foo"
    // then finds "Ext_Foo.ini". If nothing matches, file keeps the caller's spelling, which is the
    // name a new file gets.
    if (!FileExists(dir + file)) {
        if (DIR* folder = opendir(dir.c_str())) {
            while (dirent* entry = readdir(folder))
                if (SameText(entry->d_name, file)) {
                    file = entry->d_name;
                    break;
                }
            closedir(folder);
        }
    }
    std::string path;
    // Runs after the search because file may by now be a name taken from the folder. A refusal
    // raises the same error as a bad name.
    if (!ResolveUnder(dir, file, path)) throw EConvertError("Invalid extension name \"" + name + "\"");
    return path;
}

std::string feedResolutionKey(int32_t endpointID) { return "Feed" + std::to_string(endpointID) + ".Resolution"; }

}  // namespace

// The reference stays usable after the lock is released, until CloseSetupIni destroys the object.
TIniFile& GetSetupIni() {
    std::lock_guard lock(g_setupLock);
    if (!g_setup) {
        g_setup = std::make_unique<TIniFile>(GetDataDir() + "Setup.ini", 0600, MaxSettingLength);
        // The object is passed in because a call of GetSetupIni from there would lock g_setupLock
        // a second time on the same thread, and std::mutex does not allow that.
        eraseObsoleteEntries(*g_setup);
    }
    return *g_setup;
}

// References from GetSetupIni dangle after this, so no thread may still be using one. The next
// GetSetupIni opens the file anew.
void CloseSetupIni() {
    std::lock_guard lock(g_setupLock);
    g_setup.reset();
}

// Any number but 0 is true here, -1 included, whereas readBool gives its default for a negative
// one.
bool ReadIsAppliance() { return readInteger("General", "IsAppliance", 0) != 0; }

int32_t ReadArchiveDuration() { return readInteger("Alarms", "ArchiveDuration", 30); }
void WriteArchiveDuration(int32_t Days) { writeInteger("Alarms", "ArchiveDuration", Days); }
std::string ReadNotificationSubject() { return readString("Alarms", "NotificationSubject", "Pin Wheel alarm"); }
void WriteNotificationSubject(const std::string& Subject) { writeString("Alarms", "NotificationSubject", Subject); }
std::string ReadFormerDefaultMailTo() { return readString("Alarms", "FormerDefaultMailTo", ""); }

// The default is a text because it takes the same conversion as a stored value.
double ReadLatitude() { return readStrictDecimal("Location", "Latitude", "-34.56667"); }
void WriteLatitude(double Value) { writeStrictDecimal("Location", "Latitude", Value); }
double ReadLongitude() { return readStrictDecimal("Location", "Longitude", "-58.41667"); }
void WriteLongitude(double Value) { writeStrictDecimal("Location", "Longitude", Value); }
std::string ReadCountry() { return readString("Location", "Country", ""); }
void WriteCountry(const std::string& Value) { writeOrDelete("Location", "Country", Value); }
std::string ReadRegion() { return readString("Location", "Region", ""); }
void WriteRegion(const std::string& Value) { writeOrDelete("Location", "Region", Value); }
std::string ReadCity() { return readString("Location", "City", ""); }
void WriteCity(const std::string& Value) { writeOrDelete("Location", "City", Value); }

std::string ReadCurrencySymbol() { return readString("Currency", "Symbol", "$"); }
void WriteCurrencySymbol(const std::string& Value) { writeString("Currency", "Symbol", Value); }

// Stores the regional settings with one Apply call instead of six separate writes. A blank
// country, region or city removes its key, as in the single writers; the currency symbol is
// written even when blank.
void WriteRegional(const std::string& Country, const std::string& Region, const std::string& City, double Latitude,
                   double Longitude, const std::string& CurrencySymbol) {
    using C = TIniFile::TChange;
    GetSetupIni().Apply({writeOrDeleteChange("Location", "Country", Country),
                         writeOrDeleteChange("Location", "Region", Region), writeOrDeleteChange("Location", "City", City),
                         {C::Write, "Location", "Latitude", strictDecimalText(Latitude)},
                         {C::Write, "Location", "Longitude", strictDecimalText(Longitude)},
                         {C::Write, "Currency", "Symbol", CurrencySymbol}});
}

int32_t ReadUTCOffset() { return readInteger("Time", "UTCOffset", 9999); }
void WriteUTCOffset(int32_t Value) { writeInteger("Time", "UTCOffset", Value); }

double ReadCostkWh() { return readLenientDecimal("Energy", "CostkWh", 1); }
void WriteCostkWh(double Value) { writeString("Energy", "CostkWh", FloatToStrDot(Value)); }
double ReadDailyTarget() { return readLenientDecimal("Energy", "DailyTarget", 6); }
void WriteDailyTarget(double Value) { writeString("Energy", "DailyTarget", FloatToStrDot(Value)); }

int32_t ReadHTTPServerPort() { return readInteger("HTTP Server", "Port", -1); }
void WriteHTTPServerPort(int32_t Value) { writeInteger("HTTP Server", "Port", Value); }

// Without a stored value the answer follows ReadIsAppliance: on for an appliance, off elsewhere. A
// stored 0 or 1 wins over that. ReadDatabaseSynchronous works the same way.
bool ReadInterfaceWatchdogEnabled() {
    return readBool("Control Server", "InterfaceWatchdogEnabled", ReadIsAppliance());
}
void WriteInterfaceWatchdogEnabled(bool Value) { writeBool("Control Server", "InterfaceWatchdogEnabled", Value); }
std::string ReadControlServerListenAddress() { return readString("Control Server", "ListenAddress", "127.0.0.1"); }

namespace {

// Picks the folder in a fixed order: the environment variable NC_SERVER_DIR, then the setting,
// then "Firmware/" in the data folder. The setting comes as a function so that it is read only
// when the variable is unset or empty, and so that ReadInstallSetup can supply it from its own
// file object.
std::string firmwareDir(const std::function<std::string()>& setting) {
    const char* env = std::getenv("NC_SERVER_DIR");
    if (env && *env) return AddPathDelimiter(env);
    std::string folder = Trim(setting());
    if (folder.empty()) return GetDataDir() + "Firmware/";
    // A relative setting is placed under the data folder: "fw" becomes the data folder's "fw/",
    // while "/opt/fw" stays where it is. The environment variable above gets no such treatment.
    return AddPathDelimiter(folder.front() == '/' ? folder : GetDataDir() + folder);
}

}  // namespace

std::string GetFirmwareDir() {
    return firmwareDir([] { return readString("Control Server", "FirmwareFolder", ""); });
}

std::string AppMgrIniPath() { return GetRunTimeFile("AppMgr.ini"); }
// At least one second, so a stored 0 or a negative number cannot make the interval vanish.
int32_t ReadAutoOffRetrySeconds() { return std::max(readInteger("Control Server", "AutoOffRetrySeconds", 60), 1); }
int32_t ReadNidoraIPInterfaceCheckSeconds() { return readInteger("Nidora IP", "InterfaceCheckSeconds", 60); }
int32_t ReadIPInterfaceWorkerThreads() {
    return std::clamp(readInteger("IP Interface", "WorkerThreads", 8), 1, 64);
}
int32_t ReadShellyCommandThreads() { return std::clamp(readInteger("Shelly", "CommandThreads", 8), 1, 64); }

void CheckSettingRange(const char* name, double value, double min, double max) {
    // Both limits are allowed values. A NaN fails both comparisons and so ends in the exception as
    // well.
    if (value >= min && value <= max) return;
    throw Exception(fmt::sprintf("%s must lie between %s and %s; %s was given", name, FloatToStrDot(min),
                                 FloatToStrDot(max), FloatToStrDot(value)));
}

int32_t ReadLogRetentionDays() { return readInteger("Server", "LogRetentionDays", 7); }
void WriteLogRetentionDays(int32_t Days) { writeInteger("Server", "LogRetentionDays", Days); }

int32_t ReadScriptMaxRunSeconds() { return std::max(readInteger("Scripts", "MaxRunSeconds", 0), 0); }
int32_t ReadScriptJSHeapLimitMB() { return std::clamp(readInteger("Scripts", "JSHeapLimitMB", 256), 1, 1 << 20); }
// Returns the two halves of one limit, which mean something only together.
void ReadScriptLowSpeedLimit(int32_t& BytesPerSecond, int32_t& Seconds) {
    BytesPerSecond = std::clamp(readInteger("Scripts", "LowSpeedBytesPerSecond", 100), 0, 1 << 30);
    Seconds = std::clamp(readInteger("Scripts", "LowSpeedSeconds", 30), 0, 86400);
    // If either value is 0, both become 0, so the limit is wholly on or wholly off: 100 bytes with
    // 0 seconds gives 0 and 0. A negative number has been raised to 0 above and so has the same
    // effect.
    if (BytesPerSecond == 0 || Seconds == 0) BytesPerSecond = Seconds = 0;
}

int32_t ReadScriptMemoryLimitMB() {
    const int32_t mb = readInteger("Scripts", "MemoryLimitMB", 512);
    // 0 and below give 0 before the clamp, which would otherwise lift them to 64. A stored 10 does
    // become 64.
    return mb <= 0 ? 0 : std::clamp(mb, 64, 1 << 24);
}

int32_t ReadSonosCommandTimeoutMs() {
    const int32_t ms = readInteger("Sonos", "CommandTimeoutMs", 30000);
    // A value of 0 or less gives the default of 30000, not the smallest timeout.
    return ms > 0 ? ms : 30000;
}

int32_t ReadMacroRunForeverPauseMs() { return std::clamp(readInteger("Macros", "RunForeverPauseMs", 100), 0, 60000); }

std::string ReadWeatherCustomImages() { return readString("Weather", "CustomImages", ""); }

bool ReadDatabaseSynchronous() { return readBool("DB Server", "Synchronous", ReadIsAppliance()); }
void WriteDatabaseSynchronous(bool Value) { writeBool("DB Server", "Synchronous", Value); }
int32_t ReadWalCheckpointMiB() { return std::clamp(readInteger("DB Server", "WalCheckpointMiB", 64), 1, 1 << 20); }
int32_t ReadDatabaseLockWaitSeconds() { return std::clamp(readInteger("DB Server", "LockWaitSeconds", 60), 0, 3600); }
void SetBackupIntegrity() { writeBool("DB Server", "BackupIntegrity", true); }
bool ReadBackupIntegrity() { return readBool("DB Server", "BackupIntegrity", false); }
void WriteDatabaseIntegrity(bool Value) { writeBool("DB Server", "DatabaseIntegrity", Value); }
bool ReadDatabaseIntegrity() { return readBool("DB Server", "DatabaseIntegrity", false); }

bool ReadAuthenticationEnabled() { return readBool(kAuthentication, "Enabled", true); }
void WriteAuthenticationEnabled(bool Value) {
    writeBool(kAuthentication, "Enabled", Value);
    // Renewed after the write, so whoever looks again because of the new serial finds the new
    // value. WriteSkipLAN and WriteAdvancedUserManagement keep the same order.
    RenewUsersUpdateSerial();
}
bool ReadSkipLAN() { return readBool(kAuthentication, "SkipLAN", true); }
void WriteSkipLAN(bool Value) {
    writeBool(kAuthentication, "SkipLAN", Value);
    RenewUsersUpdateSerial();
}
std::string ReadLocalNetworks() { return readString(kAuthentication, "LocalNetworks", "127.0.0"); }
void WriteLocalNetworks(const std::string& Value) { writeString(kAuthentication, "LocalNetworks", Value); }
std::string ReadAllowedHostNames() { return readString(kAuthentication, "AllowedHostNames", ""); }
bool ReadAdvancedUserManagement() { return readBool(kAuthentication, "AdvancedUserManagement", false); }
void WriteAdvancedUserManagement(bool Value) {
    writeBool(kAuthentication, "AdvancedUserManagement", Value);
    RenewUsersUpdateSerial();
}

int32_t ReadDefaultSecurityPolicy() {
    int32_t v = readInteger(kAuthentication, "DefaultSecurityPolicy", 1);
    return v == 1 ? 1 : 0;  // anything but allow denies
}

void WriteDefaultSecurityPolicy(int32_t Ordinal) {
    // Stricter than the reader, which turns an unknown number into 0: here it raises and nothing
    // is written.
    if (Ordinal != 0 && Ordinal != 1) throw EConvertError(fmt::sprintf("Invalid DefaultSecurityPolicy value %d", Ordinal));
    writeInteger(kAuthentication, "DefaultSecurityPolicy", Ordinal);
}

// Of the ten equally likely results, 5 to 9 choose a letter and 0 to 4 a digit, so letters and
// digits come up equally often. The second draw picks which one.
char RandomKeyChar() {
    if (SecureRandomBelow(10) > 4) return char('A' + SecureRandomBelow(26));
    return char('0' + SecureRandomBelow(10));
}

// Writes 20 fresh characters over whatever key is stored. ReadPublisherKey calls it only when
// there is none.
void CreatePublisherKey() {
    std::string key(20, '0');
    for (auto& c : key) c = RandomKeyChar();
    writeString("Publisher", "Key", key);
}

// A read that can write: the first call without a stored key creates one, so a failure to write
// the file can surface here.
std::string ReadPublisherKey() {
    std::string key = readString("Publisher", "Key", "");
    if (key.empty()) {
        CreatePublisherKey();
        // Read back instead of returned by CreatePublisherKey, so the caller gets what the
        // settings now hold.
        key = readString("Publisher", "Key", "");
    }
    return key;
}

std::string ReadSceneProgrammingScheduledEndpoints() {
    return readString("Designer", "SceneProgrammingScheduledEndpoints", "");
}

void WriteSceneProgrammingScheduledEndpoints(const std::string& Value) {
    writeString("Designer", "SceneProgrammingScheduledEndpoints", Value);
}

void RemoveSceneProgrammingScheduledEndpoint(int32_t EndpointID) {
    // The commas added at both ends give each number one on either side, so a search for ",12,"
    // cannot hit 112. Removing 12 from "12, 7,112" goes through ",12,7,112," and ",7,112," to
    // "7,112".
    std::string list = StringReplaceAll("," + ReadSceneProgrammingScheduledEndpoints() + ",", " ", "");
    list = StringReplaceAll(list, "," + std::to_string(EndpointID) + ",", ",");
    size_t first = list.find_first_not_of(',');
    // Takes the outer commas off again. When the last number is removed only commas remain, first
    // is npos and the list becomes empty.
    list = first == std::string::npos ? std::string() : list.substr(first, list.find_last_not_of(',') - first + 1);
    WriteSceneProgrammingScheduledEndpoints(list);
}

int32_t ReadAutoPlanID() { return readInteger("AutoPlan", "ID", 0); }
void WriteAutoPlanID(int32_t Value) { writeInteger("AutoPlan", "ID", Value); }

bool ReadNidoraZBEnabled() { return readInteger(kZB, "Enabled", 0) != 0; }
void WriteNidoraZBEnabled(bool Value) { writeBool(kZB, "Enabled", Value); }

// Also converts an older form: a bare number such as "3" is returned as "COM3" and stored that
// way. Anything else, such as "0" or a device path, is returned unchanged.
std::string ReadComPort() {
    std::string value = readString(kZB, "ComPort", "");
    std::string number = Trim(value);
    bool digits = !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
    int64_t n;
    // The digits were checked before, so the conversion can fail only for a number too large for
    // 64 bits; that text is left alone too.
    if (digits && TryStrToInt64(number, n) && n >= 1) {
        value = "COM" + number;
        try {
            WriteComPort(value);
        } catch (const std::exception&) {
            // The next read converts it again.
        }
    }
    return value;
}

void WriteComPort(const std::string& Value) { writeString(kZB, "ComPort", Value); }
std::string ReadNidoraZBAddress() { return readString(kZB, "Address", ""); }
void WriteNidoraZBAddress(const std::string& Value) { writeString(kZB, "Address", Value); }
std::string ReadNidoraZBNetwork() { return readString(kZB, "Network", ""); }
void WriteNidoraZBNetwork(const std::string& Value) { writeString(kZB, "Network", Value); }
std::string ReadNidoraZBNetwork16() { return readString(kZB, "Network16", ""); }
void WriteNidoraZBNetwork16(const std::string& Value) { writeString(kZB, "Network16", Value); }
int32_t ReadNidoraZBChannel() { return readInteger(kZB, "Channel", 0); }
void WriteNidoraZBChannel(int32_t Value) { writeInteger(kZB, "Channel", Value); }
// A PermanentJoin of 1 or more keeps joining on even after WriteJoinEnabled(false).
bool ReadJoinEnabled() { return readInteger(kZB, "JoinEnabled", 0) >= 1 || ReadPermanentJoin() >= 1; }
void WriteJoinEnabled(bool Value) { writeBool(kZB, "JoinEnabled", Value); }
int32_t ReadPermanentJoin() { return readInteger(kZB, "PermanentJoin", 0); }
bool ReadHAPCompatibility() { return readBool(kZB, "HAPCompatibility", false); }
// "ZigBeeAlliance09", the key the ZigBee Alliance published for Home Automation networks.
std::string ReadHALinkKey() { return readString(kZB, "HALinkKey", "5A6967426565416C6C69616E63653039"); }

// Switches the mode on and resets address, networks and channel in the same Apply call, so the old
// network's values do not stay beside the new mode. The values written are the ones the readers
// also give for missing keys: empty texts and channel 0.
void EnableHAPCompatibility() {
    using C = TIniFile::TChange;
    GetSetupIni().Apply({{C::Write, kZB, "HAPCompatibility", "1"},
                         {C::Write, kZB, "Address", ""},
                         {C::Write, kZB, "Network", ""},
                         {C::Write, kZB, "Network16", ""},
                         {C::Write, kZB, "Channel", "0"}});
}

TDateTime ReadNextCloudBackup() {
    // The file holds whole ten-thousandths of a day: 455001234 stands for day 45500.1234. A
    // missing key reads as 0, a date long past.
    return TDateTime(double(GetSetupIni().ReadInt64("Cloud backup", "NextBackup", 0)) / 10000);
}

void ScheduleNextCloudBackup(TDateTime now) {
    // DateOf drops the time of day, so this is the coming midnight plus a random part. At most
    // 4999/24000 of a day is added, just under five hours; a draw of 2500 gives 02:30. The spread
    // keeps installations from all starting at the same moment.
    double next = DateOf(now).Value + 1 + double(Random(5000)) / 24000;
    // Four decimals of a day are steps of 8.64 seconds. Rounding instead of cutting keeps the
    // stored time within half a step.
    writeInteger("Cloud backup", "NextBackup", int64_t(std::llround(next * 10000)));
}

std::string ReadCloudAccessToken() { return readString("Cloud", "AccessToken", ""); }
void WriteCloudAccessToken(const std::string& Value) { writeString("Cloud", "AccessToken", Value); }

// A blank host is no host: the default stands.
std::string ReadCompanyHost() {
    std::string host = Trim(readString("Hosts", "Company", ""));
    return host.empty() ? "www.nidoracore.example" : host;
}

std::string ReadTunnelHost() {
    std::string host = Trim(readString("Hosts", "Tunnel", ""));
    return host.empty() ? "tunnel.nidoracore.example" : host;
}

std::string ReadPublisherDirectoryHost() {
    std::string host = Trim(readString("Publisher", "DirectoryHost", ""));
    // Falls back on ReadTunnelHost, not on a fixed name, so a changed tunnel host moves the
    // directory too unless DirectoryHost is set.
    return host.empty() ? ReadTunnelHost() : host;
}

int32_t ReadPublisherMaxConnections() {
    int32_t value = readInteger("Publisher", "MaxConnections", 32);
    // Below 1 the default of 32 applies, not the nearest limit; above 1024 the value is cut to
    // 1024.
    return value < 1 ? 32 : std::min<int32_t>(value, 1024);
}

std::string ReadPortalHost() {
    std::string host = Trim(readString("Hosts", "Portal", ""));
    return host.empty() ? "portal.nidoracore.example" : host;
}

std::string ReadMobileAPIHost() {
    std::string host = Trim(readString("Hosts", "MobileAPI", ""));
    // Follows the portal, including a host configured for it, until a MobileAPI host is set.
    return host.empty() ? ReadPortalHost() : host;
}

std::string ReadVideoTunnelHost() {
    std::string host = Trim(readString("Hosts", "VideoTunnel", ""));
    return host.empty() ? "videotunnel.nidoracore.example" : host;
}

std::string ReadNestLoginHost() {
    std::string host = Trim(readString("Hosts", "NestLogin", ""));
    return host.empty() ? "nestlogin.nidoracore.example" : host;
}

std::string ReadStratolabAccessToken() { return readString(kStratolab, "AccessToken", ""); }
void WriteStratolabAccessToken(const std::string& Value) { writeString(kStratolab, "AccessToken", Value); }
std::string ReadStratolabServerName() { return readString(kStratolab, "ServerName", ""); }
void WriteStratolabServerName(const std::string& Value) { writeString(kStratolab, "ServerName", Value); }
int32_t ReadStratolabLastAlarmID() { return readInteger(kStratolab, "LastAlarmID", 0); }
void WriteStratolabLastAlarmID(int32_t Value) { writeInteger(kStratolab, "LastAlarmID", Value); }

int32_t ReadLastAccessControlTrx() { return readInteger("DataUpload", "LastAccessControlTrx", 0); }
void WriteLastAccessControlTrx(int32_t Value) { writeInteger("DataUpload", "LastAccessControlTrx", Value); }

namespace {
// Builds a random GUID as text without braces. Six of the 128 bits are fixed by the version and
// the variant; the other 122 stay random.
std::string randomGuidText() {
    uint8_t bytes[16];
    SecureRandomBytes(bytes, sizeof bytes);
    bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40);  // version 4
    // The two top bits become 10, so this digit is 8, 9, A or B: 0xF3 turns into 0xB3.
    bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);  // variant 1
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < sizeof bytes; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36
        // characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}
}  // namespace

// Returns the two keys and creates what is missing. Each key is looked at on its own, so one that
// is present is kept when just the other has to be made.
void ReadDataUploadIdentity(std::string& LicenseKey, std::string& ActivationKey) {
    LicenseKey = Trim(readString("DataUpload", "LicenseKey", ""));
    ActivationKey = Trim(readString("DataUpload", "ActivationKey", ""));
    std::vector<TIniFile::TChange> changes;
    if (LicenseKey.empty()) changes.push_back({TIniFile::TChange::Write, "DataUpload", "LicenseKey", randomGuidText()});
    if (ActivationKey.empty())
        changes.push_back({TIniFile::TChange::Write, "DataUpload", "ActivationKey", randomGuidText()});
    if (changes.empty()) return;
    // Both new keys go into one call. A failure to write raises from here, before the caller gets
    // a key that was not stored.
    GetSetupIni().Apply(changes);
    // Read again so that the caller gets the stored values, not the ones generated above.
    LicenseKey = Trim(readString("DataUpload", "LicenseKey", ""));
    ActivationKey = Trim(readString("DataUpload", "ActivationKey", ""));
}

TInstallSetup ReadInstallSetup() {
    TInstallSetup setup;
    // A const object of its own, so this function only reads. GetSetupIni would erase obsolete
    // entries on first use and so write to the file.
    const TIniFile file(GetDataDir() + "Setup.ini", 0600, 0, MaxReadByRoot);
    try {
        setup.serviceUser = Trim(file.ReadString("Services", "User", ""));
        setup.firmwareDir = firmwareDir([&] { return file.ReadString("Control Server", "FirmwareFolder", ""); });
    } catch (const EOSError& e) {
        // The user may already have been read when the second setting fails, so it is cleared: the
        // result holds either both settings or neither.
        setup.serviceUser.clear();
        // An empty setting leaves firmwareDir the environment variable or the data folder's
        // "Firmware/", so the field is filled even when the file could not be read. The reason
        // goes into unread.
        setup.firmwareDir = firmwareDir([] { return std::string(); });
        setup.unread = e.Message();
    }
    return setup;
}

std::string ReadVideoServerTemp() { return readString("Video Server", "Temp", GetTempDir()); }

void ReadFeedResolution(int32_t EndpointID, int32_t& Width, int32_t& Height) {
    std::string value = readString("Video Server", feedResolutionKey(EndpointID).c_str(), "");
    // Fields count from 1: "640,480" gives 640 and 480. A missing key or a part that is no number
    // gives 0 for that side, so callers must expect 0.
    Width = StrToIntDef(GetDelimitedField(value, 1, ','), 0);
    Height = StrToIntDef(GetDelimitedField(value, 2, ','), 0);
}

void WriteFeedResolution(int32_t EndpointID, int32_t Width, int32_t Height) {
    writeString("Video Server", feedResolutionKey(EndpointID).c_str(), fmt::sprintf("%d,%d", Width, Height));
}

// The caller owns the object. Nothing is shared between calls, unlike Setup.ini, and an invalid
// name raises EConvertError before any file is opened.
std::unique_ptr<TIniFile> OpenExtensionIni(const std::string& Name) {
    return std::make_unique<TIniFile>(extensionIniPath(Name), 0600);
}

// The temporary object lives to the end of the statement, so the file is opened for this one
// operation. The functions below do the same; a caller with several values can hold one object
// from OpenExtensionIni instead.
void EraseExtensionIniSection(const std::string& Name, const std::string& Section) {
    OpenExtensionIni(Name)->EraseSection(Section);
}

int32_t ReadExtensionIniInteger(const std::string& Name, const std::string& Section, const std::string& Key,
                                int32_t Default) {
    return OpenExtensionIni(Name)->ReadInteger(Section, Key, Default);
}

std::string ReadExtensionIniString(const std::string& Name, const std::string& Section, const std::string& Key,
                                   const std::string& Default) {
    return OpenExtensionIni(Name)->ReadString(Section, Key, Default);
}

void WriteExtensionIniInteger(const std::string& Name, const std::string& Section, const std::string& Key,
                              int32_t Value) {
    OpenExtensionIni(Name)->WriteInteger(Section, Key, Value);
}

void WriteExtensionIniString(const std::string& Name, const std::string& Section, const std::string& Key,
                             const std::string& Value) {
    OpenExtensionIni(Name)->WriteString(Section, Key, Value);
}

}  // namespace nc
