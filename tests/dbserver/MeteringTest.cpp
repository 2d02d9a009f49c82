// Metering: the store rules of the three reports, the upload batches, marking sent, the purge and the
// upload program's schedule.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>

#include "DataLayerFixture.h"
#include "dbserver/data/EndpointValues.h"
#include "dbserver/data/Metering.h"
#include "foundation/DateTimeUtil.h"
#include "platform/MainLoop.h"
#include "platform/Process.h"
#include "tests/support/Eventually.h"

namespace nc::test {
namespace {

// Works with two independent times: now_ gives the dates stored in samples, while clock_ counts
// the milliseconds that store intervals and upload schedules are measured by. Moving one leaves
// the other where it was, so a test can change a report's date without letting an interval run
// out.
class MeteringTest : public DataLayerTest {
protected:
    void SetUp() override {
        DataLayerTest::SetUp();
        data::TDataLayerSeams seams = fakeSeams();
        seams.Clock = &clock_;
        // The layer is made again with clock_ in its seams before endpoints and token are added,
        // so that these go into the layer the test will use.
        remakeLayer(seams);
        int32_t device = addDevice();
        meter_ = addEndpoint(device, 6, 0, "1", "meter");
        WriteCloudAccessToken("linked");  // the upload runs only for a home linked to a cloud account
        other_ = addEndpoint(device, 6, 0, "2", "other meter");
    }
    void TearDown() override {
        // The pid is read before the metering state is reset. It is -1 when nothing runs, which
        // the check keeps away from the kill; the whole group is killed so that a sleep started by
        // a script ends too.
        pid_t upload = data::RunningDataUpload();
        if (upload > 0) KillProcessGroup(upload, SIGKILL);
        data::ResetMeteringState();
        DataLayerTest::TearDown();
    }

    static int64_t samples(int32_t endpoint) {
        return MeteringDatabase().GetTableInteger("SELECT COUNT(*) FROM RawMeteringSamples WHERE EndpointID = ?",
                                                  {endpoint});
    }
    // Only computes a time relative to now_, without moving it; local(60) is one minute later.
    DB_DateTime local(double secondsLater = 0) const {
        return DateTimeToDBDateTime(TDateTime(now_.Value + secondsLater / 86400));
    }
    void reactive(int32_t endpoint, int32_t sample, const DB_DateTime& at, double active, double reactive,
                  const DB_DateTime& utc = {}) {
        // Everything but the sample number, the times and the two summations is fixed, so only
        // those can decide whether a report is stored.
        data::MeteringRegisterActiveReactive(endpoint, sample, at, utc, 300, active, reactive, 230, 1.5, 340, 20, 98);
    }

    TManualClock clock_{1000000};
    int32_t meter_ = 0, other_ = 0;
};

TEST_F(MeteringTest, ASimpleSummationIsStoredWhenItMoves) {
    data::MeteringRegisterSimpleSummationDelivered(meter_, 12.5);
    // The same summation again adds no row, hence the count of 1; 13 differs from 12.5 and adds
    // the second.
    data::MeteringRegisterSimpleSummationDelivered(meter_, 12.5);
    EXPECT_EQ(samples(meter_), 1);
    EXPECT_EQ(data::GetEndpointValueDouble(meter_, EndpointValueType::evtMeteringActiveSummation), 12.5);
    data::MeteringRegisterSimpleSummationDelivered(meter_, 13);
    EXPECT_EQ(samples(meter_), 2);
    TSQLiteTable t = MeteringDatabase().GetTable("SELECT * FROM RawMeteringSamples ORDER BY MeteringSampleID LIMIT 1");
    // A simple report carries no sample number or time of its own: the number is stored as 0 and
    // the time is the current local time. Columns it has no value for stay NULL rather than 0.
    EXPECT_EQ(t.FieldAsInteger("OriginalSampleID"), 0);
    EXPECT_EQ(t.FieldAsDateTime("LocalDateTime").Value, DataNowLocal().Value);
    EXPECT_TRUE(t.FieldIsNull("DurationSeconds"));
    EXPECT_TRUE(t.FieldIsNull("ReactiveSummation"));
}

TEST_F(MeteringTest, DetailedReportsFollowTheStoreRules) {
    // The steps build on each other. advanceMs adds up on clock_, while secondsLater is counted
    // from the unmoved now_ each time. The clock starts at 1000000, so the fourth step is stored
    // at 1001000; the fifth comes at 1301000, exactly 300000 later, and is dropped, and the sixth
    // at 1301001 is stored. The second step shows that a repeated sample is dropped even though
    // its summations moved. Four rows remain in the end.
    struct Step {
        int64_t advanceMs;
        int32_t sample;
        double secondsLater, active, reactive;
        bool stored;
        const char* why;
    } steps[] = {
        {0, 1, 0, 10, 5, true, "first report since the start"},
        {0, 1, 0, 11, 6, false, "same endpoint, sample number and local time"},
        {1000, 2, 60, 10, 5, false, "nothing moved within 300000 ms"},
        {0, 3, 120, 10, 5.5, true, "the reactive summation moved"},
        {300000, 4, 400, 10, 5.5, false, "exactly 300000 ms after the last stored one"},
        {1, 5, 401, 10, 5.5, true, "300001 ms after"},
        {0, 6, 402, 10.25, 5.5, true, "the active summation moved"},
    };
    int64_t expected = 0;
    for (const auto& s : steps) {
        clock_.Advance(s.advanceMs);
        reactive(meter_, s.sample, local(s.secondsLater), s.active, s.reactive);
        // The bool adds 1 for a stored report and 0 for a dropped one, so each check also proves
        // that earlier rows are still there.
        expected += s.stored;
        EXPECT_EQ(samples(meter_), expected) << s.why;
    }
    EXPECT_EQ(data::GetEndpointValueDouble(meter_, EndpointValueType::evtMeteringReactiveSummation), 5.5);
    EXPECT_EQ(data::GetEndpointValueDouble(meter_, EndpointValueType::evtMeteringActiveSummation), 10.25);
    // Another endpoint has a cache entry of its own.
    reactive(other_, 1, local(), 10.25, 5.5);
    EXPECT_EQ(samples(other_), 1);
}

TEST_F(MeteringTest, ApparentReportsStoreTheSmallerActivePowerAndTheirOwnColumns) {
    data::MeteringRegisterActiveApparent(meter_, 1, local(), DateTimeToDBDateTime(EncodeDateTime({2024, 3, 10, 11, 0, 0, 0})),
                                         60, 7, 9, 231, 0.5, 120, 100, 95);
    TSQLiteTable t = MeteringDatabase().GetTable("SELECT * FROM RawMeteringSamples");
    // The report gave 120 as active and 100 as apparent power; active power is stored as the
    // smaller of the two, so both columns hold 100.
    EXPECT_EQ(t.FieldAsDouble("AverageActivePower"), 100);
    EXPECT_EQ(t.FieldAsDouble("AverageApparentPower"), 100);
    EXPECT_EQ(t.FieldAsDouble("ApparentSummation"), 9);
    EXPECT_TRUE(t.FieldIsNull("ReactiveSummation"));
    // A UTC time that is given is stored as it came, not derived from the local one.
    EXPECT_EQ(FormatDBDateTime(t.FieldAsDateTime("UTCDateTime")), "2024-03-10 11:00:00");
    EXPECT_EQ(data::GetEndpointValueDouble(meter_, EndpointValueType::evtMeteringApparentSummation), 9);
    // Unchanged within the interval: dropped; the apparent summation moving stores again.
    data::MeteringRegisterActiveApparent(meter_, 2, local(60), {}, 60, 7, 9, 231, 0.5, 120, 100, 95);
    EXPECT_EQ(samples(meter_), 1);
    data::MeteringRegisterActiveApparent(meter_, 3, local(120), {}, 60, 7, 9.5, 231, 0.5, 90, 100, 95);
    EXPECT_EQ(samples(meter_), 2);
}

TEST_F(MeteringTest, AnEmptyUTCTimeIsTheLocalTimeConverted) {
    reactive(meter_, 1, local(), 1, 1);
    TSQLiteTable t = MeteringDatabase().GetTable("SELECT * FROM RawMeteringSamples");
    // The report was made with local(), which is now_ itself, so converting now_ must give the
    // stored time.
    EXPECT_EQ(FormatDBDateTime(t.FieldAsDateTime("UTCDateTime")), FormatDBDateTime(LocalToUTC(now_)));
}

TEST_F(MeteringTest, UploadBatchesHoldOneEndpointOldestFirst) {
    reactive(meter_, 1, local(0), 1, 1);
    reactive(other_, 1, local(1), 1, 1);
    // The rows now lie in the order meter 1, other 1, meter 2, 3, 4. The oldest belongs to meter_,
    // so a batch of three takes its samples 1, 2 and 3 and passes over the other meter's row.
    for (int i = 2; i <= 4; ++i) reactive(meter_, i, local(i), i, 1);
    std::vector<DB_MeteringDataRow> rows = data::MeteringGetDataRowsToUpload(3);
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& r : rows) EXPECT_EQ(r.EndpointID, meter_);
    EXPECT_LT(rows[0].MeteringSampleID, rows[1].MeteringSampleID);
    EXPECT_TRUE(rows[0].IsActiveReactive);
    // The helper reports 98, which is read back as the fraction 0.98.
    EXPECT_DOUBLE_EQ(rows[0].AverageCosPhi, 0.98);
    EXPECT_EQ(rows[0].AverageApparentPower, 0);  // NULL reads 0

    // An empty list marks nothing, and fetching a batch does not mark it either: the same rows
    // come back until their ids are reported as sent.
    data::MeteringSetDataRowsUploaded({});
    EXPECT_EQ(data::MeteringGetDataRowsToUpload(3), rows);
    std::vector<int32_t> ids;
    for (const auto& r : rows) ids.push_back(r.MeteringSampleID);
    data::MeteringSetDataRowsUploaded(ids);
    // Left are other 1 and meter 4. Although ten rows are allowed, only the older one is returned,
    // because a batch never mixes endpoints.
    rows = data::MeteringGetDataRowsToUpload(10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].EndpointID, other_);  // stored before the meter's fourth sample
    data::MeteringSetDataRowsUploaded({rows[0].MeteringSampleID});
    rows = data::MeteringGetDataRowsToUpload(10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].EndpointID, meter_);
    EXPECT_EQ(rows[0].OriginalSampleID, 4);
}

TEST_F(MeteringTest, SamplesOfGoneEndpointsAreDeletedAtTheHeadOfTheQueue) {
    // Written with plain SQL since endpoint 999 was never added, and written first so that it is
    // the oldest row. Fetching a batch must delete it and go on to the next endpoint instead of
    // returning nothing.
    MeteringDatabase().ExecSQL("INSERT INTO RawMeteringSamples (EndpointID, OriginalSampleID, LocalDateTime, UTCDateTime, "
                               "ActiveSummation) VALUES (999, 0, '2024-01-01 00:00:00', '2024-01-01 00:00:00', 1)");
    reactive(other_, 1, local(), 1, 1);
    std::vector<DB_MeteringDataRow> rows = data::MeteringGetDataRowsToUpload(10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].EndpointID, other_);
    EXPECT_EQ(samples(999), 0);
}

TEST_F(MeteringTest, ThePurgeDeletesSamplesSentAWeekAgo) {
    for (int i = 1; i <= 3; ++i) reactive(meter_, i, local(i), i, 1);
    // Sets the sent time relative to the current UTC time. A hundredth of a day is 14.4 minutes,
    // so 7.01 and 6.99 lie just either side of the week; the third sample is never marked as sent
    // and has to stay as well.
    auto markSentDaysAgo = [&](int32_t sample, double days) {
        MeteringDatabase().ExecSQL("UPDATE RawMeteringSamples SET UTCDateTimeSent = ? WHERE OriginalSampleID = ?",
                                   {TDateTime(DataNowUTC().Value - days), sample});
    };
    markSentDaysAgo(1, 7.01);
    markSentDaysAgo(2, 6.99);
    data::PurgeMeteringSamples();
    EXPECT_EQ(MeteringDatabase().GetTableInteger("SELECT COUNT(*) FROM RawMeteringSamples WHERE OriginalSampleID = 1"), 0);
    EXPECT_EQ(samples(meter_), 2);
}

TEST_F(MeteringTest, TheUploadProgramStartsOnScheduleOneRunAtATime) {
    // A stand-in upload program that notes each start and runs until told to end.
    const std::string program = root_ + "upload.sh";
    const std::string starts = root_ + "starts.txt";
    const std::string finish = root_ + "finish";
    // The run lasts until the finish file appears, so the test decides when it ends instead of
    // depending on timing.
    std::ofstream(program) << "#!/bin/sh\necho start >> '" << starts << "'\nwhile [ ! -e '" << finish
                           << "' ]; do sleep 0.05; done\n";
    chmod(program.c_str(), 0700);
    data::SetDataUploadProgram(program);
    // A file that does not exist yet yields no lines and counts as 0 starts.
    auto startCount = [&] {
        std::ifstream in(starts);
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    };
    auto waitForStarts = [&](int n) {
        eventually([&] { return startCount() >= n; });
        // Counts again after the wait, so that a start too many shows up as well as a missing one.
        return startCount();
    };

    data::ProcessMeteringTasks();  // the program has loaded
    // The wait is counted from the first call above: nothing runs after 59999 ms, and the upload
    // starts at 60000.
    clock_.Advance(59999);
    data::ProcessMeteringTasks();
    EXPECT_EQ(data::RunningDataUpload(), -1);
    clock_.Advance(1);
    data::ProcessMeteringTasks();
    pid_t first = data::RunningDataUpload();
    EXPECT_GT(first, 0);
    EXPECT_EQ(waitForStarts(1), 1);

    // Two minutes on, the first run still runs: no second one.
    clock_.Advance(120000);
    data::ProcessMeteringTasks();
    EXPECT_EQ(data::RunningDataUpload(), first);
    std::ofstream(finish) << "";
    // The process needs real time to notice the file and end, which advancing clock_ cannot bring
    // about.
    eventually([] { return data::RunningDataUpload() <= 0; });
    EXPECT_EQ(data::RunningDataUpload(), -1);
    // Must be gone before the next start; otherwise the second run would leave its loop at once
    // and might no longer be found running.
    unlink(finish.c_str());
    clock_.Advance(120000);
    data::ProcessMeteringTasks();
    EXPECT_GT(data::RunningDataUpload(), 0);
    EXPECT_EQ(waitForStarts(2), 2);
    std::ofstream(finish) << "";
}

TEST_F(MeteringTest, AHomeWithoutCloudAccountStartsNoUploadAndSaysSoOnce) {
    const std::string program = root_ + "upload.sh";
    const std::string starts = root_ + "starts.txt";
    std::ofstream(program) << "#!/bin/sh\necho start >> '" << starts << "'\n";
    chmod(program.c_str(), 0700);
    data::SetDataUploadProgram(program);
    const std::string notLinked = "Data upload: the home is not linked to a cloud account";
    // One full upload interval, including the wait for a run that may have started, so a started
    // script has written its line before the caller looks.
    auto period = [&] {
        clock_.Advance(data::UploadIntervalMs);
        data::ProcessMeteringTasks();
        eventually([] { return data::RunningDataUpload() <= 0; });
    };

    // A token of blanks counts as no token.
    WriteCloudAccessToken(" ");
    data::ProcessMeteringTasks();
    // Three intervals pass without a link, yet the message is logged only for the first.
    for (int i = 0; i < 3; ++i) period();
    EXPECT_EQ(occurrences(todaysLog(), notLinked), 1u);
    EXPECT_FALSE(FileExists(starts));

    // Being linked again lets the upload run and also rearms the message, which is why the later
    // loss of the token brings the total to 2, not 1.
    WriteCloudAccessToken("linked");
    period();
    EXPECT_TRUE(FileExists(starts));
    // A token the cloud refused is cleared: said once more.
    WriteCloudAccessToken("");
    period();
    period();
    EXPECT_EQ(occurrences(todaysLog(), notLinked), 2u);
}

TEST_F(MeteringTest, AnUploadStillRunningAtItsDeadlineIsStoppedAndTheNextOneStarts) {
    const std::string program = root_ + "hang.sh";
    // Sleeps far longer than the test takes, so the run can end only by being stopped.
    std::ofstream(program) << "#!/bin/sh\nsleep 600\n";
    chmod(program.c_str(), 0700);
    data::SetDataUploadProgram(program);
    data::ProcessMeteringTasks();
    clock_.Advance(data::FirstUploadAfterMs);
    data::ProcessMeteringTasks();
    const pid_t hung = data::RunningDataUpload();
    ASSERT_GT(hung, 0);
    // One millisecond before the deadline the same process must still run; the next millisecond
    // reaches the deadline and the call after it stops the run.
    clock_.Advance(data::UploadDeadlineMs - 1);
    data::ProcessMeteringTasks();
    EXPECT_EQ(data::RunningDataUpload(), hung);
    clock_.Advance(1);
    data::ProcessMeteringTasks();
    // Being stopped is seen only when the process has really ended, so this waits in real time
    // before the next start is tried.
    eventually([] { return data::RunningDataUpload() <= 0; });
    EXPECT_EQ(data::RunningDataUpload(), -1);
    clock_.Advance(data::UploadIntervalMs);
    data::ProcessMeteringTasks();
    EXPECT_GT(data::RunningDataUpload(), 0);
}

TEST_F(MeteringTest, TheFirstPurgeComesFiveMinutesAfterTheStart) {
    data::SetDataUploadProgram(root_ + "missing-program");
    reactive(meter_, 1, local(), 1, 1);
    // A sent time this old is long past the week, so only the wait after the start can keep the
    // row. The wait is counted from the first call below: at 299999 ms the row is still there, at
    // 300000 it is deleted.
    MeteringDatabase().ExecSQL("UPDATE RawMeteringSamples SET UTCDateTimeSent = '2000-01-01 00:00:00'");
    data::ProcessMeteringTasks();
    clock_.Advance(299999);
    data::ProcessMeteringTasks();  // a program that cannot start changes nothing
    EXPECT_EQ(samples(meter_), 1);
    clock_.Advance(1);
    data::ProcessMeteringTasks();
    EXPECT_EQ(samples(meter_), 0);
}

// A burst of register calls shares one commit of both databases; each call hears of it only once
// it is done, and a call that fails is undone alone.
class SharedCommitTest : public MeteringTest {
protected:
    void SetUp() override {
        MeteringTest::SetUp();
        // The shared commit is queued on the main loop, so making loop_ the main one lets a test
        // decide with runOnce when it happens.
        TMainLoop::setMain(&loop_);
    }
    void TearDown() override {
        // Commits what a test left open while the loop, the databases and outcomes_ still exist,
        // because the recorded callbacks write into this object.
        CommitSharedTransaction();
        TMainLoop::setMain(nullptr);
        MeteringTest::TearDown();
    }
    std::function<void(std::exception_ptr)> record(std::string name) {
        // A null exception pointer means the commit succeeded. The name is captured by copy, as
        // the callback runs after record has returned.
        return [this, name](std::exception_ptr failure) { outcomes_.push_back(name + (failure ? " failed" : " committed")); };
    }
    // What another connection finds stored.
    int64_t committedSamples(int32_t endpoint) {
        // A separate connection to the file does not see what the first one has yet to commit, so
        // this counts committed rows only.
        TSQLiteDatabase other(MeteringDatabaseFileName());
        return other.GetTableInteger("SELECT COUNT(*) FROM RawMeteringSamples WHERE EndpointID = ?", {endpoint});
    }
    std::string committedValue(int32_t endpoint) {
        TSQLiteDatabase other(MainDatabaseFileName());
        return other.GetTableString("SELECT Value FROM EndpointValues WHERE EndpointID = ? AND ValueID = ?",
                                    {endpoint, EndpointValueTypeToDB(EndpointValueType::evtMeteringActiveSummation)});
    }

    TMainLoop loop_;
    std::vector<std::string> outcomes_;
};

TEST_F(SharedCommitTest, ABurstCommitsOnceAfterItsCallsAndAFailingCallIsUndoneAlone) {
    RunInSharedTransaction([&] { data::MeteringRegisterSimpleSummationDelivered(meter_, 1); },
                           record("first"));
    // The failure goes straight to the caller, so "second" never appears among the outcomes. Its
    // stored sample is undone, while the first call's stays in the open transaction.
    EXPECT_THROW(RunInSharedTransaction(
                     [&] {
                         data::MeteringRegisterSimpleSummationDelivered(other_, 7);
                         throw Exception("failed after storing");
                     },
                     record("second")),
                 Exception);
    RunInSharedTransaction([&] { reactive(meter_, 1, local(), 2, 3); }, record("third"));
    // Nobody is told, and nothing is there for others, before the commit.
    EXPECT_TRUE(outcomes_.empty());
    EXPECT_EQ(committedSamples(meter_), 0);
    // One turn of the loop makes the commit and then tells the calls in the order they were made.
    loop_.runOnce(0);  // the commit waits behind the calls that were queued
    EXPECT_EQ(outcomes_, (std::vector<std::string>{"first committed", "third committed"}));
    EXPECT_EQ(committedSamples(meter_), 2);
    EXPECT_EQ(committedSamples(other_), 0);
    // The third call reported 2 after the first had reported 1, and the later value is the one
    // kept.
    EXPECT_EQ(committedValue(meter_), "2");
    EXPECT_EQ(committedValue(other_), "");
    // The failed call's value must be gone from what the data layer itself reads, not just from
    // the file.
    EXPECT_EQ(data::GetEndpointValueStr(other_, EndpointValueType::evtMeteringActiveSummation), "");

    // Alone in its transaction, a failing call renews no serial.
    const int32_t serial = GetEndpointValuesUpdateSerial();
    // The earlier commit ended the shared transaction, so this call opens a new one and is the
    // only one in it; once undone, it leaves nothing to announce.
    EXPECT_THROW(RunInSharedTransaction(
                     [&] {
                         data::MeteringRegisterSimpleSummationDelivered(other_, 8);
                         throw Exception("failed");
                     },
                     record("fourth")),
                 Exception);
    loop_.runOnce(0);
    EXPECT_EQ(GetEndpointValuesUpdateSerial(), serial);
}

TEST_F(SharedCommitTest, AnyOtherTransactionCommitsTheSharedOneFirst) {
    RunInSharedTransaction([&] { data::MeteringRegisterSimpleSummationDelivered(meter_, 1); },
                           record("shared"));
    // The shared work is committed and its callback told before the other call's body runs, as the
    // order of the outcomes shows.
    RunInTransaction([&] { outcomes_.push_back("other call"); });
    EXPECT_EQ(outcomes_, (std::vector<std::string>{"shared committed", "other call"}));
    EXPECT_EQ(committedSamples(meter_), 1);
    RunInSharedTransaction([&] { data::MeteringRegisterSimpleSummationDelivered(meter_, 2); },
                           record("before close"));
    // Closing the database commits the open shared transaction first, without a turn of the loop.
    CloseMeteringDatabase();
    EXPECT_EQ(outcomes_.back(), "before close committed");
    EXPECT_EQ(committedSamples(meter_), 2);
}

TEST_F(SharedCommitTest, ACommitThatFailsFailsEveryCallInIt) {
    RunInSharedTransaction([&] { data::MeteringRegisterSimpleSummationDelivered(meter_, 1); },
                           record("first"));
    RunInSharedTransaction([&] { data::MeteringRegisterSimpleSummationDelivered(other_, 2); },
                           record("second"));
    // The metering file's commit fails (as on a full disk).
    sqlite3_commit_hook(MeteringDatabase().Handle(), [](void*) { return 1; }, nullptr);
    loop_.runOnce(0);
    // Taken off again so that later commits on this connection, including those in TearDown, can
    // succeed.
    sqlite3_commit_hook(MeteringDatabase().Handle(), nullptr, nullptr);
    EXPECT_EQ(outcomes_, (std::vector<std::string>{"first failed", "second failed"}));
    EXPECT_EQ(committedSamples(meter_), 0);
    // The value lives in the main database, whose own commit was not made to fail; it is undone
    // too, so the two files stay in step.
    EXPECT_EQ(committedValue(meter_), "");
    EXPECT_EQ(data::GetEndpointValueStr(meter_, EndpointValueType::evtMeteringActiveSummation), "");
}

}  // namespace
}  // namespace nc::test
