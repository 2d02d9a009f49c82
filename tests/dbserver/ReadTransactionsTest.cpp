// Reads on other threads than the main loop: the same answers as the main loop gives, one committed
// state per read, nothing written by mistake, nothing torn around a restore.
#include "dbserver/data/ReadTransactions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "DataLayerFixture.h"
#include "dbserver/data/Devices.h"
#include "dbserver/data/EndpointValues.h"
#include "dbserver/data/Endpoints.h"
#include "dbserver/data/GroupsScenes.h"
#include "dbserver/data/Users.h"
#include "dbserver/data/Variables.h"
#include "dbserver/data/Weather.h"
#include "dbserver/data/ScriptFiles.h"
#include "dbserver/services/NCDataService.h"
#include "foundation/JsonIO.h"
#include "foundation/WebSrv.h"
#include "model/ServiceSupport.h"
#include "model/generated/ServiceServers.h"
#include "platform/MainLoop.h"
#include "platform/SysUtils.h"
#include "tests/support/Eventually.h"
#include "tests/support/TestThread.h"

namespace nc::test {
namespace {

using ::testing::HasSubstr;

// The test's thread is the main loop's (the loop is not run: a read that waited for it would hang
// and fail the wait below); other threads read.
class ReadTransactionsTest : public DataLayerTest {
protected:
    // The loop is made the main one but not run, so work that a read hands over to it stays undone
    // until runOnce is called. The base fixture is set up first because the fakes build on it.
    void SetUp() override {
        DataLayerTest::SetUp();
        useFakes();
        TMainLoop::setMain(&loop_);
    }
    // The pointer is taken back before the base closes down and before loop_ itself is destroyed,
    // so nothing can reach a loop that no longer exists.
    void TearDown() override {
        TMainLoop::setMain(nullptr);
        DataLayerTest::TearDown();
    }

    // Runs work on another thread and returns what it returns; a work that has not ended after a
    // minute waited for the main loop (or hangs): the test fails, and the loop runs to free it.
    template <class F>
    auto onReaderThread(F work) -> decltype(work()) {
        // The task keeps the work's result or its exception in the future, so an exception on the
        // reader comes out in the test's own thread at result.get().
        std::packaged_task<decltype(work())()> task(std::move(work));
        auto result = task.get_future();
        // The thread uses task by reference and joins when it goes out of scope. It is declared
        // after task, so it ends before task is destroyed.
        std::jthread reader([&] { task(); });
        if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            // Records the failure and goes on: returning here would block in the thread's join
            // while the reader still waits. Running the loop lets the read finish first.
            ADD_FAILURE() << "a read waited for the main loop";
            while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) loop_.runOnce(10);
        }
        return result.get();
    }

    TMainLoop loop_;
};

// ---- the same answers on both roads ------------------------------------------------------------

struct TReply {
    int status;
    std::string body;
    // Status and body together make up the answer, so two roads agree only if both are equal.
    bool operator==(const TReply&) const = default;
};

class BothRoadsTest : public ReadTransactionsTest {
protected:
    // Hands the request straight to the proxy with no network between. The operation runs from the
    // calling thread, so whoever calls this picks the road.
    TReply call(const std::string& operation, const std::string& body, const std::string& user) {
        TJsonServiceRequest request;
        request.Method = "POST";
        request.PathInfo = "/json/DBService/" + operation;
        request.Content = body;
        request.UserName = user;
        // An empty name stands for a caller without limits; with a name, the rights of that user
        // apply.
        request.Restricted = !user.empty();
        TJsonServiceReply reply = proxy_.HandleRequest(request);
        return {reply.StatusCode, reply.Body};
    }

    // A home with something in every table the reads look at.
    std::map<std::string, std::string> populate() {
        WriteAdvancedUserManagement(true);
        WriteAuthenticationEnabled(true);
        WriteDefaultSecurityPolicy(int32_t(DefaultSecurityPolicy::dspDeny));
        WriteNidoraZBEnabled(true);
        WriteCountry("Spain");
        ForceDirectoryPath(dataDir_ + "Logs/");
        // A log with a fixed name and content, so that the operations on log size and log position
        // have a known file to read.
        WriteAnsiToFile(dataDir_ + "Logs/20240101.log", "2024-01-01 10:00:00.000 a line\r\n");
        // Today's log is created before either road runs. Otherwise the first line logged during
        // the comparison could add a file, and the two lists of log files would differ.
        WriteLogLine("today's log exists before the reads");
        // The section name is the model and the address of the dimmer stored below, joined by a
        // dash; change them together or the firmware data no longer belongs to a device.
        WriteAnsiToFile(dataDir_ + "AppMgr.ini", "[NCX-2000-0A1B2C3D4E5F]\r\nAppVersion=1,2.1.7\r\nProgress=40\r\n");
        WriteExtensionIniInteger("ext", "s", "k", 42);

        // Short names for the new IDs, held as text because they are put into JSON bodies in place
        // of marks such as @D@.
        std::map<std::string, std::string> ids;
        auto id = [&](const char* name, int64_t value) { ids[name] = std::to_string(value); };
        // The order inside follows the references: a record that names another by its ID is stored
        // after it, as with the scene, group and plan object that point at the lamp.
        RunInTransaction([&] {
            DB_Device dimmer{.Comments = "c", .ScriptObjectID = "Dimmer", .DeviceModel = "NCX-2000",
                             .Description = "Living room", .Technology = dtNidoraIP, .Address = "0A1B2C3D4E5F",
                             .Parameters = {{"Firmware", "2.1.7"}, {"Room", "Living"}}};
            const int32_t device = data::StoreDevice(dimmer);
            id("D", device);
            const int32_t camera = data::StoreDevice(DB_Device{.Description = "Camera", .Technology = dtIP,
                                                               .Address = "cam.local:8080",
                                                               .Parameters = {{"UserName", "u"}, {"Password", "p"}}});
            DB_Endpoint e{.ScriptObjectID = "Lamp", .DeviceID = device, .Description = "Lamp", .Address = "1",
                          .EndpointType = etDimmer, .Functional = true, .Capabilities = ecOnOff | ecDim,
                          .OffDownImageFormat = "png", .OnUpImageFormat = "png", .Parameters = {{"Min", "5"}}};
            const int32_t lamp = data::StoreEndpoint(e);
            id("E", lamp);
            // The same record is stored again as a second endpoint. It differs in name and address
            // so that a lookup by address "2" finds this one, and bob gets no right to it.
            e.Description = "Another lamp";
            e.Address = "2";
            const int32_t other = data::StoreEndpoint(e);
            id("E2", other);
            id("C", data::StoreEndpoint(DB_Endpoint{.DeviceID = camera, .Description = "Door camera", .Address = "3",
                                                    .EndpointType = etCamera, .Functional = true}));
            data::StoreEndpointIRCode(lamp, DB_IRCode{1, "TVOn", "TV on"});
            data::SetEndpointImage(lamp, EndpointImageType::eitOnUp, "png", {'p', 'i', 'c'});
            data::SetEndpointValueStr(lamp, EndpointValueType::evtOn, "1");
            data::SetEndpointValueStr(lamp, EndpointValueType::evtDim, "55");
            // A date and time held as a number of days, where the half is noon. It is the value
            // that the read of a date-time asks for.
            data::SetEndpointValueStr(other, EndpointValueType::evtOffTimeout, "45000.5");
            data::SetDeviceBatteryLevel(device, 12);

            const int32_t scene = data::StoreScene(DB_Scene{.ScriptObjectID = "Evening", .Description = "Evening",
                                                            .Enabled = true,
                                                            .Endpoints = {{.EndpointID = lamp, .On_ = true,
                                                                           .DimOrPosition = 40}}});
            id("S", scene);
            DB_MacroTrigger daily{.TriggerType = MacroTriggerType::mttDaily, .Frequency = 1,
                                  .Time = {7, 30, 0, 0}, .StartDate = {1, 1, 2024}};
            const int32_t macro = data::StoreMacro(DB_Macro{.ScriptObjectID = "Wake", .Description = "Wake up",
                                                            .TriggersEnabled = true, .AllowInteractiveRun = true,
                                                            .Steps = {{.StepType = 1, .ParamInt1 = lamp,
                                                                       .ParamStr1 = "on"}},
                                                            .Triggers = {daily}});
            id("M", macro);
            // The group mixes an endpoint bob may read, a scene and an endpoint he may not read,
            // so his answer must be shorter than the full one.
            id("G", data::StoreGroup(DB_Group{.Description = "Ground floor",
                                              .Items = {{GroupItemType::gitEndpoint, lamp},
                                                        {GroupItemType::gitScene, scene},
                                                        {GroupItemType::gitEndpoint, other}}}));

            const int32_t plan = data::StorePlan(DB_Plan{.Description = "Home", .Width = 800, .Height = 600,
                                                         .Default = true});
            id("P", plan);
            data::SetPlanImage(plan, "png", {'p', 'l', 'a', 'n'});
            DB_PlanObject label{.PlanID = plan, .ObjectType = PlanObjectType::otEndpoint, .Text = "Lamp",
                                .EndpointID = lamp, .X = 10, .Y = 20, .Width = 80, .Height = 20,
                                .Font = {"Tahoma", 10, {}, 0xFF},
                                .ClickAction = {PlanObjectActionType::atRunScene, std::to_string(scene)},
                                .Parameters = {{"Tag", "x"}}};
            id("O", data::StorePlanObject(label));

            data::StoreUser(DB_SystemUser{.UserID = "bob", .FullName = "Bob", .Password = "+EGIckYTM+u0t9dOUIXY7f/p27p=",
                                          .DefaultPlanID = plan, .Groups = {"AllUsers"}});
            data::StoreSystemGroup(DB_SystemGroup{"Family", "The family"});
            // The default policy is to deny, so bob has just what is granted here: the plan,
            // reading the lamp, and the macro. The last comes through the AllUsers group, so
            // rights by user and by group are both covered.
            data::StorePermission(DB_Permission{.PermissionID = PlanPermissionID(plan), .UserID = "bob", .Allowed = true});
            data::StorePermission(DB_Permission{.PermissionID = EndpointReadPermissionID(lamp), .UserID = "bob",
                                                .Allowed = true});
            data::StorePermission(DB_Permission{.PermissionID = MacroPermissionID(macro), .GroupID = "AllUsers",
                                                .Allowed = true});

            data::StoreAccessControlUser(DB_AccessControlUser{7, "Ann", "bob", "1234", true});
            id("SL", data::StoreAccessControlSlot(DB_AccessControlSlot{.EndpointID = lamp, .UserSlotID = 1,
                                                                       .UserID = 7, .WeekDays = 0x7F,
                                                                       .StartTime = {8, 0, 0, 0}, .Duration = 60,
                                                                       .Enabled = true}));
            data::StoreAccessControlTransaction(DB_AccessControlTransaction{
                .EndpointID = lamp, .AccessType = AccessControlAccessType::actOpenEntry, .UserID = 7,
                .UserName = "Ann", .LocalDateTime = {{10, 3, 2024}, {12, 0, 0, 0}},
                .UTCDateTime = {{10, 3, 2024}, {11, 0, 0, 0}}});

            data::EnsureDefaultAlarmTypes();
            // The date lies within 2024, the range that the request for alarms asks for, and the
            // source and severity are among those it lists. Otherwise both roads would agree on an
            // empty list.
            data::StoreAlarm(DB_Alarm{.UTCDateTime = {{10, 3, 2024}, {11, 0, 0, 0}},
                                      .LocalDateTime = {{10, 3, 2024}, {12, 0, 0, 0}},
                                      .AlarmSource = AlarmSource::asDevice, .AlarmSubType = 111,
                                      .Severity = AlarmSeverity::asWarning, .DeviceID = device, .Details = "gone"});

            data::AddToWeatherLocationList({DB_WeatherLocation{"LEMD", "Spain", "Madrid", 40.4, -3.7, 610}});
            data::StoreLastWeatherObservation(DB_WeatherObservation{
                .LocationID = "LEMD", .DateTime = {{10, 3, 2024}, {11, 30, 0, 0}}, .Metar = "LEMD 101130Z",
                .TemperatureCelsius = 14.5, .WeatherImageType = "png", .WeatherImage = {1, 2, 3}});
            data::VariableSetAsString("v1", "forty-two");
            // One backslash between folder and file. The request bodies below spell it with two,
            // because there it is escaped for JSON and the raw string leaves both.
            data::StoreScriptFile("Sub\\a.pas", {'b', 'e', 'g', 'i', 'n'}, {"lib.pas"});
        });
        return ids;
    }

    // The proxy refers to the server, so the server has to be declared first to be built before it
    // and destroyed after it.
    TWebServer server_{nullptr};
    NCDataService_ServerProxy proxy_{server_, NCDataService_ServerPaths(), false, CreateNCDataService};
};

TEST_F(BothRoadsTest, EveryReadOperationAnswersTheSameBytesOnItsRequestThreadAsOnTheMainLoop) {
    // Points the scripts folder into the test's own directory. It must be set before populate,
    // which stores a script file.
    setenv("NC_SCRIPTS_DIR", (root_ + "Scripts/").c_str(), 1);
    const std::map<std::string, std::string> id = populate();
    auto with = [&](std::string body) {
        for (const auto& [name, value] : id) {
            // The mark has an @ on both sides, so "@E@" is never found inside "@E2@". IDs are
            // digits and bring no new mark in, so the loop ends when the last one is replaced.
            const std::string key = "@" + name + "@";
            for (size_t at; (at = body.find(key)) != std::string::npos;) body.replace(at, key.size(), value);
        }
        return body;
    };
    const std::string alarmDates = R"("StartDate":{"Day":1,"Month":1,"Year":2024},"EndDate":{"Day":31,"Month":12,"Year":2024})";
    // One request for each read operation. An operation that takes arguments names records from
    // populate, so that its answer has content that could differ between the roads.
    const std::map<std::string, std::string> reads = {
        {"GetDBSchemaVersion", "{}"}, {"GetDBEngineVersion", "{}"}, {"GetMethodSignature", "{}"}, {"IsAppliance", "{}"},
        {"GetDevice", R"({"DeviceID":@D@})"}, {"GetUnsupportedDevices", "{}"}, {"GetDevices", "{}"},
        {"GetDevicesOfTechnology", R"({"Technology":7})"}, {"GetDeviceBateryLevels", "{}"},
        {"GetEndpoints", "{}"}, {"GetEndpointsOrderedByDescription", "{}"}, {"GetEndpointsInGroup", R"({"GroupID":@G@})"},
        {"GetEndpointsToTurnOff", "{}"}, {"GetDeviceEndpoints", R"({"DeviceID":@D@})"},
        {"GetEndpoint", R"({"EndpointID":@E@})"}, {"GetEndpointIRCode", R"({"EndpointID":@E@,"Position":1})"},
        {"GetEndpointIRCodes", R"({"EndpointID":@E@})"}, {"GetEndpointValues", "{}"},
        {"GetDeviceEndpoint", R"({"DeviceID":@D@,"Address":"2"})"}, {"GetGroups", "{}"}, {"GetGroup", R"({"GroupID":@G@})"},
        {"GetEndpointImage", R"({"EndpointID":@E@,"ImageType":"eitOnUp"})"},
        {"GetEndpointValueStr", R"({"EndpointID":@E@,"ValueType":"evtOn"})"},
        {"GetEndpointValueInteger", R"({"EndpointID":@E@,"ValueType":"evtDim"})"},
        {"GetEndpointValueDouble", R"({"EndpointID":@E@,"ValueType":"evtDim"})"},
        {"GetEndpointValueBoolean", R"({"EndpointID":@E@,"ValueType":"evtOn"})"},
        {"GetEndpointValueDateTime", R"({"EndpointID":@E2@,"ValueType":"evtOffTimeout"})"},
        {"EndpointHasValue", R"({"EndpointID":@E@,"ValueType":"evtDim"})"},
        {"GetScenes", "{}"}, {"GetScene", R"({"SceneID":@S@})"},
        {"GetAlarms", "{" + alarmDates + R"(,"Sources":["asDevice","asInternal"],"Severities":["asInformation","asWarning","asError"]})"},
        {"GetAlarmsFromID", R"({"StartingAlarmID":0,"Count":10})"}, {"GetAlarmTypes", "{}"},
        {"GetLocationCountries", "{}"}, {"GetLocationRegions", R"({"LocationCountry":"ES"})"},
        {"GetLocationCities", R"({"LocationCountry":"ES","LocationRegion":"Madrid"})"},
        {"GetPlans", "{}"}, {"GetPlan", R"({"PlanID":@P@})"}, {"GetPlanImage", R"({"PlanID":@P@})"},
        {"GetPlanObjects", R"({"PlanID":@P@})"}, {"GetPlanObject", R"({"PlanObjectID":@O@})"},
        {"GetPlanWithObjects", R"({"PlanID":@P@})"},
        {"GetPlanObjectImage", R"({"PlanObjectID":@O@,"ImageType":"oitOnUp"})"}, {"EnumeratePlanButtonSkins", "{}"},
        {"GetAutoPlanID", "{}"},
        {"GetUsers", "{}"}, {"GetUser", R"({"UserID":"bob"})"}, {"GetSystemGroups", "{}"},
        {"GetSystemGroup", R"({"GroupID":"Family"})"}, {"GetPermission", R"({"PermissionID":"Plan_@P@"})"},
        {"GetUserPermissions", R"({"UserID":"bob"})"}, {"GetUserDefaultPlan", R"({"UserID":"bob"})"},
        {"GetAccessControlUsers", "{}"}, {"GetAccessControlUser", R"({"UserID":7})"},
        {"GetAccessControlSlot", R"({"SlotID":@SL@})"}, {"GetAccessControlSlots", "{}"}, {"GetAccessControlUpdates", "{}"},
        {"GetAccessControlTransactions", R"({"StartID":0,"Count":10})"},
        {"GetWeatherLocationCountries", "{}"}, {"GetWeatherLocation", R"({"LocationID":"LEMD"})"},
        {"GetWeatherLocations", R"({"Country":"Spain"})"}, {"GetLastWeatherObservation", R"({"WeatherLocationID":"LEMD"})"},
        {"GetActiveWeatherLocations", "{}"},
        {"VariableGetAsString", R"({"VariableName":"v1"})"}, {"VariableExists", R"({"VariableName":"v1"})"},
        {"GetDeviceFirmwareVersions", "{}"},
        {"EnumerateScriptFolders", "{}"}, {"EnumerateScriptFiles", R"({"Path":"Sub"})"},
        {"GetScriptFile", R"({"ScriptFileName":"Sub\\a.pas"})"}, {"ScriptExists", R"({"ScriptFileName":"Sub\\a.pas"})"},
        {"GetVideoFeed", R"({"EndpointID":@C@})"}, {"GetVideoFeeds", "{}"},
        {"GetLogFileSize", R"({"LogFile":"20240101.log"})"},
        {"GetLogFromPosition", R"({"LogFile":"20240101.log","FromPosition":5,"BufferLength":10})"},
        {"EnumerateLogFiles", "{}"}, {"GetAuthenticationSettings", "{}"},
        {"CheckUserCredentials", R"({"UserName":"BOB","Password":"wrong"})"},
        {"EnumerateSerialPorts", "{}"}, {"EnumerateFonts", "{}"}, {"GetEnabledInterfaces", "{}"},
        {"CheckTCPPortAvailable", R"({"Port":1})"},
        {"GetSceneProgrammingScheduledEndpoints", "{}"}, {"GetNidoraZBInterfaceAddress", "{}"},
        {"GetAlarmArchiveDuration", "{}"}, {"GetAlarmNotificationSubject", "{}"}, {"GetServerLogRetentionDays", "{}"},
        {"ExtensionIniReadInteger", R"({"ExtensionName":"ext","Section":"s","Key":"k","Default":5})"},
        {"ExtensionIniReadString", R"({"ExtensionName":"ext","Section":"s","Key":"k","Default":"d"})"},
        {"GetFeatureSupport", "{}"}, {"GetNidoraZBJoinEnabled", "{}"}, {"GetNidoraZBNetwork", "{}"},
        {"GetNidoraZBNetwork16", "{}"}, {"GetNidoraZBChannel", "{}"}, {"GetNidoraZBInterfaceComPort", "{}"},
        {"GetDatabaseSynchronousMode", "{}"}, {"GetInterfaceWatchdogEnabled", "{}"}, {"IsHAPCompatibilityEnabled", "{}"},
        {"SetupGetNetwork", "{}"}, {"SetupGetRegional", "{}"}, {"SetupGetEnergy", "{}"},
        {"SetupGetCloudAccessToken", "{}"}, {"SetupGetStratolab", "{}"},
    };
    // The table is the schema's list of reads, no more and no less.
    std::set<std::string> marked;
    for (std::string_view name : NCDataService_OperationNames())
        if (NCDataService_FindOperation(name)->Has("read")) marked.insert(std::string(name));
    std::set<std::string> tabled;
    for (const auto& [name, body] : reads) tabled.insert(name);
    // A read added to the schema makes this fail until it gets a request in the table, and so does
    // an entry whose operation is no longer marked as a read.
    ASSERT_EQ(tabled, marked);

    // As an unrestricted caller and as bob, held to his rights; with the caches loaded first by
    // either road.
    for (const std::string user : {"", "bob"}) {
        // The road that goes first fills the caches and the other may answer from them, so each
        // order can show a difference that the other one hides.
        for (bool readsFirst : {false, true}) {
            SCOPED_TRACE(user + (readsFirst ? ", reads first" : ", main loop first"));
            std::map<std::string, TReply> onMain, onThreads;
            auto mainRoad = [&] {
                for (const auto& [name, body] : reads) onMain[name] = call(name, with(body), user);
            };
            auto threadRoad = [&] {
                // The whole table runs on one reader thread, in the same order as on the main
                // loop.
                onReaderThread([&] {
                    for (const auto& [name, body] : reads) onThreads[name] = call(name, with(body), user);
                    return 0;
                });
            };
            // The comma runs the left call to its end before the right one starts, so the roads
            // never overlap.
            if (readsFirst) threadRoad(), mainRoad();
            else mainRoad(), threadRoad();
            for (const auto& [name, body] : reads) {
                EXPECT_EQ(onThreads[name], onMain[name]) << name;
                // With every right only a region the pick list does not know fails; bob is refused
                // what he may not see.
                if (user.empty() && name != "GetLocationCities") {
                    EXPECT_EQ(onMain[name].status, 200) << name << ": " << onMain[name].body;
                }
            }
            // Two equal answers could both be empty or both be errors, so a few are also checked
            // for what they hold.
            EXPECT_THAT(onMain["GetDevices"].body, HasSubstr("Living room"));
            // Bob may not list the users or read the scene, since neither was granted to him.
            // Equal replies above mean that the reader thread refuses him too.
            EXPECT_EQ(onMain["GetUsers"].status, user.empty() ? 200 : 403);
            EXPECT_EQ(onMain["GetScene"].status, user.empty() ? 200 : 403);
            // For the unrestricted caller the second lamp is in the group; for bob, who may read
            // only the first one, it must be left out of an answer that still succeeds.
            EXPECT_EQ(onMain["GetEndpointsInGroup"].body.find("Another lamp") != std::string::npos, user.empty());
        }
    }
    // Shows that the reads went through connections of their own; without this the test would also
    // pass if both roads used the main connection.
    EXPECT_GT(ReadConnections().OpenConnections(), 0u);
    // The environment belongs to the whole process, so the setting is taken back for the tests
    // that follow.
    unsetenv("NC_SCRIPTS_DIR");
}

// ---- one committed state per read -----------------------------------------------------------------

std::vector<std::string> deviceNames() {
    // Keeps the order of GetDevices, which lists by name: in the test below "device" is stored
    // after "first half" but comes before it.
    std::vector<std::string> names;
    for (const DB_Device& d : data::GetDevices()) names.push_back(d.Description);
    return names;
}

TEST_F(ReadTransactionsTest, AReadDuringALongWriteSeesTheStateBeforeItAndNeverWaitsForIt) {
    RunInTransaction([] { data::StoreDevice(DB_Device{.Description = "before"}); });
    // The cache of the reads holds the state before the write, too.
    EXPECT_EQ(onReaderThread([] { return RunInReadTransaction(deviceNames); }), std::vector<std::string>{"before"});

    std::vector<std::string> during;
    RunInTransaction([&] {
        data::StoreDevice(DB_Device{.Description = "first half"});
        // Values are kept apart from devices, so a value is written as well, to show that neither
        // shows through before the commit.
        data::SetEndpointValueStr(addEndpoint(addDevice(), etAppliance), EndpointValueType::evtOn, "1");
        // The write transaction stays open while the reader runs.
        during = onReaderThread([] { return RunInReadTransaction(deviceNames); });
        // Still 0, because the value just written is not committed. A reader that had to wait for
        // the writer would run into the wait of onReaderThread, as this thread cannot commit until
        // it returns.
        EXPECT_EQ(onReaderThread([] { return RunInReadTransaction(data::GetEndpointValues).size(); }), 0u);
        // Written after the readers have been and gone, so the commit brings both halves at once
        // and no read can have seen just one of them.
        data::StoreDevice(DB_Device{.Description = "second half"});
    });
    EXPECT_EQ(during, std::vector<std::string>{"before"});
    EXPECT_EQ(onReaderThread([] { return RunInReadTransaction(deviceNames); }),
              (std::vector<std::string>{"before", "device", "first half", "second half"}));
    EXPECT_EQ(onReaderThread([] { return RunInReadTransaction(data::GetEndpointValues).size(); }), 1u);
}

// A read whose snapshot was taken before a commit keeps seeing that state throughout, and what it
// loads then is its own: the next read does not get that older state under the newer serial.
TEST_F(ReadTransactionsTest, AReadKeepsItsStateAndHandsNoOlderStateToTheNextRead) {
    const int32_t device = addDevice();
    addEndpoint(device, etAppliance, 0, "1", "old");
    std::mutex lock;
    std::condition_variable changed;
    // Two meeting points: 1 means the reader has its snapshot, 2 means the write is committed.
    int step = 0;
    // Waits for at least step s, so a thread that arrives late does not miss a step that has
    // already passed.
    auto waitFor = [&](int s) {
        std::unique_lock l(lock);
        changed.wait(l, [&] { return step >= s; });
    };
    // The step only grows. The reader calls go(1) once more as it ends, and without max that would
    // set a step of 2 back to 1.
    auto go = [&](int s) {
        std::lock_guard l(lock);
        step = std::max(step, s);
        changed.notify_all();
    };
    // Filled by the reader alone and looked at after the join, so it needs no lock.
    std::vector<size_t> seen;
    test::TTestThread reader([&] {
        const test::TAtEnd ended([&] { go(1); });  // a reader that raised keeps nobody waiting
        RunInReadTransaction([&] {
            // SQLite takes a read transaction's snapshot at its first read and not when it begins,
            // so this call is what fixes the state. Without it the reads below would see the new
            // endpoint.
            data::GetUsers();  // the read's snapshot is taken here
            go(1);
            waitFor(2);
            // Endpoints are first asked for here, after the commit. The snapshot still holds one,
            // and that list must not be kept for others as the current one.
            seen.push_back(data::GetEndpoints().size());  // loaded after the serial moved
            seen.push_back(data::GetDevices().size());
        });
        // A new transaction takes a new snapshot. It would return 1 here if the list loaded above
        // had been kept under the newer serial.
        seen.push_back(RunInReadTransaction(data::GetEndpoints).size());
    });
    // Declared after reader and so destroyed before it: if the write raises, the reader is
    // released before its thread is waited for.
    const test::TAtEnd released([&] { go(2); });  // also when the write raises
    waitFor(1);
    // Commits while the reader's snapshot is still open, which WAL mode allows.
    RunInTransaction([&] { addEndpoint(device, etAppliance, 0, "2", "new"); });
    go(2);
    reader.join();
    // One endpoint and one device from the old snapshot, then two endpoints from the new one.
    EXPECT_EQ(seen, (std::vector<size_t>{1, 1, 2}));
}

// ---- writes reached by mistake -----------------------------------------------------------------

TEST_F(ReadTransactionsTest, AWriteInAReadRaisesAndChangesNothing) {
    const int32_t device = addDevice();
    const int32_t endpoint = addEndpoint(device, etAppliance);
    RunInTransaction([&] { data::SetEndpointValueStr(endpoint, EndpointValueType::evtOn, "1"); });
    // Row counts of four tables in one string. They catch rows that were added or removed; a row
    // changed in place is caught by the check of the value further down.
    const std::string dump = [&] {
        std::string text;
        for (const char* table : {"Devices", "Endpoints", "EndpointValues", "Groups"})
            text += std::to_string(count(std::string("SELECT COUNT(*) FROM ") + table)) + " ";
        return text;
    }();
    // The serials tell clients to load again, so a write that fails must leave them alone as well.
    const int32_t devicesSerial = GetDevicesUpdateSerial(), valuesSerial = GetEndpointValuesUpdateSerial();
    const auto images = filesIn(imagesDir_ + "Endpoints");
    // Each entry reaches for a different kind of state: rows, a row that is also cached, a file, a
    // plain SQL statement, and the cache alone, which touches no table.
    struct {
        const char* what;
        std::function<void()> write;
    } writes[] = {
        {"a row", [] { data::StoreDevice(DB_Device{.Description = "new"}); }},
        {"a row the main loop's cache holds",
         [&] { data::SetEndpointValueStr(endpoint, EndpointValueType::evtOn, "0"); }},
        {"a file that follows the commit",
         [&] { data::SetEndpointImage(endpoint, EndpointImageType::eitOnUp, "png", {'x'}); }},
        {"a group", [&] { data::StoreGroup(DB_Group{.Description = "g"}); }},
        {"the statement itself", [] { GetDatabase().ExecSQL("DELETE FROM Devices"); }},
        {"the main loop's cache", [] { data::InvalidateGroupCache(); }},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.what);
        // The exception is caught on the reader and handed over as text. An empty text means that
        // the write went through.
        const std::string error = onReaderThread([&]() -> std::string {
            try {
                RunInReadTransaction(w.write);
            } catch (const std::exception& e) {
                return e.what();
            }
            return "";
        });
        EXPECT_FALSE(error.empty());
    }
    // Counted again with the same code as before, so the two strings differ only if the tables do.
    EXPECT_EQ([&] {
        std::string text;
        for (const char* table : {"Devices", "Endpoints", "EndpointValues", "Groups"})
            text += std::to_string(count(std::string("SELECT COUNT(*) FROM ") + table)) + " ";
        return text;
    }(), dump);
    EXPECT_EQ(GetDevicesUpdateSerial(), devicesSerial);
    EXPECT_EQ(GetEndpointValuesUpdateSerial(), valuesSerial);
    EXPECT_EQ(filesIn(imagesDir_ + "Endpoints"), images);
    // Asked on the main loop's thread, whose cache held this value: the failed attempt to store
    // "0" must not have reached it.
    EXPECT_EQ(data::GetEndpointValueStr(endpoint, EndpointValueType::evtOn), "1");
    // The main loop goes on writing as before.
    EXPECT_NO_THROW(RunInTransaction([] { data::StoreDevice(DB_Device{.Description = "after"}); }));
}

// An operation that the binding runs as a read but that writes (a test's own marking) answers the
// error and stores nothing.
class WritingReadProxy final : public NCDataService_ServerProxy {
public:
    using NCDataService_ServerProxy::NCDataService_ServerProxy;
    // Adds one operation to the reads and leaves the rest to the generated answer, so the binding
    // takes StoreDevice down the read road although it writes.
    bool RunsOnIoLoop(const std::string& methodName) const override {
        return SameText(methodName, "StoreDevice") || NCDataService_ServerProxy::RunsOnIoLoop(methodName);
    }
};

TEST_F(ReadTransactionsTest, AnOperationMarkedAsAReadThatWritesFailsThroughTheServer) {
    TWebServer server(nullptr);
    WritingReadProxy proxy(server, NCDataService_ServerPaths(), false, CreateNCDataService);
    TJsonServiceRequest request;
    request.PathInfo = "/json/DBService/StoreDevice";
    // A device ID of 0 asks for a new device, so a store that got through would show as one more
    // row.
    request.Content = R"({"Device":{"DeviceID":0,"Technology":7,"Managed":false,"IsOnline":false,"Description":"x"}})";
    // Run from a reader thread, where the marking takes effect; the call further down uses the
    // same proxy and request on the main loop's thread.
    const TJsonServiceReply reply = onReaderThread([&] { return proxy.HandleRequest(request); });
    EXPECT_EQ(reply.StatusCode, 500);
    // These are SQLite's own words: the write is stopped by the read connection itself and not by
    // a check in the service.
    EXPECT_THAT(reply.Body, HasSubstr("readonly database"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Devices"), 0);
    // On the main loop the same call stores, as it always did.
    EXPECT_EQ(proxy.HandleRequest(request).StatusCode, 200);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Devices"), 1);
}

// ---- the files: WAL mode, checkpoints, a restore ---------------------------------------------------

int64_t fileSize(const std::string& path) {
    // A missing file gives -1, so a check for 0 means a file that exists and is empty.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

TEST_F(ReadTransactionsTest, BothDatabasesRunInWALModeAndACheckpointFoldsTheLogIn) {
    addDevice();
    EXPECT_EQ(GetDatabase().GetTableString("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(MeteringDatabase().GetTableString("PRAGMA journal_mode"), "wal");
    // In WAL mode a commit is first written to the log beside the database, so the device just
    // added makes this file grow.
    EXPECT_GT(fileSize(MainDatabaseFileName() + "-wal"), 0);
    // Leaves a read connection open, so the checkpoint has to do its work with another connection
    // on the file.
    const int32_t reader = onReaderThread([] { return RunInReadTransaction([] { return int32_t(data::GetDevices().size()); }); });
    EXPECT_EQ(reader, 1);
    CheckpointDatabases();
    // An ordinary checkpoint copies the pages and leaves the log at its length; a size of 0 shows
    // that it was also cut back.
    EXPECT_EQ(fileSize(MainDatabaseFileName() + "-wal"), 0);
    EXPECT_EQ(fileSize(MeteringDatabaseFileName() + "-wal"), 0);
    // The file alone holds the device now, as an outside program reading it sees it.
    std::filesystem::copy_file(MainDatabaseFileName(), root_ + "copy.sqlite");
    TSQLiteDatabase copy(root_ + "copy.sqlite");
    EXPECT_EQ(copy.GetTableInteger("SELECT COUNT(*) FROM Devices"), 1);
}

// A restore gets the files alone: reads meanwhile get a clear error (or, before it, the old
// state), and a log left beside a file is set aside, so it cannot overwrite the restored pages.
TEST_F(ReadTransactionsTest, AReadDuringARestoreGetsAClearErrorOrAWholeStateAndTheOldLogIsSetAside) {
    RunInTransaction([] { data::StoreDevice(DB_Device{.Description = "backed up"}); });
    // Folds the first device into the main file, so that copying that one file makes a complete
    // backup.
    CheckpointDatabases();
    std::filesystem::copy_file(MainDatabaseFileName(), root_ + "backup.sqlite");
    // Committed after the backup and not folded in, so this device is in the log only. It tells
    // the state before the restore from the one after it.
    RunInTransaction([] { data::StoreDevice(DB_Device{.Description = "lost"}); });
    // The server died with the last commit in the log only: the files as a kill leaves them.
    const std::string main = MainDatabaseFileName();
    // Copied while the databases are still open, because closing them would fold the log in and
    // leave nothing of a crash to imitate.
    std::filesystem::copy_file(main, root_ + "crashed.sqlite");
    std::filesystem::copy_file(main + "-wal", root_ + "crashed.sqlite-wal");
    CloseDatabase();
    CloseMeteringDatabase();
    // Puts the copied files back over those of the orderly close. The next open then finds a main
    // file without the last device and a log that has it.
    std::filesystem::copy_file(root_ + "crashed.sqlite", main, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(root_ + "crashed.sqlite-wal", main + "-wal", std::filesystem::copy_options::overwrite_existing);

    // The reader reads without pause; each step below takes the outcome of the first read that
    // began after it, so it waits for one read, never for an outcome that a fault keeps away.
    std::mutex lock;
    std::condition_variable finished;
    std::set<std::string> outcomes;
    int64_t begun = 0, lastRead = -1;  // reads begun; the number of the last one finished
    std::string lastOutcome;
    // begun is the number the next read will get, so a read already under way does not count. With
    // begun at 5, reads 0 to 4 have started, and this waits until read 5 or a later one has
    // finished.
    auto nextRead = [&] {
        std::unique_lock l(lock);
        const int64_t first = begun;
        if (!finished.wait_for(l, std::chrono::seconds(60), [&] { return lastRead >= first; })) {
            ADD_FAILURE() << "a read did not end";
            return std::string();
        }
        return lastOutcome;
    };
    // Runs until the stop is requested. If the test leaves early, the jthread requests the stop
    // and joins by itself, and it is declared after everything it uses.
    std::jthread reader([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            int64_t read;
            {
                std::lock_guard l(lock);
                // The number is taken before the read starts, so a read numbered first or later
                // surely began after nextRead was called.
                read = begun++;
            }
            std::string outcome;
            try {
                for (const auto& n : RunInReadTransaction(deviceNames)) outcome += n + ";";
            } catch (const std::exception& e) {
                // Replaces whatever had been gathered, so an outcome is either a whole list or an
                // error and never a mixture.
                outcome = std::string("error: ") + e.what();
            }
            {
                std::lock_guard l(lock);
                // Outcome and number are set under one lock, so nextRead cannot pair a new number
                // with an older outcome.
                outcomes.insert(outcome);
                lastRead = read;
                lastOutcome = outcome;
            }
            finished.notify_all();
        }
    });
    // Seeing "lost" shows that opening the database took in the log left by the crash.
    EXPECT_EQ(nextRead(), "backed up;lost;");
    {
        // Another holder of the file keeps the log from being folded in as the server's
        // connections close (as a damaged file would).
        auto holder = std::make_unique<TSQLiteDatabase>(main, TSQLiteAccess::ReadOnly);
        // SQLite opens its files only when they are first used, so this query is what makes the
        // holder a real one. The 2 shows that it reads the log as well.
        EXPECT_EQ(holder->GetTableInteger("SELECT COUNT(*) FROM Devices"), 2);
        SuspendDatabasesForRestore("The database is being restored");
        // The log is renamed and not deleted, so the last commits before the restore remain on
        // disk. The -shm file, which is only an index to the log, has to go with it.
        EXPECT_TRUE(FileExists(main + "-wal.before-restore"));
        EXPECT_FALSE(FileExists(main + "-wal"));
        EXPECT_FALSE(FileExists(main + "-shm"));
        // The reader thread goes on asking all the while, yet it holds no connection to the file
        // that is about to be replaced.
        EXPECT_EQ(ReadConnections().OpenConnections(), 0u);
        holder.reset();  // the holder ends before the restore, as the backup program is waited for
    }
    // Only the main file comes back. It holds "backed up" alone, as it was copied before the
    // second device was stored.
    std::filesystem::copy_file(root_ + "backup.sqlite", main, std::filesystem::copy_options::overwrite_existing);
    // The text given to SuspendDatabasesForRestore is what a read gets as its error until the
    // databases are resumed.
    EXPECT_EQ(nextRead(), "error: The database is being restored");
    ResumeDatabasesAfterRestore();
    EXPECT_EQ(nextRead(), "backed up;");
    reader.request_stop();
    // After the join nobody else touches outcomes, so it is read below without the lock.
    reader.join();
    EXPECT_EQ(deviceNames(), std::vector<std::string>{"backed up"});
    // Covers the reads that nextRead did not look at: each must have given the old state, the
    // restored state or the clear message, and no half state or other database error.
    for (const std::string& outcome : outcomes)
        EXPECT_THAT((std::set<std::string>{"backed up;lost;", "error: The database is being restored", "backed up;"}),
                    ::testing::Contains(outcome));
    EXPECT_TRUE(outcomes.count("backed up;"));
}

}  // namespace
}  // namespace nc::test
