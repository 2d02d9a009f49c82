/*
 * Drives the server's main form by calling its timer handlers directly, with the fixture's
 * settable now_ deciding what time it is. One test points the form at a shell script that notes
 * each run, then checks the log clean-up, the run and the next backup time. The other compares
 * pictures of a clock label before and after the minute changes. Each test sets now_ first and
 * then calls the handler, since the handlers act on the time they find.
 */
#include "dbserver/MainForm.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "DataLayerFixture.h"
#include "dbserver/data/Plans.h"
#include "foundation/ServerProcs.h"
#include "platform/MainLoop.h"
#include "tests/support/Eventually.h"

namespace nc::test {
namespace {

class MainFormTest : public DataLayerTest {
protected:
    void SetUp() override {
        // Cleared before the base SetUp runs, so the flag already has its value there; the form is
        // built afterwards with the seams.
        ownsLayer_ = false;
        DataLayerTest::SetUp();
        form_ = std::make_unique<TMainForm>(loop_, seams());
        calls_ = root_ + "backup-calls";
        std::string program = root_ + "NCCloudBackup";
        // The script appends "run" plus any arguments, so a line of exactly "run" also shows that
        // the program was started without arguments.
        ASSERT_TRUE(WriteAnsiToFile(program, "#!/bin/sh\necho run \"$@\" >> " + calls_ + "\n"));
        chmod(program.c_str(), 0755);
        form_->SetCloudBackupProgram(program);
    }
    void TearDown() override {
        CloseDatabase();
        CloseMeteringDatabase();
        form_.reset();
        DataLayerTest::TearDown();
    }

    // What the backup program recorded once count runs have ended.
    std::string backupCalls(size_t count) {
        std::string text;
        // The program runs in a process of its own, so the file is reread until enough lines are
        // there. If they never come, the text found so far is returned and the caller's comparison
        // shows it.
        test::eventually([&] {
            ReadFileAnsi(calls_, text);
            return size_t(std::count(text.begin(), text.end(), '\n')) >= count;
        });
        return text;
    }

    std::string calls_;
    TMainLoop loop_;
    std::unique_ptr<TMainForm> form_;
};

TEST_F(MainFormTest, TheCloudBackupRunsWhenDueAndSchedulesTheNextForTomorrowNight) {
    now_ = EncodeDateTime({2024, 3, 10, 12, 0, 0, 0});  // local time of the data clock's zone
    const double today = DateOf(DataNowLocal()).Value;
    const int retention = ReadLogRetentionDays();
    ASSERT_TRUE(ForceDirectoryPath(dataDir_ + "Logs"));
    // Every log file before the retention window goes, however old; the window's first day stays.
    ASSERT_TRUE(WriteAnsiToFile(GetLogFileNameOf(EncodeDate(2003, 7, 1)), "line\r\n"));
    // With a retention of 30 days this writes files aged 41 down to 30 days; only the one aged 30
    // may survive.
    for (int day = retention + 11; day >= retention; --day)
        ASSERT_TRUE(WriteAnsiToFile(GetLogFileNameOf(TDateTime(today - day)), "line\r\n"));

    form_->tmrCloudBackupTimer();  // NextBackup not set yet: long past
    EXPECT_EQ(backupCalls(1), "run\n");
    const double next = ReadNextCloudBackup().Value;
    EXPECT_GE(next, today + 1);
    // 5.1 / 24 of a day is 5 hours 6 minutes, so the next run falls between midnight and 05:06
    // tomorrow.
    EXPECT_LT(next, today + 1 + 5.1 / 24);
    for (int day = retention + 11; day >= retention; --day)
        EXPECT_EQ(FileExists(GetLogFileNameOf(TDateTime(today - day))), day == retention) << day;
    EXPECT_FALSE(FileExists(GetLogFileNameOf(EncodeDate(2003, 7, 1))));

    form_->tmrCloudBackupTimer();  // not due before tomorrow night
    EXPECT_EQ(ReadNextCloudBackup().Value, next);
    // Taking off the offset between local time and now_ makes DataNowLocal() read one hour past
    // the scheduled time.
    now_ = TDateTime(next + 1.0 / 24 - (DataNowLocal().Value - now_.Value));
    form_->tmrCloudBackupTimer();
    EXPECT_EQ(backupCalls(2), "run\nrun\n");
    EXPECT_GE(ReadNextCloudBackup().Value, today + 2);
}

TEST_F(MainFormTest, ClockLabelsAreRedrawnWhenTheMinuteChanges) {
    now_ = EncodeDateTime({2024, 3, 10, 12, 0, 30, 0});
    DB_Plan plan;
    plan.Description = "Hall";
    plan.Width = 800;
    plan.Height = 600;
    DB_PlanObject clock;
    clock.PlanID = data::StorePlan(plan);
    clock.ObjectType = PlanObjectType::otDateTimeLabel;
    clock.Width = 80;
    clock.Height = 20;
    clock.Font = {"Tahoma", 10, {}, 0x0000FF};
    // The format shows no seconds, so the drawn text can differ only from one minute to the next.
    clock.Parameters = {{"DateTimeFormat", "hh:nn"}};
    const int32_t id = data::StorePlanObject(clock);
    std::string extension;
    auto picture = [&] { return data::GetPlanObjectImage(id, PlanObjectImageType::oitMouseOut, extension); };
    form_->tmrVirtualMeteringTimer();
    const std::vector<uint8_t> noon = picture();
    // Times count in days, hence 86400: this step goes from 12:00:30 to 12:00:50.
    now_ = TDateTime(now_.Value + 20.0 / 86400);  // the same minute
    form_->tmrVirtualMeteringTimer();
    EXPECT_EQ(picture(), noon);
    now_ = TDateTime(now_.Value + 20.0 / 86400);  // 12:01:10
    form_->tmrVirtualMeteringTimer();
    EXPECT_NE(picture(), noon);
}

}  // namespace
}  // namespace nc::test
