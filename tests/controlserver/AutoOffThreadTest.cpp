// The auto-off thread on a manual clock against services the test answers for.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "controlserver/core/AutoOffThread.h"
#include "foundation/KVXWServices.h"
#include "model/RecordHelpers.h"
#include "platform/FormatSettings.h"
#include "platform/HttpTransport.h"

namespace nc {
namespace {

using T = EndpointValueType;

// The braces zero the fields not set here. Type 2 stands for an endpoint that is switched off; the
// first test passes 20 to get the zone path instead.
DB_Endpoint endpoint(int32_t id, std::string description, int32_t type = 2) {
    DB_Endpoint e{};
    e.EndpointID = id;
    e.Description = std::move(description);
    e.EndpointType = type;
    return e;
}

// Answers as the database server would, and records each call with the time of the thread's clock.
class TFakeServices final : public IAutoOffServices {
public:
    // Keeps a reference to the clock, so the clock must outlive the fake; the fixture declares
    // clock_ first for that.
    explicit TFakeServices(IClock& clock) : clock_(clock) {}

    // At is the manual clock's time in milliseconds. What is a short phrase such as "switch 7
    // off", which the tests compare letter by letter.
    struct TCall {
        int64_t At;
        std::string What;
    };

    // Set by the test between rounds.
    std::vector<DB_Endpoint> Due;           // listed until their time-out is removed
    std::map<int32_t, TDateTime> Scheduled;  // evtOffTimeout
    // An id in this set reads as off; an id left out counts as still on, so a retry goes ahead by
    // default.
    std::set<int32_t> Off;                  // evtOn False
    std::set<int32_t> NewTimeOut;           // a time-out set again
    // False stands for a device that did not confirm. The function may also throw, which gives the
    // other kind of failed switch-off.
    std::function<bool(int32_t)> SwitchAnswer = [](int32_t) { return true; };
    // Runs before each call's answer and may raise in its place.
    std::function<void(const std::string&)> Before;

    // Returns a copy made under the lock, so the caller can walk it while the thread goes on
    // recording. Whats and Times both build on it.
    std::vector<TCall> Calls() {
        std::lock_guard lock(lock_);
        return calls_;
    }
    std::vector<std::string> Whats() {
        std::vector<std::string> whats;
        for (const TCall& c : Calls()) whats.push_back(c.What);
        return whats;
    }
    // Matches the whole phrase, so "switch 7 off" does not pick up another endpoint or a
    // switch-on.
    std::vector<int64_t> Times(const std::string& what) {
        std::vector<int64_t> times;
        for (const TCall& c : Calls())
            if (c.What == what) times.push_back(c.At);
        return times;
    }
    void Clear() {
        std::lock_guard lock(lock_);
        calls_.clear();
    }
    // A call waits in Before until Abort.
    void WaitUntilAborted() {
        // Runs inside Before, on the thread under test. waiting_ tells the test that a call hangs;
        // the predicate on aborted_ also covers an Abort that came first. Neither flag is reset,
        // so a later call through here raises at once.
        std::unique_lock lock(lock_);
        waiting_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return aborted_; });
        throw EWebServiceTransport("cancelled", whOperationCancelled);
    }
    void WaitUntilAWaitingCall() {
        std::unique_lock lock(lock_);
        // The predicate makes this return at once when the call was already waiting before the
        // test got here.
        changed_.wait(lock, [&] { return waiting_; });
    }

    std::vector<DB_Endpoint> GetEndpointsToTurnOff() override {
        call("list");
        // Locked only after call() has returned, because call() takes the same non-recursive
        // mutex.
        std::lock_guard lock(lock_);
        return Due;
    }
    DB_DateTime GetEndpointValueDateTime(int32_t EndpointID, EndpointValueType ValueType) override {
        EXPECT_EQ(ValueType, T::evtOffTimeout);
        call("read " + std::to_string(EndpointID));
        // An endpoint without an entry in Scheduled gets a default one, a time of zero, so tests
        // that ignore the time need not set it.
        return DateTimeToDBDateTime(Scheduled[EndpointID]);
    }
    bool GetEndpointValueBoolean(int32_t EndpointID, EndpointValueType ValueType) override {
        EXPECT_EQ(ValueType, T::evtOn);
        call("on? " + std::to_string(EndpointID));
        return !Off.count(EndpointID);
    }
    bool EndpointHasValue(int32_t EndpointID, EndpointValueType ValueType) override {
        EXPECT_EQ(ValueType, T::evtOffTimeout);
        call("time-out? " + std::to_string(EndpointID));
        return NewTimeOut.count(EndpointID) != 0;
    }
    bool RemoveEndpointValue(int32_t EndpointID, EndpointValueType ValueType) override {
        EXPECT_EQ(ValueType, T::evtOffTimeout);
        // When Before raises here, the erase below is not reached: the endpoint stays in Due and
        // is listed again in the next round.
        call("remove " + std::to_string(EndpointID));
        std::lock_guard lock(lock_);
        std::erase_if(Due, [&](const DB_Endpoint& e) { return e.EndpointID == EndpointID; });
        return true;
    }
    bool SetEndpointValueBoolean(int32_t EndpointID, EndpointValueType ValueType, bool Value) override {
        EXPECT_EQ(ValueType, T::evtIASZoneState);
        call("zone " + std::to_string(EndpointID) + (Value ? " on" : " off"));
        return true;
    }
    bool SwitchEndpoint(int32_t EndpointID, bool TurnOn) override {
        // TurnOn only shapes the recorded phrase; the answer depends on the id alone.
        call("switch " + std::to_string(EndpointID) + (TurnOn ? " on" : " off"));
        return SwitchAnswer(EndpointID);
    }
    void Abort() override {
        std::lock_guard lock(lock_);
        aborted_ = true;
        changed_.notify_all();
    }

private:
    void call(const std::string& what) {
        {
            // The lock ends with this block, before Before runs. Before may block in
            // WaitUntilAborted, which needs the same mutex, and the test must still be able to
            // read the calls. Recording first means that a call that raises is listed too.
            std::lock_guard lock(lock_);
            calls_.push_back({clock_.NowMs(), what});
        }
        if (Before) Before(what);
    }

    IClock& clock_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<TCall> calls_;
    bool waiting_ = false, aborted_ = false;
};

// Owns the clock, the fake and the log that the thread works with. The thread starts only in
// start(), so that a test can fill the fake first, and each pass() then brings one more round to
// its end before the test looks at the results.
class AutoOffThreadTest : public ::testing::Test {
protected:
    // Starts the thread; its first round runs at once and, unless told, is done on return.
    void start(bool waitForTheFirstRound = true) {
        TAutoOffOptions options;
        // now_ stays put while clock_ advances: the clock decides when rounds and retries come,
        // now_ only what the log line shows as the current time.
        options.NowUTC = [this] { return now_; };
        options.Log = [this](const std::string& line) {
            std::lock_guard lock(logLock_);
            logged_.push_back(line);
        };
        // Moving the pointer leaves the object where it is, so fake_ still refers to it while the
        // thread holds it. owned_ is empty afterwards, so start() can be called once per test.
        thread_ = std::make_unique<TAutoOffThread>(std::move(owned_), clock_, options);
        if (waitForTheFirstRound) thread_->WaitForRounds(1);
    }
    // Lets ms pass and waits for the round that brings.
    void pass(int64_t ms) {
        // The count is read before the clock moves. Read afterwards, it could already include the
        // new round, and the wait would be for one that nothing brings.
        const uint64_t done = thread_->Rounds();
        clock_.Advance(ms);
        thread_->WaitForRounds(done + 1);
    }
    std::vector<std::string> logged() {
        std::lock_guard lock(logLock_);
        return logged_;
    }
    // The lines other than the one each endpoint's time-out gives.
    std::vector<std::string> failures() {
        std::vector<std::string> lines;
        for (const auto& l : logged())
            if (!l.starts_with("Off timeout reached")) lines.push_back(l);
        return lines;
    }
    // Ends the thread while the log and the locks its callbacks use still exist; fake_ is not to
    // be used after this.
    void TearDown() override { thread_.reset(); }

    TManualClock clock_;
    std::unique_ptr<TFakeServices> owned_ = std::make_unique<TFakeServices>(clock_);
    // Bound while owned_ still holds the fake, so it has to be declared after owned_.
    TFakeServices& fake_ = *owned_;
    // The half second shows that the log line cuts fractions off: the expected text ends in second
    // 10.
    TDateTime now_ = EncodeDateTime({2024, 3, 5, 14, 7, 10, 500});
    std::mutex logLock_;
    std::vector<std::string> logged_;
    std::unique_ptr<TAutoOffThread> thread_;
};

TEST_F(AutoOffThreadTest, EndpointsDueInOneRoundAreTurnedOffInTheOrderListedAndAnIASZoneOnlyLosesItsZoneState) {
    fake_.Due = {endpoint(7, "Hall light"), endpoint(3, "Back door", 20), endpoint(5, "Fan")};
    start();
    // The order 7, 3, 5 is that of the list, not of the ids, and each endpoint is finished before
    // the next is read. Endpoint 3 has type 20: its zone state is set to off and no switch command
    // follows.
    EXPECT_EQ(fake_.Whats(), (std::vector<std::string>{"list", "read 7", "remove 7", "switch 7 off", "read 3",
                                                       "remove 3", "zone 3 off", "read 5", "remove 5", "switch 5 off"}));
    fake_.Clear();
    // The removals emptied Due, so the second round asks for the list and has nothing more to do.
    pass(1000);
    EXPECT_EQ(fake_.Whats(), std::vector<std::string>{"list"});
    EXPECT_TRUE(failures().empty());
}

// One set of date and time formats with the line it should give. PrintTo makes the test library
// show the case by its name instead of its bytes.
struct TFormatCase {
    const char* name;
    std::string shortDate, dateSeparator, longTime;
    TCivilDateTime scheduled;
    std::string expected;
    friend void PrintTo(const TFormatCase& c, std::ostream* os) { *os << c.name; }
};

class AutoOffLogLineTest : public AutoOffThreadTest, public ::testing::WithParamInterface<TFormatCase> {};

TEST_P(AutoOffLogLineTest, TheLineNamesTheEndpointAndBothUTCTimesInTheShortDateAndTimeFormat) {
    const TFormatCase& c = GetParam();
    // The settings are global to the process, so they are saved here and put back before the
    // comparison; a failing case cannot pass its formats on to later tests.
    const TFormatSettings saved = FormatSettings();
    FormatSettings().ShortDateFormat = c.shortDate;
    FormatSettings().DateSeparator = c.dateSeparator;
    FormatSettings().LongTimeFormat = c.longTime;
    fake_.Due = {endpoint(7, "Hall \"light\"")};
    fake_.Scheduled[7] = EncodeDateTime(c.scheduled);
    start();
    // The thread formats the line during its first round. start() has waited for that round, so
    // the formats can be put back now.
    FormatSettings() = saved;
    EXPECT_EQ(logged(), std::vector<std::string>{c.expected});
}

// The second case is scheduled at exactly midnight, where only the date is expected, while the
// current time in the same line keeps its time part. In the first case 14:07:09.250 is expected as
// 2:07:09 PM.
INSTANTIATE_TEST_SUITE_P(
    , AutoOffLogLineTest,
    ::testing::Values(
        TFormatCase{"UnitedStates", "m/d/yyyy", "/", "h:nn:ss AMPM", {2024, 3, 5, 14, 7, 9, 250},
                    "Off timeout reached for endpoint \"Hall \"light\"\". Scheduled UTC date/time: 3/5/2024 2:07:09 "
                    "PM, current UTC date/time: 3/5/2024 2:07:10 PM"},
        TFormatCase{"DayFirstAtMidnight", "dd.mm.yyyy", ".", "hh:nn:ss", {2024, 3, 5, 0, 0, 0, 0},
                    "Off timeout reached for endpoint \"Hall \"light\"\". Scheduled UTC date/time: 05.03.2024, "
                    "current UTC date/time: 05.03.2024 14:07:10"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AutoOffThreadTest, ARemovalThatRaisesEndsTheRoundAndIsTriedAgainASecondLaterAndEachFailureIsLoggedOnce) {
    fake_.Due = {endpoint(1, "Porch"), endpoint(2, "Garden")};
    int removals = 0;
    bool listFails = false;
    fake_.Before = [&](const std::string& what) {
        // The counter moves only on "remove 1", so the removals in rounds one and two raise and
        // the one in round three works.
        if (what == "remove 1" && ++removals <= 2) throw Exception("database is locked");
        if (what == "list" && listFails) throw Exception("database is locked");
    };
    start();
    // Endpoint 1 is not switched off, since its time-out could not be removed, and endpoint 2 is
    // not reached in this round.
    EXPECT_EQ(fake_.Whats(), (std::vector<std::string>{"list", "read 1", "remove 1"}));
    pass(1000);
    EXPECT_EQ(failures(), std::vector<std::string>{"Auto-off: database is locked"}) << "once until a round succeeds";
    fake_.Clear();
    pass(1000);
    EXPECT_EQ(fake_.Whats(), (std::vector<std::string>{"list", "read 1", "remove 1", "switch 1 off", "read 2",
                                                       "remove 2", "switch 2 off"}));
    // Round three succeeded, so the same message counts as new: this failing round adds a second,
    // identical line.
    listFails = true;
    pass(1000);
    EXPECT_EQ(failures(), std::vector<std::string>(2, "Auto-off: database is locked"));
}

// raise throws in place of a call's answer; logged tells whether that failure should leave a line.
struct TFailureCase {
    const char* name;
    std::function<void()> raise;
    bool logged;
    friend void PrintTo(const TFailureCase& c, std::ostream* os) { *os << c.name; }
};

class AutoOffFailureTest : public AutoOffThreadTest, public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(AutoOffFailureTest, AnUnreachableServerIsPolledEverySecondWithoutALineAndARefusalIsLogged) {
    const TFailureCase& c = GetParam();
    // The first call of each round is "list", so each round ends there and nothing else is asked.
    fake_.Before = [&](const std::string&) { c.raise(); };
    start();
    for (int i = 0; i < 4; ++i) pass(1000);
    // The round at the start and four passes of a second make five polls. Where a line is expected
    // it comes once, not five times.
    EXPECT_EQ(fake_.Times("list"), (std::vector<int64_t>{0, 1000, 2000, 3000, 4000}));
    EXPECT_EQ(failures().size(), c.logged ? 1u : 0u);
}

// The exception class alone does not decide: three cases raise EWebServiceTransport, and only the
// one with an invalid reply is logged. An answer that refuses the request is logged as well.
INSTANTIATE_TEST_SUITE_P(
    , AutoOffFailureTest,
    ::testing::Values(
        TFailureCase{"Refused", [] { throw EWebServiceTransport("connection refused", whCannotConnect); }, false},
        TFailureCase{"TimedOut", [] { throw EWebServiceTransport("timed out", whTimeout); }, false},
        TFailureCase{"BadReply", [] { throw EWebServiceTransport("invalid reply", whInvalidServerResponse); }, true},
        TFailureCase{"LoginRefused",
                     [] { throw Exception("Error executing web service method \"GetEndpointsToTurnOff\": the server "
                                          "returned status code 401 (Unauthorized)."); },
                     true},
        TFailureCase{"RemoteException",
                     [] { throw ERemoteException("GetEndpointsToTurnOff", "Exception", "", "no rights", ""); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AutoOffThreadTest, AFailedSwitchOffIsTriedAgainAfterOneAndTwoMinutesThenLoggedOnce) {
    fake_.Due = {endpoint(7, "Hall light")};
    int attempts = 0;
    fake_.SwitchAnswer = [&](int32_t) {
        // The second attempt raises and the others return false, so both kinds of failure count
        // towards the same three attempts.
        if (++attempts == 2) throw Exception("The endpoint's technology is not valid for this operation.");
        return false;
    };
    start();
    pass(30000);
    // The clock now stands at 59000, one second short of the first retry, so there is still only
    // the attempt at 0.
    pass(29000);
    EXPECT_EQ(fake_.Times("switch 7 off"), std::vector<int64_t>{0});
    pass(1000);
    pass(60000);
    pass(60000);
    pass(60000);
    // The passes end at 60000, 120000, 180000 and 240000. Attempts two and three fall on the first
    // two; the later rounds show that no fourth one follows.
    EXPECT_EQ(fake_.Times("switch 7 off"), (std::vector<int64_t>{0, 60000, 120000}));
    // The one line gives the reason of the last attempt; the exception of the second attempt
    // leaves none of its own.
    EXPECT_EQ(failures(), std::vector<std::string>{
                              "Endpoint \"Hall light\" could not be switched off after 3 attempts: the device did "
                              "not confirm it"});
}

TEST_F(AutoOffThreadTest, ASwitchOffThatFailedOnceAndWorksOnTheRetryIsDone) {
    fake_.Due = {endpoint(7, "Hall light")};
    int attempts = 0;
    // The first attempt gives 1 > 1, which is false, and the second 2 > 1, which is true.
    fake_.SwitchAnswer = [&](int32_t) { return ++attempts > 1; };
    start();
    pass(60000);
    // A further minute shows that the confirmed endpoint is not tried again.
    pass(60000);
    EXPECT_EQ(fake_.Times("switch 7 off"), (std::vector<int64_t>{0, 60000}));
    EXPECT_TRUE(failures().empty());
}

struct TSettledCase {
    const char* name;
    bool wentOff, newTimeOut;
    friend void PrintTo(const TSettledCase& c, std::ostream* os) { *os << c.name; }
};

class AutoOffRetryDroppedTest : public AutoOffThreadTest, public ::testing::WithParamInterface<TSettledCase> {};

// Each case sets just one of the two flags, so either one has to be enough to drop the retry. The
// switch-off at 0 always fails, which leaves a retry pending when the flag is set.
TEST_P(AutoOffRetryDroppedTest, NoRetryForAnEndpointThatWentOffOrGotANewTimeOutMeanwhile) {
    fake_.Due = {endpoint(7, "Hall light")};
    fake_.SwitchAnswer = [](int32_t) { return false; };
    start();
    if (GetParam().wentOff) fake_.Off.insert(7);
    if (GetParam().newTimeOut) fake_.NewTimeOut.insert(7);
    // Three minutes go past both retry times, 60000 and 120000, so a retry that was only delayed
    // would show up as well.
    for (int i = 0; i < 3; ++i) pass(60000);
    EXPECT_EQ(fake_.Times("switch 7 off"), std::vector<int64_t>{0});
    EXPECT_TRUE(failures().empty());
}

INSTANTIATE_TEST_SUITE_P(, AutoOffRetryDroppedTest,
                         ::testing::Values(TSettledCase{"WentOff", true, false}, TSettledCase{"NewTimeOut", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AutoOffThreadTest, AStopEndsACallUnderWayAtOnceAndQuietly) {
    fake_.Before = [&](const std::string&) { fake_.WaitUntilAborted(); };
    // The first round cannot finish while its call hangs, so waiting for it here would block for
    // good.
    start(false);
    // Makes sure that Stop meets a call under way and not a thread that has yet to ask for the
    // list.
    fake_.WaitUntilAWaitingCall();
    // The hanging call wakes only through Abort, so Stop has to reach the services for this test
    // to end. The cancelled call then raises, and neither a further call nor a log line may
    // follow.
    thread_->Stop();
    EXPECT_EQ(fake_.Whats(), std::vector<std::string>{"list"});
    EXPECT_TRUE(logged().empty());
}

}  // namespace
}  // namespace nc
