// The Shelly interface with a clock moved by hand: CoIoT datagrams over real UDP sockets on
// loopback addresses (one per device), the devices' HTTP answers from a scripted table that the
// workers read, the queues playing the port-9000 clients and a recording data service.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "controlserver/core/InterfaceRunner.h"
#include "controlserver/shelly/ShellyCommandLogic.h"
#include "controlserver/shelly/ShellyInterface.h"
#include "foundation/FileUtil.h"
#include "foundation/IniFile.h"
#include "foundation/ServerProcs.h"
#include "model/EnumInfo.h"
#include "model/protocol/CoIoT.h"
#include "platform/AbortSignal.h"
#include "platform/Exception.h"
#include "tests/support/Eventually.h"
#include "tests/support/OtherAccountListener.h"
#include "tests/support/OtherAccountUdp.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/TempDataDir.h"

namespace nc {
namespace {

using test::eventually;

using namespace std::chrono_literals;

struct TDevice {
    TMACAddress MAC;
    std::string ID, IP, Model;
    std::string Text() const { return MACAddressToStr(MAC); }
};
std::string ReadFileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const TDevice Switch{{0xC4, 0x5B, 0xBE, 0x10, 0x00, 0x01}, "SHSW-1#100001#1", "127.0.0.2", "SHSW-1"};
const TDevice Dimmer{{0xC4, 0x5B, 0xBE, 0x10, 0x00, 0x0B}, "SHDM-2#10000B#1", "127.0.0.3", "SHDM-2"};
const TDevice Stranger{{0xC4, 0x5B, 0xBE, 0x10, 0x00, 0x99}, "SHPLG-S#100099#1", "127.0.0.4", "SHPLG-S"};

// The devices' HTTP side: a page per URL; a URL that hangs answers only when the call's time is
// up on the test's clock, or the interface stops.
struct TWeb {
    explicit TWeb(IClock& clock) : clock(clock) {}
    IClock& clock;
    std::mutex lock;
    std::map<std::string, TShellyReply> pages;
    std::vector<std::string> hanging;
    std::vector<std::string> calls;

    void page(const std::string& url, int status, const std::string& body) {
        std::lock_guard g(lock);
        pages[url] = {status, body};
    }
    void hang(const std::string& url) {
        std::lock_guard g(lock);
        hanging.push_back(url);
    }
    void unhang(const std::string& url) {
        std::lock_guard g(lock);
        std::erase(hanging, url);
    }
    void device(const TDevice& d) {
        page("http://" + d.IP + "/shelly", 200, R"({"type":")" + d.Model + R"(","mac":")" + d.Text() + R"(","auth":false})");
        page("http://" + d.IP + "/status", 200, R"({"mac":")" + d.Text() + R"(","relays":[{"ison":true}],)"
                                                R"("lights":[{"ison":true,"brightness":30}]})");
        for (const char* p : {"relay/0?turn=on", "relay/0?turn=off", "light/0?turn=on", "reboot"})
            page("http://" + d.IP + "/" + p, 200, R"({"ison":true})");
    }
    // The device no longer answers at its address.
    void gone(const TDevice& d) {
        std::lock_guard g(lock);
        std::erase_if(pages, [&](const auto& p) { return p.first.starts_with("http://" + d.IP + "/"); });
    }
    size_t count(const std::string& url) {
        std::lock_guard g(lock);
        return size_t(std::count(calls.begin(), calls.end(), url));
    }
    // The calls so far other than look-ups and status polls.
    std::vector<std::string> commands() {
        std::lock_guard g(lock);
        std::vector<std::string> list;
        for (const auto& c : calls)
            if (!c.ends_with("/shelly") && !c.ends_with("/status")) list.push_back(c);
        return list;
    }
    TShellyReply get(const std::string& url, int64_t timeoutMs, const TAbortSignal& abort) {
        // Before the call is seen: a test that moves the clock once it sees the call ends it.
        const int64_t deadline = clock.NowMs() + timeoutMs;
        bool hangs;
        {
            std::lock_guard g(lock);
            calls.push_back(url);
            hangs = std::find(hanging.begin(), hanging.end(), url) != hanging.end();
            if (!hangs) {
                auto it = pages.find(url);
                return it == pages.end() ? TShellyReply{404, "Not Found"} : it->second;
            }
        }
        const TWaitResult r = clock.WaitUntil(-1, false, deadline, abort.Fd());
        return {0, r == TWaitResult::Cancelled ? "The operation has been canceled" : "The operation timed out"};
    }
};

struct TFetcher final : IShellyFetcher {
    TFetcher(TWeb& web, std::shared_ptr<TAbortSignal> abort) : web(web), abort(std::move(abort)) {}
    TShellyReply Get(const std::string& url, int64_t timeoutMs, const std::shared_ptr<TAbortSignal>& call) override {
        return web.get(url, timeoutMs, call ? *call : *abort);
    }
    TWeb& web;
    std::shared_ptr<TAbortSignal> abort;
};

struct FakeData : TShellyDataAccess {
    std::vector<DB_Device> devices;
    std::vector<DB_Endpoint> endpoints;
    std::mutex lock;
    std::vector<std::string> calls;

    void record(std::string call) {
        std::lock_guard g(lock);
        calls.push_back(std::move(call));
    }
    std::vector<std::string> taken() {
        std::lock_guard g(lock);
        return std::exchange(calls, {});
    }
    size_t count(const std::string& call) {
        std::lock_guard g(lock);
        return size_t(std::count(calls.begin(), calls.end(), call));
    }
    int32_t DevicesSerial() override { return 1; }
    int32_t EndpointsSerial() override { return 1; }
    std::vector<DB_Device> GetDevices() override { return devices; }
    std::vector<DB_Endpoint> GetEndpoints() override { return endpoints; }
    DB_Device GetDevice(int32_t id) override {
        for (const auto& d : devices)
            if (d.DeviceID == id) return d;
        throw Exception("no such device");
    }
    void SetDeviceOnlineStatus(int32_t id, bool on) override { record(fmt("online %d %d", id, int(on))); }
    void StoreAlarm(const DB_Alarm& a) override { record("alarm " + a.Details); }
    bool SetEndpointValueBoolean(int32_t id, EndpointValueType t, bool v) override {
        record(fmt("%d %s=%d", id, std::string(EnumName(t)).c_str(), int(v)));
        return true;
    }
    bool SetEndpointValueInteger(int32_t id, EndpointValueType t, int64_t v) override {
        record(fmt("%d %s=%d", id, std::string(EnumName(t)).c_str(), int(v)));
        return true;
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

DB_Device device(int32_t id, const TDevice& d) {
    DB_Device r;
    r.DeviceID = id;
    r.Technology = TechnologyShelly;
    r.Address = d.Text();
    r.DeviceModel = d.Model;
    r.IsOnline = true;
    return r;
}

DB_Endpoint endpoint(int32_t id, int32_t deviceID, int number) {
    DB_Endpoint e;
    e.EndpointID = id;
    e.DeviceID = deviceID;
    e.Address = std::to_string(number);
    return e;
}

class ShellyInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        TakeLogText();
        if (!cache_.empty()) {
            std::ofstream(data_.Path() + "ShellyCache.ini") << cache_;
        }
        auto fake = std::make_unique<FakeData>();
        data = fake.get();
        data->devices = {device(1, Switch), device(2, Dimmer)};
        data->endpoints = {endpoint(11, 1, 1), endpoint(21, 2, 1)};
        for (size_t i = 0; i < more_.size(); ++i) {
            data->devices.push_back(device(int32_t(100 + i), more_[i]));
            data->endpoints.push_back(endpoint(int32_t(1000 + i), int32_t(100 + i), 1));
            web.device(more_[i]);
        }
        web.device(Switch);
        web.device(Dimmer);
        web.device(Stranger);
        TShellyOptions options;
        options.BindAddress = htonl(INADDR_LOOPBACK);
        options.CoIoTPort = 0;
        options.ListInterfaces = [] { return TIP4Array{}; };
        options.Workers.Threads = 4;
        options.CacheFolder = data_.Path();
        options.Fetcher = [this](std::shared_ptr<TAbortSignal> abort) {
            return std::make_unique<TFetcher>(web, std::move(abort));
        };
        auto owned = std::make_unique<TShellyInterface>(std::move(fake), clock, options);
        iface = owned.get();
        runner = std::make_unique<TInterfaceRunner>(std::move(owned));
        ASSERT_TRUE(eventually([&] { return iface->Started() && iface->BoundPort() != 0; }));
    }
    void TearDown() override {
        runner.reset();
        for (auto& [_, fd] : sockets_) close(fd);
    }

    // A datagram from the device's own loopback address.
    void datagram(const std::string& from, const std::vector<uint8_t>& bytes) {
        int& fd = sockets_[from];
        if (!fd) {
            fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = inet_addr(from.c_str());
            ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(iface->BoundPort());
        ASSERT_EQ(sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  ssize_t(bytes.size()));
    }
    void announce(const TDevice& d, uint16_t serial, const std::string& from = "") {
        datagram(from.empty() ? d.IP : from, MakeCoIoTAnnouncement(serial, d.ID, serial));
    }
    // Everything sent from that address before has been taken in once this returns.
    void taken(const std::string& from) {
        const uint64_t before = iface->IgnoredDatagrams();
        datagram(from, {0x40, 0x01, 0, 0});
        ASSERT_TRUE(eventually([&] { return iface->IgnoredDatagrams() > before; }));
        runner->WaitUntilSettled();
    }
    // The calls under way have ended and what they led to has been stored.
    void settled() {
        ASSERT_TRUE(eventually([&] { return iface->CallsUnderWay() == 0; }));
        runner->WaitUntilSettled();
    }
    std::vector<std::string> stored() {
        settled();
        return data->taken();
    }

    void client(const TShellyRequest& r) {
        TShellyPacket p;
        p.Set(r);
        TControlPacketWrapper w{};
        w.PacketType = cptShelly;
        wire::EncodeAt(p, w.Filler600.data());
        iface->WriteIncomingMessage(w);
    }
    std::optional<TShellyResponse> answer() {
        TControlPacketWrapper w;
        if (!eventually([&] { return iface->ReadClientNotification(w); })) return std::nullopt;
        EXPECT_EQ(w.PacketType, cptShelly);
        TShellyPacket p;
        wire::DecodeAt(w.Filler600.data(), p);
        return p.As<TShellyResponse>();
    }
    std::string answerText(int32_t sequence) {
        auto a = answer();
        if (!a) return "(none)";
        EXPECT_EQ(a->Sequence, sequence);
        switch (a->ResponseType) {
            case srpACK: return "ACK";
            case srpNAK: return "NAK " + ShellyNAKText(a->Response.As<TShellyNAKResponse>());
            default: return "type " + std::to_string(int(a->ResponseType));
        }
    }
    std::vector<TShellyDevice> list(bool includeInstalled, int lastSeenSeconds = 60) {
        TShellyRequest r = MakeShellyRequest(4242, ZeroMACAddress, 0, srqListDevices);
        r.Request.Set(TShellyListDevicesRequest{lastSeenSeconds, includeInstalled});
        client(r);
        auto a = answer();
        EXPECT_TRUE(a && a->ResponseType == srpListDevicesResponse && a->Sequence == 4242);
        return a ? ReadShellyDeviceList(a->Response.As<TShellyListDevicesResponse>()) : std::vector<TShellyDevice>{};
    }
    // Announces the device with a new serial and waits until it is heard: an installed device's
    // status has been fetched and stored, another's /shelly read.
    void learn(const TDevice& d, bool installed = true) {
        const std::string url = "http://" + d.IP + (installed ? "/status" : "/shelly");
        const size_t before = web.count(url);
        announce(d, ++serial_);
        ASSERT_TRUE(eventually([&] { return web.count(url) > before; }));
        taken(d.IP);
        settled();
    }

    // Waits until the log has had the text (the lines taken meanwhile are kept in seenLog_).
    bool logged(const std::string& text) {
        return eventually([&] {
            seenLog_ += TakeLogText();
            return seenLog_.find(text) != std::string::npos;
        });
    }

    test::TTempDataDir data_;
    std::string seenLog_;
    std::string cache_;
    std::vector<TDevice> more_;  // installed besides the switch and the dimmer
    TManualClock clock{1000000};
    TWeb web{clock};
    FakeData* data = nullptr;
    TShellyInterface* iface = nullptr;
    std::unique_ptr<TInterfaceRunner> runner;
    std::map<std::string, int> sockets_;
    uint16_t serial_ = 0;
};

TEST_F(ShellyInterfaceTest, ADeviceIsLearntAndPolledOnlyWhenItsSerialMoves) {
    const std::string status = "http://" + Switch.IP + "/status";
    announce(Switch, 5);
    ASSERT_TRUE(eventually([&] { return web.count(status) == 1; }));
    ASSERT_TRUE(eventually([&] { return data->count("11 evtOn=1") == 1; }));
    const std::string cache = ReadFileText(data_.Path() + "ShellyCache.ini");
    EXPECT_NE(cache.find("[C45BBE100001]"), std::string::npos) << cache;
    EXPECT_NE(cache.find("ShellyID=SHSW-1#100001#1"), std::string::npos) << cache;
    EXPECT_NE(cache.find("IPAddress=127.0.0.2"), std::string::npos) << cache;

    announce(Switch, 5);  // the same serial: seen, not polled
    taken(Switch.IP);
    EXPECT_EQ(web.count(status), 1u);
    announce(Switch, 6);
    ASSERT_TRUE(eventually([&] { return web.count(status) == 2; }));

    // Every five minutes without a change.
    settled();
    clock.Advance(TShellyInterface::StatusPollMs + 1000);
    ASSERT_TRUE(eventually([&] { return web.count(status) == 3; }));
    EXPECT_EQ(web.count("http://" + Switch.IP + "/shelly"), 1u);
    const std::string log = TakeLogText();
    EXPECT_NE(log.find("Shelly: [IN] from address=C45BBE100001 [127.0.0.2]; CoIoT serial=5 (0005)"), std::string::npos);
    EXPECT_NE(log.find("Shelly: [IN] from address=C45BBE100001 [127.0.0.2]; STATUS: relay=on"), std::string::npos) << log;
}

TEST_F(ShellyInterfaceTest, ClientRequestsAreCarriedOutAndAnsweredOrRefusedWithTheirReason) {
    learn(Switch);
    web.page("http://" + Switch.IP + "/relay/0?turn=off", 204, "");
    web.page("http://" + Switch.IP + "/relay/0?turn=toggle", 500, "failure");
    web.hang("http://" + Switch.IP + "/reboot");
    auto request = [](const TDevice& d, TShellyRequestType type, uint8_t endpoint = 1) {
        return MakeShellyRequest(0, d.MAC, endpoint, type);
    };
    TShellyRequest badQuery = request(Switch, srqCustomCommand, 0);
    SetShellyCustomQuery(badQuery, "/settings?x=1");
    struct {
        const char* name;
        TShellyRequest request;
        std::string answer;
        const char* url;  // the call the request leads to, or none
    } cases[] = {
        {"switch on", request(Switch, srqTurnOn), "ACK", "relay/0?turn=on"},
        {"no content", request(Switch, srqTurnOff), "NAK Status code 204", "relay/0?turn=off"},
        {"failure with a body", request(Switch, srqToggle), "NAK Status code 500. failure", "relay/0?turn=toggle"},
        {"not installed", request(Stranger, srqTurnOn), "NAK Device is not in the device list (not installed)", nullptr},
        {"never heard", request(Dimmer, srqTurnOn), "NAK Device IP address is not present in the memory cache", nullptr},
        {"no such endpoint", request(Switch, srqTurnOn, 3), "NAK Endpoint is not in the endpoint list (not installed)",
         nullptr},
        {"no path for the model", request(Switch, srqCurtainOpen),
         "NAK Could not calculate the HTTP request url", nullptr},
        {"custom query with a leading slash", badQuery, "NAK Invalid custom command", nullptr},
    };
    int32_t sequence = 100;
    for (auto& c : cases) {
        const std::vector<std::string> before = web.commands();
        c.request.Sequence = ++sequence;
        client(c.request);
        EXPECT_EQ(answerText(sequence), c.answer) << c.name;
        std::vector<std::string> expected = before;
        if (c.url) expected.push_back("http://" + Switch.IP + "/" + c.url);
        EXPECT_EQ(web.commands(), expected) << c.name;
    }

    // A device that never answers: the answer comes once the command's time is up.
    client(MakeShellyRequest(300, Switch.MAC, 0, srqReboot));
    ASSERT_TRUE(eventually([&] { return web.count("http://" + Switch.IP + "/reboot") == 1; }));
    clock.Advance(TShellyInterface::CommandMs);
    EXPECT_EQ(answerText(300), "NAK The operation timed out");

    // Sequence 0 is carried out and never answered: the next answer is the list's.
    client(request(Switch, srqTurnOn));
    ASSERT_TRUE(eventually([&] { return web.count("http://" + Switch.IP + "/relay/0?turn=on") == 2; }));
    settled();
    list(true);
}

TEST_F(ShellyInterfaceTest, FirmwareAndCustomAnswersCarryWhatTheDeviceSaid) {
    learn(Switch);
    web.page("http://" + Switch.IP + "/ota", 200, R"({"status":"idle","old_version":"v1.14.0","new_version":"v1.14.1"})");
    web.page("http://" + Switch.IP + "/settings?led=1", 200, std::string(600, 'x'));
    client(MakeShellyRequest(5, Switch.MAC, 0, srqGetFirmwareVersion));
    auto firmware = answer();
    ASSERT_TRUE(firmware);
    ASSERT_EQ(firmware->ResponseType, srpGetFirmwareVersionResponse);
    const auto versions = firmware->Response.As<TShellyGetFirmwareVersionResponse>();
    EXPECT_EQ(wire::AnsiFieldText(versions.CurrentVersion), "v1.14.0");
    EXPECT_EQ(wire::AnsiFieldText(versions.LatestVersion), "v1.14.1");

    TShellyRequest custom = MakeShellyRequest(6, Switch.MAC, 0, srqCustomCommand);
    SetShellyCustomQuery(custom, "settings?led=1");
    client(custom);
    auto reply = answer();
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->ResponseType, srpCustomCommandResponse);
    EXPECT_EQ(wire::ZeroTerminated(reply->Response.As<TShellyCustomCommandResponse>().ResponseData),
              std::string(500, 'x'));

    web.page("http://" + Switch.IP + "/ota", 200, "<html>");
    client(MakeShellyRequest(7, Switch.MAC, 0, srqGetFirmwareVersion));
    EXPECT_EQ(answerText(7), "NAK Could not parse Json Data");
}

TEST_F(ShellyInterfaceTest, StatusAnswersThatCannotBeAppliedAreLoggedAndStoreNothing) {
    learn(Switch);
    stored();
    TakeLogText();
    struct {
        int status;
        std::string body;
        std::string logged;
    } cases[] = {
        {204, "", "STATUS (ERROR): Could not parse Json Data. Data="},
        {500, "oops", "STATUS (ERROR): HTTPStatusCode=500; data=oops"},
        {200, R"({"mac":"C45BBE100002","relays":[{"ison":true}]})", "STATUS (ERROR): MAC address mismatch. Data="},
    };
    uint16_t serial = 10;
    for (const auto& c : cases) {
        web.page("http://" + Switch.IP + "/status", c.status, c.body);
        const size_t before = web.count("http://" + Switch.IP + "/status");
        announce(Switch, ++serial);
        ASSERT_TRUE(eventually([&] { return web.count("http://" + Switch.IP + "/status") == before + 1; }));
        std::string log;
        ASSERT_TRUE(eventually([&] {
            log += TakeLogText();
            return log.find(c.logged) != std::string::npos;
        })) << log;
        EXPECT_EQ(stored(), std::vector<std::string>{}) << c.logged;
    }
}

class ShellyCacheTest : public ShellyInterfaceTest {
protected:
    ShellyCacheTest() {
        cache_ = "[C45BBE100001]\r\nShellyID=SHSW-1#100001#1\r\nIPAddress=127.0.0.2\r\n"
                 "[C45BBE10000B]\r\nShellyID=SHDM-2#10000B#1\r\nIPAddress=not-an-address\r\n"
                 "[C45BBE100099]\r\nShellyID=SHPLG-S#100099#1\r\nIPAddress=127.0.0.4\r\n"
                 "[Other]\r\nKey=kept\r\n";
    }
};

TEST_F(ShellyCacheTest, CachedDevicesAreDrivenAtOnceButListedOnlyOnceHeard) {
    // The switch's address comes from the file; the dimmer's is no address and is not taken.
    client(MakeShellyRequest(1, Switch.MAC, 1, srqTurnOn));
    EXPECT_EQ(answerText(1), "ACK");
    client(MakeShellyRequest(2, Dimmer.MAC, 1, srqTurnOn));
    EXPECT_EQ(answerText(2), "NAK Device IP address is not present in the memory cache");
    EXPECT_TRUE(list(true).empty());

    learn(Switch);
    learn(Stranger, false);
    EXPECT_EQ(list(true), (std::vector<TShellyDevice>{{Switch.MAC, "SHSW-1"}, {Stranger.MAC, "SHPLG-S"}}));
    EXPECT_EQ(list(false), (std::vector<TShellyDevice>{{Stranger.MAC, "SHPLG-S"}}));
    clock.Advance(61000);
    EXPECT_TRUE(list(true, 60).empty());
    EXPECT_EQ(list(true, 62).size(), 2u);
    const std::string file = ReadFileText(data_.Path() + "ShellyCache.ini");
    EXPECT_NE(file.find("[Other]"), std::string::npos);
    EXPECT_NE(file.find("Key=kept"), std::string::npos);
}

// A device that hangs holds one worker and its own queue: another device's command is answered
// at once, the hanging device's waiting commands are refused after a second and never sent, and
// its queue has a bound.
TEST_F(ShellyInterfaceTest, AHangingDeviceSlowsNoOther) {
    learn(Switch);
    learn(Dimmer);
    const std::string hung = "http://" + Switch.IP + "/relay/0?turn=on";
    web.hang(hung);
    for (int32_t s = 1; s <= 3; ++s) client(MakeShellyRequest(s, Switch.MAC, 1, srqTurnOn));
    ASSERT_TRUE(eventually([&] { return web.count(hung) == 1; }));
    client(MakeShellyRequest(10, Dimmer.MAC, 1, srqTurnOn));
    EXPECT_EQ(answerText(10), "ACK");

    clock.Advance(TShellyInterface::StartWithinMs + 1);
    EXPECT_EQ(answerText(2), "NAK Too many commands in progress");
    EXPECT_EQ(answerText(3), "NAK Too many commands in progress");
    clock.Advance(TShellyInterface::CommandMs);
    EXPECT_EQ(answerText(1), "NAK The operation timed out");
    EXPECT_EQ(web.count(hung), 1u);

    // One running and 64 waiting: the next is refused at once.
    client(MakeShellyRequest(100, Switch.MAC, 1, srqTurnOn));
    ASSERT_TRUE(eventually([&] { return web.count(hung) == 2; }));
    for (int32_t s = 101; s < 165; ++s) client(MakeShellyRequest(s, Switch.MAC, 1, srqTurnOn));
    client(MakeShellyRequest(999, Switch.MAC, 1, srqTurnOn));
    EXPECT_EQ(answerText(999), "NAK Too many commands in progress");
    EXPECT_EQ(iface->WatchdogState(), twsOk);
}

TEST_F(ShellyInterfaceTest, AForeignHostClaimingAKnownIdIsNotAdoptedButTheDeviceMayMove) {
    learn(Switch);
    // 127.0.0.5 announces the switch's id, and its /shelly names another MAC.
    web.page("http://127.0.0.5/shelly", 200, R"({"type":"SHSW-1","mac":"C45BBE100099"})");
    announce(Switch, 7, "127.0.0.5");
    ASSERT_TRUE(eventually([&] { return web.count("http://127.0.0.5/shelly") == 1; }));
    taken("127.0.0.5");
    client(MakeShellyRequest(1, Switch.MAC, 1, srqTurnOn));
    EXPECT_EQ(answerText(1), "ACK");
    EXPECT_EQ(web.count("http://" + Switch.IP + "/relay/0?turn=on"), 1u);
    EXPECT_NE(TakeLogText().find("Not taking 127.0.0.5 as the new address of C45BBE100001"), std::string::npos);
    announce(Switch, 8, "127.0.0.5");  // backed off: not asked again
    taken("127.0.0.5");
    EXPECT_EQ(web.count("http://127.0.0.5/shelly"), 1u);

    // A host that repeats the switch's MAC, which the switch's own page shows: the switch still
    // answers at its address, so it stays there.
    web.page("http://127.0.0.8/shelly", 200, R"({"type":"SHSW-1","mac":"C45BBE100001"})");
    announce(Switch, 10, "127.0.0.8");
    ASSERT_TRUE(eventually([&] { return web.count("http://127.0.0.8/shelly") == 1; }));
    taken("127.0.0.8");
    settled();  // the check of the switch's own address too
    EXPECT_NE(TakeLogText().find("Not taking 127.0.0.8 as the new address of C45BBE100001 (global id SHSW-1#100001#1): "
                                 "the device still answers at 127.0.0.2"),
              std::string::npos);
    client(MakeShellyRequest(3, Switch.MAC, 1, srqTurnOn));
    EXPECT_EQ(answerText(3), "ACK");
    EXPECT_EQ(web.count("http://" + Switch.IP + "/relay/0?turn=on"), 2u);
    EXPECT_EQ(web.count("http://127.0.0.8/relay/0?turn=on"), 0u);

    // The switch itself at a new address, gone from the old one: it moves, and the move is logged.
    web.gone(Switch);
    web.device({Switch.MAC, Switch.ID, "127.0.0.6", "SHSW-1"});
    announce(Switch, 9, "127.0.0.6");
    ASSERT_TRUE(eventually([&] { return web.count("http://127.0.0.6/status") == 1; }));
    client(MakeShellyRequest(2, Switch.MAC, 1, srqTurnOn));
    EXPECT_EQ(answerText(2), "ACK");
    EXPECT_EQ(web.count("http://127.0.0.6/relay/0?turn=on"), 1u);
    EXPECT_NE(TakeLogText().find("Shelly device C45BBE100001 (global id SHSW-1#100001#1) moved from 127.0.0.2 to 127.0.0.6"),
              std::string::npos);
    settled();
    EXPECT_NE(ReadFileText(data_.Path() + "ShellyCache.ini").find("IPAddress=127.0.0.6"), std::string::npos);
}

// A host that repeats the switch's MAC announces its id while the switch does not answer: it takes
// the switch. When the switch answers again at its address and announces, it gets its place back,
// although the other host answers with its MAC too; that host's next claim is refused.
TEST_F(ShellyInterfaceTest, ADeviceTakenWhileSilentGetsItsPlaceBackWhenItReturns) {
    learn(Switch);
    const TDevice impostor{Switch.MAC, Switch.ID, "127.0.0.8", "SHSW-1"};
    web.device(impostor);
    web.hang("http://127.0.0.2/shelly");
    announce(Switch, 20, impostor.IP);
    // The look-up when the switch was learnt, then the check of its address.
    ASSERT_TRUE(eventually([&] { return web.count("http://127.0.0.2/shelly") == 2; }));
    clock.Advance(TShellyInterface::StatusMs);
    ASSERT_TRUE(logged("Shelly device C45BBE100001 (global id SHSW-1#100001#1) moved from 127.0.0.2 to 127.0.0.8"))
        << seenLog_;
    settled();

    web.unhang("http://127.0.0.2/shelly");
    announce(Switch, 21);
    ASSERT_TRUE(logged("Shelly device C45BBE100001 (global id SHSW-1#100001#1) is claimed by both 127.0.0.8 and "
                       "127.0.0.2: it goes back to 127.0.0.2"))
        << seenLog_;
    settled();
    client(MakeShellyRequest(1, Switch.MAC, 1, srqTurnOn));
    EXPECT_EQ(answerText(1), "ACK");
    EXPECT_EQ(web.count("http://127.0.0.2/relay/0?turn=on"), 1u);
    EXPECT_EQ(web.count("http://127.0.0.8/relay/0?turn=on"), 0u);

    announce(Switch, 22, impostor.IP);
    ASSERT_TRUE(logged("Not taking 127.0.0.8 as the new address of C45BBE100001 (global id SHSW-1#100001#1): the "
                       "device still answers at 127.0.0.2"))
        << seenLog_;
    settled();
    EXPECT_NE(ReadFileText(data_.Path() + "ShellyCache.ini").find("IPAddress=127.0.0.2"), std::string::npos);
}

// Two devices swap their addresses and are not heard yet: a command to one reaches the host at its
// old address, which answers with the other's MAC, and is refused there unsent. Once both are heard
// at their new addresses their commands go there.
TEST_F(ShellyInterfaceTest, ACommandIsCarriedOutOnlyByAHostThatAnswersWithTheDevicesMAC) {
    learn(Switch);
    learn(Dimmer);
    web.gone(Switch);
    web.gone(Dimmer);
    web.device({Switch.MAC, Switch.ID, Dimmer.IP, Switch.Model});
    web.device({Dimmer.MAC, Dimmer.ID, Switch.IP, Dimmer.Model});
    client(MakeShellyRequest(1, Switch.MAC, 1, srqTurnOn));
    EXPECT_EQ(answerText(1), "NAK The host at 127.0.0.2 answers with the MAC address C45BBE10000B");
    client(MakeShellyRequest(2, Dimmer.MAC, 1, srqTurnOn));
    EXPECT_EQ(answerText(2), "NAK The host at 127.0.0.3 answers with the MAC address C45BBE100001");
    EXPECT_EQ(web.commands(), std::vector<std::string>{});

    announce(Switch, 30, Dimmer.IP);
    announce(Dimmer, 31, Switch.IP);
    ASSERT_TRUE(eventually([&] { return web.count("http://127.0.0.3/status") > 0 && web.count("http://127.0.0.2/status") > 1; }));
    settled();
    client(MakeShellyRequest(3, Switch.MAC, 1, srqTurnOn));
    EXPECT_EQ(answerText(3), "ACK");
    client(MakeShellyRequest(4, Dimmer.MAC, 1, srqTurnOn));
    EXPECT_EQ(answerText(4), "ACK");
    EXPECT_EQ(web.commands(), (std::vector<std::string>{"http://127.0.0.3/relay/0?turn=on", "http://127.0.0.2/light/0?turn=on"}));
}

// A status poll still waiting on the address the switch has just left is ended by the move: the
// switch's command behind it goes to its new address at once.
TEST_F(ShellyInterfaceTest, APollToAnAddressTheDeviceLeftEndsWithTheMove) {
    learn(Switch);
    web.hang("http://127.0.0.2/status");
    announce(Switch, 40);
    ASSERT_TRUE(eventually([&] { return web.count("http://127.0.0.2/status") == 2; }));
    web.gone(Switch);
    web.page("http://127.0.0.2/shelly", 404, "no device here");
    web.device({Switch.MAC, Switch.ID, "127.0.0.6", Switch.Model});
    announce(Switch, 41, "127.0.0.6");
    client(MakeShellyRequest(1, Switch.MAC, 1, srqTurnOn));
    EXPECT_EQ(answerText(1), "ACK");
    EXPECT_EQ(web.count("http://127.0.0.6/relay/0?turn=on"), 1u);
    ASSERT_TRUE(eventually([&] { return web.count("http://127.0.0.6/status") > 0; }));
}

// A device that announces itself from yet another address while its last move is still being
// decided has left the address that move claims: the calls of that claim end at once, and the device
// is taken where it announced last, on that one announcement, once it has proved itself there and
// its old address has been checked. A false claim that cuts a move short does not undo it.
TEST_F(ShellyInterfaceTest, ADeviceThatMovesOnWhileItsMoveIsDecidedIsTakenWhereItAnnouncedLast) {
    learn(Switch);
    const auto at = [](const std::string& ip) { return TDevice{Switch.MAC, Switch.ID, ip, Switch.Model}; };
    const auto shelly = [](const std::string& ip) { return "http://" + ip + "/shelly"; };
    // Gone from 127.0.0.2, on to 127.0.0.6, which it leaves before its look-up there is answered.
    web.gone(Switch);
    web.hang(shelly("127.0.0.2"));
    web.hang(shelly("127.0.0.6"));
    announce(Switch, 60, "127.0.0.6");
    ASSERT_TRUE(eventually([&] { return web.count(shelly("127.0.0.6")) == 1; }));
    web.device(at("127.0.0.7"));
    announce(Switch, 61, "127.0.0.7");
    // The look-up at 127.0.0.7 and the check of 127.0.0.2 (the second call there) run at once.
    ASSERT_TRUE(eventually([&] { return web.count(shelly("127.0.0.7")) == 1 && web.count(shelly("127.0.0.2")) == 2; }));
    clock.Advance(TShellyInterface::StatusMs);
    ASSERT_TRUE(logged("Shelly device C45BBE100001 (global id SHSW-1#100001#1) moved from 127.0.0.2 to 127.0.0.7"))
        << seenLog_;
    settled();
    client(MakeShellyRequest(1, Switch.MAC, 1, srqTurnOn));
    EXPECT_EQ(answerText(1), "ACK");
    EXPECT_EQ(web.count("http://127.0.0.7/relay/0?turn=on"), 1u);

    // On to 127.0.0.8 and, while 127.0.0.7 is being checked, to 127.0.0.9: the check ends, and its
    // silence does not give the device to 127.0.0.8.
    web.hang(shelly("127.0.0.7"));
    web.device(at("127.0.0.8"));
    // The look-up there and the command's proof have asked 127.0.0.7 already.
    const size_t at7 = web.count(shelly("127.0.0.7"));
    announce(Switch, 62, "127.0.0.8");
    ASSERT_TRUE(eventually([&] { return web.count(shelly("127.0.0.8")) == 1 && web.count(shelly("127.0.0.7")) == at7 + 1; }));
    web.device(at("127.0.0.9"));
    announce(Switch, 63, "127.0.0.9");
    // The check under way ends; the look-up at 127.0.0.9 and a check of 127.0.0.7 of its own follow.
    ASSERT_TRUE(eventually([&] { return web.count(shelly("127.0.0.9")) == 1 && web.count(shelly("127.0.0.7")) == at7 + 2; }));
    clock.Advance(TShellyInterface::StatusMs);
    ASSERT_TRUE(logged("Shelly device C45BBE100001 (global id SHSW-1#100001#1) moved from 127.0.0.7 to 127.0.0.9"))
        << seenLog_;
    settled();

    // On to 127.0.0.10; while 127.0.0.9 is being checked, another host announces the device's id
    // and answers with its own MAC: refused, and the move it cut short is decided after all.
    web.hang(shelly("127.0.0.9"));
    web.device(at("127.0.0.10"));
    web.page(shelly("127.0.0.11"), 200, R"({"type":"SHSW-1","mac":"C45BBE100099"})");
    announce(Switch, 64, "127.0.0.10");
    ASSERT_TRUE(eventually([&] { return web.count(shelly("127.0.0.9")) == 2; }));
    announce(Switch, 65, "127.0.0.11");
    ASSERT_TRUE(logged("Not taking 127.0.0.11 as the new address of C45BBE100001")) << seenLog_;
    ASSERT_TRUE(eventually([&] { return web.count(shelly("127.0.0.10")) == 2 && web.count(shelly("127.0.0.9")) == 3; }));
    clock.Advance(TShellyInterface::StatusMs);
    ASSERT_TRUE(logged("Shelly device C45BBE100001 (global id SHSW-1#100001#1) moved from 127.0.0.9 to 127.0.0.10"))
        << seenLog_;
    settled();
    client(MakeShellyRequest(2, Switch.MAC, 1, srqTurnOn));
    EXPECT_EQ(answerText(2), "ACK");
    EXPECT_EQ(web.count("http://127.0.0.10/relay/0?turn=on"), 1u);
    for (const char* never : {"to 127.0.0.6", "to 127.0.0.8", "to 127.0.0.11"})
        EXPECT_EQ(seenLog_.find(never), std::string::npos) << never;
    EXPECT_NE(ReadFileText(data_.Path() + "ShellyCache.ini").find("IPAddress=127.0.0.10"), std::string::npos);
}

// Twenty devices renumbered at once, their old addresses gone silent: the checks of the old addresses
// run side by side, so all have moved once one check's time has passed.
class ShellyRenumberingTest : public ShellyInterfaceTest {
protected:
    ShellyRenumberingTest() {
        for (int i = 0; i < 20; ++i)
            more_.push_back({{0xC4, 0x5B, 0xBE, 0x10, 0x10, uint8_t(i)},
                             fmt::format("SHSW-1#1010{:02X}#1", i),
                             "127.0.1." + std::to_string(10 + i),
                             "SHSW-1"});
    }
};

TEST_F(ShellyRenumberingTest, ChecksOfTheOldAddressesRunSideBySide) {
    for (const auto& d : more_) learn(d);
    for (const auto& d : more_) {
        web.gone(d);
        web.hang("http://" + d.IP + "/shelly");
        web.device({d.MAC, d.ID, "127.0.2." + d.IP.substr(8), d.Model});
    }
    for (const auto& d : more_) announce(d, 50, "127.0.2." + d.IP.substr(8));
    ASSERT_TRUE(eventually([&] {
        size_t checks = 0;
        for (const auto& d : more_) checks += web.count("http://" + d.IP + "/shelly");
        return checks == more_.size() * 2;  // the look-up of each, and the check
    }));
    clock.Advance(TShellyInterface::StatusMs);
    ASSERT_TRUE(eventually([&] {
        for (const auto& d : more_)
            if (web.count("http://127.0.2." + d.IP.substr(8) + "/status") == 0) return false;
        return true;
    }));
}

// Announcements of ids nobody has, from one host and from many: entries stay bounded, look-ups
// back off, and commands are answered meanwhile.
TEST_F(ShellyInterfaceTest, AFloodOfStrangeIdsLeavesEntriesBoundedAndCommandsAnswered) {
    learn(Switch);
    for (int i = 0; i < 3000; ++i)
        datagram("127.0.0.7", MakeCoIoTAnnouncement(uint16_t(i), "SHSW-1#" + std::to_string(100000 + i) + "#1", 1));
    for (int i = 0; i < 300; ++i)
        datagram("127.0.1." + std::to_string(1 + i % 250), MakeCoIoTAnnouncement(1, "X#" + std::to_string(i), 1));
    client(MakeShellyRequest(1, Switch.MAC, 1, srqTurnOn));
    EXPECT_EQ(answerText(1), "ACK");
    taken("127.0.0.7");
    EXPECT_LE(iface->EntryCount(), TShellyInterface::MaxEntries);
    // One host that failed is not asked again for a while, whatever ids it sends: not even by the
    // look-ups queued behind the failed one.
    ASSERT_TRUE(eventually([&] { return web.count("http://127.0.0.7/shelly") > 0; }));
    EXPECT_EQ(web.count("http://127.0.0.7/shelly"), 1u);
    EXPECT_EQ(iface->WatchdogState(), twsOk);
}

TEST_F(ShellyInterfaceTest, ASilentDeviceIsPolledToRecoverIt) {
    learn(Switch);
    TakeLogText();
    const size_t before = web.count("http://" + Switch.IP + "/status");
    // The status answer counts as hearing the device: it must stay silent on both ways.
    web.page("http://" + Switch.IP + "/status", 0, "unreachable");
    clock.Advance(600001);
    ASSERT_TRUE(eventually([&] { return web.count("http://" + Switch.IP + "/status") > before; }));
    std::string log;
    ASSERT_TRUE(eventually([&] {
        log += TakeLogText();
        return log.find("Recovering Shelly device with address C45BBE100001, attempt 1...") != std::string::npos;
    })) << log;
}

TEST_F(ShellyInterfaceTest, StoppingEndsCallsUnderWayAtOnce) {
    learn(Switch);
    web.hang("http://" + Switch.IP + "/relay/0?turn=on");
    client(MakeShellyRequest(1, Switch.MAC, 1, srqTurnOn));
    ASSERT_TRUE(eventually([&] { return web.count("http://" + Switch.IP + "/relay/0?turn=on") == 1; }));
    const auto began = std::chrono::steady_clock::now();
    runner.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
}

// The interface as it runs on the home network: the CoIoT port on every address.
struct TOnEveryAddress {
    TManualClock clock{1000000};
    TShellyInterface* iface = nullptr;
    std::unique_ptr<TInterfaceRunner> runner;
    explicit TOnEveryAddress(const std::string& cacheFolder) {
        TShellyOptions options;
        options.ListInterfaces = [] { return TIP4Array{}; };
        options.CacheFolder = cacheFolder;
        auto owned = std::make_unique<TShellyInterface>(std::make_unique<FakeData>(), clock, options);
        iface = owned.get();
        runner = std::make_unique<TInterfaceRunner>(std::move(owned));
    }
};

// The CoIoT port as the interface holds it on the home network (every address, port 5683): no other
// account binds beside it on any address of this machine, and the interface hears what comes.
TEST(ShellyInterfacePort, NoOtherAccountBindsBesideTheCoIoTPort) {
    std::vector<std::string> bound;
    bool heard = false;
    const bool isolated = test::InPrivateNetwork([&] {
        test::TTempDataDir folder;
        TOnEveryAddress running(folder.Path());
        TShellyInterface* iface = running.iface;
        if (!eventually([&] { return iface->Started() && iface->BoundPort() == CoIoTPort; })) return;
        bound = test::OtherAccountUdpBinds(54321, {CoIoTPort});
        const int device = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = inet_addr("10.88.0.1");
        to.sin_port = htons(CoIoTPort);
        const uint8_t notCoIoT[] = {0x40, 0x01, 0, 0};
        sendto(device, notCoIoT, sizeof notCoIoT, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        heard = eventually([&] { return iface->IgnoredDatagrams() == 1; });
        close(device);
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_TRUE(heard);
    EXPECT_EQ(bound, std::vector<std::string>{});
}

// Another account that bound a side of the CoIoT port first keeps the devices' reports from no
// more than it holds: the interface hears them once the IPv4 side is its own, names the holder
// (found off its loop) and takes what was missing within a retry of its being free, after which no
// other account binds beside the port.
TEST(ShellyInterfacePort, ASideAnotherAccountHoldsIsNamedOffTheLoopAndTakenOnceFree) {
    constexpr uid_t Guest = 54321;
    const struct {
        const char* guestAt;
        const char* named;
    } cases[] = {
        {"::", "Shelly: UDP port 5683 on [::] is held by uid 54321: the Shelly devices' reports are heard on IPv4 meanwhile"},
        {"127.0.0.1", "Shelly: UDP port 5683 on 127.0.0.1 is held by uid 54321: the Shelly devices' reports wait"},
    };
    std::vector<std::string> failures;
    const bool isolated = test::InPrivateNetwork([&] {
        for (const auto& c : cases) {
            const std::string what = c.guestAt;
            test::TTempDataDir folder;
            std::optional<test::TOtherAccountUdpHolder> guest(std::in_place, Guest, c.guestAt, CoIoTPort);
            TOnEveryAddress running(folder.Path());
            TShellyInterface* iface = running.iface;
            std::string logged;
            const auto said = [&](const std::string& line) {
                logged += TakeLogText();
                return logged.find(line) != std::string::npos;
            };
            if (!eventually([&] { return said(c.named); }))
                failures.push_back(what + ": not named");
            if (running.runner->OnLoop([] { return SocketListWalks(); }) != 0) failures.push_back(what + ": named on the loop");
            guest.reset();
            running.clock.Advance(TShellyInterface::RetakeMs);
            if (!eventually([&] {
                    return said("Shelly: the interface's UDP ports are its own again") && iface->BoundPort() == CoIoTPort;
                }))
                failures.push_back(what + ": not taken once free");
            else if (const auto beside = test::OtherAccountUdpBinds(Guest, {CoIoTPort}); !beside.empty())
                failures.push_back(what + ": then bound beside: " + beside.front());
        }
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(failures, std::vector<std::string>{});
}

}  // namespace
}  // namespace nc
