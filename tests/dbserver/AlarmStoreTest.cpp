// Alarms: their reads, types, purge, macro start and mail, the mail worker against the spyne stand-in
// of the relay.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <fstream>
#include <sstream>

#include "DataLayerFixture.h"
#include "dbserver/data/AlarmMailer.h"
#include "dbserver/data/AlarmStore.h"
#include "foundation/IniFile.h"
#include "foundation/ServerProcs.h"
#include "foundation/Setup.h"
#include "model/Alarms.h"
#include "model/EmailServiceWS_ClientProxy.h"
#include "platform/AbortSignal.h"
#include "platform/Clock.h"
#include "platform/HttpRequest.h"
#include "platform/Sockets.h"
#include "tests/support/Eventually.h"
#include "tests/support/SoapServicesPeer.h"
#include "tests/support/TempDataDir.h"

namespace nc::test {
namespace {

// The mails the worker would have sent.
struct TMailLog {
    // Guards mails: the mailer's worker adds to it while the test takes from it.
    std::mutex lock;
    std::vector<data::TAlarmMail> mails;
    // The sender keeps a pointer to this log, so it must be taken out of the mailer before the log
    // is destroyed; the fixture's TearDown does that.
    void install() {
        data::AlarmMailer().Restart();
        data::AlarmMailer().SetSender([this](const data::TAlarmMail& m, const TAbortSignal&) {
            std::lock_guard g(lock);
            mails.push_back(m);
        });
    }
    std::vector<data::TAlarmMail> take() {
        // Waits before taking the lock, since the sender needs the same lock to record a mail.
        // Waiting with it held would block the worker until the time limit.
        EXPECT_TRUE(data::AlarmMailer().WaitIdle(10000));
        std::lock_guard g(lock);
        // Leaves the list empty, so the next call returns only the mails sent since this one.
        return std::exchange(mails, {});
    }
};

// Builds an alarm ready to store: the ID stays at its default, as StoreAlarm refuses a set one,
// and the severity is derived from the subtype. UTC is set an hour behind local time, so reads by
// the wrong one can show.
DB_Alarm deviceAlarm(int32_t subType, TDateTime local, int32_t device = 0, int32_t endpoint = 0,
                     const std::string& details = "") {
    DB_Alarm a;
    a.UTCDateTime = DateTimeToDBDateTime(TDateTime(local.Value - 1.0 / 24));
    a.LocalDateTime = DateTimeToDBDateTime(local);
    a.AlarmSource = AlarmSource::asDevice;
    a.AlarmSubType = subType;
    a.Severity = AlarmSubTypeSeverity(subType);
    a.DeviceID = device;
    a.EndpointID = endpoint;
    a.Details = details;
    return a;
}

class AlarmStoreTest : public DataLayerTest {
protected:
    void SetUp() override {
        DataLayerTest::SetUp();
        useFakes();
        mails_.install();
        // setType changes types that exist and fails for others, so the defaults must be stored
        // before a test calls it.
        data::EnsureDefaultAlarmTypes();
    }
    void TearDown() override {
        // The mailer is shared by the tests of this program. It is stopped first, so that no send
        // is still using mails_ when the sender is replaced; then the relay settings go back to
        // their defaults for the next test.
        data::AlarmMailer().Stop();
        data::AlarmMailer().SetSender(nullptr);
        data::AlarmMailer().SetRelayURL("");
        data::AlarmMailer().SetRelayTimeout(data::TAlarmMailer::DefaultRelayTimeoutMs);
        data::AlarmMailer().Restart();
        DataLayerTest::TearDown();
    }
    void setType(int32_t subType, int32_t macro, const std::string& to, const std::string& cc, const std::string& bcc) {
        // The description "ignored" is not stored: a type keeps its default text, which
        // TypesKeepTheirDescriptionsAndTheDefaultsComeBack checks.
        data::StoreAlarmType(DB_Alarm_Type{AlarmSource::asDevice, subType, "ignored", macro, to, cc, bcc});
    }
    TMailLog mails_;
};

// Subtype 114 has no alarm type, so there is no macro or recipient to look up. The alarm is stored
// all the same, and the update serial changes to show it.
TEST_F(AlarmStoreTest, AnAlarmWithoutTypeIsStoredWithoutMacroOrMail) {
    int32_t serial = GetAlarmsUpdateSerial();
    int32_t id = data::StoreAlarm(deviceAlarm(114, now_));
    EXPECT_GT(id, 0);
    EXPECT_NE(GetAlarmsUpdateSerial(), serial);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Alarms WHERE SubType = 114"), 1);
    EXPECT_TRUE(log_.take().empty());
    EXPECT_TRUE(mails_.take().empty());
    EXPECT_EQ(raised([&] { data::StoreAlarm(DB_Alarm{.AlarmID = 5}); }), "AlarmID must be zero for a new alarm");
}

// One filled address field is enough, even if it is only the blind copy. Fields of spaces or tabs
// count as empty. The macro starts in all four cases, mail or not.
TEST_F(AlarmStoreTest, RecipientsDecideWhetherAMailGoesAndTheMacroStarts) {
    struct Case {
        std::string to, cc, bcc;
        bool mailed;
    } cases[] = {
        {"", "", "boss@x.test", true},
        {"a@x.test", "", "", true},
        {" ", "  ", "\t", false},
        {"", "", "", false},
    };
    WriteNotificationSubject("Home alarm");
    for (const auto& c : cases) {
        setType(111, 7, c.to, c.cc, c.bcc);
        data::StoreAlarm(deviceAlarm(111, now_));
        // take() waits until the worker is idle, so an empty result means that no mail went, not
        // that it is late.
        std::vector<data::TAlarmMail> sent = mails_.take();
        ASSERT_EQ(sent.size(), c.mailed ? 1u : 0u) << c.to << "|" << c.bcc;
        if (c.mailed) {
            EXPECT_EQ(sent[0].MailTo, c.to);
            EXPECT_EQ(sent[0].MailBcc, c.bcc);
            EXPECT_EQ(sent[0].Subject, "Home alarm");
        }
        EXPECT_EQ(log_.take(), std::vector<std::string>{"StartMacro 7"});
    }
}

TEST_F(AlarmStoreTest, TheMailBodyNamesSourceTypeSeverityDeviceEndpointAndDetails) {
    int32_t device = addDevice();
    db().ExecSQL("UPDATE Devices SET Description = 'Hall sensor' WHERE DeviceID = ?", {device});
    // The description was changed by SQL, past the data layer, so the serial has to be renewed by
    // hand to mark the devices as changed.
    RenewDevicesUpdateSerial();
    int32_t endpoint = addEndpoint(device, 2, 0, "1", "Hall light");
    const std::string head =
        "An alarm was raised:\r\n  Alarm source: Endpoint alarm\r\n  Alarm type: The device is offline\r\n"
        "  Severity: Warning\r\n";
    // Details of blanks only add nothing, not even the empty line before them. With device and
    // endpoint 0 their lines are left out too.
    EXPECT_EQ(data::AlarmMailBody(deviceAlarm(111, now_, 0, 0, " ")), head);
    EXPECT_EQ(data::AlarmMailBody(deviceAlarm(111, now_, 0, 0, "x")), head + "\r\nx");
    // Details that hold any text are kept as they are, with their outer blanks.
    EXPECT_EQ(data::AlarmMailBody(deviceAlarm(111, now_, device, endpoint, " two words ")),
              head + "  Device: Hall sensor\r\n  Endpoint: Hall light\r\n\r\n two words ");
}

TEST_F(AlarmStoreTest, AMacroThatCannotStartOrAMissingDeviceFailsTheAlarm) {
    setType(111, 7, "", "", "");
    macros_.running.insert(7);
    EXPECT_EQ(raised([&] { data::StoreAlarm(deviceAlarm(111, now_)); }), "The macro is already running");
    macros_.running.clear();
    // This type has no recipients, yet the unknown device 999 still fails the alarm.
    EXPECT_NE(raised([&] { data::StoreAlarm(deviceAlarm(111, now_, 999)); }), "");
    // Without a type nothing is checked.
    EXPECT_EQ(raised([&] { data::StoreAlarm(deviceAlarm(114, now_, 999)); }), "");
}

TEST_F(AlarmStoreTest, ReadsByLocalDayAndFromID) {
    TDateTime day = EncodeDateTime({2024, 3, 10, 0, 0, 0, 0});
    // Turns hours into the day fractions of TDateTime: -0.01 is 36 seconds before midnight, 23.99
    // is 23:59:24.
    auto at = [&](double hours) { return TDateTime(day.Value + hours / 24); };
    int32_t before = data::StoreAlarm(deviceAlarm(101, at(-0.01)));   // the evening before
    int32_t early = data::StoreAlarm(deviceAlarm(111, at(0)));        // warning
    int32_t late = data::StoreAlarm(deviceAlarm(103, at(23.99)));     // error
    data::StoreAlarm(deviceAlarm(112, at(24)));                       // the next day
    // Stored last but timed at noon, between early and late, so the order by time differs from the
    // order by ID.
    DB_Alarm internal = deviceAlarm(1, at(12));
    internal.AlarmSource = AlarmSource::asInternal;
    int32_t server = data::StoreAlarm(internal);

    DB_Date d = DateTimeToDBDate(day);
    AlarmSources all{AlarmSource::asDevice, AlarmSource::asInternal};
    AlarmSeverities every{AlarmSeverity::asInformation, AlarmSeverity::asWarning, AlarmSeverity::asError};
    auto ids = [](const std::vector<DB_Alarm>& alarms) {
        std::vector<int32_t> v;
        for (const auto& a : alarms) v.push_back(a.AlarmID);
        return v;
    };
    // Newest first by local time: 23:59:24, noon, midnight. By ID, server would lead. Midnight
    // belongs to the day it starts, so at(0) is in and at(24) is out.
    EXPECT_EQ(ids(data::GetAlarms(d, d, all, every)), (std::vector<int32_t>{late, server, early}));
    EXPECT_EQ(ids(data::GetAlarms(d, d, AlarmSources{AlarmSource::asDevice}, every)), (std::vector<int32_t>{late, early}));
    EXPECT_EQ(ids(data::GetAlarms(d, d, all, AlarmSeverities{AlarmSeverity::asWarning})), (std::vector<int32_t>{early}));
    // Reads from an ID go upwards by ID, include the given one and stop at the count, whatever the
    // day.
    EXPECT_EQ(ids(data::GetAlarmsFromID(early, 2)), (std::vector<int32_t>{early, late}));
    DB_Alarm first = deviceAlarm(101, at(-0.01));
    first.AlarmID = before;
    // Compares whole records, so each field must survive storing and reading; only the ID has to
    // be filled in.
    EXPECT_EQ(data::GetAlarmsFromID(before, 1), std::vector<DB_Alarm>{first});
    // The date is given as day, month, year. 31 February must raise an error, not roll over into
    // March.
    EXPECT_NE(raised([&] { data::GetAlarms(DB_Date{31, 2, 2024}, d, all, every); }), "");
}

TEST_F(AlarmStoreTest, TypesKeepTheirDescriptionsAndTheDefaultsComeBack) {
    std::vector<DB_Alarm_Type> types = data::GetAlarmTypes();
    std::vector<int32_t> subTypes;
    // Joins source and subtype into one number, so that both are checked together: subtype 1 of
    // source 1 becomes 1001, while device types keep their number because their source is 0.
    for (const auto& t : types) subTypes.push_back(int32_t(t.Source) * 1000 + t.SubType);
    EXPECT_EQ(subTypes, (std::vector<int32_t>{101, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 255, 1001}));

    setType(109, 3, "a@x.test", "c@x.test", "b@x.test");
    EXPECT_EQ(data::GetAlarmType(AlarmSource::asDevice, 109),
              (DB_Alarm_Type{AlarmSource::asDevice, 109, "Overheating detected. Outputs have been shut down", 3,
                             "a@x.test", "c@x.test", "b@x.test"}));
    // Stands for a database with an outdated text. Ensuring the defaults again brings the text
    // back but keeps the macro the user chose, and adds no second row: the count stays 13.
    db().ExecSQL("UPDATE AlarmTypes SET Description = 'old words' WHERE SubType = 109");
    data::EnsureDefaultAlarmTypes();
    EXPECT_EQ(data::GetAlarmType(AlarmSource::asDevice, 109).Description,
              "Overheating detected. Outputs have been shut down");
    EXPECT_EQ(data::GetAlarmType(AlarmSource::asDevice, 109).MacroID, 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM AlarmTypes"), 13);

    EXPECT_EQ(raised([&] { setType(114, 1, "", "", ""); }), "The specified Alarm Type does not exist");
    EXPECT_EQ(raised([&] { data::GetAlarmType(AlarmSource::asDevice, 114); }), "Could not locate the specified alarm type");
    // The first failure stops the loop; the ones before it stay.
    EXPECT_NE(raised([&] {
                  data::StoreAlarmTypes({DB_Alarm_Type{AlarmSource::asDevice, 110, "", 4, "", "", ""},
                                         DB_Alarm_Type{AlarmSource::asDevice, 114, "", 4, "", "", ""},
                                         DB_Alarm_Type{AlarmSource::asDevice, 112, "", 4, "", "", ""}});
              }),
              "");
    EXPECT_EQ(data::GetAlarmType(AlarmSource::asDevice, 110).MacroID, 4);
    // Type 112 comes after the failing 114 in the list, so it was not reached and still has no
    // macro, while 110 keeps its new one.
    EXPECT_EQ(data::GetAlarmType(AlarmSource::asDevice, 112).MacroID, 0);
}

TEST_F(AlarmStoreTest, ThePurgeKeepsTheArchiveDuration) {
    WriteArchiveDuration(30);
    now_ = EncodeDateTime({2024, 3, 10, 12, 0, 0, 0});
    // Only the UTC time is moved back; the local time stays at now_. An alarm can therefore be
    // purged only if the purge goes by UTC.
    auto utcAgo = [&](double days) {
        DB_Alarm a = deviceAlarm(101, now_);
        a.UTCDateTime = DateTimeToDBDateTime(TDateTime(DataNowUTC().Value - days));
        return data::StoreAlarm(a);
    };
    // One hour short of the 30 days, so it stays. The next one is a minute over them (1.0 / 1440
    // of a day) and goes.
    int32_t kept = utcAgo(29 + 23.0 / 24);
    utcAgo(30 + 1.0 / 1440);
    data::PurgeAlarms();
    EXPECT_EQ(count("SELECT COUNT(*) FROM Alarms"), 1);
    // Just one row is left, so the helper returns that row's ID here instead of a count.
    EXPECT_EQ(count("SELECT AlarmID FROM Alarms"), kept);
}

TEST_F(AlarmStoreTest, AnArchiveDurationOutOfRangeInTheFilePurgesNothing) {
    now_ = EncodeDateTime({2024, 3, 10, 12, 0, 0, 0});
    DB_Alarm a = deviceAlarm(101, now_);
    // Old enough that a purge with a wrongly accepted small duration would delete it.
    a.UTCDateTime = DateTimeToDBDateTime(TDateTime(DataNowUTC().Value - 400));
    data::StoreAlarm(a);
    // Values on both sides of the allowed range: zero and below, the smallest integer, and one
    // above the maximum.
    for (int32_t days : {-1, 0, INT32_MIN, MaxKeepDays + 1}) {
        // Written straight into the settings, as a hand-edited file would have it, and not through
        // WriteArchiveDuration. The purge must then raise an error before it deletes anything.
        GetSetupIni().WriteInteger("Alarms", "ArchiveDuration", days);
        EXPECT_THROW(data::PurgeAlarms(), Exception) << days;
        EXPECT_EQ(count("SELECT COUNT(*) FROM Alarms"), 1) << days;
    }
}

TEST(AlarmMailer, RecipientsAreMaskedInTheLog) {
    // The first letter and the domain stay readable. Both separators come out as a comma, and a
    // name without a domain, such as carol, is cut to its first letter.
    EXPECT_EQ(data::MaskMailRecipients("alice@home.test; bob@x.test,carol"), "a***@home.test, b***@x.test, c***");
    EXPECT_EQ(data::MaskMailRecipients("  "), "");
}

// The first mail is being sent until the stop's abort ends it, which the stop fires once it has
// dropped what waits: a mail sent after it was one the stop should have dropped.
TEST(AlarmMailer, TheQueueIsBoundedAndTheStopDropsWhatWaits) {
    // Declared before the mailer, so it is destroyed after it and the folder is there as long as
    // the mailer runs.
    TTempDataDir data;
    data::TAlarmMailer mailer;
    std::atomic<int> sent{0};
    std::atomic<bool> heardTheStop{true};
    // Bounds a stop that never fires the abort: past it, every send ends at once.
    const int64_t end = MonotonicClock().NowMs() + 30000;
    mailer.SetSender([&](const data::TAlarmMail&, const TAbortSignal& abort) {
        ++sent;
        const int64_t left = std::max<int64_t>(end - MonotonicClock().NowMs(), 0);
        // Waits for the abort or for the time left until end. Any other result than Ready means
        // that the abort did not come in time.
        if (WaitSocket(abort.Fd(), false, int(left)) != TWaitResult::Ready) heardTheStop = false;
    });
    const data::TAlarmMail mail{"a@x.test", "", "", "s", "b", {}};
    ASSERT_TRUE(mailer.Enqueue(mail));
    // The first mail must have left the queue before it is filled. If it were still waiting, it
    // would take up a place and one mail fewer would be accepted below.
    ASSERT_TRUE(eventually([&] { return sent.load() == 1; })) << "the first mail is being sent";
    size_t accepted = 0;
    // Adds 1 for an accepted mail and 0 for a refused one. The 1500 tries have to exceed
    // MaxQueued, or nothing would be dropped.
    for (int i = 0; i < 1500; ++i) accepted += mailer.Enqueue(mail);
    EXPECT_EQ(accepted, data::TAlarmMailer::MaxQueued);
    mailer.Stop();
    // Still 1 after the stop: none of the accepted mails that waited was sent.
    EXPECT_EQ(sent.load(), 1);
    EXPECT_TRUE(heardTheStop.load()) << "the mail being sent ends when the stop begins";
    // A burst is logged once, not once per alarm.
    EXPECT_EQ(occurrences(todaysLog(), "Alarm mails are dropped"), 1u) << todaysLog();
    // A stopped mailer refuses new mails, so nothing gathers in a queue that no worker empties.
    EXPECT_FALSE(mailer.Enqueue(mail));
}

class AlarmMailThroughRelay : public AlarmStoreTest {
protected:
    static void SetUpTestSuite() { peer_ = TSoapServices::Start(); }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }
    void SetUp() override {
        AlarmStoreTest::SetUp();
        // The base set-up has installed the recording sender; null takes it out again, so that
        // mails go to the relay.
        data::AlarmMailer().SetSender(nullptr);
    }
    static TPeerProcess* peer_;
};
TPeerProcess* AlarmMailThroughRelay::peer_ = nullptr;

TEST_F(AlarmMailThroughRelay, RecipientsSubjectAndBodyArriveAsSent) {
    const std::string relayURL = peer_->Url("/CvTwitterWS.asmx");
    data::AlarmMailer().SetRelayURL(relayURL);
    // The shared mailer counts on over the tests, so the test compares with the count before and
    // not with a fixed number.
    const size_t failedBefore = data::AlarmMailer().Failed();
    WriteNotificationSubject("Alarm at home");
    setType(111, 0, "a@x.test, b@x.test", "c@x.test", "d@x.test");
    // Line ends, tags and a literal "&amp;" in the details must come through the SOAP message
    // unchanged, neither dropped nor decoded once too often.
    data::StoreAlarm(deviceAlarm(111, now_, 0, 0, "Front door\r\n<b>&amp;</b>"));
    // A subject that would start a new header line becomes one line.
    data::AlarmMailer().Enqueue(data::TAlarmMail{"e@x.test", "", "", "Line one\r\nBcc: evil@x.test", "body", {}});
    // A relay that refuses is logged once, recipients masked.
    data::AlarmMailer().Enqueue(data::TAlarmMail{"", "", "secret.person@x.test", "s", "b", {}});
    ASSERT_TRUE(data::AlarmMailer().WaitIdle(30000));
    EXPECT_EQ(data::AlarmMailer().Failed(), failedBefore + 1);

    TwitterService_ClientProxy relay(relayURL);
    std::vector<std::string> calls = peerCalls(relay);
    const std::string action = "\"http://www.nidoracore.example/TwitterService/SendEMail\" ";
    // Stops the test here if calls are missing, since size() - 2 below would otherwise wrap around
    // to a huge index.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2],
              action + "a@x.test, b@x.test c@x.test d@x.test Alarm at home " + data::AlarmMailBody(deviceAlarm(111, now_, 0, 0, "Front door\r\n<b>&amp;</b>")));
    // The carriage return and the line feed each become a space, hence the two before "Bcc:". The
    // three spaces after the address come from the empty cc and bcc fields.
    EXPECT_EQ(calls.back(), action + "e@x.test   Line one  Bcc: evil@x.test body");

    const std::string text = todaysLog();
    EXPECT_EQ(occurrences(text, "Alarm mail to s***@x.test could not be sent"), 1u) << text;
    EXPECT_EQ(text.find("secret.person"), std::string::npos);
}

// Told by what has happened: each alarm is stored while the relay's call is still out, which a
// store that waited for the relay (its answer or its time-out) could not be. A store that waited
// for it only a while is caught by its time: it may take a tenth of the relay's time-out at most.
TEST_F(AlarmMailThroughRelay, AHangingRelayDoesNotDelayTheAlarm) {
    // A relay that takes the connection and never answers.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Closes the socket at the end of the test, also when a failed ASSERT returns early.
    const TAtEnd closed([&] { close(listener); });
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at 0, so the system picks a free one; getsockname reads it back for the
    // relay's URL.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The system completes connections to a listening socket by itself. The mailer thus connects
    // and sends, then waits for an answer, as nobody calls accept.
    ASSERT_EQ(listen(listener, 16), 0);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    data::AlarmMailer().SetRelayURL("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/CvTwitterWS.asmx");
    // Far longer than the test takes, so the call can end only by the stop.
    constexpr int32_t RelayTimeoutMs = 30000;
    data::AlarmMailer().SetRelayTimeout(RelayTimeoutMs);
    setType(111, 0, "a@x.test", "", "");
    const size_t handledBefore = data::AlarmMailer().Handled(), failedBefore = data::AlarmMailer().Failed();
    // How long a store takes, in ms.
    auto store = [&] {
        const auto began = std::chrono::steady_clock::now();
        data::StoreAlarm(deviceAlarm(111, now_));
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    };

    // The limit is 3000 ms, a tenth of the time-out.
    EXPECT_LT(store(), RelayTimeoutMs / 10);
    EXPECT_EQ(data::AlarmMailer().Handled(), handledBefore);
    // The first mail is on its way: the relay's connection waits to be taken.
    pollfd pending{listener, POLLIN, 0};
    // The listener becomes readable once a connection waits. The first mail has then left the
    // queue, so exactly the two alarms below are still waiting at the stop.
    ASSERT_EQ(poll(&pending, 1, 20000), 1);
    // And the alarms that come while it hangs.
    for (int i = 0; i < 2; ++i) {
        EXPECT_LT(store(), RelayTimeoutMs / 10) << i;
        EXPECT_EQ(data::AlarmMailer().Handled(), handledBefore) << i;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM Alarms WHERE SubType = 111"), 3);
    // The stop drops what waits and ends the hanging call at once, not at its time-out.
    data::AlarmMailer().Stop();
    // Only the mail that was being sent counts as handled, and as failed. The two that were
    // dropped count as neither and appear in the log line below.
    EXPECT_EQ(data::AlarmMailer().Handled(), handledBefore + 1);
    EXPECT_EQ(data::AlarmMailer().Failed(), failedBefore + 1);
    const std::string text = todaysLog();
    EXPECT_EQ(occurrences(text, "Alarm mails not sent at server stop: 2"), 1u) << text;
    const size_t failure = text.find("Alarm mail to a***@x.test could not be sent: ");
    ASSERT_NE(failure, std::string::npos) << text;
    // Searches only the rest of that log line. The reason must be the cancelled call: a time-out
    // message would mean that the stop had waited for the relay.
    EXPECT_NE(text.substr(failure, text.find('\n', failure) - failure).find(WinHttpErrorMessage(whOperationCancelled)),
              std::string::npos)
        << text;
}

}  // namespace
}  // namespace nc::test
