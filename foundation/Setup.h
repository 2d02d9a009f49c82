#pragma once
// Setup.ini, the settings file the database server, the device control server, the data upload
// program and the video worker share in the data folder, and the small per-extension files beside
// it. Every key has one reader and, where it can change, one writer; nothing else touches the file.
// Nothing is cached, so each program sees the others' writes at once. A missing file or key gives
// the key's default; Booleans are stored as 1 and 0.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/DateTime.h"

namespace nc {

class TIniFile;

// The most bytes a value of Setup.ini may have: a longer one is refused, and nothing is written.
inline constexpr size_t MaxSettingLength = 8192;

// The shared object of Setup.ini. The first call erases the sections and keys older versions left.
TIniFile& GetSetupIni();
// Frees it (exit; tests that change the data folder).
void CloseSetupIni();

// [General]: the gateway appliance (true when not 0), else the software edition on a PC.
bool ReadIsAppliance();

// [Alarms]
int32_t ReadArchiveDuration();  // days alarms are kept, default 30
void WriteArchiveDuration(int32_t Days);
std::string ReadNotificationSubject();
void WriteNotificationSubject(const std::string& Subject);
// The maker's former default notification address, which the upgrade clears from the alarm types
// (empty: nothing is cleared).
std::string ReadFormerDefaultMailTo();

// [Location]. Latitude and longitude read strictly: a value that is no number raises EConvertError.
double ReadLatitude();
void WriteLatitude(double Value);
double ReadLongitude();
void WriteLongitude(double Value);
// Writing a value that is empty after trimming deletes the key.
std::string ReadCountry();
void WriteCountry(const std::string& Value);
std::string ReadRegion();
void WriteRegion(const std::string& Value);
std::string ReadCity();
void WriteCity(const std::string& Value);

// [Currency] Symbol
std::string ReadCurrencySymbol();
void WriteCurrencySymbol(const std::string& Value);

// The six settings above in one write: all of them, or (when one is refused) none.
void WriteRegional(const std::string& Country, const std::string& Region, const std::string& City, double Latitude,
                   double Longitude, const std::string& CurrencySymbol);

// [Time] UTCOffset: 9999 means not set.
int32_t ReadUTCOffset();
void WriteUTCOffset(int32_t Value);

// [Energy]: read leniently (a value that is no number gives the default).
double ReadCostkWh();
void WriteCostkWh(double Value);
double ReadDailyTarget();
void WriteDailyTarget(double Value);

// [HTTP Server] Port: only reported to clients; the server always listens on 8001.
int32_t ReadHTTPServerPort();
void WriteHTTPServerPort(int32_t Value);

// [Control Server]: default on in the gateway edition.
bool ReadInterfaceWatchdogEnabled();
void WriteInterfaceWatchdogEnabled(bool Value);
// How often the maker IP interface looks for changed local addresses ([Nidora IP] InterfaceCheckSeconds, 60).
int32_t ReadNidoraIPInterfaceCheckSeconds();
// Threads that run the generic IP interface's control extensions ([IP Interface] WorkerThreads, 8;
// 1 to 64).
int32_t ReadIPInterfaceWorkerThreads();
// The address port 9000 listens on ([Control Server] ListenAddress, an IPv4 address): loopback unless
// widened (the port has no login). The database server's link follows it on this machine.
std::string ReadControlServerListenAddress();
// [Control Server] FirmwareFolder: where the firmware images for devices are read, the data folder's
// "Firmware/" by default; a relative path is taken from the data folder. NC_SERVER_DIR overrides
// both (tests). With a trailing "/".
std::string GetFirmwareDir();
// AppMgr.ini, the devices' firmware bookkeeping, in the data folder.
std::string AppMgrIniPath();
// How many HTTP calls to Shelly devices run at once ([Shelly] CommandThreads, 8; 1 to 64).
int32_t ReadShellyCommandThreads();
// [Control Server] AutoOffRetrySeconds: a failed automatic switch-off is tried again this much later.
int32_t ReadAutoOffRetrySeconds();

// Day counts that size a purge (log files, alarms): one day to ten years. A count outside them that
// the file holds purges nothing.
inline constexpr int32_t MinKeepDays = 1;
inline constexpr int32_t MaxKeepDays = 3650;

// Raises "<name> must lie between <min> and <max>; <value> was given" unless min <= value <= max
// (a value that is not a number lies nowhere): a setting is checked before anything is written.
void CheckSettingRange(const char* name, double value, double min, double max);

// [Server]
int32_t ReadLogRetentionDays();
void WriteLogRetentionDays(int32_t Days);

// [Scripts] MaxRunSeconds: how long the script host lets one script run before it stops it; 0 (the
// default) or less: as long as it takes.
int32_t ReadScriptMaxRunSeconds();
// [Scripts] JSHeapLimitMB: the most memory one .js script's heap may take, in MiB (256; at least 1).
int32_t ReadScriptJSHeapLimitMB();
// [Scripts] MemoryLimitMB: the address space one script host may take, in MiB (512, which a small
// gateway can give; 0: no limit; else at least 64).
int32_t ReadScriptMemoryLimitMB();
// [Scripts] LowSpeedBytesPerSecond and LowSpeedSeconds: a script's HTTP request or FTP connection that
// moves fewer bytes a second than the first (100), on average over the second's span (30 s), fails;
// 0 in either: no such limit.
void ReadScriptLowSpeedLimit(int32_t& BytesPerSecond, int32_t& Seconds);

// [Sonos] CommandTimeoutMs: how long the macro host waits for the Sonos command page to connect,
// take and answer a command; 30000 (the default) for a value below 1.
int32_t ReadSonosCommandTimeoutMs();

// [Macros] RunForeverPauseMs: the passes of a macro that runs for ever start at least this far apart
// (100; 0 to 60000).
int32_t ReadMacroRunForeverPauseMs();

// [Weather] CustomImages: the extension of custom weather pictures; empty for none.
std::string ReadWeatherCustomImages();

// [DB Server]
bool ReadDatabaseSynchronous();  // default on in the gateway edition
void WriteDatabaseSynchronous(bool Value);
// WalCheckpointMiB: past this size (64 MiB; at least 1) a database's log is folded in and emptied,
// waiting for the readers of older states.
int32_t ReadWalCheckpointMiB();
// LockWaitSeconds: how long the start waits for a database that another program holds locked (60;
// 0 to 3600) before it gives up, leaving the files as they are.
int32_t ReadDatabaseLockWaitSeconds();
void SetBackupIntegrity();  // sets BackupIntegrity to 1; nothing sets it back
bool ReadBackupIntegrity();
void WriteDatabaseIntegrity(bool Value);
bool ReadDatabaseIntegrity();

// [Authentication]. Writing Enabled, SkipLAN or AdvancedUserManagement renews the users serial.
bool ReadAuthenticationEnabled();
void WriteAuthenticationEnabled(bool Value);
bool ReadSkipLAN();
void WriteSkipLAN(bool Value);
std::string ReadLocalNetworks();
void WriteLocalNetworks(const std::string& Value);
// Names besides the machine's own by which clients may address the web services (the Host of
// a request), separated by commas, semicolons or blanks; empty by default.
std::string ReadAllowedHostNames();
bool ReadAdvancedUserManagement();
void WriteAdvancedUserManagement(bool Value);
// The ordinal of DefaultSecurityPolicy: 0 deny, 1 allow (the default). A stored value that is
// neither reads as deny; the writer refuses one (EConvertError).
int32_t ReadDefaultSecurityPolicy();
void WriteDefaultSecurityPolicy(int32_t Ordinal);

// [Publisher] Key: made on first read, 20 characters of capitals and digits from getrandom.
std::string ReadPublisherKey();
void CreatePublisherKey();
char RandomKeyChar();

// [Designer] SceneProgrammingScheduledEndpoints: endpoint IDs joined by ",".
std::string ReadSceneProgrammingScheduledEndpoints();
void WriteSceneProgrammingScheduledEndpoints(const std::string& Value);
void RemoveSceneProgrammingScheduledEndpoint(int32_t EndpointID);

// [AutoPlan] ID: the plan the upgrade made; 0 for none yet.
int32_t ReadAutoPlanID();
void WriteAutoPlanID(int32_t Value);

// [Nidora ZB Interface]
bool ReadNidoraZBEnabled();  // true when not 0
void WriteNidoraZBEnabled(bool Value);
// A whole number of 1 or more is an old port number: it reads, and is stored back, as "COM" + it.
std::string ReadComPort();
void WriteComPort(const std::string& Value);
std::string ReadNidoraZBAddress();
void WriteNidoraZBAddress(const std::string& Value);
std::string ReadNidoraZBNetwork();
void WriteNidoraZBNetwork(const std::string& Value);
std::string ReadNidoraZBNetwork16();
void WriteNidoraZBNetwork16(const std::string& Value);
int32_t ReadNidoraZBChannel();
void WriteNidoraZBChannel(int32_t Value);
// True when JoinEnabled or PermanentJoin is 1 or more; the writer writes JoinEnabled only.
bool ReadJoinEnabled();
void WriteJoinEnabled(bool Value);
int32_t ReadPermanentJoin();
bool ReadHAPCompatibility();
// HALinkKey: the trust-centre link key the coordinator gets with HA compatibility on, as 32
// hexadecimal digits; by default the ZigBee Home Automation public key.
std::string ReadHALinkKey();
// Sets HAPCompatibility and clears Address, Network, Network16 and Channel in one write.
void EnableHAPCompatibility();

// [Cloud backup] NextBackup: a local date-time times 10000; 0 is long past.
TDateTime ReadNextCloudBackup();
// Tomorrow (seen from now) at a random moment between 00:00 and about 05:00.
void ScheduleNextCloudBackup(TDateTime now = NowLocal());

// [Cloud] AccessToken
std::string ReadCloudAccessToken();
void WriteCloudAccessToken(const std::string& Value);

// [Stratolab]: the cloud platform's access token, host name and last alarm sent.
std::string ReadStratolabAccessToken();
void WriteStratolabAccessToken(const std::string& Value);
std::string ReadStratolabServerName();
void WriteStratolabServerName(const std::string& Value);
int32_t ReadStratolabLastAlarmID();
void WriteStratolabLastAlarmID(int32_t Value);

// [Hosts]: outside hosts the suite names. Company: the maker's host in the XML namespaces of the
// appliance service and the mail relay; Tunnel: the cloud platform's tunnel host, where the mail and
// social relay answers. The defaults name no real host: an installation sets the real ones.
std::string ReadCompanyHost();  // "www.nidoracore.example"
std::string ReadTunnelHost();   // "tunnel.nidoracore.example"
// Portal: the maker's cloud portal, where the upload service answers; MobileAPI: the cloud mobile
// API's host, the portal's unless set. Either may carry ":port".
std::string ReadPortalHost();     // "portal.nidoracore.example"
std::string ReadMobileAPIHost();  // ReadPortalHost()
// VideoTunnel: the cloud platform's video tunnel host, where the platform's users see the cameras.
std::string ReadVideoTunnelHost();  // "videotunnel.nidoracore.example"
// NestLogin: Nest's login host, for the authorisation URL of the thermostat relay.
std::string ReadNestLoginHost();  // "nestlogin.nidoracore.example"

// [Publisher] DirectoryHost: the cloud platform's tunnel directory, [Hosts] Tunnel unless set.
// MaxConnections: tunnel connections the publisher keeps at most (32; 1 to 1024, else 32).
std::string ReadPublisherDirectoryHost();
int32_t ReadPublisherMaxConnections();

// [DataUpload] LastAccessControlTrx
int32_t ReadLastAccessControlTrx();
void WriteLastAccessControlTrx(int32_t Value);
// [DataUpload] LicenseKey and ActivationKey: the installation's identity towards the cloud upload
// service, each made once (a GUID's form, from getrandom) when it is missing or blank.
void ReadDataUploadIdentity(std::string& LicenseKey, std::string& ActivationKey);

// What -install, which root runs, takes of Setup.ini. The services' user writes that file, so at most
// MaxReadByRoot of it is read, afresh; a larger one, or one that cannot be read, gives nothing and
// `unread` says why.
struct TInstallSetup {
    std::string firmwareDir;  // GetFirmwareDir() as the file names it
    std::string serviceUser;  // [Services] User, where earlier versions took the services' account from
    std::string unread;
};
TInstallSetup ReadInstallSetup();

// [Video Server]
std::string ReadVideoServerTemp();  // default: the program's temporary folder
// "Feed" + ID + ".Resolution" = "w,h"; a missing or non-numeric part reads as 0.
void ReadFeedResolution(int32_t EndpointID, int32_t& Width, int32_t& Height);
void WriteFeedResolution(int32_t EndpointID, int32_t Width, int32_t Height);

// Extension files "Ext_" + Name + ".ini" in the data folder. Name comes from clients: one that is
// not a plain file name raises.
std::unique_ptr<TIniFile> OpenExtensionIni(const std::string& Name);
void EraseExtensionIniSection(const std::string& Name, const std::string& Section);
int32_t ReadExtensionIniInteger(const std::string& Name, const std::string& Section, const std::string& Key,
                                int32_t Default);
std::string ReadExtensionIniString(const std::string& Name, const std::string& Section, const std::string& Key,
                                   const std::string& Default);
void WriteExtensionIniInteger(const std::string& Name, const std::string& Section, const std::string& Key,
                              int32_t Value);
void WriteExtensionIniString(const std::string& Name, const std::string& Section, const std::string& Key,
                             const std::string& Value);

}  // namespace nc
