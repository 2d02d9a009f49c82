// The maker IP interface over real UDP sockets on loopback: a test socket plays the devices, the
// queues play the port-9000 clients, a scripted data service records what is stored.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "controlserver/core/InterfaceRunner.h"
#include "controlserver/nidoraip/NidoraIPInterface.h"
#include "model/protocol/NidoraIP.h"
#include "platform/Exception.h"
#include "tests/controlserver/InterfaceTestSupport.h"
#include "tests/support/OtherAccountListener.h"
#include "tests/support/OtherAccountUdp.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/TempDataDir.h"

namespace nc {
namespace {

using test::eventually;

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

const TMACAddress SwitchMAC = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x01};
const TMACAddress MeterMAC = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x02};
const TMACAddress StrangerMAC = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x99};
const TMACAddress OurMAC = {0x02, 0, 0, 0, 0, 0x77};

struct FakeData : TNidoraIPDataAccess {
    std::vector<DB_Device> devices;
    std::vector<DB_Endpoint> endpoints;
    std::mutex lock;
    std::vector<std::string> calls;

    // Calls wait here while the gate is shut, as they would for a slow database server.
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool gateOpen = true;

    void record(std::string call) {
        {
            std::unique_lock g(gateLock);
            gateChanged.wait(g, [this] { return gateOpen; });
        }
        std::lock_guard g(lock);
        calls.push_back(std::move(call));
    }
    void setGate(bool open) {
        std::lock_guard g(gateLock);
        gateOpen = open;
        gateChanged.notify_all();
    }
    size_t count() {
        std::lock_guard g(lock);
        return calls.size();
    }
    std::vector<std::string> taken() {
        std::lock_guard g(lock);
        return std::exchange(calls, {});
    }

    // A device added in the database: the serial moves, and the load may be held at its own gate.
    std::atomic<int32_t> devicesSerial{1}, endpointsSerial{1};
    bool loadsOpen = true;
    void setLoads(bool open) {
        std::lock_guard g(gateLock);
        loadsOpen = open;
        gateChanged.notify_all();
    }

    int32_t DevicesSerial() override { return devicesSerial; }
    int32_t EndpointsSerial() override { return endpointsSerial; }
    std::vector<DB_Device> GetDevices() override {
        std::unique_lock g(gateLock);
        gateChanged.wait(g, [this] { return loadsOpen; });
        return devices;
    }
    std::vector<DB_Endpoint> GetEndpoints() override { return endpoints; }
    DB_Device GetDevice(int32_t id) override {
        for (const auto& d : devices)
            if (d.DeviceID == id) return d;
        throw Exception("no such device");
    }
    void SetDeviceOnlineStatus(int32_t, bool) override {}
    // How many values each run of StoreTogether stored.
    std::vector<size_t> together;
    void StoreTogether(const std::function<void()>& Writes) override {
        const size_t before = count();
        TNidoraIPDataAccess::StoreTogether(Writes);
        std::lock_guard g(lock);
        together.push_back(calls.size() - before);
    }
    void StoreAlarm(const DB_Alarm& a) override {
        record(fmt("alarm %d/%d %d sev %d", a.DeviceID, a.EndpointID, a.AlarmSubType, int(a.Severity)));
    }
    bool SetEndpointValueBoolean(int32_t id, EndpointValueType t, bool v) override {
        record(fmt("%d %d=%d", id, int(t), int(v)));
        return true;
    }
    bool SetEndpointValueInteger(int32_t id, EndpointValueType t, int64_t v) override {
        record(fmt("%d %d=%d", id, int(t), int(v)));
        return true;
    }
    bool SetEndpointValueDouble(int32_t id, EndpointValueType t, double v) override {
        record(fmt("%d %d=%g", id, int(t), v));
        return true;
    }
    bool SetEndpointValueStr(int32_t id, EndpointValueType t, const std::string& v) override {
        record(fmt("%d %d=%s", id, int(t), v.c_str()));
        return true;
    }
    std::vector<DB_Scene> GetScenes() override {
        DB_Scene a, b;
        a.SceneID = 259, a.NidoraAddress = 3;
        b.SceneID = 260, b.NidoraAddress = 4;
        return {a, b};
    }
    void StartMacro(int32_t id) override { record(fmt("macro %d", id)); }
    void StartScene(int32_t id, int32_t except) override { record(fmt("scene %d except %d", id, except)); }
    void MeteringRegisterSumationDelivered_ActiveApparent(int32_t ep, int32_t serial, const DB_DateTime&, int32_t duration,
                                                          double active, double apparent, double volts, double amps,
                                                          double pf) override {
        record(fmt("meter %d #%d %ds %g/%g %gV %gA pf%g", ep, serial, duration, active, apparent, volts, amps, pf));
    }
    void StoreAppVersion(const std::string& address, const std::string& version) override {
        record("version " + address + " " + version);
    }

    template <class... A>
    static std::string fmt(const char* f, A... a) {
        char buf[256];
        snprintf(buf, sizeof buf, f, a...);
        return buf;
    }
};

DB_Device device(int32_t id, const TMACAddress& mac, bool managed = true) {
    DB_Device d;
    d.DeviceID = id;
    d.Technology = 7;
    d.Address = MACAddressToStr(mac);
    d.IsOnline = true;
    d.Managed = managed;
    return d;
}

DB_Endpoint endpoint(int32_t id, int32_t deviceID, int number, int32_t capabilities = 1) {
    DB_Endpoint e;
    e.EndpointID = id;
    e.DeviceID = deviceID;
    e.Address = std::to_string(number);
    e.Capabilities = capabilities;
    return e;
}

Bytes packet(const TMACAddress& from, uint8_t seq, uint8_t ep, uint8_t cmd, Bytes payload = {}) {
    Bytes p(17);
    std::copy(from.begin(), from.end(), p.begin() + 1);
    std::fill(p.begin() + 7, p.begin() + 13, 0);
    p[13] = seq, p[14] = ep, p[16] = cmd;
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class NidoraIPInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        peer_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(peer_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t len = sizeof a;
        getsockname(peer_, reinterpret_cast<sockaddr*>(&a), &len);
        timeval tv{3, 0};
        setsockopt(peer_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

        auto fake = std::make_unique<FakeData>();
        data = fake.get();
        data->devices = {device(1, SwitchMAC), device(2, MeterMAC, managed_)};
        data->endpoints = {endpoint(11, 1, 1), endpoint(12, 1, 2, 0x40000), endpoint(21, 2, 1)};
        TNidoraIPOptions options;
        options.BindAddress = htonl(INADDR_LOOPBACK);
        options.NotificationPort = 0;
        options.DevicePort = 0;
        options.DeviceSendPort = ntohs(a.sin_port);
        options.ListInterfaces = [] { return TIP4Array{}; };
        options.OwnMACs = [] { return std::vector<TMACAddress>{OurMAC}; };
        auto owned = std::make_unique<TNidoraIPInterface>(std::move(fake), clock, options);
        iface = owned.get();
        runner = std::make_unique<TInterfaceRunner>(std::move(owned), limits_);
        for (int i = 0; i < 500 && !iface->BoundNotificationPort(); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_NE(iface->BoundNotificationPort(), 0);
    }
    void TearDown() override {
        runner.reset();
        close(peer_);
    }

    // What the packets so far have stored, once the interface and its store thread are through.
    std::vector<std::string> stored() {
        runner->WaitUntilSettled();
        return data->taken();
    }

    void send(const Bytes& p, bool notification = true) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(notification ? iface->BoundNotificationPort() : iface->BoundDevicePort());
        ASSERT_EQ(sendto(peer_, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a), ssize_t(p.size()));
    }

    // The next packet passed to the clients, with its length.
    std::optional<Bytes> nextNotification() {
        TControlPacketWrapper w;
        for (int i = 0; i < 3000; ++i) {
            if (iface->ReadClientNotification(w)) {
                EXPECT_EQ(w.PacketType, cptNidoraIP);
                TNidoraIPWrapper ip;
                wire::DecodeAt(w.Filler600.data(), ip);
                auto bytes = wire::Encode(ip.Packet);
                return Bytes(bytes.begin(), bytes.begin() + std::clamp(ip.Len, 0, 454));
            }
            std::this_thread::sleep_for(1ms);
        }
        return std::nullopt;
    }

    // A datagram that surely passes, sent after others: what arrives before it was passed on. It
    // goes to the port the others went to: the two ports' datagrams have no order between them.
    std::vector<Bytes> passedBefore(uint8_t sentinelSeq = 0xEE, bool notification = true) {
        const Bytes sentinel = packet(SwitchMAC, sentinelSeq, 0, 245);
        send(sentinel, notification);
        std::vector<Bytes> passed;
        while (auto p = nextNotification()) {
            if (*p == sentinel) return passed;
            passed.push_back(*p);
        }
        ADD_FAILURE() << "the sentinel never arrived";
        return passed;
    }

    // A client's channel-2 packet carrying the datagram p.
    static TControlPacketWrapper clientPacket(const Bytes& p) {
        TControlPacketWrapper c;
        c.PacketType = cptNidoraIP;
        TNidoraIPWrapper wrapper;
        wrapper.Len = int32_t(p.size());
        Bytes full(454);
        std::copy(p.begin(), p.end(), full.begin());
        wire::DecodeAt(full.data(), wrapper.Packet);
        wire::EncodeAt(wrapper, c.Filler600.data());
        return c;
    }

    void client(const Bytes& p) { iface->WriteIncomingMessage(clientPacket(p)); }

    std::optional<Bytes> atDevice() {
        uint8_t buf[600];
        ssize_t n = recv(peer_, buf, sizeof buf, 0);
        if (n < 0) return std::nullopt;
        return Bytes(buf, buf + n);
    }

    bool managed_ = true;
    TStoreQueueLimits limits_;
    int peer_ = -1;
    TManualClock clock{1000000};
    FakeData* data = nullptr;
    TNidoraIPInterface* iface = nullptr;
    std::unique_ptr<TInterfaceRunner> runner;
};

TEST_F(NidoraIPInterfaceTest, OnlyWellFormedPacketsReachTheClients) {
    const Bytes full = packet(SwitchMAC, 1, 0, 200) + Bytes(454 - 17, 0x5A);
    send(packet(StrangerMAC, 1, 0, 128));  // a device not in the database: for a client to find
    send(packet(ZeroMACAddress, 2, 0, 232, le32(3) + Bytes{1}));  // our own broadcast, looped back
    send(packet(OurMAC, 3, 0, 232, le32(3) + Bytes{1}));
    send({});
    send(full + Bytes{0});  // 455 bytes
    send(packet(SwitchMAC, 4, 0, 128));
    send(full);
    send(packet(SwitchMAC, 5, 0, 128));
    send(Bytes(10, 0x01));  // shorter than a header
    std::vector<Bytes> passed = passedBefore();
    ASSERT_EQ(passed.size(), 4u);
    EXPECT_EQ(passed[0], packet(StrangerMAC, 1, 0, 128));
    EXPECT_EQ(passed[1], packet(SwitchMAC, 4, 0, 128));
    EXPECT_EQ(passed[2], full);
    EXPECT_EQ(passed[3], packet(SwitchMAC, 5, 0, 128));
    EXPECT_EQ(iface->BadPackets(), 3u);
}

// A device not in the database answers a client's enumeration: its answers reach the clients, a
// few a second, and nothing of it is stored or answered.
TEST_F(NidoraIPInterfaceTest, ADeviceNotInTheDatabaseReachesTheClientsAFewTimesASecond) {
    const Bytes answer = packet(StrangerMAC, 1, 0, nidoraip::JOIN, Bytes{2} + Bytes{'v', '1', 0});
    for (uint8_t seq = 1; seq <= 20; ++seq) {
        Bytes p = answer;
        p[13] = seq;
        send(p);
    }
    send(packet(StrangerMAC, 30, 1, 253, {1, 1, 50}));  // its status: not stored
    std::vector<Bytes> passed = passedBefore();
    ASSERT_EQ(passed.size(), size_t(TNidoraIPInterface::StrangerPacketsPerAddress));
    EXPECT_EQ(passed[0], answer);
    clock.Advance(TNidoraIPInterface::StrangerWindowMs);
    send(packet(StrangerMAC, 31, 1, 253, {1, 1, 50}));
    passed = passedBefore(0xEF);
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_EQ(passed[0][13], 31);
    EXPECT_TRUE(stored().empty());
}

// A datagram of a device the directory does not know waits for the directory to load; known
// devices are served meanwhile, and the new device's datagram is taken once its row is there.
TEST_F(NidoraIPInterfaceTest, KnownDevicesAreServedWhileANewDevicesDatagramWaitsForTheDirectory) {
    data->setLoads(false);
    data->devices.push_back(device(3, StrangerMAC));
    data->endpoints.push_back(endpoint(31, 3, 1));
    data->devicesSerial = 2;
    data->endpointsSerial = 2;
    send(packet(StrangerMAC, 1, 1, 253, {1, 1, 50}));
    EXPECT_TRUE(passedBefore().empty());  // the known switch's packet got through
    EXPECT_TRUE(iface->Reading());
    data->setLoads(true);
    auto held = nextNotification();
    ASSERT_TRUE(held);
    EXPECT_EQ(*held, packet(StrangerMAC, 1, 1, 253, {1, 1, 50}));
    EXPECT_EQ(stored(), (std::vector<std::string>{"31 " + std::to_string(int(EndpointValueType::evtOn)) + "=1",
                                                  "31 " + std::to_string(int(EndpointValueType::evtDim)) + "=50"}));
}

TEST_F(NidoraIPInterfaceTest, RepeatsAreDroppedButNotAFirstZeroNorAnAnswerToAClient) {
    send(packet(SwitchMAC, 0, 0, 128));  // a device's first datagram may well be number 0
    send(packet(SwitchMAC, 0, 0, 128));
    send(packet(SwitchMAC, 9, 0, 128));
    std::vector<Bytes> passed = passedBefore();
    ASSERT_EQ(passed.size(), 2u);
    EXPECT_EQ(passed[1][13], 9);

    // A client's command whose number happens to equal the device's last one (the sentinel's).
    Bytes command = packet(ZeroMACAddress, 0xEE, 1, nidoraip::TURN_ON);
    std::copy(SwitchMAC.begin(), SwitchMAC.end(), command.begin() + 7);
    client(command);
    auto got = atDevice();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, command);
    send(packet(SwitchMAC, 0xEE, 1, nidoraip::ACK));
    auto answer = nextNotification();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, packet(SwitchMAC, 0xEE, 1, nidoraip::ACK));
    send(packet(SwitchMAC, 0xEE, 1, nidoraip::ACK));  // the answer repeated is a repetition again
    EXPECT_TRUE(passedBefore(0xEF).empty());
}

TEST_F(NidoraIPInterfaceTest, ClientPacketsGoToTheAddressTheDeviceWasHeardFrom) {
    Bytes command = packet(ZeroMACAddress, 5, 1, nidoraip::DIM, {40});
    std::copy(SwitchMAC.begin(), SwitchMAC.end(), command.begin() + 7);
    client(command);  // never heard: a broadcast, and this test machine has no interface for it
    passedBefore();
    client(command);
    auto got = atDevice();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, command);
}

struct ReportCase {
    const char* name;
    Bytes packet;
    std::vector<std::string> stored;
};

TEST_F(NidoraIPInterfaceTest, UnaskedReportsAreStored) {
    auto code = [](EndpointValueType t) { return std::to_string(int(t)); };
    const ReportCase cases[] = {
        {"light status", packet(SwitchMAC, 1, 1, 253, {1, 3, 40}),
         {"11 " + code(EndpointValueType::evtOn) + "=1", "11 " + code(EndpointValueType::evtDim) + "=40"}},
        {"hvac status", packet(SwitchMAC, 2, 1, 253, {6, 2, 3, 0, 0xCA, 0x08, 0x98, 0x08, 0, 0, 0, 0, 7, 0, 0, 0}),
         {"11 " + code(EndpointValueType::evtThermostatMode) + "=2",
          "11 " + code(EndpointValueType::evtThermostatFanMode) + "=4",
          "11 " + code(EndpointValueType::evtThermostatDesiredTempC) + "=22",
          "11 " + code(EndpointValueType::evtMeasuredTemperatureC) + "=22.5",
          "11 " + code(EndpointValueType::evtThermostatDetailedStatus) + "=7"}},
        {"temperature with humidity", packet(SwitchMAC, 3, 2, 96, {1, 0x38, 0xFF, 0x10, 0x27}),
         {"12 " + code(EndpointValueType::evtMeasuredTemperatureC) + "=-2",
          "12 " + code(EndpointValueType::evtHumidityPercentage) + "=100"}},
        {"value pairs 20 and 21", packet(SwitchMAC, 4, 1, 242, Bytes{2} + le32(20) + Bytes{'h', 'i'} + Bytes{1} + le32(21) + Bytes{'x', 0}),
         {"11 " + code(EndpointValueType::evtValuePair20) + "=hi"}},
        {"version", packet(SwitchMAC, 5, 0, 241, {'1', '.', '2', 0, 'z'}), {"version 0A1B2C3D4E01 1.2"}},
        {"boot", packet(SwitchMAC, 6, 0, 252, {3, '2', '.', '0', 0}), {"version 0A1B2C3D4E01 2.0"}},
        {"keep-alive", packet(SwitchMAC, 7, 0, 255, Bytes{2} + le32(1) + Bytes{'-', '5'} + Bytes{3} + le32(2) + Bytes{'3', '.', '1'}),
         {"version 0A1B2C3D4E01 3.1"}},
        {"macro", packet(SwitchMAC, 8, 0, 233, le32(77)), {"macro 77"}},
        {"alarm of an endpoint", packet(SwitchMAC, 9, 1, 244, {5, 0, 'x', 0}), {"alarm 1/11 105 sev " + std::to_string(int(AlarmSeverity::asError))}},
        {"status of an unknown endpoint", packet(SwitchMAC, 10, 9, 253, {1, 1, 1}), {}},
    };
    for (const auto& c : cases) {
        send(c.packet);
        passedBefore(uint8_t(0xE0 + (&c - cases)));
        EXPECT_EQ(stored(), c.stored) << c.name;
    }
}

// The values of one status go to the database server together, as one commit.
TEST_F(NidoraIPInterfaceTest, TheValuesOfAStatusAreStoredTogether) {
    send(packet(SwitchMAC, 1, 1, 253, {6, 2, 3, 0, 0xCA, 0x08, 0x98, 0x08, 0, 0, 0, 0, 7, 0, 0, 0}));
    send(packet(SwitchMAC, 2, 1, 242, Bytes{2} + le32(1) + Bytes{'a', 0} + Bytes{2} + le32(2) + Bytes{'b', 0}));
    passedBefore(0xE0);
    EXPECT_EQ(stored().size(), 7u);
    std::lock_guard g(data->lock);
    EXPECT_EQ(data->together, (std::vector<size_t>{5, 2}));
}

TEST_F(NidoraIPInterfaceTest, LengthFieldsBeyondTheDatagramDropThePacket) {
    const Bytes bad[] = {
        packet(SwitchMAC, 1, 1, 242, Bytes{9} + le32(1) + Bytes{'a'}),      // value cut short
        packet(MeterMAC, 2, 1, 66, {1, 2}) + Bytes(29, 1),                   // two samples announced, one sent
        packet(SwitchMAC, 3, 1, 253, {6, 1, 1}),                             // thermostat status cut short
        packet(SwitchMAC, 4, 0, 232, {1, 0}),
    };
    for (const auto& p : bad) send(p, &p != &bad[3]);
    EXPECT_TRUE(passedBefore().empty());
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(iface->BadPackets(), 4u);
}

TEST_F(NidoraIPInterfaceTest, ASceneActivatedByADeviceStartsOnceASecondAndNotWhenItTravelsNoFurther) {
    // A wall switch sends the scene's address as the bridge programmed it (scene 259 is address 3).
    send(packet(SwitchMAC, 1, 0, 232, le32(3) + Bytes{2}), false);
    send(packet(SwitchMAC, 2, 0, 232, le32(3) + Bytes{1}), false);  // the same scene, relayed
    send(packet(SwitchMAC, 3, 0, 232, le32(4) + Bytes{0}), false);
    passedBefore(0xEE, false);
    EXPECT_EQ(stored(), (std::vector<std::string>{"scene 259 except 7"}));
    clock.Advance(1001);
    send(packet(SwitchMAC, 4, 0, 232, le32(3) + Bytes{1}), false);
    passedBefore(0xEF, false);
    EXPECT_EQ(stored(), (std::vector<std::string>{"scene 259 except 7"}));
    send(packet(SwitchMAC, 5, 0, 232, le32(9) + Bytes{1}), false);  // no scene has address 9
    passedBefore(0xF0, false);
    EXPECT_TRUE(stored().empty());
}

Bytes sample(uint32_t serial, uint32_t mWh) {
    return le32(serial) + le32(1700000000) + le32(60) + le32(230000) + le32(1500) + le32(mWh + 10) + le32(mWh) + Bytes{95};
}

TEST_F(NidoraIPInterfaceTest, MeteringSamplesAreRegisteredInSerialOrderAndAcknowledged) {
    send(packet(MeterMAC, 1, 1, 66, {1, 5}) + sample(7, 7000) + sample(5, 5000) + sample(6, 6000) + sample(5, 1) +
         sample(0, 2));
    passedBefore();
    EXPECT_EQ(stored(), (std::vector<std::string>{"meter 21 #5 60s 5/5.01 230V 1.5A pf95",
                                                       "meter 21 #6 60s 6/6.01 230V 1.5A pf95",
                                                       "meter 21 #7 60s 7/7.01 230V 1.5A pf95"}));
    auto ack = atDevice();
    ASSERT_TRUE(ack);
    ASSERT_EQ(ack->size(), 19u + 12u);
    EXPECT_EQ(Bytes(ack->begin() + 7, ack->begin() + 13), Bytes(MeterMAC.begin(), MeterMAC.end()));
    EXPECT_EQ((*ack)[16], 66);
    EXPECT_EQ((*ack)[17], 90);
    EXPECT_EQ((*ack)[18], 3);
    EXPECT_EQ(Bytes(ack->begin() + 19, ack->end()), le32(5) + le32(6) + le32(7));
}

TEST_F(NidoraIPInterfaceTest, ATimeRequestIsAnsweredWithItsNumberAndTheLocalTime) {
    send(packet(SwitchMAC, 42, 3, 251, {1}));
    auto reply = atDevice();
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->size(), 34u);
    EXPECT_EQ((*reply)[13], 42);
    EXPECT_EQ((*reply)[15], 3);
    EXPECT_EQ((*reply)[16], 251);
    EXPECT_EQ((*reply)[17], 100);
    const uint8_t* r = reply->data();
    uint32_t unix = uint32_t(r[18] | r[19] << 8 | r[20] << 16 | uint32_t(r[21]) << 24);
    EXPECT_NEAR(double(unix), double(DateTimeToUnixSeconds(NowLocal())), 5);
    EXPECT_GE(r[22] | r[23] << 8, 2024);
    EXPECT_TRUE(r[24] >= 1 && r[24] <= 12 && r[26] >= 1 && r[26] <= 7);
}

TEST_F(NidoraIPInterfaceTest, DevicesAreSubscribedEveryMinuteOnceHeardAndForgottenWhenDeleted) {
    send(packet(SwitchMAC, 1, 0, 128));
    passedBefore();
    clock.Advance(5000);
    auto subscribe = atDevice();
    ASSERT_TRUE(subscribe);
    ASSERT_EQ(subscribe->size(), 18u);
    EXPECT_EQ(Bytes(subscribe->begin() + 7, subscribe->begin() + 13), Bytes(SwitchMAC.begin(), SwitchMAC.end()));
    EXPECT_EQ((*subscribe)[16], 161);
    EXPECT_EQ((*subscribe)[17], 12);
    clock.Advance(60000);
    auto again = atDevice();
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)[17], 12);
}

// Traffic from both sides goes on while the runner is destroyed: nothing of the interface may be
// used after it has gone (the sanitizers watch), and the queues a connection still holds take
// packets harmlessly.
TEST_F(NidoraIPInterfaceTest, ARunnerDestroyedWhileDatagramsAndClientPacketsArriveLeavesNothingBehind) {
    std::shared_ptr<TInterfaceQueues> queues = runner->Queues();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(iface->BoundNotificationPort());
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread device([&] {
        for (uint8_t seq = 1; !stop; ++seq) {
            const Bytes p = packet(SwitchMAC, seq, 1, 253, {1, 1, seq});
            sendto(peer_, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            std::this_thread::sleep_for(50us);
        }
    });
    std::thread connection([&] {
        Bytes command = packet(ZeroMACAddress, 1, 1, nidoraip::TURN_ON);
        std::copy(SwitchMAC.begin(), SwitchMAC.end(), command.begin() + 7);
        const TControlPacketWrapper c = clientPacket(command);
        while (!stop) {
            queues->WriteIncomingMessage(c);
            ++written;
            std::this_thread::sleep_for(50us);
        }
    });
    EXPECT_TRUE(eventually([&] { return data->count() >= 20; }));  // datagrams are being stored
    TControlPacketWrapper notification;
    EXPECT_TRUE(eventually([&] { return queues->ReadClientNotification(notification); }));
    runner.reset();
    const int before = written;
    EXPECT_TRUE(eventually([&] { return written > before + 20; }));
    stop = true;
    device.join();
    connection.join();
}

class NidoraIPBackPressureTest : public NidoraIPInterfaceTest {
protected:
    NidoraIPBackPressureTest() { limits_ = {.Capacity = 4, .DrainMs = 5000}; }
};

// The database server holds the first store and the queue fills after two reports: the reports
// still reach the clients and a client's command still reaches its device; what does not fit is
// refused and counted, what did is stored once the server answers.
TEST_F(NidoraIPBackPressureTest, AFullStoreQueueShedsStoresButNoPacket) {
    data->setGate(false);
    for (uint8_t level = 0; level < 6; ++level) send(packet(SwitchMAC, uint8_t(10 + level), 1, 253, {1, 1, level}));
    std::vector<Bytes> passed = passedBefore();
    ASSERT_EQ(passed.size(), 6u);
    for (int level = 0; level < 6; ++level) EXPECT_EQ(passed[size_t(level)][19], level);

    Bytes command = packet(ZeroMACAddress, 5, 1, nidoraip::TURN_ON);
    std::copy(SwitchMAC.begin(), SwitchMAC.end(), command.begin() + 7);
    client(command);
    auto got = atDevice();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, command);

    data->setGate(true);
    // A status is one store: the queue's four places held the first four.
    std::vector<std::string> expected;
    for (int level = 0; level < 4; ++level) {
        expected.push_back("11 " + std::to_string(int(EndpointValueType::evtOn)) + "=1");
        expected.push_back("11 " + std::to_string(int(EndpointValueType::evtDim)) + "=" + std::to_string(level));
    }
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(runner->Store().Refused(), 2u);
    EXPECT_TRUE(iface->Reading());
}

// The interface as it runs on the home network: the fixed ports on every address.
struct TOnEveryAddress {
    TManualClock clock{1000000};
    TNidoraIPInterface* iface = nullptr;
    std::unique_ptr<TInterfaceRunner> runner;
    TOnEveryAddress() {
        TNidoraIPOptions options;
        options.ListInterfaces = [] { return TIP4Array{}; };
        options.OwnMACs = [] { return std::vector<TMACAddress>{OurMAC}; };
        auto owned = std::make_unique<TNidoraIPInterface>(std::make_unique<FakeData>(), clock, options);
        iface = owned.get();
        runner = std::make_unique<TInterfaceRunner>(std::move(owned));
    }
};

// The device and notification ports as the interface holds them on the home network (every
// address): no other account binds beside them on any address of this machine, and a device's
// datagram to either port still reaches the clients.
TEST(NidoraIPInterfacePorts, NoOtherAccountBindsBesideTheDeviceAndNotificationPorts) {
    std::vector<std::string> bound;
    std::vector<uint8_t> heard;
    const bool isolated = test::InPrivateNetwork([&] {
        TOnEveryAddress running;
        TNidoraIPInterface* iface = running.iface;
        if (!eventually([&] { return iface->BoundNotificationPort() == 20911 && iface->BoundDevicePort() == 20910; }))
            return;
        bound = test::OtherAccountUdpBinds(54321, {20910, 20911});
        const int device = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        for (uint8_t port : {0, 1}) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = inet_addr("10.88.0.1");
            to.sin_port = htons(uint16_t(20910 + port));
            TMACAddress from = StrangerMAC;  // devices of their own: each is passed on a few times a second
            from[5] = uint8_t(from[5] - port);
            const Bytes p = packet(from, uint8_t(port + 1), 0, 128);
            sendto(device, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        TControlPacketWrapper w;
        eventually([&] {
            while (iface->ReadClientNotification(w)) {
                TNidoraIPWrapper ip;
                wire::DecodeAt(w.Filler600.data(), ip);
                heard.push_back(ip.Packet.Header.SequenceNumber);
            }
            return heard.size() >= 2;
        });
        close(device);
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(bound, std::vector<std::string>{});
}

// Another account that bound a side of the ports first keeps the devices from no more than it
// holds: the interface serves once both IPv4 sides are its own, names the holders (found off its
// loop) and takes what was missing within a retry of its being free, after which no other account
// binds beside either port.
TEST(NidoraIPInterfacePorts, ASideAnotherAccountHoldsIsNamedOffTheLoopAndTakenOnceFree) {
    constexpr uid_t Guest = 54321;
    const struct {
        const char* guestAt;
        std::vector<uint16_t> ports;
        const char* named;
    } cases[] = {
        {"::", {20910, 20911},
         "Nidora IP: UDP port 20910 on [::] is held by uid 54321; UDP port 20911 on [::] is held by uid 54321: the "
         "maker IP devices are served on IPv4 meanwhile"},
        {"127.0.0.1", {20911},
         "Nidora IP: UDP port 20911 on 127.0.0.1 is held by uid 54321: the maker IP devices wait"},
    };
    std::vector<std::string> failures;
    const bool isolated = test::InPrivateNetwork([&] {
        for (const auto& c : cases) {
            const std::string what = c.guestAt;
            test::TTempDataDir folder;
            std::vector<std::unique_ptr<test::TOtherAccountUdpHolder>> guests;
            for (uint16_t port : c.ports) guests.push_back(std::make_unique<test::TOtherAccountUdpHolder>(Guest, c.guestAt, port));
            TOnEveryAddress running;
            TNidoraIPInterface* iface = running.iface;
            if (!eventually([&] { return test::logText().find(c.named) != std::string::npos; }))
                failures.push_back(what + ": not named: " + test::logText());
            if (running.runner->OnLoop([] { return SocketListWalks(); }) != 0) failures.push_back(what + ": named on the loop");
            guests.clear();
            running.clock.Advance(TNidoraIPInterface::RetakeMs);
            if (!eventually([&] {
                    return test::logText().find("Nidora IP: the interface's UDP ports are its own again") != std::string::npos &&
                           iface->BoundDevicePort() == 20910 && iface->BoundNotificationPort() == 20911;
                }))
                failures.push_back(what + ": not taken once free");
            else if (const auto beside = test::OtherAccountUdpBinds(Guest, {20910, 20911}); !beside.empty())
                failures.push_back(what + ": then bound beside: " + beside.front());
        }
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(failures, std::vector<std::string>{});
}

}  // namespace
}  // namespace nc
