#include "dbserver/MainForm.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>
#include <fmt/printf.h>

#include "dbserver/Common.h"
#include "dbserver/control/ControlOperations.h"
#include "dbserver/control/DeviceControlBridge.h"
#include "dbserver/data/AlarmMailer.h"
#include "dbserver/data/AlarmStore.h"
#include "dbserver/data/DataLayer.h"
#include "dbserver/data/Database.h"
#include "dbserver/data/DatabaseSchema.h"
#include "dbserver/data/DatabaseUpgrade.h"
#include "dbserver/data/MacroTriggers.h"
#include "dbserver/data/Devices.h"
#include "dbserver/data/EndpointValues.h"
#include "dbserver/data/Metering.h"
#include "dbserver/data/Plans.h"
#include "dbserver/data/PermissionCache.h"
#include "dbserver/data/ScriptProcesses.h"
#include "dbserver/services/Discovery.h"
#include "dbserver/services/MobileApiService.h"
#include "dbserver/services/NCControlService.h"
#include "dbserver/services/NCDataService.h"
#include "dbserver/services/WebAuthentication.h"
#include "foundation/ServiceSocket.h"
#include "foundation/EventLog.h"
#include "foundation/ServerProcs.h"
#include "foundation/ServiceSwitches.h"
#include "foundation/Setup.h"
#include "foundation/UDPSockets.h"
#include "foundation/UpdateSerials.h"
#include "foundation/DateTimeUtil.h"
#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "foundation/UtilProc.h"
#include "foundation/WLBSockets.h"
#include "foundation/WebSrv.h"
#include "model/generated/ServiceServers.h"
#include "platform/Systemd.h"
#include "platform/MainLoop.h"
#include "platform/SQLiteTable.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// A start that fails says why where a person looks: the system log, the daily log and, in desktop
// mode, the terminal (the daily log's echo).
void reportStartFailure(const std::string& reason) {
    const std::string text =
        fmt::sprintf("The Pin Wheel database server cannot be started because of the following error: %s", reason);
    WriteEventLog(0, text);
    DBServerLog(text);
}

// Port 8001 on every address of each family this machine speaks: a family left out would be
// there for another account to take (a client that tries ::1 first reaches whoever holds it).
std::vector<TWebserverBinding> webServerBindings() {
    std::vector<TWebserverBinding> bindings{{DBServerPort, "0.0.0.0"}};
    if (IPv6Available()) bindings.push_back({DBServerPort, "::"});
    return bindings;
}

// How long a started program may run before it is stopped.
constexpr int kRestoreTimeoutMs = 30 * 60 * 1000;
constexpr int kStartNoticeTimeoutMs = 2 * 60 * 1000;
constexpr int kNightlyBackupTimeoutMs = 30 * 60 * 1000;
constexpr int kInstallerTimeoutMs = 10 * 60 * 1000;

// Runs the backup program with one switch and waits for it, at most timeoutMs. Its exit code means
// nothing here, and a program that cannot be started counts as having run: what follows decides.
// Returns why it failed, or nothing.
std::string runCloudBackupAndWait(const std::string& program, const std::string& option, int timeoutMs) {
    int exitCode = 0;
    std::string errorText, output;
    if (RunAndCapture({program, option}, exitCode, timeoutMs, errorText, output)) return {};
    return errorText;
}

// SQLite's answers that mean the file itself is damaged: what a restore from backup is for.
bool isDamage(const ESQLiteException& e) {
    const int code = e.ErrorCode() & 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

bool isLocked(const ESQLiteException& e) {
    const int code = e.ErrorCode() & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// The rows of "pragma integrity_check" joined by CR LF, or its error when that says the file is
// damaged; empty when it says "ok". Any other error (a lock, a failed read) is raised.
std::string integrityErrors(TSQLiteDatabase& db) {
    try {
        TSQLiteTable rows = db.GetTable("pragma integrity_check;");
        std::string text;
        for (; !rows.Eof(); rows.Next()) {
            if (!text.empty()) text += "\r\n";
            text += rows.FieldAsString(rows.ColumnName(0));
        }
        if (rows.RowCount() == 1 && SameText(text, "ok")) return {};
        return text;
    } catch (const ESQLiteException& e) {
        if (!isDamage(e)) throw;
        return e.what();
    }
}

struct TProbedDatabase {
    std::string fileName;
    TSQLiteDatabase& (*open)();
    void (*close)();
    void (*checkSchema)(TSQLiteDatabase&);
    const char* readSQL;
    const char* prefix;
};

// One database's probe: closed before and after, so each open reads the file as it is on disk now.
// 0 sound, 1 damaged or lost, 2 failing the integrity check; message says why. Whatever is no damage
// raises and leaves the file as it is, for a backup must never replace it: a lock another program
// holds for longer than lockWaitMs, a file that cannot be read (a log that cannot be opened), a
// schema this server does not know.
int probeDatabase(const TProbedDatabase& d, int64_t lockWaitMs, std::string& message) {
    d.close();
    // Opening a missing file would create an empty database where a restore should bring the lost one back.
    if (!FileExists(d.fileName)) {
        message = d.prefix + std::string("The file ") + d.fileName + " does not exist";
        return 1;
    }
    const int64_t deadline = int64_t(GetMillisecondTick()) + lockWaitMs;
    auto left = [deadline] { return std::max<int64_t>(deadline - int64_t(GetMillisecondTick()), 0); };
    // The service manager would end a start that outlasts its time-out, which the wait may exceed:
    // once the file turns out held, it hears how long the start may still take.
    bool told = false;
    auto waiting = [&] {
        if (!std::exchange(told, true)) SdNotify(fmt::sprintf("EXTEND_TIMEOUT_USEC=%d000", left() + 60000));
    };
    for (;;) {
        try {
            TSQLiteDatabase& db = d.open();
            // A file without a single table has lost its content, as a missing one has.
            if (db.GetTableInteger("SELECT count(*) FROM sqlite_master") == 0) {
                d.close();
                message = d.prefix + std::string("The file ") + d.fileName + " holds no tables";
                return 1;
            }
            // Until no other program keeps this one from writing, within what is left of the wait.
            db.SetBusyTimeout(0);
            try {
                db.ExecSQL("BEGIN IMMEDIATE");
            } catch (const ESQLiteException& e) {
                if (!isLocked(e)) throw;
                waiting();
                db.SetBusyTimeout(int(std::min<int64_t>(left(), INT32_MAX)));
                db.ExecSQL("BEGIN IMMEDIATE");
            }
            db.ExecSQL("ROLLBACK");
            d.checkSchema(db);
            db.GetTableInteger(d.readSQL);
            std::string errors = integrityErrors(db);
            d.close();
            if (errors.empty()) return 0;
            message = d.prefix + errors;
            return 2;
        } catch (const ESQLiteException& e) {
            d.close();
            if (isDamage(e)) {
                message = d.prefix + std::string(e.what());
                return 1;
            }
            if (!isLocked(e))
                throw Exception(fmt::sprintf("The database \"%s\" cannot be read: %s. It was left unchanged.", d.fileName,
                                             e.what()));
            if (int64_t(GetMillisecondTick()) >= deadline)
                throw Exception(fmt::sprintf("The database \"%s\" is locked by another program; the start waited %d s "
                                             "for it. It was left unchanged.",
                                             d.fileName, int(lockWaitMs / 1000)));
            waiting();
        } catch (...) {
            d.close();
            throw;
        }
    }
}

// Takes the data folder for this server alone: an exclusive lock on NCDBServer.lock there, held
// (close-on-exec) as long as the descriptor is open, and gone with the process however it ends.
// Raises, naming the holder, when another server has it.
int lockDataFolder() {
    const std::string folder = GetDataDir();
    ForceDirectoryPath(folder);
    const std::string path = folder + "NCDBServer.lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw EOSError(fmt::sprintf("Cannot open the lock file \"%s\": %s", path, std::strerror(errno)));
    int rc;
    do rc = flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        char holder[32] = {};
        ssize_t n = pread(fd, holder, sizeof holder - 1, 0);
        close(fd);
        if (error != EWOULDBLOCK)
            throw EOSError(fmt::sprintf("Cannot lock the data folder \"%s\": %s", folder, std::strerror(error)));
        const std::string pid = n > 0 ? Trim(std::string(holder, size_t(n))) : "";
        std::string name = folder;
        if (name.size() > 1 && name.back() == '/') name.pop_back();
        throw Exception(fmt::sprintf("The data folder \"%s\" is in use by another database server (process %s).", name,
                                     pid.empty() ? "unknown" : pid));
    }
    // For the message of a second server; without it that message only lacks the number.
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) == 0) (void)!pwrite(fd, pid.data(), pid.size(), 0);
    return fd;
}

// Desktop mode on a terminal has a console; a service has none.
bool hasConsole() { return !IsServiceProcess() && isatty(STDOUT_FILENO); }

}  // namespace

data::TThermostatChoices BridgeThermostatChoices(const DB_Endpoint& Endpoint, const DB_Device& Device) {
    const TThermostatHelperData d =
        DeviceControlBridge().FindThermostatExtension(Device.DeviceModel).ThermostatData(Endpoint, data::GetEndpointValues());
    data::TThermostatChoices choices;
    for (size_t mode = 0; mode < choices.SetPoints.size(); ++mode) {
        choices.SetPoints[mode] = d.AllowedSetpoints[mode].size();
        choices.FanModes[mode] = d.FanModes[mode].Count();
    }
    return choices;
}


std::string StaticFilesFolder() { return GetProgramDir() + "www/"; }

TMainForm::TMainForm(TMainLoop& loop, data::TDataLayerSeams seams)
    : loop_(loop),
      data_(std::make_unique<data::TDataLayer>(std::move(seams))),
      cloudBackupProgram_(GetProgramDir() + "NCCloudBackup"),
      ServerSocket(std::make_unique<TUDPServerSocket>(&loop)) {
    Servicio.DisplayName = "Pin Wheel Database Server";
    Servicio.Description = "Handles storage of Pin Wheel controller data";
    Servicio.ControlsAccepted = scStop;
    Servicio.StartType = stAutomatic;
    Servicio.RestartOnFailure = false;
    Servicio.OnStart = [this](TWLBService& s, bool& started, uint32_t& code, uint32_t& specific) {
        ServicioStart(s, started, code, specific);
    };
    Servicio.OnStop = [this](TWLBService& s) { ServicioStop(s); };
    // Two settings restart the device control server; the gateway reboots on request.
    Servicio.MayRestartUnits = {"NidoraCoreControlServer"};
    Servicio.MayReboot = true;

    // Shared with the device control server's appliance discoverer, which binds each interface's
    // address on the same port: as the suite's own account, and so no other.
    ServerSocket->AddBinding("0.0.0.0", DiscoveryPort, true);
    ServerSocket->SetBufferSize(32768);
    ServerSocket->SetMultiThreaded(false);
    ServerSocket->SetOnData([this](TUDPServerSocket& s, TUDPChildSocket& c) { ServerSocketData(s, c); });
    // Any account may bind the port while the server is not there: the server serves without it,
    // says whose it is, and takes it once it is free.
    ServerSocket->SetOnHeld([](const TUdpSocket& socket, const std::string& holders) {
        const std::string text =
            !socket.Missing()    ? fmt::sprintf("UDP port %d is the server's again: discovery is answered", int(DiscoveryPort))
            : socket.IPv4Missing() ? holders + ": the appliance search and the apps' discovery wait"
                                   : holders + ": discovery is answered on IPv4 meanwhile";
        DBServerLog("Discovery: " + text);
        WriteEventLog(socket.Missing() ? 1 : 2, text);
    });
}

TMainForm::~TMainForm() {
    FormDestroy();
    if (instanceLock_ >= 0) close(instanceLock_);
}

void TMainForm::FormDestroy() {
    if (tmrCloudBackup) loop_.stopTimer(tmrCloudBackup);
    if (tmrVirtualMetering) loop_.stopTimer(tmrVirtualMetering);
    ServerSocket.reset();
    // The actions call the binding: no request may be running when it goes.
    if (FWebServer) FWebServer->Stop();
    // The device commands under way answer through the services below.
    if (controlBridge_) controlBridge_->StopCommands();
    if (startupPrograms_.joinable()) startupPrograms_.join();
    if (FJsonDBWebService) PermissionCache().SetSource(nullptr);
    jsonMobileWebService_.reset();
    FJsonControlWebService.reset();
    installedBridge_.reset();
    controlBridge_.reset();
    FJsonDBWebService.reset();
    FWebServer.reset();
}

bool TMainForm::Inicializar(const std::vector<std::string>& arguments) {
    FLastMinute = MinuteOfTime(NowLocal());
    SetEventSourceName(Servicio.ServiceName);
    const bool silent = HasSwitch(arguments, "silent");
    if (HasSwitch(arguments, "install")) {
        Servicio.Dependencies.clear();
        Servicio.RestartOnFailure = true;
        TServiceActionResult r = InstallServices(SwitchValue(arguments, "user"));
        if (r.ok) {
            RegisterEventLogSource();
        } else {
            exitCode_ = 1;
            if (!silent)
                SafeMessageBox(fmt::sprintf("Error installing Pin Wheel database server service:\r\n%s", r.message),
                               "Install", MB_ICONERROR);
        }
        return false;
    }
    if (HasSwitch(arguments, "uninstall")) {
        TServiceActionResult r = UninstallServices();
        if (r.ok) {
            UnregisterEventLogSource();
        } else {
            exitCode_ = 1;
            if (!silent)
                SafeMessageBox(fmt::sprintf("Error uninstalling Pin Wheel database server service:\r\n%s", r.message),
                               "Uninstall", MB_ICONERROR);
        }
        return false;
    }
    if (HasSwitch(arguments, "start")) {
        StartServiceFromCommandLine(Servicio.ServiceName, silent, exitCode_);
        return false;
    }
    if (!IsServiceProcess()) SetLogEcho(true);
    return RunServices(loop_);
}

int TMainForm::CheckDatabaseIntegrity(std::string& message) {
    message.clear();
    const int64_t lockWaitMs = int64_t(ReadDatabaseLockWaitSeconds()) * 1000;
    const TProbedDatabase databases[] = {
        {MainDatabaseFileName(), []() -> TSQLiteDatabase& { return GetDatabase(); }, [] { CloseDatabase(); },
         data::CheckMainDatabaseSchema, "SELECT DeviceID FROM Devices LIMIT 1", "Main database data corruption: "},
        {MeteringDatabaseFileName(), []() -> TSQLiteDatabase& { return MeteringDatabase(); },
         [] { CloseMeteringDatabase(); }, data::CheckMeteringDatabaseSchema,
         "SELECT EndpointID FROM RawMeteringSamples LIMIT 1", "Metering database data corruption: "},
    };
    for (const TProbedDatabase& d : databases)
        if (int result = probeDatabase(d, lockWaitMs, message)) return result;
    return 0;
}

void TMainForm::CompactDatabase() {
    DBServerLog("Compacting database...");
    try {
        GetDatabase().ExecSQL("VACUUM;");
        DBServerLog("Database compacted successfully.");
    } catch (const std::exception& e) {
        DBServerLog(std::string("Error compacting database: ") + e.what());
    }
}

// The remote-support tool of the gateway: its installed program, the installer package and the
// script that installs it, beside the program folder.
void TMainForm::InstallRemoteSupport() {
    const std::string parent = GetProgramDir() + "../";
    const std::string installed = parent + "AnyDesk/anydesk";
    const std::string package = parent + "anydesk.deb";
    const std::string script = parent + "AnyDeskInstall.sh";
    if (FileExists(installed)) {
        unlink(package.c_str());
        unlink(script.c_str());
        DBServerLog("Skipped remote control software installation: already installed");
    } else if (FileExists(package) && FileExists(script)) {
        RunProgram({script}, kInstallerTimeoutMs);
        DBServerLog("Launching remote control software installation");
    } else if (FileExists(package)) {
        DBServerLog("Skipped remote control software installation: installer script not found");
    } else {
        DBServerLog("Skipped remote control software installation: installer executable not found");
    }
}

bool TMainForm::cloudBackupThere() {
    if (FileExists(cloudBackupProgram_)) {
        cloudBackupMissingSaid_ = false;
        return true;
    }
    if (!cloudBackupMissingSaid_)
        DBServerLog("Cloud backup: the backup program " + cloudBackupProgram_ +
                    " is not installed (it is optional): the databases are neither backed up nor restored");
    cloudBackupMissingSaid_ = true;
    return false;
}

void TMainForm::purgeLogFiles(TDateTime now) {
    std::string problem;
    try {
        const int32_t days = ReadLogRetentionDays();
        if (days >= MinKeepDays && days <= MaxKeepDays)
            PurgeLogFiles(TDateTime(DateOf(now).Value - days));
        else
            problem = fmt::sprintf("Log files are not purged: [Server] LogRetentionDays=%d lies outside %d to %d",
                                   days, MinKeepDays, MaxKeepDays);
    } catch (const std::exception& e) {
        problem = std::string("Error purging log files: ") + e.what();
    }
    if (problem != logPurgeProblem_ && !problem.empty()) DBServerLog(problem);
    logPurgeProblem_ = problem;
}

void TMainForm::ServicioStart(TWLBService&, bool& started, uint32_t&, uint32_t&) {
    started = false;
    try {
        DBServerLog(fmt::sprintf(ReadIsAppliance() ? "starting, version %s (gateway)" : "starting, version %s (software)",
                                 DBServerVersion));
        // Before anything is touched: a second server on the same data would compact the databases
        // and renew the shared serials under the first.
        if (instanceLock_ < 0) instanceLock_ = lockDataFolder();
        // Nor is anything made while another program has the port: such a start would end there.
        try {
            for (const TWebserverBinding& b : webServerBindings()) CheckTCPPortFree(b.IPAddress, b.Port);
        } catch (Exception& e) {
            e.SetMessage(e.Message() + ": is a database server of another data folder running?");
            throw;
        }
        // From here every cache of every process sees all serials as changed.
        CreateUpdateSerials();

        // A data folder with neither database is a new installation. One with a single database,
        // or damaged ones, is a case for the repair and restore below, which a new empty database
        // would hide.
        if (!FileExists(MainDatabaseFileName()) && !FileExists(MeteringDatabaseFileName())) {
            ForceDirectoryPath(GetDataDir());
            CreateDatabases(GetDataDir());
            DBServerLog("Created new databases in " + GetDataDir());
        }

        std::string message;
        int result = CheckDatabaseIntegrity(message);
        if (result == 0) {
            DBServerLog("Database integrity check Ok.");
            SetBackupIntegrity();
        } else {
            DBServerLog(message);
            if (result == 2) {
                try {
                    GetDatabase().ExecSQL("REINDEX");
                    MeteringDatabase().ExecSQL("REINDEX");
                    result = CheckDatabaseIntegrity(message);
                    if (result == 0) DBServerLog("Database recovered by reindexing.");
                } catch (...) {
                }
            }
            if (result != 0) {
                if (result == 2 && !ReadBackupIntegrity()) {
                    DBServerLog("Continuing: backups are not integral. Restore is not possible.");
                } else {
                    // Nothing is served yet: the start waits for the restore (with a limit). The
                    // damaged files' logs must not meet the restored files.
                    SuspendDatabasesForRestore("The database is being restored");
                    const bool restorable = cloudBackupThere();
                    for (const char* option : {"-prerestore", "-restore"}) {
                        if (!restorable) break;
                        // The service manager would end a start that outlasts its time-out: each
                        // run may take its whole limit, and a little more to stop it.
                        SdNotify(fmt::sprintf("EXTEND_TIMEOUT_USEC=%d000", kRestoreTimeoutMs + 60000));
                        std::string failed = runCloudBackupAndWait(cloudBackupProgram_, option, kRestoreTimeoutMs);
                        if (!failed.empty()) DBServerLog(fmt::sprintf("Cloud backup %s: %s", option, failed));
                    }
                    ResumeDatabasesAfterRestore();
                    std::string afterRestore;
                    if (CheckDatabaseIntegrity(afterRestore) != 0) {
                        DBServerLog("Restore operation failed. The database and associated data could not be "
                                    "recovered. Pin Wheel will now stop.");
                        throw Exception("The database file is invalid, and all restore attempts have failed.");
                    }
                    DBServerLog("Restore operation was successful. The system will now continue using the restored data.");
                }
            }
        }

        // A file the server does not know stops the start before compaction rewrites it.
        data::CheckDatabaseSchema();
        UseWriteAheadLogs();
        CompactDatabase();
        // A failing step stops the start: the server would serve a schema it does not know.
        data::UpgradeDatabase();
        // The indexes need the upgraded tables. A damaged database that the start goes on with
        // may refuse them: that does not stop the start.
        try {
            CreateMainDatabaseIndexes(GetDatabase());
            CreateMeteringDatabaseIndexes(MeteringDatabase());
        } catch (const std::exception& e) {
            DBServerLog(std::string("Error creating indexes: ") + e.what());
        }
        RunInTransaction([] { data::DeleteLegacyTechnologyDevices(); });
        data::ProcessMeteringTasks();
        // 1 only when the first check, or the one after the index rebuild, passed.
        WriteDatabaseIntegrity(result == 0);
        // The suite's programs prove who they are on the server's socket: no secret is left lying.
        RemoveFormerServiceSecret();
        purgeLogFiles(NowLocal());
        RunInTransaction([] { data::EnsureDefaultAlarmTypes(); });
        // What the start wrote (the compaction above all) goes into the files before anyone reads.
        CheckpointDatabases();

        // Discovery first: reads are answered on the request threads as soon as port 8001 opens,
        // and a client told the server is up should find it on port 8000 too (unless another
        // account holds that port, which the server then waits for).
        const bool appliance = ReadIsAppliance();
        if (!appliance) ServerSocket->SetActive(true);
        StartWebServer();
        if (const std::string notice = LanTrustNotice(); !notice.empty()) DBServerLog(notice);
        // Where the device commands go: ListenAddress may have moved the device control server.
        DBServerLog("Control: the device control server is reached at " + TControlLink::Target({}));

        // The macro handler, then the alarm purger; then the purge of finished script and macro
        // processes and the cloud synchronisation.
        data_->StartTasks(loop_);
        DeviceControlBridge().StartStratolabSync();

        if (appliance) InstallRemoteSupport();

        // Port 8001 is open: the loop must not wait for the backup program from here on. The
        // logs were folded in just before the port opened.
        if (cloudBackupThere())
            startupPrograms_ = std::jthread([this, program = cloudBackupProgram_] {
                for (const char* option : {"-startok", "-noupload"}) {
                    std::string failed = runCloudBackupAndWait(program, option, kStartNoticeTimeoutMs);
                    if (!failed.empty())
                        loop_.post([option, failed] { DBServerLog(fmt::sprintf("Cloud backup %s: %s", option, failed)); });
                }
            });
        WriteEventLog(2, fmt::sprintf("The Pin Wheel database server was successfully started on port %d",
                                      int(DBServerPort)));
        tmrCloudBackup = loop_.addTimer(60000, [this] { tmrCloudBackupTimer(); });
        tmrVirtualMetering = loop_.addTimer(1000, [this] { tmrVirtualMeteringTimer(); });
        started = true;
    } catch (const std::exception& e) {
        reportStartFailure(e.what());
    }
}

void TMainForm::StartWebServer() {
    FWebServer = std::make_unique<TWebServer>(&loop_);
    FWebServer->SetOnRequestCompleted([this](TWebServer& server, TWebRequest& request, TWebResponse& response) {
        WebServerRequestCompleted(server, request, response);
    });
    FWebServer->SetAuthenticationConfiguration(WebServerAuthenticate, "");
    FWebServer->SetOnWarning([](const std::string& text) {
        DBServerLog(text);
        WriteEventLog(1, text);
    });
    FJsonDBWebService = std::make_unique<NCDataService_ServerProxy>(*FWebServer, NCDataService_ServerPaths(), false,
                                                                    CreateNCDataService);
    // Both run on the request threads: device commands wait on devices, long polls park.
    FJsonControlWebService = std::make_unique<NCControlService_ServerProxy>(
        *FWebServer, NCControlService_ServerPaths(), true, CreateNCControlService);
    jsonMobileWebService_ = std::make_unique<NCMobileApiService_ServerProxy>(
        *FWebServer, NCMobileApiService_ServerPaths(), true, CreateNCMobileApiService);
    auto& dataService = dynamic_cast<INCDataService&>(FJsonDBWebService->GetImplementedInstance());
    PermissionCache().SetSource(CreateDataServicePermissionSource(dataService));
    // The device commands reach the data service in-process, never over HTTP from a request thread.
    installedBridge_.reset();
    controlBridge_ = std::make_unique<TDeviceControlBridge>(InProcessControlData(dataService), TControlHookSettings{},
                                                            InProcessStratolabData(dataService));
    installedBridge_ = std::make_unique<TScopedDeviceControlBridge>(*controlBridge_);
    // Static files: only the folder www beside the programs (empty unless someone puts files
    // there), never the program or data folder.
    // The suite's own programs call on the socket, where the kernel tells who they are.
    FWebServer->SetLocalSocket(ServiceSocketPath());
    // The publisher relays the cloud's users on another, where nobody is the service or local.
    FWebServer->SetRelaySocket(RelaySocketPath());
    FWebServer->Start(webServerBindings(), StaticFilesFolder(), "/");
}

void TMainForm::WebServerRequestCompleted(TWebServer&, TWebRequest& request, TWebResponse&) {
    if (!hasConsole()) return;
    // From the request's own start: the time stamp of a kept-alive connection's later requests
    // would count the connection's age.
    const int64_t elapsed = int64_t(GetMillisecondTick()) - request.RequestStart();
    if (elapsed > 50) std::printf("%lld: %s\n", static_cast<long long>(elapsed), request.PathInfo().c_str());
}

void TMainForm::ServerSocketData(TUDPServerSocket&, TUDPChildSocket& socket) {
    try {
        std::string ip;
        uint16_t port = 0;
        std::vector<uint8_t> data = socket.RecvFrom(socket.ReceiveLength(), ip, port);
        if (ip.empty()) return;
        bool toSenderPort = false;
        std::optional<std::string> reply =
            DiscoveryReply(std::string(data.begin(), data.end()), toSenderPort);
        if (reply) socket.SendTo(reply->data(), int(reply->size()), ip, toSenderPort ? port : DiscoveryPort);
    } catch (const std::exception& e) {
        LogError(std::string("Discovery: ") + e.what());
    }
}

void TMainForm::ServicioStop(TWLBService&) {
    data_->StopTasks();
    data::AlarmMailer().Stop();
    data::ResetMeteringState();
    try {
        RunInTransaction([] { data::ScriptProcesses().StopAll(); });
    } catch (const std::exception& e) {
        LogError(std::string("Stopping scripts and macros: ") + e.what());
    }
    DeviceControlBridge().StopStratolabSync();
    WriteEventLog(2, "The Pin Wheel database server has been successfully stopped");
    DBServerLog("stopped");
}

void TMainForm::tmrCloudBackupTimer() {
    try {
        const TDateTime now = DataNowLocal();
        if (now.Value > ReadNextCloudBackup().Value && cloudBackupThere()) {
            ScheduleNextCloudBackup(now);
            CheckpointDatabases();  // the program copies the files
            RunProgram({cloudBackupProgram_}, kNightlyBackupTimeoutMs);
        }
    } catch (const std::exception& e) {
        DBServerLog(std::string("Error starting the nightly backup: ") + e.what());
    }
    purgeLogFiles(DataNowLocal());
}

void TMainForm::CheckMinuteChanged() {
    const int minute = MinuteOfTime(DataNowLocal());
    if (minute == FLastMinute) return;
    FLastMinute = minute;
    data::RefreshDateTimeLabels();
}

void TMainForm::tmrVirtualMeteringTimer() {
    try {
        RunInTransaction([this] {
            CheckMinuteChanged();
            data::ProcessMeteringTasks();
        });
    } catch (const std::exception& e) {
        WriteEventLog(0, fmt::sprintf("An exception occured on method tmrVirtualMeteringTimer(): %s", e.what()));
    }
}

}  // namespace nc
