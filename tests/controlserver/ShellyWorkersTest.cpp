// The Shelly worker pool: one call at a time per device in arrival order, other devices meanwhile,
// a share of the workers for look-ups, and results back on the owner's loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "controlserver/shelly/ShellyWorkers.h"
#include "platform/AbortSignal.h"
#include "platform/HttpTransport.h"
#include "tests/foundation/PeerProcess.h"
#include "tests/support/Eventually.h"

namespace nc {
namespace {

using namespace std::chrono_literals;

struct NoFetcher final : IShellyFetcher {
    TShellyReply Get(const std::string&, int64_t, const std::shared_ptr<TAbortSignal>&) override { return {}; }
};

// Jobs that run until the test opens their gate, and what happened in which order.
struct Journal {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::set<std::string> open;
    bool all = false;

    void add(const std::string& e) {
        std::lock_guard g(lock);
        events.push_back(e);
        changed.notify_all();
    }
    void release(const std::string& name) {
        std::lock_guard g(lock);
        open.insert(name);
        changed.notify_all();
    }
    void releaseAll() {
        std::lock_guard g(lock);
        all = true;
        changed.notify_all();
    }
    void wait(const std::string& name) {
        std::unique_lock g(lock);
        changed.wait(g, [&] { return all || open.count(name) > 0; });
    }
    bool has(const std::string& e) {
        std::unique_lock g(lock);
        return changed.wait_for(g, 5s, [&] { return std::find(events.begin(), events.end(), e) != events.end(); });
    }
    bool lacks(const std::string& e) {
        std::lock_guard g(lock);
        return std::find(events.begin(), events.end(), e) == events.end();
    }
};

class ShellyWorkersTest : public ::testing::Test {
protected:
    void SetUp() override {
        thread_ = std::jthread([this] { loop_.run(); });
        // Until the loop runs there, this thread is its own: invoke would run the work here, beside it.
        ASSERT_TRUE(test::eventually([this] { return !loop_.isLoopThread(); }));
        loop_.invoke([this] {
            TShellyWorkers::TLimits limits;
            limits.Threads = 4;
            limits.PerKey = 3;
            pool_ = std::make_unique<TShellyWorkers>(loop_, clock_, limits,
                                                     [](auto) { return std::make_unique<NoFetcher>(); });
        });
    }
    void TearDown() override {
        journal_.releaseAll();
        loop_.invoke([this] { pool_->Stop(); });
        loop_.quit();
        thread_.join();
    }
    bool post(const std::string& key, const std::string& name, TShellyJobKind kind = TShellyJobKind::Command) {
        TShellyJob job;
        job.Key = key;
        job.Kind = kind;
        job.Run = [this, name](IShellyFetcher&) {
            journal_.add("start " + name);
            journal_.wait(name);
            journal_.add("end " + name);
        };
        job.Done = [this, name](bool ran) {
            EXPECT_TRUE(loop_.isLoopThread());
            journal_.add((ran ? "done " : "dropped ") + name);
        };
        return loop_.invoke([&] { return pool_->Post(std::move(job)); });
    }

    TManualClock clock_{0};
    TMainLoop loop_{clock_};
    Journal journal_;
    std::unique_ptr<TShellyWorkers> pool_;
    std::jthread thread_;
};

TEST_F(ShellyWorkersTest, OneDevicesCallsRunOneAtATimeInOrderWhileOthersGoOn) {
    ASSERT_TRUE(post("A", "a1"));
    ASSERT_TRUE(post("A", "a2"));
    ASSERT_TRUE(post("A", "a3"));
    ASSERT_TRUE(post("B", "b1"));
    ASSERT_TRUE(journal_.has("start a1"));
    ASSERT_TRUE(journal_.has("start b1"));
    journal_.release("b1");
    ASSERT_TRUE(journal_.has("done b1"));
    EXPECT_TRUE(journal_.lacks("start a2"));
    journal_.release("a2");  // opened early: it still waits for a1
    journal_.release("a3");
    journal_.release("a1");
    ASSERT_TRUE(journal_.has("done a3"));
    std::vector<std::string> a;
    std::lock_guard g(journal_.lock);
    for (const auto& e : journal_.events)
        if (e.find(" a") != std::string::npos && !e.starts_with("done")) a.push_back(e);
    EXPECT_EQ(a, (std::vector<std::string>{"start a1", "end a1", "start a2", "end a2", "start a3", "end a3"}));
}

TEST_F(ShellyWorkersTest, LookupsHaveAShareOfTheWorkersAndQueuesHaveBounds) {
    // Four workers: one for look-ups at a time, the others for commands.
    ASSERT_TRUE(post("host 1", "l1", TShellyJobKind::Lookup));
    ASSERT_TRUE(post("host 2", "l2", TShellyJobKind::Lookup));
    ASSERT_TRUE(post("A", "a1"));
    ASSERT_TRUE(journal_.has("start l1"));
    ASSERT_TRUE(journal_.has("start a1"));
    EXPECT_TRUE(journal_.lacks("start l2"));
    journal_.release("l1");
    ASSERT_TRUE(journal_.has("start l2"));

    // Three waiting per key.
    ASSERT_TRUE(post("A", "a2"));
    ASSERT_TRUE(post("A", "a3"));
    ASSERT_TRUE(post("A", "a4"));
    EXPECT_FALSE(post("A", "a5"));
}

TEST_F(ShellyWorkersTest, JobsNotStartedInTimeAreDroppedUnrun) {
    ASSERT_TRUE(post("A", "a1"));
    ASSERT_TRUE(journal_.has("start a1"));
    TShellyJob late;
    late.Key = "A";
    late.StartBy = 1000;
    late.Run = [this](IShellyFetcher&) { journal_.add("start late"); };
    late.Done = [this](bool ran) { journal_.add(ran ? "done late" : "dropped late"); };
    ASSERT_TRUE(loop_.invoke([&] { return pool_->Post(std::move(late)); }));
    clock_.Advance(1001);
    ASSERT_TRUE(journal_.has("dropped late"));
    journal_.release("a1");
    ASSERT_TRUE(journal_.has("done a1"));
    EXPECT_TRUE(journal_.lacks("start late"));
}

class ShellyHttpFetcher : public test::TSharedPeer<test::THttpPeer> {};

// The workers' HTTP calls against Python's http.server: the status and body as they came, a
// body beyond 64 KiB refused, and the whole call ended by its time limit however slowly the
// answer keeps coming.
TEST_F(ShellyHttpFetcher, StatusBodyAndLimits) {
    auto abort = std::make_shared<TAbortSignal>();
    const auto fetcher = MakeHttpShellyFetcher(abort);
    const TShellyReply ok = fetcher->Get(url("/big/65536"), 5000);
    EXPECT_EQ(ok.StatusCode, 200);
    EXPECT_EQ(ok.Data, std::string(65536, 'x'));
    const TShellyReply missing = fetcher->Get(url("/status/404"), 5000);
    EXPECT_EQ(missing.StatusCode, 404);
    EXPECT_EQ(missing.Data, "body 404");
    const TShellyReply big = fetcher->Get(url("/big/65537"), 5000);
    EXPECT_EQ(big.StatusCode, 0);
    EXPECT_EQ(big.Data, "The response is larger than 65536 bytes");
    const auto began = std::chrono::steady_clock::now();
    const TShellyReply slow = fetcher->Get(url("/drip"), 300);
    EXPECT_EQ(slow.StatusCode, 0);
    EXPECT_EQ(slow.Data, WinHttpErrorMessage(whTimeout));
    EXPECT_LT(std::chrono::steady_clock::now() - began, 900ms);
    abort->Fire();
    EXPECT_EQ(fetcher->Get(url("/big/1"), 5000).Data, WinHttpErrorMessage(whOperationCancelled));
}

}  // namespace
}  // namespace nc
