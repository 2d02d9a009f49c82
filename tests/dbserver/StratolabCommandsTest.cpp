// The cloud commands (finding the endpoint, the control routine each command runs, the answer), the
// command thread's polling and hand-over, the access check, and the start and stop of the cloud
// threads, against the database server's own data service (in-process) and the stand-in platform.
#include "dbserver/control/StratolabSync.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <latch>
#include <semaphore>

#include "foundation/WorkQueue.h"
#include "platform/AbortSignal.h"
#include "tests/dbserver/StratolabFixture.h"

namespace nc::test {
namespace {

// Records each control routine called as text, answers `answer`, or raises `raise` when set.
class TRecordingControl final : public TStandInDeviceControlBridge {
public:
    // Holds the calls in the order they were made. The comparisons against it also show that
    // nothing ran twice.
    std::vector<std::string> calls;
    // What each routine returns once its call is noted. False is what turns into the
    // DEVICE_COMMAND_ERROR answer.
    bool answer = true;
    std::string raise;
    // Guards calls, because in the thread tests a routine may be entered from one of the cloud's
    // threads while the test's own thread serves the main loop.
    std::mutex lock;

    // fmt writes a bool as true or false, so switching endpoint 5 on is noted as "Switch 5 true".
    // The expected strings in the tables depend on this spelling.
    bool ControlSwitchEndpoint(int32_t e, bool on) override { return note(fmt::format("Switch {} {}", e, on)); }
    bool ControlToggleEndpoint(int32_t e) override { return note(fmt::format("Toggle {}", e)); }
    bool ControlDimEndpoint(int32_t e, int32_t v) override { return note(fmt::format("Dim {} {}", e, v)); }
    bool ControlMoveCurtain(int32_t e, bool up) override { return note(fmt::format("MoveCurtain {} {}", e, up)); }
    bool ControlMoveCurtainToPosition(int32_t e, int32_t p) override {
        return note(fmt::format("MoveCurtainToPosition {} {}", e, p));
    }
    bool ControlStopCurtain(int32_t e) override { return note(fmt::format("StopCurtain {}", e)); }
    bool ControlMoveCurtainStop(int32_t e, bool up) override { return note(fmt::format("MoveCurtainStop {} {}", e, up)); }
    bool ControlThermostatTurnOn(int32_t e) override { return note(fmt::format("ThermostatTurnOn {}", e)); }
    bool ControlThermostatSetMode(int32_t e, int32_t m) override { return note(fmt::format("ThermostatSetMode {} {}", e, m)); }
    bool ControlThermostatSetFanMode(int32_t e, int32_t f) override {
        return note(fmt::format("ThermostatSetFanMode {} {}", e, f));
    }
    // fmt writes a double in its shortest form: 22.5 stays "22.5", and a setpoint of 19.0 is noted
    // as "19".
    bool ControlThermostatSetDesiredTemp(int32_t e, double t) override {
        return note(fmt::format("ThermostatSetDesiredTemp {} {}", e, t));
    }
    bool ControlThermostatSet(int32_t e, int32_t m, int32_t f, double t, int32_t flags) override {
        return note(fmt::format("ThermostatSet {} {} {} {} {}", e, m, f, t, flags));
    }

private:
    // Notes the call before it raises or answers, so a routine that fails still shows in calls. A
    // non-empty raise wins over answer.
    bool note(std::string call) {
        std::lock_guard guard(lock);
        calls.push_back(std::move(call));
        if (!raise.empty()) throw Exception(raise);
        return answer;
    }
};

class StratolabCommandsTest : public TStratolabFixture {
protected:
    // The base SetUp must come first, as it opens the data layer that addDevice and addEndpoint
    // write to. The addresses are stored as "0A0000000001" with "1a" and "2"; the commands below
    // spell them partly in the other case.
    void SetUp() override {
        TStratolabFixture::SetUp();
        // env_ keeps a plain pointer to this fixture's member, so whatever runs commands through
        // env_ has to be stopped before the fixture goes.
        env_.Control = &control_;
        const int32_t device = addDevice(dtNidoraIP, "NCX", "0A0000000001");
        lamp_ = addEndpoint(device, etAppliance, 0, "1a");
        thermostat_ = addEndpoint(device, etThermostat, 0, "2");
    }

    TRecordingControl control_;
    int32_t lamp_ = 0, thermostat_ = 0;
};

// Builds a command for the lamp unless told otherwise. The defaults differ from the stored
// addresses in case ("0a0000000001" and "1A" against "0A0000000001" and "1a"), so a command that
// finds its endpoint through them also shows that case does not matter. The id 31 must come back
// in each answer.
PinwheelInterfaceCommand command(DeviceCommandType type, const std::string& device = "0a0000000001",
                                 const std::string& endpoint = "1A") {
    PinwheelInterfaceCommand c;
    c.DeviceAddress = device;
    c.EndpointAddress = endpoint;
    c.Command.CommandID = 31;
    c.Command.CommandType = type;
    return c;
}

// The kind of endpoint decides as much as the kind of command: TurnOff runs Switch on the lamp but
// ThermostatSetMode with mode 0 on the thermostat, and Toggle, which the lamp takes, is
// unsupported on the thermostat.
TEST_F(StratolabCommandsTest, EachCommandRunsItsControlRoutine) {
    using C = PinwheelInterfaceCommand;
    auto onOff = [](OnOffCommandType t, const char* endpoint = "1A") {
        C c = command(DeviceCommandType::OnOff, "0a0000000001", endpoint);
        c.Command.OnOff.CommandType = t;
        return c;
    };
    // The position matters to SetPosition alone; the other movements leave it at 0, and it does
    // not appear in their expected calls.
    auto closure = [](ClosureCommandType t, int32_t position = 0) {
        C c = command(DeviceCommandType::Closure);
        c.Command.Closure = {t, position};
        return c;
    };
    auto thermostat = [](ThermostatCommandType t, ThermostatMode mode, ThermostatFanMode fan, double setpoint = 0) {
        C c = command(DeviceCommandType::Thermostat, "0A0000000001", "2");
        // The command's fields are ordered type, fan mode, mode, setpoint, while the lambda takes
        // the mode before the fan mode. Keep the swap here when either side changes, or the modes
        // land in each other's field.
        c.Command.Thermostat = {t, fan, mode, setpoint};
        return c;
    };
    C dim = command(DeviceCommandType::Dimmer);
    // The second field is the one that reaches the routine, giving "Dim <lamp> 60". The 15 and the
    // false have no place in the call.
    dim.Command.Dimmer = {15, 60, false};
    // The ids are given out by the data layer, so the expected texts are put together at run time.
    const std::string L = std::to_string(lamp_), T = std::to_string(thermostat_);
    // Modes are translated on the way to the routine. The platform's Unknown mode is run as 0 like
    // Off, and an Unknown fan mode as 1 like Auto. SetAll with Cool, High and 19 gives "3 4 19
    // 255", the last number being the flags argument. Values cast from numbers outside the known
    // ones, such as OnOffCommandType(7), must end as unsupported rather than reach a routine.
    struct TCase {
        C command;
        std::string call;  // empty: none, and the command is unsupported
    } cases[] = {
        {onOff(OnOffCommandType::TurnOn), "Switch " + L + " true"},
        {onOff(OnOffCommandType::TurnOff), "Switch " + L + " false"},
        {onOff(OnOffCommandType::Toggle), "Toggle " + L},
        {onOff(OnOffCommandType(7)), ""},
        {onOff(OnOffCommandType::TurnOn, "2"), "ThermostatTurnOn " + T},
        {onOff(OnOffCommandType::TurnOff, "2"), "ThermostatSetMode " + T + " 0"},
        {onOff(OnOffCommandType::Toggle, "2"), ""},
        {dim, "Dim " + L + " 60"},
        {closure(ClosureCommandType::MoveUp), "MoveCurtain " + L + " true"},
        {closure(ClosureCommandType::MoveDown), "MoveCurtain " + L + " false"},
        {closure(ClosureCommandType::SetPosition, 35), "MoveCurtainToPosition " + L + " 35"},
        {closure(ClosureCommandType::Stop), "StopCurtain " + L},
        {closure(ClosureCommandType::MoveUpStop), "MoveCurtainStop " + L + " true"},
        {closure(ClosureCommandType::MoveDownStop), "MoveCurtainStop " + L + " false"},
        {closure(ClosureCommandType(6)), ""},
        {thermostat(ThermostatCommandType::SetMode, ThermostatMode::Off, {}), "ThermostatSetMode " + T + " 0"},
        {thermostat(ThermostatCommandType::SetMode, ThermostatMode::Unknown, {}), "ThermostatSetMode " + T + " 0"},
        {thermostat(ThermostatCommandType::SetMode, ThermostatMode::Auto, {}), "ThermostatSetMode " + T + " 1"},
        {thermostat(ThermostatCommandType::SetMode, ThermostatMode::Fan, {}), "ThermostatSetMode " + T + " 5"},
        {thermostat(ThermostatCommandType::SetFanMode, {}, ThermostatFanMode::Unknown), "ThermostatSetFanMode " + T + " 1"},
        {thermostat(ThermostatCommandType::SetFanMode, {}, ThermostatFanMode::Auto), "ThermostatSetFanMode " + T + " 1"},
        {thermostat(ThermostatCommandType::SetFanMode, {}, ThermostatFanMode::Mid), "ThermostatSetFanMode " + T + " 3"},
        {thermostat(ThermostatCommandType::SetSetpoint, {}, {}, 22.5), "ThermostatSetDesiredTemp " + T + " 22.5"},
        {thermostat(ThermostatCommandType::SetAll, ThermostatMode::Cool, ThermostatFanMode::High, 19),
         "ThermostatSet " + T + " 3 4 19 255"},
        {thermostat(ThermostatCommandType(4), {}, {}), ""},
        {command(DeviceCommandType::Management), ""},
        {command(DeviceCommandType::Custom), ""},
        {command(DeviceCommandType::Unknown), ""},
        {command(DeviceCommandType(12)), ""},
    };
    auto data = env_.Data();
    for (const TCase& c : cases) {
        // Cleared for each row, since the check below compares the whole list and a call left from
        // the row before would fail it.
        control_.calls.clear();
        const DeviceCommandResponse r = RunCloudCommand(control_, *data, c.command);
        EXPECT_EQ(r.CommandID, 31);
        if (c.call.empty()) {
            EXPECT_TRUE(control_.calls.empty()) << c.call;
            // An Error, not the Unsupported answer.
            EXPECT_EQ(r, (DeviceCommandResponse{31, "UNSUPPORTED_COMMAND_TYPE", "The requested command is not supported", "",
                                                CommandResponseType::Error}))
                << int(c.command.Command.CommandType);
        } else {
            // Compares with a list of one, so a command that ran its routine and then a second one
            // would fail here too.
            EXPECT_EQ(control_.calls, std::vector<std::string>{c.call});
            EXPECT_EQ(r, (DeviceCommandResponse{31, "", "", "", CommandResponseType::Success})) << c.call;
        }
    }
}

// There are two forms of failure. A routine that returns false gives the fixed code
// DEVICE_COMMAND_ERROR. An exception gives its own text as the message and the address as the
// code, spelled as the command had it: "0a0000000001/9" stays in lower case. With an empty
// endpoint address the code is the device address alone, without a slash.
TEST_F(StratolabCommandsTest, FailuresAnswerWithTheirCodes) {
    auto data = env_.Data();
    PinwheelInterfaceCommand on = command(DeviceCommandType::OnOff);
    struct TCase {
        std::string device, endpoint;
        bool answer;
        std::string raise;
        DeviceCommandResponse expected;
    } cases[] = {
        {"0A0000000001", "1a", false, "",
         {31, "DEVICE_COMMAND_ERROR", "The device could not execute the requested command", "", CommandResponseType::Error}},
        {"0A0000000001", "1a", true, "The command is not valid for the specified device technology",
         {31, "0A0000000001/1a", "The command is not valid for the specified device technology", "",
          CommandResponseType::Error}},
        {"0A0000000009", "1", true, "", {31, "0A0000000009", "Unknown device address", "", CommandResponseType::Error}},
        {"0a0000000001", "", true, "", {31, "0a0000000001", "Not implemented", "", CommandResponseType::Error}},
        {"0a0000000001", "9", true, "", {31, "0a0000000001/9", "Unknown endpoint address", "", CommandResponseType::Error}},
    };
    for (const TCase& c : cases) {
        // Both are set for each row. The last three rows have a control that would succeed, so
        // their errors can come from the address lookup and from nowhere else.
        control_.answer = c.answer;
        control_.raise = c.raise;
        on.DeviceAddress = c.device;
        on.EndpointAddress = c.endpoint;
        EXPECT_EQ(RunCloudCommand(control_, *data, on), c.expected) << c.device << "/" << c.endpoint;
    }
}

// ---- polling -----------------------------------------------------------------------------------

class StratolabPollerTest : public StratolabCommandsTest {
protected:
    // The order matters. The workers are blocked on release_, so they are let go first and the
    // pool can then be emptied and destroyed. The pool goes before the poller because its OnRoom
    // callback calls into the poller.
    void TearDown() override {
        release_.release(100);
        pool_.reset();
        StratolabCommandsTest::TearDown();
    }
    // A pool whose workers take each command and wait until the test releases one; capacity
    // commands wait beside those under way.
    void startPoller(size_t workers, size_t capacity) {
        // Total counts running and waiting commands together: startPoller(1, 2) gives one worker
        // and a total of 3. OnRoom looks up poller_ when it is called, not when it is built, which
        // is why the pool can be made before the poller that it calls back.
        pool_ = std::make_unique<TWorkQueue>(TWorkQueueOptions{
            .Threads = workers, .Total = workers + capacity, .OnRoom = [this] { poller_->RoomFreed(); }});
        poller_ = std::make_unique<TCommandPoller>(
            loop_, env_, *pool_,
            [this](const TCloudCommandJob& job) {
                {
                    // The lock covers the note alone and is dropped before the wait below. Held
                    // across the wait, it would block taken() and the log for as long as the
                    // command runs.
                    std::lock_guard guard(logLock_);
                    taken_.push_back(job.Command.Command.CommandID);
                }
                // Each release of the semaphore lets one command finish, so the test decides when
                // a worker becomes free.
                release_.acquire();
            },
            abort_);
        // The first poll goes out during this call, before the loop is advanced: the tests count
        // one poll right after startPoller().
        poller_->Start();
    }
    size_t polls() { return argsOf(takeCalls(), "RetrievePendingCommands").size(); }
    // Takes the lock because the pool's workers append to taken_ while the test looks at it.
    size_t taken() {
        std::lock_guard guard(logLock_);
        return taken_.size();
    }
    // Builds count commands with ids from first upward. Odd ids go to endpoint "1a" and even ids
    // carry an empty endpoint address, so the log lines for commands(1, 6) alternate between the
    // two wordings.
    static TJsonNode commands(int first, int count) {
        TJsonNode list = TJsonNode::array();
        for (int i = first; i < first + count; ++i)
            list.push_back(parse(fmt::format(R"({{"Command": {{"CommandID": {}, "CommandType": 1, "DeviceID": 0,
                "EndpointID": 0}}, "DeviceAddress": "0A0000000001", "EndpointAddress": "{}"}})", i, i % 2 ? "1a" : "")));
        return list;
    }

    // Time here is the manual clock's, so pauses of minutes pass in no real time and fall on exact
    // milliseconds.
    TMainLoop loop_{clock_};
    std::shared_ptr<TAbortSignal> abort_ = std::make_shared<TAbortSignal>();
    // Starts at zero, so each command blocks until a release. The ceiling of 1000 leaves ample
    // room for the blanket releases of 100 on top of the single ones.
    std::counting_semaphore<1000> release_{0};
    std::vector<int32_t> taken_;
    std::unique_ptr<TWorkQueue> pool_;
    std::unique_ptr<TCommandPoller> poller_;
};

TEST_F(StratolabPollerTest, AnEmptyAnswerThatCameAtOnceIsFollowedByASecondsPause) {
    // Read before the poller starts, so the first poll's log line counts as time 0.
    const int64_t started = clock_.NowMs();
    startPoller(1, 4);
    EXPECT_EQ(polls(), 1u);
    // One millisecond short of the pause: still no poll. The next millisecond brings it.
    loop_.advance(999);
    EXPECT_EQ(polls(), 0u);
    loop_.advance(1);
    EXPECT_EQ(polls(), 1u);
    // One second has passed already, so this ends at exactly 120000 ms. The last of the 119 polls
    // falls on that instant, and with it the third log line.
    loop_.advance(119000);
    EXPECT_EQ(polls(), 119u);
    // Logged at most once a minute.
    EXPECT_EQ(timesOf("Strato Lab interface: no pending commands.", started), (std::vector<int64_t>{0, 60000, 120000}));
}

TEST_F(StratolabPollerTest, AFailingPlatformIsAskedLessAndLessOften) {
    // The platform's own message carries the token, so the check on the log lines below has
    // something to find if the masking fails.
    script(fmt::format(R"({{"fail": {{"RetrievePendingCommands": [500, "refused {}"]}}}})", kToken));
    const int64_t started = clock_.NowMs();
    startPoller(1, 4);
    // The pauses double from 5 s to 160 s and are then held at 300 s: 0, 5, 15, 35, 75, 155, 315,
    // 615 and 915 s. The next attempt would come at 1215 s, after this advance ends.
    loop_.advance(1000000);
    EXPECT_EQ(timesOf("Strato Lab commands error: ", started),
              (std::vector<int64_t>{0, 5000, 15000, 35000, 75000, 155000, 315000, 615000, 915000}));
    for (const std::string& line : linesWith("Strato Lab commands error: "))
        EXPECT_EQ(line.find(kToken), std::string::npos) << line;
    // A poll that goes through brings the first pause back.
    script(R"({"fail": {}})");
    // Goes from 1000 s to 1300 s and so passes the attempt due at 1215 s, which now succeeds and
    // resets the pause.
    loop_.advance(300000);
    script(R"({"fail_times": {"RetrievePendingCommands": 2}})");
    const size_t before = timesOf("Strato Lab commands error: ", started).size();
    // Just long enough for both failures: the next regular poll comes within 1 s, and the retry 5
    // s after it. A pause that had not been reset would leave the second one out.
    loop_.advance(6000);
    const std::vector<int64_t> after = timesOf("Strato Lab commands error: ", started);
    ASSERT_EQ(after.size(), before + 2);
    EXPECT_EQ(after.back() - after[after.size() - 2], 5000);
}

TEST_F(StratolabPollerTest, CommandsWaitForRoomAndNoPollGoesOutWhileTheyWait) {
    // The commands are queued on the platform before the poller starts, so the first poll brings
    // all six at once.
    addCommands(commands(1, 6));
    startPoller(1, 2);  // one runs, two wait in the pool, three wait with the poller
    EXPECT_EQ(polls(), 1u);
    // The launch line is written for all six at this point, including the three that still wait
    // with the poller and have no place in the pool yet.
    EXPECT_EQ(linesWith("launching command thread"),
              (std::vector<std::string>{"Strato Lab interface: launching command thread for device 0A0000000001, endpoint 1a.",
                                        "Strato Lab interface: launching command thread for device 0A0000000001.",
                                        "Strato Lab interface: launching command thread for device 0A0000000001, endpoint 1a.",
                                        "Strato Lab interface: launching command thread for device 0A0000000001.",
                                        "Strato Lab interface: launching command thread for device 0A0000000001, endpoint 1a.",
                                        "Strato Lab interface: launching command thread for device 0A0000000001."}));
    // Waits until worker, pool and loop have come to rest. The worker runs in real time beside the
    // manual clock, so the test has to turn the loop, without moving time, until the hand-over is
    // done.
    auto settled = [&](size_t taken) {
        // The worker has taken the next one off the full queue, and the poller has handed one more over.
        while (this->taken() != taken || pool_->Waiting() != 2 || loop_.pendingWork() != 0) loop_.advance(0);
    };
    settled(1);
    // Each round frees one worker: the next command starts and the poller fills the gap in the
    // pool. After three rounds command 4 runs, 5 and 6 wait in the pool, and the poller holds
    // none.
    for (size_t i = 0; i < 3; ++i) {
        // A minute would hold sixty polls at the one-second pace, so zero shows that polling is
        // held back by the waiting commands and not by a pause.
        loop_.advance(60000);
        EXPECT_EQ(polls(), 0u) << i;
        release_.release();
        settled(i + 2);
    }
    EXPECT_EQ(polls(), 0u);  // the pool is full again
    // Lets 4, 5 and 6 finish. Polling resumes once the pool has room, which the loop below waits
    // for.
    release_.release(3);
    while (polls() == 0) loop_.advance(10);
    while (taken() != 6) loop_.advance(0);
    // Frees whatever is still blocked before the join, which would otherwise wait for a worker
    // that waits for the test.
    release_.release(100);
    pool_->RequestStop();
    // After the join no worker is left to write, so taken_ can be read below without the lock. It
    // must hold the ids in the order the platform gave them.
    pool_->Join();
    EXPECT_EQ(taken_, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
}

// ---- the access check --------------------------------------------------------------------------

TEST_F(StratolabCommandsTest, TheAccessCheckReadsThePlatformsPermissions) {
    // In these lists 1 grants reading and 2 grants operating. The values 0 and 7 grant nothing,
    // and neither does an empty list or a null.
    struct TCase {
        const char* permissions;
        bool read, operate;
    } cases[] = {
        {"[2]", false, true}, {"[1]", true, false}, {"[0, 1, 2]", true, true}, {"[]", false, false},
        {"null", false, false}, {"[7]", false, false},
    };
    for (const TCase& c : cases) {
        script(fmt::format(R"({{"permissions": {}}})", c.permissions));
        // Both start as the opposite of what is expected, so a result the check leaves untouched
        // fails the row.
        bool read = !c.read, operate = !c.operate;
        VerifyStratolabEndpointAccess(env_, "user-token-9931", lamp_, read, operate);
        EXPECT_EQ(read, c.read) << c.permissions;
        EXPECT_EQ(operate, c.operate) << c.permissions;
    }
    // The endpoint is passed in by its id, yet the request names it by the device and endpoint
    // addresses stored for it.
    const TJsonNode args = argsOf(takeCalls(), "GetEndpointPermissions").at(0);
    EXPECT_EQ(args, parse(fmt::format(R"({{"accessToken": "{}", "userAccessToken": "user-token-9931",
        "deviceAddress": "0A0000000001", "endpointAddress": "1a"}})", kToken)));
    // Belongs to the first row, [2]. The user's token is cut to its first four characters and an
    // ellipsis, which is written here as its UTF-8 bytes.
    EXPECT_EQ(linesWith("verified access token").at(0),
              "Strato Lab sync: verified access token user\xE2\x80\xA6. Read: No, operate: Yes");
}

TEST_F(StratolabCommandsTest, TheAccessCheckWithoutALinkOrEndpoint) {
    bool read = true, operate = true;
    // A token of blanks counts as no link. The check then answers no to both questions without
    // asking the platform, where the later cases raise an error.
    WriteStratolabAccessToken("   ");
    VerifyStratolabEndpointAccess(env_, "user-token-9931", lamp_, read, operate);
    EXPECT_FALSE(read);
    EXPECT_FALSE(operate);
    EXPECT_EQ(linesWith("Strato Lab sync:"),
              std::vector<std::string>{"Strato Lab sync: unable to verify access token user\xE2\x80\xA6: integration is "
                                       "not configured."});
    EXPECT_TRUE(takeCalls().empty());

    WriteStratolabAccessToken(kToken);
    // No endpoint has this id, so the lookup throws before a request is made or a line is logged.
    // The count of 1 below is still the line from the unlinked case.
    EXPECT_ANY_THROW(VerifyStratolabEndpointAccess(env_, "user-token-9931", lamp_ + 100, read, operate));
    EXPECT_EQ(linesWith("Strato Lab sync:").size(), 1u);  // unlogged
    EXPECT_TRUE(takeCalls().empty());

    // The platform's message repeats the user's token, which must be masked both in the exception
    // that reaches the caller and in the log line.
    script(R"({"fail": {"GetEndpointPermissions": [500, "no such user user-token-9931"]}})");
    const std::string error = errorOf([&] { VerifyStratolabEndpointAccess(env_, "user-token-9931", lamp_, read, operate); });
    EXPECT_EQ(error.find("user-token-9931"), std::string::npos) << error;
    const std::string logged = linesWith("Strato Lab sync: error verifying access token user\xE2\x80\xA6: ").at(0);
    EXPECT_EQ(logged.find("user-token-9931"), std::string::npos) << logged;
}

// ---- the threads -------------------------------------------------------------------------------

class StratolabThreadsTest : public StratolabCommandsTest {
protected:
    void SetUp() override {
        StratolabCommandsTest::SetUp();
        // Without a manual clock the cloud runs on real time. The log callback still stamps its
        // lines with clock_, which stands still here, so their times mean nothing in these tests.
        env_.Clock = nullptr;  // real time: the threads wait on the platform
        TMainLoop::setMain(&main_);
    }
    void TearDown() override {
        // The main loop is registered globally and main_ belongs to the fixture, so the
        // registration is taken back before main_ is destroyed.
        TMainLoop::setMain(nullptr);
        StratolabCommandsTest::TearDown();
    }
    // Serves the main loop (the threads' data calls run there) until done() holds.
    template <class F>
    void serveUntil(F done, const char* what) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            // A fatal assertion returns from this helper and not from the test that called it, so
            // after a timeout the test carries on with its next line.
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << what;
            main_.runOnce(20);
        }
    }
    TMainLoop main_;
    // Keeps the calls already taken from the platform. Taking them empties its list, so without
    // this a wait for one operation would lose the others.
    TJsonNode calls_ = TJsonNode::array();
    // Gives the total since the test began, not since the last look, which lets the waits below
    // compare with running totals such as 2.
    size_t count(const std::string& op) {
        for (const TJsonNode& c : takeCalls()) calls_.push_back(c);
        return argsOf(calls_, op).size();
    }
};

TEST_F(StratolabThreadsTest, ACommandIsAnsweredAndTheStopEndsALongPollAtOnce) {
    // Held polls stay open while there is no command. Answered at once they would repeat, and the
    // count could pass the exact number a wait looks for.
    script(R"({"hold_polls": true})");
    TStratolabSync cloud(env_);
    serveUntil([&] { return count("UpdateControllerData") == 1; }, "the first upload");
    serveUntil([&] { return count("RetrievePendingCommands") == 1; }, "the first poll");
    addCommands(parse(R"([{"Command": {"CommandID": 5, "CommandType": 1, "DeviceID": 0, "EndpointID": 0,
                          "OnOff": {"AutomaticOverrideMinutes": 0, "CommandType": 0}},
                          "DeviceAddress": "0a0000000001", "EndpointAddress": "1A"}])"));
    // The control routine has returned by the time its answer is sent, so control_.calls can be
    // read below without the lock.
    serveUntil([&] { return count("RespondCommand") == 1; }, "the answer");
    EXPECT_EQ(argsOf(calls_, "RespondCommand")[0], parse(fmt::format(R"({{"accessToken": "{}", "response": {{
        "CommandID": 5, "ErrorCode": "", "ErrorMessage": "", "ResponseData": "", "ResponseType": 0}}}})", kToken)));
    EXPECT_EQ(control_.calls, std::vector<std::string>{"Switch " + std::to_string(lamp_) + " true"});
    // The line repeats the addresses as the command spelled them, not as they are stored.
    EXPECT_EQ(linesWith("responding command").at(0),
              "Strato Lab interface: responding command for device \"0a0000000001\", endpoint \"1A\": status Success, "
              "error code \"\", error message \"\".");

    // Makes sure a poll is open when Stop() is called; otherwise the time measured would say
    // nothing about aborting one.
    serveUntil([&] { return count("RetrievePendingCommands") == 2; }, "the next poll");  // held by the platform
    const auto before = std::chrono::steady_clock::now();
    cloud.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000));
    // An aborted call at the stop is no failure.
    for (const char* failure : {"sync error", "commands error", "exception on"})
        EXPECT_TRUE(linesWith(failure).empty()) << failure;
}

TEST_F(StratolabThreadsTest, WithoutATokenNothingReachesThePlatform) {
    WriteStratolabAccessToken("");
    {
        // The inner scope destroys the cloud before the checks, so no thread of its own can add a
        // call or a log line while they are read.
        TStratolabSync cloud(env_);
        for (int i = 0; i < 10; ++i) main_.runOnce(20);
    }
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_TRUE(log_.empty());
}

}  // namespace
}  // namespace nc::test
