// The data and control services end to end: the generated client proxies call the generated
// dispatch of recording fake implementations, served by the HTTP server through the JSON binding.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "ServiceCases.h"
#include "foundation/WebSrv.h"
#include "model/generated/JsonForms.h"
#include "model/generated/ServiceServers.h"
#include "platform/Deflate.h"
#include "platform/Process.h"
#include "tests/support/JsonTestSupport.h"

namespace nc {
namespace {

using test::errorOf;
using test::NCControlService_Recorder;
using test::NCDataService_Recorder;
using test::parse;

// Both services on one HTTP server, as the database server registers them: the data service
// single-threaded, the control service multithreaded. The query's username is the request's user.
// Every exchange's request and reply bodies are kept.
class Services : public ::testing::Test {
protected:
    // One finished request. Reply holds the body after inflating, and a Status of 0 means that no
    // exchange arrived in time.
    struct TExchange {
        std::string Request, Reply;
        int Status = 0;
    };

    // The two service proxies are members and so are set up before this body runs; the hooks and
    // the canned action follow, and Start comes last so that no request meets a half-configured
    // server.
    Services() {
        // The name taken here becomes the UserName of the request context, which TRecorder::Record
        // logs with the call.
        server_.SetAuthenticationConfiguration(
            [](TWebServer&, TWebRequest& rq, TWebResponse&, TWebRequestAccessType&, std::string&,
               std::vector<std::string>&, std::vector<std::string>&) { rq.SetUserName(rq.GetQueryFields("username")); },
            "");
        // Runs for the server after a request and stores copies of both bodies, so a test can read
        // them once the request and response objects are gone.
        server_.SetOnRequestCompleted([this](TWebServer&, TWebRequest& rq, TWebResponse& rs) {
            TExchange e{std::string(rq.ContentText()), std::string(rs.Body().begin(), rs.Body().end()), rs.StatusCode()};
            // A compressed reply is unpacked, up to 16 MiB, so tests compare plain JSON whether or
            // not the server chose to compress. If inflating fails, the packed bytes are kept and
            // the comparison shows the difference.
            if (rs.ContentEncoding() == "deflate") {
                std::string plain;
                if (RawInflate(e.Reply, 1 << 24, plain)) e.Reply = plain;
            }
            // Taken only after the copying and inflating, so a test waiting in exchange() is not
            // held up by that work.
            std::lock_guard lock(lock_);
            exchanges_.push_back(std::move(e));
            arrived_.notify_all();
        });
        // Answers with whatever canned_ holds when the request arrives. The handler reads it
        // without lock_, so a test may change it only between calls, not while one is running.
        server_.AddAction("/canned/*", [this](TWebServer&, TWebRequest&, TWebResponse& rs) {
            rs.SetContentType("application/json; charset=utf-8");
            rs.Write(canned_);
        }, true, false);
        // Port 0 lets the system pick a free port, which url() then reads back from the server.
        server_.Start("127.0.0.1", 0, "", "/");
    }
    // Stops the server before the members go away: its handlers use exchanges_, lock_ and canned_,
    // which would otherwise be destroyed while requests could still run.
    ~Services() override { server_.Stop(); }

    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(server_.Port()) + std::string(path);
    }
    // Replies and failures set on this object take effect only because it is the same instance the
    // dispatch calls. The reference cast throws std::bad_cast if the implementation is of another
    // class.
    NCDataService_Recorder& data() {
        return dynamic_cast<NCDataService_Recorder&>(dataProxy_.GetImplementedInstance());
    }
    NCControlService_Recorder& control() {
        return dynamic_cast<NCControlService_Recorder&>(controlProxy_.GetImplementedInstance());
    }
    // The exchange number n (from 1), once the server has finished it.
    TExchange exchange(size_t n) {
        // The client may have its reply before the completion hook has run, so reading exchanges_
        // straight after a call could come too early. After 30 seconds without exchange n the
        // expectation fails and an empty exchange is returned instead of reading past the end.
        std::unique_lock lock(lock_);
        EXPECT_TRUE(arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return exchanges_.size() >= n; }));
        return exchanges_.size() >= n ? exchanges_[n - 1] : TExchange{};
    }

    // Has to be declared before both proxies, since their initialisers take it, and is therefore
    // also destroyed after them.
    TWebServer server_{nullptr};
    NCDataService_ServerProxy dataProxy_{server_, NCDataService_ServerPaths(), false,
                                         &ImplementationClassOf<NCDataService_Recorder>};
    NCControlService_ServerProxy controlProxy_{server_, NCControlService_ServerPaths(), true,
                                               &ImplementationClassOf<NCControlService_Recorder>};
    std::string canned_;  // the body of every reply under /canned

private:
    // Guards exchanges_, which the completion hook fills and the test's thread reads.
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<TExchange> exchanges_;
};

// The counts together with names at chosen positions pin the order: an operation inserted or
// removed in the middle changes the size and shifts the later positions, and a swap that touches a
// checked position is noticed too.
TEST(ServiceContracts, EveryOperationInInterfaceOrder) {
    auto data = NCDataService_OperationNames();
    ASSERT_EQ(data.size(), 212u);
    EXPECT_EQ(data.front(), "GetDBSchemaVersion");
    EXPECT_EQ(data[12], "GetDevice");
    EXPECT_EQ(data[122], "GetAccessControlTransactions");
    EXPECT_EQ(data[210], "SetupSetStratolab");
    EXPECT_EQ(data.back(), "CheckUserCredentials");
    auto control = NCControlService_OperationNames();
    ASSERT_EQ(control.size(), 53u);
    EXPECT_EQ(control.front(), "BL_DownloadFirmware");
    EXPECT_EQ(control[10], "SwitchEndpoint");
    EXPECT_EQ(control.back(), "EnumShellyDevices");
    EXPECT_EQ(NCDataService_ServerPaths(), (std::vector<std::string>{"/json/DBService/*", "/jsonapi/db/*"}));
    EXPECT_EQ(NCControlService_ServerPaths(),
              (std::vector<std::string>{"/json/ControlService/*", "/jsonapi/control/*"}));
    // Only the form is checked: 32 characters, each an upper-case hex digit, since
    // find_first_not_of reports npos when it meets no other character.
    for (std::string_view signature : {NCDataService_Signature, NCControlService_Signature}) {
        EXPECT_EQ(signature.size(), 32u);
        EXPECT_EQ(signature.find_first_not_of("0123456789ABCDEF"), std::string_view::npos);
    }
}

TEST(ServiceContracts, OperationsAreFoundWithTheirAttributes) {
    // The look-up ignores case but returns the entry with its declared spelling; an unknown name
    // gives a null pointer.
    const TServiceOperation* op = NCDataService_FindOperation("getDEVICE");
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->Name, "GetDevice");
    EXPECT_EQ(NCDataService_FindOperation("NoSuchOperation"), nullptr);
    EXPECT_EQ(NCControlService_FindOperation("switchendpoint")->Name, "SwitchEndpoint");

    // The attribute text is a list of words separated by blanks, each a bare flag or a key=value
    // pair.
    const TServiceOperation listed{"X", "offloop rights=admin"};
    EXPECT_TRUE(listed.Has("offloop"));
    EXPECT_TRUE(listed.Has("rights"));
    EXPECT_EQ(listed.Value("rights"), "admin");
    // A bare flag has no value and reads as empty, the same text a caller might expect for an
    // absent key, so Has is the way to tell whether the flag is set.
    EXPECT_EQ(listed.Value("offloop"), "");
    // Keys match as a whole: neither the beginning of a flag nor the full key=value word counts as
    // a key.
    EXPECT_FALSE(listed.Has("off"));
    EXPECT_FALSE(listed.Has("rights=admin"));
    EXPECT_FALSE((TServiceOperation{"Y", ""}).Has("offloop"));
}

// The schema's "offloop" marks reach the server proxy: those calls never wait for the main loop
// and run on the server's threads for calls that wait on peers.
TEST_F(Services, OperationsMarkedOffLoopRunOnTheThreadsForPeers) {
    // The lower-case bl_reboot shows that the mark is found without regard to case, as the
    // dispatch finds operations.
    for (const char* name : {"BL_GetConfiguration", "bl_reboot", "Stratolab_CanReadEndpoint", "EnableHAPCompatibility",
                             "SetInterfaceWatchdogEnabled"})
        EXPECT_TRUE(dataProxy_.RunsOffLoop(name)) << name;
    // Unmarked operations and unknown names both answer false, so an unknown name does not raise
    // here.
    for (const char* name : {"GetDevices", "StoreDevice", "SetAuthenticationEnabled", "NoSuchOperation"})
        EXPECT_FALSE(dataProxy_.RunsOffLoop(name)) << name;
    EXPECT_TRUE(controlProxy_.RunsOffLoop("BL_DownloadFirmware"));
    EXPECT_FALSE(controlProxy_.RunsOffLoop("SwitchEndpoint"));
}

TEST_F(Services, EveryOperationReachesItsImplementation) {
    // The user travels in the query of the base URL. The server's authentication hook takes it
    // from there, and CheckEveryOperation expects it in the recorded calls.
    NCDataService_ClientProxy dataClient(url("/json/DBService?username=tester"));
    test::CheckEveryOperation(test::NCDataService_Cases(), NCDataService_OperationNames(), dataClient, data(), "tester");
    NCControlService_ClientProxy controlClient(url("/json/ControlService?username=tester"));
    test::CheckEveryOperation(test::NCControlService_Cases(), NCControlService_OperationNames(), controlClient, control(),
                              "tester");
}

// The bytes on the wire for operations of every parameter kind: the request the proxy sends, and
// the reply the dispatch writes from what the implementation gave back.
TEST_F(Services, RepresentativeOperationsOnTheWire) {
    NCDataService_ClientProxy db(url("/json/DBService"));
    NCControlService_ClientProxy cs(url("/json/ControlService"));
    DB_Device device;
    device.DeviceID = 5;
    device.Description = "Hall \xC3\xA9";
    device.Technology = 21;
    device.IsOnline = true;
    device.Parameters = {{"ip", "10.0.0.9"}};
    DB_MediaServerEntry entry{"t", "i", "u", MediaItemClass::aiAlbum, {MediaItemOption::aoPlayable, MediaItemOption::aoBrowseable}};
    // Each row pairs a call through the proxy with the exact JSON in both directions. The reply
    // text serves twice: parsed, it is the recorder's answer, and as text it is the body expected
    // on the wire. It must therefore be written just as the JSON writer does it, with members in
    // order, no blanks and / as \/.
    struct {
        const char* operation;
        bool control;
        std::string reply;  // what the fake answers; the reply body is this text
        std::string request;
        std::function<void()> call;  // calls the proxy and checks what came back
    } cases[] = {
        {"GetDevice", false, JsonWrite({{"Result", Write_DB_Device(device)}}), R"({"DeviceID":5})",
         [&] { EXPECT_EQ(db.GetDevice(5), device); }},
        {"StoreDevice", false, R"({"Result":17})", R"({"Device":)" + JsonWrite(Write_DB_Device({})) + "}",
         [&] { EXPECT_EQ(db.StoreDevice({}), 17); }},
        {"MacroFinished", false, R"({"Result":true,"Success":false,"ErrorMessage":"exit code 2"})",
         R"({"MacroHandle":3})",
         [&] {
             // Starts as the opposite of what the reply holds, so the check below fails if the
             // proxy leaves the variable alone.
             bool success = true;
             std::string message;
             EXPECT_TRUE(db.MacroFinished(3, success, message));
             EXPECT_FALSE(success);
             EXPECT_EQ(message, "exit code 2");
         }},
        {"GetPlanButtonImages", false, R"({"Extension":"png","NormalImage":"AAE=","OverImage":""})",
         R"({"Text":"Up","ButtonSkin":"Blue"})",
         [&] {
             std::string extension;
             // AAE= stands for the bytes 0 and 1. The empty text for the other image has to clear
             // the 9 placed here.
             std::vector<uint8_t> normal, over{9};
             db.GetPlanButtonImages("Up", "Blue", extension, normal, over);
             EXPECT_EQ(extension, "png");
             EXPECT_EQ(normal, (std::vector<uint8_t>{0, 1}));
             EXPECT_TRUE(over.empty());
         }},
        {"GetAlarms", false, R"({"Result":[]})",
         R"({"StartDate":{"Day":1,"Month":2,"Year":2024},"EndDate":{"Day":31,"Month":12,"Year":2024},)"
         R"("Sources":["asDevice"],"Severities":["asWarning","asError"]})",
         [&] {
             // The severities are passed with asError first, yet the request names asWarning
             // first: a set is written in its own order, not in the order of the call.
             EXPECT_TRUE(db.GetAlarms({1, 2, 2024}, {31, 12, 2024}, {AlarmSource::asDevice},
                                      {AlarmSeverity::asError, AlarmSeverity::asWarning})
                             .empty());
         }},
        {"MeteringSetDataRowsUploaded", false, "{}", R"({"RawMeteringSampleIDs":[1,-2,2147483647]})",
         [&] { db.MeteringSetDataRowsUploaded({1, -2, 2147483647}); }},
        {"SetEndpointValueInteger", false, R"({"Result":true})",
         R"({"EndpointID":7,"ValueType":"evtOn","Value":-5000000000})",
         [&] { EXPECT_TRUE(db.SetEndpointValueInteger(7, EndpointValueType::evtOn, -5000000000)); }},
        {"SetEndpointValueDouble", false, R"({"Result":false})", R"({"EndpointID":7,"ValueType":"evtOn","Value":-34.56667})",
         [&] { EXPECT_FALSE(db.SetEndpointValueDouble(7, EndpointValueType::evtOn, -34.56667)); }},
        {"SetEndpointValueStr", false, R"({"Result":true})",
         R"({"EndpointID":1,"ValueType":"evtOn","Value":"Caf\u00e9 \/ \"q\"\r\n"})",
         [&] { EXPECT_TRUE(db.SetEndpointValueStr(1, EndpointValueType::evtOn, "Caf\xC3\xA9 / \"q\"\r\n")); }},
        {"CheckTCPPortAvailable", false, R"({"Result":false})", R"({"Port":65535})",
         [&] { EXPECT_FALSE(db.CheckTCPPortAvailable(65535)); }},
        {"StartScript", false, R"({"Result":4000000000})", R"({"ScriptFile":"dir\/a b.pas"})",
         [&] { EXPECT_EQ(db.StartScript("dir/a b.pas"), 4000000000u); }},
        {"GetEnabledInterfaces", false, R"({"Result":[3,4]})", "{}",
         [&] { EXPECT_EQ(db.GetEnabledInterfaces(), (TechnologySet{3, 4})); }},
        {"BL_Reboot", false, "{}", "{}", [&] { db.BL_Reboot(); }},
        {"SetDefaultSecurityPolicy", false, "{}", R"({"Value":"dspAllow"})",
         [&] { db.SetDefaultSecurityPolicy(DefaultSecurityPolicy::dspAllow); }},
        {"GetScriptFile", false, R"({"Result":"YWJj","ExternalScripts":["a.pas","b.pas"]})",
         R"({"ScriptFileName":"x.pas"})",
         [&] {
             // The old element has to be replaced by the array that comes back, not kept in front
             // of it.
             std::vector<std::string> external{"old"};
             EXPECT_EQ(db.GetScriptFile("x.pas", external), (std::vector<uint8_t>{'a', 'b', 'c'}));
             EXPECT_EQ(external, (std::vector<std::string>{"a.pas", "b.pas"}));
         }},
        {"GetLastWeatherObservation", false,
         R"({"Result":false,"LastObservation":)" + JsonWrite(Write_DB_WeatherObservation({})) + "}",
         R"({"WeatherLocationID":"GMXX0007"})",
         [&] {
             // Filled beforehand because the out record is overwritten even when Result is false;
             // a caller cannot count on its earlier contents surviving.
             DB_WeatherObservation observation;
             observation.TemperatureCelsius = 3;
             EXPECT_FALSE(db.GetLastWeatherObservation("GMXX0007", observation));
             EXPECT_EQ(observation, DB_WeatherObservation{});
         }},
        {"SwitchEndpoint", true, R"({"Result":true})", R"({"EndpointID":12,"TurnOn":true})",
         [&] { EXPECT_TRUE(cs.SwitchEndpoint(12, true)); }},
        {"GetDeviceSignal", true, R"({"Result":true,"ResponseTime":35,"Attenuation":-71,"FirmwareVersion":"1.2"})",
         R"({"DeviceID":4})",
         [&] {
             // Several out parameters come back beside Result in one object and are matched by
             // name; the starting zeros differ from both expected numbers.
             int32_t responseTime = 0, attenuation = 0;
             std::string firmware;
             EXPECT_TRUE(cs.GetDeviceSignal(4, responseTime, attenuation, firmware));
             EXPECT_EQ(responseTime, 35);
             EXPECT_EQ(attenuation, -71);
             EXPECT_EQ(firmware, "1.2");
         }},
        {"MediaBrowse", true, JsonWrite({{"Result", true}, {"List", Write_DB_MediaServerEntryArray({entry})}}),
         R"({"EndpointID":1,"Path":"\/","FilterText":""})",
         [&] {
             std::vector<DB_MediaServerEntry> list;
             EXPECT_TRUE(cs.MediaBrowse(1, "/", "", list));
             EXPECT_EQ(list, std::vector<DB_MediaServerEntry>{entry});
         }},
        {"MediaGetPlayerInfo", true,
         R"({"Result":false,"NewSerial":0,"Info":)" + JsonWrite(Write_DB_MediaPlayerInfo({})) + "}",
         R"({"EndpointID":1,"Serial":8,"Timeout":100})",
         [&] {
             // The serial sent (8) and the one received (NewSerial) are separate parameters: this
             // variable is only an output, so its 5 is not sent and is replaced by 0.
             int32_t serial = 5;
             DB_MediaPlayerInfo info;
             info.Volume = 3;
             EXPECT_FALSE(cs.MediaGetPlayerInfo(1, 8, 100, serial, info));
             EXPECT_EQ(serial, 0);
             EXPECT_EQ(info, DB_MediaPlayerInfo{});
         }},
        {"EnumShellyDevices", true, R"({"Result":[{"MACAddress":"0011AABBCCDD","DeviceModel":"SHSW-1"}]})",
         R"({"IncludeInstalled":true,"LastSeenSeconds":60})",
         [&] {
             EXPECT_EQ(cs.EnumShellyDevices(true, 60), (std::vector<DB_IPDevice>{{"0011AABBCCDD", "SHSW-1"}}));
         }},
        {"GetVideoSnapshot", true, R"({"Result":false,"Content":"","ErrorMessage":"no frame"})", R"({"EndpointID":5})",
         [&] {
             // An empty Base64 text reads as no bytes and empties the vector, while the error text
             // still arrives with the false result.
             std::vector<uint8_t> content{1};
             std::string message;
             EXPECT_FALSE(cs.GetVideoSnapshot(5, content, message));
             EXPECT_TRUE(content.empty());
             EXPECT_EQ(message, "no frame");
         }},
        {"BL_DownloadFirmware", true, R"({"VersionDescription":"2.0"})", R"({"URL":"http:\/\/fw\/x.bin"})",
         [&] {
             // The old text is not sent, as the request holds just the URL; the variable is only
             // written to.
             std::string version = "old";
             cs.BL_DownloadFirmware("http://fw/x.bin", version);
             EXPECT_EQ(version, "2.0");
         }},
    };
    // Numbers the exchanges across the whole table. A row has to make exactly one request, or the
    // rows after it would be compared with the wrong exchange.
    size_t n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.operation);
        // The cast gives both branches the common base type; the two recorder classes could not be
        // mixed in one conditional expression without it.
        test::TRecorder& recorder = c.control ? static_cast<test::TRecorder&>(control()) : data();
        // Drops the previous row's log and reply, which the check for exactly one recorded call
        // depends on. The reply has to be set after this and before the call.
        recorder.Clear();
        recorder.SetReply(c.operation, parse(c.reply));
        c.call();
        // Waits until the server has stored this exchange, so the comparisons below do not run
        // ahead of the completion hook.
        TExchange e = exchange(++n);
        EXPECT_EQ(e.Status, 200);
        EXPECT_EQ(e.Request, c.request);
        EXPECT_EQ(e.Reply, c.reply);
        ASSERT_EQ(recorder.Calls().size(), 1u);
        EXPECT_EQ(recorder.Calls()[0].Operation, c.operation);
    }
}

TEST_F(Services, ServerSideFailuresReachTheCaller) {
    NCDataService_ClientProxy db(url("/json/DBService"));
    // Follows a failure through the layers: the recorder throws ERecordedFailure, the dispatch
    // turns it into status 500 with an Exception object, and the client proxy raises
    // ERemoteException from that object.
    data().SetFailure("GetDevice", "Device ID \"9\" does not exist");
    try {
        db.GetDevice(9);
        FAIL() << "no exception";
    } catch (const ERemoteException& e) {
        EXPECT_EQ(e.RemoteClassName(), "ERecordedFailure");
        EXPECT_EQ(e.FaultString(), "Device ID \"9\" does not exist");
        EXPECT_EQ(e.Method(), "GetDevice");
        // The reply carries only the class name and the message, as the body checked below shows;
        // the client adds the method name itself.
        EXPECT_STREQ(e.what(), "A server-side exception of class \"ERecordedFailure\" was raised while executing "
                               "method \"GetDevice\". Details: Device ID \"9\" does not exist");
    }
    EXPECT_EQ(exchange(1).Status, 500);
    EXPECT_EQ(exchange(1).Reply,
              R"({"Exception":{"ClassName":"ERecordedFailure","Message":"Device ID \"9\" does not exist"}})");
    // Out parameters of a failed call come back empty.
    data().SetFailure("GetPlanButtonImages", "no skin");
    // The variables are filled first so that the checks can tell cleared outputs from untouched
    // ones.
    std::string extension = "x";
    std::vector<uint8_t> normal{1}, over{2};
    EXPECT_THROW(db.GetPlanButtonImages("a", "b", extension, normal, over), ERemoteException);
    EXPECT_EQ(extension, "");
    EXPECT_TRUE(normal.empty() && over.empty());
}

// The proxies read replies by the presence rule: numbers, Booleans, enumerations and sets must be
// there; texts, bytes, arrays and records may be missing and read as empty.
TEST_F(Services, ProxiesReadRepliesByThePresenceRule) {
    // Both clients point at the canned action, so the operation name in the path does not matter
    // and the recorders take no part: only the proxies' reading of a reply is tested.
    NCDataService_ClientProxy db(url("/canned"));
    NCControlService_ClientProxy cs(url("/canned"));
    auto reply = [&](const std::string& body) { canned_ = body; };
    reply("{}");
    // One operation for each strict kind of result: a number, a Boolean and a set. An empty object
    // lacks Result, and the proxy raises an error instead of returning zero, false or an empty
    // set.
    EXPECT_EQ(errorOf([&] { db.GetDBSchemaVersion(); }), "Cannot find node with name \"Result\"");
    EXPECT_EQ(errorOf([&] { cs.SwitchEndpoint(12, true); }), "Cannot find node with name \"Result\"");
    EXPECT_EQ(errorOf([&] { db.GetEnabledInterfaces(); }), "Cannot find node with name \"Result\"");
    // For arrays and records the same empty object is a valid reply, giving an empty list or a
    // record with default values.
    EXPECT_TRUE(db.GetDevices().empty());
    EXPECT_TRUE(cs.EnumShellyDevices(false, 1).empty());
    EXPECT_EQ(db.GetDevice(1), DB_Device{});
    reply(R"({"Result":"YWJj"})");
    // Extension is missing from the reply. As a text it may be, but the old value must still be
    // replaced by an empty one.
    std::string extension = "old";
    EXPECT_EQ(db.GetPlanImage(1, extension), (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(extension, "");
    reply(R"({"Result":true})");
    // Result is there but the Boolean out parameter Success is not, so the call fails. The text
    // output is nevertheless emptied, so after such an error the caller does not keep its earlier
    // message.
    bool success = true;
    std::string message = "old";
    EXPECT_EQ(errorOf([&] { db.MacroFinished(1, success, message); }), "Cannot find node with name \"Success\"");
    EXPECT_EQ(message, "");
    reply(R"({"Result":"yes"})");
    // A text is not accepted as a Boolean. The message puts the JSON expression in quotes, and as
    // that expression has quotes of its own, they appear doubled.
    EXPECT_EQ(errorOf([&] { db.IsAppliance(); }), "Cannot parse boolean value from expression \"\"yes\"\"");
}

// Outside clients post by hand: names without regard to case under both paths, the presence rule
// on the server, members the operation does not have, and bodies that are no parameter object.
TEST_F(Services, PythonRequestsPostsToTheServices) {
    // Leaves out several members of the device on purpose. The dispatch reads this into a record
    // and writes the record in full, which is why the expected text below also has Comments,
    // Address and the empty Parameters.
    data().SetReply("GetDevice", parse(R"({"Result":{"DeviceID":5,"Technology":3,"Managed":false,"IsOnline":true}})"));
    data().SetReply("StoreDevice", parse(R"({"Result":17})"));
    // The script posts one request after another and prints one line for each, so the lines of the
    // output stand in the order of the show calls.
    auto r = RunCapture(
        {"/usr/bin/python3", "-c",
         "import requests, sys\n"
         "base = sys.argv[1]\n"
         "def show(path, **kw):\n"
         "    r = requests.post(base + path, **kw)\n"
         "    print(r.status_code, r.headers.get('Content-Type'), r.text)\n"
         "show('/json/DBService/GetDevice?username=py', json={'DeviceID': 5, 'Extra': [1]})\n"
         "show('/jsonapi/db/getdevice', data='{\"DeviceID\":6}')\n"
         "show('/json/DBService/GetDevice', json={})\n"
         "show('/json/DBService/GetDevice', data='not json')\n"
         "show('/json/DBService/', json={})\n"
         "show('/json/DBService/StoreDevice', json={})\n"
         "show('/json/DBService/BL_Reboot')\n"
         "show('/jsonapi/control/SWITCHENDPOINT', json={'EndpointID': 7, 'TurnOn': True})\n"
         "show('/jsonapi/control/SwitchEndpoint', json={'EndpointID': 7})\n",
         url("")},
        60000);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Blank at both ends because Python's print puts one between the status, the content type and
    // the body.
    const std::string json = " application/json; charset=utf-8 ";
    const std::string device =
        R"({"Result":{"DeviceID":5,"Comments":"","ScriptObjectID":"","DeviceModel":"","Description":"",)"
        R"("Technology":3,"Managed":false,"Address":"","IsOnline":true,"Parameters":[]}})";
    // A missing number or Boolean parameter ends in status 500, while StoreDevice without its
    // record and BL_Reboot without a body both succeed. An empty operation name is reported as an
    // unknown method. No reply was set for SWITCHENDPOINT, so its true is the fake's sample.
    EXPECT_EQ(r.output,
              "200" + json + device + "\n" +
              "200" + json + device + "\n" +
              "500" + json + R"({"Exception":{"ClassName":"Exception","Message":"Cannot find node with name \"DeviceID\""}})" + "\n" +
              "500" + json + R"({"Exception":{"ClassName":"Exception","Message":"The request does not hold a JSON object of parameters"}})" + "\n" +
              "500" + json + R"({"Exception":{"ClassName":"Exception","Message":"Web service does not contain a method named \"\""}})" + "\n" +
              "200" + json + R"({"Result":17})" + "\n" +
              "200" + json + "{}\n" +
              "200" + json + R"({"Result":true})" + "\n" +
              "500" + json + R"({"Exception":{"ClassName":"Exception","Message":"Cannot find node with name \"TurnOn\""}})" + "\n");
    auto calls = data().Calls();
    // Seven posts went to the data service. The three that failed did so while the name or the
    // parameters were being read, before the implementation was called, and so left no record.
    ASSERT_EQ(calls.size(), 4u);  // GetDevice twice, StoreDevice, BL_Reboot
    EXPECT_EQ(calls[0].UserName, "py");
    // The member Extra, which the operation does not have, is dropped without an error and does
    // not reach the implementation.
    EXPECT_EQ(JsonWrite(calls[0].Inputs), R"({"DeviceID":5})");
    EXPECT_EQ(JsonWrite(calls[1].Inputs), R"({"DeviceID":6})");
    EXPECT_EQ(calls[2].Operation, "StoreDevice");
    // The missing record arrives as one with default values, the same as an explicitly sent empty
    // device.
    EXPECT_EQ(JsonWrite(calls[2].Inputs), R"({"Device":)" + JsonWrite(Write_DB_Device({})) + "}");
    EXPECT_EQ(calls[3].Operation, "BL_Reboot");
    // Only the first of the two control posts is recorded; the second lacked TurnOn and was
    // refused before the call.
    ASSERT_EQ(control().Calls().size(), 1u);
    EXPECT_EQ(JsonWrite(control().Calls()[0].Inputs), R"({"EndpointID":7,"TurnOn":true})");
}

}  // namespace
}  // namespace nc
