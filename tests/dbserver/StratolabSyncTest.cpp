// The cloud sync's steps and timing against the database server's own data service (in-process, as
// NCDBServer reaches it) and the stand-in of the cloud platform, which checks every request's form.
// The timing runs on a loop of the test's own over a manual clock.
#include "dbserver/control/StratolabSync.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>

#include "dbserver/control/StandardThermostatExtensions.h"
#include "dbserver/data/AlarmStore.h"
#include "platform/AbortSignal.h"
#include "tests/dbserver/StratolabFixture.h"

namespace nc::test {
namespace {

// Counts the data-service calls on their way to the real service.
class TCountingData final : public IStratolabData {
    // Notes the name before calling on, so a call that throws is counted as well. The return type
    // is taken from the callable, which lets one helper serve all the reading calls.
    template <class F>
    auto note(const char* name, F&& f) -> decltype(f()) {
        calls_.push_back(name);
        return f();
    }

public:
    // Owns the real connection but only refers to the list. env_.Data makes a new wrapper each
    // time it is asked, and the shared list is what joins their calls into one record.
    TCountingData(std::unique_ptr<IStratolabData> inner, std::vector<std::string>& calls)
        : inner_(std::move(inner)), calls_(calls) {}
    std::vector<DB_Device> GetDevices() override { return note("GetDevices", [&] { return inner_->GetDevices(); }); }
    std::vector<DB_Endpoint> GetEndpoints() override {
        return note("GetEndpoints", [&] { return inner_->GetEndpoints(); });
    }
    std::vector<DB_EndpointValue> GetEndpointValues() override {
        return note("GetEndpointValues", [&] { return inner_->GetEndpointValues(); });
    }
    std::vector<DB_FirmwareVersionEntry> GetDeviceFirmwareVersions() override {
        return note("GetDeviceFirmwareVersions", [&] { return inner_->GetDeviceFirmwareVersions(); });
    }
    DB_Device GetDevice(int32_t id) override { return note("GetDevice", [&] { return inner_->GetDevice(id); }); }
    DB_Endpoint GetEndpoint(int32_t id) override { return note("GetEndpoint", [&] { return inner_->GetEndpoint(id); }); }
    std::vector<DB_Endpoint> GetDeviceEndpoints(int32_t id) override {
        return note("GetDeviceEndpoints", [&] { return inner_->GetDeviceEndpoints(id); });
    }
    std::vector<DB_Alarm> GetAlarmsFromID(int32_t start, int32_t count) override {
        return note("GetAlarmsFromID", [&] { return inner_->GetAlarmsFromID(start, count); });
    }
    std::vector<DB_MeteringDataRow> MeteringGetDataRowsToUpload(int32_t count) override {
        return note("MeteringGetDataRowsToUpload", [&] { return inner_->MeteringGetDataRowsToUpload(count); });
    }
    void MeteringSetDataRowsUploaded(const std::vector<int32_t>& ids) override {
        calls_.push_back("MeteringSetDataRowsUploaded");
        inner_->MeteringSetDataRowsUploaded(ids);
    }

private:
    std::unique_ptr<IStratolabData> inner_;
    std::vector<std::string>& calls_;
};

class StratolabSyncTest : public TStratolabFixture {
protected:
    void SetUp() override {
        TStratolabFixture::SetUp();
        // Replaces the plain connection that the base SetUp installed. The inner call returns a
        // factory, and the second pair of parentheses makes one connection from it.
        env_.Data = [this] { return std::make_unique<TCountingData>(InProcessStratolabData(service())(), dataCalls_); };
        // Hands out a reference into thermostats_, so that member has to live as long as the
        // extensions are in use.
        env_.Thermostats = [this](const std::string& model) -> const TThermostatExtension& {
            return thermostats_.FindThermostatExtension(model);
        };
    }

    // Stores through the real data service, directly and not through the counting wrapper, so
    // preparing a test adds nothing to dataCalls_. Returns the new device's id, which the
    // endpoints need.
    int32_t device(const std::string& description, const std::string& address, int32_t technology = dtNidoraIP,
                   const std::string& model = "NCX") {
        DB_Device d;
        d.Description = description;
        d.Address = address;
        d.Technology = technology;
        d.DeviceModel = model;
        return service().StoreDevice(d);
    }
    // Returns the id given by the data service, which value() and the alarm and metering helpers
    // take. What becomes of an endpoint in the upload depends on its type, its description and its
    // capabilities together.
    int32_t endpoint(int32_t deviceID, int32_t type, const std::string& description, const std::string& address,
                     uint32_t capabilities = 0) {
        DB_Endpoint e;
        e.DeviceID = deviceID;
        e.EndpointType = type;
        e.Description = description;
        e.Address = address;
        e.Capabilities = capabilities;
        e.Functional = true;
        e.OffDownImageFormat = e.OnUpImageFormat = "png";
        return service().StoreEndpoint(e);
    }
    // Values are stored as text whatever their kind: "1" for a switch, "21.5" for a temperature.
    // Storing one is what makes the next pass find changed values.
    void value(int32_t endpointID, EndpointValueType type, const std::string& text) {
        service().SetEndpointValueStr(endpointID, type, text);
    }
    // Goes straight to the data layer and returns the new alarm's id, which is what the sync later
    // keeps as the last one handled. The fixed time reads day 10, month 3, 2024 at 12:30:05 and is
    // found again in the CreateAlarm request.
    int32_t alarm(int32_t deviceID, int32_t endpointID, int32_t subType) {
        DB_Alarm a;
        a.AlarmSource = AlarmSource::asDevice;
        a.AlarmSubType = subType;
        a.DeviceID = deviceID;
        a.EndpointID = endpointID;
        a.UTCDateTime = {{10, 3, 2024}, {12, 30, 5, 0}};
        a.LocalDateTime = a.UTCDateTime;
        return data::StoreAlarm(a);
    }
    // Empties the list in place. The wrappers hold references to this very vector, so it is
    // cleared and not replaced by another.
    std::vector<std::string> takeDataCalls() { return std::exchange(dataCalls_, {}); }

    TStandardThermostatExtensions thermostats_;
    std::vector<std::string> dataCalls_;
    std::shared_ptr<TAbortSignal> abort_ = std::make_shared<TAbortSignal>();
    // Made together with the fixture, before SetUp() has filled env_, so nothing may be called on
    // it until SetUp() is through. It remembers the link, the lists and the serials from one call
    // to the next, which the repeated passes below rely on.
    TSyncSteps steps_{env_, abort_};
};

// The packets of one device among an UpdateControllerData's devices, by description.
TJsonNode packetOf(const TJsonNode& update, const std::string& description) {
    for (const TJsonNode& d : update["devices"])
        if (d["Description"] == description) return d;
    // Gives a null node when the device is not in the upload, so comparing any part of it with an
    // expected value fails.
    return nullptr;
}

// Keeps the order of the list, so the comparisons check the order as well as the names.
std::vector<std::string> descriptionsOf(const TJsonNode& list) {
    std::vector<std::string> names;
    for (const TJsonNode& item : list) names.push_back(item["Description"].get<std::string>());
    return names;
}

// Follows one upload from the stored home to the packets. Endpoints are first selected, then
// turned into packets, and one endpoint can become none, one or several of them. Two more passes
// then show what is sent when nothing or just a value has changed.
TEST_F(StratolabSyncTest, TheUploadHoldsTheSelectedDevicesWithTheirEndpointPackets) {
    const int32_t hall = device("Hall", "0A0000000001");
    const int32_t lamp = endpoint(hall, etAppliance, "Lamp", "1");
    const int32_t spot = endpoint(hall, etDimmer, "Spot", "2");
    // A colour dimmer counts as selected but gets no packet. It therefore keeps its device in the
    // upload: "Only colour" below is sent with an empty endpoint list, while "Only remote" is left
    // out.
    endpoint(hall, etColorDimmer, "RGB", "3");
    // One sensor that measures two things. The description is split at the bar into a name for
    // each, and the upload holds two packets: address "4" for the temperature and "4b" for the
    // humidity.
    const int32_t climate = endpoint(hall, etTemperatureSensor, "Hall|Hall moisture", "4", ecHumiditySensing);
    endpoint(hall, etAppliance, "n/A", "6");       // hidden
    endpoint(hall, etIRTransceiver, "Remote", "7");  // a type the platform does not take
    // The device is the hidden one here; its endpoint has an ordinary name and goes with it.
    endpoint(device("n/a", "0A0000000002"), etAppliance, "Hidden lamp", "1");
    endpoint(device("Only colour", "0A0000000003"), etColorDimmer, "Strip", "1");
    endpoint(device("Only remote", "0A0000000004"), etIRTransceiver, "Remote", "1");
    endpoint(device("Virtual", "VIRTUAL1", dtVirtual, "VIRTUAL"), etAppliance, "Virtual switch", "1");
    // Two extra capabilities make three packets: the meter itself at address "1", the voltage at
    // "1.v" and the cos(phi) at "1.c".
    const int32_t meter = endpoint(device("Meter", "0A0000000005"), etPowerMeter, "Mains", "1",
                                   ecMeterVoltage | ecMeterCosPhi);
    // Has no bar in its description, so the two packets are told apart by an added "(temperature)"
    // and "(humidity)".
    const int32_t office = endpoint(device("Office", "0A0000000006"), etTemperatureSensor, "Office", "1", ecHumiditySensing);
    endpoint(device("Bath", "0A0000000007"), etTemperatureSensor, "Bath|", "1", ecHumiditySensing);
    const int32_t door = endpoint(device("Door", "0A0000000008"), etIASZone, "Door", "1");
    value(lamp, EndpointValueType::evtOn, "1");
    value(spot, EndpointValueType::evtOn, "1");
    value(spot, EndpointValueType::evtDim, "40");
    // Turns the dimmer into an on/off endpoint for the platform. The stored level of 40 is then
    // sent as 0, although the lamp is on.
    value(spot, EndpointValueType::evtDimmerDisabled, "1");
    value(climate, EndpointValueType::evtMeasuredTemperatureC, "21.5");
    value(climate, EndpointValueType::evtHumidityPercentage, "40.5");
    value(meter, EndpointValueType::evtOn, "1");
    value(office, EndpointValueType::evtHumidityPercentage, "55");
    value(door, EndpointValueType::evtIASZoneState, "1");
    // The firmware version is looked up by the device's address as the section name, and the part
    // after the comma is what gets sent: "NCX,2.3.4" becomes "2.3.4". The stream is a temporary,
    // so the file is closed and complete before the pass reads it.
    std::ofstream(dataDir_ + "AppMgr.ini") << "[Machine.0A0000000001]\r\nAppVersion=NCX,2.3.4\r\n";

    // Has to come before the first pass, since it takes in the token and the server name that the
    // upload goes to.
    ASSERT_TRUE(steps_.ReadLink());
    steps_.DetectChanges();
    TJsonNode calls = takeCalls();
    ASSERT_EQ(opsOf(calls), std::vector<std::string>{"UpdateControllerData"});
    const TJsonNode update = argsOf(calls, "UpdateControllerData")[0];
    EXPECT_EQ(update["accessToken"], kToken);
    EXPECT_EQ(update["gatewayInfo"]["FirmwareVersion"], "1.4.1");
    EXPECT_EQ(update["updateDevices"], true);
    EXPECT_EQ(update["updateEndpoints"], true);
    EXPECT_EQ(update["updateStatus"], true);
    // The virtual device is counted but not sent; devices keep the data service's order.
    EXPECT_EQ(descriptionsOf(update["devices"]),
              (std::vector<std::string>{"Bath", "Door", "Hall", "Meter", "Office", "Only colour"}));
    // The counts are of what was selected, not of the packets. The ten endpoints are Lamp, Spot,
    // RGB, the Hall sensor, Strip, Virtual switch, Mains, Office, Bath and Door; the split sensors
    // count once, and the colour dimmers count although they yield no packet.
    EXPECT_EQ(linesWith("Strato Lab interface: sending"),
              std::vector<std::string>{"Strato Lab interface: sending 7 devices; 10 endpoints"});
    EXPECT_EQ(linesWith("Updating Strato Lab device data."),
              std::vector<std::string>{"Updating Strato Lab device data. Devices: Yes; Endpoints: Yes; EndpointValues: Yes"});

    const TJsonNode hallPacket = packetOf(update, "Hall");
    EXPECT_EQ(hallPacket["FirmwareVersion"], "2.3.4");
    EXPECT_EQ(hallPacket["Address"], "0A0000000001");
    // The local database's ids stay at home: DeviceID and EndpointID both go out as 0, and the
    // addresses carry the identity.
    EXPECT_EQ(hallPacket["DeviceID"], 0);
    const TJsonNode& e = hallPacket["Endpoints"];
    // Three of the seven Hall endpoints are gone: the colour dimmer, the hidden one and the
    // remote. The sensor that was split fills the last two places.
    EXPECT_EQ(descriptionsOf(e), (std::vector<std::string>{"Lamp", "Spot", "Hall", "Hall moisture"}));
    EXPECT_EQ(e[0]["EndpointType"], 1);
    EXPECT_EQ(e[0]["Status"]["OnOff"]["IsOn"], true);
    EXPECT_EQ(e[1]["EndpointType"], 1);  // a disabled dimmer is an appliance
    EXPECT_EQ(e[1]["Status"]["OnOff"]["IsOn"], true);
    EXPECT_EQ(e[1]["Status"]["Dimmer"]["DimValue"], 0);
    EXPECT_EQ(e[2]["EndpointType"], 14);
    EXPECT_EQ(e[2]["Status"]["ScalarSensor"]["Value"], 21.5);
    EXPECT_EQ(e[3]["Address"], "4b");
    EXPECT_EQ(e[3]["EndpointType"], 23);
    // The second packet of a split sensor carries no capabilities. The first keeps the endpoint's
    // own, as checked after the loop.
    EXPECT_EQ(e[3]["Capabilities"], 0);
    EXPECT_EQ(e[3]["Status"]["ScalarSensor"]["Value"], 40.5);
    // HasStatus goes out false even where the Status itself is filled in, as for the lamp above.
    for (const TJsonNode& p : e) {
        EXPECT_EQ(p["EndpointID"], 0);
        EXPECT_EQ(p["HasStatus"], false);
    }
    EXPECT_EQ(e[2]["Capabilities"], int64_t(ecHumiditySensing));

    EXPECT_EQ(packetOf(update, "Only colour")["Endpoints"], TJsonNode::array());
    EXPECT_EQ(descriptionsOf(packetOf(update, "Office")["Endpoints"]),
              (std::vector<std::string>{"Office (temperature)", "Office (humidity)"}));
    EXPECT_EQ(packetOf(update, "Office")["Endpoints"][1]["Status"]["ScalarSensor"]["Value"], 55);
    // An empty name after the separator: the sensor's own name, not its raw description.
    EXPECT_EQ(descriptionsOf(packetOf(update, "Bath")["Endpoints"]), (std::vector<std::string>{"Bath", "Bath (humidity)"}));
    // The stored zone state is translated for the platform: 1 in the database is sent as 2.
    EXPECT_EQ(packetOf(update, "Door")["Endpoints"][0]["Status"]["IASSensor"]["State"], 2);

    const TJsonNode meterPackets = packetOf(update, "Meter")["Endpoints"];
    EXPECT_EQ(meterPackets.size(), 3u);
    EXPECT_EQ(meterPackets[0]["EndpointType"], 17);
    EXPECT_EQ(meterPackets[1]["Description"], "Mains (voltage)");
    EXPECT_EQ(meterPackets[1]["Address"], "1.v");
    EXPECT_EQ(meterPackets[1]["EndpointType"], 30);
    EXPECT_EQ(meterPackets[2]["Description"], "Mains (cos(phi))");
    EXPECT_EQ(meterPackets[2]["Address"], "1.c");
    EXPECT_EQ(meterPackets[2]["EndpointType"], 35);
    for (int i : {1, 2}) {
        EXPECT_EQ(meterPackets[i]["Capabilities"], 0);
        EXPECT_EQ(meterPackets[i]["Status"], meterPackets[0]["Status"]);  // all zero: meters have no status
    }

    // Nothing moved: no upload and no data-service call.
    takeDataCalls();
    // The serials have not moved since the upload, and that is enough to end the pass before any
    // list is read.
    steps_.DetectChanges();
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_TRUE(takeDataCalls().empty());

    // Only a value moved: the values alone are read, and the devices go without their firmware.
    value(lamp, EndpointValueType::evtOn, "0");
    steps_.DetectChanges();
    // The devices and endpoints in this upload come from the lists kept by the first pass; the
    // values are all that is read afresh.
    EXPECT_EQ(takeDataCalls(), std::vector<std::string>{"GetEndpointValues"});
    const TJsonNode status = argsOf(takeCalls(), "UpdateControllerData").at(0);
    EXPECT_EQ(status["updateDevices"], false);
    EXPECT_EQ(status["updateEndpoints"], false);
    EXPECT_EQ(status["updateStatus"], true);
    // The versions were not read in this pass, so the field holds a placeholder. The updateDevices
    // flag of false goes with it.
    for (const TJsonNode& d : status["devices"]) EXPECT_EQ(d["FirmwareVersion"], "0.0.0.0");
    EXPECT_EQ(packetOf(status, "Hall")["Endpoints"][0]["Status"]["OnOff"]["IsOn"], false);
}

TEST_F(StratolabSyncTest, ThermostatsCarryTheirModelsOperatingParameters) {
    // Capability bits, combined for each thermostat below. The allowed modes follow from them: the
    // first thermostat lacks the dry bit and its AllowedModes lack 5, while the second has both.
    constexpr uint32_t cool = 0x400, heat = 0x800, automatic = 0x1000, dry = 0x200000, fan = 0x400000;
    const int32_t kmx = endpoint(device("KMX", "0A00000000A1", dtNidoraIP, "KMX-5210"), etThermostat, "AC", "1",
                                 cool | heat | automatic | fan);
    const int32_t bridge = endpoint(device("Bridge", "0A00000000A2", dtNidoraIP, "NCX-2860"), etThermostat, "Kit", "1",
                                    cool | heat | automatic | dry | fan);
    // The stored numbering of modes differs from the platform's: 3 is sent as 4. The fan mode 4 is
    // sent unchanged.
    value(kmx, EndpointValueType::evtThermostatMode, "3");
    value(kmx, EndpointValueType::evtThermostatFanMode, "4");
    value(kmx, EndpointValueType::evtThermostatDesiredTempC, "23.5");
    value(kmx, EndpointValueType::evtMeasuredTemperatureC, "25");
    // A mode with no counterpart is sent as 0 rather than refused, so one odd value does not hold
    // up the upload.
    value(bridge, EndpointValueType::evtThermostatMode, "7");     // no mode the platform knows
    value(bridge, EndpointValueType::evtThermostatFanMode, "0");

    ASSERT_TRUE(steps_.ReadLink());
    steps_.DetectChanges();
    const TJsonNode update = argsOf(takeCalls(), "UpdateControllerData").at(0);
    // The list of whole degrees is the same for each mode that has setpoints, so it is spliced
    // into the expected JSON instead of being written out seven times.
    const std::string range17to30 = "[17,18,19,20,21,22,23,24,25,26,27,28,29,30]";
    // Not each allowed mode has every list: fan modes are given for 3, 4 and 6, and setpoints for
    // 2, 3 and 4. The swing and turbo lists are empty for this model.
    EXPECT_EQ(packetOf(update, "KMX")["Endpoints"][0]["Status"]["Thermostat"], parse(R"({"AmbientTemperature": 25,
        "FanMode": 4, "Mode": 4, "OperatingParameters": {
            "AllowedFanModes": [{"AllowedFanModes": [1, 2, 3, 4], "ThermostatMode": 3},
                                {"AllowedFanModes": [1, 2, 3, 4], "ThermostatMode": 4},
                                {"AllowedFanModes": [1, 2, 3, 4], "ThermostatMode": 6}],
            "AllowedModes": [1, 2, 3, 4, 6],
            "AllowedSetpointValues": [{"AllowedSetpointValues": )" + range17to30 + R"(, "ThermostatMode": 2},
                                      {"AllowedSetpointValues": )" + range17to30 + R"(, "ThermostatMode": 3},
                                      {"AllowedSetpointValues": )" + range17to30 + R"(, "ThermostatMode": 4}],
            "ModesWithHorizontalSwing": [], "ModesWithTurbo": [], "ModesWithVerticalSwing": []},
        "Setpoint": 23.5})"));
    // No temperatures were stored for this one, so both the ambient value and the setpoint are
    // sent as 0. Mode 5 is allowed here and has setpoints but no fan modes, and this model has
    // swing and turbo for modes 2 to 6.
    EXPECT_EQ(packetOf(update, "Bridge")["Endpoints"][0]["Status"]["Thermostat"], parse(R"({"AmbientTemperature": 0,
        "FanMode": 0, "Mode": 0, "OperatingParameters": {
            "AllowedFanModes": [{"AllowedFanModes": [1, 2, 3, 4], "ThermostatMode": 3},
                                {"AllowedFanModes": [1, 2, 3, 4], "ThermostatMode": 4},
                                {"AllowedFanModes": [1, 2, 3, 4], "ThermostatMode": 6}],
            "AllowedModes": [1, 2, 3, 4, 5, 6],
            "AllowedSetpointValues": [{"AllowedSetpointValues": )" + range17to30 + R"(, "ThermostatMode": 2},
                                      {"AllowedSetpointValues": )" + range17to30 + R"(, "ThermostatMode": 3},
                                      {"AllowedSetpointValues": )" + range17to30 + R"(, "ThermostatMode": 4},
                                      {"AllowedSetpointValues": )" + range17to30 + R"(, "ThermostatMode": 5}],
            "ModesWithHorizontalSwing": [2, 3, 4, 5, 6], "ModesWithTurbo": [2, 3, 4, 5, 6],
            "ModesWithVerticalSwing": [2, 3, 4, 5, 6]},
        "Setpoint": 0})"));
}

TEST_F(StratolabSyncTest, AFailedUploadKeepsTheSerialsSoTheSamePassGoesAgain) {
    endpoint(device("Hall", "0A0000000001"), etAppliance, "Lamp", "1");
    // One failure and then normal service, so the second pass goes through without the script
    // being changed.
    script(R"({"fail_times": {"UpdateControllerData": 1}})");
    ASSERT_TRUE(steps_.ReadLink());
    EXPECT_NE(test::errorOf([&] { steps_.DetectChanges(); }).find("UpdateControllerData failed on purpose"),
              std::string::npos);
    // Nothing in the home has changed since the failed pass. The upload is repeated because the
    // serials are taken over after the platform has accepted the data; taken over earlier, these
    // changes would be lost to the platform.
    steps_.DetectChanges();
    const std::vector<TJsonNode> updates = argsOf(takeCalls(), "UpdateControllerData");
    // The platform records the refused request too, so both attempts are in the list and the
    // second is the one to look at.
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[1]["updateDevices"], true);
    EXPECT_EQ(updates[1]["updateEndpoints"], true);
    EXPECT_EQ(updates[1]["updateStatus"], true);
}

// A home linked to another account (a new token) or another platform is uploaded there whole,
// though nothing in it changed.
TEST_F(StratolabSyncTest, ANewLinkUploadsTheWholeHome) {
    endpoint(device("Hall", "0A0000000001"), etAppliance, "Lamp", "1");
    ASSERT_TRUE(steps_.ReadLink());
    steps_.DetectChanges();
    // The second pass finds nothing new, which the single upload below confirms. It sets the
    // ground for what follows: from here a further upload can only be caused by the link.
    steps_.DetectChanges();
    EXPECT_EQ(argsOf(takeCalls(), "UpdateControllerData").size(), 1u);
    ASSERT_TRUE(steps_.ReadLink());  // the same link: nothing to send
    steps_.DetectChanges();
    EXPECT_TRUE(argsOf(takeCalls(), "UpdateControllerData").empty());

    // The home is untouched, so what makes the next pass send everything is that ReadLink() finds
    // a token other than the one it had.
    WriteStratolabAccessToken("tok-OTHER-77aa01");
    ASSERT_TRUE(steps_.ReadLink());
    steps_.DetectChanges();
    const std::vector<TJsonNode> updates = argsOf(takeCalls(), "UpdateControllerData");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0]["accessToken"], "tok-OTHER-77aa01");
    EXPECT_EQ(updates[0]["updateDevices"], true);
    EXPECT_EQ(updates[0]["updateEndpoints"], true);
    EXPECT_EQ(updates[0]["updateStatus"], true);
    EXPECT_EQ(descriptionsOf(updates[0]["devices"]), (std::vector<std::string>{"Hall"}));
}

class StratolabAlarmsTest : public StratolabSyncTest {
protected:
    // lamp_ and hidden_ are device ids here, and lampEndpoint_ is an endpoint's. The calls made by
    // this preparation are dropped at the end, so each test counts from zero.
    void SetUp() override {
        StratolabSyncTest::SetUp();
        lamp_ = device("Hall", "0A0000000001");
        lampEndpoint_ = endpoint(lamp_, etAppliance, "Lamp", "1");
        hidden_ = device("n/a", "0A0000000002");
        endpoint(hidden_, etAppliance, "Hidden", "1");
        ASSERT_TRUE(steps_.ReadLink());
        steps_.DetectChanges();  // the lists the alarms are matched against
        takeCalls();
        takeDataCalls();
    }
    // (op, AlarmTypeID) of the alarm calls among calls.
    static std::vector<std::pair<std::string, int>> alarmCalls(const TJsonNode& calls) {
        // Keeps the calls in the order they were sent, since one alarm can both open and close
        // types and the order is part of what is expected.
        std::vector<std::pair<std::string, int>> found;
        for (const TJsonNode& c : calls)
            if (c["op"] == "CreateAlarm" || c["op"] == "CloseAlarm")
                found.push_back({c["op"].get<std::string>(), c["args"]["alarm"]["AlarmTypeID"].get<int>()});
        return found;
    }
    int32_t lamp_ = 0, lampEndpoint_ = 0, hidden_ = 0;
};

TEST_F(StratolabAlarmsTest, ABacklogGoesFiveAtATimeAndTheSerialIsKeptOnceNoneIsLeft) {
    std::vector<int32_t> ids;
    // Seven alarms make one full batch of five and a rest of two. Subtype 111 is sent as the
    // platform's type 1.
    for (int i = 0; i < 7; ++i) ids.push_back(alarm(lamp_, lampEndpoint_, 111));
    steps_.SyncAlarms();
    EXPECT_EQ(argsOf(takeCalls(), "CreateAlarm").size(), 5u);
    // The last id is stored after each batch, here that of the fifth alarm, so a restart goes on
    // from there and not from the beginning.
    EXPECT_EQ(ReadStratolabLastAlarmID(), ids[4]);
    steps_.SyncAlarms();
    const TJsonNode second = takeCalls();
    EXPECT_EQ(argsOf(second, "CreateAlarm").size(), 2u);
    // The backlog is empty now, but the pass cannot know that, as it did find alarms. It takes one
    // more look that returns nothing before the serial is kept and the reading stops.
    EXPECT_EQ(ReadStratolabLastAlarmID(), ids[6]);
    takeDataCalls();
    steps_.SyncAlarms();  // finds none and keeps the serial
    EXPECT_EQ(takeDataCalls(), std::vector<std::string>{"GetAlarmsFromID"});
    steps_.SyncAlarms();  // the serial has not moved: nothing is read
    EXPECT_TRUE(takeDataCalls().empty());
    EXPECT_TRUE(takeCalls().empty());

    // The first alarm of the second batch, that is the sixth one stored. Its time is the fixed one
    // from alarm(), sent in UTC and split into its parts.
    const TJsonNode a = argsOf(second, "CreateAlarm")[0];
    EXPECT_EQ(a["accessToken"], kToken);
    EXPECT_EQ(a["closeExistingSameType"], true);
    EXPECT_EQ(a["alarm"], parse(R"({"AlarmTypeID": 1, "Comments": "", "DeviceAddress": "0A0000000001",
        "EndpointAddress": "1", "UTCDateTime": {"Date": {"Day": 10, "Month": 3, "Year": 2024},
                                                 "Time": {"Hour": 12, "Millisecond": 0, "Minute": 30, "Second": 5}}})"));
    EXPECT_EQ(linesWith("alarm opened").back(), "Strato Lab sync: alarm opened of type 1, device address 0A0000000001");
}

TEST_F(StratolabAlarmsTest, EachSubtypeOpensAndClosesItsPlatformTypes) {
    // Some subtypes touch two platform types: 114 opens 5 and closes 6, and 113 closes both, 6
    // first. Others stand for an event without a duration, so 101, 102 and 255 are opened and
    // closed again at once.
    struct TCase {
        int32_t subType;
        std::vector<std::pair<std::string, int>> calls;
    } cases[] = {
        {113, {{"CloseAlarm", 6}, {"CloseAlarm", 5}}},
        {114, {{"CreateAlarm", 5}, {"CloseAlarm", 6}}},
        {109, {{"CreateAlarm", 3}}},
        {110, {{"CloseAlarm", 3}}},
        {101, {{"CreateAlarm", 998}, {"CloseAlarm", 998}}},
        {102, {{"CreateAlarm", 999}, {"CloseAlarm", 999}}},
        {255, {{"CreateAlarm", 999}, {"CloseAlarm", 999}}},
    };
    for (const TCase& c : cases) {
        alarm(lamp_, 0, c.subType);  // a device-wide alarm: no endpoint address
        // Each pass handles just the alarm stored for its row, because the last id has moved past
        // the earlier ones.
        steps_.SyncAlarms();
        const TJsonNode calls = takeCalls();
        EXPECT_EQ(alarmCalls(calls), c.calls) << c.subType;
        for (const TJsonNode& a : calls) EXPECT_EQ(a["args"]["alarm"]["EndpointAddress"], "") << c.subType;
    }
    // The first closing in the log comes from the first row, subtype 113, which closes type 6
    // before type 5.
    EXPECT_EQ(linesWith("alarm closed")[0], "Strato Lab sync: alarm closed of type 6, device address 0A0000000001");
}

TEST_F(StratolabAlarmsTest, AlarmsOfDevicesNotUploadedAreSkippedButCounted) {
    alarm(hidden_, 0, 111);
    alarm(0, 0, 111);  // the server's own
    // The device was uploaded but no endpoint has this id, and that alone is enough to skip the
    // alarm. It is stored last so that its id can be compared below.
    const int32_t last = alarm(lamp_, lampEndpoint_ + 100, 111);  // an endpoint not uploaded
    steps_.SyncAlarms();
    EXPECT_TRUE(takeCalls().empty());
    // Skipped alarms still move the last id on. Left uncounted, they would be read again by each
    // pass and could fill the batch of five for good.
    EXPECT_EQ(ReadStratolabLastAlarmID(), last);
}

TEST_F(StratolabAlarmsTest, ACloudFailureMidBatchStoresNothingAndTheBatchGoesAgain) {
    const int32_t before = ReadStratolabLastAlarmID();
    alarm(lamp_, lampEndpoint_, 111);
    // This alarm needs two calls, and the scripted failure hits the second of them. The batch is
    // then broken off with two openings already accepted by the platform.
    alarm(lamp_, lampEndpoint_, 114);
    script(R"({"fail_times": {"CloseAlarm": 1}})");
    EXPECT_NE(test::errorOf([&] { steps_.SyncAlarms(); }).find("CloseAlarm failed on purpose"), std::string::npos);
    // The id is stored once the whole batch is through, so the alarm that did succeed is not
    // marked as done either.
    EXPECT_EQ(ReadStratolabLastAlarmID(), before);
    EXPECT_EQ(alarmCalls(takeCalls()), (std::vector<std::pair<std::string, int>>{
                                           {"CreateAlarm", 1}, {"CreateAlarm", 5}, {"CloseAlarm", 6}}));
    // Sends the batch from its beginning, so the platform receives both openings a second time.
    // Alarms are sent at least once, not exactly once.
    steps_.SyncAlarms();
    EXPECT_EQ(alarmCalls(takeCalls()), (std::vector<std::pair<std::string, int>>{
                                           {"CreateAlarm", 1}, {"CreateAlarm", 5}, {"CloseAlarm", 6}}));
    EXPECT_GT(ReadStratolabLastAlarmID(), before);
}

class StratolabMeteringTest : public StratolabSyncTest {
protected:
    // The pass over the home is needed here as well: metering rows are matched against the
    // endpoints it uploaded. The second meter is called "N/A" and so is not among them.
    void SetUp() override {
        StratolabSyncTest::SetUp();
        meter_ = endpoint(device("Meter", "0A0000000005"), etPowerMeter, "Mains", "3");
        hidden_ = endpoint(device("Hidden meter", "0A0000000006"), etPowerMeter, "N/A", "1");
        ASSERT_TRUE(steps_.ReadLink());
        steps_.DetectChanges();
        takeCalls();
    }
    // The reactive amount is half the active one, so a sample of 30 is expected to arrive with 15.
    void reactive(int32_t endpointID, int32_t sampleID, double active) {
        service().MeteringRegisterSumationDelivered_ActiveReactive(endpointID, sampleID, when_, when_, 900, active,
                                                                  active / 2, 230, 1.5, 300, 20, 0.9);
    }
    // The apparent amount is twice the active one, so a sample of 20 arrives with 40. The
    // differing ratios show whether a row was read as the right kind.
    void apparent(int32_t endpointID, int32_t sampleID, double active) {
        service().MeteringRegisterSumationDelivered_ActiveApparent(endpointID, sampleID, when_, when_, 900, active,
                                                                  active * 2, 231, 1.25, 280, 310, 0.85);
    }
    int64_t unsent() {
        // Counts the rows without a sending time, for all endpoints together. A skipped row is
        // given one too, as otherwise it would stay at the head of the queue.
        return MeteringDatabase().GetTableInteger("SELECT COUNT(*) FROM RawMeteringSamples WHERE UTCDateTimeSent IS NULL");
    }
    DB_DateTime when_{{1, 2, 2024}, {3, 4, 5, 0}};
    int32_t meter_ = 0, hidden_ = 0;
};

TEST_F(StratolabMeteringTest, RowsOfAnEndpointNotUploadedAreMarkedWithoutSending) {
    reactive(hidden_, 1, 10);
    reactive(hidden_, 2, 11);
    reactive(meter_, 3, 12);
    // The return value is the pause in milliseconds until the next batch: 100 after skipping, 2000
    // after sending, 30000 when the queue was empty.
    EXPECT_EQ(steps_.UploadMetering(), 100);
    EXPECT_TRUE(takeCalls().empty());
    // The batch ended with the hidden endpoint's two rows. The third row belongs to the other
    // meter and waits for the next batch.
    EXPECT_EQ(unsent(), 1);
    EXPECT_EQ(linesWith("skipped metering").at(0),
              fmt::format("Strato Lab Interface: skipped metering data for endpoint {} in 0 milliseconds.", hidden_));
}

TEST_F(StratolabMeteringTest, RowsAreSentByKindWithTheirOriginalSampleIDsThenMarked) {
    // The kinds alternate on purpose. The rows are gathered by kind into two requests, 501 with
    // 503 and 502 alone, in place of one request for each change of kind.
    reactive(meter_, 501, 10);
    apparent(meter_, 502, 20);
    reactive(meter_, 503, 30);
    EXPECT_EQ(steps_.UploadMetering(), 2000);
    const TJsonNode calls = takeCalls();
    EXPECT_EQ(opsOf(calls), (std::vector<std::string>{"StorePowerMeteringData_ActiveReactive",
                                                       "StorePowerMeteringData_ActiveApparent"}));
    const TJsonNode r = argsOf(calls, "StorePowerMeteringData_ActiveReactive")[0];
    EXPECT_EQ(r["deviceAddress"], "0A0000000005");
    EXPECT_EQ(r["endpointAddress"], "3");
    ASSERT_EQ(r["meteringValues"].size(), 2u);
    // The sample id sent is the one given when the sample was registered, not the row's own number
    // in the database.
    EXPECT_EQ(r["meteringValues"][0]["MeteringSampleID"], 501);
    EXPECT_EQ(r["meteringValues"][1]["MeteringSampleID"], 503);
    EXPECT_EQ(r["meteringValues"][1]["ActiveSummation"], 30);
    EXPECT_EQ(r["meteringValues"][1]["ReactiveSummation"], 15);
    EXPECT_EQ(r["meteringValues"][0]["MeteringDateTimeUTC"]["Date"], parse(R"({"Day": 1, "Month": 2, "Year": 2024})"));
    const TJsonNode a = argsOf(calls, "StorePowerMeteringData_ActiveApparent")[0];
    ASSERT_EQ(a["meteringValues"].size(), 1u);
    EXPECT_EQ(a["meteringValues"][0]["MeteringSampleID"], 502);
    EXPECT_EQ(a["meteringValues"][0]["ApparentSummation"], 40);
    EXPECT_EQ(a["meteringValues"][0]["AverageApparentPower"], 310);
    EXPECT_EQ(unsent(), 0);
    // The duration is 0 because the manual clock does not move during the call.
    EXPECT_EQ(linesWith("synchronized").at(0), "Strato Lab Interface: synchronized 3 metering value(s) in 0 milliseconds.");

    EXPECT_EQ(steps_.UploadMetering(), 30000);
    EXPECT_EQ(linesWith("no metering data").size(), 1u);
}

TEST_F(StratolabMeteringTest, AFailedMeteringCallMarksNothing) {
    // One row of each kind makes two requests. The reactive one is accepted before the apparent
    // one fails.
    reactive(meter_, 1, 10);
    apparent(meter_, 2, 20);
    script(R"({"fail_times": {"StorePowerMeteringData_ActiveApparent": 1}})");
    EXPECT_ANY_THROW(steps_.UploadMetering());
    // Rows are marked after both requests have gone through, so the accepted row counts as unsent
    // and goes out again with the retry.
    EXPECT_EQ(unsent(), 2);
    EXPECT_EQ(steps_.UploadMetering(), 2000);
    EXPECT_EQ(unsent(), 0);
}

// ---- timing ------------------------------------------------------------------------------------

class StratolabScheduleTest : public StratolabSyncTest {
protected:
    // Declared before schedule_, which refers to it, so the schedule is destroyed first.
    TMainLoop loop_{clock_};
    std::unique_ptr<TSyncSchedule> schedule_;
    void start() {
        // The schedule is made here and not in SetUp(), so a test can set the token, the home and
        // the platform's behaviour before the first cycle begins.
        schedule_ = std::make_unique<TSyncSchedule>(loop_, steps_, env_, *abort_);
        schedule_->Start();
    }
};

TEST_F(StratolabScheduleTest, WithoutATokenNothingIsCalledAndTheSettingIsReadEveryFiveSeconds) {
    WriteStratolabAccessToken("");
    const int32_t lamp = endpoint(device("Hall", "0A0000000001"), etAppliance, "Lamp", "1");
    takeDataCalls();
    start();
    // Covers the readings of the setting at 0, 5 and 10 s and stops between two of them. The token
    // written next is therefore not noticed until 15 s.
    loop_.advance(12000);
    EXPECT_TRUE(takeDataCalls().empty());
    EXPECT_TRUE(takeCalls().empty());
    WriteStratolabAccessToken(kToken);
    // Ends at 14999 ms, one short of the reading. The upload comes with the next millisecond, in
    // the same step in which the token is found.
    loop_.advance(2999);
    EXPECT_TRUE(takeCalls().empty());  // read again at 15 s
    loop_.advance(1);
    EXPECT_EQ(opsOf(takeCalls()), std::vector<std::string>{"UpdateControllerData"});
    // A server name that is no host is no link either (read again as the cycle ends).
    WriteStratolabServerName("https://" + serverName() + "/x");
    // A linked cycle lasts 5 s and the name is read again when it ends. After this advance the bad
    // name has been taken in, and calls from before that are dropped.
    loop_.advance(5000);
    takeCalls();
    value(lamp, EndpointValueType::evtOn, "1");
    // A changed value is waiting all this time, so silence means the link is refused and not that
    // there was nothing to send.
    loop_.advance(20000);
    EXPECT_TRUE(takeCalls().empty());
}

TEST_F(StratolabScheduleTest, PassesComeEveryTenthOfASecondAndMeteringAfterItsDelay) {
    const int32_t lamp = endpoint(device("Hall", "0A0000000001"), etAppliance, "Lamp", "1");
    const int64_t started = clock_.NowMs();
    start();
    // The first pass runs within Start(), without waiting a tenth of a second.
    EXPECT_EQ(argsOf(takeCalls(), "UpdateControllerData").size(), 1u);
    for (int i = 0; i < 3; ++i) {
        // The text alternates between "0", "1" and "0", so each round stores a real change for the
        // next pass to find.
        value(lamp, EndpointValueType::evtOn, i % 2 ? "1" : "0");
        loop_.advance(99);
        EXPECT_TRUE(takeCalls().empty());
        loop_.advance(1);
        EXPECT_EQ(argsOf(takeCalls(), "UpdateControllerData").size(), 1u) << i;
    }
    // The first metering batch follows the first cycle that ends after 10 s; the next 30 s after
    // an empty queue, each at the end of a cycle (50 passes, 5 s).
    loop_.advance(40000 - 300);
    // The rounds above used 300 ms, so the advance ends at exactly 40 s. Cycles end at multiples
    // of 5 s, and 10 s plus the 30 s pause falls on one of them.
    EXPECT_EQ(timesOf("no metering data", started), (std::vector<int64_t>{10000, 40000}));
}

TEST_F(StratolabScheduleTest, FailuresPauseLongerEachTimeUpToFiveMinutes) {
    const int32_t lamp = endpoint(device("Hall", "0A0000000001"), etAppliance, "Lamp", "1");
    // Puts the token into the platform's error text, so the masking is checked on text that comes
    // from outside as well.
    script(R"({"fail": {"UpdateControllerData": [500, "down for tok-SECRET-4f9e1c"]}})");
    const int64_t started = clock_.NowMs();
    start();
    // The attempts fall at 0, 5, 15, 35, 75, 155, 315, 615, 915 and 1215 s. The next would be due
    // at 1515 s, beyond this advance.
    loop_.advance(1400000);
    std::vector<int64_t> expected{0};
    // Adds up the pauses: each doubles the one before until 320 s would be reached, which is cut
    // to 300 s.
    for (int64_t pause : {5000, 10000, 20000, 40000, 80000, 160000, 300000, 300000, 300000})
        expected.push_back(expected.back() + pause);
    EXPECT_EQ(timesOf("Strato Lab sync error: ", started), expected);
    // The token never reaches the log, not even in the platform's own message.
    for (const auto& [at, line] : log_) EXPECT_EQ(line.find(kToken), std::string::npos) << line;
    // Looks for the masked form as well. Without this a log that dropped the platform's message
    // altogether would pass the check above.
    EXPECT_NE(linesWith("Strato Lab sync error: ").at(0).find("tok-\xE2\x80\xA6"), std::string::npos);

    // A cycle that goes through brings the first pause back.
    script(R"({"fail": {}})");
    // Runs from 1400 s to 1700 s and so includes the attempt due at 1515 s, which succeeds.
    loop_.advance(300000);
    script(R"({"fail": {"UpdateControllerData": [500, "down"]}})");
    // The home has been uploaded by now, and a pass with nothing to send makes no call that could
    // fail. The new value gives it one.
    value(lamp, EndpointValueType::evtOn, "1");
    const size_t before = timesOf("Strato Lab sync error: ", started).size();
    // The next pass comes within 100 ms and fails, and its retry follows 5 s later. That leaves
    // room for two failures and not for a third.
    loop_.advance(5200);
    const std::vector<int64_t> after = timesOf("Strato Lab sync error: ", started);
    ASSERT_EQ(after.size(), before + 2);
    EXPECT_EQ(after[after.size() - 1] - after[after.size() - 2], 5000);
}

}  // namespace
}  // namespace nc::test

namespace nc::test {
namespace {

TEST(StratolabTokens, LogLinesShowAtMostTheFirstFourCharactersAndNeverHalfOfAToken) {
    // The ellipsis as its three UTF-8 bytes, written out so that the result does not depend on the
    // encoding of the source.
    const std::string ellipsis = "\xE2\x80\xA6";
    // The shown part is half the token's length rounded down, and at most four characters: 8 gives
    // 4, 7 gives 3, 2 gives 1, and a single character is hidden altogether. Lengths are counted in
    // characters and not in bytes, so the last row keeps four two-byte letters whole.
    struct TCase {
        std::string token, shown;
    } cases[] = {
        {"tok-SECRET-4f9e1c", "tok-"}, {"abcdefgh", "abcd"}, {"abcdefg", "abc"}, {"ab", "a"}, {"a", ""}, {"", ""},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
    };
    for (const TCase& c : cases) EXPECT_EQ(MaskToken(c.token), c.shown + ellipsis) << c.token;
    // Each occurrence is replaced, not just the first, and each token is cut by its own length:
    // "xyz123" has six characters and shows three. The empty entry in the list must be passed
    // over, since an empty text would match at any position.
    EXPECT_EQ(ScrubTokens("token abcdefgh refused; abcdefgh again, user xyz123", {"abcdefgh", "", "xyz123"}),
              "token abcd" + ellipsis + " refused; abcd" + ellipsis + " again, user xyz" + ellipsis);
}

}  // namespace
}  // namespace nc::test
