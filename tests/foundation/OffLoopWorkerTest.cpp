/*
 * Exercises a worker that runs jobs away from the main loop's thread and delivers each job's
 * report on that thread. The tests post jobs and then turn the loop by hand, since reports arrive
 * only while it runs. They cover the order of reports, the passing on of exceptions, the limit on
 * waiting jobs, and the destruction of a worker whose job hangs in a network call.
 */
#include "foundation/OffLoopWorker.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "foundation/HTTPClient.h"
#include "platform/AbortSignal.h"
#include "platform/MainLoop.h"

namespace nc {
namespace {

// Stops after 2000 rounds, so a report that does not come fails the test instead of hanging it.
// The ASSERT leaves just this helper; the calling test goes on.
void runUntil(TMainLoop& loop, const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) loop.runOnce(5);
    ASSERT_TRUE(done());
}

TEST(OffLoopWorker, JobsRunOffTheLoopAndReportOnItInOrder) {
    TMainLoop loop;
    TOffLoopWorker worker(loop, 4);
    const auto loopThread = std::this_thread::get_id();
    std::vector<int> reported;
    // Atomic because jobs change it off the loop thread. The plain vector above needs no lock, as
    // only reports touch it, and they run on the loop thread.
    std::atomic<int> offLoop{0};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(worker.Post(
            [&, i] {
                if (std::this_thread::get_id() != loopThread) ++offLoop;
                // The exception does not escape the worker: it reaches this job's own report as an
                // exception_ptr, and the third job still runs.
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
    // The limit of 1 counts waiting jobs; the one being run is not part of it.
    TOffLoopWorker worker(loop, 1);
    std::promise<void> taken, release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(worker.Post(
        [&] {
            taken.set_value();
            released.wait();
        },
        {}));
    // Waits until the first job is really running. Were it still queued, it would take the only
    // place and the next Post would be refused.
    taken.get_future().wait();
    // The first is under way; one more waits; beyond that nothing is queued.
    EXPECT_EQ(worker.Pending(), 1u);
    EXPECT_TRUE(worker.Post([] {}, {}));
    EXPECT_FALSE(worker.Post([] {}, {}));
    // Pending counts the running job and the waiting one; the refused job left no trace.
    EXPECT_EQ(worker.Pending(), 2u);
    // The first job blocks until this point, so the count could not fall to 0 before it.
    release.set_value();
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
    // The port was left at 0 for the system to choose, so the real one has to be asked for to
    // build the URL.
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";

    TMainLoop loop;
    bool reported = false;
    auto worker = std::make_unique<TOffLoopWorker>(loop);
    worker->Post(
        [&, abort = worker->AbortSignal()] {
            THTTPClient client;
            client.Abort = abort;
            client.Get(url);
        },
        [&](std::exception_ptr) { reported = true; });
    // The peer takes the whole request and answers nothing: the job now waits for the answer.
    const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(peer, 0);
    std::string request;
    char buffer[1024];
    // A GET request ends with the blank line after its headers. Having seen it, the test knows the
    // client is past sending.
    for (ssize_t n; request.find("\r\n\r\n") == std::string::npos && (n = recv(peer, buffer, sizeof buffer, 0)) > 0;)
        request.append(buffer, size_t(n));
    ASSERT_NE(request.find("\r\n\r\n"), std::string::npos) << request;
    const auto began = std::chrono::steady_clock::now();
    // Destroys the worker while its job waits for the answer. The time limit shows that the wait
    // was broken off, not sat out.
    worker.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
    // Gives the loop a chance to run a report that was still queued; without this round the check
    // below would prove nothing.
    loop.runOnce(20);
    EXPECT_FALSE(reported);
    close(peer);
    close(listener);
}

}  // namespace
}  // namespace nc
