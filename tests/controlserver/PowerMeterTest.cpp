// Three-phase power meters: their records cut from the stream and read, and the samples they become
// when meters connect to the generic IP interface over TCP.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <mutex>
#include <thread>

#include "controlserver/core/InterfaceRunner.h"
#include "controlserver/ipext/EndpointControlExtensionPowerMeterSmart.h"
#include "controlserver/ipext/IPInterface.h"
#include "controlserver/ipext/PowerMeterRecords.h"
#include "foundation/ServerProcs.h"
#include "platform/Exception.h"
#include "tests/controlserver/InterfaceTestSupport.h"
#include "tests/support/TempDataDir.h"

namespace nc {
namespace {

using test::logText;

using test::eventually;

using namespace std::chrono_literals;

// Counts overlapping hits too, since the search resumes one character past the last hit rather
// than past the whole part.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Starts from an empty vector on each call, so the result holds just the records that this piece
// completed; what an earlier piece left unfinished stays in the splitter. A refusal by the
// splitter is reported as a test failure here.
std::vector<std::string> feed(TMeterRecordSplitter& s, std::string_view data) {
    std::vector<std::string> records;
    EXPECT_TRUE(s.Feed(data, records));
    return records;
}

// R1 and R2 differ in time, phase and values, so a lost, repeated or swapped record shows up in a
// comparison.
const std::string R1 = R"({"id":"M1","t":1700000000,"f":[{"n":"R","v":230,"p":1000,"q":0}]})";
const std::string R2 = R"({"id":"M1","t":1700000001,"f":[{"n":"S","v":231,"p":500,"q":100}]})";

TEST(MeterRecords, RecordsAreCutAtTheirEndWhateverTheSegments) {
    TMeterRecordSplitter s;
    EXPECT_EQ(feed(s, R1 + "\r\n" + R2), (std::vector<std::string>{R1, R2}));  // two in one segment
    // Twenty characters end inside the digits of the time, after 17000, so the cut falls in the
    // middle of a value.
    EXPECT_TRUE(feed(s, R1.substr(0, 20)).empty());
    EXPECT_TRUE(feed(s, R1.substr(20, R1.size() - 21)).empty());  // all but the last brace
    EXPECT_EQ(feed(s, "}"), std::vector<std::string>{R1});
    // The line break is put inside the record, between "f": and the bracket after it, and is gone
    // from the record that comes out. The newline left before the record is dropped as well.
    EXPECT_EQ(feed(s, "\n" + R2.substr(0, 30) + "\r\n" + R2.substr(30)), std::vector<std::string>{R2});
    EXPECT_EQ(s.Pending(), 0u);
}

TEST(MeterRecords, AStreamWithoutARecordEndIsGivenUp) {
    TMeterRecordSplitter s;
    std::vector<std::string> records;
    const std::string block(4096, 'x');
    bool open = true;
    size_t sent = 0;
    // The bound of ten million bytes ends the loop even if the splitter keeps accepting, so that
    // case fails at the check below instead of running on.
    while (open && sent < 10'000'000) {
        open = s.Feed(block, records);
        sent += block.size();
    }
    EXPECT_FALSE(open);
    // The block that was refused is counted in sent, hence the allowance of one block above
    // MaxPending.
    EXPECT_LE(sent, TMeterRecordSplitter::MaxPending + block.size());
    EXPECT_TRUE(records.empty());
}

TEST(MeterRecords, RecordsAreReadWithTheirZeroRepaired) {
    // JSON allows no leading zeros, so 00000000 is not a valid number and has to be repaired
    // before the record can be parsed. It stands once in the middle of an item and once at its
    // end.
    const auto instant = ParseInstantRecord(
        R"({"id":"M1","t":1700000000,"f":[{"n":"R","v":230.5,"p":00000000,"q":12},{"n":"S","v":231,"p":1,"q":00000000}]})");
    ASSERT_EQ(instant.size(), 2u);
    EXPECT_EQ(instant[0].id, "M1");
    EXPECT_EQ(instant[0].time, 1700000000u);
    EXPECT_EQ(instant[0].phasename, "R");
    EXPECT_EQ(instant[0].voltage, 230.5);
    EXPECT_EQ(instant[0].activepower, 0);
    EXPECT_EQ(instant[1].phasename, "S");
    // The id is a bare number here and is still expected as text, "7".
    const auto energy = ParseEnergyRecord(R"({"id":7,"t":5,"f":[{"n":"T","a":12.5,"r":0.25}]})");
    ASSERT_EQ(energy.size(), 1u);
    EXPECT_EQ(energy[0].id, "7");
    EXPECT_EQ(energy[0].active, 12.5);
    EXPECT_EQ(energy[0].reactive, 0.25);
    // The bad records in turn: no opening brace, no id, a negative time, an item without a phase
    // name, a voltage given as a string, and a voltage too large for a double.
    for (const char* bad : {"[]}", R"({"t":1,"f":[]})", R"({"id":"M","t":-1,"f":[]})", R"({"id":"M","t":1,"f":[{"v":1}]})",
                            R"({"id":"M","t":1,"f":[{"n":"R","v":"230"}]})", R"({"id":"M","t":1,"f":[{"n":"R","v":1e999}]})"})
        EXPECT_THROW(ParseInstantRecord(bad), Exception) << bad;
}

TEST(MeterRecords, PowerFactorAndCurrent) {
    struct Case {
        double v, p, q, factor, current;
    };
    // 300 active and 400 reactive make 500 apparent, so the factor is 300 / 500 = 0.6 and the
    // current 500 / 230. Without power, or without voltage, there is nothing to divide by and the
    // result is factor 1 and current 0. Negative active power turns the sign of the factor but not
    // that of the current.
    for (const Case& c : {Case{230, 300, 400, 0.6, 500 / 230.0}, Case{230, 0, 0, 1, 0}, Case{0, 300, 400, 1, 0},
                          Case{230, -300, 400, -0.6, 500 / 230.0}}) {
        const auto [factor, current] = PowerFactorAndCurrent(c.v, c.p, c.q);
        EXPECT_DOUBLE_EQ(factor, c.factor);
        EXPECT_DOUBLE_EQ(current, c.current);
    }
    EXPECT_EQ(PhaseOfEndpointAddress("2"), "S");
    EXPECT_EQ(PhaseOfEndpointAddress("4"), "");
}

// ---- meters connected to the interface --------------------------------------------------------------

struct MeterData : TIPDataAccess {
    // Guards samples and refuse while the interface runs. The two lists are filled before the
    // interface is created and stay unchanged afterwards, so they are read without it.
    std::mutex lock;
    std::vector<DB_Device> devices;
    std::vector<DB_Endpoint> endpoints;
    std::vector<std::string> samples;
    int refuse = 0;  // registrations still to fail

    int32_t DevicesSerial() override { return 1; }
    int32_t EndpointsSerial() override { return 1; }
    std::vector<DB_Device> GetDevices() override { return devices; }
    std::vector<DB_Endpoint> GetEndpoints() override { return endpoints; }
    DB_Device GetDevice(int32_t) override { throw Exception("not here"); }
    void SetDeviceOnlineStatus(int32_t, bool) override {}
    void StoreAlarm(const DB_Alarm&) override {}
    void MeteringRegisterSumationDelivered_ActiveReactive(int32_t ep, int32_t id, const DB_DateTime&,
                                                          const DB_DateTime& utc, int32_t duration, double active,
                                                          double reactive, double volts, double amps, double p,
                                                          double q, double pf) override {
        std::lock_guard g(lock);
        // The refusal comes before the sample is written down, so a failed registration leaves no
        // trace in samples.
        if (refuse > 0) {
            --refuse;
            throw Exception("the database is locked");
        }
        char text[256];
        snprintf(text, sizeof text, "%d #%d %04d-%02d-%02d %ds a%g r%g %gV %.3fA p%g q%g pf%g", ep, id, utc.Date.Year,
                 utc.Date.Month, utc.Date.Day, duration, active, reactive, volts, amps, p, q, pf);
        samples.push_back(text);
    }
    // Empties the list as it hands it over, so a sample is returned once and a caller waiting for
    // several has to collect them over its calls.
    std::vector<std::string> taken() {
        std::lock_guard g(lock);
        return std::exchange(samples, {});
    }
};

// Runs a real interface on loopback sockets, with MeterData in place of the database and a clock
// that the tests move by hand.
class MeterInterface : public ::testing::Test {
protected:
    void SetUp() override {
        auto fake = std::make_unique<MeterData>();
        // Ownership of the fake passes to the interface below, so this plain pointer is kept for
        // the tests and is valid until the runner is reset.
        data = fake.get();
        for (int id : {1, 2}) {
            DB_Device d;
            d.DeviceID = id;
            d.Technology = 5;
            // The second device has its model and address in lower case, while the records name it
            // M2, so matching has to ignore case.
            d.DeviceModel = id == 1 ? "PM-SMART-3" : "pm-smart-3";
            d.Address = id == 1 ? "M1" : "m2";
            data->devices.push_back(d);
        }
        auto endpoint = [&](int32_t id, int32_t device, const char* address) {
            DB_Endpoint e;
            e.EndpointID = id;
            e.DeviceID = device;
            e.Technology = 5;
            e.EndpointType = 17;
            // device counts from 1, as the ids do, and the list from 0.
            e.DeviceAddress = data->devices[size_t(device - 1)].Address;
            e.Address = address;
            e.Description = "phase " + std::string(address);
            data->endpoints.push_back(e);
        };
        endpoint(11, 1, "1");
        endpoint(12, 1, "2");
        endpoint(13, 1, "3");
        endpoint(21, 2, "1");
        TIPInterfaceOptions options;
        options.WorkerThreads = 2;
        options.Meters.BindAddress = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, so test runs do not collide; the number chosen
        // is read back through MeterPort.
        options.Meters.Ports[0] = options.Meters.Ports[1] = 0;
        auto owned = std::make_unique<TIPInterface>(std::move(fake), clock, options);
        iface = owned.get();
        runner = std::make_unique<TInterfaceRunner>(std::move(owned));
        // Until the listening sockets are bound the ports read as 0, and connectTo would have
        // nowhere to connect to.
        ASSERT_TRUE(eventually([&] { return iface->MeterPort(0) != 0 && iface->MeterPort(1) != 0; }));
    }
    void TearDown() override {
        for (int fd : sockets_) close(fd);
        // Destroys the interface and with it the fake, so data and iface must not be used after
        // this.
        runner.reset();
    }

    // Index 0 is the port for instantaneous values, index 1 the one for energy.
    int connectTo(int index) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(iface->MeterPort(index));
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        int one = 1;
        // Without this, small pieces could be held back and merged, and the tests with partial
        // records depend on pieces going out as they are sent.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockets_.push_back(fd);
        return fd;
    }
    // Sends text and waits until the interface has taken it in and handled its records.
    void put(int fd, const std::string& text) {
        // Read before sending, because bytes counted in between would otherwise be part of the
        // starting value and the wait would not end. The exact comparison also requires that no
        // other connection is sending meanwhile.
        const uint64_t before = iface->MeterBytesReceived();
        ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
        ASSERT_TRUE(eventually([&] { return iface->MeterBytesReceived() == before + text.size(); }))
            << iface->MeterBytesReceived() - before << " of " << text.size();
    }
    // The samples registered once n of them are, in the order of their endpoints.
    std::vector<std::string> samples(size_t n) {
        std::vector<std::string> all;
        // A timeout is not reported here: the samples that did arrive are returned and the
        // caller's comparison fails with them in view.
        eventually([&] {
            for (auto& s : data->taken()) all.push_back(s);
            return all.size() >= n;
        });
        // Settling and taking once more brings in surplus samples, so a test also fails when more
        // than n are registered.
        runner->WaitUntilSettled();
        for (auto& s : data->taken()) all.push_back(s);
        std::sort(all.begin(), all.end());
        return all;
    }

    test::TTempDataDir dataDir;
    // In milliseconds. It moves only through Advance, so retries and the one-second log limit wait
    // for the test.
    TManualClock clock{1000000};
    MeterData* data = nullptr;
    TIPInterface* iface = nullptr;
    std::unique_ptr<TInterfaceRunner> runner;
    std::vector<int> sockets_;
};

TEST_F(MeterInterface, EachPhaseEndpointTakesItsOwnSamples) {
    const int instant = connectTo(0), energy = connectTo(1);
    put(instant, R"({"id":"m1","t":1700000000,"f":[{"n":"R","v":230,"p":300,"q":400},{"n":"s","v":00000000,"p":00000000,"q":00000000}]})");
    runner->WaitUntilSettled();  // the instantaneous values are in before the energy
    // Phase T has no instantaneous values yet; M9 has no endpoint.
    put(energy, R"({"id":"M1","t":1700000060,"f":[{"n":"R","a":1.5,"r":0.5},{"n":"S","a":2,"r":0},{"n":"T","a":3,"r":1}]})"
                "\r\n"
                R"({"id":"M9","t":1700000060,"f":[{"n":"R","a":1,"r":1}]})");
    // Energy is multiplied by 1000, so 1.5 becomes 1500, and the power factor is in percent. For
    // R, 300 and 400 give 500, which is 2.174 A at 230 V and a factor of 60. S has zero readings
    // and T none, and both end up with 0 V, 0 A and 100.
    EXPECT_EQ(samples(3), (std::vector<std::string>{
                              "11 #1700000060 2023-11-14 0s a1500 r500 230V 2.174A p300 q400 pf60",
                              "12 #1700000060 2023-11-14 0s a2000 r0 0V 0.000A p0 q0 pf100",
                              "13 #1700000060 2023-11-14 0s a3000 r1000 0V 0.000A p0 q0 pf100"}));
}

TEST_F(MeterInterface, TwoMetersInterleavingTheirPartialRecordsKeepThemApart) {
    const int a = connectTo(1), b = connectTo(1);
    const std::string ra = R"({"id":"M1","t":100,"f":[{"n":"R","a":1,"r":2}]})";
    const std::string rb = R"({"id":"M2","t":200,"f":[{"n":"R","a":3,"r":4}]})";
    // Both meters use the energy port and are cut in mid-record, so a buffer shared between
    // connections would mix the two.
    put(a, ra.substr(0, 25));
    put(b, rb.substr(0, 30));
    put(a, ra.substr(25));
    put(b, rb.substr(30));
    EXPECT_EQ(samples(2), (std::vector<std::string>{"11 #100 1970-01-01 0s a1000 r2000 0V 0.000A p0 q0 pf100",
                                                    "21 #200 1970-01-01 0s a3000 r4000 0V 0.000A p0 q0 pf100"}));
}

TEST_F(MeterInterface, ASampleLeavesTheQueueOnlyOnceStored) {
    data->refuse = 1;
    const int energy = connectTo(1);
    put(energy, R"({"id":"M1","t":100,"f":[{"n":"R","a":1,"r":2}]})" R"({"id":"M1","t":101,"f":[{"n":"R","a":2,"r":2}]})");
    ASSERT_TRUE(eventually([&] { return logText().find("sample of 100 not stored, trying again") != std::string::npos; }));
    runner->WaitUntilSettled();
    // The second record is not stored either, although only one refusal was set: it waits behind
    // the one that failed.
    EXPECT_TRUE(data->taken().empty());
    clock.Advance(10000);
    EXPECT_EQ(samples(2), (std::vector<std::string>{"11 #100 1970-01-01 0s a1000 r2000 0V 0.000A p0 q0 pf100",
                                                    "11 #101 1970-01-01 0s a2000 r2000 0V 0.000A p0 q0 pf100"}))
        << logText();
}

// A failure on the store thread comes to the meter's work thread, which logs it: each time over, the
// store thread never frees what the work thread still reads (ThreadSanitizer's word).
TEST_F(MeterInterface, AStoreThatFailsAgainAndAgainIsLoggedEachTime) {
    constexpr int Failures = 40;
    data->refuse = Failures;
    const int energy = connectTo(1);
    put(energy, R"({"id":"M1","t":100,"f":[{"n":"R","a":1,"r":2}]})");
    const std::string failed = "sample of 100 not stored, trying again in 10 seconds: the database is locked";
    for (int i = 1; i <= Failures; ++i) {
        ASSERT_TRUE(eventually([&] { return occurrences(logText(), failed) == size_t(i); })) << i;
        // The log line alone does not show that the work around the failure is finished, so the
        // clock is moved only after everything has settled.
        runner->WaitUntilSettled();
        clock.Advance(TPowerMeterSmartControl::RetryMs);
    }
    // The last advance of the loop brings attempt 41, which succeeds, and the sample is stored
    // once in spite of the 40 failures.
    EXPECT_EQ(samples(1), (std::vector<std::string>{"11 #100 1970-01-01 0s a1000 r2000 0V 0.000A p0 q0 pf100"}));
}

TEST_F(MeterInterface, AStreamWithoutRecordsIsDisconnected) {
    const int fd = connectTo(0);
    const std::string block(65536, ' ');
    size_t sent = 0;
    while (sent < 10'000'000) {
        ssize_t n = send(fd, block.data(), block.size(), MSG_NOSIGNAL);
        // Once the interface has closed the connection, send fails, and MSG_NOSIGNAL turns that
        // into a return value instead of a signal that ends the process.
        if (n <= 0) break;
        sent += size_t(n);
    }
    EXPECT_LT(sent, 10'000'000u);
    // A good meter still gets through.
    const int energy = connectTo(1);
    put(energy, R"({"id":"M1","t":100,"f":[{"n":"R","a":1,"r":2}]})");
    EXPECT_EQ(samples(1).size(), 1u);
}

TEST_F(MeterInterface, IdleConnectionsMakeRoomForAMeterAndClosingsAreLoggedOnceASecond) {
    for (int i = 0; i < 164; ++i) connectTo(i % 2);
    const std::string closed = "silent longest closed for one from 127.0.0.1";
    // The clock stands still, so of the 100 closings just the first is logged and 99 are held
    // back.
    ASSERT_TRUE(eventually([&] { return occurrences(logText(), closed) == 1; }));
    // Every connection beyond the 64 has been taken and closed before the second passes.
    ASSERT_TRUE(eventually([&] {
        size_t ended = 0;
        char c;
        // recv gives 0 where the other side has closed and -1 where the connection is open with
        // nothing to read, so this counts the closed ones: 164 - 64 = 100.
        for (int fd : sockets_) ended += recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
        return ended == 100;
    }));
    runner->WaitUntilSettled();
    clock.Advance(1000);
    // One more connection pushes out another idle one. With the second over, that closing is
    // logged together with the 99 held back, which makes the 100 in the message.
    const int energy = connectTo(1);
    put(energy, R"({"id":"M1","t":100,"f":[{"n":"R","a":1,"r":2}]})");
    EXPECT_EQ(samples(1), (std::vector<std::string>{"11 #100 1970-01-01 0s a1000 r2000 0V 0.000A p0 q0 pf100"}));
    EXPECT_EQ(occurrences(logText(), closed), 2u);
    EXPECT_EQ(occurrences(logText(), closed + " (100 times since the last report)"), 1u);
}

TEST_F(MeterInterface, AFloodOfRecordsNeverReachesTheLog) {
    const int energy = connectTo(1), instant = connectTo(0);
    std::string junk;
    // The time is not a number, so the record cannot be read, but it ends in ]} as a good one does
    // and is therefore cut and handled as a record.
    for (int i = 0; i < 20000; ++i) junk += R"({"id":"PAYLOAD-7f1c","t":"x"]})";
    put(instant, junk);
    // The good record comes last on its connection, so its sample shows that the junk before it
    // has been worked through.
    put(energy, junk + R"({"id":"M1","t":100,"f":[{"n":"R","a":1,"r":2}]})");
    EXPECT_EQ(samples(1).size(), 1u);
    const std::string log = logText();
    EXPECT_EQ(log.find("PAYLOAD-7f1c"), std::string::npos);
    // The text stops before the last digit of the port, so it matches the lines of both ports, one
    // for each.
    EXPECT_EQ(occurrences(log, "Power meter data (port 700"), 2u) << log.substr(0, 2000);
    EXPECT_LE(occurrences(log, "Power meter smart interface: record from port 700"), 2u);
}

}  // namespace
}  // namespace nc
