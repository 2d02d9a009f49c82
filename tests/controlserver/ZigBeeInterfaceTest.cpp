// The ZigBee coordinator interface against the coordinator simulator (tests/system/xbeesim.py) on a
// pseudo-terminal behind a link, as a USB adapter would be. The interface's clock is a manual one:
// time-outs and periods pass when the test moves it; the test waits (in real time) only for what
// the simulator or the interface has observably done.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <thread>

#include "controlserver/core/FirmwareUpdate.h"
#include "controlserver/core/InterfaceRunner.h"
#include "controlserver/zigbee/ZigBeeInterface.h"
#include "foundation/FileUtil.h"
#include "platform/Exception.h"
#include "platform/Process.h"
#include "tests/controlserver/GuestAppliance.h"
#include "tests/support/Eventually.h"
#include "tests/support/OtherAccountListener.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/TempDataDir.h"

namespace nc {
namespace {

using test::eventually;

using json = nlohmann::json;
using namespace std::chrono_literals;

// The coordinator simulator, spoken to in JSON lines.
class TSimulator {
public:
    // The simulator's stdin and stdout are pipes to this process. The child gets in[0] and out[1],
    // and the parent keeps the other two ends. The constructor blocks until the simulator's first
    // line, which must carry "ready": true, so a test starts with the simulator up.
    explicit TSimulator(const std::string& link) {
        int in[2], out[2];
        // O_CLOEXEC keeps the pipe ends out of programs started later. A stray copy of a write end
        // would hold back the end-of-file by which either side learns that the other has gone.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw Exception("pipe");
        TSpawnOptions options;
        options.stdinFd = in[0];
        options.stdoutFd = out[1];
        std::string error;
        pid_ = SpawnProcess({"/usr/bin/python3", std::string(NC_SOURCE_DIR) + "/tests/system/xbeesim.py", "--link", link},
                            options, &error);
        // The child's ends are closed here once it has its own copies. Were out[1] left open,
        // readLine would block after the simulator's death instead of seeing the end of the
        // stream.
        close(in[0]);
        close(out[1]);
        if (pid_ < 0) throw Exception("xbeesim: " + error);
        to_ = in[1];
        from_ = fdopen(out[0], "r");
        json ready = readLine();
        if (!ready.value("ready", false)) throw Exception("xbeesim did not start");
    }
    // The command pipe closes first, then SIGTERM ends the process whatever it is doing, and
    // WaitChild reaps it so that no zombie stays behind from one test to the next.
    ~TSimulator() {
        close(to_);
        fclose(from_);
        kill(pid_, SIGTERM);
        WaitChild(pid_);
    }

    // One command line gives exactly one answer line, and the call blocks until it has come. When
    // it returns the simulator has taken the command, so a test may build on its effect without
    // waiting. An answer with an "error" key becomes an exception and fails the test.
    json operator()(json command) {
        const std::string line = command.dump() + "\n";
        // The pipe is blocking, so a line longer than its buffer waits for the simulator to read
        // on. A short write counts as a failure, because half a JSON line would put commands and
        // answers out of step.
        if (write(to_, line.data(), line.size()) != ssize_t(line.size())) throw Exception("xbeesim write");
        json answer = readLine();
        if (answer.contains("error")) throw Exception("xbeesim: " + answer["error"].get<std::string>());
        return answer;
    }
    json State() { return (*this)({{"cmd", "state"}}); }
    // The AT commands heard, as "SH" or "ID=00112233...".
    std::vector<std::string> AT() {
        // Entries keep the order in which the module heard them, which the set-up tests rely on. A
        // pair such as ["SH", ""] becomes "SH", and ["NJ", "00"] becomes "NJ=00". The simulator's
        // "clear" command empties the list.
        std::vector<std::string> list;
        const json state = State();
        for (const auto& a : state["at"]) {
            const std::string p = a[1];
            list.push_back(a[0].get<std::string>() + (p.empty() ? "" : "=" + p));
        }
        return list;
    }
    // The whole entry must match: Count("NJ=00") finds the setting with that value, while
    // Count("NJ") would find only a query without a parameter.
    size_t Count(const std::string& at) {
        auto list = AT();
        return size_t(std::count(list.begin(), list.end(), at));
    }

private:
    // getline allocates the line, so it is freed on the end-of-file path as well as after parsing.
    // End of file means that the simulator has exited.
    json readLine() {
        char* line = nullptr;
        size_t size = 0;
        if (getline(&line, &size, from_) < 0) {
            free(line);
            throw Exception("xbeesim ended");
        }
        json j = json::parse(line);
        free(line);
        return j;
    }
    pid_t pid_ = -1;
    int to_ = -1;
    FILE* from_ = nullptr;
};

// The settings and the calls the interface makes, as the database server would keep them.
struct TFakeData : TZigBeeDataAccess {
    // The firmware store works in the test's own data folder, so a firmware query can be answered
    // without touching anything outside it.
    explicit TFakeData(const std::string& firmwareFolder)
        : TZigBeeDataAccess(std::make_unique<TFirmwareStore>(firmwareFolder)) {}
    // Guards the settings, the rows and Calls. The interface's threads use them through the
    // overrides while the test changes them through with. It is not recursive: a function run
    // inside with must not call with, record or count on the same object, or it deadlocks.
    std::mutex lock;
    std::string ComPort, Address, Network, Network16, LinkKey = "5A6967426565416C6C69616E63653039";
    int32_t Channel = 0;
    bool Enabled = true, Join = false, HAP = false;
    std::vector<DB_SerialPort> Ports;
    std::vector<DB_Device> Devices;
    std::vector<DB_Endpoint> Endpoints;
    // Every recorded call is one line of text, such as "online 4 1" or "channel 15", in the order
    // in which the calls came. Tests count them by prefix.
    std::vector<std::string> Calls;

    void record(const std::string& call) {
        std::lock_guard g(lock);
        Calls.push_back(call);
    }
    // Matches by prefix, so the spelling of the prefix matters: "network " with its space leaves
    // out "network16 1A2B", which "network" alone would count too.
    size_t count(const std::string& prefix) {
        std::lock_guard g(lock);
        return size_t(std::count_if(Calls.begin(), Calls.end(), [&](const std::string& c) { return c.starts_with(prefix); }));
    }
    // Runs f under the lock. The return type is a plain auto, so a member that f returns is copied
    // before the lock is released, and the caller holds a value that another thread cannot change
    // under it.
    template <class F>
    auto with(F f) {
        std::lock_guard g(lock);
        return f();
    }

    // Atomic because the test sets it while the interface reads it without the lock. A test that
    // adds an endpoint must put the row in first and move this value afterwards, so that a reload
    // caused by the new number finds the row.
    std::atomic<int32_t> EndpointsSerialValue{1};  // moves when an endpoint is added
    int32_t DevicesSerial() override { return 1; }
    int32_t EndpointsSerial() override { return EndpointsSerialValue; }
    std::vector<DB_Device> GetDevices() override { return with([&] { return Devices; }); }
    std::vector<DB_Endpoint> GetEndpoints() override { return with([&] { return Endpoints; }); }
    // Searches a copy made under the lock, so no lock is held when the exception for an unknown id
    // is thrown.
    DB_Device GetDevice(int32_t id) override {
        for (const auto& d : GetDevices())
            if (d.DeviceID == id) return d;
        throw Exception("no such device");
    }
    void SetDeviceOnlineStatus(int32_t id, bool on) override { record(fmt("online %d %d", id, on)); }
    void StoreAlarm(const DB_Alarm& a) override { record("alarm " + a.Details); }
    bool IsNidoraZBEnabled() override { return with([&] { return Enabled; }); }
    bool GetNidoraZBJoinEnabled() override { return with([&] { return Join; }); }
    std::string GetNidoraZBInterfaceComPort() override { return with([&] { return ComPort; }); }
    void SetNidoraZBInterfaceComPort(const std::string& p) override {
        // The value is stored first and the call recorded after it, in two separate lockings since
        // the mutex is not recursive. A test that has seen the record can therefore rely on the
        // new value being there. The other setters keep the same order.
        with([&] { ComPort = p; });
        record("port " + p);
    }
    std::vector<DB_SerialPort> EnumerateSerialPorts() override { return with([&] { return Ports; }); }
    std::string GetNidoraZBInterfaceAddress() override { return with([&] { return Address; }); }
    void SetNidoraZBInterfaceAddress(const std::string& a) override {
        with([&] { Address = a; });
        record("address " + a);
    }
    std::string GetNidoraZBNetwork() override { return with([&] { return Network; }); }
    void SetNidoraZBNetwork(const std::string& n) override {
        with([&] { Network = n; });
        record("network " + n);
    }
    std::string GetNidoraZBNetwork16() override { return with([&] { return Network16; }); }
    void SetNidoraZBNetwork16(const std::string& n) override {
        with([&] { Network16 = n; });
        record("network16 " + n);
    }
    int32_t GetNidoraZBChannel() override { return with([&] { return Channel; }); }
    void SetNidoraZBChannel(int32_t c) override {
        with([&] { Channel = c; });
        record(fmt("channel %d", c));
    }
    bool IsHAPCompatibilityEnabled() override { return with([&] { return HAP; }); }
    std::vector<DB_Scene> Scenes;
    std::vector<DB_Scene> GetScenes() override { return with([&] { return Scenes; }); }
    bool SetEndpointValueBoolean(int32_t id, EndpointValueType t, bool v) override {
        record(fmt("value %d %s %d", id, EnumName(t).data(), v));
        return true;
    }
    bool SetEndpointValueInteger(int32_t id, EndpointValueType t, int64_t v) override {
        // The cast makes the argument fit %lld on platforms where int64_t is a long.
        record(fmt("value %d %s %lld", id, EnumName(t).data(), (long long)v));
        return true;
    }
    std::string HALinkKey() override { return with([&] { return LinkKey; }); }

    template <class... A>
    static std::string fmt(const char* f, A... a) {
        char buf[256];
        snprintf(buf, sizeof buf, f, a...);
        return buf;
    }
};

const std::vector<std::string> ProgrammingSteps = {"ID", "II", "SC", "ZS"};

// Reduces each command to its two letters, "ID=0011..." to "ID", so that the order of a set-up can
// be compared even where a value, such as a freshly made network ID, is not known beforehand.
std::vector<std::string> names(const std::vector<std::string>& at) {
    std::vector<std::string> n;
    for (const auto& a : at) n.push_back(a.substr(0, 2));
    return n;
}

class ZigBeeInterfaceTest : public ::testing::Test {
protected:
    // link and sim are built in the order of the members below: the folder first, then the path
    // within it, then the simulator that makes the link. Changing the order of those members would
    // break this.
    ZigBeeInterfaceTest() : link(data_.Path() + "ttyUSB0"), sim(link) {
        // The settings exist before Start, so a test can fill them in through fake without
        // locking, since no interface thread is running yet.
        fake = new TFakeData(data_.Path());
        fake->ComPort = link;
    }
    // The runner goes first: its thread uses the clock, the event list and the simulator's port,
    // and once it has ended the log is complete. fake is non-null only if Start was not called,
    // and keep_ only if Stop was not followed by Start; deleting null does nothing.
    ~ZigBeeInterfaceTest() override {
        runner.reset();
        if (HasFailure()) std::cerr << "---- the log:\n" << Logs();
        delete fake;
        delete keep_;
    }

    // Takes its settings from fake if the test has prepared one, otherwise from what Stop kept,
    // otherwise from a new TFakeData. It returns before the port is set up, so tests follow it
    // with WaitRunning or with a wait for something particular.
    void Start() {
        if (!fake) {
            fake = keep_ ? keep_ : new TFakeData(data_.Path());
            keep_ = nullptr;
        }
        TZigBeeOptions options;
        // Empty unless the test has set it, which must happen before Start, as the options are
        // built here.
        options.StartData = startData;
        // Called from the interface's side, hence the lock. The entry is stored as the type, a
        // space and the text, as in "2 ZigBee interface: interface started", and EventCount
        // expects that same form.
        options.EventLog = [this](int type, const std::string& text) {
            std::lock_guard g(eventLock_);
            events_.push_back(std::to_string(type) + " " + text);
        };
        // The runner owns the data access; the test keeps a copy of the pointer to look at it.
        data = fake;
        auto zb = std::make_unique<TZigBeeInterface>(std::unique_ptr<TZigBeeDataAccess>(fake), clock, options);
        // The raw pointer is taken before the interface moves into the runner. It stays valid as
        // long as the runner lives.
        zigbee = zb.get();
        // From here the interface owns the object. Without this the destructor would delete it a
        // second time.
        fake = nullptr;
        runner = std::make_unique<TInterfaceRunner>(std::move(zb));
    }
    // Stops the interface; its data access is kept for the next Start.
    void Stop() {
        // The runner deletes the data access with the interface: hand the settings to a new one.
        auto* next = new TFakeData(data_.Path());
        // Settling comes before the copy. Otherwise a setting stored late, such as the module's
        // address, could be lost and the next Start would program the module again.
        runner->WaitUntilSettled();  // what the interface stored is in the data access
        // Copied under the old object's lock; the new object needs none because no thread knows it
        // yet. Calls is not carried over, so counts after a restart begin at zero, and Enabled,
        // Join, LinkKey and Scenes return to their defaults.
        data->with([&] {
            next->ComPort = data->ComPort, next->Address = data->Address, next->Network = data->Network;
            next->Network16 = data->Network16, next->Channel = data->Channel, next->HAP = data->HAP;
            next->Devices = data->Devices, next->Endpoints = data->Endpoints;
        });
        runner.reset();
        data = nullptr;
        zigbee = nullptr;
        keep_ = next;
    }
    // Supplies the second data access, the one scenes are started through. It is handed to the
    // interface as TZigBeeOptions::StartData.
    std::function<std::unique_ptr<TZigBeeDataAccess>()> startData;
    // PortState is polled in real time, because the module's answers travel through the
    // pseudo-terminal and are not driven by the manual clock. A set-up that waits for a retry gets
    // no further here until the test advances the clock.
    void WaitRunning() {
        EXPECT_TRUE(eventually([&] { return zigbee->PortState() == TZigBeeInterface::TPortState::Running; })) << "timed out waiting for the set-up";
        runner->WaitUntilSettled();  // the module's address is stored behind the set-up
    }
    void WaitClosed() {
        EXPECT_TRUE(eventually([&] { return zigbee->PortState() == TZigBeeInterface::TPortState::Closed; })) << "timed out waiting for the port to close";
        runner->WaitUntilSettled();  // the turn that closed it has logged why
    }
    // Until the interface waits for no answer of the module: an answer still on its way would land
    // inside a frame the test sends in parts.
    void Quiet() {
        // Each round first lets the loop finish its work and then reads the counter on the loop
        // itself, so the number belongs to a finished turn and is not read while it changes.
        EXPECT_TRUE(eventually([&] {
            runner->WaitUntilSettled();
            return runner->OnLoop([&] { return zigbee->PendingATCommands(); }) == 0;
        })) << "timed out waiting for the module's answers";
    }
    // Moves the clock and lets the interface catch up with what that made due.
    void Advance(int64_t ms) {
        clock.Advance(ms);
        runner->WaitUntilSettled();
    }
    std::vector<std::string> Events() {
        std::lock_guard g(eventLock_);
        return events_;
    }
    // Compares whole entries, unlike LogCount. A line with " (12 times since the last report)"
    // added is thus a different entry here, while LogCount of the bare text counts it as well.
    size_t EventCount(const std::string& text) {
        auto e = Events();
        return size_t(std::count(e.begin(), e.end(), text));
    }
    // Joins the files in whatever order the directory gives them, so the result is good for
    // searching and counting but not for the order of lines across files.
    std::string Logs() {
        std::string all;
        std::error_code none;  // no log written yet
        // With the error code, a folder that does not exist yet gives an empty range and so an
        // empty string, where the plain constructor would throw.
        for (const auto& f : std::filesystem::directory_iterator(data_.Path() + "Logs", none)) {
            std::ifstream in(f.path());
            all += std::string(std::istreambuf_iterator<char>(in), {});
        }
        return all;
    }
    // Counts occurrences of a piece of text, not lines. A shorter text also counts the longer ones
    // that contain it, which several tests use on purpose.
    size_t LogCount(const std::string& text) {
        const std::string all = Logs();
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }
    // The channel-0 packets passed to the clients so far.
    std::vector<TZigBeePacket> Notified() {
        takeNotifications();
        return std::exchange(packets_, {});
    }
    // The coordinator's notices to the clients so far.
    std::vector<TZigBeeCoordinatorNotice> Notices() {
        takeNotifications();
        return std::exchange(notices_, {});
    }
    // A client's toggle to endpoint 3 of the address, told apart by its sequence number.
    static TZigBeePacket Toggle(const std::string& address, uint8_t sequence) {
        TZigBeePacket p{};
        StrTo802154Address(address, p.Address);
        p.SourceEndpoint = 1, p.DestinationEndpoint = 3, p.ClusterID = 6, p.ProfileID = 0x0104;
        p.PayloadLen = 3;
        p.RawPayload.Bytes[0] = 0x01, p.RawPayload.Bytes[1] = sequence, p.RawPayload.Bytes[2] = 0x02;
        return p;
    }
    // Takes the way of a client's packet, through the runner's incoming queue. It returns before
    // the interface has handled the packet.
    void Send(const TZigBeePacket& p) { runner->Queues()->WriteIncomingMessage(MakeControlPacket(p)); }
    // The toggles to the address the module heard, with the sequence number if one is given.
    std::vector<json> FramesOf(const std::string& address, std::optional<uint8_t> sequence = std::nullopt) {
        std::vector<json> found;
        const json state = sim.State();
        for (const json& f : state["frames"]) {
            const std::string data = f["data"];
            if (f["dst64"] == address && data.size() == 6 && data.starts_with("01") && data.ends_with("02") &&
                (!sequence || data.substr(2, 2) == fmt::format("{:02X}", *sequence)))
                found.push_back(f);
        }
        return found;
    }
    size_t AwaitingStatus() {
        // Settling first has packets just queued by Send taken into account; without it the count
        // could still be zero because the interface had not yet seen them.
        runner->WaitUntilSettled();
        return runner->OnLoop([&] { return zigbee->AwaitingStatus(); });
    }
    // Has the simulator send a received-data frame to the interface. The fields arrive as a copy,
    // so one "good" object can be sent repeatedly, and fields a test does not care about are left
    // to the simulator.
    json Explicit(json fields) {
        fields["cmd"] = "explicit";
        return sim(fields);
    }

    test::TTempDataDir data_;
    // The interface runs on this object, and its time stands still between calls of Advance.
    // Whatever happens between two calls falls into the same instant, which makes exact limits
    // such as 999 ms and 1000 ms testable.
    TManualClock clock{1000000};
    std::string link;
    TSimulator sim;
    TFakeData* fake = nullptr;  // until Start hands it over
    // Set by Start and owned by the interface. While the interface runs, the test must go through
    // with or count rather than touch the members directly, apart from the atomic serial.
    TFakeData* data = nullptr;  // the running interface's
    TZigBeeInterface* zigbee = nullptr;
    std::unique_ptr<TInterfaceRunner> runner;

private:
    // Empties the runner's client queue and sorts its content into packets_ and notices_, so that
    // asking for one kind does not lose the other. Any third kind of notification fails the test.
    void takeNotifications() {
        TControlPacketWrapper w;
        while (runner->Queues()->ReadClientNotification(w)) {
            if (auto p = w.Arm<TZigBeePacket>())
                packets_.push_back(*p);
            else if (auto n = w.Arm<TZigBeeCoordinatorNotice>())
                notices_.push_back(*n);
            else
                ADD_FAILURE() << "a notification of channel " << int(w.PacketType);
        }
    }
    // Settings saved by Stop for the next Start, owned by the fixture in between.
    TFakeData* keep_ = nullptr;
    // Guards events_, which the interface appends to. The two lists of notifications need no lock,
    // as only the test's thread fills and reads them.
    std::mutex eventLock_;
    std::vector<std::string> events_;
    std::vector<TZigBeePacket> packets_;
    std::vector<TZigBeeCoordinatorNotice> notices_;
};

// Compares the encoded bytes, so two packets are equal when a client would receive the same thing;
// no field can be left out of the comparison by accident.
bool SamePacket(const TZigBeePacket& a, const TZigBeePacket& b) { return wire::Encode(a) == wire::Encode(b); }

TEST_F(ZigBeeInterfaceTest, AFreshModuleIsProgrammedOnceAndKeepsItsPortToItself) {
    Start();
    WaitRunning();
    json state = sim.State();
    EXPECT_EQ(state["termios"], (json{{"speed", 115200}, {"cs8", true}, {"cstopb", true}, {"parenb", false},
                                      {"crtscts", false}, {"raw", true}}));
    const auto at = sim.AT();
    // The expected order is the set-up itself: SH and SL read the address, ID to the first ZS
    // program the network, and NJ to the second ZS set what is sent at each start. WR comes last,
    // as it has the module save what was set before it.
    EXPECT_EQ(names(at), (std::vector<std::string>{"SH", "SL", "ID", "II", "SC", "ZS", "NJ", "AO", "SP", "SN", "AR",
                                                   "EE", "ZS", "WR"}));
    const std::string network = data->with([&] { return data->Network; });
    // Sixteen hexadecimal digits are the eight bytes of a 64-bit PAN ID. The value is made anew at
    // run time, so the test takes it from the settings and compares it with what the module and
    // the log got.
    ASSERT_EQ(network.size(), 16u);
    EXPECT_EQ(at[2], "ID=" + network);
    EXPECT_EQ(std::vector<std::string>(at.begin() + 3, at.end()),
              (std::vector<std::string>{"II=0000", "SC=7FFF", "ZS=00", "NJ=00", "AO=03", "SP=03E8", "SN=000A",
                                        "AR=FF", "EE=00", "ZS=00", "WR"}));
    EXPECT_EQ(state["writes"], 1);
    // The address is the answers to SH and SL put together, high half first.
    EXPECT_EQ(data->with([&] { return data->Address; }), "0013A20040A1B2C3");
    EXPECT_EQ(LogCount("Nidora ZB: Started new network: " + network), 1u);
    EXPECT_EQ(LogCount("The Nidora ZB interface has been re-programmed successfully."), 1u);
    EXPECT_EQ(EventCount("2 ZigBee interface: using interface attached to " + link), 1u);
    EXPECT_EQ(EventCount("2 ZigBee interface: interface started"), 1u);

    // Nobody else gets the port, root included; and a program started from here does not hold it.
    int other = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // flock locks belong to an open file description, so a second open within this same process
    // conflicts just as another program's would. The open itself succeeds; it is the lock that is
    // refused.
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    // Closed before the walk below. It leads to the same terminal and was itself opened with
    // O_CLOEXEC, so left open it could satisfy the check in place of the interface's descriptor.
    close(other);
    char fdFlags[64];
    bool cloexec = false;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // Finds the interface's descriptor by its target, the terminal's real path, which the
        // simulator reports as "slave"; the descriptor's link shows that path and not the ttyUSB0
        // link.
        if (std::filesystem::read_symlink(fd.path(), ec) != std::filesystem::path(state["slave"].get<std::string>())) continue;
        std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
        std::string line;
        while (std::getline(info, line))
            if (line.starts_with("flags:")) {
                // The kernel prints the open flags in octal after "flags:", which is six
                // characters long; hence the offset of 6 and the base 8. strtoul skips the tab in
                // between.
                snprintf(fdFlags, sizeof fdFlags, "%s", line.c_str() + 6);
                cloexec = (std::strtoul(fdFlags, nullptr, 8) & O_CLOEXEC) != 0;
            }
    }
    EXPECT_TRUE(cloexec);

    // A second start finds the same module and only sets what does not last.
    Stop();
    // Clears the list of commands heard, so that the next check sees the second set-up alone. The
    // count of writes survives it, which is why 2 is expected below.
    sim({{"cmd", "clear"}});
    Start();
    WaitRunning();
    // ID, II, SC and the first ZS are not sent this time: the address read with SH and SL equals
    // the stored one, so the module counts as already programmed.
    EXPECT_EQ(names(sim.AT()), (std::vector<std::string>{"SH", "SL", "NJ", "AO", "SP", "SN", "AR", "EE", "ZS", "WR"}));
    EXPECT_EQ(sim.State()["writes"], 2);
    EXPECT_EQ(data->count("network "), 0u);

    // Another module behind the same port is programmed again.
    sim({{"cmd", "clear"}});
    // The new address is given while the module is still plugged in; the interface learns of it at
    // the next set-up, after the re-plug.
    sim({{"cmd", "address"}, {"sh", "0013A200"}, {"sl", "41000001"}});
    sim({{"cmd", "unplug"}});
    WaitClosed();
    sim({{"cmd", "replug"}});
    Advance(1000);
    WaitRunning();
    EXPECT_EQ(names(sim.AT()), (std::vector<std::string>{"SH", "SL", "ID", "II", "SC", "ZS", "NJ", "AO", "SP", "SN",
                                                         "AR", "EE", "ZS", "WR"}));
    // The replacement module gets the stored network ID rather than a new one, so the network
    // carries on under its old ID; only the stored address changes.
    EXPECT_EQ(sim.AT()[2], "ID=" + network);
    EXPECT_EQ(data->with([&] { return data->Address; }), "0013A20041000001");
}

TEST_F(ZigBeeInterfaceTest, AModuleThatRefusesAllChannelsTakesTheMaskWithoutChannel26) {
    sim({{"cmd", "refuse_sc"}, {"mask", 0x7FFF}});
    fake->Network = "00112233445566AA";
    fake->Network16 = "BEEF";
    Start();
    WaitRunning();
    const auto at = sim.AT();
    // The range skips SH and SL. The refused SC=7FFF is followed at once by SC=3FFF, before the
    // set-up goes on to ZS. Bit 0 stands for channel 11, so 7FFF covers channels 11 to 25 and 3FFF
    // channels 11 to 24.
    EXPECT_EQ(std::vector<std::string>(at.begin() + 2, at.begin() + 7),
              (std::vector<std::string>{"ID=00112233445566AA", "II=BEEF", "SC=7FFF", "SC=3FFF", "ZS=00"}));
    EXPECT_EQ(sim.State()["values"]["SC"], "3FFF");
}

TEST_F(ZigBeeInterfaceTest, AStoredChannelIsTheOnlyOneInTheMaskAndOneOutsideTheBandCountsAsNone) {
    // The mask is one bit, at channel minus 11: channel 11 gives 0001, and 26 gives bit 15, 8000.
    // Channel 27 would need bit 16, which a 16-bit mask does not have, so it is treated like no
    // stored channel and the usual 7FFF is sent.
    for (auto [channel, mask] : {std::pair{11, "SC=0001"}, {26, "SC=8000"}, {27, "SC=7FFF"}}) {
        sim({{"cmd", "clear"}});
        // The first round uses the object the fixture made. Later rounds need a new one, and
        // because it brings no stored address with it the module is programmed again, without
        // which SC would not be sent.
        if (!fake) fake = new TFakeData(data_.Path());
        fake->ComPort = link;
        fake->Channel = channel;
        Start();
        WaitRunning();
        EXPECT_EQ(sim.Count(mask), 1u) << channel;
        runner.reset();
    }
}

TEST_F(ZigBeeInterfaceTest, HomeAutomationTakesTheLinkKeyOfTheSettingAndNeverLogsIt) {
    fake->HAP = true;
    fake->LinkKey = "00112233445566778899AABBCCDDEEFF";
    Start();
    WaitRunning();
    const auto at = sim.AT();
    // The last four commands: with home automation on, ZS is 02 instead of 00, the key goes out
    // with KY and encryption is switched on with EE=01, all before WR.
    EXPECT_EQ(std::vector<std::string>(at.end() - 4, at.end()),
              (std::vector<std::string>{"ZS=02", "KY=00112233445566778899AABBCCDDEEFF", "EE=01", "WR"}));
    // Searches for the first 20 of the key's 32 digits, so a line that shows only part of the key
    // fails the test too.
    EXPECT_EQ(Logs().find("00112233445566778899"), std::string::npos);
}

TEST_F(ZigBeeInterfaceTest, AModuleSilentOnAQueryFailsTheSetUpEveryFiveSecondsWithOneEventLogEntry) {
    sim({{"cmd", "silent"}, {"at", {"SL"}}});
    Start();
    const std::string text =
        "ZigBee interface: port " + link + " could not be opened: Coult not obtain value \"SL\" from the interface";
    // One round is one attempt: the query is heard, nothing happens until a millisecond before the
    // time-out, the next millisecond brings the failure, and the retry comes SetupRetryMs after
    // that. The last Advance of a round starts the attempt that the next round waits for.
    for (size_t attempt = 1; attempt <= 3; ++attempt) {
        EXPECT_TRUE(eventually([&] { return sim.Count("SL") == attempt; })) << "timed out waiting for the query";
        Advance(TZigBeeInterface::ATTimeoutMs - 1);
        EXPECT_EQ(LogCount(text), attempt - 1);
        Advance(1);
        EXPECT_TRUE(eventually([&] { return LogCount(text) == attempt; })) << "timed out waiting for the failure";
        Advance(TZigBeeInterface::SetupRetryMs - 1000);
        EXPECT_EQ(sim.Count("SL"), attempt);  // not before five seconds
        Advance(1000);
    }
    // The log has the text three times, but the event log gets a repeated failure once.
    EXPECT_EQ(EventCount("0 " + text), 1u);
    // The third round ended by starting a fourth attempt, which is again waiting for SL, so the
    // port is open and being configured.
    EXPECT_EQ(zigbee->PortState(), TZigBeeInterface::TPortState::Configuring);
}

// An appliance set to an address of this machine where guest holds port 9000: every set-up meets the
// refusal and fails, logged each time as any failure is, but whose the port is goes to the log and the
// event log once a minute, with how often it came meanwhile; guest gets no byte of any of them.
TEST_F(ZigBeeInterfaceTest, AnAppliancePortHeldByAnotherAccountIsNamedOnceAMinute) {
    const std::string setting = "ip:10.88.0.1";
    fake->ComPort = setting;
    const std::string failure = "ZigBee interface: port " + setting +
                                " could not be opened: Error connecting to port 9000 on 10.88.0.1: it is not held by "
                                "an account of the suite";
    const std::string refusal = "ZigBee interface: port " + setting + ": connection not used: 10.88.0.1:9000 is held by " +
                                AccountText(54321) + ", not by an account of the suite";
    // The number of attempts within one reporting period: with a period of a minute and a retry
    // every five seconds, 60000 / 5000 = 12.
    constexpr size_t PerPeriod = TZigBeeInterface::RefusalLogMs / TZigBeeInterface::SetupRetryMs;
    // Starts at -1 so that a run in which guest was never asked cannot pass for one in which it
    // received 0 bytes.
    int64_t got = -1;
    const bool isolated = test::InPrivateNetwork([&] {
        test::TGuestAppliance guest(54321, "10.88.0.1", test::TGuestShape::Listens, "ABC123");
        // A thread takes over the network namespace of the thread that creates it, so the
        // interface has to be started inside this function to meet guest's listener.
        Start();  // the interface's thread in this network
        for (size_t attempt = 1; attempt <= PerPeriod + 1; ++attempt) {
            // Start itself makes the first attempt, so the clock moves only from the second one
            // on.
            if (attempt > 1) Advance(TZigBeeInterface::SetupRetryMs);
            if (!eventually([&] { return LogCount(failure) == attempt; })) {
                ADD_FAILURE() << "timed out waiting for attempt " << attempt;
                break;
            }
            runner->WaitUntilSettled();
            // Attempt 1 reports and attempts 2 to 12 are merely counted. Attempt 13, a full period
            // later, reports again, and as its line contains the first one's text, the count
            // becomes 2.
            EXPECT_EQ(LogCount(refusal), attempt <= PerPeriod ? 1u : 2u) << "attempt " << attempt;
        }
        got = guest.Release();
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(got, 0);
    // The number includes the attempt that makes the report: attempts 2 to 13 are 12.
    const std::string again = fmt::format("{} ({} times since the last report)", refusal, PerPeriod);
    EXPECT_EQ(LogCount(again), 1u);
    EXPECT_EQ(EventCount("1 " + refusal), 1u);
    EXPECT_EQ(EventCount("1 " + again), 1u);
    EXPECT_EQ(EventCount("0 " + failure), 1u);
}

// A search for a networked appliance while guest holds the discovery port on the interface's
// address: every set-up meets it, but it is said once a minute, naming guest (found off the loop),
// with how often it came meanwhile, to the log and the event log.
TEST_F(ZigBeeInterfaceTest, ADiscoveryPortHeldByAnotherAccountIsNamedOnceAMinuteOffTheLoop) {
    const std::string setting = "serial:ABC123";
    fake->ComPort = setting;
    const std::string named = "ZigBee interface: port " + setting +
                              " could not be opened: UDP port 8000 on 10.88.0.1 is held by uid 54321: the appliance "
                              "search waits";
    constexpr size_t PerPeriod = TZigBeeInterface::RefusalLogMs / TZigBeeInterface::SetupRetryMs;
    size_t walks = 0;
    const bool isolated = test::InPrivateNetwork([&] {
        test::TOtherAccountUdpHolder guest(54321, "10.88.0.1", 8000);
        Start();  // the interface's thread in this network
        // The holder's name is looked up off the loop, so the first line can come after the
        // attempt has ended. It is awaited in real time before the clock moves on.
        EXPECT_TRUE(eventually([&] { return LogCount(named) == 1; })) << "timed out waiting for the first saying";
        // With the attempt made by Start these are attempts 2 to 12, still within the first
        // period. The single Advance after the loop makes attempt 13 and with it the second
        // report.
        for (size_t attempt = 2; attempt <= PerPeriod; ++attempt) Advance(TZigBeeInterface::SetupRetryMs);
        Advance(TZigBeeInterface::SetupRetryMs);
        EXPECT_TRUE(eventually([&] { return LogCount(fmt::format("{} ({} times since the last report)", named, PerPeriod)) == 1; }))
            << "timed out waiting for the saying after a minute";
        // Read on the loop because the question is whether the loop's own thread has gone through
        // the list of sockets; it must not, since that would hold up its other work.
        walks = runner->OnLoop([] { return SocketListWalks(); });
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(LogCount(named), 2u);
    EXPECT_EQ(LogCount("bind to"), 0u);
    EXPECT_EQ(EventCount("1 " + named), 1u);
    EXPECT_EQ(EventCount(fmt::format("1 {} ({} times since the last report)", named, PerPeriod)), 1u);
    EXPECT_EQ(walks, 0u);
}

TEST_F(ZigBeeInterfaceTest, AnAnswerWithAnotherFrameIdIsDroppedAndTheCommandTimesOut) {
    sim({{"cmd", "wrong_id"}, {"at", {"SH"}}});
    Start();
    EXPECT_TRUE(eventually([&] { return sim.Count("SH") == 1; })) << "timed out waiting for SH";
    Advance(TZigBeeInterface::ATTimeoutMs);
    EXPECT_TRUE(eventually([&] { return LogCount("Coult not obtain value \"SH\" from the interface") == 1; })) << "timed out waiting for the time-out";
    // SL follows SH in the set-up. That it was not sent shows that the answer with the other frame
    // ID did not move the set-up on.
    EXPECT_EQ(sim.Count("SL"), 0u);
}

TEST_F(ZigBeeInterfaceTest, AFloodOfBadFramesIsLoggedAFewTimesASecondWithItsCount) {
    Start();
    WaitRunning();
    Notified();
    // An empty frame with a wrong checksum, then many of it and of frames of an API nobody knows.
    sim({{"cmd", "raw"}, {"data", "7E000000"}});
    std::string flood;
    for (int i = 0; i < 1500; ++i) flood += "7E000000";
    // Length 1, data 55 and checksum AA, which is right as FF - 55 = AA. This frame passes the
    // checksum and is refused for its API number, so it does not count among the dropped frames.
    for (int i = 0; i < 1500; ++i) flood += "7E000155AA";
    sim({{"cmd", "raw"}, {"data", flood}});
    const json good = {{"src64", "0013A20040000079"}, {"src16", 0x4456}, {"cluster", 6}, {"data", "18010A000010"}};
    // The port delivers in order. Once this frame has reached the clients, the 3001 before it have
    // been dealt with, and the counts below are final.
    Explicit(good);
    EXPECT_TRUE(eventually([&] { return Notified().size() == 1; })) << "timed out waiting for the frame after the flood";
    // The single frame sent first plus the 1500 of the flood.
    EXPECT_EQ(zigbee->DroppedFrames(), 1501u);
    // The clock stands still, so the whole flood falls into one second and gets ten lines. Both
    // kinds of line share that allowance: the bad checksums use it up, and the unknown API is not
    // logged yet.
    EXPECT_EQ(LogCount("XBee: bad checksum in a frame of no API, 0 bytes; dropped"), 10u);
    EXPECT_EQ(LogCount("unknown API: 55"), 0u);
    Advance(1000);
    sim({{"cmd", "raw"}, {"data", "7E000155AA"}});
    // The count covers both kinds: 1501 - 10 = 1491 bad checksums held back, 1500 unknown frames,
    // and the frame that brings the report, 2992 together.
    EXPECT_TRUE(eventually([&] { return LogCount("unknown API: 55 (2992 times since the last report)") == 1; })) << "timed out waiting for the count";
}

// Payloads the cluster library cannot read, from network members under 500 addresses: a few lines
// a second about them all, not two lines a frame.
TEST_F(ZigBeeInterfaceTest, AFloodOfMalformedPayloadsIsLoggedAFewTimesASecond) {
    Start();
    WaitRunning();
    Notified();
    // Builds a frame as the module sends it: 7E, two length bytes, the data, and a checksum that
    // makes data and checksum add up to FF in the low byte. The high length byte is fixed at 0, so
    // the data may be at most 255 bytes long.
    auto frameOf = [](const std::vector<uint8_t>& data) {
        std::vector<uint8_t> f{0x7E, 0, uint8_t(data.size())};
        f.insert(f.end(), data.begin(), data.end());
        uint8_t sum = 0;
        for (uint8_t b : data) sum = uint8_t(sum + b);
        f.push_back(uint8_t(0xFF - sum));
        return f;
    };
    std::string flood;
    for (int i = 0; i < 1500; ++i) {
        // An explicit receive indicator from 0013A2004001xxxx, Groups cluster, a ZCL frame cut short.
        const std::vector<uint8_t> data{0x91, 0x00, 0x13, 0xA2, 0x00, 0x40, 0x01, uint8_t(i % 500 >> 8), uint8_t(i % 500),
                                        0x12, 0x34, 1, 1, 0x00, 0x04, 0x01, 0x04, 1, 0x09, 0x42};
        for (uint8_t b : frameOf(data)) flood += fmt::format("{:02X}", b);
    }
    sim({{"cmd", "raw"}, {"data", flood}});
    const json good = {{"src64", "0013A20040000079"}, {"src16", 0x4456}, {"cluster", 6}, {"data", "18010A000010"}};
    Explicit(good);
    // The clients are notified of the malformed payloads too, since their frames are sound. The
    // awaited packet is therefore recognised by its address and not by the number of packets.
    EXPECT_TRUE(eventually([&] {
        for (const auto& p : Notified())
            if (p.Address == T802154Address{0x00, 0x13, 0xA2, 0x00, 0x40, 0x00, 0x00, 0x79}) return true;
        return false;
    })) << "timed out waiting for the frame after the flood";
    // Clients are told of a packet before its handlers run, so the handlers may still be writing
    // to the log when the packet is seen.
    runner->WaitUntilSettled();
    // The two kinds of line are added up because together they must stay within a single burst.
    EXPECT_LE(LogCount("exception dumping packet") + LogCount("dropped: ProcessZCLCommand()"),
              size_t(TZigBeeDevices::DecodeLogBurst));
    Advance(1000);
    // After a second of the clock one more malformed payload may be logged again, and its line
    // carries the count of those held back.
    Explicit({{"src64", "0013A20040000080"}, {"cluster", 4}, {"data", "0942"}});
    EXPECT_TRUE(eventually([&] { return LogCount(" times since the last report)") == 1; })) << "timed out waiting for the count";
}

TEST_F(ZigBeeInterfaceTest, EachMisbehaviourCostsOnlyItsOwnFrame) {
    Start();
    WaitRunning();
    Notified();
    const json good = {{"src64", "0013A20040000077"}, {"src16", 0x4455}, {"cluster", 6}, {"data", "18010A000010"}};
    // A bad input and the piece of text it must leave in the log. Each is followed by the same
    // good frame, which must arrive whole.
    struct Case {
        const char* Name;
        json Bad;
        const char* Logged;
    } cases[] = {
        {"checksum", {{"cmd", "explicit"}, {"mode", "checksum"}}, "XBee: bad checksum"},
        {"high length byte", {{"cmd", "explicit"}, {"mode", "lenhigh"}}, "XBee: unexpected len"},
        {"garbage", {{"cmd", "explicit"}, {"mode", "garbage"}, {"data", "01"}}, "XBee: unexpected char"},
        {"too short", {{"cmd", "short"}}, "with 10 bytes dropped"},
        {"200 data bytes", {{"cmd", "oversized"}}, "with 218 bytes dropped"},
    };
    uint64_t dropped = zigbee->DroppedFrames();
    for (const auto& c : cases) {
        sim(c.Bad);
        Explicit(good);
        std::vector<TZigBeePacket> got;
        EXPECT_TRUE(eventually([&] {
            auto n = Notified();
            // Polls are collected because each call of Notified empties the list. The good frame
            // is recognised by its address as the last one in.
            got.insert(got.end(), n.begin(), n.end());
            return !got.empty() && Address802154ToStr(got.back().Address) == "0013A20040000077";
        })) << "timed out waiting for " << c.Name;
        // Garbage is noise in front of an otherwise sound frame, so that frame arrives as well and
        // there are two packets. In the other cases the bad frame is lost and the good one arrives
        // alone.
        ASSERT_EQ(got.size(), c.Name == std::string("garbage") ? 2u : 1u) << c.Name;
        EXPECT_EQ(Address802154ToStr(got.back().Address), "0013A20040000077") << c.Name;
        EXPECT_EQ(got.back().PayloadLen, 6) << c.Name;
        EXPECT_GE(LogCount(c.Logged), 1u) << c.Name;
        if (c.Name != std::string("garbage")) {
            // One more dropped frame for each case but garbage, where bytes are skipped but no
            // frame is lost. The expected total is carried along from case to case.
            EXPECT_EQ(zigbee->DroppedFrames(), ++dropped) << c.Name;
        }
        Advance(1000);  // the unexpected-character line is at most once a second
    }
    EXPECT_GE(zigbee->UnexpectedChars(), 5u);

    // A frame a byte every 5 ms is assembled.
    Explicit({{"mode", "dribble"}, {"src64", "0013A20040000078"}});
    EXPECT_TRUE(eventually([&] { return Notified().size() == 1; })) << "timed out waiting for the dribbled frame";

    // A frame cut off is dropped a second after its last byte; the watchdog is kicked meanwhile.
    Quiet();
    Explicit({{"mode", "cut"}});
    EXPECT_TRUE(eventually([&] { return zigbee->FrameBegun(); })) << "timed out waiting for the cut frame";
    // The clock has not moved since the frame's last byte, so 999 ms is the last moment at which
    // it is still waited for, and the next millisecond drops it.
    Advance(999);
    EXPECT_TRUE(zigbee->FrameBegun());
    Advance(1);
    EXPECT_TRUE(eventually([&] { return LogCount("XBee: frame cut off") == 1; })) << "timed out waiting for the cut frame dropped";
    Explicit(good);
    EXPECT_TRUE(eventually([&] { return Notified().size() == 1; })) << "timed out waiting for the frame after the cut one";
    EXPECT_EQ(runner->WatchdogState(), twsOk);
}

TEST_F(ZigBeeInterfaceTest, AnUnpluggedPortClosesAndThePluggedOneIsTakenBackWithoutProgramming) {
    DB_Device device;
    device.DeviceID = 7, device.Technology = 4, device.Address = "0013A20040000001", device.IsOnline = true;
    fake->Devices = {device};
    // The address is the one the simulator reports by default, and a network is stored as well, so
    // the module counts as known from the first start.
    fake->Address = "0013A20040A1B2C3";
    fake->Network = "0011223344556677";
    Start();
    WaitRunning();
    runner->WaitUntilSettled();
    ASSERT_EQ(runner->WatchdogState(), twsOk);
    sim({{"cmd", "unplug"}});
    WaitClosed();
    EXPECT_EQ(LogCount("ZigBee interface: port " + link + " closed:"), 1u);
    // Without the port the watchdog is not kicked: 30 s after the last kick it counts as failed.
    Advance(29000);
    EXPECT_EQ(runner->WatchdogState(), twsOk);
    Advance(1000);
    EXPECT_EQ(runner->WatchdogState(), twsFailure);
    // Nobody goes offline while the coordinator is away, however long.
    Advance(1600000);
    EXPECT_EQ(data->count("online"), 0u);
    // The port was tried again many times in this span, with the same error; the event log has it
    // once.
    EXPECT_EQ(EventCount("0 ZigBee interface: port " + link + " could not be opened: No such file or directory"), 1u);

    sim({{"cmd", "clear"}});
    sim({{"cmd", "replug"}});
    Advance(TZigBeeInterface::SetupRetryMs);
    WaitRunning();
    // No ID, II, SC or first ZS: the stored address matches the module that came back.
    EXPECT_EQ(names(sim.AT()), (std::vector<std::string>{"SH", "SL", "NJ", "AO", "SP", "SN", "AR", "EE", "ZS", "WR"}));
    EXPECT_EQ(runner->WatchdogState(), twsOk);
    Explicit({{"src64", "0013A20040000001"}, {"profile", 0xFACE}, {"cluster", 0x21}, {"data", "05F1"}});
    EXPECT_TRUE(eventually([&] { return Notified().size() == 1; })) << "timed out waiting for a frame after the re-plug";
}

TEST_F(ZigBeeInterfaceTest, PeriodicDutiesOnTheClock) {
    fake->Join = true;
    Start();
    WaitRunning();
    runner->WaitUntilSettled();
    // The date and time go to every maker device within a second.
    Advance(1000);
    EXPECT_TRUE(eventually([&] { return !sim.State()["frames"].empty(); })) << "timed out waiting for the date and time";
    const json dt = sim.State()["frames"][0];
    // The 64-bit broadcast address, with FFFE in the 16-bit field for an address that is not
    // given.
    EXPECT_EQ(dt["dst64"], "000000000000FFFF");
    EXPECT_EQ(dt["dst16"], 0xFFFE);
    EXPECT_EQ(dt["profile"], 0xFACE);
    EXPECT_EQ(dt["cluster"], 0x21);
    EXPECT_EQ(dt["src_ep"], 0);
    EXPECT_EQ(dt["dst_ep"], 0);
    const std::string bytes = dt["data"];
    // Nine bytes as 18 digits. The second is the command FB, and the next five are year, month,
    // day, weekday and hour; the last two are not compared with the clock.
    ASSERT_EQ(bytes.size(), 18u);
    EXPECT_EQ(bytes.substr(2, 2), "FB");
    // The message carries the real date, not the manual clock's, so the expected value comes from
    // the system's time in UTC. tm_year counts from 1900, so 2031 is 131 and 131 % 100 gives 31;
    // the weekday runs from 1 for Sunday.
    const time_t now = time(nullptr);
    struct tm utc{};
    gmtime_r(&now, &utc);
    char expected[16];
    snprintf(expected, sizeof expected, "%02X%02X%02X%02X%02X", utc.tm_year % 100, utc.tm_mon + 1, utc.tm_mday,
             utc.tm_wday + 1, utc.tm_hour);
    EXPECT_EQ(bytes.substr(4, 10), expected);

    // Joining: "CB" every 45 s, then one "NJ" when it is switched off.
    Advance(5000);
    EXPECT_TRUE(eventually([&] { return sim.Count("CB=02") == 1; })) << "timed out waiting for CB";
    EXPECT_EQ(LogCount("Nidora ZB: Join enabled. CB2 sent."), 1u);
    // 40 s after the first CB there is still one; the 5 s that follow complete the 45 s and bring
    // the second.
    Advance(40000);
    EXPECT_EQ(sim.Count("CB=02"), 1u);
    Advance(5000);
    EXPECT_TRUE(eventually([&] { return sim.Count("CB=02") == 2; })) << "timed out waiting for the second CB";
    data->with([&] { data->Join = false; });
    Advance(5000);
    EXPECT_TRUE(eventually([&] { return sim.Count("NJ=00") == 2; })) << "timed out waiting for NJ";  // one of them from the set-up
    Advance(10000);
    EXPECT_EQ(sim.Count("NJ=00"), 2u);
    EXPECT_EQ(LogCount("Nidora ZB: Join disabled."), 1u);

    // The network's PAN ID and channel are stored when they change, not at every reading.
    EXPECT_TRUE(eventually([&] { return data->count("network16 1A2B") == 1 && data->count("channel 15") == 1; })) << "timed out waiting for OI and CH";
    EXPECT_GE(sim.Count("OI"), 1u);
    Advance(60000);
    EXPECT_TRUE(eventually([&] { return sim.Count("CH") >= 2; })) << "timed out waiting for the next reading";
    runner->WaitUntilSettled();
    EXPECT_EQ(data->count("network16"), 1u);
    EXPECT_EQ(data->count("channel"), 1u);
    // WR was sent once, by the set-up. Joining and the readings do not have the module write its
    // settings again.
    EXPECT_EQ(sim.Count("WR"), 1u);

    // A new port setting is followed within 5 s.
    const std::string link2 = data_.Path() + "ttyUSB1";
    TSimulator second(link2);
    data->with([&] { data->ComPort = link2; });
    Advance(5000);
    // WR ends a set-up, so hearing it on the second simulator shows that the new port is done.
    // WaitRunning alone might be satisfied by the old port's state.
    EXPECT_TRUE(eventually([&] { return second.Count("WR") == 1; })) << "timed out waiting for the new port's set-up";
    WaitRunning();

    // Disabled: the port closes, the watchdog is off, each event-log text comes once.
    data->with([&] { data->Enabled = false; });
    Advance(5000);
    WaitClosed();
    EXPECT_EQ(runner->WatchdogState(), twsDisabled);
    Advance(20000);
    EXPECT_EQ(EventCount("2 ZigBee interface: the interface is disabled."), 1u);
    // Two ports have been set up by now, yet the start is entered once.
    EXPECT_EQ(EventCount("2 ZigBee interface: interface started"), 1u);
    EXPECT_EQ(zigbee->PortState(), TZigBeeInterface::TPortState::Closed);
}

// A known device reports about an endpoint added since the rows were loaded: the report waits for
// the rows rather than being dropped as one of an endpoint that does not exist.
TEST_F(ZigBeeInterfaceTest, AReportAboutAnEndpointJustAddedWaitsForTheDirectory) {
    DB_Device ha;
    ha.DeviceID = 3, ha.Technology = 3, ha.Address = "0013A20040000003";
    fake->Devices = {ha};
    Start();
    WaitRunning();
    runner->WaitUntilSettled();
    data->with([&] {
        DB_Endpoint e;
        // The endpoint's Address is the endpoint number on the device, as text; it has to match
        // src_ep of the report below.
        e.EndpointID = 31, e.DeviceID = 3, e.Address = "1";
        data->Endpoints.push_back(e);
    });
    data->EndpointsSerialValue = 2;
    // Report Attributes: OnOff's attribute 0, a Boolean, on.
    Explicit({{"src64", "0013A20040000003"}, {"src16", 0x0333}, {"src_ep", 1}, {"profile", 0x0104}, {"cluster", 6},
              {"data", "18010A00001001"}});
    EXPECT_TRUE(eventually([&] { return data->count("value 31 evtOn 1") == 1; })) << "timed out waiting for the reported state";
}

TEST_F(ZigBeeInterfaceTest, FramesFromTheNetworkAndPacketsFromTheClients) {
    DB_Device maker, ha;
    maker.DeviceID = 4, maker.Technology = 4, maker.Address = "0013A20040000004", maker.IsOnline = false;
    ha.DeviceID = 3, ha.Technology = 3, ha.Address = "0013A20040000003", ha.IsOnline = false;
    fake->Devices = {maker, ha};
    Start();
    WaitRunning();
    Notified();

    sim({{"cmd", "frame"}, {"data", "8A06"}});
    // A transmit status: frame ID 01, destination 1234, no retries, delivery status 21 and
    // discovery status 00. Status 21 is logged as a network ACK failure; the next line has
    // delivery status 00, a success, which is not logged.
    sim({{"cmd", "frame"}, {"data", "8B0112340021" "00"}});
    sim({{"cmd", "frame"}, {"data", "8B0112340000" "00"}});
    EXPECT_TRUE(eventually([&] { return LogCount("Nidora ZB: Failed delivery to 0x1234. Status = Network ACK Failure") == 1; })) << "timed out waiting for 0x8B";
    EXPECT_EQ(LogCount("Nidora ZB: Modem status: Coordinator started"), 1u);
    EXPECT_EQ(LogCount("Failed delivery"), 1u);

    // Each profile reaches the clients; the maker's and HA devices count as heard from.
    Explicit({{"src64", "0013A20040000004"}, {"src16", 0x0444}, {"profile", 0xFACE}, {"cluster", 0x21}, {"data", "05F1"}});
    Explicit({{"src64", "0013A20040000003"}, {"src16", 0x0333}, {"profile", 0x0104}, {"cluster", 6}, {"data", "18010A"}});
    Explicit({{"src64", "0013A20040000003"}, {"src16", 0x0333}, {"profile", 0}, {"cluster", 0x8004}, {"data", "01"}});
    std::vector<TZigBeePacket> got;
    EXPECT_TRUE(eventually([&] {
        auto n = Notified();
        got.insert(got.end(), n.begin(), n.end());
        return got.size() == 3;
    })) << "timed out waiting for three packets";
    EXPECT_EQ(got[0].ProfileID, 0xFACE);
    EXPECT_EQ(got[1].ProfileID, 0x0104);
    EXPECT_EQ(got[2].ClusterID, 0x8004);
    runner->WaitUntilSettled();
    EXPECT_EQ(data->count("online 4 1"), 1u);
    // Device 3 was heard twice, but it was already online at the second frame, so its state is
    // stored once.
    EXPECT_EQ(data->count("online 3 1"), 1u);

    // From the unknown address: notified under the one whose short address it is.
    Explicit({{"src64", "FFFFFFFFFFFFFFFF"}, {"src16", 0x0333}, {"data", "1801"}});
    EXPECT_TRUE(eventually([&] {
        got = Notified();
        return got.size() == 1;
    })) << "timed out waiting for the unknown sender's packet";
    EXPECT_EQ(Address802154ToStr(got[0].Address), "0013A20040000003");
    EXPECT_EQ(LogCount("Received from address 0xffffffffffffffff, address16 = 0x0333"), 1u);
    EXPECT_EQ(LogCount("Resolved address to 0013A20040000003"), 1u);

    // A firmware query is answered to its sender and not passed on.
    // Sequence 7, version query of product "PW01" at version "1.0" (fields of 20 bytes, one between).
    const std::string query = "0701" "50573031" + std::string(32, '0') + "00" + "312E30" + std::string(34, '0');
    sim({{"cmd", "clear"}});
    Explicit({{"src64", "0013A20040000004"}, {"src16", 0x0444}, {"profile", 0xFACE}, {"cluster", 1}, {"data", query}});
    EXPECT_TRUE(eventually([&] { return !sim.State()["frames"].empty(); })) << "timed out waiting for the firmware answer";
    const json answer = sim.State()["frames"][0];
    EXPECT_EQ(answer["dst64"], "0013A20040000004");
    EXPECT_EQ(answer["dst16"], 0x0444);
    EXPECT_EQ(answer["profile"], 0xFACE);
    EXPECT_EQ(answer["cluster"], 1);
    EXPECT_EQ(answer["src_ep"], 1);
    EXPECT_EQ(answer["dst_ep"], 1);
    EXPECT_EQ(answer["options"], 1);
    // The answer starts with 07, the sequence number of the query, by which the sender can match
    // the two.
    EXPECT_EQ(answer["data"], "070200FFFFFFFF");
    EXPECT_TRUE(Notified().empty());

    // Client packets go out as explicit frames to the cached short address, or to 0xFFFE.
    auto client = [&](const std::string& address, uint8_t length, uint8_t options) {
        TZigBeePacket p{};
        StrTo802154Address(address, p.Address);
        p.SourceEndpoint = 1, p.DestinationEndpoint = 3, p.ClusterID = 6, p.ProfileID = 0x0104;
        p.Options = options, p.PayloadLen = length;
        p.RawPayload.Bytes[0] = 0x01, p.RawPayload.Bytes[1] = 0x22, p.RawPayload.Bytes[2] = 0x01;
        TControlPacketWrapper w{};
        w.PacketType = cptZigBee;
        wire::EncodeAt(p, w.Filler600.data());
        runner->Queues()->WriteIncomingMessage(w);
    };
    sim({{"cmd", "clear"}});
    client("0013A20040000003", 3, 0x41);
    client("0013A20040000099", 3, 0);
    client("0013A20040000003", 146, 0);
    // Three packets go in and two frames are expected. The settling after this wait gives a
    // wrongly sent third one the chance to show up before the size is checked again.
    EXPECT_TRUE(eventually([&] { return sim.State()["frames"].size() == 2; })) << "timed out waiting for two client frames";
    runner->WaitUntilSettled();
    const json frames = sim.State()["frames"];
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]["dst16"], 0x0333);
    EXPECT_NE(frames[0]["frame_id"], 0);  // a transmit status is asked for
    // The packet had options 41 and goes out with 01: bit 40 is not passed on to the module.
    EXPECT_EQ(frames[0]["options"], 0x01);
    EXPECT_EQ(frames[0]["data"], "012201");
    EXPECT_EQ(frames[0]["dst_ep"], 3);
    EXPECT_EQ(frames[1]["dst16"], 0xFFFE);
    EXPECT_EQ(LogCount("16-bit address for MAC 0013A20040000099 is not cached. It will be discovered now."), 1u);
    EXPECT_EQ(LogCount("packet with PayloadLen 146 dropped"), 1u);
}

TEST_F(ZigBeeInterfaceTest, SilentDevicesAreAskedToAnswer) {
    DB_Device maker, ha;
    maker.DeviceID = 4, maker.Technology = 4, maker.Address = "0013A20040000004", maker.IsOnline = true;
    ha.DeviceID = 3, ha.Technology = 3, ha.Address = "0013A20040000003", ha.IsOnline = true;
    DB_Endpoint ep;
    ep.EndpointID = 30, ep.DeviceID = 3, ep.Address = "3";
    fake->Devices = {maker, ha};
    fake->Endpoints = {ep};
    Start();
    WaitRunning();
    // The HA device enters the tracking when it is first heard from.
    Explicit({{"src64", "0013A20040000003"}, {"src16", 0x0333}, {"data", "1801"}});
    EXPECT_TRUE(eventually([&] { return Notified().size() == 1; })) << "timed out waiting for the HA device";
    // The clients hear of a packet before the handlers take it: wait until they have.
    EXPECT_TRUE(eventually([&] { return LogCount("packet from 0013A20040000003 dropped") == 1; })) << "timed out waiting for the HA packet handled";
    sim({{"cmd", "clear"}});
    // One second more than ten minutes of silence for both devices.
    Advance(601000);
    EXPECT_TRUE(eventually([&] {
        int found = 0;
        const json state = sim.State();
        for (const auto& f : state["frames"]) {
            const std::string d = f["data"];
            // The maker's device gets two bytes on its own profile, the second of them E1.
            if (f["dst64"] == "0013A20040000004" && f["profile"] == 0xFACE && f["cluster"] == 0x21 && d.size() == 4 &&
                d.substr(2) == "E1" && f["src_ep"] == 1 && f["dst_ep"] == 1)
                ++found;
            // The home automation device is asked to read an attribute of the Basic cluster: frame
            // control 00, a sequence number, command 00 and attribute 0004, low byte first. The
            // request goes to endpoint 3, the one in its row.
            if (f["dst64"] == "0013A20040000003" && f["profile"] == 0x0104 && f["cluster"] == 0 && d.size() == 10 &&
                d.substr(0, 2) == "00" && d.substr(4) == "000400" && f["dst_ep"] == 3)
                ++found;
        }
        return found == 2;
    })) << "timed out waiting for both recovery requests";
    EXPECT_EQ(LogCount("Recovering Nidora ZB device with address 0013A20040000004..."), 1u);
    EXPECT_EQ(LogCount("Recovering ZigBee device with address 0013A20040000003..."), 1u);
}


// ---- the coordinator judged by its own answers ------------------------------------------------------

TEST_F(ZigBeeInterfaceTest, ClientPacketsAskForATransmitStatusAndNeedNoQuestionWhileItComes) {
    Start();
    WaitRunning();
    Quiet();
    // Broadcasts are answered at once; more of them than frame IDs there are.
    const std::string broadcast = Address802154ToStr(ZigBeeBroadcastAddress);
    for (int i = 0; i < 300; ++i) Send(Toggle(broadcast, uint8_t(i)));
    EXPECT_TRUE(eventually([&] { return FramesOf(broadcast).size() == 300; })) << "timed out waiting for the frames";
    EXPECT_TRUE(eventually([&] { return AwaitingStatus() == 0; })) << "timed out waiting for the statuses";
    const std::vector<json> frames = FramesOf(broadcast);
    int previous = frames[0]["frame_id"];
    EXPECT_NE(previous, 0);
    for (size_t i = 1; i < frames.size(); ++i) {
        const int id = frames[i]["frame_id"];
        // Frame IDs run from 1 to 255 and start over: 254 is followed by 254 % 255 + 1 = 255, and
        // 255 by 1. Zero is left out because with frame ID 0 the module sends no status.
        EXPECT_EQ(id, previous % 255 + 1) << i;
        previous = id;
    }
    // A status that is late while other frames come does not make the module suspect either.
    sim({{"cmd", "failed_delivery"}, {"ms", 600000}});
    Send(Toggle("0013A20040000099", 1));
    EXPECT_TRUE(eventually([&] { return FramesOf("0013A20040000099").size() == 1; })) << "timed out waiting for the unicast";
    // Sent after the module has heard the packet, so the interface receives a sign of life later
    // than the packet it waits for. That is enough to spare the module the question, though the
    // status is still awaited.
    Explicit({{"src64", "0013A20040000077"}, {"data", "1801"}});
    EXPECT_TRUE(eventually([&] { return Notified().size() == 1; })) << "timed out waiting for the frame after it";
    Advance(3 * TZigBeeInterface::TransmitStatusWaitMs);
    EXPECT_EQ(AwaitingStatus(), 1u);
    EXPECT_EQ(sim.Count("AI"), 0u);
    EXPECT_TRUE(Notices().empty());
}

// A late status with nothing heard since has the module asked; a module that answers is not silent.
TEST_F(ZigBeeInterfaceTest, ALateTransmitStatusHasTheModuleAskedOnceAndItsAnswerIsEnough) {
    Start();
    WaitRunning();
    Quiet();
    sim({{"cmd", "failed_delivery"}, {"ms", 600000}});
    Send(Toggle("0013A20040000099", 7));
    EXPECT_TRUE(eventually([&] { return FramesOf("0013A20040000099", 7).size() == 1; })) << "timed out waiting for the unicast";
    // One millisecond before the limit nothing may be asked; the next one brings the question AI.
    Advance(TZigBeeInterface::TransmitStatusWaitMs - 1);
    EXPECT_EQ(sim.Count("AI"), 0u);
    Advance(1);
    EXPECT_TRUE(eventually([&] { return sim.Count("AI") == 1; })) << "timed out waiting for the question";
    Quiet();
    // Long enough for a time-out of the question and for two more waits. The status is still
    // outstanding, but the answer to AI counts as heard after the packet, so no second question
    // follows.
    Advance(TZigBeeInterface::ATTimeoutMs + 2 * TZigBeeInterface::TransmitStatusWaitMs);
    EXPECT_EQ(sim.Count("AI"), 1u);  // its answer was heard after the packet went
    EXPECT_FALSE(zigbee->CoordinatorSilent());
    EXPECT_TRUE(Notices().empty());
    EXPECT_EQ(LogCount("has not answered"), 0u);
    // The next packet goes out.
    Send(Toggle("0013A20040000099", 8));
    EXPECT_TRUE(eventually([&] { return FramesOf("0013A20040000099", 8).size() == 1; })) << "timed out waiting for the next packet";
}

TEST_F(ZigBeeInterfaceTest, AModuleThatHangsIsSilentItsClientsHearSoAndItIsAskedUntilItAnswers) {
    sim({{"cmd", "device"}, {"kind", "ha_light"}, {"src64", "0013A20040000031"}, {"src16", 0x3131}, {"ep", 3}});
    Start();
    WaitRunning();
    Quiet();
    sim({{"cmd", "hang"}, {"on", true}});
    // Kept so that the notice can be compared with it: a notice carries the client's whole packet
    // back, by which the client knows which one was lost.
    const TZigBeePacket first = Toggle("0013A20040000031", 1);
    Send(first);
    EXPECT_TRUE(eventually([&] { return FramesOf("0013A20040000031", 1).size() == 1; })) << "timed out waiting for the packet";
    EXPECT_NE(FramesOf("0013A20040000031", 1)[0]["frame_id"], 0);
    Advance(TZigBeeInterface::TransmitStatusWaitMs - 1);
    EXPECT_EQ(sim.Count("AI"), 0u);
    Advance(1);
    EXPECT_TRUE(eventually([&] { return sim.Count("AI") == 1; })) << "timed out waiting for the question";
    Advance(TZigBeeInterface::ATTimeoutMs - 1);
    EXPECT_TRUE(Notices().empty());
    EXPECT_FALSE(zigbee->CoordinatorSilent());
    // Unanswered: the client whose packet went to it hears so.
    Advance(1);
    std::vector<TZigBeeCoordinatorNotice> notices;
    // Notices empties the list, so the poll must keep what it got; asking again afterwards would
    // find nothing.
    EXPECT_TRUE(eventually([&] { return !(notices = Notices()).empty(); })) << "timed out waiting for the notice";
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].State, zcsSilent);
    // Silence is counted from the packet that got no answer: the wait for its status plus the
    // time-out of the question, together the 6 s of the log line.
    EXPECT_EQ(notices[0].SilentMs, uint32_t(TZigBeeInterface::TransmitStatusWaitMs + TZigBeeInterface::ATTimeoutMs));
    EXPECT_TRUE(SamePacket(notices[0].Packet, first));
    EXPECT_TRUE(zigbee->CoordinatorSilent());
    EXPECT_EQ(LogCount("Nidora ZB: ZigBee interface: the coordinator has not answered for 6 s"), 1u);

    // From now on a packet is answered at once and not sent.
    const TZigBeePacket second = Toggle("0013A20040000031", 2);
    Send(second);
    EXPECT_TRUE(eventually([&] { return !(notices = Notices()).empty(); })) << "timed out waiting for the second notice";
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].State, zcsSilent);
    // The same figure as before, since the clock has not moved between the two packets.
    EXPECT_EQ(notices[0].SilentMs, uint32_t(TZigBeeInterface::TransmitStatusWaitMs + TZigBeeInterface::ATTimeoutMs));
    EXPECT_TRUE(SamePacket(notices[0].Packet, second));
    EXPECT_TRUE(FramesOf("0013A20040000031", 2).empty());
    EXPECT_EQ(LogCount("packet dropped: the coordinator does not answer"), 1u);
    // It is asked again every SilentProbeMs, one question at a time.
    EXPECT_TRUE(eventually([&] { return sim.Count("AI") == 2; })) << "timed out waiting for the second question";
    Advance(TZigBeeInterface::SilentProbeMs - 1);
    EXPECT_EQ(sim.Count("AI"), 2u);
    Advance(1);
    EXPECT_TRUE(eventually([&] { return sim.Count("AI") == 3; })) << "timed out waiting for the third question";
    EXPECT_EQ(LogCount("has not answered"), 1u);

    // Its next answer ends the silence; the next packet goes out and reaches the device.
    sim({{"cmd", "hang"}, {"on", false}});
    Advance(TZigBeeInterface::SilentProbeMs);
    // The 6 s until the silence was declared and two probe periods since then make the 10 s.
    EXPECT_TRUE(eventually([&] { return LogCount("Nidora ZB: ZigBee interface: the coordinator answers again after 10 s") == 1; }))
        << "timed out waiting for the answer";
    EXPECT_FALSE(zigbee->CoordinatorSilent());
    Send(Toggle("0013A20040000031", 3));
    EXPECT_TRUE(eventually([&] { return FramesOf("0013A20040000031", 3).size() == 1; })) << "timed out waiting for the packet after it";
    EXPECT_TRUE(eventually([&] { return AwaitingStatus() == 0; })) << "timed out waiting for its status";
    EXPECT_TRUE(Notices().empty());
    // Of the three toggles the device got the last one alone: the first went to the hung module
    // and the second was not sent.
    EXPECT_EQ(sim({{"cmd", "heard"}, {"src64", "0013A20040000031"}})["heard"].size(), 1u);
}

// A client's packet while the port is being set up, or closed, goes nowhere: its client hears so.
TEST_F(ZigBeeInterfaceTest, APacketWithoutAModuleReadyIsAnsweredNotReady) {
    sim({{"cmd", "silent"}, {"at", {"SL"}}});
    Start();
    EXPECT_TRUE(eventually([&] { return sim.Count("SL") == 1; })) << "timed out waiting for the set-up";
    // Sends one toggle and expects its notice: state not ready, no time of silence, the same
    // packet, and nothing heard by the module. It is used both during a set-up and with the port
    // closed.
    auto notReady = [&](uint8_t sequence) {
        const TZigBeePacket p = Toggle("0013A20040000031", sequence);
        Send(p);
        std::vector<TZigBeeCoordinatorNotice> notices;
        EXPECT_TRUE(eventually([&] { return !(notices = Notices()).empty(); })) << "timed out waiting for the notice";
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].State, zcsNotReady);
        EXPECT_EQ(notices[0].SilentMs, 0u);
        EXPECT_TRUE(SamePacket(notices[0].Packet, p));
        EXPECT_TRUE(FramesOf("0013A20040000031", sequence).empty());
    };
    notReady(1);
    EXPECT_EQ(zigbee->PortState(), TZigBeeInterface::TPortState::Configuring);
    // An empty list makes the module answer everything again. It is spelt json::array() because
    // empty braces would give null.
    sim({{"cmd", "silent"}, {"at", json::array()}});
    // The attempt under way has already lost its answer to SL, so it must first time out; the
    // second Advance then starts the attempt that succeeds.
    Advance(TZigBeeInterface::ATTimeoutMs);
    Advance(TZigBeeInterface::SetupRetryMs);
    WaitRunning();
    Send(Toggle("0013A20040000031", 2));
    EXPECT_TRUE(eventually([&] { return FramesOf("0013A20040000031", 2).size() == 1; })) << "timed out waiting for the packet";
    sim({{"cmd", "unplug"}});
    WaitClosed();
    notReady(3);
    // The packets with sequence 1 and 3; the one in between was sent while the port was running.
    EXPECT_EQ(LogCount("packet dropped: the coordinator is not ready"), 2u);
    EXPECT_FALSE(zigbee->CoordinatorSilent());
}

// A dead device's failed deliveries are the module's answers: they never make it suspect, and they
// are logged a few times a second with their count.
TEST_F(ZigBeeInterfaceTest, ADeadDevicesFailedDeliveriesAreAnswersAndAreLoggedAFewTimesASecond) {
    Start();
    WaitRunning();
    Quiet();
    for (int i = 0; i < 100; ++i) Send(Toggle("0013A20040000099", uint8_t(i)));
    EXPECT_TRUE(eventually([&] { return AwaitingStatus() == 0; })) << "timed out waiting for the statuses";
    const std::string failed = "Nidora ZB: Failed delivery to 0xFFFE. Status = Network ACK Failure";
    // The 100 failures fall into one instant of the clock: five are logged and 95 held back.
    EXPECT_EQ(LogCount(failed), 5u);
    Advance(TZigBeeInterface::TransmitStatusWaitMs + TZigBeeInterface::ATTimeoutMs);
    Send(Toggle("0013A20040000099", 200));
    // The 95 held back and the failure that brings this line make 96.
    EXPECT_TRUE(eventually([&] { return LogCount(failed + " (96 times since the last report)") == 1; }))
        << "timed out waiting for the count";
    EXPECT_EQ(sim.Count("AI"), 0u);
    EXPECT_FALSE(zigbee->CoordinatorSilent());
    EXPECT_TRUE(Notices().empty());
}

}  // namespace
}  // namespace nc

namespace nc {
namespace {

// A scene start that takes its time (curtains) keeps neither the frames nor the stores waiting.
struct TSlowScenes : TZigBeeDataAccess {
    std::mutex lock;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> started{0}, finished{0};
    // Blocks until the test sets release. started is raised before the wait, so the test can tell
    // that the scene has begun, and finished after it. The predicate covers spurious wake-ups and
    // a release that comes before the wait.
    void StartScene(int32_t, int32_t) override {
        ++started;
        std::unique_lock g(lock);
        cv.wait(g, [&] { return release; });
        ++finished;
    }
};

TEST_F(ZigBeeInterfaceTest, AScenesStartWaitsOnItsOwnThread) {
    DB_Device maker;
    maker.DeviceID = 4, maker.Technology = 4, maker.Address = "0013A20040000004";
    DB_Endpoint light;
    light.EndpointID = 40, light.DeviceID = 4, light.Address = "1", light.Capabilities = ecOnOff;
    DB_Scene scene;
    scene.SceneID = 9, scene.NidoraAddress = 9;
    fake->Devices = {maker};
    fake->Endpoints = {light};
    fake->Scenes = {scene};
    TSlowScenes* slow = nullptr;
    // Gives the interface a separate data access for starting scenes, and keeps a pointer to it so
    // that the test can watch and release it. It must be set before Start.
    startData = [&] {
        auto s = std::make_unique<TSlowScenes>();
        slow = s.get();
        return s;
    };
    Start();
    WaitRunning();
    // Sequence 05, command E8 and scene address 09, which matches the NidoraAddress of the scene
    // above.
    Explicit({{"src64", "0013A20040000004"}, {"profile", 0xFACE}, {"cluster", 0x21}, {"data", "05E809"}});
    EXPECT_TRUE(eventually([&] { return slow && slow->started == 1; })) << "timed out waiting for the scene's start";
    // LIGHT_STATUS while the scene still runs: stored at once.
    Explicit({{"src64", "0013A20040000004"}, {"profile", 0xFACE}, {"cluster", 0x21}, {"data", "06F50132"}});
    EXPECT_TRUE(eventually([&] { return data->count("value 40 evtDim 50") == 1; })) << "timed out waiting for the report's store during the scene";
    // The store above came while StartScene was still blocked, which proves that the two do not
    // share a thread.
    EXPECT_EQ(slow->finished, 0);
    {
        // release is set under the mutex that the waiting thread checks it with, so the wake-up
        // cannot fall between its check and its sleep. Until this happens the scene's thread
        // cannot end.
        std::lock_guard g(slow->lock);
        slow->release = true;
    }
    slow->cv.notify_all();
    EXPECT_TRUE(eventually([&] { return slow->finished == 1; })) << "timed out waiting for the scene's end";
}

}  // namespace
}  // namespace nc
