// What the ZigBee interface makes of its devices' packets. The device frames are zigpy's bytes
// (tests/model/protocol/zigpy_devices.py) and every answer the interface sends is read back by
// zigpy; the database server is a fake that records the calls, the directory the real one over it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <fmt/format.h>
#include <fmt/printf.h>

#include "controlserver/core/FirmwareUpdate.h"
#include "controlserver/zigbee/ZigBeeDevices.h"
#include "foundation/IniFile.h"
#include "model/RecordHelpers.h"
#include "model/protocol/Nidora.h"
#include "platform/Exception.h"
#include "platform/Process.h"
#include "tests/model/protocol/WireTestUtil.h"
#include "tests/support/TempDataDir.h"

namespace nc {
namespace {

using json = nlohmann::json;
using test::Bytes;
using test::Hex;
using test::TTempDataDir;
using enum EndpointValueType;

// The path is built from NC_SOURCE_DIR, a macro fixed at build time, so the tests find the script
// whatever directory they are started in. The same script both makes the device frames and, with
// the argument "decode", reads the answers back.
std::string script() { return std::string(NC_SOURCE_DIR) + "/tests/model/protocol/zigpy_devices.py"; }

// Maps a frame's name, such as "report_onoff_bool", to its bytes. The local static is filled on
// the first call and then shared by the later tests of the process, so the vectors are not fetched
// again for each frame.
const std::map<std::string, std::vector<uint8_t>>& DeviceFrames() {
    static const auto frames = test::NamedHexVectors(script());
    return frames;
}

// A name the script does not know gives a non-fatal failure and an empty frame. find() is used
// rather than operator[], which the const map does not offer and which would hide a misspelt name
// behind an empty entry.
std::vector<uint8_t> Frame(const std::string& name) {
    auto it = DeviceFrames().find(name);
    EXPECT_NE(it, DeviceFrames().end()) << "zigpy gave no frame " << name;
    return it == DeviceFrames().end() ? std::vector<uint8_t>{} : it->second;
}

// zigpy's reading of frames we sent: kind is zcl-server, zcl-client, zcl-general or zdo.
struct TDecodeRequest {
    // Tells the script which set of commands to read the bytes with. The same command number means
    // different things to a cluster's server and its client, so a wrong kind would give a wrong
    // reading of a correct frame.
    std::string Kind;
    // Written to the request line in decimal, so 0x8006 goes out as 32774.
    uint16_t Cluster;
    // The whole frame from its first header byte, because the tests also check the header fields
    // the script hands back, such as the transaction number.
    std::vector<uint8_t> Payload;
};
// Writes two lowercase hex digits a byte with nothing between them, so {0x0A, 0xFF} becomes
// "0aff". A payload is thus one word on a request line, and the text can be compared directly with
// the image data in a decoded OTA block.
std::string Compact(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t b : bytes) text += fmt::format("{:02x}", b);
    return text;
}

// Writes one request line for each frame to a temporary file, runs the script once over all of
// them and parses one JSON object from each line of its output. The tests rely on result i
// belonging to request i. The checks in here are non-fatal, so a caller must assert the size of
// the result before it indexes it.
std::vector<json> ZigpyDecode(const std::vector<TDecodeRequest>& requests) {
    // The process id keeps test processes running at the same time from writing each other's file.
    // Calls within one process come one after the other and remove the file, so they can share the
    // name.
    const std::string input = std::filesystem::temp_directory_path() / ("zigpy_decode_" + std::to_string(getpid()));
    {
        // The inner block closes the stream, which flushes it. Without that the script could start
        // on a file that is still partly in the buffer.
        std::ofstream f(input);
        // A line holds a label, the kind, the cluster and the payload, for example "f0 zdo 32774
        // 2a00...". The label only numbers the request.
        for (size_t i = 0; i < requests.size(); ++i)
            f << "f" << i << " " << requests[i].Kind << " " << requests[i].Cluster << " " << Compact(requests[i].Payload)
              << "\n";
    }
    // After -c, the shell takes the next two arguments as $0 and $1, so both paths reach it as
    // data and need no escaping inside the command text. The exec replaces the shell with Python,
    // so the exit code checked below is the script's own.
    TCaptureResult r = RunCapture({"/bin/sh", "-c", "exec /usr/bin/python3 \"$0\" decode < \"$1\"", script(), input}, 120000);
    std::filesystem::remove(input);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<json> decoded;
    // Empty lines are skipped. A line that is not JSON makes json::parse throw, which ends the
    // running test as failed.
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty()) decoded.push_back(json::parse(line));
    // These must be EXPECT checks: the ASSERT forms return without a value, which does not compile
    // in a function that returns a vector.
    EXPECT_EQ(decoded.size(), requests.size()) << r.output;
    // An "error" key in a result counts as a frame that could not be read. The dump in the message
    // shows the whole object.
    for (const auto& d : decoded) EXPECT_FALSE(d.contains("error")) << d.dump();
    return decoded;
}

// The address starts zeroed, so text that cannot be parsed gives a recorded failure and does not
// leave indeterminate bytes in use.
T802154Address Address(const char* text) {
    T802154Address a{};
    EXPECT_TRUE(StrTo802154Address(text, a));
    return a;
}
// The address of device 1 in the fixture, a plain dtZigBee device. It is also what HA() uses when
// no address is given.
const T802154Address HALight = Address("0013A20040A1B2C3");
// The address of device 2, the fixture's one dtNidoraZB device. Scenes, macros and maker alarms
// are accepted from it and refused from the other two addresses.
const T802154Address Maker = Address("0013A20040000001");
// Has no row in the fixture's device table, so packets from it exercise the path for unknown
// senders.
const T802154Address Stranger = Address("0013A200400000FF");

// Builds a packet as if it had come from the device: source is the device's endpoint, destination
// the interface's. The payload may have at most 255 bytes, since its length is kept in a uint8_t,
// and it must fit the packet's raw buffer, because the copy makes no check of its own.
TZigBeePacket Packet(const T802154Address& address, uint8_t source, uint16_t cluster, uint16_t profile,
                     const std::vector<uint8_t>& payload, uint8_t destination = 1) {
    TZigBeePacket p{};
    p.Address = address;
    p.SourceEndpoint = source;
    p.DestinationEndpoint = destination;
    p.ClusterID = cluster;
    p.ProfileID = profile;
    p.PayloadLen = uint8_t(payload.size());
    std::copy(payload.begin(), payload.end(), p.RawPayload.Bytes.begin());
    return p;
}
// A packet of the HAProfileID profile, sent to endpoint 1. The source endpoint is what the
// incoming log lines show as Node and what selects the endpoint row that gets the value.
TZigBeePacket HA(uint16_t cluster, const std::vector<uint8_t>& payload, uint8_t source = 1,
                 const T802154Address& address = HALight) {
    return Packet(address, source, cluster, HAProfileID, payload);
}
// Puts two bytes in front of the data: a sequence number and the command. The sequence is fixed at
// 0x11, which is the "Sequence=17" of the expected dump lines. The destination endpoint is 0,
// which a test has to change if it wants another node in an outgoing line.
TZigBeePacket MakerPacket(uint8_t command, const std::vector<uint8_t>& data, uint8_t source = 1,
                          const T802154Address& address = Maker) {
    std::vector<uint8_t> payload{0x11, command};
    payload.insert(payload.end(), data.begin(), data.end());
    return Packet(address, source, NidoraClusterID, NidoraProfileID, payload, 0);
}

// Copies just the bytes in use out of the packet's buffer, header included, in the form
// ZigpyDecode expects.
std::vector<uint8_t> PayloadOf(const TZigBeePacket& p) { return {p.Payload()->begin(), p.Payload()->end()}; }

// The database server as the interface sees it: rows to look up and calls recorded as text.
struct TFakeData : TZigBeeDataAccess {
    // The firmware store is the real one, working in the given folder, so the OTA tests go through
    // actual image files and AppMgr.ini while the database calls below are replaced.
    explicit TFakeData(const std::string& firmwareFolder)
        : TZigBeeDataAccess(std::make_unique<TFirmwareStore>(firmwareFolder)) {}
    // Rows the test fills in and the getters hand out by copy.
    std::vector<DB_Device> Devices;
    std::vector<DB_Endpoint> Endpoints;
    std::vector<DB_Scene> Scenes;
    // Integer values by endpoint and value type, set by a test before the packet that needs them.
    // A pair that is missing reads as 0.
    std::map<std::pair<int32_t, EndpointValueType>, int64_t> Values;
    // One text a call, in the order of the calls, so comparing the list checks which values were
    // set, in what order, and that nothing else was set.
    std::vector<std::string> Calls;
    // Transactions and alarms are kept whole, not as text, because their tests check single
    // fields. They are not emptied by Stored(), so a test that loops clears them itself.
    std::vector<DB_AccessControlTransaction> Transactions;
    std::vector<DB_Alarm> Alarms;
    // The last date-time set for each endpoint. The recorded text holds just the name of the
    // value, so a test that cares about the time reads it here.
    std::map<int32_t, DB_DateTime> OffTimeouts;

    // Takes a printf format. fmt::sprintf goes by the type of the argument and not by a length in
    // the format, so a plain %d prints an int64_t in full, as in "20
    // evtDigitalPortValue=2147483649".
    template <class... A>
    void record(const char* f, A... a) {
        Calls.push_back(fmt::sprintf(f, a...));
    }
    // Both serials stay at 1, so code that compares them sees no change when a test edits the
    // rows. Rows therefore have to be in place before the first packet of a test.
    int32_t DevicesSerial() override { return 1; }
    int32_t EndpointsSerial() override { return 1; }
    std::vector<DB_Device> GetDevices() override { return Devices; }
    std::vector<DB_Endpoint> GetEndpoints() override { return Endpoints; }
    std::vector<DB_Scene> GetScenes() override { return Scenes; }
    // A missing value gives 0. The metering reports depend on that: with no multiplier set they
    // get 0, which has to count as 1 for 70000 to be stored as 70000.
    int64_t GetEndpointValueInteger(int32_t id, EndpointValueType t) override {
        auto it = Values.find({id, t});
        return it == Values.end() ? 0 : it->second;
    }
    // Records a line such as "10 evtOn=true". The setters that return a value report success, so
    // failing writes are not covered here.
    bool SetEndpointValueBoolean(int32_t id, EndpointValueType t, bool v) override {
        record("%d %s=%s", id, EnumName(t), v ? "true" : "false");
        return true;
    }
    bool SetEndpointValueInteger(int32_t id, EndpointValueType t, int64_t v) override {
        record("%d %s=%d", id, EnumName(t), v);
        return true;
    }
    // {:g} drops trailing zeros and keeps six significant digits: 10.0 is recorded as "10" and
    // -5.25 as "-5.25". Expected texts must follow that form, and differences beyond the sixth
    // digit do not show.
    bool SetEndpointValueDouble(int32_t id, EndpointValueType t, double v) override {
        record("%d %s=%s", id, EnumName(t), fmt::format("{:g}", v));
        return true;
    }
    // The text leaves the time out, since it would make the expected lines hard to read. It goes
    // into OffTimeouts instead.
    bool SetEndpointValueDateTime(int32_t id, EndpointValueType t, const DB_DateTime& v) override {
        record("%d %s", id, EnumName(t));
        OffTimeouts[id] = v;
        return true;
    }
    // The value arrives with the endpoint's multiplier already applied. Because of {:g},
    // 123456789012 is recorded as 1.23457e+11, while the log line of the same report shows all the
    // digits.
    void MeteringRegisterSimpleSummationDelivered(int32_t id, double v) override {
        record("%d summation=%s", id, fmt::format("{:g}", v));
    }
    void StoreAccessControlTransaction(const DB_AccessControlTransaction& t) override { Transactions.push_back(t); }
    void StoreAlarm(const DB_Alarm& a) override { Alarms.push_back(a); }
    void StartMacro(int32_t id) override { record("macro %d", id); }
    void StartScene(int32_t id, int32_t except) override { record("scene %d except %d", id, except); }
    // Records each call, even for an address that has a version. That a recorded version stays is
    // the rule of the real method, which ZigBeeStoreAppVersion tests.
    void StoreAppVersion(const std::string& address, const std::string& version) override {
        record("version %s %s", address, version);
    }
};

// Fields without a parameter stay zero or empty. A model is needed just where it changes the
// behaviour, as with the dimmer that has its own level curve.
DB_Device Device(int32_t id, int32_t technology, const char* address, const char* model = "") {
    DB_Device d{};
    d.DeviceID = id;
    d.Technology = technology;
    d.Address = address;
    d.DeviceModel = model;
    return d;
}
// The endpoint's number is stored as decimal text in Address, and it is what a packet's source
// endpoint has to match. The id is the database key that shows up in the recorded calls, so a
// packet from endpoint 1 of device 1 is recorded under 10.
DB_Endpoint Endpoint(int32_t id, int32_t device, int number, int32_t type = 0, uint32_t capabilities = 0,
                     const char* model = "") {
    DB_Endpoint e{};
    e.EndpointID = id;
    e.DeviceID = device;
    e.Address = std::to_string(number);
    e.EndpointType = type;
    e.Capabilities = capabilities;
    e.DeviceModel = model;
    return e;
}

// 2024-03-10 12:00:00 UTC.
const TDateTime Now(45361.5);

// Member initialisers run before the constructor's body, so the directory and the devices object
// are built over a fake that is still empty and see the rows when they read them later. Stored()
// and Lines() drain the recorders, which lets a test check one packet at a time.
class ZigBeeDevicesTest : public ::testing::Test {
protected:
    ZigBeeDevicesTest() {
        // With UTC as local time, the served time zone fields are 0 and the OTA upgrade time
        // equals the UTC time, whatever machine runs the tests. The setting holds for the whole
        // process and is not put back.
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the new TZ.
        tzset();
        // Device 3 differs from device 1 in its model, which selects another translation of the
        // level. Device 2 is the only one of the maker's type.
        fake.Devices = {Device(1, dtZigBee, "0013A20040A1B2C3"), Device(2, dtNidoraZB, "0013A20040000001"),
                        Device(3, dtZigBee, "0013A20040A1B2C4", "ZBHA-WLCM DIM")};
        // The gaps matter as much as the rows: device 1 has no endpoint 7 and device 2 no endpoint
        // 9, and tests send from both. Id 498 is twice 249, so the zone id derived from it, 498 %
        // 249 + 1, wraps round to 1.
        fake.Endpoints = {Endpoint(10, 1, 1, 0, ecOnOff), Endpoint(11, 1, 2), Endpoint(20, 2, 1, 0, ecOnOff),
                          Endpoint(21, 2, 2, 0, ecCurtainPosition), Endpoint(22, 2, 3, etAlarmController),
                          Endpoint(23, 2, 4, etIASZone), Endpoint(30, 3, 1, 0, ecOnOff, "ZBHA-WLCM DIM"),
                          Endpoint(498, 1, 5, etIASZone)};
    }

    // Returns the calls since the last Stored() and forgets them, so each check covers one step
    // and an unexpected call is reported at the step that made it.
    std::vector<std::string> Stored() {
        auto c = fake.Calls;
        fake.Calls.clear();
        return c;
    }
    // Does for log lines what Stored() does for calls. Some tests call it just to throw away what
    // earlier steps logged.
    std::vector<std::string> Lines() {
        auto l = log;
        log.clear();
        return l;
    }

    // The order of the members from here on matters. Each is built from the ones above it, and the
    // reverse order of destruction takes the devices object down before the log, the clock and the
    // data it refers to.
    TTempDataDir firmwareFolder;  // the OTA images and AppMgr.ini
    TFakeData fake{firmwareFolder.Path()};
    TDataCalls calls{"Nidora ZB", fake};
    // Moves only when a test calls Advance, so the limits on log lines can be tested without
    // waiting and without depending on the speed of the machine.
    TManualClock clock{1000};
    std::vector<std::string> log;
    // The directory's own messages are thrown away, so Lines() returns what the devices object
    // logs and nothing else.
    TDeviceDirectory directory{calls, clock, [](const std::string&) {}};
    // Answers in the order they were sent. Nothing empties the list between steps, so a test that
    // needs a fresh count clears it.
    std::vector<TZigBeePacket> sent;
    // The callbacks capture this and write into the members above, so the fixture must outlive the
    // object, which the member order ensures. NowUTC is a fixed time that does not follow the
    // clock behind Tick: advancing the clock moves the log limits but not the stored times.
    TZigBeeDevices devices{directory, calls,
                           {.Log = [this](const std::string& t) { log.push_back(t); },
                            .Send = [this](const TZigBeePacket& p) { sent.push_back(p); },
                            .Start = {},
                            .NowUTC = [] { return Now; },
                            .Tick = [this] { return clock.NowMs(); },
                            .Firmware = &fake.Firmware()}};
};

// ---- reports ----------------------------------------------------------------------------------------

TEST_F(ZigBeeDevicesTest, ReportsOfEachDataTypeBecomeEndpointValues) {
    // A case without stored calls still has to produce its log line: an unexpected attribute and
    // the battery readings are logged but set no endpoint value.
    struct TCase {
        const char* frame;
        uint16_t cluster;
        const T802154Address* address;
        std::vector<std::string> stored;
        // What the packet logged, joined with "|" when there is more than one line. The battery
        // frame holds two records and so gives two lines.
        std::string line;
    };
    const T802154Address dimmer = Address("0013A20040A1B2C4");
    // Two conversions behind the numbers: a level runs from 0 to 254, so 127 is 50 percent; a
    // measured illuminance is 10000 x log10(lux) + 1, so 40001 is 10000 lux, the value that fills
    // the scale at 255.
    const std::vector<TCase> cases = {
        {"report_onoff_bool", 0x0006, &HALight, {"10 evtOn=true"}, "REPORT_ON_OFF: Node=1; Status=ON"},
        {"report_occupancy_bitmap8", 0x0406, &HALight, {"10 evtIASZoneState=true"}, "REPORT_OCCUPANCY_STATE: Node=1; State=1"},
        {"report_level_u8", 0x0008, &HALight, {"10 evtDim=50"}, "REPORT_LEVEL: Node=1; Level=127; TranslatedTo=50"},
        // The dimmer's own curve: 127 is reached at 63 (63 x 2.03 = 127.9).
        {"report_level_u8", 0x0008, &dimmer, {"30 evtDim=63"}, "REPORT_LEVEL: Node=1; Level=127; TranslatedTo=63"},
        {"report_illuminance_u16", 0x0400, &HALight, {"10 evtLightLevel=255"},
         "REPORT_MEASURED_ILLUMINANCE: Node=1; Type=33; MEASURED_VALUE=40001 (10000 lux = 100%)"},
        {"report_temperature_i16", 0x0402, &HALight, {"10 evtMeasuredTemperatureC=-5.25"},
         "REPORT_MEASURED_TEMP: Node=1; MEASURED_VALUE=-5.25"},
        {"report_humidity_i16", 0x0405, &HALight, {"10 evtHumidityPercentage=45.5"},
         "REPORT_MEASURED_HUMIDITY: Node=1; MEASURED_VALUE=45.50"},
        {"report_metering_u24", 0x0702, &HALight, {"10 summation=70000"},
         "REPORT_SIMPLE_METERING_CURRENT_SUMATION_DELIVERED: Node=1; VALUE=70000 units"},
        {"report_metering_u48", 0x0702, &HALight, {"10 summation=1.23457e+11"},
         "REPORT_SIMPLE_METERING_CURRENT_SUMATION_DELIVERED: Node=1; VALUE=123456789012 units"},
        {"report_string", 0x0000, &HALight, {}, "UNEXPECTED REPORT: Node=1; Profile=0x0104, Cluster=0000; AttributeID=0x0005;"},
        {"report_two_records", 0x0001, &HALight, {},
         "REPORT_BATTERY_VOLTAGE: Node=1; Voltage=2.9|REPORT_BATTERY_LEVEL: Node=1; Level=75%"},
    };
    // Calls and lines are drained in each round, so a case that fails does not spoil the ones
    // after it, and the frame's name in the message tells which one it was.
    for (const auto& c : cases) {
        devices.ProcessZCLCommand(HA(c.cluster, Frame(c.frame), 1, *c.address));
        EXPECT_EQ(Stored(), c.stored) << c.frame;
        std::string lines;
        for (const auto& l : Lines()) lines += (lines.empty() ? "" : "|") + l;
        EXPECT_EQ(lines, c.line) << c.frame;
    }
}

// A local case type again, because here the frames are put together from a number and not taken
// from the script.
TEST_F(ZigBeeDevicesTest, IlluminanceAndLevelAtTheirEnds) {
    struct TCase {
        uint16_t cluster;
        uint8_t type;
        uint16_t value;
        std::string stored;
    };
    // The raw illuminance is logarithmic: 1 is 1 lux, 20001 is 100 lux and 40001 is 10000 lux. The
    // expected 90 for 20001 pins down the curve, since a scale linear in lux would give about 2
    // and one linear in the raw value about 127. Raw 0 and raw 1 both end at 0.
    const std::vector<TCase> cases = {
        {0x0400, 0x21, 1, "10 evtLightLevel=0"},   {0x0400, 0x21, 40001, "10 evtLightLevel=255"},
        {0x0400, 0x21, 0, "10 evtLightLevel=0"},   {0x0400, 0x21, 20001, "10 evtLightLevel=90"},
        {0x0008, 0x20, 254, "10 evtDim=100"},      {0x0008, 0x20, 127, "10 evtDim=50"},
        {0x0008, 0x20, 0, "10 evtDim=0"},
    };
    for (const auto& c : cases) {
        // A report built by hand: frame control, sequence number, command 0x0A, attribute 0 in two
        // bytes, the data type, then the low byte of the value. For type 0x20, a single byte, the
        // frame is complete here.
        std::vector<uint8_t> frame{0x18, 1, 0x0A, 0, 0, c.type, uint8_t(c.value)};
        // Type 0x21 is two bytes wide with the low one first: 40001 is 0x9C41 and goes out as
        // 0x41, 0x9C.
        if (c.type == 0x21) frame.push_back(uint8_t(c.value >> 8));
        devices.ProcessZCLCommand(HA(c.cluster, frame));
        EXPECT_EQ(Stored(), std::vector<std::string>{c.stored}) << c.value;
    }
}

TEST_F(ZigBeeDevicesTest, MeteringTakesTheEndpointsMultiplierAndZeroMeansOne) {
    // The two rounds send the same frame, so the difference comes from the multiplier alone: 70000
    // x 10 gives 700000. The second round also requires that the changed multiplier is looked up
    // again for the next report.
    for (auto [multiplier, stored] : {std::pair{0, "10 summation=70000"}, std::pair{10, "10 summation=700000"}}) {
        fake.Values[{10, evtMeteringMultiplier}] = multiplier;
        devices.ProcessZCLCommand(HA(0x0702, Frame("report_metering_u24")));
        EXPECT_EQ(Stored(), std::vector<std::string>{stored});
    }
}

TEST_F(ZigBeeDevicesTest, AFaultyRecordKeepsWhatCameBeforeAndRaisesTheWrappedMessage) {
    // The message itself is checked, which EXPECT_THROW cannot do, hence the try block. The
    // expected prefix is the name of the method that wraps the inner error.
    try {
        devices.ProcessZCLCommand(HA(0x0402, Frame("report_good_then_unknown")));
        // Reached when nothing was thrown. FAIL also leaves the test, so the checks below do not
        // run on a wrong state.
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "ProcessZCLCommand(): Cannot get attribute value for data type \"0x39\"");
    }
    // The record before the faulty one had already been stored when the exception came, and it is
    // not taken back. Records are thus applied one by one as they are read.
    EXPECT_EQ(Stored(), std::vector<std::string>{"10 evtMeasuredTemperatureC=21.5"});
    EXPECT_TRUE(fake.Alarms.empty());
    // Throws away the line logged for the good record, so the comparison at the end sees
    // DecodeFailed's lines alone.
    Lines();

    // Records cut off inside their header or value.
    for (const auto& frame : {std::vector<uint8_t>{0x18, 1, 0x0A, 0, 0}, std::vector<uint8_t>{0x18, 1, 0x0A, 0, 0, 0x21, 5}})
        EXPECT_THROW(devices.ProcessZCLCommand(HA(0x0402, frame)), Exception);
    // The first frame ends after the attribute id, the second has one byte of a two-byte value.
    // Neither may store a value made from what happens to be there.
    EXPECT_TRUE(Stored().empty());

    // The interface logs it once a second per device.
    devices.DecodeFailed(HALight, "first");
    // Held back: same device, and the clock has not moved since "first".
    devices.DecodeFailed(HALight, "second");
    // Logged although the time is the same, because the limit is kept for each address separately.
    devices.DecodeFailed(Maker, "other device");
    // One full second is enough for the next line of the same device, so the limit ends at 1000 ms
    // and not just after it.
    clock.Advance(1000);
    devices.DecodeFailed(HALight, "third");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"packet from 0013A20040A1B2C3 dropped: first",
                                                 "packet from 0013A20040000001 dropped: other device",
                                                 "packet from 0013A20040A1B2C3 dropped: third"}));
}

// A network member that sends malformed payloads under ever new addresses: a few lines a period of
// all such lines together, then one that counts those held back.
TEST_F(ZigBeeDevicesTest, PayloadErrorsOfAllDevicesAreLoggedAFewTimesAPeriodWithTheirCount) {
    // Empties the log so that the count after the loop is exact.
    Lines();
    // The counter is spread over the last two address bytes, giving 1000 different senders: 999
    // becomes 0x03, 0xE7. Each sender is new, so a limit kept by address would hold nothing back
    // and the shared one has to do it.
    for (int i = 0; i < 1000; ++i) {
        T802154Address address = HALight;
        address[6] = uint8_t(i >> 8);
        address[7] = uint8_t(i);
        devices.DecodeFailed(address, "ProcessZCLCommand(): cut short");
        // The payload stops before its command byte, so the dump fails as well. Each round
        // therefore makes two errors, 2000 in all, and both ways of reporting draw on the same
        // allowance.
        devices.DumpZCLPacket(0, HA(0x0004, {0x09, 0x42}, 1, address));
    }
    // Uses the class's constant, so a change of the allowance does not break this line. The count
    // of 1991 further down does depend on it and would have to be changed too.
    EXPECT_EQ(Lines().size(), size_t(TZigBeeDevices::DecodeLogBurst));
    // Moves to the end of the period. The next error is logged again and carries the number of
    // errors since the last line that came out.
    clock.Advance(TZigBeeDevices::DecodeLogMs);
    devices.DecodeFailed(Maker, "late");
    EXPECT_EQ(Lines(), std::vector<std::string>{"packet from 0013A20040000001 dropped: late (1991 times since the last "
                                                "report)"});
}

TEST_F(ZigBeeDevicesTest, ReportsOfUnknownDevicesAndOtherProfilesChangeNothing) {
    // No device row for this address: the report is dropped without a value, a log line or an
    // exception.
    devices.ProcessZCLCommand(HA(0x0006, Frame("report_onoff_bool"), 1, Stranger));
    devices.ProcessZCLCommand(HA(0x0006, Frame("report_onoff_bool"), 7));  // no endpoint 7
    // Known device, endpoint and cluster, but another profile. The profile alone is enough to have
    // the report ignored.
    devices.ProcessZCLCommand(Packet(HALight, 1, 0x0006, 0xC05E, Frame("report_onoff_bool")));
    EXPECT_TRUE(Stored().empty());
    EXPECT_TRUE(Lines().empty());
}

// ---- the Time server ----------------------------------------------------------------------------------

TEST_F(ZigBeeDevicesTest, TimeAttributesAreServedAndZigpyReadsThem) {
    // The requests come from endpoint 3, which has no row in the table. The time is served all the
    // same, unlike reports, which need a known endpoint.
    devices.ProcessZCLCommand(HA(0x000A, Frame("read_time_all"), 3));
    devices.ProcessZCLCommand(HA(0x000A, Frame("read_time_0_and_7"), 3));
    devices.ProcessZCLCommand(HA(0x000A, Frame("read_time_60_repeated"), 3));
    // The same read as before, sent to cluster 0x0000. It shows that a read of a cluster with
    // nothing to serve still gets an answer, one without records.
    devices.ProcessZCLCommand(HA(0x0000, Frame("read_time_0_and_7"), 3));
    ASSERT_EQ(sent.size(), 4u);
    // An answer goes back along the request's path with the endpoints swapped: the request went
    // from 3 to 1, the answer goes from 1 to 3.
    for (const auto& p : sent) {
        EXPECT_EQ(p.Address, HALight);
        EXPECT_EQ(p.SourceEndpoint, 1);
        EXPECT_EQ(p.DestinationEndpoint, 3);
        EXPECT_EQ(p.ProfileID, HAProfileID);
        // The limit that cuts the answer to the request with 60 attributes. A longer payload than
        // this must not be handed to Send.
        EXPECT_LE(p.PayloadLen, 145);
    }
    const auto decoded = ZigpyDecode({{"zcl-general", 0x000A, PayloadOf(sent[0])},
                                      {"zcl-general", 0x000A, PayloadOf(sent[1])},
                                      {"zcl-general", 0x000A, PayloadOf(sent[2])},
                                      {"zcl-general", 0x0000, PayloadOf(sent[3])}});
    ASSERT_EQ(decoded.size(), 4u);
    // 0x08 marks a profile-wide command sent from server to client. With the wrong direction bit
    // the device would not match the answer to its request.
    EXPECT_EQ(decoded[0]["frame_control"], 0x08);
    // The request's transaction number, copied into the answer so that the device can pair the
    // two.
    EXPECT_EQ(decoded[0]["tsn"], 0x2A);
    EXPECT_EQ(decoded[0]["command"], 0x01);
    const json records = decoded[0]["fields"]["status_records"];
    // An ASSERT, since the loop below indexes six records.
    ASSERT_EQ(records.size(), 6u);
    // 2024-03-10 12:00:00 is 763 387 200 s after 2000-01-01.
    const std::vector<std::pair<int, int>> types = {{0xE2, 763387200}, {0x18, 1}, {0x2B, 0}, {0x23, 0}, {0x23, 0}, {0x2B, 0}};
    // Attribute i is expected at position i, so the records must come in the order they were asked
    // for. Besides the value, the data type is checked, because the device reads the value's width
    // from it.
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(records[i]["attrid"], i);
        EXPECT_EQ(records[i]["status"], 0);
        EXPECT_EQ(records[i]["value"]["type"], types[i].first) << i;
        EXPECT_EQ(records[i]["value"]["value"], types[i].second) << i;
    }
    // Checks the raw bytes apart from zigpy's reading. The value starts at 7: three header bytes,
    // two for the attribute id, one for the status and one for the type. 763387200 is 0x2D805D40.
    const auto first = PayloadOf(sent[0]);
    EXPECT_EQ(Hex(std::vector<uint8_t>(first.begin() + 7, first.begin() + 11)),
              Hex(std::vector<uint8_t>{0x40, 0x5D, 0x80, 0x2D}));  // 763387200 least significant first
    // Attribute 7 is not served and is left out of the answer, without a record that carries an
    // error status.
    EXPECT_EQ(decoded[1]["fields"]["status_records"].size(), 1u);
    // (145 - 3) / 8 is 17 in whole numbers, so 17 records go out, 139 bytes with the header. The
    // attributes that do not fit are dropped and no second packet follows.
    EXPECT_EQ(decoded[2]["fields"]["status_records"].size(), (145u - 3) / 8);  // 8 bytes a record
    EXPECT_EQ(decoded[3]["fields"]["status_records"].size(), 0u);
}

// ---- device objects --------------------------------------------------------------------------------------

TEST_F(ZigBeeDevicesTest, MatchDescriptorRequestsForOTAAndTimeAreAnswered) {
    // Device object messages go from endpoint 0 to endpoint 0, unlike the cluster commands of the
    // other tests.
    devices.ProcessZDOCommand(Packet(HALight, 0, ZDO_Match_Desc_req, ZDOProfileID, Frame("zdo_match_desc_ota"), 0));
    devices.ProcessZDOCommand(
        Packet(HALight, 0, ZDO_Match_Desc_req, ZDOProfileID, Frame("zdo_match_desc_time_and_other"), 0));
    devices.ProcessZDOCommand(Packet(HALight, 0, ZDO_Device_annce, ZDOProfileID, Frame("zdo_device_annce"), 0));
    // This message and the announcement before it are taken without an answer and without a log
    // line, which the count of sent packets and the list of lines below both check.
    devices.ProcessZDOCommand(Packet(HALight, 0, ZDO_Simple_Desc_rsp, ZDOProfileID, Frame("zdo_simple_desc_rsp"), 0));
    ASSERT_EQ(sent.size(), 2u);
    // The two answers are addressed differently: the one for OTA goes to the broadcast address,
    // the one for the time to the device that asked.
    EXPECT_EQ(sent[0].Address, ZigBeeBroadcastAddress);
    EXPECT_EQ(sent[1].Address, HALight);
    for (const auto& p : sent) {
        // The request's cluster 0x0006 with the top bit set, as device object responses are
        // numbered.
        EXPECT_EQ(p.ClusterID, 0x8006);
        EXPECT_EQ(p.ProfileID, 0);
        EXPECT_EQ(p.SourceEndpoint, 0);
        const auto d = ZigpyDecode({{"zdo", 0x8006, PayloadOf(p)}});
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0]["tsn"], 0x2A);
        EXPECT_EQ(d[0]["fields"]["Status"], 0);
        EXPECT_EQ(d[0]["fields"]["NWKAddrOfInterest"], 0);
        // The list names endpoint 1, the one the interface serves from. It is also the source
        // endpoint of the time and OTA answers.
        EXPECT_EQ(d[0]["fields"]["MatchList"], json::array({1}));
    }
    // The second request names two clusters and each gets its own line. 0x0006 is logged as asked
    // for, but no answer follows because it is not one the interface offers.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "Match descriptor request received for profile cluster 0x0019",
                           "Match descriptor response sent for OTA cluster.",
                           "Match descriptor request received for profile cluster 0x0006",
                           "Match descriptor request received for profile cluster 0x000A",
                           "Match descriptor response sent for TIME cluster."}));
    // A cluster count beyond the payload: the clusters before are answered, then it raises.
    sent.clear();
    // The payload announces three clusters and carries one, 0x000A. The answer for that one is
    // sent before the read of the second runs past the end and raises.
    EXPECT_THROW(devices.ProcessZDOCommand(Packet(HALight, 0, ZDO_Match_Desc_req, ZDOProfileID,
                                                  {0x2A, 0, 0, 4, 1, 3, 0x0A, 0x00}, 0)),
                 Exception);
    EXPECT_EQ(sent.size(), 1u);
}

// ---- door locks and IAS zones ------------------------------------------------------------------------------

TEST_F(ZigBeeDevicesTest, EveryDoorLockEventCode) {
    using T = AccessControlAccessType;
    using S = AccessControlAccessSubtype;
    // What an event code should be stored as. The subtype has two forms, one for an event that
    // names a user and one for an event that does not.
    struct TExpect {
        T type;
        S byUser, byNobody;
    };
    // Codes that are not listed, 0, 3 to 6 and 15, must store nothing. Codes 1 and 2 are the ones
    // where the user decides: with user 3 the lock was worked at the keypad, with no user
    // remotely. For the others both subtypes are the same.
    const std::map<int, TExpect> stored = {
        {1, {T::actClose, S::acsKeypad, S::acsRemote}},      {2, {T::actOpenEntry, S::acsKeypad, S::acsRemote}},
        {7, {T::actClose, S::acsKeypad, S::acsKeypad}},      {8, {T::actClose, S::acsManual, S::acsManual}},
        {9, {T::actOpenEntry, S::acsManual, S::acsManual}},  {10, {T::actClose, S::acsTimeout, S::acsTimeout}},
        {11, {T::actClose, S::acsTimeout, S::acsTimeout}},   {12, {T::actOpenEntry, S::acsTimeout, S::acsTimeout}},
        {13, {T::actClose, S::acsManual, S::acsManual}},     {14, {T::actOpenEntry, S::acsManual, S::acsManual}},
    };
    for (int code = 0; code < 16; ++code)
        for (int user : {0, 3, 0xFFFF}) {
            // Emptied for each event, so that exactly one transaction can be required below.
            fake.Transactions.clear();
            devices.ProcessZCLCommand(HA(0x0101, Frame(fmt::sprintf("lock_event_%d_%d", code, user)), 2));
            auto it = stored.find(code);
            // For a code that is not in the table the test is that nothing was stored. There is no
            // transaction to look at, so the rest of the round is skipped.
            if (it == stored.end()) {
                EXPECT_TRUE(fake.Transactions.empty()) << code;
                continue;
            }
            ASSERT_EQ(fake.Transactions.size(), 1u) << code << " " << user;
            const auto& t = fake.Transactions[0];
            EXPECT_EQ(t.EndpointID, 11);
            EXPECT_EQ(t.AccessControlID, 0);
            // Users 0 and 0xFFFF both stand for nobody and are stored as 0. Only 3 is kept as a
            // real user.
            EXPECT_EQ(t.UserID, user == 3 ? 3 : 0);
            EXPECT_EQ(t.AccessType, it->second.type) << code;
            EXPECT_EQ(t.AccessSubtype, user == 3 ? it->second.byUser : it->second.byNobody) << code << " " << user;
            // The stored time is the interface's NowUTC. Noon is exactly half a day, which a
            // double holds without rounding, so an exact comparison works after the conversion
            // there and back.
            EXPECT_EQ(DBDateTimeToDateTime(t.UTCDateTime).Value, Now.Value);
        }
    // The PIN's length shows in the log, never its digits.
    devices.DumpZCLPacket(0, HA(0x0101, Frame("lock_event_2_3"), 2));
    // Just the last line is compared, because the events processed above may have logged lines of
    // their own. PIN=4 is the number of digits.
    EXPECT_EQ(Lines().back(),
              "[IN] from address 0013A20040A1B2C3: DOORLOCK_OPERATION_EVENT_NOTIFICATION: Node=2; "
              "OperationEventCode=0x02, UserID=3, PIN=4");
}

TEST_F(ZigBeeDevicesTest, IASZoneAlarmsClearAfterFiveSecondsOnlyWithoutRestoreReports) {
    // A zone that does not report the end of an alarm would stay in alarm for good, so a second
    // call sets the time at which it is to be cleared.
    devices.ProcessZCLCommand(HA(0x0500, Frame("ias_alarm"), 5));
    EXPECT_EQ(Stored(), (std::vector<std::string>{"498 evtIASZoneState=true", "498 evtOffTimeout"}));
    // Times count in days, so five seconds are 5.0 / 86400. The tolerance is one millisecond in
    // the same unit, since neither the fraction nor the stored form has to be exact.
    EXPECT_NEAR(DBDateTimeToDateTime(fake.OffTimeouts[498]).Value, Now.Value + 5.0 / 86400, 1e-3 / 86400);
    // This zone says that it will report the end itself. No timeout is set, as that would clear an
    // alarm that is still going on.
    devices.ProcessZCLCommand(HA(0x0500, Frame("ias_alarm_restore"), 5));
    EXPECT_EQ(Stored(), (std::vector<std::string>{"498 evtIASZoneState=true"}));
    devices.ProcessZCLCommand(HA(0x0500, Frame("ias_clear"), 5));
    EXPECT_EQ(Stored(), (std::vector<std::string>{"498 evtIASZoneState=false"}));

    devices.ProcessZCLCommand(HA(0x0500, Frame("ias_enroll_request"), 5));
    ASSERT_EQ(sent.size(), 1u);
    // The enroll answer swaps the endpoints: the request came from 5, the zone's own endpoint.
    EXPECT_EQ(sent[0].SourceEndpoint, 1);
    EXPECT_EQ(sent[0].DestinationEndpoint, 5);
    // Read as "zcl-server" because the answer goes to the zone's server side. The OTA answers
    // further down are the opposite case and are read as "zcl-client".
    const auto d = ZigpyDecode({{"zcl-server", 0x0500, PayloadOf(sent[0])}});
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0]["tsn"], 0x2A);
    EXPECT_EQ(d[0]["command"], 0);
    EXPECT_EQ(d[0]["fields"]["enroll_response_code"], 0);
    // The zone id is one byte, so the endpoint id is folded into 1 to 249. For 498 the remainder
    // is 0 and the result 1. Two endpoints whose ids differ by a multiple of 249 get the same zone
    // id.
    EXPECT_EQ(d[0]["fields"]["zone_id"], 498 % 249 + 1);
}

// ---- OTA -----------------------------------------------------------------------------------------------------

class ZigBeeOTATest : public ZigBeeDevicesTest {
protected:
    // Another name for the fixture's folder. It is the same directory the firmware store was built
    // on, so files written here are the ones the store finds.
    TTempDataDir& folder = firmwareFolder;
};

TEST_F(ZigBeeOTATest, AnOfferedImageIsServedInBlocksAndTheUpgradeEndsAtOnce) {
    // A header with manufacturer 0x1234, image type 0xABCD and file version 0x05060708, then data.
    std::vector<uint8_t> image = {0x1E, 0xF1, 0xEE, 0x0B, 0x00, 0x01, 0x38, 0x00, 0x00, 0x00,
                                  0x34, 0x12, 0xCD, 0xAB, 0x08, 0x07, 0x06, 0x05};
    // Fills the image up to 300 bytes. Steps of 7 give bytes that repeat only after 256, so a
    // block read from a wrong offset would not match by chance.
    for (int i = 0; image.size() < 300; ++i) image.push_back(uint8_t(i * 7));
    // The manufacturer and image type in the file name are the ones in the header, in hex. The
    // stream is a temporary that is closed at the end of the statement, so the file is complete
    // before the first query.
    std::ofstream(folder.Path() + "Zigbee.OTA.1234-ABCD.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));

    // The first query is not answered, but it leaves the device's ProductID in AppMgr.ini, which
    // the block below reads. It has to come before the forced one.
    devices.ProcessZCLCommand(HA(0x0019, Frame("ota_query_next_image"), 2));
    EXPECT_TRUE(sent.empty()) << "not forced";
    {
        // The inner block ends the ini object's life before the next query goes to the same file
        // through the firmware store.
        TIniFile ini(folder.Path() + "AppMgr.ini");
        EXPECT_EQ(ini.ReadString("Machine.0013A20040A1B2C3", "ProductID", ""), "1234-ABCD");
        // This single entry is what makes the second query, the same frame as the first, get an
        // answer.
        ini.WriteString("Machine.0013A20040A1B2C3", "Force", "1");
    }
    // Of the five messages from here, the query, the block request and the successful upgrade end
    // are answered. The failed upgrade end and the query of an unknown device are not, hence three
    // packets.
    devices.ProcessZCLCommand(HA(0x0019, Frame("ota_query_next_image"), 2));
    devices.ProcessZCLCommand(HA(0x0019, Frame("ota_image_block"), 2));
    devices.ProcessZCLCommand(HA(0x0019, Frame("ota_upgrade_end"), 2));
    devices.ProcessZCLCommand(HA(0x0019, Frame("ota_upgrade_end_failed"), 2));
    devices.ProcessZCLCommand(HA(0x0019, Frame("ota_query_next_image"), 2, Stranger));
    ASSERT_EQ(sent.size(), 3u);
    std::vector<TDecodeRequest> requests;
    for (const auto& p : sent) {
        EXPECT_EQ(p.SourceEndpoint, 1);
        EXPECT_EQ(p.DestinationEndpoint, 2);
        EXPECT_EQ(p.ClusterID, 0x0019);
        requests.push_back({"zcl-client", 0x0019, PayloadOf(p)});
    }
    const auto d = ZigpyDecode(requests);
    ASSERT_EQ(d.size(), 3u);
    // 0x09 marks a cluster command sent from server to client, in contrast to the 0x08 of the
    // profile-wide answers of the Time server.
    EXPECT_EQ(d[0]["frame_control"], 0x09);
    EXPECT_EQ(d[0]["command"], 0x02);
    EXPECT_EQ(d[0]["fields"]["status"], 0);
    EXPECT_EQ(d[0]["fields"]["manufacturer_code"], 0x1234);
    EXPECT_EQ(d[0]["fields"]["image_type"], 0xABCD);
    EXPECT_EQ(d[0]["fields"]["file_version"], 0x05060708);
    // The size of the whole file with its header, which tells the device how far to ask for
    // blocks.
    EXPECT_EQ(d[0]["fields"]["image_size"], 300);
    EXPECT_EQ(d[1]["command"], 0x05);
    // The offset the device asked for, returned unchanged so that it can put the block in its
    // place.
    EXPECT_EQ(d[1]["fields"]["file_offset"], 128);
    EXPECT_EQ(d[1]["fields"]["file_version"], 0x05060708);
    // The block holds the 64 bytes from 128 up to but not including 192, taken from the file as it
    // is.
    EXPECT_EQ(d[1]["fields"]["image_data"], Compact(std::vector<uint8_t>(image.begin() + 128, image.begin() + 192)));
    EXPECT_EQ(d[2]["command"], 0x07);
    // Equal times tell the device to upgrade now. A later upgrade time would make it wait for the
    // difference.
    EXPECT_EQ(d[2]["fields"]["current_time"], d[2]["fields"]["upgrade_time"]);
    EXPECT_EQ(d[2]["fields"]["current_time"], 1710072000);  // 2024-03-10 12:00:00 since 1970 (local time is UTC here)
}

TEST_F(ZigBeeOTATest, NoImageMeansNoAnswer) {
    // With an empty folder neither a block request nor a query is answered, and neither raises.
    devices.ProcessZCLCommand(HA(0x0019, Frame("ota_image_block"), 2));
    devices.ProcessZCLCommand(HA(0x0019, Frame("ota_query_next_image"), 2));
    EXPECT_TRUE(sent.empty());
}

// ---- the maker's profile ---------------------------------------------------------------------------------

TEST_F(ZigBeeDevicesTest, MakerReportsBecomeEndpointValues) {
    // The node is the source endpoint of the packet and selects the row: 1 is endpoint 20 and 2 is
    // endpoint 21.
    struct TCase {
        uint8_t command;
        std::vector<uint8_t> data;
        uint8_t node;
        std::vector<std::string> stored;
    };
    namespace n = nidorazb;
    // The maker sends its numbers with the high byte first. A temperature is in tenths, raised by
    // 100 degrees: 0x044C is 1100, so 110 - 100 = 10, and 0 is -100. The same reading with a first
    // byte of 2 stores 0. The old report is one signed byte, 0xFB for -5. For the colour light the
    // last byte is the level, so 30 is stored and the 10 and 20 before it are not.
    const std::vector<TCase> cases = {
        {n::TEMPERATURE_REPORT, {1, 0x04, 0x4C}, 1, {"20 evtMeasuredTemperatureC=10"}},
        {n::TEMPERATURE_REPORT, {2, 0x04, 0x4C}, 1, {"20 evtMeasuredTemperatureC=0"}},
        {n::TEMPERATURE_REPORT, {1, 0x00, 0x00}, 1, {"20 evtMeasuredTemperatureC=-100"}},
        {n::TEMPERATURE_REPORT_OLD, {0xFB}, 1, {"20 evtMeasuredTemperatureC=-5"}},
        {n::DIGITAL_INPUT_STATUS, {0x80, 0, 0, 1}, 1, {"20 evtDigitalPortValue=2147483649"}},
        {n::LIGHT_INTENSITY, {200}, 1, {"20 evtLightLevel=200"}},
        {n::LIGHT_STATUS, {1, 40}, 1, {"20 evtOn=true", "20 evtDim=40"}},
        {n::COLOR_LIGHT_STATUS, {0, 10, 20, 30}, 1, {"20 evtOn=false", "20 evtDim=30"}},
        {n::CURTAIN_STATUS, {3, 70}, 2, {"21 evtOn=true", "21 evtPosition=70"}},
        {n::CURTAIN_STATUS, {0, 0}, 2, {"21 evtOn=false", "21 evtPosition=0"}},
        {n::LIGHT_STATUS, {1, 40}, 9, {}},  // no such endpoint
        {n::KEEP_ALIVE, {}, 1, {}},
    };
    // An unknown node and a keep-alive are both expected to leave an empty list, without raising.
    for (const auto& c : cases) {
        devices.ProcessNidoraPacket(MakerPacket(c.command, c.data, c.node));
        EXPECT_EQ(Stored(), c.stored) << int(c.command);
    }
}

TEST_F(ZigBeeDevicesTest, TruncatedMakerCommandsChangeNothing) {
    namespace n = nidorazb;
    // Each entry is at least one byte short of what its command needs. They are sent from endpoint
    // 1, which exists, so it is the length and not a missing endpoint that stops them.
    const std::vector<std::pair<uint8_t, std::vector<uint8_t>>> cases = {
        {n::TEMPERATURE_REPORT, {1, 0x04}}, {n::DIGITAL_INPUT_STATUS, {1, 2, 3}}, {n::LIGHT_STATUS, {1}},
        {n::COLOR_LIGHT_STATUS, {1, 2, 3}}, {n::CURTAIN_STATUS, {}},             {n::ALARM, {5}},
        {n::ACTIVATE_MACRO, {1}},           {n::ALARM_CONTROLLER, {1, 2}},       {n::LIGHT_INTENSITY, {}},
    };
    for (const auto& [command, data] : cases) {
        // The text is checked as well: it must begin with the number of the command that failed,
        // which is what the log has to go by.
        try {
            devices.ProcessNidoraPacket(MakerPacket(command, data));
            // ADD_FAILURE does not leave the test, so the remaining commands are still tried.
            ADD_FAILURE() << "no exception for " << int(command);
        } catch (const Exception& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(fmt::sprintf("ProcessNidoraPacket(%d): ", command))) << e.what();
        }
    }
    // Checked once after the loop: a command that raised must not have stored a part of its data
    // first.
    EXPECT_TRUE(Stored().empty());
    EXPECT_TRUE(fake.Alarms.empty());
}

TEST_F(ZigBeeDevicesTest, MakerAlarmsBySubtypeAndWhatTheDeviceHas) {
    // For a case with raised set to false the expected subtype, severity and ids are not looked
    // at.
    struct TCase {
        uint8_t alarm, node;
        const T802154Address* address;
        int32_t subType;
        AlarmSeverity severity;
        int32_t device, endpoint;
        bool raised;
    };
    // Alarms 5 and 8 become subtypes 105 and 108, while 200 and 255 are kept as they are. Node 9
    // has no endpoint row, so that alarm is still raised, with the device's id and endpoint 0.
    const std::vector<TCase> cases = {
        {5, 1, &Maker, 105, AlarmSeverity::asError, 2, 20, true},
        {200, 2, &Maker, 200, AlarmSeverity::asInformation, 2, 21, true},
        {8, 9, &Maker, 108, AlarmSeverity::asWarning, 2, 0, true},  // the device only
        {255, 1, &Maker, 255, AlarmSeverity::asWarning, 2, 20, true},
        {1, 1, &Stranger, 0, AlarmSeverity::asInformation, 0, 0, false},
        {1, 1, &HALight, 0, AlarmSeverity::asInformation, 0, 0, false},  // not a maker device
    };
    for (const auto& c : cases) {
        fake.Alarms.clear();
        std::vector<uint8_t> data{c.alarm, c.node};
        // Pads the data with text behind the alarm and node bytes. The empty Details expected
        // below shows that this text is not taken into the alarm.
        data.resize(32, 'x');
        devices.ProcessNidoraPacket(MakerPacket(nidorazb::ALARM, data, 1, *c.address));
        // The count is checked in both cases, and fatally, because the next lines read the first
        // alarm.
        ASSERT_EQ(fake.Alarms.size(), c.raised ? 1u : 0u) << int(c.alarm);
        if (!c.raised) continue;
        const DB_Alarm& a = fake.Alarms[0];
        EXPECT_EQ(a.AlarmSource, AlarmSource::asDevice);
        EXPECT_EQ(a.AlarmSubType, c.subType);
        EXPECT_EQ(a.Severity, c.severity) << int(c.alarm);
        EXPECT_EQ(a.DeviceID, c.device);
        EXPECT_EQ(a.EndpointID, c.endpoint);
        EXPECT_EQ(a.Details, "");
    }
}

TEST_F(ZigBeeDevicesTest, ScenesAndMacrosStartOnlyFromTheMakersKnownDevices) {
    DB_Scene scene{};
    // The packet carries the scene's NidoraAddress and not its id: 5 in the packet has to start
    // scene 261.
    scene.SceneID = 261;
    scene.NidoraAddress = 5;
    fake.Scenes = {scene};
    devices.ProcessNidoraPacket(MakerPacket(nidorazb::ACTIVATE_SCENE, {5}));
    devices.ProcessNidoraPacket(MakerPacket(nidorazb::ACTIVATE_SCENE, {6}));                // no such scene
    devices.ProcessNidoraPacket(MakerPacket(nidorazb::ACTIVATE_SCENE, {5}, 1, Stranger));  // not ours
    devices.ProcessNidoraPacket(MakerPacket(nidorazb::ACTIVATE_SCENE, {5}, 1, HALight));   // not the maker's
    // The macro's id is two bytes with the high one first: 0x01, 0x02 is 258.
    devices.ProcessNidoraPacket(MakerPacket(nidorazb::ACTIVATE_MACRO, {0x01, 0x02}));
    devices.ProcessNidoraPacket(MakerPacket(nidorazb::ACTIVATE_MACRO, {0x01, 0x02}, 1, Stranger));
    EXPECT_EQ(Stored(), (std::vector<std::string>{"scene 261 except 4", "macro 258"}));
}

TEST_F(ZigBeeDevicesTest, AlarmControllerPartitionsAndZones) {
    // The packets name a partition or zone by its number and not by an endpoint. These values tie
    // partition 3 to endpoint 22 and zone 7 to endpoint 23, although all the packets come from
    // endpoint 1.
    fake.Values[{22, evtAlarmPartitionNumber}] = 3;
    fake.Values[{23, evtIASZoneNumber}] = 7;
    namespace n = nidorazb;
    devices.ProcessNidoraPacket(MakerPacket(n::ALARM_CONTROLLER, {n::AC_COMMAND_PARTITION_STATUS, 3, 2}));
    // No endpoint has partition 4, so nothing is stored. Unlike the unknown zone 8 two packets on,
    // it leaves no log line either.
    devices.ProcessNidoraPacket(MakerPacket(n::ALARM_CONTROLLER, {n::AC_COMMAND_PARTITION_STATUS, 4, 2}));
    devices.ProcessNidoraPacket(MakerPacket(n::ALARM_CONTROLLER, {n::AC_COMMAND_ZONE_STATUS, 7, 2}));
    devices.ProcessNidoraPacket(MakerPacket(n::ALARM_CONTROLLER, {n::AC_COMMAND_ZONE_STATUS, 8, 1}));
    devices.ProcessNidoraPacket(MakerPacket(n::ALARM_CONTROLLER, {n::AC_COMMAND_PARTITION_ARM_AWAY, 3}));
    // A partition's state is stored as the number received, a zone's as a boolean, so zone status
    // 2 becomes true. The arm command at the end stores nothing.
    EXPECT_EQ(Stored(), (std::vector<std::string>{"22 evtAlarmPartitionState=2", "23 evtIASZoneState=true"}));
    EXPECT_EQ(Lines(), std::vector<std::string>{"Ignored zone status: zone not defined as endpoint."});
}

TEST_F(ZigBeeDevicesTest, VersionsAreRecordedFromTheDumpCutAndCleaned) {
    auto text = [](std::string s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    // Versions are recorded while a packet is dumped, not while it is processed. If the dump were
    // left out for an incoming packet, its version would be lost.
    devices.DumpNidoraPacket(0, MakerPacket(nidorazb::VERSION, text("2.1.7")));
    auto join = text("1.0\r\nX");
    // In a join packet the subcommand comes before the version, so it is put in front of the text.
    join.insert(join.begin(), nidorazb::join::ENUMERATE_RESPONSE);
    // The zero ends the version. The Z after it must not appear in what is recorded.
    join.push_back(0);
    join.push_back('Z');
    devices.DumpNidoraPacket(0, MakerPacket(nidorazb::JOIN, join));
    // 103 characters, three more than are kept.
    devices.DumpNidoraPacket(0, MakerPacket(nidorazb::VERSION, std::vector<uint8_t>(103, 'v')));
    const auto stored = Stored();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0], "version 0013A20040000001 2.1.7");
    // The carriage return and the line feed each become a question mark, so a device cannot put a
    // line break into the stored version.
    EXPECT_EQ(stored[1], "version 0013A20040000001 1.0??X");
    EXPECT_EQ(stored[2], "version 0013A20040000001 " + std::string(100, 'v'));
    const auto lines = Lines();
    EXPECT_EQ(lines[0], "[IN] from Address=0013A20040000001; Sequence=17: VERSION: Version=2.1.7");
    EXPECT_EQ(lines[1], "[IN] from Address=0013A20040000001; Sequence=17: JOIN: SubCommand=ENUMERATE_RESPONSE");
}

TEST(ZigBeeStoreAppVersion, AVersionAlreadyRecordedStays) {
    TTempDataDir folder;
    // The real data access over the real store, in place of the fake, since the rule under test
    // lies in its StoreAppVersion.
    TZigBeeDataAccess data(std::make_unique<TFirmwareStore>(folder.Path()));
    data.StoreAppVersion("0013A20040000001", "1.0");
    data.StoreAppVersion("0013A20040000001", "2.0");
    EXPECT_EQ(TIniFile(folder.Path() + "AppMgr.ini").ReadString("Machine.0013A20040000001", "AppVersion", ""), "1.0");
}

// ---- log lines ------------------------------------------------------------------------------------------------

TEST(ZigBeeLogLines, EveryText) {
    // One table for both packet kinds, so some fields go unused: a maker case ignores the cluster,
    // and a ZCL case ignores the command, which is already in its payload.
    struct TCase {
        bool maker;
        // 0 is a packet from the device, 1 one to the device. It decides which endpoint the text
        // shows as Node and, for clusters where the same number means two things, which command it
        // is.
        int direction;
        uint16_t cluster;
        std::vector<uint8_t> payload;  // maker: data after the sequence number and command
        uint8_t command;
        std::string text;  // "" = no line
    };
    namespace n = nidorazb;
    // Node is 4 in incoming cases and 9 in outgoing ones, the endpoints set in the loop below.
    // Some of the sums: signal byte 67 is shown as -67dB, intensity 128 of 255 as 50%, timeout
    // 0x01, 0x2C as 300. In the date {24, 3, 10, 1, 7, 5, 9} the fourth byte does not appear in
    // the text. A text ends at a zero byte, and a line feed in it is shown as a question mark.
    const std::vector<TCase> cases = {
        // Profile-wide.
        {false, 0, 0x0006, {0x00, 1, 0x00, 0, 0}, 0, "READ_ATTRIBUTES"},
        {false, 0, 0x0006, {0x18, 1, 0x01, 0, 0, 0x86}, 0, "READ_ATTRIBUTES_RESPONSE: Status=134"},
        {false, 1, 0x0006, {0x00, 1, 0x02, 0, 0, 0x20, 1}, 0, "WRITE_ATTRIBUTES"},
        {false, 0, 0x0006, {0x18, 1, 0x04, 0}, 0, "WRITE_ATTRIBUTES_RESPONSE: Status=0"},
        {false, 1, 0x0006, {0x00, 1, 0x06, 0}, 0, "CONFIGURE_REPORTING"},
        {false, 0, 0x0006, {0x18, 1, 0x07, 0x8C}, 0, "CONFIGURE_REPORTING_RESPONSE: Status=140"},
        {false, 0, 0x0006, {0x18, 1, 0x0A, 0, 0, 0x10, 1}, 0, "REPORT_ATTRIBUTES"},
        {false, 0, 0x0006, {0x18, 1, 0x0B, 0x01, 0x00}, 0, "DEFAULT RESPONSE: Node=4; Status=0"},
        {false, 0, 0x0008, {0x18, 1, 0x0B, 0x04, 0x81}, 0, "DEFAULT RESPONSE: Node=4; Status=129"},
        {false, 0, 0x0101, {0x18, 1, 0x0B, 0x04, 0x81}, 0, ""},
        {false, 0, 0x0006, {0x18, 1, 0x0D}, 0, ""},
        // Cluster-specific.
        {false, 1, 0x0004, {0x01, 1, 0x00, 0x01, 0x00, 0x00}, 0, "ADD GROUP: Node=9; GroupID=1"},
        {false, 0, 0x0004, {0x09, 1, 0x00, 0x8A, 0x01, 0x00}, 0, "ADD GROUP RESPONSE: Node=4; Status=138"},
        {false, 1, 0x0005, {0x01, 1, 0x00, 0x01, 0x00, 0x05, 0, 0, 0}, 0, "ADD SCENE: Node=9; SceneID=5"},
        {false, 0, 0x0005, {0x09, 1, 0x00, 0x00, 0x01, 0x00, 0x05}, 0, "ADD SCENE RESPONSE: Node=4; Status=0"},
        {false, 1, 0x0005, {0x01, 1, 0x03, 0x01, 0x00}, 0, "REMOVE ALL SCENES: Node=9"},
        {false, 0, 0x0005, {0x09, 1, 0x03, 0x00, 0x01, 0x00}, 0, "REMOVE ALL SCENES RESPONSE: Node=4; Status=0"},
        {false, 1, 0x0005, {0x01, 1, 0x05, 0x01, 0x00, 0x07}, 0, "RECALL SCENE: SceneID=7"},
        {false, 1, 0x0006, {0x01, 1, 0x00}, 0, "TURN OFF: Node=9"},
        {false, 1, 0x0006, {0x01, 1, 0x01}, 0, "TURN ON: Node=9"},
        {false, 1, 0x0006, {0x01, 1, 0x02}, 0, "TOGGLE: Node=9"},
        {false, 1, 0x0008, {0x01, 1, 0x00, 127, 0xFF, 0xFF}, 0, "MOVE_TO_LEVEL: Node=9; Value=127; TransitionTime=65535"},
        {false, 1, 0x0008, {0x01, 1, 0x04, 254, 10, 0}, 0, "MOVE_TO_LEVEL_ON_OFF: Node=9; Value=254; TransitionTime=10"},
        {false, 1, 0x0101, {0x01, 1, 0x00}, 0, "LOCK: Node=9"},
        {false, 0, 0x0101, {0x09, 1, 0x00, 0x01}, 0, "LOCK RESPONSE: Node=4; Status=1"},
        {false, 1, 0x0101, {0x01, 1, 0x01}, 0, "UNLOCK: Node=9"},
        {false, 0, 0x0101, {0x09, 1, 0x01, 0x00}, 0, "UNLOCK RESPONSE: Node=4; Status=0"},
        {false, 1, 0x0101, {0x01, 1, 0x05, 3, 0, 1, 2, 4, '1', '2', '3', '4'}, 0,
         "DOORLOCK_SET_PIN_CODE: Node=9; UserID=3, UserStatus=1, UserType=2"},
        {false, 0, 0x0101, {0x09, 1, 0x05, 0x00}, 0, "DOORLOCK_SET_PIN_CODE_RESPONSE: Node=4; Status=0"},
        {false, 1, 0x0101, {0x01, 1, 0x07, 3, 0}, 0, "DOORLOCK_CLEAR_PIN_CODE: Node=9; UserID=3"},
        {false, 0, 0x0101, {0x09, 1, 0x07, 0x01}, 0, "DOORLOCK_CLEAR_PIN_CODE_RESPONSE: Node=4; Status=1"},
        {false, 1, 0x0101, {0x01, 1, 0x0B, 2, 3, 0, 0x41, 8, 30, 17, 45}, 0,
         "DOORLOCK_SET_WEEKDAY_SCHEDULE: Node=9; ScheduleID=2, UserID=3, DaysMask=65, StartHour=8, StartMinute=30, "
         "EndHour=17, EndMinute=45"},
        {false, 0, 0x0101, {0x09, 1, 0x0B, 0x00}, 0, "DOORLOCK_SET_WEEKDAY_SCHEDULE_RESPONSE: Node=4; Status=0"},
        {false, 0, 0x0101, {0x09, 1, 0x20, 0, 0x0E, 0xFF, 0xFF, 0}, 0,
         "DOORLOCK_OPERATION_EVENT_NOTIFICATION: Node=4; OperationEventCode=0x0E, UserID=65535, PIN=0"},
        {false, 0, 0x0500, {0x09, 1, 0x00, 0x31, 0x00, 0, 0, 0, 0}, 0,
         "IAS_ZONE_STATUS_CHANGE_NOTIFICATION: Node=4; Status=49 (0x0031)"},
        {false, 0, 0x0500, {0x09, 1, 0x01, 0x0D, 0x00, 0x34, 0x12}, 0, "IAS_ZONE_ENROLL_REQUEST: Node=4"},
        {false, 1, 0x0500, {0x01, 1, 0x00, 0, 7}, 0, "IAS_ZONE_ENROLL_RESPONSE: Node=9; ResponseCode=0; ZoneID=7"},
        {false, 0, 0x0500, {0x09, 1, 0x1F}, 0, "IAS_ZONE_UNKNOWN_COMMAND: Node=4; Command=31 (0x1F)"},
        {false, 1, 0x0019, {0x09, 1, 0x05, 0}, 0, ""},
        // The maker's commands.
        {true, 0, 0, {}, n::ACK, "ACK"},
        {true, 0, 0, {}, n::NAK, "NAK"},
        {true, 0, 0, {}, n::JOINED, "JOINED"},
        {true, 1, 0, {}, n::REBOOT, "REBOOT"},
        {true, 1, 0, {}, n::LEAVE, "LEAVE"},
        {true, 1, 0, {}, n::GET_VERSION, "GET_VERSION"},
        {true, 1, 0, {}, n::GET_SIGNAL, "GET_SIGNAL"},
        {true, 0, 0, {}, n::KEEP_ALIVE, "KEEP_ALIVE"},
        {true, 1, 0, {}, n::ALL_LIGHTS_ON, "ALL_LIGHTS_ON"},
        {true, 1, 0, {}, n::ALL_LIGHTS_OFF, "ALL_LIGHTS_OFF"},
        {true, 1, 0, {}, n::ALL_UNITS_OFF, "ALL_UNITS_OFF"},
        {true, 1, 0, {}, n::TURN_ON, "TURN_ON: Node=9"},
        {true, 1, 0, {}, n::TURN_OFF, "TURN_OFF: Node=9"},
        {true, 1, 0, {}, n::TOGGLE, "TOGGLE: Node=9"},
        {true, 1, 0, {}, n::DIM_START, "DIM_START: Node=9"},
        {true, 1, 0, {}, n::DIM_END, "DIM_END: Node=9"},
        {true, 1, 0, {}, n::CURTAIN_STOP, "CURTAIN_STOP: Node=9"},
        {true, 1, 0, {}, n::CURTAIN_UP, "CURTAIN_UP: Node=9"},
        {true, 1, 0, {}, n::CURTAIN_DOWN, "CURTAIN_DOWN: Node=9"},
        {true, 1, 0, {}, n::CURTAIN_UP_STOP, "CURTAIN_UP_STOP: Node=9"},
        {true, 1, 0, {}, n::CURTAIN_DOWN_STOP, "CURTAIN_DOWN_STOP: Node=9"},
        {true, 1, 0, {}, n::CLEAR_SCENES, "CLEAR_SCENES: Node=9"},
        {true, 1, 0, {55}, n::DIM, "DIM: Node=9; DimLevel=55"},
        {true, 1, 0, {5}, n::DIM_UP, "DIM_UP: Node=9; Delta=5"},
        {true, 1, 0, {6}, n::DIM_DOWN, "DIM_DOWN: Node=9; Delta=6"},
        {true, 1, 0, {2, 1}, n::HSV_MOVE_HUE, "HSV_MOVE_HUE: Node=9; Delay=2; MoveMode=1"},
        {true, 1, 0, {200, 100}, n::HSV_SET, "HSV_SET: Node=9; Hue=200; Saturation=100"},
        {true, 1, 0, {7}, n::CURTAIN_STEP_UP, "CURTAIN_STEP_UP: Node=9; Delta=7"},
        {true, 1, 0, {8}, n::CURTAIN_STEP_DOWN, "CURTAIN_STEP_DOWN: Node=9; Delta=8"},
        {true, 1, 0, {60}, n::CURTAIN_POSITION, "CURTAIN_POSITION: Node=9; Position=60"},
        {true, 1, 0, {1, 12}, n::IR_COMMAND, "IR_COMMAND: Node=9; Command=IR_COMMAND_PLAY; Position=12"},
        {true, 1, 0, {2, 12, 30}, n::IR_COMMAND, "IR_COMMAND: Node=9; Command=IR_COMMAND_RECORD; Position=12; Timeout=30"},
        {true, 1, 0, {0}, n::IR_COMMAND, "IR_COMMAND: Node=9; Command=IR_COMMAND_ABORT_RECORDING"},
        {true, 1, 0, {3}, n::IR_COMMAND, ""},
        {true, 0, 0, {3, 12}, n::IR_STATUS, "IR_STATUS: Node=4; Status=RECORDED; Position=12"},
        {true, 0, 0, {9, 12}, n::IR_STATUS, "IR_STATUS: Node=4; Status=0x09; Position=12"},
        {true, 0, 0, {0x80, 0x01, 0x00, 0xFF}, n::DIGITAL_INPUT_STATUS,
         "DIGITAL_INPUT_STATUS: Node=4; Status=10000000000000010000000011111111"},
        {true, 0, 0, {1, 0x04, 0x4C}, n::TEMPERATURE_REPORT, "TEMPERATURE_REPORT: Node=4; Temperature=10.0"},
        {true, 0, 0, {0xEC}, n::TEMPERATURE_REPORT_OLD, "TEMPERATURE_REPORT_OLD: Node=4; Temperature=-20.0"},
        {true, 0, 0, {1, 2, 4}, n::ALARM_CONTROLLER,
         "NIDORA_COMMAND_ALARM_CONTROLLER: Node=4; SubCommand=AC_COMMAND_PARTITION_STATUS; Partition=2; Status=Alarm"},
        {true, 0, 0, {1, 2, 9}, n::ALARM_CONTROLLER,
         "NIDORA_COMMAND_ALARM_CONTROLLER: Node=4; SubCommand=AC_COMMAND_PARTITION_STATUS; Partition=2; Status=9 (unknown)"},
        {true, 1, 0, {2, 1}, n::ALARM_CONTROLLER,
         "NIDORA_COMMAND_ALARM_CONTROLLER: Node=9; SubCommand=AC_COMMAND_PARTITION_ARM_AWAY; Partition=1"},
        {true, 1, 0, {3, 1}, n::ALARM_CONTROLLER,
         "NIDORA_COMMAND_ALARM_CONTROLLER: Node=9; SubCommand=AC_COMMAND_PARTITION_ARM_STAY; Partition=1"},
        {true, 1, 0, {4, 1}, n::ALARM_CONTROLLER,
         "NIDORA_COMMAND_ALARM_CONTROLLER: Node=9; SubCommand=AC_COMMAND_PARTITION_DISARM; Partition=1"},
        {true, 0, 0, {5, 1, 4}, n::ALARM_CONTROLLER,
         "NIDORA_COMMAND_ALARM_CONTROLLER: Node=4; SubCommand=AC_COMMAND_PARTITION_ERROR; Partition=1; "
         "Error=ERR_ALARM_PARTITION_WRONG_PIN"},
        {true, 0, 0, {5, 1, 0}, n::ALARM_CONTROLLER,
         "NIDORA_COMMAND_ALARM_CONTROLLER: Node=4; SubCommand=AC_COMMAND_PARTITION_ERROR; Partition=1; Error=0 (unknown)"},
        {true, 0, 0, {6, 3, 4}, n::ALARM_CONTROLLER,
         "NIDORA_COMMAND_ALARM_CONTROLLER: Node=4; SubCommand=AC_COMMAND_ZONE_STATUS; Zone=3; Status=Tamper"},
        {true, 0, 0, {0x2A}, n::ALARM_CONTROLLER, "NIDORA_COMMAND_ALARM_CONTROLLER: Node=4; SubCommand=2A (Unknown)"},
        {true, 1, 0, {1}, n::JOIN, "JOIN: SubCommand=ENUMERATE"},
        {true, 0, 0, {7}, n::JOIN, "JOIN: SubCommand=0x07"},
        {true, 1, 0, {0x01, 0x02, 0xAB, 0xCD}, n::CONFIGURE, "CONFIGURE: Page=258; Data=0xABCD"},
        {true, 1, 0, {12}, n::SET_DIM_RATE, "SET_DIM_RATE: Node=9; DimRate=12"},
        {true, 1, 0, {0x01, 0x2C}, n::SET_AUTO_OFF, "SET_AUTO_OFF: Node=9; Timeout=300"},
        {true, 1, 0, {3, 80}, n::LIGHT_ADD_SCENE, "LIGHT_ADD_SCENE: Node=9; SceneID=3; DimValue=80"},
        {true, 1, 0, {3, 40}, n::CURTAIN_ADD_SCENE, "CURTAIN_ADD_SCENE: Node=9; SceneID=3; Position=40"},
        {true, 1, 0, {3, 1, 2, 3, 4}, n::COLOR_LIGHT_ADD_SCENE,
         "COLOR_LIGHT_ADD_SCENE: Node=9; SceneID=3; Hue=1; Saturation=2; Brightness=3; HueDelay=4"},
        {true, 0, 0, {5}, n::ACTIVATE_SCENE, "ACTIVATE_SCENE: Scene=5"},
        {true, 0, 0, {0x01, 0x02}, n::ACTIVATE_MACRO, "ACTIVATE_MACRO: MacroID=258"},
        {true, 0, 0, {'1', '.', '2', 0, 'x'}, n::VERSION, "VERSION: Version=1.2"},
        {true, 0, 0, {67}, n::SIGNAL, "SIGNAL: Value=-67dB"},
        {true, 0, 0, {5, 4, 'L', 'o', 'w', '\n'}, n::ALARM, "ALARM: Node=4; AlarmID=NIDORA_ALARM_ALARM_NO_BROADCAST; Text=Low?"},
        {true, 0, 0, {42, 4}, n::ALARM, "ALARM: Node=4; AlarmID=42; Text="},
        {true, 0, 0, {1, 50}, n::LIGHT_STATUS, "LIGHT_STATUS: Node=4; LoadStatus=1; DimLevel=50"},
        {true, 0, 0, {3, 70}, n::CURTAIN_STATUS, "CURTAIN_STATUS: Node=4; MotorStatus=3; Position=70"},
        {true, 0, 0, {1, 2, 3, 4}, n::COLOR_LIGHT_STATUS, "COLOR_LIGHT_STATUS: Node=4; LoadStatus=1; Hue=2; Saturation=3; DimLevel=4"},
        {true, 0, 0, {128}, n::LIGHT_INTENSITY, "LIGHT_INTENSITY: Node=4; Value=128 (50%)"},
        {true, 1, 0, {24, 3, 10, 1, 7, 5, 9}, n::DATE_TIME, "DATE_TIME: 2024-03-10 07:05:09"},
        {true, 0, 0, {}, 99, "OTHER: Command=99 (0x63)"},
    };
    // The text functions are static and need no device table, log or clock, so this test does
    // without the fixture.
    for (const auto& c : cases) {
        TZigBeePacket p;
        if (c.maker) {
            p = MakerPacket(c.command, c.payload, 4);
            // Set to a value other than the source, so that a text showing the wrong side's
            // endpoint fails.
            p.DestinationEndpoint = 9;
            EXPECT_EQ(TZigBeeDevices::NidoraPacketText(c.direction, p), c.text) << c.text;
        } else {
            p = HA(c.cluster, c.payload, 4);
            p.DestinationEndpoint = 9;
            // A ZCL packet without a line gives no value, which is turned into "" to match the
            // table. For the maker's packets the function returns the text itself, empty when
            // there is no line.
            EXPECT_EQ(TZigBeeDevices::ZCLPacketText(c.direction, p).value_or(""), c.text) << c.text;
        }
    }
}

TEST_F(ZigBeeDevicesTest, DumpLinesAndTheirFailures) {
    // Node is 0 here because MakerPacket sends to endpoint 0 and an outgoing line shows the
    // destination.
    devices.DumpNidoraPacket(1, MakerPacket(nidorazb::TURN_ON, {}, 0));
    // A dim command without its level. The dump logs the error and does not raise, so a malformed
    // packet cannot stop its caller at this point.
    devices.DumpNidoraPacket(0, MakerPacket(nidorazb::DIM, {}));
    devices.DumpZCLPacket(1, HA(0x0006, {0x01, 0x42, 0x01}));
    // This cluster has no text, so the dump writes nothing. That is why five dumps give four
    // lines.
    devices.DumpZCLPacket(0, HA(0x0019, {0x01, 0x42, 0x01}));
    devices.DumpZCLPacket(0, HA(0x0004, {0x09, 0x42}));
    const auto lines = Lines();
    // An ASSERT, since the lines are indexed below.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "[OUT] to Address=0013A20040000001; Sequence=17: TURN_ON: Node=0");
    // Just the beginning is compared: the part the dump itself writes, with the command number in
    // hex. The rest is the text of the inner error and may change.
    EXPECT_TRUE(lines[1].starts_with("exception dumping packet of type 0x03: ")) << lines[1];
    EXPECT_EQ(lines[2], "[OUT] to address 0013A20040A1B2C3: TURN ON: Node=1");
    EXPECT_TRUE(lines[3].starts_with("exception dumping packet: ")) << lines[3];
}

}  // namespace
}  // namespace nc
