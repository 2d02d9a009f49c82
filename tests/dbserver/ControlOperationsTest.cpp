#include "dbserver/control/ControlOperations.h"

#include <gtest/gtest.h>

#include <thread>

#include "DataLayerFixture.h"
#include "dbserver/data/EndpointValues.h"
#include "dbserver/services/NCDataService.h"
#include "foundation/WebSrv.h"
#include "model/generated/ServiceServers.h"
#include "platform/MainLoop.h"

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

TEST_F(ControlOperationsTest, RequestThreadsReachTheDataServiceOnTheMainLoop) {
    const int32_t endpoint = addEndpoint(addDevice(dtVirtual, "VIRTUAL", ""), etDimmer);
    TMainLoop loop;
    TMainLoop::setMain(&loop);
    bool done = false;
    std::jthread request([&] {
        const bool ok = bridge_.ControlDimEndpoint(endpoint, 70);
        loop.post([&, ok] {
            done = ok;
            loop.quit();
        });
    });
    loop.run();
    request.join();
    TMainLoop::setMain(nullptr);
    EXPECT_TRUE(done);
    EXPECT_EQ(data::GetEndpointValueStr(endpoint, EndpointValueType::evtDim), "70");
    EXPECT_EQ(data::GetEndpointValueStr(endpoint, EndpointValueType::evtOn), "1");
}

}  // namespace
}  // namespace nc::test
