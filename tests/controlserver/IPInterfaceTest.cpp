// The generic IP interface with extensions of its own making: which endpoints get one, when they are
// replaced and released, and how commands are answered, also when an extension hangs.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "controlserver/core/InterfaceRunner.h"
#include "controlserver/ipext/IPInterface.h"
#include "foundation/ServerProcs.h"
#include "model/protocol/GenericIPControlTypes.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"
#include "tests/controlserver/InterfaceTestSupport.h"
#include "tests/support/TempDataDir.h"

namespace nc {
namespace {

using test::logText;

using test::eventually;

using namespace std::chrono_literals;

// Shared by the test and the interface's thread, so the lists are read and changed under lock. One
// serial stands for devices and endpoints alike: a change to either makes both look changed.
struct FakeData : TIPDataAccess {
    std::mutex lock;
    std::vector<DB_Device> devices;
    std::vector<DB_Endpoint> endpoints;
    std::atomic<int32_t> serial{1};

    int32_t DevicesSerial() override { return serial; }
    int32_t EndpointsSerial() override { return serial; }
    std::vector<DB_Device> GetDevices() override {
        std::lock_guard g(lock);
        return devices;
    }
    std::vector<DB_Endpoint> GetEndpoints() override {
        std::lock_guard g(lock);
        return endpoints;
    }
    // An unknown ID raises rather than returning an empty device, which a caller could mistake for
    // a real one.
    DB_Device GetDevice(int32_t id) override {
        std::lock_guard g(lock);
        for (const auto& d : devices)
            if (d.DeviceID == id) return d;
        throw Exception("no such device");
    }
    void SetDeviceOnlineStatus(int32_t, bool) override {}
    void StoreAlarm(const DB_Alarm&) override {}
    template <class F>
    void change(F&& f) {
        {
            std::lock_guard g(lock);
            f(*this);
        }
        // Raised after the lists have changed. The other way round, the interface could see the
        // new serial, read the old lists and then not look again, as the serial would already be
        // known to it.
        ++serial;
    }
};

// What the fake extensions were asked; commands may wait on a gate.
struct Journal {
    // Guards lines and gateShut, which the test and the threads that carry out commands both use.
    // created is atomic and needs no lock.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> lines;
    std::map<int32_t, bool> gateShut;  // endpoint -> its commands wait
    std::atomic<int> created{0};  // on the interface thread

    void add(std::string line) {
        std::lock_guard g(lock);
        lines.push_back(std::move(line));
        changed.notify_all();
    }
    // Blocks the calling thread until the test opens the gate of that endpoint. An endpoint whose
    // gate was not set counts as open, because the lookup adds it as false. The gates are
    // separate, so one endpoint can hang while another goes on.
    void waitAtGate(int32_t endpoint) {
        std::unique_lock g(lock);
        changed.wait(g, [&] { return !gateShut[endpoint]; });
    }
    void setGate(int32_t endpoint, bool shut) {
        std::lock_guard g(lock);
        gateShut[endpoint] = shut;
        changed.notify_all();
    }
    // Compares whole lines: "11 mode 2" does not match a line "11 mode 21".
    bool has(const std::string& line) {
        std::lock_guard g(lock);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

// A thermostat that has no work of its own: Work() does nothing and NextWorkAt() is Never, so what
// reaches the journal comes from commands alone.
class FakeThermostat : public TThermostatControlExtension {
public:
    FakeThermostat(Journal& j, TExtensionHost& h, const DB_Endpoint& e, const DB_Device& d)
        : TThermostatControlExtension(h, e, d), j_(j) {}
    std::string DeviceModel() const override { return "FAKE-TH"; }
    bool Work() override { return false; }
    int64_t NextWorkAt() const override { return Never; }
    void SetDesiredTemperature(double v) override { act("desired " + DotNumberText(v)); }
    void SetMode(int32_t v) override { act("mode " + std::to_string(v)); }
    void SetFanMode(int32_t v) override { act("fan " + std::to_string(v)); }

private:
    void act(const std::string& what) {
        // Waits first and writes the line after, so a line in the journal means that the command
        // was carried out, not just begun. An endpoint described as "refuses" raises in between
        // and leaves no line.
        j_.waitAtGate(EndpointID());
        if (GetEndpoint().Description == "refuses") throw Exception(std::string(300, 'x') + "\xC3\xA9 and more");
        j_.add(std::to_string(EndpointID()) + " " + what);
    }
    Journal& j_;
};

// Has none of the thermostat's methods, which is the point: a thermostat command sent to its
// endpoint has to be answered with an error.
class FakeMeter : public TPowerMeterControlExtension {
public:
    using TPowerMeterControlExtension::TPowerMeterControlExtension;
    std::string DeviceModel() const override { return "FAKE-PM"; }
    bool Work() override { return false; }
    int64_t NextWorkAt() const override { return Never; }
};

// The address is built from the ID, and endpoint() builds the same one from its deviceID, so the
// two agree: device 4 and its endpoints have 10.0.0.4.
DB_Device device(int32_t id, const std::string& model, const std::string& token = "") {
    DB_Device d;
    d.DeviceID = id;
    d.Technology = 5;
    d.DeviceModel = model;
    d.Address = "10.0.0." + std::to_string(id);
    if (!token.empty()) d.Parameters = {DB_ValuePair{"AccessToken", token}};
    return d;
}

DB_Endpoint endpoint(int32_t id, int32_t deviceID, int32_t type, const std::string& description = "ep",
                     int32_t technology = 5) {
    DB_Endpoint e;
    e.EndpointID = id;
    e.DeviceID = deviceID;
    e.EndpointType = type;
    e.Technology = technology;
    e.Description = description;
    e.Address = "1";
    e.DeviceAddress = "10.0.0." + std::to_string(deviceID);
    return e;
}

// Moves on by one character after a match, so overlapping ones count as well: "aa" is found twice
// in "aaa". The log checks use it to show that a line was written exactly once.
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class IPInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto fake = std::make_unique<FakeData>();
        // Kept as a plain pointer because the interface takes over the ownership below. It is
        // valid as long as runner lives.
        data = fake.get();
        data->devices = {device(1, "fake-th"), device(2, "FAKE-PM"), device(3, "NOPE"), device(4, "FAKE-TH")};
        // Four of these eight are to get an extension: 11, 21, 42 and 43. The rest fail for one
        // reason each: a type without extensions (22), a model without a class (31), a device that
        // does not exist (41) and another technology (51).
        data->endpoints = {endpoint(11, 1, 12, "hall"),     endpoint(21, 2, 17, "meter"),
                           endpoint(22, 2, 2, "dimmer"),    endpoint(31, 3, 14, "unknown model"),
                           endpoint(41, 99, 12, "no device"), endpoint(42, 4, 12, "refuses"),
                           endpoint(43, 4, 12, "other"),    endpoint(51, 1, 12, "other technology", 7)};
        TEndpointControlExtensionRegistry registry;
        registry.RegisterEndpointControlExtension(
            {"FAKE-TH", TExtensionKind::Thermostat, [this](TExtensionHost& h, const DB_Endpoint& e, const DB_Device& d) {
                 ++journal.created;
                 return std::make_unique<FakeThermostat>(journal, h, e, d);
             }});
        registry.RegisterEndpointControlExtension(
            {"FAKE-PM", TExtensionKind::PowerMeter, [this](TExtensionHost& h, const DB_Endpoint& e, const DB_Device& d) {
                 ++journal.created;
                 return std::make_unique<FakeMeter>(h, e, d);
             }});
        TIPInterfaceOptions options;
        // Two threads are the least with which one extension can hang while another still answers,
        // and few enough that a second command stuck on the same extension would show.
        options.WorkerThreads = 2;
        // Loopback and port 0, for which the system picks free ports: the tests open nothing to
        // the network and can run side by side.
        options.Meters.BindAddress = htonl(INADDR_LOOPBACK);
        options.Meters.Ports[0] = options.Meters.Ports[1] = 0;
        auto owned = std::make_unique<TIPInterface>(std::move(fake), clock, options, std::move(registry));
        iface = owned.get();
        runner = std::make_unique<TInterfaceRunner>(std::move(owned));
        // The extensions are made on the interface's own thread, so the test waits until the four
        // are there before it sends or changes something.
        ASSERT_TRUE(eventually([&] { return iface->ExtensionEndpoints().size() == 4; }));
    }
    void TearDown() override {
        // Must come before the runner is ended: a command still waiting at a shut gate would not
        // return, and its thread could not finish.
        for (auto& [endpoint, shut] : journal.gateShut) journal.setGate(endpoint, false);
        runner.reset();
    }

    // The interface looks at the serials once a second.
    template <class F>
    void changed(F&& f) {
        data->change(f);
        // Makes the next look at the serials due. The interface acts on it on its own thread, so a
        // test has to wait for the effect after this call.
        clock.Advance(TIPInterface::RefreshCheckMs);
    }

    // Puts the request at the start of the packet's payload and queues it. It returns before the
    // command is carried out; answer() fetches the result.
    void send(const TGenericRequest& r) {
        TControlPacketWrapper p{};
        p.PacketType = cptGeneric;
        wire::EncodeAt(r, p.Filler600.data());
        runner->Queues()->WriteIncomingMessage(p);
    }

    // Waits in real time, since the interface's threads run in real time though its deadlines
    // follow the manual clock. Without an answer it returns nothing, and a test that expects
    // silence passes a short wait to keep that cheap.
    std::optional<TGenericResponse> answer(std::chrono::milliseconds wait = 5s) {
        TControlPacketWrapper p;
        for (auto until = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < until;) {
            if (runner->Queues()->ReadClientNotification(p)) {
                EXPECT_EQ(p.PacketType, cptGeneric);
                TGenericResponse r;
                wire::DecodeAt(p.Filler600.data(), r);
                return r;
            }
            std::this_thread::sleep_for(1ms);
        }
        return std::nullopt;
    }

    // The field need not end in a zero when the message fills it, so the length is searched for
    // within the size of the field.
    static std::string messageOf(const TGenericResponse& r) {
        return std::string(reinterpret_cast<const char*>(r.ErrorMessage.data()),
                           strnlen(reinterpret_cast<const char*>(r.ErrorMessage.data()), r.ErrorMessage.size()));
    }

    test::TTempDataDir dataDir;
    TManualClock clock{1000000};
    Journal journal;
    FakeData* data = nullptr;
    TIPInterface* iface = nullptr;
    std::unique_ptr<TInterfaceRunner> runner;
};

TEST(EndpointControlExtensionRegistry, ModelsCompareWithoutCaseAndAnUnknownOneIsNamed) {
    const TEndpointControlExtensionRegistry r = StandardEndpointControlExtensions();
    for (const char* model : {"NT-TH-01", "nt-th-01", "Rt-Ct-30", "pm-smart-3", "exemys-rme1-pt"})
        EXPECT_TRUE(SameText(r.FindEndpointControlExtension(model).DeviceModel, model)) << model;
    try {
        // A known model cut short by its last character: the whole name has to match, not just the
        // beginning of it.
        r.FindEndpointControlExtension("RT-CT-3");
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Could not find an endpoint control class for device model \"RT-CT-3\"");
    }
}

TEST_F(IPInterfaceTest, OnlyThermostatsSensorsAndMetersOfTechnologyFiveWithAClassGetOne) {
    // The dimmer, the other technology, the unknown model and the missing device have none; the
    // endpoints after the two that fail still have theirs.
    EXPECT_EQ(iface->ExtensionEndpoints(), (std::vector<int32_t>{11, 21, 42, 43}));
    // Each line is expected exactly once: an endpoint that cannot be served is reported, but not
    // again at each later look. The first line shows the model as the device spells it, "fake-th",
    // though the class is registered as "FAKE-TH".
    const std::string log = logText();
    EXPECT_EQ(count(log, "IP: instantiated new control interface for endpoint ID 11, \"hall\", device model \"fake-th\"."), 1u);
    EXPECT_EQ(count(log, "IP: no control interface for endpoint ID 31, \"unknown model\": Could not find an endpoint "
                         "control class for device model \"NOPE\""), 1u);
    EXPECT_EQ(count(log, "IP: no control interface for endpoint ID 41, \"no device\": Could not load device from device "
                         "cache: invalid device ID."), 1u);
}

TEST_F(IPInterfaceTest, ChangesReleaseReplaceOrKeepExtensions) {
    changed([](FakeData& d) {
        std::erase_if(d.endpoints, [](const DB_Endpoint& e) { return e.EndpointID == 43; });
        // The registry would find the same class for both spellings, but the comparison with the
        // old device is exact, so even a change of case replaces the extension.
        d.devices[1].DeviceModel = "fake-pm";   // the meter: a new model text makes a new extension
        d.endpoints[0].Description = "hallway";  // a new name alone keeps it
    });
    ASSERT_TRUE(eventually([&] { return count(logText(), "IP: releasing extension for endpoint 43, \"other\", device model \"FAKE-TH\".") == 1; }));
    // 21 has moved to the end: the replaced extension was released and a new one was added after
    // those that stayed. 11 keeps its place, as its new name did not replace it.
    ASSERT_TRUE(eventually([&] { return iface->ExtensionEndpoints() == std::vector<int32_t>{11, 42, 21}; }));
    EXPECT_EQ(journal.created.load(), 5);  // four at the start, the meter again
    // A new access token replaces the extension too.
    changed([](FakeData& d) { d.devices[3].Parameters = {DB_ValuePair{"AccessToken", "t2"}}; });
    ASSERT_TRUE(eventually([&] { return journal.created == 6; }));
    EXPECT_EQ(count(logText(), "releasing extension for endpoint 42"), 1u);
    // A serial that moves without a change leaves everything as it is.
    changed([](FakeData&) {});
    // There is no effect to wait for here, so the test lets the interface finish its look before
    // it checks that nothing was made.
    runner->WaitUntilSettled();
    EXPECT_EQ(journal.created.load(), 6);
}

TEST_F(IPInterfaceTest, CommandsAreAnsweredAsTheExtensionFared) {
    struct Case {
        TGenericRequest request;
        TGenericResponseType type;
        std::string message;  // with grsError; for grsOk what the extension was asked
    };
    TGenericRequest audio{};
    audio.Sequence = 9, audio.EndpointID = 11, audio.RequestType = grAudioPlayer;
    // Made as a valid thermostat request and then given a type number outside the known ones, so
    // that the type alone is the reason for the error.
    TGenericRequest strange = MakeGenericThermostatSetMode(10, 11, 1);
    strange.RequestType = TGenericRequestType(7);
    const std::vector<Case> cases = {
        {MakeGenericThermostatSetMode(1, 11, 2), grsOk, "11 mode 2"},
        {MakeGenericThermostatSetFanMode(2, 11, 4), grsOk, "11 fan 4"},
        {MakeGenericThermostatSetDesiredTemp(3, 11, 21.5), grsOk, "11 desired 21.5"},
        {MakeGenericThermostatSetMode(4, 21, 2), grsError, "Invalid class typecast"},
        {MakeGenericThermostatSetMode(5, 999, 2), grsError, "No control extension serves endpoint 999"},
        {MakeGenericThermostatSetMode(6, 11, 99), grsError, "Invalid thermostat mode 99"},
        {MakeGenericThermostatSetFanMode(7, 11, 0), grsError, "Invalid thermostat fan mode 0"},
        {MakeGenericThermostatSetDesiredTemp(8, 11, std::nan("")), grsError, "Invalid desired temperature (not a number)"},
        {MakeGenericThermostatSetDesiredTemp(8, 11, 120), grsError, "Invalid desired temperature 120"},
        {audio, grsError, "Audio player requests are not supported"},
        {strange, grsError, "Unsupported generic request type"},
    };
    // One request at a time: the answer is fetched before the next is sent, so it belongs to this
    // case. Sequence and endpoint must come back unchanged, with errors too, since a client
    // matches an answer to its request by them.
    for (const Case& c : cases) {
        send(c.request);
        auto r = answer();
        ASSERT_TRUE(r) << c.message;
        EXPECT_EQ(r->Sequence, c.request.Sequence);
        EXPECT_EQ(r->EndpointID, c.request.EndpointID);
        EXPECT_EQ(r->ResponseType, c.type) << c.message;
        // A good answer carries no text to compare, so the journal shows that the value reached
        // the right extension. For an error the text itself is compared.
        if (c.type == grsOk)
            EXPECT_TRUE(journal.has(c.message)) << c.message;
        else
            EXPECT_EQ(messageOf(*r), c.message);
    }
}

TEST_F(IPInterfaceTest, ALongFailureIsCutWithinTheFieldAtACharacterBoundary) {
    // Endpoint 42 is described as "refuses", so its extension raises the long text instead of
    // carrying the command out.
    send(MakeGenericThermostatSetMode(1, 42, 3));
    auto r = answer();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ResponseType, grsError);
    // 300 x, then "é" and more: the cut falls inside the text, never inside the two-byte é.
    const std::string m = messageOf(*r);
    EXPECT_LT(m.size(), 500u);
    // 302 is 300 one-byte characters and the two bytes of é, which must arrive together.
    EXPECT_EQ(m.substr(0, 302), std::string(300, 'x') + "\xC3\xA9");
}

TEST_F(IPInterfaceTest, AHangingExtensionDelaysNoOtherAndIsAnsweredAfterTheDeadline) {
    // The first command occupies one of the two threads. If the second took the other one, the
    // command for 43 would have no thread left and its answer would not come.
    journal.setGate(11, true);
    send(MakeGenericThermostatSetMode(1, 11, 2));
    send(MakeGenericThermostatSetMode(2, 11, 3));  // waits behind the first on the same extension
    send(MakeGenericThermostatSetMode(3, 43, 3));
    auto r = answer();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Sequence, 3);
    EXPECT_EQ(r->ResponseType, grsOk);
    // The two commands for 11 have no answer yet: the deadline follows the manual clock, which has
    // not moved.
    EXPECT_FALSE(answer(50ms));
    clock.Advance(TIPInterface::CommandDeadlineMs);
    // Both are answered, in the order they were sent, although the first is still waiting in the
    // extension and the second was not begun.
    for (int expected : {1, 2}) {
        auto late = answer();
        ASSERT_TRUE(late);
        EXPECT_EQ(late->Sequence, expected);
        EXPECT_EQ(late->ResponseType, grsError);
        EXPECT_EQ(messageOf(*late), "Timed out");
    }
    // The command under way ends; the one that never started is not carried out, nor answered again.
    journal.setGate(11, false);
    ASSERT_TRUE(eventually([&] { return journal.has("11 mode 2"); }));
    runner->WaitUntilSettled();
    // Checked after the interface has settled, when a command still queued would have run. A
    // client that was told "Timed out" may have sent its wish again, so an old command carried out
    // late could undo a newer one.
    EXPECT_FALSE(journal.has("11 mode 3"));
    EXPECT_FALSE(answer(50ms));
}

}  // namespace
}  // namespace nc
