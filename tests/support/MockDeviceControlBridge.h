/*
 * Turns calls on the device control interface into calls GoogleMock records and answers, so a test
 * can check what was asked of the bridge and choose what comes back. The class holds no code of
 * its own: expectations and actions live in the mock object, must be set before the code under
 * test makes the calls, and are checked when the object is destroyed. Without an action, a bool
 * method answers false, a void one does nothing, and the one that returns a reference has no
 * answer to give.
 */
#pragma once
// A GoogleMock stand-in for the device control bridge: put it in place with a
// TScopedDeviceControlBridge and set the answers each test needs.
#include <gmock/gmock.h>

#include "dbserver/control/DeviceControlBridge.h"

namespace nc::test {

// Each method carries override, so a signature changed in IDeviceControlBridge stops the build
// here instead of leaving a mock nobody calls. A pure virtual method added there needs its line
// here too, or this class becomes abstract and cannot be created.
class MockDeviceControlBridge : public IDeviceControlBridge {
public:
    MOCK_METHOD(void, StartStratolabSync, (), (override));
    MOCK_METHOD(void, StopStratolabSync, (), (override));
    MOCK_METHOD(bool, StratolabCanReadEndpoint, (const std::string&, int32_t), (override));
    MOCK_METHOD(bool, StratolabCanOperateEndpoint, (const std::string&, int32_t), (override));
    // The answers travel in the two bool references, arguments 2 and 3 counted from 0. The default
    // action leaves both as the caller set them; a test sets them with SetArgReferee<2> and
    // SetArgReferee<3>.
    MOCK_METHOD(void, VerifyStratolabEndpointAccess, (const std::string&, int32_t, bool&, bool&), (override));
    MOCK_METHOD(bool, ControlNidoraIPUpdateFirmware, (int32_t, const std::string&), (override));
    // The macro splits its arguments at commas, so a type with a comma of its own, such as a map,
    // would need parentheses around it; this vector has none.
    MOCK_METHOD(bool, ControlNidoraIPCustomCommand, (int32_t, int32_t, int32_t, const std::vector<uint8_t>&), (override));
    MOCK_METHOD(bool, ControlConfigureDevice, (int32_t, int32_t, int32_t, const std::vector<uint8_t>&), (override));
    MOCK_METHOD(bool, ControlRestartDevice, (int32_t), (override));
    MOCK_METHOD(bool, ControlUnjoinDevice, (int32_t), (override));
    MOCK_METHOD(bool, ControlUnjoinAllNidoraZBDevices, (), (override));
    MOCK_METHOD(bool, ControlProgramScenes, (int32_t), (override));
    MOCK_METHOD(bool, ControlStartScene, (int32_t, int32_t), (override));
    MOCK_METHOD(bool, ControlSetAutoOff, (int32_t, int32_t), (override));
    MOCK_METHOD(bool, ControlSwitchEndpoint, (int32_t, bool), (override));
    MOCK_METHOD(bool, ControlToggleEndpoint, (int32_t), (override));
    MOCK_METHOD(bool, ControlDimEndpoint, (int32_t, int32_t), (override));
    MOCK_METHOD(bool, ControlSetDimRate, (int32_t, double), (override));
    MOCK_METHOD(bool, ControlDimStartEndEndpoint, (int32_t, bool), (override));
    MOCK_METHOD(bool, ControlDimUpDownEndpoint, (int32_t, int32_t), (override));
    MOCK_METHOD(bool, ControlMoveCurtain, (int32_t, bool), (override));
    MOCK_METHOD(bool, ControlStopCurtain, (int32_t), (override));
    MOCK_METHOD(bool, ControlMoveCurtainStop, (int32_t, bool), (override));
    MOCK_METHOD(bool, ControlStepCurtain, (int32_t, int32_t), (override));
    MOCK_METHOD(bool, ControlMoveCurtainToPosition, (int32_t, int32_t), (override));
    MOCK_METHOD(bool, ControlSetEndpointColor, (int32_t, int32_t, int32_t), (override));
    MOCK_METHOD(bool, ControlSetEndpointColorDelay, (int32_t, int32_t, int32_t), (override));
    MOCK_METHOD(bool, ControlThermostatSet, (int32_t, int32_t, int32_t, double, int32_t), (override));
    MOCK_METHOD(bool, ControlThermostatSetMode, (int32_t, int32_t), (override));
    MOCK_METHOD(bool, ControlThermostatTurnOn, (int32_t), (override));
    MOCK_METHOD(bool, ControlThermostatSetFanMode, (int32_t, int32_t), (override));
    // A plain number in an expectation is compared with ==, so a computed temperature may miss it:
    // 0.1 + 0.2 does not equal 0.3. DoubleNear or DoubleEq allows for the rounding.
    MOCK_METHOD(bool, ControlThermostatSetDesiredTemp, (int32_t, double), (override));
    MOCK_METHOD(bool, ControlPlayIRCode, (int32_t, int32_t), (override));
    MOCK_METHOD(bool, ControlGetVideoSnapshot, (int32_t, std::vector<uint8_t>&, std::string&), (override));
    // Returning true alone fills nothing in: a successful answer needs DoAll, with SetArgReferee
    // for arguments 1 to 3 first and Return(true) last, since the last action gives the result.
    MOCK_METHOD(bool, ControlGetDeviceSignal, (int32_t, int32_t&, int32_t&, std::string&), (override));
    MOCK_METHOD(bool, ControlGetDeviceFirmwareVersion, (int32_t, std::string&), (override));
    MOCK_METHOD(bool, ControlArmAlarmPartition, (int32_t, const std::string&, bool, int32_t&), (override));
    MOCK_METHOD(bool, ControlDisarmAlarmPartition, (int32_t, const std::string&, int32_t&), (override));
    MOCK_METHOD(bool, ControlDoorOpen, (int32_t), (override));
    MOCK_METHOD(bool, ControlDoorClose, (int32_t), (override));
    MOCK_METHOD(bool, ControlDoorReloadUsersAndSlots, (int32_t), (override));
    MOCK_METHOD(bool, ControlPanTiltCamera, (int32_t, int32_t, int32_t), (override));
    MOCK_METHOD(bool, ControlMediaBrowse, (int32_t, const std::string&, const std::string&, std::vector<DB_MediaServerEntry>&), (override));
    MOCK_METHOD(bool, ControlMediaPlay, (int32_t, const std::string&), (override));
    MOCK_METHOD(bool, ControlMediaPause, (int32_t), (override));
    MOCK_METHOD(bool, ControlMediaStop, (int32_t), (override));
    MOCK_METHOD(bool, ControlMediaNext, (int32_t), (override));
    MOCK_METHOD(bool, ControlMediaPrior, (int32_t), (override));
    MOCK_METHOD(bool, ControlMediaSeek, (int32_t, int32_t), (override));
    MOCK_METHOD(bool, ControlMediaSetMute, (int32_t, bool), (override));
    MOCK_METHOD(bool, ControlMediaSetVolume, (int32_t, int32_t), (override));
    MOCK_METHOD(bool, ControlMediaSetBalance, (int32_t, int32_t), (override));
    MOCK_METHOD(bool, ControlMediaSetBass, (int32_t, int32_t), (override));
    MOCK_METHOD(bool, ControlMediaSetMid, (int32_t, int32_t), (override));
    MOCK_METHOD(bool, ControlMediaSetTreble, (int32_t, int32_t), (override));
    MOCK_METHOD(bool, ControlMediaGetPlayerInfo, (int32_t, int32_t, int32_t, int32_t&, DB_MediaPlayerInfo&), (override));
    // Unless told otherwise this answers an empty vector, which reads as no devices found.
    MOCK_METHOD(std::vector<DB_IPDevice>, ControlEnumShellyDevices, (bool, int32_t), (override));
    // GoogleMock has no built-in default for a reference to a class, so a call with no action set
    // fails instead of answering. Use ReturnRef with an object that outlives the calls, as only
    // its address is kept.
    MOCK_METHOD(const TThermostatExtension&, FindThermostatExtension, (const std::string&), (override));
};

}  // namespace nc::test
