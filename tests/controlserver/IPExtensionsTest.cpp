// The thermostat and sensor extensions against stand-ins of their devices (tests/system/ipext_fakes.py):
// a radio thermostat's web interface, a sensor module's temp.csv and the Nest relay over TLS. The
// extensions run on a host of the test's own: a manual clock, and a data service that keeps values.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>

#include "controlserver/ipext/EndpointControlExtensionNest.h"
#include "controlserver/ipext/EndpointControlExtensionRME1PT.h"
#include "controlserver/ipext/EndpointControlExtensionRadioThermostat.h"
#include "foundation/HTTPClient.h"
#include "foundation/ServerProcs.h"
#include "model/EnumInfo.h"
#include "platform/AbortSignal.h"
#include "platform/Exception.h"
#include "tests/controlserver/InterfaceTestSupport.h"
#include "tests/foundation/PeerProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDataDir.h"

namespace nc {
namespace {

using test::logText;

using enum EndpointValueType;
using json = nlohmann::json;

// Stands in for the stored endpoint values. The endpoint ID is ignored, so one Values serves a
// single endpoint. The log of writes beside the map lets a test check what was stored, in which
// order, and that nothing else was.
struct Values : TIPDataAccess {
    std::map<EndpointValueType, double> values;
    std::vector<std::string> writes;  // "evtName=value", in order
    DB_Endpoint endpoint;

    // A value that was not set reads as 0. The integer getter below gives 0 too, but by inserting
    // an entry into the map; neither adds to writes.
    double GetEndpointValueDouble(int32_t, EndpointValueType t) override { return values.count(t) ? values[t] : 0; }
    int64_t GetEndpointValueInteger(int32_t, EndpointValueType t) override { return int64_t(values[t]); }
    bool SetEndpointValueDouble(int32_t, EndpointValueType t, double v) override { return write(t, v); }
    bool SetEndpointValueInteger(int32_t, EndpointValueType t, int64_t v) override { return write(t, double(v)); }
    DB_Endpoint GetEndpoint(int32_t) override { return endpoint; }
    // Keeps the whole endpoint but logs its Capabilities alone, so a change to another field of
    // the endpoint does not show in writes.
    int32_t StoreEndpoint(const DB_Endpoint& e) override {
        endpoint = e;
        writes.push_back("Capabilities=" + std::to_string(e.Capabilities));
        return e.EndpointID;
    }
    // The map keeps v as given; the log line rounds it to three decimals, so that the remainders
    // of a Fahrenheit conversion do not spoil the comparison: 72.5 F is logged as 22.5 whatever
    // its last binary digits are.
    bool write(EndpointValueType t, double v) {
        values[t] = v;
        writes.push_back(std::string(EnumName(t)) + "=" + DotNumberText(std::round(v * 1000) / 1000));
        return true;
    }
    // Hands over the log and leaves it empty, so the next check sees just what was written since
    // this one. Tests also call it for that effect alone, to drop the writes of a set-up step.
    std::vector<std::string> taken() { return std::exchange(writes, {}); }
};

// Runs the extension without threads: Call and Store both carry out fn at once on the caller's
// thread. A test can therefore look at data as soon as a method of the extension has returned, and
// time moves when the test moves the clock.
class Host : public TExtensionHost {
public:
    IClock& Clock() override { return clock; }
    const TExtensionSettings& Settings() override { return settings; }
    std::shared_ptr<TAbortSignal> Abort() override { return abort; }
    void Call(const std::string&, const std::function<void(TIPDataAccess&)>& fn) override { fn(data); }
    void Store(const std::string&, std::function<void(TIPDataAccess&)> fn) override { fn(data); }

    TManualClock clock{1000000};
    TExtensionSettings settings;
    std::shared_ptr<TAbortSignal> abort = std::make_shared<TAbortSignal>();
    Values data;
};

// A fake of ipext_fakes.py run as a program, set and read over its control paths.
class Fake {
public:
    // kind selects which device the program plays, and extra follows it on the command line. The
    // port is read from the line the program prints after "PORT ", so no fixed port is needed.
    explicit Fake(const std::string& kind, std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {"/usr/bin/python3", std::string(NC_SOURCE_DIR) + "/tests/system/ipext_fakes.py", kind};
        argv.insert(argv.end(), extra.begin(), extra.end());
        peer_ = std::make_unique<test::TPeerProcess>(argv, "PORT ");
    }
    int Port() const { return peer_->Port(); }
    // Changes just the settings that are named: a later Set of "behaviour" leaves the recorded
    // calls alone. Setting "calls" to an empty array is how a test forgets the requests made so
    // far.
    void Set(const json& settings) { control("/_control", settings.dump()); }
    json Calls() { return json::parse(control("/_control/calls", "{}")); }
    // The calls of a method: "path body" each.
    std::vector<std::string> Taken(const std::string& method) {
        // Reading does not clear the list on the fake's side, unlike Values::taken(): a second
        // Taken returns the earlier calls again, with the new ones after them. A call with neither
        // path nor body comes out as a single space.
        std::vector<std::string> out;
        for (const auto& c : Calls())
            if (c["method"] == method) out.push_back(c["path"].get<std::string>() + " " + c["body"].get<std::string>());
        return out;
    }

private:
    // Control requests go to the same port as the device's own. For the relay they use TLS as
    // well, which is why scheme_ and ca_ are members that a derived class can set.
    std::string control(const std::string& path, const std::string& body) {
        THTTPClient client(TListeners::OwnAccount());
        client.CAFile = ca_;
        return client.Post(scheme_ + "://127.0.0.1:" + std::to_string(Port()) + path, body);
    }
    std::unique_ptr<test::TPeerProcess> peer_;

protected:
    // These still hold the defaults while the constructor of Fake runs; RelayFake sets them in its
    // own constructor body, after the program was started. The constructor of Fake must therefore
    // send no control request.
    std::string scheme_ = "http", ca_;
};

// The device ID 3 and the technology 5 match those of deviceOf, so the pair fits together. "Living
// room" is the name the log checks further down look for.
DB_Endpoint endpointOf(const std::string& deviceAddress, const std::string& address, const std::string& model) {
    DB_Endpoint e;
    e.EndpointID = 7;
    e.DeviceID = 3;
    e.Technology = 5;
    e.DeviceAddress = deviceAddress;
    e.DeviceModel = model;
    e.Address = address;
    e.Description = "Living room";
    return e;
}

// Without a token the device gets no AccessToken parameter at all, rather than an empty one.
DB_Device deviceOf(const std::string& address, const std::string& model, const std::string& token = "") {
    DB_Device d;
    d.DeviceID = 3;
    d.Technology = 5;
    d.Address = address;
    d.DeviceModel = model;
    if (!token.empty()) d.Parameters = {DB_ValuePair{"AccessToken", token}};
    return d;
}

// ---- radio thermostat -------------------------------------------------------------------------------

class RadioThermostat : public ::testing::Test {
protected:
    // Settings have to be in place before make(), since the extension is built from this host. The
    // port comes from the settings because the thermostat's address is a plain host.
    void SetUp() override {
        host.settings.ThermostatPort = uint16_t(fake.Port());
        host.settings.DeviceRequestMs = AnswerMs;
    }
    // A request's whole limit that only a failing test meets, however busy the machine (the steps'
    // own limits stay the extension's).
    static constexpr int32_t AnswerMs = 120000;
    // The mode is stored before Start(), as if left from an earlier run: 0 is off, 1 auto, 2 heat
    // and 3 cool. What Start() itself writes is dropped, so a test sees the writes of its own
    // steps.
    std::unique_ptr<TCT30Control> make(double storedMode = 2) {
        host.data.values[evtThermostatMode] = storedMode;
        auto t = std::make_unique<TCT30Control>(host, endpointOf("127.0.0.1", "1", "RT-CT-30"),
                                                deviceOf("127.0.0.1", "RT-CT-30"));
        t->Start();
        host.data.taken();
        return t;
    }
    test::TTempDataDir dataDir;
    Fake fake{"thermostat"};
    Host host;
};

// The thermostat numbers its modes differently from the stored values: its tmode 0, 1, 2, 3 is
// stored as 0, 2, 3, 1. Its fmode 0 and 1 become the fan modes 1 and 4.
TEST_F(RadioThermostat, APollStoresWhatTheThermostatSentInCelsius) {
    struct Case {
        json state;
        std::vector<std::string> omit;
        std::vector<std::string> stored;
    };
    // Temperatures are converted by (F - 32) / 1.8: 72.5 gives 22.5 and 78.8 gives 26. The set
    // point is taken from t_heat or t_cool by the mode that came in the same reply; in the last
    // case t_heat is sent but tmode is left out, so nothing is stored although the stored mode is
    // heat.
    const std::vector<Case> cases = {
        {{{"temp", 72.5}, {"tmode", 1}, {"fmode", 0}, {"t_heat", 68}},
         {},
         {"evtThermostatMode=2", "evtThermostatFanMode=1", "evtMeasuredTemperatureC=22.5",
          "evtThermostatDesiredTempC=20"}},
        {{{"temp", 77}, {"tmode", 2}, {"fmode", 1}, {"t_cool", 78.8}},
         {},
         {"evtThermostatMode=3", "evtThermostatFanMode=4", "evtMeasuredTemperatureC=25", "evtThermostatDesiredTempC=26"}},
        // Off and auto leave the set point alone; what is missing or no number stores nothing.
        {{{"temp", 50}, {"tmode", 0}}, {"fmode"}, {"evtThermostatMode=0", "evtMeasuredTemperatureC=10"}},
        {{{"temp", "warm"}, {"tmode", 3}, {"fmode", 0}}, {}, {"evtThermostatMode=1", "evtThermostatFanMode=1"}},
        {{{"tmode", 1}, {"t_heat", 68}}, {"temp", "tmode", "fmode"}, {}},
    };
    for (const Case& c : cases) {
        // A new extension for each case polls at once, without waiting out the interval of the one
        // before. The call also drops the writes that the second poll of the previous case left.
        auto t = make();
        fake.Set({{"state", c.state}, {"omit", c.omit}});
        EXPECT_TRUE(t->Work()) << c.state.dump();
        EXPECT_EQ(host.data.taken(), c.stored) << c.state.dump();
        EXPECT_FALSE(t->Work()) << "polled again before 20 s";
        host.clock.Advance(TCT30Control::PollMs);
        EXPECT_TRUE(t->Work());
    }
}

// 21.3 C is 21.3 * 1.8 + 32 = 70.34 F, which goes out as 70. What gets stored is the 21.3 that was
// asked for, not the 21.1 that 70 F would convert back to. The stored heat mode makes it t_heat.
TEST_F(RadioThermostat, ASetPointIsSentInWholeFahrenheitThenHeld) {
    auto t = make(2);  // heat
    t->SetDesiredTemperature(21.3);  // 70.34 F
    EXPECT_EQ(fake.Taken("POST"), (std::vector<std::string>{"/tstat {\"t_heat\":70}", "/tstat {\"hold\":1}"}));
    EXPECT_EQ(host.data.taken(), (std::vector<std::string>{"evtThermostatDesiredTempC=21.3"}));
}

TEST_F(RadioThermostat, ModesGoToTheThermostatAndAreStoredOnceItConfirmed) {
    auto t = make(0);
    // Needed by the change to cool below: no tmode is posted for it, the stored set point is sent
    // as t_cool instead. 25 C is 25 * 1.8 + 32 = 77 F.
    host.data.values[evtThermostatDesiredTempC] = 25;
    t->SetMode(1);  // auto
    t->SetMode(0);
    t->SetMode(3);  // cool: through the set point, 77 F
    t->SetFanMode(2);
    EXPECT_EQ(fake.Taken("POST"),
              (std::vector<std::string>{"/tstat/tmode {\"tmode\":3}", "/tstat/tmode {\"tmode\":0}",
                                        "/tstat {\"t_cool\":77}", "/tstat {\"hold\":1}",
                                        "/tstat/fmode {\"fmode\":2,\"hold\":1}"}));
    // The change to cool adds a mode but no evtThermostatDesiredTempC line: the set point was sent
    // as it stood and did not change.
    EXPECT_EQ(host.data.taken(), (std::vector<std::string>{"evtThermostatMode=1", "evtThermostatMode=0",
                                                           "evtThermostatMode=3", "evtThermostatFanMode=2"}));
}

// Nothing may be stored on a refusal, or the stored mode would differ from what the thermostat
// does. A refused set point has a message of its own, and the hold request still follows it.
TEST_F(RadioThermostat, ARefusalRaisesAndStoresNothing) {
    auto t = make(2);
    fake.Set({{"refuse", true}});
    EXPECT_EQ(test::raised([&] { t->SetMode(0); }), "The thermostat refused the request");
    EXPECT_EQ(test::raised([&] { t->SetFanMode(1); }), "The thermostat refused the request");
    EXPECT_EQ(test::raised([&] { t->SetDesiredTemperature(20); }), "The thermostat refused the set point");
    EXPECT_EQ(fake.Taken("POST").back(), "/tstat {\"hold\":1}");  // held all the same
    EXPECT_TRUE(host.data.taken().empty());
    // In auto there is no set point to send.
    fake.Set({{"refuse", false}});
    // This one is accepted and stores auto, so the next call fails on the stored mode and not on a
    // refusal by the device.
    t->SetMode(1);
    EXPECT_EQ(test::raised([&] { t->SetDesiredTemperature(20); }), "The thermostat takes a set point only in heat or cool mode");
}

TEST_F(RadioThermostat, TheClockIsSetOnlyWhenItIsMoreThanThreeMinutesOff) {
    // Seconds the fake's clock is off: 120 either way lies within the three minutes, 240 and a
    // whole day back lie beyond them. The sign must not matter.
    for (auto [offset, set] : {std::pair{120, false}, std::pair{-120, false}, std::pair{240, true},
                               std::pair{-86400, true}}) {
        auto t = make();
        // The fake outlives the passes of the loop, so its calls are cleared here; otherwise the
        // time set in the pass for 240 would be counted again in the next one.
        fake.Set({{"clock_offset", offset}, {"calls", json::array()}});
        EXPECT_TRUE(t->Work());
        const auto posts = fake.Taken("POST");
        EXPECT_EQ(posts.size(), set ? 1u : 0u) << offset;
        if (set) {
            EXPECT_TRUE(posts[0].starts_with("/tstat/time {\"day\":")) << posts[0];
        }
    }
}

// Covers four ways a poll can fail: an error status, an empty reply, a malformed one and one that
// comes too slowly. After each, Work() returns false and sends nothing more until RetryMs has
// passed.
TEST_F(RadioThermostat, AFailedPollIsTriedAgainAfterAMinute) {
    for (const std::string behaviour : {"500", "blank", "bad", "drip"}) {
        // A dripping reply (a body byte a second: two minutes for the state) is cut by the whole
        // limit, however steadily it comes.
        const bool drip = behaviour == "drip";
        // Set on every pass, because the 1500 ms for the dripping reply would otherwise stay in
        // force for a behaviour listed after it. It must come before make().
        host.settings.DeviceRequestMs = drip ? 1500 : AnswerMs;
        auto t = make();
        fake.Set({{"behaviour", behaviour}, {"calls", json::array()}});
        // Real time, not the manual clock: the request limit runs on the machine's clock. Thirty
        // seconds leaves plenty of room above 1500 ms, yet is far below the two minutes the full
        // reply would take.
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(t->Work()) << behaviour;
        if (drip) {
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        }
        // One millisecond short of the retry. The GET count that stays at 1 shows that no request
        // was made; a false from Work() alone could also mean a second failure.
        host.clock.Advance(TCT30Control::RetryMs - 1);
        EXPECT_FALSE(t->Work());
        EXPECT_EQ(fake.Taken("GET").size(), 1u) << behaviour;
        fake.Set({{"behaviour", "ok"}});
        host.clock.Advance(1);
        const bool answered = t->Work();
        // Under the short limit a busy machine may cut the answer too: the poll was made all the same.
        if (!drip) {
            EXPECT_TRUE(answered) << behaviour;
        }
        EXPECT_EQ(fake.Taken("GET").size(), 2u) << behaviour;
    }
}

// With ThermostatPort 0 the URL names no port, and one written in the address is dropped as well.
// An address with a path, a user part or a space, or an empty one, gives an empty URL, and a
// command then raises instead of sending a request to some other host.
TEST_F(RadioThermostat, TheURLKeepsOnlyAPlainHost) {
    host.settings.ThermostatPort = 0;
    EXPECT_EQ(TCT30Control(host, endpointOf("thermostat.local:8080", "1", "RT-CT-30"), {}).URL(), "http://thermostat.local/");
    EXPECT_EQ(TCT30Control(host, endpointOf("10.1.2.3", "1", "RT-CT-30"), {}).URL(), "http://10.1.2.3/");
    for (const char* bad : {"evil.example/x?", "a@b", "", "host name"}) {
        TCT30Control t(host, endpointOf(bad, "1", "RT-CT-30"), {});
        EXPECT_EQ(t.URL(), "") << bad;
        EXPECT_TRUE(test::raised([&] { t.SetMode(0); }).starts_with("Invalid thermostat address")) << bad;
    }
}

// ---- temperature sensor module -----------------------------------------------------------------------

class SensorModule : public ::testing::Test {
protected:
    // Here the port is part of the device address, unlike the thermostat's. The endpoint's own
    // address is the number of its column in the CSV line.
    std::unique_ptr<TRME1_PTControl> make(const std::string& column) {
        const std::string address = "127.0.0.1:" + std::to_string(fake.Port());
        return std::make_unique<TRME1_PTControl>(host, endpointOf(address, column, "EXEMYS-RME1-PT"),
                                                 deviceOf(address, "EXEMYS-RME1-PT"));
    }
    test::TTempDataDir dataDir;
    Fake fake{"module"};
    Host host;
};

// The module sends tenths of a degree: 215 is 21.5, and 230 is read as 23 despite the spaces
// around it. A column that is missing, is numbered 0 or is no number must store nothing rather
// than some other column's value.
TEST_F(SensorModule, AColumnInTenthsIsStoredBelowTheLimitOnly) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"1", {"evtMeasuredTemperatureC=21.5"}},
        {"2", {"evtMeasuredTemperatureC=23"}},
        {"3", {}},   // 9990: 999 is out of range
        {"4", {}},   // no such column
        {"0", {}},   // columns count from 1
        {"x", {}},
    };
    fake.Set({{"csv", "215, 230 ,9990\r\n"}});
    for (const auto& [column, stored] : cases) {
        auto m = make(column);
        // The first reading is due at a varying moment below FirstReadMs + SpreadMs, so after this
        // step it is due whatever delay was chosen.
        host.clock.Advance(TRME1_PTControl::FirstReadMs + TRME1_PTControl::SpreadMs);
        m->Work();
        EXPECT_EQ(host.data.taken(), stored) << column;
    }
    EXPECT_NE(logText().find("Control server/EXEMYS-RME1-PT (Living room): Measured temperature: 999 (out of range - ignored)"),
              std::string::npos);
    // Here the column exists but holds no number. Work() reports failure and no temperature is
    // stored, not even 0.
    fake.Set({{"csv", "215,abc\r\n"}});
    auto m = make("2");
    host.clock.Advance(TRME1_PTControl::FirstReadMs + TRME1_PTControl::SpreadMs);
    EXPECT_FALSE(m->Work());
    EXPECT_TRUE(host.data.taken().empty());
}

// The delay varies from one extension and reading to the next, hence five rounds. It lies from the
// base time up to, but not including, the base plus SpreadMs.
TEST_F(SensorModule, TheFirstReadingComesAfterTenToTwentySecondsThenEveryThirtyToForty) {
    for (int round = 0; round < 5; ++round) {
        auto m = make("1");
        const int64_t created = host.clock.NowMs();
        EXPECT_GE(m->NextWorkAt() - created, TRME1_PTControl::FirstReadMs);
        EXPECT_LT(m->NextWorkAt() - created, TRME1_PTControl::FirstReadMs + TRME1_PTControl::SpreadMs);
        host.clock.Advance(TRME1_PTControl::FirstReadMs - 1);
        EXPECT_FALSE(m->Work());
        // Goes to the very moment the extension named: Work() must act at NextWorkAt(), not a
        // millisecond later, or a caller that sleeps until then would wake for nothing.
        host.clock.Set(m->NextWorkAt());
        EXPECT_TRUE(m->Work());
        const int64_t read = host.clock.NowMs();
        EXPECT_GE(m->NextWorkAt() - read, TRME1_PTControl::ReadMs);
        EXPECT_LT(m->NextWorkAt() - read, TRME1_PTControl::ReadMs + TRME1_PTControl::SpreadMs);
        host.clock.Advance(TRME1_PTControl::ReadMs - 1);
        EXPECT_FALSE(m->Work());
    }
    // One GET for each round. The calls of Work() made too early sent nothing.
    EXPECT_EQ(fake.Taken("GET").size(), 5u);
}

// ---- Nest ------------------------------------------------------------------------------------------

class RelayFake : public Fake {
public:
    // The program gets the path of the CA file on its command line, and the same path serves the
    // control requests, which check the fake's certificate against it.
    explicit RelayFake(const std::string& ca) : Fake("relay", {"--ca", ca}) {
        scheme_ = "https";
        ca_ = ca;
    }
};

class Nest : public ::testing::Test {
protected:
    // The default CA file holds for the whole process, so TearDown() sets it back for the tests
    // that follow. The extension reaches the fake through PortalHost; the endpoint starts with one
    // capability bit, to show that synchronising adds to the bits and does not replace them.
    void SetUp() override {
        SetDefaultCAFile(ca);
        host.settings.PortalHost = "127.0.0.1:" + std::to_string(relay.Port());
        host.data.endpoint = endpointOf("TH1", "1", "NT-TH-01");
        host.data.endpoint.Capabilities = 0x2000;
    }
    void TearDown() override {
        SetDefaultCAFile("");
        std::remove(ca.c_str());
    }
    // Runs Start() but no Work(): nothing is connected yet, and the writes of Start() are still in
    // the log for the test to check or drop.
    std::unique_ptr<TNestControl> make(const std::string& token = Token) {
        auto n = std::make_unique<TNestControl>(host, host.data.endpoint, deviceOf("", "NT-TH-01", token));
        n->Start();
        return n;
    }
    // Connected and synchronised once.
    std::unique_ptr<TNestControl> connected() {
        // It takes two calls: the first Work() connects and returns false, the second synchronises
        // and returns true. Writes and calls are then cleared, so a test starts from a quiet
        // state.
        auto n = make();
        n->Work();
        EXPECT_TRUE(n->Work());
        host.data.taken();
        relay.Set({{"calls", json::array()}});
        return n;
    }
    std::vector<std::string> puts() { return relay.Taken("NestPut"); }

    static constexpr const char* Token = "nest-secret-token-7f3a";
    test::TTempDataDir dataDir;
    // Declared before relay, which is built from it; members are initialised in the order of their
    // declaration. The process ID keeps test processes that run side by side from sharing the
    // file.
    std::string ca = GetTempDir() + "relay-ca-" + std::to_string(getpid()) + ".pem";
    RelayFake relay{ca};
    Host host;
};

TEST_F(Nest, TheFirstSynchroniseWritesEverythingAndTheLimits) {
    // This limit already holds the value Start() would give it, so it is missing from the writes
    // expected below: limits are written only where they differ.
    host.data.values[evtThermostatCoolMinC] = 9;
    auto n = make();
    EXPECT_EQ(host.data.taken(), (std::vector<std::string>{"evtThermostatHeatMinC=9", "evtThermostatCoolMaxC=32",
                                                           "evtThermostatHeatMaxC=32"}));
    EXPECT_FALSE(n->Work());  // connects
    EXPECT_TRUE(n->Work());
    // The capabilities go from 0x2000 to 11264, which is 0x2C00: the bit from SetUp() stays and
    // two are added, 8192 + 2048 + 1024.
    EXPECT_EQ(host.data.taken(),
              (std::vector<std::string>{"evtThermostatMode=2", "evtThermostatFanMode=1", "evtMeasuredTemperatureC=21.5",
                                        "evtThermostatDesiredTempC=21", "Capabilities=11264"}));
    // Nest is read again only after two minutes.
    EXPECT_FALSE(n->Work());
    EXPECT_EQ(n->NextWorkAt(), host.clock.NowMs() + TNestThermostat::RefreshMs);
    // One read for connecting and one for synchronising; the third Work() made none.
    EXPECT_EQ(relay.Taken("NestGet").size(), 2u);
}

TEST_F(Nest, DesiredTemperaturesFollowTheMode) {
    auto n = connected();
    // Compared after rounding to one decimal, the set point is still the 21 that the first
    // synchronise stored, so neither a request nor a write follows.
    n->SetDesiredTemperature(21.04);  // 21.0 at one decimal: nothing to send
    EXPECT_TRUE(puts().empty());
    n->SetDesiredTemperature(22.5);
    EXPECT_EQ(puts(), (std::vector<std::string>{"devices/thermostats/TH1/ {\"target_temperature_c\":22.5}"}));
    relay.Set({{"calls", json::array()}});
    n->SetMode(1);  // auto: heat-cool
    n->SetDesiredTemperature(22);
    // In heat-cool mode one set point becomes a range around it: 22 is sent as low 21 and high 23,
    // and their middle is stored.
    EXPECT_EQ(puts(), (std::vector<std::string>{
                          "devices/thermostats/TH1/ {\"hvac_mode\":\"heat-cool\"}",
                          "devices/thermostats/TH1/ {\"target_temperature_low_c\":21,\"target_temperature_high_c\":23}"}));
    EXPECT_EQ(host.data.taken(),
              (std::vector<std::string>{"evtThermostatDesiredTempC=22.5", "evtThermostatMode=1",
                                        "evtThermostatDesiredTempC=21.5", "evtThermostatDesiredTempC=22"}));
}

TEST_F(Nest, AnUnknownModeReadsOffAndLeavesTheSetPoint) {
    // The ambient temperature comes as text here and is still read as a number. The target of 30
    // must not be stored, since a mode that reads as off has no set point.
    relay.Set({{"thermostats", {{"TH1", {{"hvac_mode", "eco"}, {"ambient_temperature_c", "20.5"},
                                         {"target_temperature_c", 30}, {"can_heat", true}}}}}});
    auto n = make();
    host.data.taken();
    n->Work();
    n->Work();
    // 10240 is 8192 + 2048: beside the bit from SetUp() just one is added, against two in the
    // first synchronise above. No fan mode is written.
    EXPECT_EQ(host.data.taken(), (std::vector<std::string>{"evtThermostatMode=0", "evtMeasuredTemperatureC=20.5",
                                                           "Capabilities=10240"}));
}

// A failed command raises the relay's message and stores nothing. It also drops the connection, so
// the next Work() starts over from the root.
TEST_F(Nest, AFaultIsAnsweredAndTheNextWorkConnectsAgain) {
    auto n = connected();
    relay.Set({{"fail", {"NestPut"}}});
    try {
        n->SetMode(3);
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("The relay could not reach Nest"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(host.data.taken().empty());
    relay.Set({{"fail", json::array()}, {"calls", json::array()}});
    // The clock has not moved since the fault: a connection lost this way is renewed at once,
    // without the wait of RetryMs that follows a failed attempt to connect.
    n->Work();
    const auto gets = relay.Taken("NestGet");
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0], " ");  // the root: connected again at once
}

// The count of reads tells the two sides of the limit apart: still one at RetryMs - 1, two at
// RetryMs. NextWorkAt() must name that same moment.
TEST_F(Nest, AFailedConnectionIsTriedAgainAfterFiveMinutesNotBefore) {
    relay.Set({{"fail", {"NestGet"}}});
    auto n = make();
    n->Work();
    host.clock.Advance(TNestControl::RetryMs - 1);
    n->Work();
    EXPECT_EQ(relay.Taken("NestGet").size(), 1u);
    host.clock.Advance(1);
    EXPECT_EQ(n->NextWorkAt(), host.clock.NowMs());
    n->Work();
    EXPECT_EQ(relay.Taken("NestGet").size(), 2u);
}

// Provokes two failures whose messages might carry the token: a reply that cannot be parsed and a
// token that Nest refuses. The search for the device's name first shows that the log does hold
// lines of this extension; without it an empty log would pass.
TEST_F(Nest, TheAccessTokenIsInNoLogLine) {
    auto n = connected();
    relay.Set({{"behaviour", "bad"}});  // a reply that is no SOAP: the message quotes the request
    EXPECT_ANY_THROW(n->SetMode(3));
    relay.Set({{"behaviour", "ok"}, {"token", "another"}});  // Nest refuses the token
    n->Work();
    n->Work();
    const std::string log = logText();
    EXPECT_NE(log.find("NT-TH-01 (Living room)"), std::string::npos);
    EXPECT_EQ(log.find(Token), std::string::npos) << log;
}

}  // namespace
}  // namespace nc
