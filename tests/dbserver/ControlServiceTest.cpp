#include "dbserver/services/NCControlService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "ServiceCases.h"
#include "dbserver/control/CommandLoop.h"
#include "dbserver/control/DeviceControlBridge.h"
#include "foundation/JsonIO.h"
#include "foundation/WebSrv.h"
#include "model/generated/ServiceServers.h"
#include "platform/AbortSignal.h"
#include "platform/FiberLoop.h"
#include "tests/support/Eventually.h"
#include "tests/support/MockDeviceControlBridge.h"
#include "tests/support/TestThread.h"

namespace nc::test {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::Invoke;
using ::testing::Return;
using ::testing::SetArgReferee;

// Records every device command; the cloud and thermostat calls are not the control service's.
class RecordingBridge final : public IDeviceControlCommands_Recorder<IDeviceControlBridge> {
public:
    void StartStratolabSync() override {}
    void StopStratolabSync() override {}
    bool StratolabCanReadEndpoint(const std::string&, int32_t) override { return false; }
    bool StratolabCanOperateEndpoint(const std::string&, int32_t) override { return false; }
    void VerifyStratolabEndpointAccess(const std::string&, int32_t, bool&, bool&) override {}
    const TThermostatExtension& FindThermostatExtension(const std::string&) override { return thermostat_; }

private:
    struct TNoThermostat final : TThermostatExtension {
        std::string DeviceModel() const override { return {}; }
        TThermostatHelperData ThermostatData(const DB_Endpoint&, const std::vector<DB_EndpointValue>&) const override {
            return {};
        }
    } thermostat_;
};

// The control service on an HTTP server of its own, multithreaded as the database server has it.
class ControlServiceTest : public ::testing::Test {
protected:
    ControlServiceTest() { server_.Start("127.0.0.1", 0, "", "/"); }
    ~ControlServiceTest() override { server_.Stop(); }

    // The status and the body, without HTTP.
    std::pair<int, std::string> call(const std::string& path, const std::string& body) {
        TJsonServiceRequest request;
        request.Method = "POST";
        request.PathInfo = path;
        request.Content = body;
        TJsonServiceReply reply = proxy_.HandleRequest(request);
        return {reply.StatusCode, reply.Body};
    }

    // Where it goes out of scope: lets go what the calls wait on, stops the server, then ends what
    // runs on beside it (a bridge's commands). Declared after what the calls use (the bridge, the
    // test's locals), so that nothing runs a call once those are gone, not even a call whose client
    // gave up on it (a time-out, an assertion that ended the test).
    template <class F, class G>
    auto stopsTheServer(F letGo, G afterwards) {
        return TAtEnd([this, letGo, afterwards] {
            letGo();
            server_.Stop();
            afterwards();
        });
    }

    TWebServer server_{nullptr};
    NCControlService_ServerProxy proxy_{server_, NCControlService_ServerPaths(), true, CreateNCControlService};
};

// Every operation but the appliance's, called through the client proxy with sample values, reaches
// the bridge command of its name with the same values, and the bridge's answer comes back whole.
TEST_F(ControlServiceTest, EveryOperationReachesItsBridgeCommand) {
    RecordingBridge bridge;
    TScopedDeviceControlBridge installed(bridge);
    NCControlService_ClientProxy client("http://127.0.0.1:" + std::to_string(server_.Port()) + "/json/ControlService");
    CheckEveryOperation(NCControlService_Cases(), NCControlService_OperationNames(), client, bridge, "",
                        {"BL_DownloadFirmware"});
}

// What the bridge leaves unset comes back empty, in the order of the operation's out parameters.
TEST_F(ControlServiceTest, RepliesWithOutParameters) {
    MockDeviceControlBridge bridge;
    TScopedDeviceControlBridge installed(bridge);
    EXPECT_CALL(bridge, ControlGetVideoSnapshot(4, _, _))
        .WillOnce(DoAll(SetArgReferee<2>("Timeout receiving video snapshot from video server"), Return(false)));
    EXPECT_CALL(bridge, ControlGetDeviceSignal(9, _, _, _))
        .WillOnce(DoAll(SetArgReferee<1>(35), SetArgReferee<2>(-61), SetArgReferee<3>("2.1"), Return(true)));
    EXPECT_CALL(bridge, ControlGetDeviceFirmwareVersion(9, _)).WillOnce(Return(false));
    EXPECT_CALL(bridge, ControlMediaGetPlayerInfo(4, 2, 100, _, _)).WillOnce(Return(false));
    EXPECT_CALL(bridge, ControlMediaBrowse(4, "/", "", _)).WillOnce(Return(false));
    EXPECT_CALL(bridge, ControlArmAlarmPartition(6, "1234", true, _))
        .WillOnce(DoAll(SetArgReferee<3>(3), Return(false)));
    EXPECT_CALL(bridge, ControlEnumShellyDevices(true, 60))
        .WillOnce(Return(std::vector<DB_IPDevice>{{"A1B2C3D4E5F6", "SHSW-1"}}));
    struct {
        const char* operation;
        const char* body;
        const char* reply;
    } cases[] = {
        {"GetVideoSnapshot", R"({"EndpointID":4})",
         R"({"Result":false,"Content":"","ErrorMessage":"Timeout receiving video snapshot from video server"})"},
        {"GetDeviceSignal", R"({"DeviceID":9})",
         R"({"Result":true,"ResponseTime":35,"Attenuation":-61,"FirmwareVersion":"2.1"})"},
        {"GetDeviceFirmwareVersion", R"({"DeviceID":9})", R"({"Result":false,"FirmwareVersion":""})"},
        {"MediaGetPlayerInfo", R"({"EndpointID":4,"Serial":2,"Timeout":100})",
         R"({"Result":false,"NewSerial":0,"Info":{"EndpointID":0,"Description":0,"Capabilities":0,"Online":false,)"
         R"("Mute":false,"Volume":0,"Balance":0,"Bass":0,"Mid":0,"Treble":0,"TrackNumber":0,"TrackCount":0,)"
         R"("TrackPositionSeconds":0,"TrackDurationSeconds":0,"TrackName":"","TrackUri":"","TrackAlbumName":"",)"
         R"("TrackArtistName":"","TrackIcon":""}})"},
        {"MediaBrowse", R"({"EndpointID":4,"Path":"/"})", R"({"Result":false,"List":[]})"},
        {"ArmAlarmPartition", R"({"EndpointID":6,"PIN":"1234","Stay":true})", R"({"Result":false,"Error":3})"},
        {"EnumShellyDevices", R"({"IncludeInstalled":true,"LastSeenSeconds":60})",
         R"({"Result":[{"MACAddress":"A1B2C3D4E5F6","DeviceModel":"SHSW-1"}]})"},
    };
    for (const auto& c : cases) {
        auto [status, body] = call(std::string("/json/ControlService/") + c.operation, c.body);
        EXPECT_EQ(status, 200) << c.operation;
        EXPECT_EQ(body, c.reply) << c.operation;
    }
}

// In process too the implementation empties the out parameters before the bridge runs.
TEST_F(ControlServiceTest, OutParametersStartEmpty) {
    MockDeviceControlBridge bridge;
    TScopedDeviceControlBridge installed(bridge);
    EXPECT_CALL(bridge, ControlGetVideoSnapshot(_, _, _)).WillOnce(Return(false));
    EXPECT_CALL(bridge, ControlGetDeviceSignal(_, _, _, _)).WillOnce(Return(false));
    EXPECT_CALL(bridge, ControlMediaBrowse(_, _, _, _)).WillOnce(Return(false));
    EXPECT_CALL(bridge, ControlMediaGetPlayerInfo(_, _, _, _, _)).WillOnce(Return(false));
    auto& service = dynamic_cast<INCControlService&>(proxy_.GetImplementedInstance());
    std::vector<uint8_t> content{1, 2};
    std::string message = "old", firmware = "old";
    int32_t responseTime = 0, attenuation = 0, newSerial = 7;
    std::vector<DB_MediaServerEntry> list(2);
    DB_MediaPlayerInfo info;
    info.Volume = 9;
    EXPECT_FALSE(service.GetVideoSnapshot(1, content, message));
    EXPECT_FALSE(service.GetDeviceSignal(1, responseTime, attenuation, firmware));
    EXPECT_FALSE(service.MediaBrowse(1, "", "", list));
    EXPECT_FALSE(service.MediaGetPlayerInfo(1, 0, 0, newSerial, info));
    EXPECT_TRUE(content.empty());
    EXPECT_EQ(message, "");
    EXPECT_EQ(firmware, "");
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(newSerial, 0);
    EXPECT_EQ(info, DB_MediaPlayerInfo{});
}

TEST_F(ControlServiceTest, BothPathsAndAnyCaseRunTheOperationAndMissingMembersStopItFirst) {
    MockDeviceControlBridge bridge;
    TScopedDeviceControlBridge installed(bridge);
    EXPECT_CALL(bridge, ControlSwitchEndpoint(7, true)).Times(2).WillRepeatedly(Return(true));
    EXPECT_EQ(call("/json/ControlService/SwitchEndpoint", R"({"EndpointID":7,"TurnOn":true})"),
              (std::pair<int, std::string>{200, R"({"Result":true})"}));
    EXPECT_EQ(call("/jsonapi/control/switchendpoint", R"({"EndpointID":7,"TurnOn":true})"),
              (std::pair<int, std::string>{200, R"({"Result":true})"}));
    EXPECT_EQ(call("/json/ControlService/SwitchEndpoint", R"({"EndpointID":7})"),
              (std::pair<int, std::string>{
                  500, R"({"Exception":{"ClassName":"Exception","Message":"Cannot find node with name \"TurnOn\""}})"}));
    auto [status, body] = call("/json/ControlService/SwitchEverything", "{}");
    EXPECT_EQ(status, 500);
    EXPECT_THAT(body, ::testing::HasSubstr(R"(Web service does not contain a method named \"SwitchEverything\")"));
}

// The built-in bridge says so for every command; the device raises nothing here.
TEST_F(ControlServiceTest, WithoutABridgeTheCallFailsWithItsMessage) {
    auto [status, body] = call("/json/ControlService/ToggleEndpoint", R"({"EndpointID":7})");
    EXPECT_EQ(status, 500);
    EXPECT_THAT(body, ::testing::HasSubstr("The device control bridge is not available yet"));
}

// A call that waits for its device holds only its own request thread.
TEST_F(ControlServiceTest, TwoCallsRunAtTheSameTime) {
    MockDeviceControlBridge bridge;
    TScopedDeviceControlBridge installed(bridge);
    std::mutex lock;
    std::condition_variable changed;
    int inside = 0;
    bool ending = false;
    EXPECT_CALL(bridge, ControlSwitchEndpoint(_, true)).Times(2).WillRepeatedly(Invoke([&](int32_t, bool) {
        std::unique_lock held(lock);
        ++inside;
        changed.notify_all();
        // Each waits for the other: only two threads at once get both through.
        changed.wait_for(held, std::chrono::seconds(20), [&] { return inside == 2 || ending; });
        return inside == 2;
    }));
    const auto stopped = stopsTheServer(
        [&] {
            std::lock_guard held(lock);
            ending = true;
            changed.notify_all();
        },
        [] {});
    const std::string url = "http://127.0.0.1:" + std::to_string(server_.Port()) + "/json/ControlService";
    bool first = false, second = false;
    {
        test::TTestThread a([&] { first = NCControlService_ClientProxy(url).SwitchEndpoint(1, true); });
        test::TTestThread b([&] { second = NCControlService_ClientProxy(url).SwitchEndpoint(2, true); });
    }
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
}

// The bridge of the database server runs its commands as fibers of a loop of its own; here a
// device that does not answer keeps its commands waiting until it is released.
class LoopBridge final : public MockDeviceControlBridge {
public:
    void RunCommand(std::function<void()> command) override { loop_.Run(std::move(command)); }
    // Ends the commands that still wait (their waits raise).
    void Stop() { loop_.Stop(); }

private:
    TDeviceCommandLoop loop_;
};

// Commands waiting for their device hold no request thread: four times as many as there are
// request threads wait at once, and another device's command, a failure and the replies of the
// waiting ones come back as any call's do. The waiting calls end when the test lets them go, not
// by a clock: on a slow machine the last may come long after the first.
TEST_F(ControlServiceTest, CommandsWaitingForTheirDeviceHoldNoRequestThread) {
    LoopBridge bridge;
    TScopedDeviceControlBridge installed(bridge);
    std::mutex lock;
    TFiberCondition changed;
    int waiting = 0;
    bool release = false;
    // Commands still waiting (their clients gave up) end once no new one can come.
    const auto stopped = stopsTheServer([] {}, [&] { bridge.Stop(); });
    EXPECT_CALL(bridge, ControlSwitchEndpoint(1, _)).WillRepeatedly(Invoke([&](int32_t, bool on) {
        std::unique_lock held(lock);
        ++waiting;
        changed.WaitUntil(held, MonotonicClock(), -1, [&] { return release; });
        return on;
    }));
    EXPECT_CALL(bridge, ControlSwitchEndpoint(2, true)).WillRepeatedly(Return(true));
    EXPECT_CALL(bridge, ControlToggleEndpoint(3)).WillOnce(Invoke([](int32_t) -> bool {
        throw Exception("refused by the device");
    }));
    const std::string url = "http://127.0.0.1:" + std::to_string(server_.Port()) + "/json/ControlService";
    const int Waiting = 4 * server_.Limits().RequestThreads;
    std::vector<int> answers(size_t(Waiting), -1);
    std::atomic<int> ended{0};
    // Ends the waiting calls that are still out a while after they were let go.
    const auto giveUp = std::make_shared<TAbortSignal>();
    {
        std::vector<test::TTestThread> calls;
        for (int i = 0; i < Waiting; ++i)
            calls.push_back(test::TTestThread([&, i] {
                const test::TAtEnd counted([&] { ++ended; });
                NCControlService_ClientProxy client(url);
                client.ReceiveTimeout = 0;
                client.Abort = giveUp;
                answers[size_t(i)] = client.SwitchEndpoint(1, i % 2 == 0);
            }));
        // Also when an assertion ends the test early: the calls are joined only once let go.
        const test::TAtEnd letGo([&] {
            {
                std::lock_guard held(lock);
                release = true;
                changed.NotifyAll();
            }
            if (!test::eventuallyReaches([&] { return ended.load(); }, Waiting)) giveUp->Fire();
        });
        // Each command that comes renews the wait; only one in which none comes gives up.
        ASSERT_TRUE(test::eventuallyReaches(
            [&] {
                std::lock_guard held(lock);
                return waiting;
            },
            Waiting))
            << "every command waits at once";
        // Answered while all those still wait, as they are let go only after it: a command held
        // behind them would end by its client's receive time-out instead.
        EXPECT_TRUE(NCControlService_ClientProxy(url).SwitchEndpoint(2, true));
        EXPECT_EQ(call("/json/ControlService/ToggleEndpoint", R"({"EndpointID":3})"),
                  (std::pair<int, std::string>{
                      500, R"({"Exception":{"ClassName":"Exception","Message":"refused by the device"}})"}));
    }
    for (int i = 0; i < Waiting; ++i) EXPECT_EQ(answers[size_t(i)], i % 2 == 0 ? 1 : 0) << i;
}

}  // namespace
}  // namespace nc::test
