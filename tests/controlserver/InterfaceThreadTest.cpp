// The interface-thread base against a scripted data service and a manual clock: online tracking,
// caches and their lookups, queues and the watchdog.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "controlserver/core/InterfaceThread.h"
#include "platform/Exception.h"
#include "tests/support/TempDataDir.h"

namespace nc {
namespace {

// Stands in for the data service: tests set the public fields to script its answers and read the
// recorded calls back. Raising a serial is how a test announces changed rows, since the directory
// reloads its cache when the serial moves.
struct FakeData : TInterfaceDataAccess {
    int32_t devicesSerial = 1, endpointsSerial = 1;
    std::vector<DB_Device> devices;
    std::vector<DB_Endpoint> endpoints;
    std::map<int32_t, int64_t> values;  // endpoint -> the value asked for
    int deviceLoads = 0, endpointLoads = 0;
    bool failLoads = false;
    bool failDeviceReads = false;  // a server restarting: reads of one device fail as well
    std::vector<std::pair<int32_t, bool>> onlineCalls;
    std::vector<DB_Alarm> alarms;

    int32_t DevicesSerial() override { return devicesSerial; }
    int32_t EndpointsSerial() override { return endpointsSerial; }
    std::vector<DB_Device> GetDevices() override {
        // Counted before the throw, so a failed load counts as an attempt too.
        ++deviceLoads;
        if (failLoads) throw Exception("data service unreachable");
        return devices;
    }
    std::vector<DB_Endpoint> GetEndpoints() override {
        ++endpointLoads;
        if (failLoads) throw Exception("data service unreachable");
        return endpoints;
    }
    DB_Device GetDevice(int32_t id) override {
        if (failDeviceReads) throw Exception("data service unreachable");
        for (const auto& d : devices)
            if (d.DeviceID == id) return d;
        // A missing device and a failed read both throw Exception and differ only in their text.
        // The tests expect the tracker to drop a device in the first case and keep it in the
        // second.
        throw Exception("Could not find a device with the specified ID");
    }
    void SetDeviceOnlineStatus(int32_t id, bool on) override { onlineCalls.emplace_back(id, on); }
    void StoreAlarm(const DB_Alarm& a) override { alarms.push_back(a); }
    // The map's operator[] adds a 0 for an endpoint without a scripted value, so an unset value
    // reads as 0 and does not throw.
    int64_t GetEndpointValueInteger(int32_t id, EndpointValueType) override { return values[id]; }
};

DB_Device device(int32_t id, int32_t technology, std::string address, bool online = true) {
    DB_Device d;
    d.DeviceID = id;
    d.Technology = technology;
    d.Address = std::move(address);
    d.IsOnline = online;
    return d;
}

DB_Endpoint endpoint(int32_t id, int32_t deviceID, std::string address, int32_t type = 2) {
    DB_Endpoint e;
    e.EndpointID = id;
    e.DeviceID = deviceID;
    e.Address = std::move(address);
    e.EndpointType = type;
    return e;
}

// Opens the protected helpers; no runner, so the parts' calls run at once on the test's thread.
class Probe : public TInterfaceThread {
public:
    // The fake is made inside the base's initializer, and its address goes out through the
    // reference to the caller's pointer. The base owns the fake, so that pointer is good only
    // while the probe lives.
    Probe(FakeData*& data, IClock& clock) : TInterfaceThread("Test", make(data), clock) {}
    std::string ClassName() const override { return "Probe"; }
    bool active = true;
    std::vector<std::pair<int64_t, int>> recoveries;  // tick, attempt

    using TInterfaceThread::DisableWatchdog;
    using TInterfaceThread::KickWatchdog;
    using TInterfaceThread::ReportPassError;
    using TInterfaceThread::WriteClientNotification;

protected:
    void Begin() override {}
    void ClientPacket(const TControlPacketWrapper&) override {}
    bool IsInterfaceActive() override { return active; }
    // Records the tick of each attempt, which lets tests compare attempts with exact times on the
    // manual clock.
    void RecoverDevice(const DB_Device&, int attempt) override { recoveries.emplace_back(Tick(), attempt); }

private:
    // Static because it runs before the base class is constructed, when no member of the probe may
    // be used yet.
    static std::unique_ptr<TInterfaceDataAccess> make(FakeData*& data) {
        auto d = std::make_unique<FakeData>();
        data = d.get();
        return d;
    }
};

class InterfaceThreadTest : public ::testing::Test {
protected:
    test::TTempDataDir dataDir;  // the log lines go there
    TManualClock clock{0};
    // Must be declared before probe: the probe's constructor fills this pointer, and a later
    // declaration would set it back to null afterwards.
    FakeData* data = nullptr;
    // Keeps a reference to clock, so clock is declared earlier and destroyed later.
    Probe probe{data, clock};
    TOnlineTracker& tracker = probe.Tracker();
    TDeviceDirectory& directory = probe.Directory();

    // Runs the tracking once a second, as the interface loops do, until the given tick.
    void runUntil(int64_t until) {
        // The clock moves before each check, so nothing is checked at the starting tick. From 0 to
        // 700000 this makes 700 checks, the last at 700000; a limit off the one-second grid is
        // overshot by less than a second.
        while (clock.NowMs() < until) {
            clock.Advance(1000);
            tracker.CheckDeviceTimeouts();
        }
    }
    // Looks at the first row only, and at() throws if the table is empty.
    TOnlineStatus status() { return tracker.DeviceStatuses().at(0).OnlineStatus; }
};

TEST_F(InterfaceThreadTest, ASilentDeviceGetsTwoRecoveryAttemptsAndThenGoesOffline) {
    data->devices = {device(5, dtNidoraIP, "0A1B2C3D4E5F")};
    // The rows come from the scripted devices, so those must be set before this call. Silence is
    // counted from the current tick, here 0.
    tracker.ResetDeviceStatuses(dtNidoraIP);
    runUntil(2000000);
    // Each at the first check of the one-second grid past the limit.
    EXPECT_EQ(probe.recoveries, (std::vector<std::pair<int64_t, int>>{{601000, 1}, {1201000, 2}}));
    // Checks go on until 2000000, yet going offline is stored once.
    EXPECT_EQ(data->onlineCalls, (std::vector<std::pair<int32_t, bool>>{{5, false}}));
    EXPECT_EQ(status(), osOffline);
}

TEST_F(InterfaceThreadTest, ADeviceHeardFromEvery599SecondsIsNeverTroubled) {
    data->devices = {device(5, dtNidoraIP, "0A1B2C3D4E5F")};
    tracker.ResetDeviceStatuses(dtNidoraIP);
    for (int i = 0; i < 10; ++i) {
        // One second short of the 600000 ms after which the first recovery attempt falls due. Ten
        // rounds add up to 5990000 ms, so the test passes only if each DeviceSeen restarts the
        // count.
        runUntil(clock.NowMs() + 599000);
        tracker.DeviceSeen(5);
    }
    EXPECT_TRUE(probe.recoveries.empty());
    EXPECT_TRUE(data->onlineCalls.empty());
}

TEST_F(InterfaceThreadTest, AnAnswerAfterARecoveryAttemptOrOfflineRestoresTheDevice) {
    data->devices = {device(5, dtNidoraIP, "0A1B2C3D4E5F")};
    tracker.ResetDeviceStatuses(dtNidoraIP);
    // Lies between the first attempt at 601000 and the second at 1201000.
    runUntil(700000);
    ASSERT_EQ(status(), osNotified1);
    tracker.DeviceSeen(5);
    EXPECT_EQ(status(), osOnline);
    // The device was never stored as offline, so its return from a recovery attempt needs no write
    // either.
    EXPECT_TRUE(data->onlineCalls.empty());

    runUntil(clock.NowMs() + 1600000);
    ASSERT_EQ(status(), osOffline);
    data->onlineCalls.clear();
    tracker.DeviceSeen(5);
    // The second packet finds the device online already and must not store the status again.
    tracker.DeviceSeen(5);
    EXPECT_EQ(data->onlineCalls, (std::vector<std::pair<int32_t, bool>>{{5, true}}));
}

TEST_F(InterfaceThreadTest, NoDeviceGoesOfflineWhileTheInterfaceIsDownAndEachGetsFullTimeAfter) {
    data->devices = {device(5, dtNidoraZB, "0011223344556677"), device(6, dtNidoraZB, "0011223344556688")};
    tracker.ResetDeviceStatuses(dtNidoraZB);
    probe.active = false;
    runUntil(5000000);
    EXPECT_TRUE(probe.recoveries.empty());
    EXPECT_TRUE(data->onlineCalls.empty());
    probe.active = true;
    const int64_t reopened = clock.NowMs();
    // Together with the next run this brackets the offline limit: still online 1499000 ms after
    // reopening, offline by 1502000 ms. Had the silence while the interface was down counted, both
    // devices would be far overdue here.
    runUntil(reopened + 1499000);
    EXPECT_TRUE(data->onlineCalls.empty());
    runUntil(reopened + 1502000);
    EXPECT_EQ(data->onlineCalls.size(), 2u);
}

TEST_F(InterfaceThreadTest, ADeviceOfflineAtStartIsSetOnlineAtItsFirstPacket) {
    data->devices = {device(5, dtShelly, "AABBCCDDEEFF", false)};
    tracker.ResetDeviceStatuses(dtShelly);
    EXPECT_EQ(status(), osOffline);
    tracker.DeviceSeen(5);
    EXPECT_EQ(data->onlineCalls, (std::vector<std::pair<int32_t, bool>>{{5, true}}));
    EXPECT_EQ(status(), osOnline);
}

TEST_F(InterfaceThreadTest, ADeletedDeviceLeavesTheTable) {
    data->devices = {device(5, dtShelly, "AABBCCDDEEFF")};
    tracker.ResetDeviceStatuses(dtShelly);
    // The serial is left alone, so the tracker has to notice the deletion without a cache reload
    // being announced.
    data->devices.clear();
    runUntil(700000);
    // The row stays in the table with its DeviceID zeroed, so index 0 is still valid.
    EXPECT_EQ(tracker.DeviceStatuses().at(0).DeviceID, 0);
    EXPECT_TRUE(probe.recoveries.empty());
}

TEST_F(InterfaceThreadTest, ADeviceReadThatFailsIsTriedAgainAndTheDeviceStillGoesOffline) {
    data->devices = {device(5, dtShelly, "AABBCCDDEEFF")};
    tracker.ResetDeviceStatuses(dtShelly);
    data->failLoads = data->failDeviceReads = true;
    runUntil(700000);
    EXPECT_EQ(tracker.DeviceStatuses().at(0).DeviceID, 5);
    EXPECT_TRUE(probe.recoveries.empty());
    data->failLoads = data->failDeviceReads = false;
    runUntil(2000000);
    // The reads work again from 700000, so the overdue first attempt comes at the next check,
    // 701000. The second stays at 1201000 because it is timed from the last sign of life, not from
    // the first attempt.
    EXPECT_EQ(probe.recoveries, (std::vector<std::pair<int64_t, int>>{{701000, 1}, {1201000, 2}}));
    EXPECT_EQ(data->onlineCalls, (std::vector<std::pair<int32_t, bool>>{{5, false}}));
}

TEST_F(InterfaceThreadTest, CachesReloadWhenTheirSerialMovesAndRetryAFailedReload) {
    data->devices = {device(5, dtShelly, "AABBCCDDEEFF")};
    DB_Device d;
    EXPECT_TRUE(directory.FindShellyDevice({0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}, d));
    EXPECT_TRUE(directory.FindShellyDevice({0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}, d));
    EXPECT_EQ(data->deviceLoads, 1);

    data->devicesSerial = 2;
    data->failLoads = true;
    EXPECT_THROW(directory.FindShellyDevice({0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}, d), Exception);
    data->failLoads = false;
    data->devices.push_back(device(6, dtShelly, "010203040506"));
    // The serial is still 2, as it was for the failed load. A serial noted as seen before its load
    // succeeded would leave the old list in use, and device 6 would not be found.
    EXPECT_TRUE(directory.FindShellyDevice({1, 2, 3, 4, 5, 6}, d));
    EXPECT_EQ(d.DeviceID, 6);
    // The first load, the failed one and the retry.
    EXPECT_EQ(data->deviceLoads, 3);
}

TEST_F(InterfaceThreadTest, LookupsTakeTheFirstMatchOfTheRightTechnology) {
    // Device 1 has the right address but another technology, 2 has an unreadable address, and 3
    // and 4 share one address, so the order of the list decides between them.
    data->devices = {device(1, dtZigBee, "0011223344556677"), device(2, dtNidoraZB, "zz11223344556677"),
                     device(3, dtNidoraZB, "0011223344556677"), device(4, dtNidoraZB, "0011223344556677"),
                     device(5, dtShelly, "aabbccddeeff")};
    data->endpoints = {endpoint(10, 3, "0"), endpoint(11, 3, "x"), endpoint(12, 3, "2"), endpoint(13, 4, "2"),
                       endpoint(14, 3, "7", etAlarmController), endpoint(15, 3, "8", etAlarmController)};
    // Alarm partitions are matched by these values, not by endpoint address: partition 2 is
    // endpoint 15, whose address is "8".
    data->values = {{14, 1}, {15, 2}};
    const T802154Address a = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    DB_Device d;
    ASSERT_TRUE(directory.FindNidoraZBDevice(a, d));
    EXPECT_EQ(d.DeviceID, 3);  // device 2's address is no address
    ASSERT_TRUE(directory.FindZigBeeDevice(a, d));
    EXPECT_EQ(d.DeviceID, 1);
    ASSERT_TRUE(directory.FindShellyDevice({0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}, d));  // case does not matter

    DB_Endpoint e;
    EXPECT_FALSE(directory.FindNidoraZBEndpoint(a, 0, e));  // even though endpoint 10's address is "0"
    ASSERT_TRUE(directory.FindNidoraZBEndpoint(a, 2, e));
    // Endpoint 13 has address "2" as well but belongs to device 4.
    EXPECT_EQ(e.EndpointID, 12);
    std::optional<DB_Endpoint> partition;
    // The result arrives through the callback. Without a runner it has run by the time the call
    // returns, so partition can be checked on the next line.
    directory.FindAlarmPartitionEndpoint(a, 2, [&](std::optional<DB_Endpoint> found) { partition = found; });
    ASSERT_TRUE(partition);
    EXPECT_EQ(partition->EndpointID, 15);
    directory.FindAlarmPartitionEndpoint(a, 3, [&](std::optional<DB_Endpoint> found) { partition = found; });
    // Empty only if the callback ran with nullopt; otherwise partition would still hold endpoint
    // 15.
    EXPECT_FALSE(partition);

    try {
        directory.GetCachedDevice(99);
        FAIL();
    } catch (const Exception& ex) {
        EXPECT_STREQ(ex.what(), "Could not load device from device cache: invalid device ID.");
    }
}

TEST_F(InterfaceThreadTest, QueuesCopyPacketsAndDropTheOldestWhenFull) {
    TControlPacketWrapper p{};
    p.Filler600[0] = 42;
    EXPECT_FALSE(probe.ReadClientNotification(p));
    EXPECT_EQ(p.Filler600[0], 42);  // untouched

    int signals = 0;
    probe.Queues().SetNotificationSignal([&] { ++signals; });
    for (size_t i = 0; i < TInterfaceQueues::MaxOutboundPackets + 3; ++i) {
        // The packet number is split into low and high byte so that numbers above 255 stay
        // distinct: 300 is stored as 44 and 1, and 44 + 1 * 256 gives 300 again.
        p.Filler600[0] = uint8_t(i);
        p.Filler600[1] = uint8_t(i >> 8);
        probe.WriteClientNotification(p);
    }
    EXPECT_EQ(signals, 1);  // only the first made the list non-empty
    ASSERT_TRUE(probe.ReadClientNotification(p));
    // Three packets too many pushed out numbers 0, 1 and 2, so 3 is now the oldest.
    EXPECT_EQ(p.Filler600[0] | p.Filler600[1] << 8, 3);
    std::vector<TControlPacketWrapper> rest;
    // The count asked for is an upper bound; what comes back is the full queue less the packet
    // just read.
    EXPECT_EQ(probe.Queues().ReadClientNotifications(rest, 100000), TInterfaceQueues::MaxOutboundPackets - 1);

    probe.WriteIncomingMessage(p);
    TControlPacketWrapper in{};
    ASSERT_TRUE(probe.Queues().ReadIncomingMessage(in));
    EXPECT_EQ(in.Filler600, p.Filler600);
    EXPECT_FALSE(probe.Queues().ReadIncomingMessage(in));
}

TEST_F(InterfaceThreadTest, WatchdogFailsThirtySecondsAfterTheLastKick) {
    EXPECT_EQ(probe.WatchdogState(), twsDisabled);
    probe.KickWatchdog();
    // One millisecond short of the limit; the next step lands on exactly 30000, which already
    // counts as a failure.
    clock.Advance(29999);
    EXPECT_EQ(probe.WatchdogState(), twsOk);
    clock.Advance(1);
    EXPECT_EQ(probe.WatchdogState(), twsFailure);
    // Disabling also clears a failure that has already been reached.
    probe.DisableWatchdog();
    EXPECT_EQ(probe.WatchdogState(), twsDisabled);
}

TEST_F(InterfaceThreadTest, APassErrorRaisesAnInternalAlarm) {
    probe.ReportPassError("Unexpected exception: boom");
    ASSERT_EQ(data->alarms.size(), 1u);
    EXPECT_EQ(data->alarms[0].AlarmSource, AlarmSource::asInternal);
    EXPECT_EQ(data->alarms[0].AlarmSubType, 1);
    EXPECT_EQ(data->alarms[0].Severity, AlarmSeverity::asError);
    EXPECT_EQ(data->alarms[0].Details, "Unexpected exception: boom");
}

TEST(InterfaceHelpers, UnixSecondsAndHexText) {
    // Day 25569 of TDateTime is 1 January 1970, so 25570.25 is 1.25 days later: 1.25 * 86400 =
    // 108000.
    EXPECT_EQ(DateTimeToUnixSeconds(TDateTime(25570.25)), 108000);
    EXPECT_DOUBLE_EQ(UnixSecondsToDateTime(86400).Value, 25570.0);
    const uint8_t bytes[] = {0x0A, 0xFF, 0x00};
    // Each byte gives two upper-case digits, leading zero included, and the separator stands
    // between bytes only.
    EXPECT_EQ(BytesToHexText(bytes, 3, " "), "0A FF 00");
}

}  // namespace
}  // namespace nc
