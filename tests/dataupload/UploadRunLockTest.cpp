// One run at a time: a second holder is refused at once, or waits until the first lets go or its
// limit passes. Two opens of the file stand for two programs: flock locks belong to the open file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "dataupload/UploadRunLock.h"
#include "foundation/ProgramEnvironment.h"
#include "tests/support/Eventually.h"

namespace nc {
namespace {

class UploadRunLock : public ::testing::Test {
protected:
    std::string path_ = GetTempDir() + "DataUpload-" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".lock";
    void TearDown() override { unlink(path_.c_str()); }
};

TEST_F(UploadRunLock, ASecondRunIsRefusedWhileTheFirstHoldsIt) {
    TUploadRunLock first(path_), second(path_);
    ASSERT_TRUE(first.TryAcquire());
    EXPECT_FALSE(second.TryAcquire());
    first.Release();
    EXPECT_TRUE(second.TryAcquire());
    struct stat st{};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(UploadRunLock, AWaitingRunGivesUpAtItsLimit) {
    TUploadRunLock first(path_), second(path_);
    ASSERT_TRUE(first.TryAcquire());
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(second.Acquire(300));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    // The timer and handler it borrowed are put back.
    itimerval timer{};
    getitimer(ITIMER_REAL, &timer);
    EXPECT_EQ(timer.it_value.tv_sec + timer.it_value.tv_usec, 0);
    struct sigaction action{};
    sigaction(SIGALRM, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_DFL);
}

TEST_F(UploadRunLock, AWaitingRunGoesOnWhenTheFirstEnds) {
    TUploadRunLock first(path_), second(path_);
    ASSERT_TRUE(first.TryAcquire());
    // The first ends while the second waits for it in flock.
    const pid_t waiter = gettid();
    std::jthread ending([&] {
        EXPECT_TRUE(test::eventually([&] { return test::blockedIn(waiter, {SYS_flock}); }));
        first.Release();
    });
    EXPECT_TRUE(second.Acquire(60000));
}

}  // namespace
}  // namespace nc
