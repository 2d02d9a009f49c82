#include "dbserver/control/DeviceControlBridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/Exception.h"
#include "tests/support/MockDeviceControlBridge.h"

namespace nc::test {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::ReturnRef;
using ::testing::SetArgReferee;

TEST(DeviceControlBridgeTest, WithoutABridgeCommandsRaiseAndTheSyncDoesNotRun) {
    IDeviceControlBridge& bridge = DeviceControlBridge();
    EXPECT_NO_THROW(bridge.StartStratolabSync());
    EXPECT_NO_THROW(bridge.StopStratolabSync());
    try {
        bridge.ControlSwitchEndpoint(1, true);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "The device control bridge is not available yet");
    }
    bool canRead = true, canOperate = true;
    EXPECT_THROW(bridge.VerifyStratolabEndpointAccess("token", 1, canRead, canOperate), Exception);
    EXPECT_FALSE(canRead);
    EXPECT_FALSE(canOperate);
    // The thermostat extension is always found; only its answer waits for the bridge.
    const TThermostatExtension& extension = bridge.FindThermostatExtension("KMX-5210");
    EXPECT_EQ(extension.DeviceModel(), "");
    EXPECT_THROW(extension.ThermostatData(DB_Endpoint{}, {}), Exception);
}

TEST(DeviceControlBridgeTest, AFakeTakesItsPlace) {
    MockDeviceControlBridge mock;
    {
        TScopedDeviceControlBridge installed(mock);
        EXPECT_CALL(mock, ControlSwitchEndpoint(7, true)).WillOnce(Return(true));
        EXPECT_CALL(mock, ControlGetDeviceFirmwareVersion(3, _))
            .WillOnce(DoAll(SetArgReferee<1>(std::string("1.2")), Return(true)));
        EXPECT_TRUE(DeviceControlBridge().ControlSwitchEndpoint(7, true));
        std::string version;
        EXPECT_TRUE(DeviceControlBridge().ControlGetDeviceFirmwareVersion(3, version));
        EXPECT_EQ(version, "1.2");
    }
    EXPECT_THROW(DeviceControlBridge().ControlSwitchEndpoint(7, true), Exception);
}

}  // namespace
}  // namespace nc::test
