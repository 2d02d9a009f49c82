#include "foundation/OffLoopWorker.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/HTTPClient.h"
#include "platform/AbortSignal.h"
#include "platform/MainLoop.h"

namespace nc {
namespace {

void runUntil(TMainLoop& loop, const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) loop.runOnce(5);
    ASSERT_TRUE(done());
}

TEST(OffLoopWorker, JobsRunOffTheLoopAndReportOnItInOrder) {
    TMainLoop loop;
    TOffLoopWorker worker(loop, 4);
    const auto loopThread = std::this_thread::get_id();
    std::vector<int> reported;
    std::atomic<int> offLoop{0};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(worker.Post(
            [&, i] {
                if (std::this_thread::get_id() != loopThread) ++offLoop;
                if (i == 1) throw Exception("second failed");
            },
            [&, i](std::exception_ptr failure) {
                EXPECT_TRUE(loop.isLoopThread());
                EXPECT_EQ(failure != nullptr, i == 1);
                reported.push_back(i);
            }));
    runUntil(loop, [&] { return reported.size() == 3; });
    EXPECT_EQ(reported, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(offLoop, 3);
    EXPECT_EQ(worker.Pending(), 0u);
}

TEST(OffLoopWorker, QueueIsBounded) {
    TMainLoop loop;
    TOffLoopWorker worker(loop, 1);
    std::atomic<bool> release{false};
    ASSERT_TRUE(worker.Post([&] { while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1)); }, {}));
    // The first is taken or waiting; one more waits; beyond that nothing is queued.
    while (worker.Pending() != 1u || !worker.Post([] {}, {})) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(worker.Post([] {}, {}));
    release = true;
    runUntil(loop, [&] { return worker.Pending() == 0; });
}

// A job that waits on a peer that never answers ends at once when its owner goes.
TEST(OffLoopWorker, DestructionEndsAHangingCallAndDropsItsReport) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";

    TMainLoop loop;
    bool reported = false;
    std::atomic<bool> started{false};
    auto worker = std::make_unique<TOffLoopWorker>(loop);
    worker->Post(
        [&, abort = worker->AbortSignal()] {
            THTTPClient client;
            client.Abort = abort;
            started = true;
            client.Get(url);
        },
        [&](std::exception_ptr) { reported = true; });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto began = std::chrono::steady_clock::now();
    worker.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
    loop.runOnce(20);
    EXPECT_FALSE(reported);
    close(listener);
}

}  // namespace
}  // namespace nc
