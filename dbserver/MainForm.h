#pragma once
// The database server's main object: its service, its command line, its start-up (database checks
// and repair, web services on port 8001, discovery on UDP port 8000), its timers and its stop.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dbserver/data/DataLayer.h"
#include "dbserver/data/PlanGraphics.h"
#include "foundation/WlbServ.h"

namespace nc {

class TMainLoop;
class TWebServer;
class TWebRequest;
class TWebResponse;
class TUDPServerSocket;
class TUDPChildSocket;
class NCDataService_ServerProxy;
class NCControlService_ServerProxy;
class NCMobileApiService_ServerProxy;
class TDeviceControlBridge;
class TScopedDeviceControlBridge;

inline constexpr const char* DBServerVersion = "1.4.1";

// Where the web server takes static files from: the folder www beside the programs.
std::string StaticFilesFolder();

// What a thermostat label offers, from the device control bridge's extension for the device's
// model: the main object connects the data layer's labels to the bridge above it with this.
data::TThermostatChoices BridgeThermostatChoices(const DB_Endpoint& Endpoint, const DB_Device& Device);

class TMainForm {
public:
    // Seams: what tests put in place of the data layer's clock and routines.
    explicit TMainForm(TMainLoop& loop, data::TDataLayerSeams seams = {});
    // Stops the web server and frees the service bindings.
    ~TMainForm();

    // Handles the command line; true when the program is to keep running. After a one-shot
    // command (install, uninstall, start) ExitCode() tells how it went.
    bool Inicializar(const std::vector<std::string>& arguments);
    int ExitCode() const { return exitCode_; }

    void ServicioStart(TWLBService& sender, bool& started, uint32_t& exitCode, uint32_t& specificExitCode);
    void ServicioStop(TWLBService& sender);

    // 0 when both databases open, read and pass SQLite's integrity check; 1 when one is damaged
    // (SQLite finds it corrupt, or no database) or lost (missing, or without a table); 2 when one
    // fails the check. Message says why. What a restore must not replace raises and is left as it
    // is: a lock another program holds longer than [DB Server] LockWaitSeconds, a file that cannot
    // be read, a schema this server does not know.
    int CheckDatabaseIntegrity(std::string& message);

    // The outside backup program, "NCCloudBackup" in the program folder; tests put another in its
    // place before the start.
    const std::string& CloudBackupProgram() const { return cloudBackupProgram_; }
    void SetCloudBackupProgram(const std::string& path) { cloudBackupProgram_ = path; }

    // The timers' work, once a minute and once a second after the start.
    void tmrCloudBackupTimer();
    void tmrVirtualMeteringTimer();

    TWLBService Servicio{"NidoraCoreDBServer"};

private:
    void CompactDatabase();
    void InstallRemoteSupport();
    // The backup program is optional: false without it, which the log says once (again only after
    // it was there meanwhile).
    bool cloudBackupThere();
    // Deletes the logs older than [Server] LogRetentionDays; a problem is logged when it first shows.
    void purgeLogFiles(TDateTime now);
    void CheckMinuteChanged();
    void StartWebServer();
    void WebServerRequestCompleted(TWebServer& server, TWebRequest& request, TWebResponse& response);
    void ServerSocketData(TUDPServerSocket& sender, TUDPChildSocket& socket);
    void FormDestroy();

    TMainLoop& loop_;
    // First: everything below may use it until it goes.
    std::unique_ptr<data::TDataLayer> data_;
    // The labels' thermostat choices come from the bridge that controlBridge_ installs.
    data::TThermostatChoicesConnection thermostatChoices_{BridgeThermostatChoices};
    int FLastMinute = 0;
    std::string logPurgeProblem_;  // the last one logged
    std::string cloudBackupProgram_;
    bool cloudBackupMissingSaid_ = false;
    int exitCode_ = 0;
    std::unique_ptr<TWebServer> FWebServer;
    std::jthread startupPrograms_;  // the backup program's runs once the server answers
    std::unique_ptr<NCDataService_ServerProxy> FJsonDBWebService;
    std::unique_ptr<NCControlService_ServerProxy> FJsonControlWebService;
    std::unique_ptr<NCMobileApiService_ServerProxy> jsonMobileWebService_;
    std::unique_ptr<TDeviceControlBridge> controlBridge_;
    std::unique_ptr<TScopedDeviceControlBridge> installedBridge_;  // goes before the bridge
    std::unique_ptr<TUDPServerSocket> ServerSocket;
    uint64_t tmrCloudBackup = 0;
    uint64_t tmrVirtualMetering = 0;
    int instanceLock_ = -1;  // the data folder's lock, held until the end
};

}  // namespace nc
