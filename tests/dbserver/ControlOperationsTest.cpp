#include "dbserver/control/ControlOperations.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "DataLayerFixture.h"
#include "dbserver/data/EndpointValues.h"
#include "dbserver/services/NCDataService.h"
#include "foundation/WebSrv.h"
#include "model/VideoFrameRegion.h"
#include "model/generated/ServiceServers.h"
#include "platform/MainLoop.h"
#include "tests/support/Eventually.h"
#include "tests/support/TestThread.h"

namespace nc::test {
namespace {

// The routines against the database server's own data service, reached in-process as NCDBServer
// does, with no device control server listening.
class ControlOperationsTest : public DataLayerTest {
protected:
    void SetUp() override {
        DataLayerTest::SetUp();
        useFakes();
    }
    INCDataService& service() { return dynamic_cast<INCDataService&>(proxy_.GetImplementedInstance()); }

    TWebServer server_{nullptr};
    NCDataService_ServerProxy proxy_{server_, NCDataService_ServerPaths(), false, CreateNCDataService};
    TDeviceControlBridge bridge_{InProcessControlData(service()), TControlHookSettings{"127.0.0.1", 1}};
};

TEST_F(ControlOperationsTest, VirtualEndpointsKeepTheirStateInTheEndpointValues) {
    const int32_t endpoint = addEndpoint(addDevice(dtVirtual, "VIRTUAL", ""), etAppliance);
    ASSERT_TRUE(data::SetEndpointValueStr(endpoint, EndpointValueType::evtAutoOff, "300"));
    const double before = DataNowUTC().Value;
    EXPECT_TRUE(bridge_.ControlSwitchEndpoint(endpoint, true));
    EXPECT_EQ(data::GetEndpointValueStr(endpoint, EndpointValueType::evtOn), "1");
    const double due = DBDateTimeToDateTime(data::GetEndpointValueDateTime(endpoint, EndpointValueType::evtOffTimeout)).Value;
    EXPECT_NEAR((due - before) * 86400, 300, 0.01);

    EXPECT_TRUE(bridge_.ControlToggleEndpoint(endpoint));
    EXPECT_EQ(data::GetEndpointValueStr(endpoint, EndpointValueType::evtOn), "0");
    EXPECT_TRUE(bridge_.ControlMoveCurtainToPosition(endpoint, 90));
    EXPECT_TRUE(bridge_.ControlStepCurtain(endpoint, 20));
    EXPECT_EQ(data::GetEndpointValueStr(endpoint, EndpointValueType::evtPosition), "100");
    EXPECT_THROW(bridge_.ControlSetDimRate(endpoint, 1.0), Exception);
}

TEST_F(ControlOperationsTest, ADeviceThatCannotBeReachedChangesNothing) {
    const int32_t endpoint = addEndpoint(addDevice(dtNidoraIP, "NCX", "0A1B2C3D4E01"), etAppliance);
    ASSERT_TRUE(data::SetEndpointValueStr(endpoint, EndpointValueType::evtOn, "0"));
    EXPECT_FALSE(bridge_.ControlSwitchEndpoint(endpoint, true));
    EXPECT_FALSE(bridge_.ControlDimEndpoint(endpoint, 50));
    EXPECT_EQ(data::GetEndpointValueStr(endpoint, EndpointValueType::evtOn), "0");
    EXPECT_ANY_THROW(bridge_.ControlSwitchEndpoint(endpoint + 100, true));  // no such endpoint
}

// What each routine answers on a technology that has no such command: the request's error or a
// plain false. Nothing is sent (the device control server is not even there) and nothing stored.
TEST_F(ControlOperationsTest, EachRoutineAnswersATechnologyWithoutItsCommandByItsRule) {
    enum TAnswer { Raises, False };
    using TRoutine = std::function<bool(TDeviceControlBridge&, int32_t)>;
    struct TCase {
        const char* Name;
        TRoutine Routine;
        TAnswer Other;  // any technology the routine does not know, the generic IP one among them
    };
    const TCase cases[] = {
        {"SwitchEndpoint", [](auto& b, int32_t e) { return b.ControlSwitchEndpoint(e, true); }, Raises},
        {"ToggleEndpoint", [](auto& b, int32_t e) { return b.ControlToggleEndpoint(e); }, Raises},
        {"DimEndpoint", [](auto& b, int32_t e) { return b.ControlDimEndpoint(e, 40); }, Raises},
        {"DimStartEndEndpoint", [](auto& b, int32_t e) { return b.ControlDimStartEndEndpoint(e, true); }, False},
        {"DimUpDownEndpoint", [](auto& b, int32_t e) { return b.ControlDimUpDownEndpoint(e, 5); }, False},
        {"SetDimRate", [](auto& b, int32_t e) { return b.ControlSetDimRate(e, 1.5); }, Raises},
        {"SetAutoOff", [](auto& b, int32_t e) { return b.ControlSetAutoOff(e, 60); }, Raises},
        {"SetEndpointColor", [](auto& b, int32_t e) { return b.ControlSetEndpointColor(e, 1, 2); }, False},
        {"SetEndpointColorDelay", [](auto& b, int32_t e) { return b.ControlSetEndpointColorDelay(e, 1, 2); }, False},
        {"MoveCurtain", [](auto& b, int32_t e) { return b.ControlMoveCurtain(e, true); }, Raises},
        {"MoveCurtainStop", [](auto& b, int32_t e) { return b.ControlMoveCurtainStop(e, true); }, Raises},
        {"MoveCurtainToPosition", [](auto& b, int32_t e) { return b.ControlMoveCurtainToPosition(e, 50); }, Raises},
        {"StepCurtain", [](auto& b, int32_t e) { return b.ControlStepCurtain(e, 5); }, False},
        {"StopCurtain", [](auto& b, int32_t e) { return b.ControlStopCurtain(e); }, False},
    };
    for (int32_t technology : {int32_t(dtIP), 99, 0}) {
        const int32_t endpoint = addEndpoint(addDevice(technology, "ANY", "0013A20040A1B2C3"), etAppliance);
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + " on technology " + std::to_string(technology));
            if (c.Other == Raises) {
                try {
                    c.Routine(bridge_, endpoint);
                    ADD_FAILURE() << "no error";
                } catch (const Exception& e) {
                    EXPECT_EQ(e.Message(), InvalidTechnologyMessage);
                }
            } else {
                EXPECT_FALSE(c.Routine(bridge_, endpoint));
            }
            EXPECT_FALSE(data::EndpointHasValue(endpoint, EndpointValueType::evtOn));
        }
    }
}

// A known technology without the command answers by its own rule, and that rule comes before the
// device's address is even looked at.
TEST_F(ControlOperationsTest, KnownTechnologiesWithoutACommandAndInvalidAddresses) {
    const int32_t haCurtain = addEndpoint(addDevice(dtZigBee, "HA", "0013A20040A1B2C3"), etCurtainController);
    EXPECT_FALSE(bridge_.ControlMoveCurtain(haCurtain, true));
    EXPECT_FALSE(bridge_.ControlMoveCurtainStop(haCurtain, false));
    EXPECT_FALSE(bridge_.ControlMoveCurtainToPosition(haCurtain, 30));
    EXPECT_THROW(bridge_.ControlSetAutoOff(haCurtain, 10), Exception);
    const int32_t shelly = addEndpoint(addDevice(dtShelly, "SHSW-1", "A1A2A3A4A5A6"), etCurtainController);
    EXPECT_FALSE(bridge_.ControlStepCurtain(shelly, 10));
    const int32_t virtualLamp = addEndpoint(addDevice(dtVirtual, "VIRTUAL", ""), etDimmer);
    EXPECT_THROW(bridge_.ControlSetAutoOff(virtualLamp, 10), Exception);

    // Invalid addresses: false and nothing stored where the technology has the command, the
    // technology's error where it has not.
    const int32_t badZigBee = addEndpoint(addDevice(dtNidoraZB, "NCX", "0013A20040A1B2CX"), etDimmer);
    const int32_t badMAC = addEndpoint(addDevice(dtNidoraIP, "NCX", "0A:1B:2C:3D:4E:01"), etDimmer);
    for (int32_t endpoint : {badZigBee, badMAC}) {
        EXPECT_FALSE(bridge_.ControlSwitchEndpoint(endpoint, true));
        EXPECT_FALSE(bridge_.ControlDimEndpoint(endpoint, 20));
        EXPECT_FALSE(data::EndpointHasValue(endpoint, EndpointValueType::evtOn));
    }
    EXPECT_FALSE(bridge_.ControlSetEndpointColor(badMAC, 1, 1));
    const int32_t badHA = addEndpoint(addDevice(dtZigBee, "HA", "not an address"), etAppliance);
    EXPECT_FALSE(bridge_.ControlSwitchEndpoint(badHA, true));
    EXPECT_THROW(bridge_.ControlSetAutoOff(badHA, 10), Exception);
}

// Snapshots keep one view of a camera's region; a worker started again makes a region of its own,
// and the next snapshot opens that one.
TEST(VideoFrameViewsTest, ViewsStayOpenUntilTheWorkerMakesItsRegionAnew) {
    const int32_t endpoint = 1600000000 + int32_t(getpid() % 1000000) * 10;
    TVideoFrameViews views;
    EXPECT_THROW(views.Open(endpoint), Exception);
    auto first = CreateVideoFrameRegion(endpoint);
    auto kept = views.Open(endpoint);
    EXPECT_EQ(views.Open(endpoint), kept);
    auto again = CreateVideoFrameRegion(endpoint);
    const std::vector<uint8_t> picture{0xFF, 0xD8, 9, 0xFF, 0xD9};
    ASSERT_TRUE(WriteVideoFrame(*again, true, picture.data(), picture.size()));
    // The view sees its name taken over at its next look at the file.
    std::shared_ptr<TSharedMemoryRegion> reopened;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((reopened = views.Open(endpoint)) == kept && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_NE(reopened, kept);
    int32_t frameID = 0;
    std::vector<uint8_t> frame;
    ASSERT_EQ(ReadVideoFrameFrom(*reopened, true, frameID, frame), TVideoFrameRead::Copied);
    EXPECT_EQ(frame, picture);
    RemoveVideoFrameRegion(*again);
}

TEST_F(ControlOperationsTest, RequestThreadsReachTheDataServiceOnTheMainLoop) {
    const int32_t endpoint = addEndpoint(addDevice(dtVirtual, "VIRTUAL", ""), etDimmer);
    TMainLoop loop;
    TMainLoop::setMain(&loop);
    bool done = false;
    test::TTestThread request([&] {
        bool ok = false;
        // Also when the command raises: the loop must not wait for good.
        const test::TAtEnd answered([&] {
            loop.post([&, ok] {
                done = ok;
                loop.quit();
            });
        });
        ok = bridge_.ControlDimEndpoint(endpoint, 70);
    });
    loop.run();
    request.join();
    TMainLoop::setMain(nullptr);
    EXPECT_TRUE(done);
    EXPECT_EQ(data::GetEndpointValueStr(endpoint, EndpointValueType::evtDim), "70");
    EXPECT_EQ(data::GetEndpointValueStr(endpoint, EndpointValueType::evtOn), "1");
}

// A read runs on the calling thread beside a main loop that is busy (here: not running at all); a
// write still goes to the main loop.
TEST_F(ControlOperationsTest, InProcessReadsRunOnTheCallingThreadAndWritesOnTheMainLoop) {
    const int32_t endpoint = addEndpoint(addDevice(dtVirtual, "VIRTUAL", ""), etDimmer);
    data::SetEndpointValueStr(endpoint, EndpointValueType::evtOn, "1");
    TMainLoop loop;
    TMainLoop::setMain(&loop);
    std::unique_ptr<IControlData> data = InProcessControlData(service())();
    auto read = std::async(std::launch::async, [&] {
        return std::pair(data->GetEndpoint(endpoint).Description,
                         data->GetEndpointValueBoolean(endpoint, EndpointValueType::evtOn));
    });
    const bool readAlone = read.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!readAlone) loop.runOnce(0);  // let a failing test end
    ASSERT_TRUE(readAlone);
    EXPECT_EQ(read.get(), std::pair(std::string("endpoint"), true));

    auto write = std::async(std::launch::async,
                            [&] { data->SetEndpointValueBoolean(endpoint, EndpointValueType::evtOn, false); });
    EXPECT_EQ(write.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    while (write.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) loop.runOnce(10);
    write.get();
    TMainLoop::setMain(nullptr);
    EXPECT_EQ(data::GetEndpointValueStr(endpoint, EndpointValueType::evtOn), "0");
}

}  // namespace
}  // namespace nc::test
