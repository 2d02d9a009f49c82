// The cloud platform's interface client against the stand-in of the platform, which checks every
// request against the service's contract (members and their order, record member order, ordinals
// in range) and answers 400 where one breaks it.
#include "dbserver/control/PinwheelInterfaceServiceProxy.h"

#include <gtest/gtest.h>

#include "tests/dbserver/PinwheelPeer.h"

namespace nc::test {
namespace {

class PinwheelClient : public TPinwheelPlatform {
protected:
    PinwheelInterfaceServiceProxy client_{serviceURL()};
};

// Builds a device with one richly filled endpoint and one left at its defaults, so a single update
// shows the contract check both a full record and an empty one.
DeviceDataPacketDevice thermostatDevice() {
    DeviceDataPacketDevice d;
    d.Address = "0013A20040A1B2C3";
    // The quotes need escaping in JSON, and the last two bytes are one UTF-8 letter; the test
    // expects the text to arrive unchanged.
    d.Description = "Living \"room\" \xC3\xA9";
    d.DeviceModel = "KMX-5210";
    d.FirmwareVersion = "2.1.0.7";
    d.IsOnline = true;
    DeviceDataPacketEndpoint e;
    e.Address = "1";
    // The cast comes before the shift: in 32 bits the top bit would be shifted out and leave 0,
    // while in 64 bits the result is 0x100000000.
    e.Capabilities = int64_t(0x80000000u) << 1;  // beyond 32 bits
    e.Description = "AC";
    e.EndpointType = CloudEndpointType::Thermostat;
    // The reference points into e, so everything set through it has to be in place before e is
    // copied into d.Endpoints at the end.
    DeviceDataPacketThermostat& t = e.Status.Thermostat;
    t.AmbientTemperature = 21.5;
    t.FanMode = ThermostatFanMode::High;
    t.Mode = ThermostatMode::Cool;
    t.Setpoint = 23;
    t.OperatingParameters.AllowedModes = {ThermostatMode::Off, ThermostatMode::Cool};
    // An entry pairs a list with the mode it applies to, list first: in Cool the fan may be Auto
    // or High.
    t.OperatingParameters.AllowedFanModes = {{{ThermostatFanMode::Auto, ThermostatFanMode::High}, ThermostatMode::Cool}};
    t.OperatingParameters.AllowedSetpointValues = {{{17, 17.5, 18}, ThermostatMode::Cool}};
    t.OperatingParameters.ModesWithTurbo = {ThermostatMode::Cool};
    e.Status.Camera.FeedURL = "https://video.test/K/videofeedstream.aspx?videofeed=3";
    d.Endpoints = {e, DeviceDataPacketEndpoint{}};
    return d;
}

PinwheelInterfaceAlarm alarm() {
    PinwheelInterfaceAlarm a;
    a.AlarmTypeID = 5;
    a.DeviceAddress = "0A1B2C3D4E01";
    a.EndpointAddress = "2";
    // The date is written day, month, year and the time hour, millisecond, minute, second, which
    // follows the members' order in the JSON. This is 10 March 2024, 12:30:59.250.
    a.UTCDateTime = {{10, 3, 2024}, {12, 250, 30, 59}};
    return a;
}

TEST_F(PinwheelClient, EveryOperationSendsTheContractsForm) {
    client_.Ping();
    client_.UpdateControllerData("tok-1", {"1.4.1"}, {thermostatDevice()}, true, false, true);
    // An update without devices still has to send an empty array; the check on the second
    // UpdateControllerData call further down would fail on null or a missing member.
    client_.UpdateControllerData("tok-1", {"1.4.1"}, {}, false, false, true);
    DeviceCommandResponse response{7, "DEVICE_COMMAND_ERROR", "failed", "", CommandResponseType::Error};
    client_.RespondCommand("tok-1", response);
    EXPECT_TRUE(client_.RetrievePendingCommands("tok-1", 10).empty());
    // The members are filled by position, so two swapped numbers would still compile. The time {3,
    // 4, 5, 6} is 03:05:06.004.
    Pinwheel_EndpointMeteringValue_ActiveApparent apparent{1.5, 2.5, 3.5, 4.5, 0.9, 0.25, 230.1, 900, {{1, 2, 2024}, {3, 4, 5, 6}}, 77};
    Pinwheel_EndpointMeteringValue_ActiveReactive reactive{1, 2, 0.5, 3, 4, 231, 60, {}, 78, 5};
    client_.StorePowerMeteringData_ActiveApparent("tok-1", "D1", "E1", {apparent});
    client_.StorePowerMeteringData_ActiveReactive("tok-1", "D1", "E1", {reactive, reactive});
    client_.CreateAlarm("tok-1", alarm(), true);
    client_.CloseAlarm("tok-1", alarm());
    EXPECT_TRUE(client_.GetEndpointPermissions("tok-1", "user-1", "D1", "E1").empty());

    // One list serves the checks below. argsOf picks an operation's calls from it in the order
    // they were made, so for UpdateControllerData index 0 is the update with a device and index 1
    // the empty one. The expected total of ten counts that operation twice.
    const TJsonNode calls = takeCalls();
    ASSERT_EQ(calls.size(), 10u);
    for (const TJsonNode& c : calls) EXPECT_FALSE(c.contains("error")) << c;

    // A copy, which has to outlive the endpoint reference taken into it below.
    const TJsonNode update = argsOf(calls, "UpdateControllerData")[0];
    EXPECT_EQ(update["gatewayInfo"], parse(R"({"FirmwareVersion": "1.4.1"})"));
    EXPECT_EQ(update["updateDevices"], true);
    EXPECT_EQ(update["updateEndpoints"], false);
    const TJsonNode& endpoint = update["devices"][0]["Endpoints"][0];
    EXPECT_EQ(endpoint["Capabilities"], int64_t(0x100000000));
    // Enumerations travel as their ordinals, not as names, so renumbering an enum changes what is
    // sent.
    EXPECT_EQ(endpoint["EndpointType"], 12);
    // Comparing the whole object also catches a member too many or too few. Lists left unset, such
    // as ModesWithHorizontalSwing, are expected as empty arrays. High and Cool are both 4, but in
    // different enumerations.
    EXPECT_EQ(endpoint["Status"]["Thermostat"], parse(R"({"AmbientTemperature": 21.5, "FanMode": 4, "Mode": 4,
        "OperatingParameters": {"AllowedFanModes": [{"AllowedFanModes": [1, 4], "ThermostatMode": 4}],
            "AllowedModes": [1, 4], "AllowedSetpointValues": [{"AllowedSetpointValues": [17, 17.5, 18], "ThermostatMode": 4}],
            "ModesWithHorizontalSwing": [], "ModesWithTurbo": [4], "ModesWithVerticalSwing": []},
        "Setpoint": 23})"));
    EXPECT_EQ(update["devices"][0]["Description"], "Living \"room\" \xC3\xA9");
    EXPECT_EQ(argsOf(calls, "UpdateControllerData")[1]["devices"], TJsonNode::array());

    EXPECT_EQ(argsOf(calls, "RespondCommand")[0], parse(R"({"accessToken": "tok-1", "response": {"CommandID": 7,
        "ErrorCode": "DEVICE_COMMAND_ERROR", "ErrorMessage": "failed", "ResponseData": "", "ResponseType": 1}})"));
    EXPECT_EQ(argsOf(calls, "RetrievePendingCommands")[0], parse(R"({"accessToken": "tok-1", "timeoutSeconds": 10})"));
    EXPECT_EQ(argsOf(calls, "StorePowerMeteringData_ActiveApparent")[0]["meteringValues"], parse(R"([{
        "ActiveSummation": 1.5, "ApparentSummation": 2.5, "AverageActivePower": 3.5, "AverageApparentPower": 4.5,
        "AverageCosPhi": 0.9, "AverageCurrent": 0.25, "AverageVoltage": 230.1, "DurationSeconds": 900,
        "MeteringDateTimeUTC": {"Date": {"Day": 1, "Month": 2, "Year": 2024},
                                "Time": {"Hour": 3, "Millisecond": 4, "Minute": 5, "Second": 6}},
        "MeteringSampleID": 77}])"));
    EXPECT_EQ(argsOf(calls, "StorePowerMeteringData_ActiveReactive")[0]["meteringValues"].size(), 2u);
    EXPECT_EQ(argsOf(calls, "CreateAlarm")[0], parse(R"({"accessToken": "tok-1", "alarm": {"AlarmTypeID": 5,
        "Comments": "", "DeviceAddress": "0A1B2C3D4E01", "EndpointAddress": "2",
        "UTCDateTime": {"Date": {"Day": 10, "Month": 3, "Year": 2024},
                        "Time": {"Hour": 12, "Millisecond": 250, "Minute": 30, "Second": 59}}},
        "closeExistingSameType": true})"));
    EXPECT_EQ(argsOf(calls, "GetEndpointPermissions")[0], parse(R"({"accessToken": "tok-1", "userAccessToken": "user-1",
        "deviceAddress": "D1", "endpointAddress": "E1"})"));
}

TEST_F(PinwheelClient, PendingCommandsReadEveryMemberAndDefaultTheOptionalOnes) {
    // Three commands, from full to bare: the first fills the records, the second has a null record
    // and a null address and leaves out the other address, and the third has no members at all.
    addCommands(parse(R"([
        {"Command": {"Closure": {"CommandType": 2, "Position": 35}, "CommandID": 41, "CommandType": 3,
                     "Custom": {"CommandData": "x", "CommandID": 9}, "DeviceID": 0,
                     "Dimmer": {"AutomaticOverrideMinutes": 5, "DimLevel": 60, "TurnOn": true}, "EndpointID": 0,
                     "Management": {"CommandType": 5, "SetValue": {"NewValue": 2.5},
                                    "UpdateFirmware": {"DownloadUrl": "https://fw.test/a.bin"}},
                     "OnOff": {"AutomaticOverrideMinutes": 0, "CommandType": 2},
                     "Thermostat": {"CommandType": 3, "FanMode": 2, "Mode": 5, "Setpoint": 22.5}},
         "DeviceAddress": "0a1b2c3d4e01", "EndpointAddress": "1"},
        {"Command": {"CommandID": 42, "CommandType": 9, "DeviceID": 0, "EndpointID": 0, "Closure": null},
         "DeviceAddress": null},
        {}])"));
    const std::vector<PinwheelInterfaceCommand> commands = client_.RetrievePendingCommands("t", 10);
    ASSERT_EQ(commands.size(), 3u);
    const DeviceCommand& c = commands[0].Command;
    EXPECT_EQ(commands[0].DeviceAddress, "0a1b2c3d4e01");
    EXPECT_EQ(c.CommandID, 41);
    EXPECT_EQ(c.CommandType, DeviceCommandType::Closure);
    // Ordinal 2 reads as SetPosition, and Position 35 goes with it.
    EXPECT_EQ(c.Closure, (ClosureCommand{ClosureCommandType::SetPosition, 35}));
    EXPECT_EQ(c.Dimmer, (DimmerCommand{5, 60, true}));
    EXPECT_EQ(c.Management.SetValue.NewValue, 2.5);
    EXPECT_EQ(c.Management.UpdateFirmware.DownloadUrl, "https://fw.test/a.bin");
    EXPECT_EQ(c.OnOff.CommandType, OnOffCommandType::Toggle);
    EXPECT_EQ(c.Thermostat, (ThermostatCommand{ThermostatCommandType::SetAll, ThermostatFanMode::Low, ThermostatMode::Dry, 22.5}));
    // An ordinal this side does not know is kept, so the command is answered as unsupported.
    EXPECT_EQ(int(commands[1].Command.CommandType), 9);
    // A null record reads like an absent one and gives the default, and a null text gives an empty
    // string.
    EXPECT_EQ(commands[1].Command.Closure, ClosureCommand{});
    EXPECT_EQ(commands[1].DeviceAddress, "");
    EXPECT_EQ(commands[2], PinwheelInterfaceCommand{});  // no command record: all zero
}

// A record may be left out as a whole, but once it is present its scalar members are required. The
// cases drop one from the command itself, one from OnOff and one from Thermostat, where Setpoint
// is missing.
TEST_F(PinwheelClient, AReplyMissingAScalarMemberRaises) {
    struct TCase {
        const char* command;
        const char* missing;
    } cases[] = {
        {R"({"Command": {"CommandType": 1, "DeviceID": 0, "EndpointID": 0}})", "CommandID"},
        {R"({"Command": {"CommandID": 1, "CommandType": 1, "DeviceID": 0, "EndpointID": 0,
                         "OnOff": {"AutomaticOverrideMinutes": 0}}})", "CommandType"},
        {R"({"Command": {"CommandID": 1, "CommandType": 4, "DeviceID": 0, "EndpointID": 0,
                         "Thermostat": {"CommandType": 0, "FanMode": 0, "Mode": 0}}})", "Setpoint"},
    };
    for (const TCase& c : cases) {
        addCommands(TJsonNode::array({parse(c.command)}));
        // The full message is compared, so the error has to name the missing member. A poll that
        // raises has still used up its command; otherwise the next case would meet the previous
        // one's error.
        EXPECT_EQ(errorOf([&] { client_.RetrievePendingCommands("t", 10); }),
                  std::string("Cannot find node with name \"") + c.missing + "\"")
            << c.command;
    }
}

TEST_F(PinwheelClient, NullOrMissingResultListsAreEmpty) {
    script(R"({"null_results": true})");
    EXPECT_TRUE(client_.RetrievePendingCommands("t", 0).empty());
    EXPECT_TRUE(client_.GetEndpointPermissions("t", "u", "D", "E").empty());
    // null_results is set back to false first, so that the empty list now comes from the
    // permissions setting and not from the null reply before it.
    script(R"({"null_results": false, "permissions": "missing"})");
    EXPECT_TRUE(client_.GetEndpointPermissions("t", "u", "D", "E").empty());
    script(R"({"permissions": [2, 0, 1]})");
    // The ordinals 2, 0, 1 become Operate, None, Read in the order received; the list is not
    // sorted.
    EXPECT_EQ(client_.GetEndpointPermissions("t", "u", "D", "E"),
              (std::vector<PinwheelInterfaceEndpointPermission>{PinwheelInterfaceEndpointPermission::Operate,
                                                                PinwheelInterfaceEndpointPermission::None,
                                                                PinwheelInterfaceEndpointPermission::Read}));
    // Only null or absence counts as empty. An object in the list's place raises, so a malformed
    // reply is not mistaken for a user without permissions.
    script(R"({"permissions": {"not": "a list"}})");
    EXPECT_NE(errorOf([&] { client_.GetEndpointPermissions("t", "u", "D", "E"); }).find("An array was expected"),
              std::string::npos);
}

TEST_F(PinwheelClient, APollTakesAtMostAThousandCommands) {
    // IDs run from 0 to 1004, five more than a poll takes, so the last ID accepted shows where the
    // cut falls.
    TJsonNode commands = TJsonNode::array();
    for (int i = 0; i < 1005; ++i)
        commands.push_back(parse(R"({"Command": {"CommandID": )" + std::to_string(i) +
                                 R"(, "CommandType": 1, "DeviceID": 0, "EndpointID": 0}})"));
    addCommands(commands);
    const std::vector<PinwheelInterfaceCommand> taken = client_.RetrievePendingCommands("t", 10);
    ASSERT_EQ(taken.size(), PinwheelInterfaceServiceProxy::kMaxCommandsPerPoll);
    // With IDs counted from 0, the thousandth command has ID 999: the first thousand are kept in
    // order and the surplus is what is left out.
    EXPECT_EQ(taken.back().Command.CommandID, 999);
}

TEST_F(PinwheelClient, AnErrorAnswerRaisesThePlatformsMessage) {
    // The script makes this one operation answer with status 500 and the given text. The test
    // searches for that text rather than comparing the whole message, which leaves room for other
    // words around it.
    script(R"({"fail": {"CreateAlarm": [500, "alarm store is down"]}})");
    const std::string error = errorOf([&] { client_.CreateAlarm("t", alarm(), false); });
    EXPECT_NE(error.find("alarm store is down"), std::string::npos) << error;
}

TEST_F(PinwheelClient, AServerOfAnotherCAIsRefusedBeforeAnythingIsSent) {
    // A separate client for the same address, so that only the CA file differs and client_ keeps
    // its own setting.
    PinwheelInterfaceServiceProxy other(serviceURL());
    other.CAFile = "/etc/ssl/certs/ca-certificates.crt";  // the system's CAs: not the platform's
    const std::string error = errorOf([&] { other.UpdateControllerData("secret-token", {}, {}, true, true, true); });
    EXPECT_NE(error.find("certificate"), std::string::npos) << error;
    // The token was an argument of the refused call, and error texts may end up in logs, so it
    // must not appear in the message.
    EXPECT_EQ(error.find("secret-token"), std::string::npos);
    EXPECT_TRUE(takeCalls().empty());
}

TEST(PinwheelServerName, OnlyAHostWithAnOptionalPortIsAServer) {
    // These sit at the edges of the rule: a single letter, a hyphen inside a label, IPv6 in
    // brackets with and without a port, and the highest port, 65535.
    for (const char* good : {"cloud.example", "platform-1.cloud.example", "127.0.0.1", "127.0.0.1:8443", "[::1]",
                             "[::1]:443", "localhost:65535", "a"})
        EXPECT_TRUE(PinwheelInterfaceServiceProxy::ValidServerName(good)) << good;
    // Just past those edges: ports 0 and 65536, a colon with no port, a hyphen at either end of a
    // label, an empty label, an unclosed bracket and text after a closed one. A scheme, path or
    // user part is refused too, since ServiceURL adds the scheme and path itself.
    for (const char* bad : {"", "https://cloud.example", "cloud.example/path", "user@cloud.example", "cloud example",
                            "cloud.example:0", "cloud.example:65536", "cloud.example:", "-cloud.example",
                            "cloud-.example", "cloud..example", "[::1", "[zz]:1", "cloud.example:80:81", "[::1]x"})
        EXPECT_FALSE(PinwheelInterfaceServiceProxy::ValidServerName(bad)) << bad;
    EXPECT_EQ(PinwheelInterfaceServiceProxy::ServiceURL("cloud.example:8443"),
              "https://cloud.example:8443/Services/Interfaces/PinwheelInterfaceService.svc");
}

}  // namespace
}  // namespace nc::test
