// The store of the last transaction sent runs behind the uploads: writes that fall behind are
// joined into one of the latest ID, a flush waits for it, and a failed write is reported.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "dataupload/TransactionProgress.h"
#include "platform/Exception.h"
#include "tests/support/JsonTestSupport.h"

namespace nc {
namespace {

// A writer that records the IDs and holds each write until the test lets it go.
struct THeldWriter {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int32_t> written;
    int started = 0, released = 0;
    int failAt = 0;

    TTransactionProgress::TWriter writer() {
        return [this](int32_t id) {
            std::unique_lock l(lock);
            int mine = ++started;
            changed.notify_all();
            changed.wait(l, [&] { return released >= mine; });
            if (id == failAt) throw EOSError("disk full");
            written.push_back(id);
        };
    }
    void waitStarted(int n) {
        std::unique_lock l(lock);
        changed.wait(l, [&] { return started >= n; });
    }
    void release(int n = 1000) {
        std::lock_guard l(lock);
        released += n;
        changed.notify_all();
    }
};

TEST(TransactionProgress, WritesThatFallBehindAreJoinedIntoTheLatest) {
    THeldWriter w;
    TTransactionProgress progress(w.writer());
    progress.Sent(1);
    w.waitStarted(1);  // 1 is being written
    for (int32_t id = 2; id <= 5; ++id) progress.Sent(id);
    w.release();
    progress.Flush();
    EXPECT_EQ(w.written, (std::vector<int32_t>{1, 5}));
    progress.Sent(6);
    progress.Flush();
    EXPECT_EQ(w.written.back(), 6);
}

TEST(TransactionProgress, TheLatestIsStoredWhenTheRunEnds) {
    THeldWriter w;
    {
        TTransactionProgress progress(w.writer());
        progress.Sent(1);
        w.waitStarted(1);
        progress.Sent(2);
        w.release();
    }
    EXPECT_EQ(w.written, (std::vector<int32_t>{1, 2}));
}

TEST(TransactionProgress, AFailedWriteIsReported) {
    THeldWriter w;
    w.failAt = 1;
    w.release();
    TTransactionProgress progress(w.writer());
    progress.Sent(1);
    EXPECT_EQ(test::errorOf([&] { progress.Flush(); }), "disk full");
    EXPECT_THROW(progress.Sent(2), EOSError);
    EXPECT_TRUE(w.written.empty());
}

}  // namespace
}  // namespace nc
