/*
 * Serves the data service's operations by name: each call is looked up in the operation table,
 * checked against the caller's rights, run in the kind of transaction its marks ask for, and
 * passed on to the data functions, the setup functions, the appliance service or the device
 * control bridge. The operation methods hold almost no logic of their own; what they add is range
 * checks, cleared passwords, cache resets and restarts. Rights and transactions belong to
 * ExecuteMethod alone, so code that calls a method directly, as through InProcessDataService, gets
 * neither and must bring its own transaction. The permission source at the end feeds the
 * permission cache from the same data.
 */
#include "dbserver/services/NCDataService.h"

#include <fmt/printf.h>

#include "dbserver/Common.h"
#include "dbserver/control/DeviceControlBridge.h"
#include "dbserver/data/AccessControl.h"
#include "dbserver/data/AlarmStore.h"
#include "dbserver/data/Database.h"
#include "dbserver/data/Devices.h"
#include "dbserver/data/EndpointValues.h"
#include "dbserver/data/Endpoints.h"
#include "dbserver/data/FirmwareVersions.h"
#include "dbserver/data/GroupsScenes.h"
#include "dbserver/data/Locations.h"
#include "dbserver/data/LogFiles.h"
#include "dbserver/data/Macros.h"
#include "dbserver/data/Metering.h"
#include "dbserver/data/PermissionCache.h"
#include "dbserver/data/PlanGraphics.h"
#include "dbserver/data/Plans.h"
#include "dbserver/data/RemoteSupport.h"
#include "dbserver/data/ScriptFiles.h"
#include "dbserver/data/ScriptProcesses.h"
#include "dbserver/data/Users.h"
#include "dbserver/data/Variables.h"
#include "dbserver/data/VideoFeeds.h"
#include "dbserver/data/Weather.h"
#include "dbserver/services/Rights.h"
#include "dbserver/services/WebAuthentication.h"
#include "foundation/KVXWSJsonKVX.h"
#include "foundation/KVXWServices.h"
#include "foundation/ServiceSocket.h"
#include "foundation/ServerProcs.h"
#include "foundation/Setup.h"
#include "foundation/UtilProc.h"
#include "foundation/WLBSockets.h"
#include "model/ApplianceWebService_ClientProxy.h"
#include "model/SetupRecords.h"
#include "model/ServiceSupport.h"
#include "model/generated/ServiceServers.h"
#include "model/generated/Services.h"
#include "platform/Fonts.h"
#include "platform/MainLoop.h"

namespace nc {

namespace {

// Makes a new client for each call, with its time-outs left as they are. The methods below use it
// as a temporary, so it lives until the end of their statement and nothing is kept between calls
// that may run on several threads at once.
std::unique_ptr<NCApplianceService_ClientProxy> CreateApplianceServiceProxy() {
    return std::make_unique<NCApplianceService_ClientProxy>(ApplianceServiceURL);
}

// Keeps no data members, so one instance can serve calls on several threads and several instances
// do not differ. What belongs to a single call travels in the request context or on the stack of
// callWithRights.
class NCDataService final : public TWebServiceImplementation, public INCDataService {
public:
    // One call, one transaction of the main database, once the caller's rights allow it. The
    // operations that wait on a peer or a program run on their request thread and touch no
    // database: no transaction. Those marked for it share a commit with the calls that follow
    // them, where the binding can hold the reply until then. Those that only read run, where they
    // arrive off the main loop, in one read of their own thread, rights check included; so do those
    // that change files beside the database, whose reply waits for the change where it can.
    void ExecuteMethod(TWebServiceServerProxy& proxy, const std::string& methodName, const TJsonNode& params,
                       TJsonNode& result) override {
        // A name the table does not hold gives nullptr. Such a call is never treated as a read and
        // goes on without marks, so each later look at the operation has to test the pointer
        // first.
        const TServiceOperation* operation = NCDataService_FindOperation(methodName);
        // Holds its arguments by reference, which is enough because both branches below run it
        // before this method returns.
        auto call = [&] { callWithRights(operation, proxy, methodName, params, result); };
        // A read that arrives on the main loop takes the ordinary way and ends in
        // RunInTransaction. One that runs here in a read transaction is recognised in
        // callWithRights by InReadTransaction(), which keeps it from opening a second transaction
        // inside the first.
        if (operation && runsAsRead(proxy, methodName) && OffTheMainLoop()) RunInReadTransaction(call);
        else call();
    }

private:
    // How a call that changes files hears that its change was made, as its context carries it to
    // the operations; the reply waits for it.
    struct TFileChangePart final : TServiceCallPart {
        // Called once the change is made, with the exception if it failed. The callback owns a
        // share of the reply's outcome, so a copy of it stays usable after this part is gone.
        data::TChangeDone Done;
        // Stays at its default when a call with a held reply has no current HTTP call to name a
        // connection.
        data::TChangeBy By;  // whose change it is (data::VariableSetAsString)
    };
    // The context carries its part as the base type, so the cast also answers nullptr for a part
    // of another kind, as it does for no part at all. The pointer leads to a local variable of
    // callWithRights: use it only while the operation runs, and copy out what a later thread
    // needs.
    static const TFileChangePart* fileChange() {
        const TWebServiceRequestContext* context = GetRequestContext();
        return context ? dynamic_cast<const TFileChangePart*>(context->Part) : nullptr;
    }
    // nullptr when the call has nobody to tell later (it runs in process, or its reply cannot
    // wait): the change is made before the operation returns.
    static data::TChangeDone fileChangeDone() {
        // Returns a copy, not a reference, since the change may end after the operation has
        // returned and the part has been destroyed.
        const TFileChangePart* part = fileChange();
        return part ? part->Done : nullptr;
    }
    // A call over HTTP is its connection's; only a call with none runs in process, the suite's own.
    static data::TChangeBy fileChangeBy() {
        // The part comes first because callWithRights has already worked out the caller there.
        // Without one, the call may still have come over HTTP with a reply that cannot wait, so
        // the connection is asked next; falling straight through to Suite() would count an outside
        // client as the suite itself.
        if (const TFileChangePart* part = fileChange()) return part->By;
        if (const TServiceHttpCall* http = CurrentServiceHttpCall()) return changeByOf(http->Request.Connection());
        return data::TChangeBy::Suite();
    }
    // The suite's own programs call on its socket, as the service's user (the kernel's word); a
    // call relayed from elsewhere has no address.
    static data::TChangeBy changeByOf(const TConnectionInfo& connection) {
        // Has to be tested before the address is used: relayed calls share the one name "relayed",
        // whatever the connection's other fields hold.
        if (connection.Relayed) return data::TChangeBy("relayed");
        // A user ID of 0 or more means that the kernel named the peer; below 0 there is none and
        // the network address decides. For example, a peer with ID 1000 that is not a service
        // account becomes "uid 1000", so each such account counts as a client of its own.
        if (connection.PeerUid >= 0)
            return IsServicePeerUid(uint32_t(connection.PeerUid))
                       ? data::TChangeBy::Suite()
                       : data::TChangeBy("uid " + std::to_string(connection.PeerUid));
        // Any local account may use any loopback address: this machine is one client here too.
        return data::TChangeBy(connection.Client.empty() ? connection.RemoteIP : connection.Client);
    }

    // The binding that routed the call decides, from the same table ("read" in the schema).
    static bool runsAsRead(TWebServiceServerProxy& proxy, const std::string& methodName) {
        // A call handed over by another kind of proxy fails the cast and is not treated as a read.
        // It then runs in the ordinary transaction, which is right for reads and writes alike.
        auto* binding = dynamic_cast<TKVXJSonWebServiceServerProxy*>(&proxy);
        return binding && binding->RunsOnIoLoop(methodName);
    }

    // Picks how the operation runs, and the order of the tests matters. A file change with a reply
    // that can wait comes first, even inside a read transaction, because only that branch sets up
    // the callback. Next come the calls that need no new transaction, then the shared commit, and
    // last a transaction of the call's own. The two branches with a hold let the request thread go
    // before the work is final; the other two finish it before they return.
    void callWithRights(const TServiceOperation* operation, TWebServiceServerProxy& proxy,
                        const std::string& methodName, const TJsonNode& params, TJsonNode& result) {
        // Everything below runs inside the rights check, so a refused call reaches neither a
        // transaction nor a reply hold.
        RunWithRights(operation, params, result, [&] {
            // Refers to the call's arguments and to result, so it has to be finished when this
            // method returns; it must not be kept for a later thread.
            auto run = [&] { TWebServiceImplementation::ExecuteMethod(proxy, methodName, params, result); };
            // nullptr when the reply cannot wait. The branches that defer are then skipped: an
            // operation marked "files" runs to its end in the second branch, and one marked
            // "sharedcommit" gets a transaction of its own in the last.
            TReplyHold* hold = TReplyHold::Current();
            if (hold && operation && operation->Has("files")) {
                // The change goes to the files' threads; the reply waits for it there, not here.
                const TWebServiceRequestContext* request = GetRequestContext();
                // A copy, so that the part can be added without changing the context the request
                // thread goes on using. The user's name and restrictions come along with it;
                // starting from an empty context would make the operation forget who called.
                TWebServiceRequestContext context = request ? *request : TWebServiceRequestContext{};
                // Shared by the callback and the reply hold, since either may be the last to need
                // it.
                auto outcome = std::make_shared<TReplyOutcome>();
                // Lives on this stack frame. That is long enough because the context pointing to
                // it is in force only during RunWithContext.
                TFileChangePart part;
                // Captures the outcome by value. A reference would dangle once this method has
                // returned while the files' threads still work.
                part.Done = [outcome](std::exception_ptr failure) { outcome->Finish(failure); };
                // Read here because the current HTTP call is known on the request thread, and no
                // longer on the threads that make the change.
                if (const TServiceHttpCall* http = CurrentServiceHttpCall())
                    part.By = changeByOf(http->Request.Connection());
                context.Part = &part;
                // The operation fills result now; the outcome later adds only whether the change
                // succeeded. An operation marked "files" therefore has to pass fileChangeDone()
                // on, as VariableSetAsString does, because nothing else in this branch finishes
                // the outcome and the reply would go on waiting.
                RunWithContext(context, run);
                // Comes after the run, so an operation that throws, for instance on a bad
                // argument, fails the call at once and defers nothing. The change may already be
                // done by now, in which case the outcome is finished before it is handed over.
                hold->Defer(outcome);
            } else if (InReadTransaction() || (operation && (operation->Has("offloop") || operation->Has("files")))) {
                // A change of files made here, in process, holds no transaction while it waits.
                run();
            } else if (hold && operation && operation->Has("sharedcommit")) {
                // Frequent small writes share their commit; the reply waits for it.
                auto outcome = std::make_shared<TReplyOutcome>();
                // The operation's work and its commit are two steps here. The callback reports the
                // commit, so a commit that fails reaches the client as an error instead of
                // following a reply that already claimed success.
                RunInSharedTransaction(run, [outcome](std::exception_ptr failure) { outcome->Finish(failure); });
                hold->Defer(outcome);
            } else {
                // The default for each operation without a mark that fits above, and for names the
                // table does not know. The commit is done before the reply is written.
                RunInTransaction(run);
            }
        });
    }

public:
    // ---- the server and the operation list ----
    int32_t GetDBSchemaVersion() override { return 0; }
    std::string GetDBEngineVersion() override { return GetSQLiteVersion(); }
    std::string GetMethodSignature() override { return std::string(NCDataService_Signature); }
    bool IsAppliance() override { return ReadIsAppliance(); }

    // ---- the gateway appliance ----
    BootLoaderData BL_GetConfiguration() override { return CreateApplianceServiceProxy()->GetConfiguration(); }
    void BL_SetDeviceName(const std::string& DeviceName) override {
        CreateApplianceServiceProxy()->SetDeviceName(DeviceName);
    }
    std::vector<std::string> BL_GetTimeZones() override { return CreateApplianceServiceProxy()->GetTimeZones(); }
    void BL_SetTimeZone(const std::string& TimeZoneName) override {
        CreateApplianceServiceProxy()->SetTimeZone(TimeZoneName);
    }
    void BL_StartFirmwareUpgrade() override { CreateApplianceServiceProxy()->StartFirmwareUpgrade(); }
    // Unlike its neighbours it asks this machine directly and not the appliance service.
    // RebootComputer reports a refusal only by its result, so false is turned into an exception
    // here; otherwise the client would take the call for a success.
    void BL_Reboot() override {
        if (!RebootComputer()) throw Exception("The computer could not be rebooted");
    }
    FirmwareUpgradeInformation BL_QueryFirmwareUpgradeInformation() override {
        return CreateApplianceServiceProxy()->QueryFirmwareUpgradeInformation();
    }
    void BL_StopFirmwareDownload() override { CreateApplianceServiceProxy()->StopFirmwareDownload(); }

    // ---- devices ----
    DB_Device GetDevice(int32_t DeviceID) override { return data::GetDevice(DeviceID); }
    std::vector<std::string> GetUnsupportedDevices() override { return data::GetUnsupportedDevices(); }
    std::vector<DB_Device> GetDevices() override { return data::GetDevices(); }
    std::vector<DB_Device> GetDevicesOfTechnology(int32_t Technology) override {
        return data::GetDevicesOfTechnology(Technology);
    }
    int32_t StoreDevice(const DB_Device& Device) override { return data::StoreDevice(Device); }
    void DeleteDevice(int32_t DeviceID) override { data::DeleteDevice(DeviceID); }
    // Spelled as the interface spells it. The method name is what callers send and what the
    // operation table is searched for, so it cannot be changed here alone.
    std::vector<DB_DeviceBattery> GetDeviceBateryLevels() override { return data::GetDeviceBatteryLevels(); }
    void SetDeviceBatteryLevel(int32_t DeviceID, int32_t BatteryLevel) override {
        data::SetDeviceBatteryLevel(DeviceID, BatteryLevel);
    }
    void SetDeviceOnlineStatus(int32_t DeviceID, bool IsOnline) override {
        data::SetDeviceOnlineStatus(DeviceID, IsOnline);
    }

    // ---- macros ----
    DB_Macro GetMacro(int32_t MacroID) override { return data::GetMacro(MacroID); }
    std::vector<DB_Macro> GetMacros() override { return data::GetMacros(); }
    int32_t StoreMacro(const DB_Macro& Macro) override { return data::StoreMacro(Macro); }
    void DeleteMacro(int32_t MacroID) override { data::DeleteMacro(MacroID); }
    // The number returned stands for this run, not for the macro: it is what MacroFinished takes,
    // while StopMacro takes the macro's own ID.
    int32_t StartMacro(int32_t MacroID) override { return MacroRoutines().StartMacro(MacroID); }
    void StopMacro(int32_t MacroID) override { data::StopMacro(MacroID); }
    bool MacroFinished(int32_t MacroHandle, bool& Success, std::string& ErrorMessage) override {
        // Macro runs are looked up in the same process table as script runs, whose handles are
        // unsigned. The cast keeps the bits, so a handle sent as -1 is looked up as 4294967295.
        // The check comes before the result is read, so a caller without the right learns neither
        // the outcome nor the error text.
        CheckRunResultRight(uint32_t(MacroHandle), data::ScriptProcesses().StartedBy(uint32_t(MacroHandle)));
        return data::MacroFinished(MacroHandle, Success, ErrorMessage);
    }

    // ---- endpoints and groups ----
    std::vector<DB_Endpoint> GetEndpoints() override { return data::GetEndpoints(); }
    std::vector<DB_Endpoint> GetEndpointsOrderedByDescription() override {
        return data::GetEndpointsOrderedByDescription();
    }
    std::vector<DB_Endpoint> GetEndpointsInGroup(int32_t GroupID) override { return data::GetEndpointsInGroup(GroupID); }
    std::vector<DB_Endpoint> GetEndpointsToTurnOff() override { return data::GetEndpointsToTurnOff(); }
    std::vector<DB_Endpoint> GetDeviceEndpoints(int32_t DeviceID) override { return data::GetDeviceEndpoints(DeviceID); }
    DB_Endpoint GetEndpoint(int32_t EndpointID) override { return data::GetEndpoint(EndpointID); }
    DB_IRCode GetEndpointIRCode(int32_t EndpointID, int32_t Position) override {
        return data::GetEndpointIRCode(EndpointID, Position);
    }
    std::vector<DB_IRCode> GetEndpointIRCodes(int32_t EndpointID) override { return data::GetEndpointIRCodes(EndpointID); }
    std::vector<DB_EndpointValue> GetEndpointValues() override { return data::GetEndpointValues(); }
    DB_Endpoint GetDeviceEndpoint(int32_t DeviceID, const std::string& Address) override {
        return data::GetDeviceEndpoint(DeviceID, Address);
    }
    std::vector<DB_Group> GetGroups() override { return data::GetGroups(); }
    DB_Group GetGroup(int32_t GroupID) override { return data::GetGroup(GroupID); }
    int32_t StoreGroup(const DB_Group& Group) override { return data::StoreGroup(Group); }
    void DeleteGroup(int32_t GroupID) override { data::DeleteGroup(GroupID); }
    int32_t StoreEndpoint(const DB_Endpoint& Endpoint) override { return data::StoreEndpoint(Endpoint); }
    void StoreEndpointIRCode(int32_t EndpointID, const DB_IRCode& IRCode) override {
        data::StoreEndpointIRCode(EndpointID, IRCode);
    }
    void DeleteEndpointIRCode(int32_t EndpointID, int32_t Position) override {
        data::DeleteEndpointIRCode(EndpointID, Position);
    }
    void DeleteEndpoint(int32_t EndpointID) override { data::DeleteEndpoint(EndpointID); }
    std::vector<uint8_t> GetEndpointImage(int32_t EndpointID, EndpointImageType ImageType,
                                          std::string& Extension) override {
        // An out parameter may arrive with old content; cleared first, it cannot pair an earlier
        // extension with what this call returns.
        Extension.clear();
        return data::GetEndpointImage(EndpointID, ImageType, Extension);
    }
    void SetEndpointImage(int32_t EndpointID, EndpointImageType ImageType, const std::string& Extension,
                          const std::vector<uint8_t>& Content) override {
        data::SetEndpointImage(EndpointID, ImageType, Extension, Content);
    }

    // ---- metering ----
    void MeteringRegisterSimpleSummationDelivered(int32_t EndpointID, double ActiveSummation) override {
        data::MeteringRegisterSimpleSummationDelivered(EndpointID, ActiveSummation);
    }
    // The seven doubles are passed on by position. Swapping two of them, such as voltage and
    // current, still compiles and stores wrong samples, so compare the order on both sides when
    // changing either.
    void MeteringRegisterSumationDelivered_ActiveReactive(int32_t EndpointID, int32_t MeteringSampleID,
                                                          const DB_DateTime& LocalDateTime,
                                                          const DB_DateTime& UTCDateTime, int32_t DurationSeconds,
                                                          double ActiveSummation, double ReactiveSummation,
                                                          double AverageVoltage, double AverageCurrent,
                                                          double AverageActivePower, double AverageReactivePower,
                                                          double PowerFactor) override {
        data::MeteringRegisterActiveReactive(EndpointID, MeteringSampleID, LocalDateTime, UTCDateTime, DurationSeconds,
                                             ActiveSummation, ReactiveSummation, AverageVoltage, AverageCurrent,
                                             AverageActivePower, AverageReactivePower, PowerFactor);
    }
    // Has the same parameter types as the active and reactive form; only the second and sixth
    // doubles differ in meaning, apparent in place of reactive. The compiler would accept a call
    // to the wrong one of the two data functions.
    void MeteringRegisterSumationDelivered_ActiveApparent(int32_t EndpointID, int32_t MeteringSampleID,
                                                          const DB_DateTime& LocalDateTime,
                                                          const DB_DateTime& UTCDateTime, int32_t DurationSeconds,
                                                          double ActiveSummation, double ApparentSummation,
                                                          double AverageVoltage, double AverageCurrent,
                                                          double AverageActivePower, double AverageApparentPower,
                                                          double PowerFactor) override {
        data::MeteringRegisterActiveApparent(EndpointID, MeteringSampleID, LocalDateTime, UTCDateTime, DurationSeconds,
                                             ActiveSummation, ApparentSummation, AverageVoltage, AverageCurrent,
                                             AverageActivePower, AverageApparentPower, PowerFactor);
    }
    std::vector<DB_MeteringDataRow> MeteringGetDataRowsToUpload(int32_t MaxCount) override {
        return data::MeteringGetDataRowsToUpload(MaxCount);
    }
    // The uploader names the rows it has sent, so samples registered between
    // MeteringGetDataRowsToUpload and this call are not marked by mistake. If it stops between the
    // two calls, its rows stay unmarked.
    void MeteringSetDataRowsUploaded(const std::vector<int32_t>& RawMeteringSampleIDs) override {
        data::MeteringSetDataRowsUploaded(RawMeteringSampleIDs);
    }

    // ---- endpoint values ----
    std::string GetEndpointValueStr(int32_t EndpointID, EndpointValueType ValueType) override {
        return data::GetEndpointValueStr(EndpointID, ValueType);
    }
    int64_t GetEndpointValueInteger(int32_t EndpointID, EndpointValueType ValueType) override {
        return data::GetEndpointValueInteger(EndpointID, ValueType);
    }
    double GetEndpointValueDouble(int32_t EndpointID, EndpointValueType ValueType) override {
        return data::GetEndpointValueDouble(EndpointID, ValueType);
    }
    bool GetEndpointValueBoolean(int32_t EndpointID, EndpointValueType ValueType) override {
        return data::GetEndpointValueBoolean(EndpointID, ValueType);
    }
    DB_DateTime GetEndpointValueDateTime(int32_t EndpointID, EndpointValueType ValueType) override {
        return data::GetEndpointValueDateTime(EndpointID, ValueType);
    }
    bool EndpointHasValue(int32_t EndpointID, EndpointValueType ValueType) override {
        return data::EndpointHasValue(EndpointID, ValueType);
    }
    bool SetEndpointValueStr(int32_t EndpointID, EndpointValueType ValueType, const std::string& Value) override {
        return data::SetEndpointValueStr(EndpointID, ValueType, Value);
    }
    bool SetEndpointValueInteger(int32_t EndpointID, EndpointValueType ValueType, int64_t Value) override {
        return data::SetEndpointValueInteger(EndpointID, ValueType, Value);
    }
    bool SetEndpointValueDouble(int32_t EndpointID, EndpointValueType ValueType, double Value) override {
        return data::SetEndpointValueDouble(EndpointID, ValueType, Value);
    }
    bool SetEndpointValueBoolean(int32_t EndpointID, EndpointValueType ValueType, bool Value) override {
        return data::SetEndpointValueBoolean(EndpointID, ValueType, Value);
    }
    bool SetEndpointValueDateTime(int32_t EndpointID, EndpointValueType ValueType, const DB_DateTime& Value) override {
        return data::SetEndpointValueDateTime(EndpointID, ValueType, Value);
    }
    bool RemoveEndpointValue(int32_t EndpointID, EndpointValueType ValueType) override {
        return data::RemoveEndpointValue(EndpointID, ValueType);
    }

    // ---- scenes ----
    std::vector<DB_Scene> GetScenes() override { return data::GetScenes(); }
    DB_Scene GetScene(int32_t SceneID) override { return data::GetScene(SceneID); }
    int32_t StoreScene(const DB_Scene& Scene) override { return data::StoreScene(Scene); }
    void DeleteScene(int32_t SceneID) override { data::DeleteScene(SceneID); }
    void ProcessMacroTriggersForScene(int32_t SceneID) override {
        MacroRoutines().ProcessMacroTriggersForScene(SceneID);
    }
    // Takes out a single endpoint. GetSceneProgrammingScheduledEndpoints and its setter move the
    // whole list as one string, and a client that edited the list through them could overwrite a
    // change made between its two calls.
    void UnscheduleEndpointSceneProgramming(int32_t EndpointID) override {
        RemoveSceneProgrammingScheduledEndpoint(EndpointID);
    }

    // ---- alarms ----
    std::vector<DB_Alarm> GetAlarms(const DB_Date& StartDate, const DB_Date& EndDate, const AlarmSources& Sources,
                                    const AlarmSeverities& Severities) override {
        return data::GetAlarms(StartDate, EndDate, Sources, Severities);
    }
    std::vector<DB_Alarm> GetAlarmsFromID(int32_t StartingAlarmID, int32_t Count) override {
        return data::GetAlarmsFromID(StartingAlarmID, Count);
    }
    int32_t StoreAlarm(const DB_Alarm& Alarm) override { return AlarmRoutines().StoreAlarm(Alarm); }
    std::vector<DB_Alarm_Type> GetAlarmTypes() override { return data::GetAlarmTypes(); }
    void StoreAlarmType(const DB_Alarm_Type& AlarmType) override { data::StoreAlarmType(AlarmType); }
    void StoreAlarmTypes(const std::vector<DB_Alarm_Type>& AlarmTypes) override { data::StoreAlarmTypes(AlarmTypes); }

    // ---- locations ----
    std::vector<std::string> GetLocationCountries() override { return data::GetLocationCountries(); }
    std::vector<std::string> GetLocationRegions(const std::string& LocationCountry) override {
        return data::GetLocationRegions(LocationCountry);
    }
    std::vector<DB_Location_City> GetLocationCities(const std::string& LocationCountry,
                                                    const std::string& LocationRegion) override {
        return data::GetLocationCities(LocationCountry, LocationRegion);
    }

    // ---- plans ----
    std::vector<DB_Plan> GetPlans() override { return data::GetPlans(); }
    DB_Plan GetPlan(int32_t PlanID) override { return data::GetPlan(PlanID); }
    int32_t StorePlan(const DB_Plan& Plan) override { return data::StorePlan(Plan); }
    std::vector<uint8_t> GetPlanImage(int32_t PlanID, std::string& Extension) override {
        return data::GetPlanImage(PlanID, Extension);
    }
    void SetPlanImage(int32_t PlanID, const std::string& Extension, const std::vector<uint8_t>& Content) override {
        data::SetPlanImage(PlanID, Extension, Content);
    }
    void DeletePlan(int32_t PlanID) override { data::DeletePlan(PlanID); }
    std::vector<DB_PlanObject> GetPlanObjects(int32_t PlanID) override { return data::GetPlanObjects(PlanID); }
    DB_PlanObject GetPlanObject(int32_t PlanObjectID) override { return data::GetPlanObject(PlanObjectID); }
    // Fetches the plan and its objects within one call. A client that asks for them with GetPlan
    // and GetPlanObjects makes two calls, and a change between those can give it parts that do not
    // match.
    DB_PlanWithObjects GetPlanWithObjects(int32_t PlanID) override { return data::GetPlanWithObjects(PlanID); }
    int32_t StorePlanObject(const DB_PlanObject& PlanObject) override { return data::StorePlanObject(PlanObject); }
    void DeletePlanObject(int32_t PlanObjectID) override { PlanRoutines().DeletePlanObject(PlanObjectID); }
    std::vector<uint8_t> GetPlanObjectImage(int32_t PlanObjectID, PlanObjectImageType ImageType,
                                            std::string& Extension) override {
        return data::GetPlanObjectImage(PlanObjectID, ImageType, Extension);
    }
    void SetPlanObjectImage(int32_t PlanObjectID, PlanObjectImageType ImageType, const std::string& Extension,
                            const std::vector<uint8_t>& Content) override {
        data::SetPlanObjectImage(PlanObjectID, ImageType, Extension, Content);
    }
    std::vector<std::string> EnumeratePlanButtonSkins() override { return data::EnumeratePlanButtonSkins(); }
    // One extension is returned for both images, so the normal and the over image have to be of
    // the same format.
    void GetPlanButtonImages(const std::string& Text, const std::string& ButtonSkin, std::string& Extension,
                             std::vector<uint8_t>& NormalImage, std::vector<uint8_t>& OverImage) override {
        data::GetPlanButtonImages(Text, ButtonSkin, Extension, NormalImage, OverImage);
    }
    void HitPlanUpdateForEndpoint(int32_t EndpointID) override { PlanRoutines().HitPlanUpdateForEndpoint(EndpointID); }
    int32_t GetAutoPlanID() override { return ReadAutoPlanID(); }

    // ---- users, groups and permissions ----
    // Password hashes never leave the server; storing a user without one keeps the stored one.
    std::vector<DB_SystemUser> GetUsers() override {
        std::vector<DB_SystemUser> users = data::GetUsers();
        // Takes each user by reference; a loop over copies would clear those and send the hashes
        // out. The vector is this call's own, so the stored users keep their hashes.
        for (DB_SystemUser& user : users) user.Password.clear();
        return users;
    }
    DB_SystemUser GetUser(const std::string& UserID) override {
        DB_SystemUser user = data::GetUser(UserID);
        // Clears only the local copy; the stored user is not touched.
        user.Password.clear();
        return user;
    }
    // A client that reads a user, edits it and stores it sends an empty password, because GetUser
    // cleared it. That round trip works only as long as data::StoreUser takes an empty password to
    // mean no change.
    void StoreUser(const DB_SystemUser& User) override { data::StoreUser(User); }
    void DeleteUser(const std::string& UserID) override { data::DeleteUser(UserID); }
    std::vector<DB_SystemGroup> GetSystemGroups() override { return data::GetSystemGroups(); }
    DB_SystemGroup GetSystemGroup(const std::string& GroupID) override { return data::GetSystemGroup(GroupID); }
    void StoreSystemGroup(const DB_SystemGroup& Group) override { data::StoreSystemGroup(Group); }
    void DeleteSystemGroup(const std::string& GroupID) override { data::DeleteSystemGroup(GroupID); }
    std::vector<DB_Permission> GetPermission(const std::string& PermissionID) override {
        return data::GetPermission(PermissionID);
    }
    std::vector<std::string> GetUserPermissions(const std::string& UserID) override {
        return data::GetUserPermissions(UserID);
    }
    void StorePermission(const DB_Permission& Permission) override { data::StorePermission(Permission); }
    void RemovePermission(const DB_Permission& Permission) override { data::RemovePermission(Permission); }
    int32_t GetUserDefaultPlan(const std::string& UserID) override { return data::GetUserDefaultPlan(UserID); }
    // The token reaches the program on its standard input (with the switch -tokenstdin), never on
    // its command line, which every user can read; whether the program starts is not reported.
    // Calls while a run goes on share the one run that follows it.
    void UpdateCloudCredentials(const std::string& AccessToken) override { data::RequestDataUpload(AccessToken); }

    // ---- access control ----
    std::vector<DB_AccessControlUser> GetAccessControlUsers() override { return data::GetAccessControlUsers(); }
    DB_AccessControlUser GetAccessControlUser(int32_t UserID) override { return data::GetAccessControlUser(UserID); }
    int32_t StoreAccessControlUser(const DB_AccessControlUser& User) override {
        return data::StoreAccessControlUser(User);
    }
    void DeleteAccessControlUser(int32_t UserID) override { data::DeleteAccessControlUser(UserID); }
    DB_AccessControlSlot GetAccessControlSlot(int32_t SlotID) override { return data::GetAccessControlSlot(SlotID); }
    std::vector<DB_AccessControlSlot> GetAccessControlSlots() override { return data::GetAccessControlSlots(); }
    int32_t StoreAccessControlSlot(const DB_AccessControlSlot& Slot) override {
        return data::StoreAccessControlSlot(Slot);
    }
    void DeleteAccessControlSlot(int32_t SlotID) override { data::DeleteAccessControlSlot(SlotID); }
    std::vector<DB_AccessControlUpdate> GetAccessControlUpdates() override { return data::GetAccessControlUpdates(); }
    void DeleteAccessControlUpdate(int32_t QueueID) override { data::DeleteAccessControlUpdate(QueueID); }
    int32_t StoreAccessControlTransaction(const DB_AccessControlTransaction& Transaction) override {
        return data::StoreAccessControlTransaction(Transaction);
    }
    std::vector<DB_AccessControlTransaction> GetAccessControlTransactions(int32_t StartID, int32_t Count) override {
        return data::GetAccessControlTransactions(StartID, Count);
    }
    void QueueAccessControlUpdates(int32_t EndpointID) override {
        AccessControlRoutines().QueueAccessControlUpdates(EndpointID);
    }

    // ---- weather ----
    std::vector<std::string> GetWeatherLocationCountries() override { return data::GetWeatherLocationCountries(); }
    DB_WeatherLocation GetWeatherLocation(const std::string& LocationID) override {
        return data::GetWeatherLocation(LocationID);
    }
    std::vector<DB_WeatherLocation> GetWeatherLocations(const std::string& Country) override {
        return data::GetWeatherLocations(Country);
    }
    bool GetLastWeatherObservation(const std::string& WeatherLocationID,
                                   DB_WeatherObservation& LastObservation) override {
        return data::GetLastWeatherObservation(WeatherLocationID, LastObservation);
    }
    std::vector<std::string> GetActiveWeatherLocations() override { return data::GetActiveWeatherLocations(); }
    void PurgeOldWeatherData() override { data::PurgeOldWeatherData(); }
    // Clearing and refilling are separate operations. A client that reloads the list through them
    // spreads the work over several calls, and a reader in between can see the list empty or
    // partly filled.
    void ClearWeatherLocationList() override { data::ClearWeatherLocationList(); }
    void AddToWeatherLocationList(const std::vector<DB_WeatherLocation>& WeatherLocations) override {
        data::AddToWeatherLocationList(WeatherLocations);
    }
    bool StoreLastWeatherObservation(const DB_WeatherObservation& LastObservation) override {
        return data::StoreLastWeatherObservation(LastObservation);
    }

    // ---- variables ----
    std::string VariableGetAsString(const std::string& VariableName) override {
        return data::VariableGetAsString(VariableName);
    }
    // Both helpers have to be called here, while the call's context is in force, and their results
    // handed over as values; on the files' threads there is no current call left to ask. With a
    // callback the change may still be under way when this returns, so code after it must not
    // count on the new value.
    void VariableSetAsString(const std::string& VariableName, const std::string& Value) override {
        data::VariableSetAsString(VariableName, Value, fileChangeDone(), fileChangeBy());
    }
    // Follows the same rules as VariableSetAsString: a held reply goes out when the file is
    // changed, and a call without a callback returns only after that.
    void VariableDelete(const std::string& VariableName) override {
        data::VariableDelete(VariableName, fileChangeDone(), fileChangeBy());
    }
    bool VariableExists(const std::string& VariableName) override { return data::VariableExists(VariableName); }

    // ---- firmware ----
    std::vector<DB_FirmwareVersionEntry> GetDeviceFirmwareVersions() override {
        return data::GetDeviceFirmwareVersions();
    }
    void ScheduleFirmwareUpdate(const std::string& Address) override { data::ScheduleFirmwareUpdate(Address); }

    // ---- scripts ----
    uint32_t StartScript(const std::string& ScriptFile) override { return data::StartScript(ScriptFile); }
    bool ScriptFinished(uint32_t ScriptHandle, bool& Success, std::string& ErrorMessage) override {
        // The same check as in MacroFinished, and again ahead of the result: who started the run
        // decides who may hear how it ended.
        CheckRunResultRight(ScriptHandle, data::ScriptProcesses().StartedBy(ScriptHandle));
        return data::ScriptFinished(ScriptHandle, Success, ErrorMessage);
    }
    std::vector<std::string> EnumerateScriptFolders() override { return data::EnumerateScriptFolders(); }
    std::vector<std::string> EnumerateScriptFiles(const std::string& Path) override {
        return data::EnumerateScriptFiles(Path);
    }
    std::vector<uint8_t> GetScriptFile(const std::string& ScriptFileName,
                                       std::vector<std::string>& ExternalScripts) override {
        return data::GetScriptFile(ScriptFileName, ExternalScripts);
    }
    bool ScriptExists(const std::string& ScriptFileName) override { return data::ScriptExists(ScriptFileName); }
    void StoreScriptFile(const std::string& ScriptFileName, const std::vector<uint8_t>& Content,
                         const std::vector<std::string>& ExternalScripts) override {
        data::StoreScriptFile(ScriptFileName, Content, ExternalScripts);
    }
    void DeleteScript(const std::string& ScriptFileName) override { data::DeleteScript(ScriptFileName); }
    void DeleteScriptFolder(const std::string& ScriptFolderName) override {
        data::DeleteScriptFolder(ScriptFolderName);
    }

    // ---- video feeds and logs ----
    DB_VideoFeed GetVideoFeed(int32_t EndpointID) override { return data::GetVideoFeed(EndpointID); }
    std::vector<DB_VideoFeed> GetVideoFeeds() override { return data::GetVideoFeeds(); }
    int32_t GetLogFileSize(const std::string& LogFile) override { return data::GetLogFileSize(LogFile); }
    std::vector<uint8_t> GetLogFromPosition(const std::string& LogFile, int32_t FromPosition,
                                            int32_t BufferLength) override {
        return data::GetLogFromPosition(LogFile, FromPosition, BufferLength);
    }
    std::vector<std::string> EnumerateLogFiles() override { return data::EnumerateLogFiles(); }
    void WriteLogEntry(const std::string& EntryText) override { WriteLogLine(EntryText); }

    // ---- authentication and the cloud platform's endpoint checks ----
    Setup_AuthenticationSettings GetAuthenticationSettings() override { return ReadAuthenticationSettings(); }
    void SetAuthenticationEnabled(bool Value) override {
        WriteAuthenticationEnabled(Value);
        // Comes after the write. Dropped earlier, the remembered settings could be read again by a
        // login in between, and the old value would stay in use.
        ForgetLoginSettings();
    }
    void SetSkipLANAuthentication(bool Value) override {
        WriteSkipLAN(Value);
        // As in SetAuthenticationEnabled, the new value has to be stored before the remembered one
        // is dropped.
        ForgetLoginSettings();
    }
    void SetLANNetworks(const std::string& Value) override {
        WriteLocalNetworks(Value);
        // The networks are part of what a login remembers, so without this a changed list would
        // not count for the next login.
        ForgetLoginSettings();
    }
    void SetAdvancedUserManagement(bool Value) override { WriteAdvancedUserManagement(Value); }
    // The policy is stored as its number. Renumbering the enumeration would change the meaning of
    // setups already stored.
    void SetDefaultSecurityPolicy(DefaultSecurityPolicy Value) override { WriteDefaultSecurityPolicy(int32_t(Value)); }
    // The bridge decides with the token given in the call, not with the rights this server stores
    // for its own users. The same goes for the operate check below.
    bool Stratolab_CanReadEndpoint(const std::string& UserAccessToken, int32_t EndpointID) override {
        return DeviceControlBridge().StratolabCanReadEndpoint(UserAccessToken, EndpointID);
    }
    bool Stratolab_CanOperateEndpoint(const std::string& UserAccessToken, int32_t EndpointID) override {
        return DeviceControlBridge().StratolabCanOperateEndpoint(UserAccessToken, EndpointID);
    }

    // ---- the host computer ----
    std::vector<DB_SerialPort> EnumerateSerialPorts() override { return nc::EnumerateSerialPorts(); }
    std::vector<std::string> EnumerateFonts() override { return ListFontFamilies(); }
    // Read from the setup at each call: 3 and 4 appear together while the interface is enabled,
    // and the set is empty otherwise. GetFeatureSupport answers a fixed set instead, whatever is
    // enabled.
    TechnologySet GetEnabledInterfaces() override {
        return ReadNidoraZBEnabled() ? TechnologySet{3, 4} : TechnologySet{};
    }
    // Tells only how things stand now. Another program can take the port before the caller binds
    // it, so the caller must still handle a failed bind.
    bool CheckTCPPortAvailable(uint16_t Port) override { return IsTCPPortAvailable(Port); }

    // ---- settings ----
    std::string GetSceneProgrammingScheduledEndpoints() override { return ReadSceneProgrammingScheduledEndpoints(); }
    void SetSceneProgrammingScheduledEndpoints(const std::string& EndpointStr) override {
        WriteSceneProgrammingScheduledEndpoints(EndpointStr);
    }
    std::string GetNidoraZBInterfaceAddress() override { return ReadNidoraZBAddress(); }
    void SetNidoraZBInterfaceAddress(const std::string& Address) override { WriteNidoraZBAddress(Address); }
    int32_t GetAlarmArchiveDuration() override { return ReadArchiveDuration(); }
    void SetAlarmArchiveDuration(int32_t Days) override {
        // Checked before the write, so a refused number of days leaves the stored one in place.
        // The limits are shared with SetServerLogRetentionDays; changing them moves both settings.
        CheckSettingRange("Days", Days, MinKeepDays, MaxKeepDays);
        WriteArchiveDuration(Days);
    }
    std::string GetAlarmNotificationSubject() override { return ReadNotificationSubject(); }
    void SetAlarmNotificationSubject(const std::string& Subject) override { WriteNotificationSubject(Subject); }
    int32_t GetServerLogRetentionDays() override { return ReadLogRetentionDays(); }
    void SetServerLogRetentionDays(int32_t Days) override {
        CheckSettingRange("Days", Days, MinKeepDays, MaxKeepDays);
        WriteLogRetentionDays(Days);
    }
    // Joins two sources, the key from the setup and the support ID from the data functions. The
    // fields are filled by position, so a new or moved field in the record needs a change here.
    RemoteAccessInfo GetRemoteAccessInfo() override { return {ReadPublisherKey(), data::GetRemoteSupportID()}; }
    void RecreatePublisherKey() override { CreatePublisherKey(); }
    // The same check as every login of port 8001: constant time, an empty stored hash never matches.
    bool CheckUserCredentials(const std::string& UserName, const std::string& Password) override {
        // The qualifier reaches the free function, which this method's own name hides. That
        // function returns the matching login as an optional; only whether there is one goes to
        // the caller.
        return nc::CheckUserCredentials(UserName, Password).has_value();
    }
    void ExtensionIniEraseSection(const std::string& ExtensionName, const std::string& Section) override {
        EraseExtensionIniSection(ExtensionName, Section);
    }
    int32_t ExtensionIniReadInteger(const std::string& ExtensionName, const std::string& Section, const std::string& Key,
                                    int32_t Default) override {
        return ReadExtensionIniInteger(ExtensionName, Section, Key, Default);
    }
    std::string ExtensionIniReadString(const std::string& ExtensionName, const std::string& Section,
                                       const std::string& Key, const std::string& Default) override {
        return ReadExtensionIniString(ExtensionName, Section, Key, Default);
    }
    void ExtensionIniWriteInteger(const std::string& ExtensionName, const std::string& Section, const std::string& Key,
                                  int32_t Value) override {
        WriteExtensionIniInteger(ExtensionName, Section, Key, Value);
    }
    // Four strings in a row are passed by position, so a swapped section and key would compile and
    // write to another place in the file.
    void ExtensionIniWriteString(const std::string& ExtensionName, const std::string& Section, const std::string& Key,
                                 const std::string& Value) override {
        WriteExtensionIniString(ExtensionName, Section, Key, Value);
    }
    FeatureSupport GetFeatureSupport() override { return {TechnologySet{3, 4, 5, 100}, true}; }
    bool GetNidoraZBJoinEnabled() override { return ReadJoinEnabled(); }
    void SetNidoraZBEnabled(bool Value) override { WriteNidoraZBEnabled(Value); }
    std::string GetNidoraZBNetwork() override { return ReadNidoraZBNetwork(); }
    void SetNidoraZBNetwork(const std::string& Network) override { WriteNidoraZBNetwork(Network); }
    std::string GetNidoraZBNetwork16() override { return ReadNidoraZBNetwork16(); }
    void SetNidoraZBNetwork16(const std::string& Value) override { WriteNidoraZBNetwork16(Value); }
    int32_t GetNidoraZBChannel() override { return ReadNidoraZBChannel(); }
    // 0 lets the coordinator choose; else one of the 2.4 GHz channels.
    void SetNidoraZBChannel(int32_t Channel) override {
        // The exception for 0 is needed because the range starts at 11. For example, 0 and 15 are
        // stored, while 10, 27 and -1 are refused before the write and the old channel stays.
        if (Channel != 0) CheckSettingRange("Channel", Channel, 11, 26);
        WriteNidoraZBChannel(Channel);
    }
    std::string GetNidoraZBInterfaceComPort() override { return ReadComPort(); }
    void SetNidoraZBInterfaceComPort(const std::string& Port) override { WriteComPort(Port); }
    void SetNidoraZBJoinEnabled(bool Enabled) override { WriteJoinEnabled(Enabled); }
    // Both databases open again on their next use, in the new mode. Closing the main database ends
    // this call's transaction, which then is neither committed nor rolled back.
    void SetDatabaseSynchronousMode(bool Synchronous) override {
        // Setting the mode already stored closes nothing, so such a call keeps its transaction and
        // the databases stay open.
        if (Synchronous != ReadDatabaseSynchronous()) {
            CloseDatabase();
            CloseMeteringDatabase();
        }
        // The next use of either database opens it in the mode stored here, so no database work
        // may be put between the closing above and this line.
        WriteDatabaseSynchronous(Synchronous);
    }
    bool GetDatabaseSynchronousMode() override { return ReadDatabaseSynchronous(); }
    bool GetInterfaceWatchdogEnabled() override { return ReadInterfaceWatchdogEnabled(); }
    void SetInterfaceWatchdogEnabled(bool Value) override {
        // The old value has to be read before the write; compared afterwards, the two would be
        // equal and the control server would never restart.
        const bool changed = Value != ReadInterfaceWatchdogEnabled();
        WriteInterfaceWatchdogEnabled(Value);
        // Restarts after the write, so the control server finds the new value when it starts.
        // Storing the same value again interrupts nothing.
        if (changed) RestartControlServer(Value ? "Interface watchdog on" : "Interface watchdog off");
    }
    bool IsHAPCompatibilityEnabled() override { return ReadHAPCompatibility(); }
    void EnableHAPCompatibility() override {
        // The qualifier is needed: without it the name would find this method and call itself
        // without end.
        nc::EnableHAPCompatibility();
        // Restarts on each call, also when the mode was on already, unlike the watchdog setting
        // above, which compares first.
        RestartControlServer("HA compatibility on");
    }
    Setup_Network SetupGetNetwork() override { return {ReadHTTPServerPort(), ReadProxySettings()}; }
    // -1 is the port of a setup that never stored one.
    void SetupSetNetwork(const Setup_Network& Settings) override {
        // Letting -1 pass means that a client can read these settings on a fresh setup, change
        // only the proxy and store them back. Other values outside the range, such as 0 or 65536,
        // are refused before either write, so the proxy settings are not changed alone.
        if (Settings.WebServerPort != -1) CheckSettingRange("WebServerPort", Settings.WebServerPort, 1, 65535);
        WriteHTTPServerPort(Settings.WebServerPort);
        WriteProxySettings(Settings.ProxySettings);
    }
    Setup_Regional SetupGetRegional() override {
        return {ReadCountry(), ReadRegion(), ReadCity(), ReadLatitude(), ReadLongitude(), ReadCurrencySymbol()};
    }
    void SetupSetRegional(const Setup_Regional& Settings) override {
        // Both coordinates are checked before anything is stored. A latitude of 45 with a
        // longitude of 200 is refused as a whole, and the country, region and city stay as they
        // were too.
        CheckSettingRange("Latitude", Settings.Latitude, -90.0, 90.0);
        CheckSettingRange("Longitude", Settings.Longitude, -180.0, 180.0);
        WriteRegional(Settings.Country, Settings.Region, Settings.City, Settings.Latitude, Settings.Longitude,
                      Settings.CurrencySymbol);
    }
    Setup_Energy SetupGetEnergy() override { return {ReadCostkWh(), ReadDailyTarget()}; }
    void SetupSetEnergy(const Setup_Energy& Settings) override {
        // Both numbers are checked before the first write. With a cost of 0.15 and a target of -1
        // the call fails at the second check, and the stored cost is still the old one.
        CheckSettingRange("CostkWh", Settings.CostkWh, 0.0, 1e9);
        CheckSettingRange("DailyTarget", Settings.DailyTarget, 0.0, 1e9);
        WriteCostkWh(Settings.CostkWh);
        WriteDailyTarget(Settings.DailyTarget);
    }
    std::string SetupGetCloudAccessToken() override { return ReadCloudAccessToken(); }
    void SetupSetCloudAccessToken(const std::string& AccessToken) override { WriteCloudAccessToken(AccessToken); }
    Setup_Stratolab SetupGetStratolab() override { return {ReadStratolabAccessToken(), ReadStratolabServerName()}; }
    void SetupSetStratolab(const Setup_Stratolab& Settings) override {
        WriteStratolabAccessToken(Settings.AccessToken);
        WriteStratolabServerName(Settings.ServerName);
    }
};

// Reads only, so no transaction: the cache may ask while a main-thread call holds one. Off the
// main loop they run in a read of the calling thread.
class TDataServicePermissionSource final : public IPermissionSource {
public:
    // Keeps only a reference, so the service has to live at least as long as this source and the
    // cache that uses it.
    explicit TDataServicePermissionSource(INCDataService& service) : service_(service) {}
    Setup_AuthenticationSettings GetAuthenticationSettings() override { return service_.GetAuthenticationSettings(); }
    // With their stored hashes, which the login compares and the service's GetUsers never hands out.
    std::vector<DB_SystemUser> GetUsers() override {
        // Goes past the service to the data function, because the service's method would return
        // users with empty passwords and no login could then match.
        return ReadFromAnyThread([] { return data::GetUsers(); });
    }
    std::vector<std::string> GetUserPermissions(const std::string& UserID) override {
        // A direct call of the method, not of ExecuteMethod: no rights check runs on a lookup that
        // rights checks themselves depend on, and no transaction is opened.
        return ReadFromAnyThread([&] { return service_.GetUserPermissions(UserID); });
    }

private:
    INCDataService& service_;
};

}  // namespace

// The one instance for the server's own calls, made at the first use; the language guarantees that
// threads arriving together create it once. Calls through it go straight to the methods, so the
// caller has to see to rights and to a transaction itself, as the mobile service does with
// RunInTransaction on the main loop.
INCDataService& InProcessDataService() {
    static const std::unique_ptr<TWebServiceImplementation> instance = CreateNCDataService();
    // The service's two base classes are unrelated, so only a dynamic cast can get from one to the
    // other. As a reference cast it throws if the instance is not a data service, and never yields
    // a null to test for.
    return dynamic_cast<INCDataService&>(*instance);
}

// The caller owns the new instance. It is apart from the one InProcessDataService holds, which
// makes no difference as neither keeps state.
std::unique_ptr<TWebServiceImplementation> CreateNCDataService() { return std::make_unique<NCDataService>(); }

// The caller owns the source but not the service behind it; destroy the source first.
std::unique_ptr<IPermissionSource> CreateDataServicePermissionSource(INCDataService& service) {
    return std::make_unique<TDataServicePermissionSource>(service);
}

std::string DataUploadProgramPath() { return data::DataUploadProgram(); }

}  // namespace nc
