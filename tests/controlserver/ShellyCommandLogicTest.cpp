// The Shelly models: request paths for every request and model, and what a status stores, with the
// device simulator's own status documents (tests/system/shellysim.py) as the devices' answers.
#include <gtest/gtest.h>

#include <cmath>
#include <fmt/printf.h>
#include <limits>
#include <map>

#include "controlserver/shelly/ShellyCommandLogic.h"
#include "foundation/JsonIO.h"
#include "model/EnumInfo.h"
#include "platform/Process.h"

namespace nc {
namespace {

// What a status writes, one line each.
struct Recorder final : IShellyStatusTarget {
    // Kept in call order and compared as a whole, so a missing, additional or reordered write
    // fails a test just as a wrong value does.
    std::vector<std::string> writes;

    void SetEndpointValueBoolean(int32_t id, EndpointValueType t, bool v) override {
        writes.push_back(fmt::sprintf("%d %s=%d", id, EnumName(t), int(v)));
    }
    // fmt::sprintf formats by the argument's real type, so %d prints the full 64-bit value here,
    // which C's printf would not promise.
    void SetEndpointValueInteger(int32_t id, EndpointValueType t, int64_t v) override {
        writes.push_back(fmt::sprintf("%d %s=%d", id, EnumName(t), v));
    }
    // %g keeps six significant digits, so the expected texts hold rounded values: 7.5 W at 229.5 V
    // appears as 0.0326797 A.
    void SetEndpointValueDouble(int32_t id, EndpointValueType t, double v) override {
        writes.push_back(fmt::sprintf("%d %s=%g", id, EnumName(t), v));
    }
    static std::string when(const DB_DateTime& t) {
        return fmt::sprintf("%04d-%02d-%02d %02d:%02d:%02d", t.Date.Year, t.Date.Month, t.Date.Day, t.Time.Hour,
                            t.Time.Minute, t.Time.Second);
    }
    // The unnamed date and time is left out of the line, so the tests say nothing about it; the
    // one called utc is what they compare. Energies, then powers, are written as active/apparent
    // pairs.
    void MeteringRegisterSumationDelivered_ActiveApparent(int32_t id, int32_t sample, const DB_DateTime&,
                                                          const DB_DateTime& utc, int32_t duration, double active,
                                                          double apparent, double volts, double amps, double activePower,
                                                          double apparentPower, double pf) override {
        writes.push_back(fmt::sprintf("%d apparent #%d %s %ds %g/%gWh %gV %gA %g/%gW pf%g", id, sample, when(utc),
                                      duration, active, apparent, volts, amps, activePower, apparentPower, pf));
    }
    // Has the same layout as the apparent variant. The word after the endpoint id is what tells
    // the two calls apart, and the second figure of each pair is the reactive one.
    void MeteringRegisterSumationDelivered_ActiveReactive(int32_t id, int32_t sample, const DB_DateTime&,
                                                          const DB_DateTime& utc, int32_t duration, double active,
                                                          double reactive, double volts, double amps, double activePower,
                                                          double reactivePower, double pf) override {
        writes.push_back(fmt::sprintf("%d reactive #%d %s %ds %g/%gWh %gV %gA %g/%gW pf%g", id, sample, when(utc),
                                      duration, active, reactive, volts, amps, activePower, reactivePower, pf));
    }
    void StoreAppVersion(const std::string& address, const std::string& version) override {
        writes.push_back("version " + address + " " + version);
    }
};

// 2024-01-02 03:04:05 UTC, 1704164645 s after 1970.
const TDateTime Now{25569.0 + 1704164645.0 / 86400.0};
// The front part of each expected metering line: the sample number is Now in seconds since 1970,
// followed by the same moment as UTC text and a duration of 0. It has to change together with Now.
const std::string Sample = "#1704164645 2024-01-02 03:04:05 0s";
// Equals old_version in Pieces below: the version that gets stored is the one the device runs, not
// the one offered to it.
const std::string Firmware = "20230913-112003/v1.14.0-gcb84623";
// The end of the expected summary for each of the simulator's documents, so the tables below
// append it to the model's own readings.
const std::string Pieces =
    "old_version=20230913-112003/v1.14.0-gcb84623; new_version=20231107-162425/v1.14.1-rc1-g0617c15";

// The address set here comes back in the expected "version" writes, so the two must stay the same.
DB_Device device(const std::string& model) {
    DB_Device d;
    d.DeviceID = 1;
    d.Technology = TechnologyShelly;
    d.Address = "C45BBE100001";
    d.DeviceModel = model;
    return d;
}

// Endpoints 11 to 14 with the numbers 1 to 4.
std::vector<DB_Endpoint> endpoints(int count) {
    std::vector<DB_Endpoint> list;
    for (int n = 1; n <= count; ++n) {
        DB_Endpoint e;
        // Ids differ from numbers on purpose. A write that begins with 12 shows that the code
        // looked up the endpoint whose address is "2" and used its id, not the number itself.
        e.EndpointID = 10 + n;
        e.DeviceID = 1;
        e.Address = std::to_string(n);
        list.push_back(e);
    }
    return list;
}

// A plain aggregate, so the expected tables can be written as {summary, {writes}} and results
// compared member by member.
struct Applied {
    std::string summary;
    std::vector<std::string> writes;
};

// Runs one status through ApplyShellyStatus with a fresh recorder, so nothing carries over between
// cases. The default of four endpoints covers the highest one the expected tables name, 14; a
// smaller count shows what happens to readings without an endpoint.
Applied apply(const std::string& model, const TJsonNode& status, int endpointCount = 4) {
    Recorder r;
    Applied a;
    ApplyShellyStatus(r, device(model), model, a.summary, status, endpoints(endpointCount), Now);
    a.writes = r.writes;
    return a;
}

Applied applyJson(const std::string& model, const std::string& json, int endpointCount = 4) {
    TJsonNode status;
    // A parse failure is reported with the text but does not stop the helper, since ASSERT cannot
    // be used in a function that returns a value.
    EXPECT_TRUE(JsonParse(json, status)) << json;
    return apply(model, status, endpointCount);
}

// ---- models and paths -----------------------------------------------------------------------------

TEST(ShellyModels, NumbersByTextWithoutRegardToCase) {
    // Letter case is ignored but otherwise the whole text must match: a trailing space, an
    // additional letter or a missing suffix gives 0, the number for an unsupported model. The
    // numbers 1 to 11 are what the path table below selects by.
    const std::pair<const char*, int> cases[] = {
        {"SHPLG2-1", 1}, {"SHPLG-S", 2},   {"SHDW-2", 3},    {"SHMOS-01", 4}, {"SHSW-PM", 5},  {"SHSW-25-SW", 6},
        {"SHSW-25-CC", 7}, {"SHSW-1", 8},  {"SHSW-L", 9},    {"SHEM-3", 10},  {"SHDM-2", 11},  {"shsw-25-sw", 6},
        {"ShDm-2", 11},  {"SHSW-1X", 0},   {"SHSW", 0},      {"", 0},         {"SHSW-1 ", 0},  {"SHPLG-1", 0},
    };
    for (const auto& [text, number] : cases) EXPECT_EQ(ShellyModelNumber(text), number) << text;
}

// Builds a request with the payload its type needs; the types under default carry none. Two values
// lie outside their range on purpose: position 150 must come out as 100 and brightness -5 as 0.
// The dim rate of 1.5 s must come out as 1500 ms.
TShellyRequest request(TShellyRequestType type, uint8_t endpoint = 2) {
    TShellyRequest r = MakeShellyRequest(7, {1, 2, 3, 4, 5, 6}, endpoint, type);
    switch (type) {
        case srqSetAutoOff: r.Request.Set(TShellySetAutoOffRequest{30}); break;
        case srqCurtainPosition: r.Request.Set(TShellyCurtainPositionRequest{150}); break;
        case srqDim: r.Request.Set(TShellyDimRequest{-5}); break;
        case srqSetDimRate: r.Request.Set(TShellySetDimRateRequest{1.5}); break;
        case srqCustomCommand: SetShellyCustomQuery(r, "settings?led_status_disable=true"); break;
        default: break;
    }
    return r;
}

// Turns a refusal into "-" so that it can stand in a table beside real paths. The preset text
// would show up in the result if the function reported success without setting the path.
std::string pathOf(const TShellyRequest& r, const std::string& model) {
    std::string path = "(unchanged)";
    return GetShellyRequestPath(r, model, path) ? path : "-";
}

// Every request type with every model at endpoint 2, and an unsupported model.
TEST(ShellyPaths, EveryRequestForEveryModel) {
    const std::vector<std::string> models = {"SHPLG2-1", "SHPLG-S", "SHDW-2", "SHMOS-01", "SHSW-PM",  "SHSW-25-SW",
                                             "SHSW-25-CC", "SHSW-1", "SHSW-L", "SHEM-3", "SHDM-2", "SHXX-9"};
    // The expected path by model number (0 = unsupported); what a model lacks is "-".
    auto byModel = [](std::string relays, std::string model6, std::string model7, std::string model11) {
        // Captures by value because the returned function outlives byModel's parameters;
        // references to them would dangle by the time the table is checked.
        return [=](int m) -> std::string {
            // These models get relay 0 although the request names endpoint 2. Model 6 does use the
            // endpoint, less one because its relays count from 0, so endpoint 2 becomes relay/1;
            // model 7 does the same with its rollers.
            if (m == 1 || m == 2 || m == 5 || m == 8 || m == 9 || m == 10) return relays;
            if (m == 6) return model6;
            if (m == 7) return model7;
            if (m == 11) return model11;
            return "-";
        };
    };
    // For requests whose result does not depend on the model; the unsupported SHXX-9 gets these
    // paths too.
    auto all = [](std::string path) { return [=](int) { return path; }; };
    const std::map<TShellyRequestType, std::function<std::string(int)>> expected = {
        {srqListDevices, all("-")},
        {srqPollStatus, all("status")},
        {srqReboot, all("reboot")},
        {srqGetFirmwareVersion, all("ota")},
        {srqCustomCommand, all("settings?led_status_disable=true")},
        {srqTurnOn, byModel("relay/0?turn=on", "relay/1?turn=on", "-", "light/0?turn=on")},
        {srqTurnOff, byModel("relay/0?turn=off", "relay/1?turn=off", "-", "light/0?turn=off")},
        {srqToggle, byModel("relay/0?turn=toggle", "relay/1?turn=toggle", "-", "light/0?turn=toggle")},
        {srqSetAutoOff, byModel("settings/relay/0?auto_off=30", "settings/relay/1?auto_off=30", "-",
                                "settings/light/0?auto_off=30")},
        {srqCurtainOpen, byModel("-", "-", "roller/1?go=open", "-")},
        {srqCurtainClose, byModel("-", "-", "roller/1?go=close", "-")},
        {srqCurtainStop, byModel("-", "-", "roller/1?go=stop", "-")},
        {srqCurtainPosition, byModel("-", "-", "roller/1?go=to_pos&roller_pos=100", "-")},
        {srqCurtainCalibrate, byModel("-", "-", "roller/1/calibrate", "-")},
        {srqDim, byModel("-", "-", "-", "light/0?turn=on&brightness=0")},
        {srqSetDimRate, byModel("-", "-", "-", "settings/?transition=1500")},
    };
    // A map silently drops a repeated key, so the count catches a type entered twice in place of
    // another.
    ASSERT_EQ(expected.size(), 16u);
    // Checks 16 types against 12 models, 192 paths in all. The message names the model and the
    // numeric type, because the paths alone would not tell which pair failed.
    for (const auto& [type, want] : expected)
        for (const auto& model : models)
            EXPECT_EQ(pathOf(request(type), model), want(ShellyModelNumber(model))) << model << " type " << int(type);
}

TEST(ShellyPaths, EdgesOfEndpointsAndValues) {
    // request() fills in a default payload first, and the second Set replaces it with the value
    // under test. The two helpers below work the same way.
    auto dimRate = [](double seconds) {
        TShellyRequest r = request(srqSetDimRate);
        r.Request.Set(TShellySetDimRateRequest{seconds});
        return pathOf(r, "SHDM-2");
    };
    auto dim = [](int value) {
        TShellyRequest r = request(srqDim);
        r.Request.Set(TShellyDimRequest{value});
        return pathOf(r, "SHDM-2");
    };
    auto position = [](int value) {
        TShellyRequest r = request(srqCurtainPosition, 1);
        r.Request.Set(TShellyCurtainPositionRequest{value});
        return pathOf(r, "SHSW-25-CC");
    };
    EXPECT_EQ(pathOf(request(srqTurnOn, 2), "shsw-25-sw"), "relay/1?turn=on");
    // Endpoints count from 1 and relays from 0, so endpoint 1 is relay/0. Endpoint 0 would give
    // -1, which is why the two-channel models refuse it below.
    EXPECT_EQ(pathOf(request(srqTurnOn, 1), "SHSW-25-SW"), "relay/0?turn=on");
    // Endpoint 0 names no relay or roller of the two-channel models.
    EXPECT_EQ(pathOf(request(srqTurnOn, 0), "SHSW-25-SW"), "-");
    EXPECT_EQ(pathOf(request(srqSetAutoOff, 0), "SHSW-25-SW"), "-");
    EXPECT_EQ(pathOf(request(srqCurtainOpen, 0), "SHSW-25-CC"), "-");
    // A model with a single relay does not look at the endpoint, so 0 is accepted here.
    EXPECT_EQ(pathOf(request(srqTurnOn, 0), "SHSW-1"), "relay/0?turn=on");
    EXPECT_EQ(dimRate(0.0025), "settings/?transition=2");  // 2.5 ms: halves to even
    // 3.5 ms goes up to 4 while 2.5 ms goes down to 2. Rounding halves up would give 3 for the
    // first case, and cutting off the fraction would give 3 for this one.
    EXPECT_EQ(dimRate(0.0035), "settings/?transition=4");
    EXPECT_EQ(dimRate(0), "settings/?transition=0");
    // An unusable dim rate is refused rather than limited: negative, not a number, infinite, or
    // too large as with 1e12 s. Brightness and position, by contrast, are brought into 0 to 100,
    // as the checks below show.
    for (double bad : {-0.001, std::nan(""), std::numeric_limits<double>::infinity(), 1e12})
        EXPECT_EQ(dimRate(bad), "-") << bad;
    EXPECT_EQ(dim(55), "light/0?turn=on&brightness=55");
    EXPECT_EQ(dim(101), "light/0?turn=on&brightness=100");
    EXPECT_EQ(position(-3), "roller/0?go=to_pos&roller_pos=0");
}

// The refused characters would change the meaning of an HTTP request line: a space or line break
// ends the path early, and # starts a fragment. Control characters, bytes outside ASCII,
// backslashes and a leading slash are refused as well, while an empty query is accepted.
TEST(ShellyPaths, CustomQueriesMustBeRelativePrintableAndPlain) {
    const std::pair<std::string, bool> cases[] = {
        {"settings?led_status_disable=true", true},
        {"relay/0?turn=on&timer=5", true},
        {"", true},
        {"/settings", false},
        {"//evil.example/x", false},
        {"settings?name=a b", false},
        {"status#x", false},
        {"settings\\x", false},
        {"settings\r\nHost: x", false},
        {"settings\tx", false},
        {"settings?name=caf\xC3\xA9", false},
        {"settings\x7F", false},
    };
    for (const auto& [query, valid] : cases) {
        TShellyRequest r = MakeShellyRequest(1, {1, 2, 3, 4, 5, 6}, 0, srqCustomCommand);
        // Storing succeeds even for a query that is not valid. The check comes when the query is
        // read back, which is why the refusal is expected from ShellyCustomQuery and from the
        // path.
        ASSERT_TRUE(SetShellyCustomQuery(r, query));
        std::string got = "(unchanged)";
        EXPECT_EQ(ShellyCustomQuery(r, got), valid) << query;
        // On refusal the output keeps its former content, so a caller must look at the return
        // value and not at the string.
        EXPECT_EQ(got, valid ? query : "(unchanged)") << query;
        EXPECT_EQ(pathOf(r, "SHSW-1"), valid ? query : "-") << query;
    }
    // A query that fills the field has no terminator and is taken whole.
    TShellyRequest full = MakeShellyRequest(1, {1, 2, 3, 4, 5, 6}, 0, srqCustomCommand);
    ASSERT_TRUE(SetShellyCustomQuery(full, std::string(501, 'a')));
    EXPECT_EQ(pathOf(full, "SHSW-1"), std::string(501, 'a'));
}

// Masking replaces the value and keeps the name, whatever its letter case, so the log still shows
// which setting was sent. Names such as ssid and username stay readable. Text without a question
// mark has no parameters and stays as it is, as does a name without a value.
TEST(ShellyPaths, SecretsInQueriesAreMaskedForTheLog) {
    const std::pair<const char*, const char*> cases[] = {
        {"settings/sta?enabled=1&ssid=home&key=s3cret", "settings/sta?enabled=1&ssid=home&key=***"},
        {"settings/login?username=admin&password=pw&enabled=1", "settings/login?username=admin&password=***&enabled=1"},
        {"settings/cloud?Access_Token=abc&KEYFILE=x", "settings/cloud?Access_Token=***&KEYFILE=***"},
        {"settings/ap?pass", "settings/ap?pass"},
        {"relay/0?turn=on", "relay/0?turn=on"},
        {"key=1", "key=1"},
    };
    for (const auto& [query, masked] : cases) EXPECT_EQ(MaskShellyQuery(query), masked) << query;
}

// ---- statuses ---------------------------------------------------------------------------------------

std::map<std::string, TJsonNode> simulatorDocuments() {
    // Runs the simulator script as a separate program and reads one JSON object from its output,
    // with the model as key and that model's status as value. Python 3 must be at this path. If
    // the run or the parsing fails, the output becomes the failure message and the caller's count
    // check then ends the test.
    const TCaptureResult sim =
        RunCapture({"/usr/bin/python3", NC_SOURCE_DIR "/tests/system/shellysim.py", "--documents"}, 30000);
    EXPECT_EQ(sim.exitCode, 0) << sim.output;
    TJsonNode all;
    EXPECT_TRUE(JsonParse(sim.output, all)) << sim.output;
    std::map<std::string, TJsonNode> documents;
    for (auto it = all.begin(); it != all.end(); ++it) documents[it.key()] = it.value();
    return documents;
}

TEST(ShellyStatus, TheSimulatorsDocumentsOfEveryModel) {
    const auto documents = simulatorDocuments();
    // One document for each supported model. The loop below goes through the expected table, so
    // without this count a document added to the simulator but not to the table would go
    // unnoticed.
    ASSERT_EQ(documents.size(), 11u);
    const std::string version = "version C45BBE100001 " + Firmware;
    // Shared by the three plug and relay models that report power without a voltage: volts, amps
    // and power factor are 0, and the apparent figures repeat the active ones.
    const std::string plugMeter = "12 apparent " + Sample + " 60/60Wh 0V 0A 12.5/12.5W pf0";
    // Some figures can be checked by hand. For SHSW-25-SW, 46.08 W at 230.4 V is 0.2 A. For phase
    // A of SHEM-3, 250 V x 2 A is 500 VA, and with 300 W active the reactive power is the root of
    // 500² - 300², which is 400. Its power factor is given in percent, so 50 stands for one half.
    const std::map<std::string, Applied> expected = {
        {"SHSW-1", {"relay=off; " + Pieces, {"11 evtOn=0", version}}},
        {"SHSW-L", {"relay=off; " + Pieces, {"11 evtOn=0", version}}},
        {"SHSW-PM", {"relay=off; meter_power=12.5; meter_total=60; " + Pieces, {"11 evtOn=0", plugMeter, version}}},
        {"SHPLG2-1", {"relay=off; meter_power=12.5; meter_total=60; " + Pieces, {"11 evtOn=0", plugMeter, version}}},
        {"SHPLG-S", {"relay=off; meter_power=12.5; meter_total=60; " + Pieces, {"11 evtOn=0", plugMeter, version}}},
        {"SHSW-25-SW",
         {"relay1=off; relay2=off; meter1_power=46.08; meter1_total=10; meter1_voltage=230.4; meter2_power=0; "
          "meter2_total=0; meter2_voltage=230.4; " + Pieces,
          {"11 evtOn=0", "12 evtOn=0", "13 apparent " + Sample + " 10/10Wh 230.4V 0.2A 46.08/46.08W pf0",
           "14 apparent " + Sample + " 0/0Wh 230.4V 0A 0/0W pf0", version}}},
        {"SHSW-25-CC", {"roller_moving=no; roller_position=50; " + Pieces, {"11 evtOn=0", "11 evtPosition=50", version}}},
        {"SHEM-3",
         {"relay1=off; meterA_total=12345.5; meterA_active_power=300; meterA_reactive_power=400; meterA_voltage=250; "
          "meterA_current=2; meterA_pf=50; meterB_total=10; meterB_active_power=0; meterB_reactive_power=0; "
          "meterB_voltage=229; meterB_current=0; meterB_pf=0; meterC_total=7.25; meterC_active_power=-100; "
          "meterC_reactive_power=0; meterC_voltage=228; meterC_current=1.5; meterC_pf=-25; " + Pieces,
          {"11 evtOn=0", "12 reactive " + Sample + " 12345.5/0Wh 250V 2A 300/400W pf50",
           "13 reactive " + Sample + " 10/0Wh 229V 0A 0/0W pf0",
           "14 reactive " + Sample + " 7.25/0Wh 228V 1.5A -100/0W pf-25", version}}},
        {"SHDM-2",
         {"ison=off; brightness=40; meter_power=7.5; meter_total=2; meter_voltage=229.5; " + Pieces,
          {"11 evtOn=0", "11 evtDim=40", "12 apparent " + Sample + " 2/2Wh 229.5V 0.0326797A 7.5/7.5W pf0", version}}},
        {"SHDW-2",
         {"state=open; lux=120; tmp=21.5; " + Pieces,
          {"11 evtIASZoneState=1", "12 evtLightLevel=89", "13 evtMeasuredTemperatureC=21.5", version}}},
        {"SHMOS-01", {"state=true; lux=50; " + Pieces, {"11 evtIASZoneState=1", "12 evtLightLevel=68", version}}},
    };
    for (const auto& [model, want] : expected) {
        // Stops the test with the model's name; without it, at() below would throw an exception
        // that does not say which document is absent.
        ASSERT_TRUE(documents.count(model)) << model;
        const Applied got = apply(model, documents.at(model));
        EXPECT_EQ(got.summary, want.summary) << model;
        EXPECT_EQ(got.writes, want.writes) << model;
    }
}

// A roller position outside 0 to 100 is settled by the last direction: 101 becomes 0 after closing
// and 100 after opening. For the meter phase, 250 V x 1 A is 250 VA, less than the 300 W reported,
// so the reactive power is 0 instead of the root of a negative number. Products of 1e300 overflow
// a double, and that phase counts as no data.
TEST(ShellyStatus, EdgesOfReadings) {
    // Tells apart two ways a reading can fail. A missing or mistyped member gives "no data" in the
    // summary, while one the device itself marks as invalid is named as such. Neither leads to a
    // write, so a stored value is not overwritten by a made-up one. Light levels stay within 0 to
    // 255, even for a negative lux or one of 10^9.
    struct {
        const char* name;
        const char* model;
        std::string json;
        std::string summary;
        std::vector<std::string> writes;
    } cases[] = {
        {"roller beyond its range after closing", "SHSW-25-CC",
         R"({"rollers":[{"state":"close","current_pos":101,"last_direction":"close"}]})",
         "roller_moving=yes; roller_position=0", {"11 evtOn=1", "11 evtPosition=0"}},
        {"roller beyond its range after opening", "SHSW-25-CC",
         R"({"rollers":[{"state":"open","current_pos":101,"last_direction":"open"}]})",
         "roller_moving=yes; roller_position=100", {"11 evtOn=1", "11 evtPosition=100"}},
        {"energy meter phase whose apparent power falls short of its power", "SHEM-3",
         R"({"emeters":[{"power":300,"pf":1,"current":1,"voltage":250,"total":1,"is_valid":true}]})",
         "relay1=no data; meterA_total=1; meterA_active_power=300; meterA_reactive_power=0; meterA_voltage=250; "
         "meterA_current=1; meterA_pf=100; meterB=no data; meterC=no data",
         {"12 reactive " + Sample + " 1/0Wh 250V 1A 300/0W pf100"}},
        {"phase readings whose products overflow", "SHEM-3",
         R"({"emeters":[{"power":1e300,"pf":1,"current":1e300,"voltage":1e300,"total":1}]})",
         "relay1=no data; meterA=no data; meterB=no data; meterC=no data", {}},
        {"invalid phase", "SHEM-3",
         R"({"relays":[{"ison":true}],"emeters":[{"power":1,"pf":1,"current":1,"voltage":1,"total":1,"is_valid":false}]})",
         "relay1=on; meterA_is_valid=false; meterB=no data; meterC=no data", {"11 evtOn=1"}},
        {"lux 0", "SHMOS-01", R"({"sensor":{"motion":false},"lux":{"value":0}})", "state=false; lux=0",
         {"11 evtIASZoneState=0", "12 evtLightLevel=0"}},
        {"lux 10^9", "SHMOS-01", R"({"sensor":{"motion":false},"lux":{"value":1000000000}})",
         "state=false; lux=1000000000", {"11 evtIASZoneState=0", "12 evtLightLevel=255"}},
        {"lux below 0", "SHMOS-01", R"({"sensor":{"motion":false},"lux":{"value":-5}})", "state=false; lux=-5",
         {"11 evtIASZoneState=0", "12 evtLightLevel=0"}},
        {"lux not valid", "SHDW-2", R"({"sensor":{"state":"Close"},"lux":{"value":7,"is_valid":false},"tmp":{"tC":-3.5}})",
         "state=Close; lux=not_valid; tmp=-3.5", {"11 evtIASZoneState=0", "13 evtMeasuredTemperatureC=-3.5"}},
        {"door sensor not valid", "SHDW-2",
         R"({"is_valid":false,"sensor":{"state":"open"},"lux":{"value":7},"tmp":{"tC":20},"update":{"old_version":"1"}})",
         "is_valid=false", {}},
        {"door sensor members missing or mistyped", "SHDW-2",
         R"({"sensor":{"state":1},"lux":{"value":"7"},"update":{"new_version":"2"}})",
         "state=no data; lux=no data; tmp=no data; old_version=; new_version=2", {}},
        {"relay members missing or mistyped", "SHSW-PM",
         R"({"relays":[{"ison":"yes"}],"meters":[{"total":60}]})", "relay=no data; meter=no data", {}},
        {"meter not valid", "SHSW-PM", R"({"relays":[],"meters":[{"power":1,"total":60,"is_valid":false}]})",
         "relay=no data; meter_is_valid=false", {}},
        {"no relays at all", "SHSW-1", R"({"mac":"C45BBE100001"})", "relay=no data", {}},
        {"light members missing", "SHDM-2", R"({"lights":[{}]})", "ison=no data; brightness=no data; meter=no data", {}},
        {"roller members missing", "SHSW-25-CC", R"({"rollers":[{"current_pos":"x"}]})",
         "roller_moving=no data; roller_position=no data", {}},
        {"unsupported model", "SHXX-1", R"({"relays":[{"ison":true}],"update":{"old_version":"1"}})",
         "Unsupported model SHXX-1", {}},
        {"not an object at all", "SHSW-1", "[1,2]", "relay=no data", {}},
    };
    // The case name is part of each message because several rows share a model and could not be
    // told apart by it.
    for (const auto& c : cases) {
        const Applied got = applyJson(c.model, c.json);
        EXPECT_EQ(got.summary, c.summary) << c.name;
        EXPECT_EQ(got.writes, c.writes) << c.name;
    }
}

// With two endpoints the readings for numbers 3 and 4 leave no trace, not even "no data", although
// the status holds a meter and a voltage. "no data" is thus kept for endpoints that exist but got
// no usable reading.
TEST(ShellyStatus, OnlyEndpointsTheDeviceHasArePieces) {
    const Applied got = applyJson("SHSW-25-SW",
                                  R"({"relays":[{"ison":true},{"ison":false}],"meters":[{"power":1,"total":60}],"voltage":0})",
                                  2);
    EXPECT_EQ(got.summary, "relay1=on; relay2=off");
    // The additional parentheses are needed because the preprocessor would otherwise split the
    // braced list at its comma into separate macro arguments.
    EXPECT_EQ(got.writes, (std::vector<std::string>{"11 evtOn=1", "12 evtOn=0"}));
}

}  // namespace
}  // namespace nc
