/*
 * Connects the tunnel handler to its settings, the data service and the event log, and runs it as
 * a service. The constructor only describes the service and hooks up its callbacks; Initialize
 * deals with command-line switches and then hands control to RunServices. Starting the service
 * creates the handler and stopping it destroys the handler, so each start begins with fresh
 * connections and fresh cached user names.
 */
#include "publisher/PublisherMainForm.h"

#include <unistd.h>

#include <iostream>
#include <set>

#include <fmt/printf.h>

#include "foundation/EventLog.h"
#include "foundation/ProgramEnvironment.h"
#include "foundation/ServiceSwitches.h"
#include "foundation/Setup.h"
#include "foundation/UpdateSerials.h"
#include "model/DBServerProcs.h"
#include "model/generated/ServiceClients.h"
#include "platform/MainLoop.h"
#include "platform/SysUtils.h"
#include "publisher/TunnelHandler.h"

namespace nc {

namespace {

constexpr int32_t kDataServiceTimeoutMs = 10000;

// Each call makes a new client. The key reader uses one for a single request, while the credential
// check keeps its own between calls.
std::unique_ptr<NCDataService_ClientProxy> dataService() {
    auto client = CreateDataServiceProxy();
    client->ConnectTimeout = client->SendTimeout = client->ReceiveTimeout = kDataServiceTimeoutMs;
    return client;
}

}  // namespace

std::unique_ptr<TTunnelHandler> CreateTunnelHandler(TMainLoop& loop) {
    TTunnelOptions options;
    options.DirectoryHost = ReadPublisherDirectoryHost();
    options.MaxConnections = size_t(ReadPublisherMaxConnections());
    TTunnelServices services;
    services.ReadPublisherKey = [] { return dataService()->GetRemoteAccessInfo().PublisherKey; };
    // Runs on the check worker alone, which keeps one client (and its connection) for every check,
    // and the user names, read again when the users serial moves.
    struct TCheckState {
        std::unique_ptr<NCDataService_ClientProxy> client;
        bool namesKnown = false;
        int32_t namesSerial = 0;
        std::set<std::string> names;  // lower case
    };
    // Shared ownership lets the state outlive this function and lets copies of the callback work
    // on the same client and names. Nothing locks it, so the callback must stay on one thread.
    auto state = std::make_shared<TCheckState>();
    services.CheckCredentials = [state](const std::string& userName, const std::string& password) {
        if (!state->client) state->client = dataService();
        try {
            if (state->client->CheckUserCredentials(userName, password)) return lvAccepted;
            // A refusal of a name that is no user must bar nobody: tell it from a wrong password.
            int32_t serial = 0;
            bool serialKnown = true;
            try {
                // The serial is read before the names. If a user is added between the two reads,
                // the names are filed under the older serial and the next refusal reads them
                // again; the opposite order could keep an outdated list under the new serial.
                serial = GetUsersUpdateSerial();
            } catch (const std::exception&) {
                serialKnown = false;  // then the names are read for every refusal
            }
            // With names stored under serial 7, a refusal at serial 7 uses the stored set, and one
            // at serial 8 fetches the users again.
            if (!serialKnown || !state->namesKnown || serial != state->namesSerial) {
                state->names.clear();
                for (const DB_SystemUser& user : state->client->GetUsers()) state->names.insert(LowerCase(user.UserID));
                // Names fetched without a serial serve this refusal only, since nothing could tell
                // later whether they had changed.
                state->namesKnown = serialKnown;
                state->namesSerial = serial;
            }
            return state->names.contains(LowerCase(userName)) ? lvWrongPassword : lvNoSuchUser;
        } catch (...) {
            // The failure may have come from the connection or left the name set partly filled, so
            // both are given up. Rethrowing keeps a failed check distinct from a refused password.
            state->client.reset();  // made anew for the next check
            state->namesKnown = false;
            throw;
        }
    };
    services.UsersSerial = [] { return GetUsersUpdateSerial(); };
    // Only a terminal shows the trace; a service has none.
    if (isatty(STDOUT_FILENO)) services.Trace = [](const std::string& line) { std::cout << line << std::endl; };
    services.EventLog = [](const std::string& text) { WriteEventLog(2, text); };
    services.Warning = [](const std::string& text) { WriteEventLog(1, text); };
    return std::make_unique<TTunnelHandler>(loop, std::move(options), std::move(services));
}

// The callbacks capture this, so the object has to stay at one address while Service can call
// them; the deleted copy operations also rule out moves.
TPublisherMainForm::TPublisherMainForm(TMainLoop& loop) : loop_(loop) {
    Service.DisplayName = "Pin Wheel Publisher Server";
    Service.Description = "Allows secure HTTPS data exchange to the internet";
    Service.ControlsAccepted = scStop;
    Service.StartType = stAutomatic;
    Service.RestartOnFailure = true;
    Service.OnStart = [this](TWLBService& s, bool& started, uint32_t& code, uint32_t& specific) {
        ServiceStart(s, started, code, specific);
    };
    Service.OnStop = [this](TWLBService& s) { ServiceStop(s); };
}

// Defined here because the header only forward-declares TTunnelHandler, and deleting it needs the
// complete type.
TPublisherMainForm::~TPublisherMainForm() { FTunnel.reset(); }

bool TPublisherMainForm::Initialize(const std::vector<std::string>& arguments) {
    SetEventSourceName(Service.ServiceName);
    Service.Dependencies = {"NidoraCoreDBServer"};
    // A handled switch ends the program: exitCode_ holds its result and false tells the caller not
    // to keep running. The event source name is set before this, so events written from here on
    // carry it.
    if (RunServiceSwitch(arguments, Service.ServiceName,
                         {"Error installing the service:", "Error uninstalling the service:"}, exitCode_))
        return false;
    if (!IsServiceProcess()) SetEventEcho(true);
    return RunServices(loop_);
}

// Said started only once it is.
void TPublisherMainForm::ServiceStart(TWLBService&, bool& started, uint32_t&, uint32_t&) {
    try {
        FTunnel = CreateTunnelHandler(loop_);
        started = FTunnel->Initialize();
        if (started) WriteEventLog(2, "The Pin Wheel Publisher service has been successfully started");
    } catch (const std::exception& e) {
        // Initialize may have thrown after the handler was created, so the partly started handler
        // is destroyed before the failure is logged. If creation itself threw, there is nothing to
        // reset.
        FTunnel.reset();
        WriteEventLog(0, fmt::sprintf(
                             "The Pin Wheel Publisher service could not be started because of the following error: %s",
                             e.what()));
        started = false;
    }
}

void TPublisherMainForm::ServiceStop(TWLBService&) {
    // The handler is destroyed before the event is written, so the log reports the stop only after
    // its destructor has finished. Without a handler the reset does nothing.
    FTunnel.reset();
    WriteEventLog(2, "The Pin Wheel Publisher service has been successfully stopped");
}

}  // namespace nc
