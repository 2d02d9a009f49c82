// The work queue: order and exclusion within a key, keys in parallel, its bounds, urgent work,
// start limits, the stop, and results on the owner's loop.
#include "foundation/WorkQueue.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/HTTPClient.h"
#include "platform/AbortSignal.h"
#include "platform/Exception.h"
#include "tests/foundation/LoopbackPeer.h"
#include "tests/support/Eventually.h"

namespace nc {
namespace {

using test::eventually;

// Jobs that hold their worker until the test opens the gate, and what ran in which order.
struct TTrace {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int holding = 0;
    std::vector<std::string> ran;

    std::function<void()> Job(std::string name) {
        return [this, name] {
            std::lock_guard l(lock);
            ran.push_back(name);
        };
    }
    std::function<void()> Hold() {
        return [this] {
            std::unique_lock l(lock);
            ++holding;
            changed.notify_all();
            changed.wait(l, [this] { return open; });
            --holding;
        };
    }
    bool WaitHolding(int n) {
        std::unique_lock l(lock);
        return changed.wait_for(l, std::chrono::seconds(20), [&] { return holding >= n; });
    }
    void Open() {
        std::lock_guard l(lock);
        open = true;
        changed.notify_all();
    }
    std::vector<std::string> Ran() {
        std::lock_guard l(lock);
        return ran;
    }
};

bool runUntil(TMainLoop& loop, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < end) loop.runOnce(5);
    return done();
}

TEST(WorkQueue, AKeysJobsRunInOrderOneAtATimeWhileOtherKeysRunBesideThem) {
    TWorkQueue queue({.Threads = 4, .PerKey = 100});
    std::mutex lock;
    std::vector<int> order;
    std::atomic<int> inside{0}, most{0};
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(queue.Post({.Key = "a", .Run = [&, i] {
                                    const int now = ++inside;
                                    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
                                    }
                                    {
                                        std::lock_guard l(lock);
                                        order.push_back(i);
                                    }
                                    std::this_thread::yield();
                                    --inside;
                                }}));
    // Two jobs of other keys that each wait for the other to have started: they only end when
    // they run at the same time.
    std::mutex meet;
    std::condition_variable met;
    int arrived = 0;
    std::atomic<int> together{0};
    for (const char* key : {"x", "y"})
        ASSERT_TRUE(queue.Post({.Key = key, .Run = [&] {
                                    std::unique_lock l(meet);
                                    ++arrived;
                                    met.notify_all();
                                    if (met.wait_for(l, std::chrono::seconds(20), [&] { return arrived == 2; })) ++together;
                                }}));
    ASSERT_TRUE(queue.WaitIdle(30000));
    EXPECT_EQ(together.load(), 2);
    EXPECT_EQ(most.load(), 1);
    std::vector<int> expected(60);
    for (int i = 0; i < 60; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
}

// A key whose job hangs holds one worker: another key gets through all its work on the other,
// one job at a time, and the hanging key's next job waits its turn.
TEST(WorkQueue, AHangingKeyHoldsOnlyItsWorker) {
    TTrace trace;
    TWorkQueue queue({.Threads = 2});
    ASSERT_TRUE(queue.Post({.Key = "hanging", .Run = trace.Hold()}));
    ASSERT_TRUE(queue.Post({.Key = "hanging", .Run = trace.Job("after")}));
    std::atomic<int> inside{0}, most{0}, ran{0};
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(queue.Post({.Key = "busy", .Run = [&] {
                                    const int now = ++inside;
                                    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
                                    }
                                    --inside;
                                    ++ran;
                                }}));
    ASSERT_TRUE(eventually([&] { return ran.load() == 50; }));
    EXPECT_EQ(most.load(), 1);
    EXPECT_TRUE(trace.Ran().empty());
    EXPECT_EQ(queue.Waiting("hanging"), 1u);
    trace.Open();
    ASSERT_TRUE(queue.WaitIdle(20000));
    EXPECT_EQ(trace.Ran(), (std::vector<std::string>{"after"}));
}

// What each bound refuses while the one worker is held; room comes back as jobs end.
TEST(WorkQueue, BoundsPerKeyPerShareAndInAllRefuseWork) {
    TTrace trace;
    std::atomic<int> rooms{0};
    TWorkQueue queue({.Threads = 1, .PerKey = 2, .Total = 5, .Shares = {{.Running = 1, .Waiting = 1}},
                      .OnRoom = [&] { ++rooms; }});
    ASSERT_TRUE(queue.Post({.Key = "hold", .Run = trace.Hold()}));
    ASSERT_TRUE(trace.WaitHolding(1));
    struct TCase {
        const char* key;
        size_t share;
        bool accepted;
    } cases[] = {
        {"a", 0, true}, {"a", 0, true}, {"a", 0, false},  // per key
        {"s1", 1, true}, {"s2", 1, false},                // the share's waiting jobs
        {"b", 0, true}, {"c", 0, false},                  // in all: one running, four waiting
    };
    for (const TCase& c : cases)
        EXPECT_EQ(queue.Post({.Key = c.key, .Share = c.share, .Run = trace.Job(c.key)}), c.accepted) << c.key;
    EXPECT_TRUE(queue.AllPlacesTaken());
    EXPECT_EQ(queue.Waiting(), 4u);
    EXPECT_EQ(queue.Waiting("a"), 2u);
    trace.Open();
    ASSERT_TRUE(queue.WaitIdle(20000));
    EXPECT_EQ(trace.Ran(), (std::vector<std::string>{"a", "s1", "b", "a"}));
    EXPECT_EQ(rooms.load(), 1);
    EXPECT_TRUE(queue.Post({.Key = "c", .Run = trace.Job("c")}));
}

// A share's running limit holds however many workers are free; other work takes the rest.
TEST(WorkQueue, AShareRunsNoMoreJobsAtOnceThanItsLimit) {
    TTrace trace;
    TWorkQueue queue({.Threads = 3, .Shares = {{.Running = 1, .Waiting = 8}}});
    ASSERT_TRUE(queue.Post({.Key = "s1", .Share = 1, .Run = trace.Hold()}));
    ASSERT_TRUE(queue.Post({.Key = "s2", .Share = 1, .Run = trace.Hold()}));
    ASSERT_TRUE(queue.Post({.Key = "plain", .Run = trace.Hold()}));
    ASSERT_TRUE(trace.WaitHolding(2));
    EXPECT_FALSE(eventually([&] { return queue.Running() > 2; }, std::chrono::milliseconds(100)));
    EXPECT_EQ(queue.Running(), 2u);
    EXPECT_EQ(queue.Waiting(), 1u);
    trace.Open();
    ASSERT_TRUE(queue.WaitIdle(20000));
}

// Work its share keeps waiting wakes no worker and starts none: the worker whose job of the
// share ends takes it, one after the other.
TEST(WorkQueue, WorkItsShareKeepsWaitingStartsNoWorker) {
    TTrace trace;
    TWorkQueue queue({.Threads = 4, .Shares = {{.Running = 1, .Waiting = 8}}, .OnDemand = true});
    ASSERT_TRUE(queue.Post({.Key = "held", .Share = 1, .Run = trace.Hold()}));
    ASSERT_TRUE(trace.WaitHolding(1));
    for (const char* key : {"a", "b", "c"}) ASSERT_TRUE(queue.Post({.Key = key, .Share = 1, .Run = trace.Job(key)}));
    EXPECT_EQ(queue.Started(), 1u);
    EXPECT_EQ(queue.Waiting(), 3u);
    trace.Open();
    ASSERT_TRUE(queue.WaitIdle(20000));
    EXPECT_EQ(trace.Ran(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(queue.Started(), 1u);
    // Work outside the share still gets a worker of its own beside a held one.
    TTrace again;
    ASSERT_TRUE(queue.Post({.Key = "held", .Share = 1, .Run = again.Hold()}));
    ASSERT_TRUE(again.WaitHolding(1));
    ASSERT_TRUE(queue.Post({.Key = "plain", .Run = again.Job("plain")}));
    ASSERT_TRUE(eventually([&] { return again.Ran().size() == 1; }));
    EXPECT_EQ(queue.Started(), 2u);
    again.Open();
    ASSERT_TRUE(queue.WaitIdle(20000));
}

// Seeded runs of jobs posted from several threads at once, in bursts onto a busy or an idle queue,
// of many keys, two shares of kind and none, two owners (named shares), some urgent, against what
// the queue promises: every job runs once and nothing stalls (a wake saved must never be a wake
// lost), one key's plain jobs in the order posted and never two at a time, and no share above its
// limit.
TEST(WorkQueue, JobsPostedTogetherFromManyThreadsKeepEveryPromise) {
    constexpr int Posters = 4, PerPoster = 500, Keys = 12;
    constexpr size_t Limits[] = {1, 2};
    constexpr size_t OwnerLimit = 2;
    // Roomy, or so tight that most jobs wait for room: either way none is refused.
    for (bool tight : {false, true})
    for (uint32_t seed : {7u, 29u, 4242u}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + (tight ? ", tight" : ""));
        TWorkQueue queue({.Threads = 4,
                          .PerKey = tight ? 4u : size_t(Posters * PerPoster),
                          .Total = tight ? 16u : size_t(Posters * PerPoster),
                          .MaxWaitingForRoom = Posters * PerPoster,
                          .Shares = {{.Running = Limits[0], .Waiting = 4096}, {.Running = Limits[1], .Waiting = 4096}},
                          .NamedShare = {.Running = OwnerLimit, .Waiting = 4096, .Held = tight ? 6u : 0u},
                          .OnDemand = true});
        std::mutex lock;
        std::vector<std::vector<int>> order(Keys);  // per key, the plain jobs' numbers as they ran
        std::vector<std::atomic<int>> inKey(Keys);
        std::atomic<int> inShare[2] = {0, 0};
        std::atomic<int> worstShare[2] = {0, 0};
        std::atomic<int> inOwner[2] = {0, 0};
        std::atomic<int> worstOwner{0};
        std::atomic<int> ran{0}, overlaps{0};
        std::vector<std::jthread> posters;
        for (int p = 0; p < Posters; ++p)
            posters.emplace_back([&, p] {
                std::mt19937 random(seed * 31 + uint32_t(p));
                for (int n = 0; n < PerPoster; ++n) {
                    const int key = int(random() % Keys);
                    // A key keeps one share, as a caller's keys do.
                    const size_t share = size_t(key % 3);
                    const bool urgent = random() % 8 == 0;
                    const int number = p * PerPoster + n;
                    const bool spin = random() % 4 == 0;
                    // And one owner, as a client's keys have; every fourth key none.
                    const int owner = key % 4 == 3 ? -1 : key % 2;
                    // Half the urgent ones the owner's own, which no other job's load holds back.
                    const bool privileged = urgent && number % 2 == 0;
                    TWork work{.Key = "k" + std::to_string(key), .Urgent = urgent, .Share = share,
                               .ShareName = owner < 0 ? "" : "o" + std::to_string(owner), .Privileged = privileged,
                               .WaitForRoom = tight};
                    work.Run = [&, key, share, owner, urgent, number, spin] {
                        if (inKey[key].fetch_add(1) != 0) ++overlaps;
                        if (owner >= 0) {
                            const int now = inOwner[owner].fetch_add(1) + 1;
                            for (int seen = worstOwner; now > seen;)
                                if (worstOwner.compare_exchange_weak(seen, now)) break;
                        }
                        if (share) {
                            const int now = inShare[share - 1].fetch_add(1) + 1;
                            for (int seen = worstShare[share - 1]; now > seen;)
                                if (worstShare[share - 1].compare_exchange_weak(seen, now)) break;
                        }
                        if (!urgent) {
                            std::lock_guard l(lock);
                            order[key].push_back(number);
                        }
                        if (spin) std::this_thread::yield();
                        if (share) --inShare[share - 1];
                        if (owner >= 0) --inOwner[owner];
                        --inKey[key];
                        ++ran;
                    };
                    ASSERT_TRUE(queue.Post(std::move(work)));
                    // Now and then every worker goes idle before the next job comes.
                    if (random() % 32 == 0) {
                        ASSERT_TRUE(queue.WaitIdle(20000)) << "a job was left waiting";
                    }
                }
            });
        posters.clear();
        ASSERT_TRUE(queue.WaitIdle(20000)) << "waiting " << queue.Waiting() << ", running " << queue.Running();
        EXPECT_EQ(ran.load(), Posters * PerPoster);
        EXPECT_EQ(overlaps.load(), 0);
        for (int s = 0; s < 2; ++s) EXPECT_LE(size_t(worstShare[s].load()), Limits[s]);
        EXPECT_LE(size_t(worstOwner.load()), OwnerLimit);
        // One poster's plain jobs of a key ran in the order it posted them.
        for (int key = 0; key < Keys; ++key)
            for (int p = 0; p < Posters; ++p) {
                std::vector<int> mine;
                for (int number : order[key])
                    if (number / PerPoster == p) mine.push_back(number);
                EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end())) << "key " << key << ", poster " << p;
            }
    }
}

TEST(WorkQueue, UrgentJobsGoBeforeTheirKeysOtherWorkAndTheirKeyBeforeOtherKeys) {
    TTrace trace;
    TWorkQueue queue({.Threads = 1});
    ASSERT_TRUE(queue.Post({.Key = "hold", .Run = trace.Hold()}));
    ASSERT_TRUE(trace.WaitHolding(1));
    queue.Post({.Key = "a", .Run = trace.Job("a1")});
    queue.Post({.Key = "a", .Run = trace.Job("a2")});
    queue.Post({.Key = "b", .Run = trace.Job("b1")});
    queue.Post({.Key = "c", .Run = trace.Job("c1")});
    queue.Post({.Key = "c", .Urgent = true, .Run = trace.Job("c!")});
    queue.Post({.Key = "d", .Urgent = true, .Run = trace.Job("d!")});
    queue.Post({.Run = trace.Job("loose")});
    trace.Open();
    ASSERT_TRUE(queue.WaitIdle(20000));
    // The urgent ones first, in the order they came; then one job a turn of each key, a key going
    // to the back of the line after each.
    EXPECT_EQ(trace.Ran(), (std::vector<std::string>{"c!", "d!", "a1", "b1", "loose", "c1", "a2"}));
}

// A job still waiting at its limit hears so at once, though the only worker hangs; one that
// makes it in time runs.
TEST(WorkQueue, AJobNotStartedByItsLimitIsAnsweredUnrunOnTheLoop) {
    TManualClock clock(1000);
    TMainLoop loop(clock);
    TTrace trace;
    TWorkQueue queue({.Threads = 1}, &loop, clock);
    ASSERT_TRUE(queue.Post({.Key = "hold", .Run = trace.Hold()}));
    ASSERT_TRUE(trace.WaitHolding(1));
    std::vector<std::string> heard;
    auto done = [&](std::string name) {
        return [&, name](const TWorkResult& r) {
            EXPECT_TRUE(loop.isLoopThread());
            heard.push_back(name + (r.Ran ? " ran" : " late"));
        };
    };
    ASSERT_TRUE(queue.Post({.Key = "hold", .StartBy = 2000, .Run = trace.Job("soon"), .Done = done("soon")}));
    ASSERT_TRUE(queue.Post({.Key = "b", .StartBy = 9000, .Run = trace.Job("later"), .Done = done("later")}));
    loop.advance(1000);
    EXPECT_TRUE(heard.empty());
    loop.advance(200);
    EXPECT_EQ(heard, (std::vector<std::string>{"soon late"}));
    EXPECT_EQ(queue.Waiting(), 1u);
    trace.Open();
    ASSERT_TRUE(runUntil(loop, [&] { return heard.size() == 2; }));
    EXPECT_EQ(heard.back(), "later ran");
    EXPECT_EQ(trace.Ran(), (std::vector<std::string>{"later"}));
}

TEST(WorkQueue, ResultsComeBackOnTheLoopWithWhatRunRaised) {
    TMainLoop loop;
    TWorkQueue queue({.Threads = 2, .DonePerTurn = 2}, &loop);
    std::vector<std::string> heard;
    std::atomic<int> offLoop{0};
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(queue.Post({.Key = "k",
                                .Run = [&, i] {
                                    if (!loop.isLoopThread()) ++offLoop;
                                    if (i == 3) throw Exception("fourth failed");
                                },
                                .Done = [&, i](const TWorkResult& r) {
                                    EXPECT_TRUE(loop.isLoopThread());
                                    std::string failure;
                                    try {
                                        if (r.Failure) std::rethrow_exception(r.Failure);
                                    } catch (const std::exception& e) {
                                        failure = std::string(": ") + e.what();
                                    }
                                    heard.push_back(std::to_string(i) + failure);
                                }}));
    ASSERT_TRUE(queue.WaitIdle(20000));
    EXPECT_EQ(queue.Unfinished(), 5u);  // until their Done has run
    ASSERT_TRUE(runUntil(loop, [&] { return heard.size() == 5; }));
    EXPECT_EQ(heard, (std::vector<std::string>{"0", "1", "2", "3: fourth failed", "4"}));
    EXPECT_EQ(offLoop.load(), 5);
    EXPECT_EQ(queue.Unfinished(), 0u);
}

// The stop ends a job that waits on a peer at once through the abort signal, drops what waits and
// lets no Done run; nothing is taken afterwards.
TEST(WorkQueue, StopAbortsRunningWorkDropsWaitingWorkAndRunsNoDone) {
    TMainLoop loop;
    auto queue = std::make_unique<TWorkQueue>(TWorkQueueOptions{.Threads = 1}, &loop);
    auto signal = queue->AbortSignal();
    std::atomic<bool> waiting{false}, later{false};
    bool heard = false;
    queue->Post({.Key = "a",
                 .Run = [&] {
                     waiting = true;
                     pollfd p{signal->Fd(), POLLIN, 0};
                     ::poll(&p, 1, 20000);  // a call that would not end for 20 s without the signal
                 },
                 .Done = [&](const TWorkResult&) { heard = true; }});
    queue->Post({.Key = "a", .Run = [&] { later = true; }, .Done = [&](const TWorkResult&) { heard = true; }});
    queue->Post({.Key = "b", .StartBy = 1, .Run = [&] { later = true; }});
    queue->Post({.Key = "c", .Run = [&] { later = true; }});
    ASSERT_TRUE(eventually([&] { return waiting.load(); }));
    // Dropping a key drops what waits there alone.
    queue->Drop("c");
    EXPECT_EQ(queue->Waiting(), 2u);

    EXPECT_EQ(queue->Stop(), 2u);
    EXPECT_TRUE(signal->Fired());
    EXPECT_FALSE(later.load());
    EXPECT_FALSE(queue->Post({.Key = "c", .Run = [] {}}));
    EXPECT_EQ(queue->Waiting(), 0u);
    loop.runOnce(20);
    EXPECT_FALSE(heard);
    queue.reset();
    loop.runOnce(20);
}

// A job that waits on a peer that never answers ends at once when its owner goes, and its report
// is dropped.
TEST(WorkQueue, DestructionEndsAHangingCallAndDropsItsReport) {
    test::TLoopbackListener listener;
    const std::string url = listener.URL("/");

    TMainLoop loop;
    bool reported = false;
    auto queue = std::make_unique<TWorkQueue>(TWorkQueueOptions{}, &loop);
    queue->Post({.Run = [&, abort = queue->AbortSignal()] {
                     THTTPClient client(TListeners::OwnAccount());
                     client.Abort = abort;
                     client.Get(url);
                 },
                 .Done = [&](const TWorkResult&) { reported = true; }});
    // The peer takes the whole request and answers nothing: the job now waits for the answer.
    const test::TPeer peer(test::TPeer::TAdopt{}, listener.Accept());
    ASSERT_GE(peer.Fd(), 0);
    std::string request;
    char buffer[1024];
    for (ssize_t n; request.find("\r\n\r\n") == std::string::npos && (n = recv(peer.Fd(), buffer, sizeof buffer, 0)) > 0;)
        request.append(buffer, size_t(n));
    ASSERT_NE(request.find("\r\n\r\n"), std::string::npos) << request;
    const auto began = std::chrono::steady_clock::now();
    queue.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
    loop.runOnce(20);
    EXPECT_FALSE(reported);
}

// A draining stop goes on starting what waits for its time on the clock; each job here takes two
// seconds of it, so of five waiting at a stop that allows five seconds, three start.
TEST(WorkQueue, ADrainingStopStartsWhatWaitsForItsTimeAndDropsTheRest) {
    TManualClock clock(0);
    TTrace trace;
    TWorkQueue queue({.Threads = 1}, nullptr, clock);
    ASSERT_TRUE(queue.Post({.Run = trace.Hold()}));
    ASSERT_TRUE(trace.WaitHolding(1));
    for (int i = 1; i <= 5; ++i)
        queue.Post({.Run = [&, i] {
                        trace.Job(std::to_string(i))();
                        clock.Advance(2000);
                    }});
    queue.RequestStop(5000);
    EXPECT_FALSE(queue.Post({.Run = [] {}}));
    trace.Open();
    EXPECT_EQ(queue.Join(), 2u);
    EXPECT_EQ(trace.Ran(), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_FALSE(queue.AbortSignal()->Fired());
}

// A job that asks to be tried again holds its key meanwhile: the jobs behind it wait, other keys
// go on, and the retry waits on the clock.
TEST(WorkQueue, ARetriedJobHoldsItsKeyUntilItsTimeComes) {
    TManualClock clock(0);
    TTrace trace;
    TWorkQueue queue({.Threads = 1}, nullptr, clock);
    std::atomic<int> tries{0};
    queue.Post({.Key = "a",
                .Run = [&] {
                    if (++tries < 3) throw Exception("not yet");
                    trace.Job("a1")();
                },
                .RetryAfter = [](std::exception_ptr) { return int64_t(1000); }});
    queue.Post({.Key = "a", .Run = trace.Job("a2")});
    // Running falls back to nought once the retry's timer is set.
    ASSERT_TRUE(eventually([&] { return tries.load() == 1 && queue.Running() == 0; }));
    queue.Post({.Key = "b", .Run = trace.Job("b1")});
    ASSERT_TRUE(eventually([&] { return trace.Ran().size() == 1 && queue.Running() == 0; }));
    EXPECT_EQ(trace.Ran(), (std::vector<std::string>{"b1"}));
    EXPECT_EQ(queue.Waiting("a"), 2u);
    clock.Advance(999);
    EXPECT_FALSE(eventually([&] { return tries.load() > 1; }, std::chrono::milliseconds(50)));
    clock.Advance(1);
    ASSERT_TRUE(eventually([&] { return tries.load() == 2 && queue.Running() == 0; }));
    clock.Advance(1000);
    ASSERT_TRUE(queue.WaitIdle(20000));
    EXPECT_EQ(trace.Ran(), (std::vector<std::string>{"b1", "a1", "a2"}));
}

// A share named at run time: each name has the limits of NamedShare on the jobs it runs and on
// those it holds (waiting or running), and a name that held nothing starts afresh.
TEST(WorkQueue, AShareNamedAtRunTimeLimitsWhatItRunsAndHolds) {
    TTrace trace;
    TWorkQueue queue({.Threads = 4, .NamedShare = {.Running = 1, .Waiting = 100, .Held = 2}});
    struct TCase {
        const char* name;
        bool accepted;
    } cases[] = {{"x", true}, {"x", true}, {"x", false}, {"y", true}, {"y", true}, {"z", true}};
    for (const TCase& c : cases)
        EXPECT_EQ(queue.Post({.ShareName = c.name, .Run = trace.Hold()}), c.accepted) << c.name;
    // One of each name runs; the second of x and of y waits though workers are free.
    ASSERT_TRUE(trace.WaitHolding(3));
    EXPECT_FALSE(eventually([&] { return queue.Running() > 3; }, std::chrono::milliseconds(100)));
    EXPECT_EQ(queue.Waiting(), 2u);
    trace.Open();
    ASSERT_TRUE(queue.WaitIdle(20000));
    EXPECT_TRUE(queue.Post({.ShareName = "x", .Run = trace.Job("x")}));
    EXPECT_TRUE(queue.Post({.ShareName = "x", .Run = trace.Job("x")}));
    ASSERT_TRUE(queue.WaitIdle(20000));
}

// A job may count in a share of its kind (fixed) and one of whose it is (named) at once: it waits
// while either runs all it may, and is refused while either holds all it may. The places of the
// reserve go only to the owner's own (Privileged) work, which goes first.
TEST(WorkQueue, AJobKeepsToTheSharesOfItsKindAndItsOwnerAndOthersToTheReserve) {
    {
        TTrace trace;
        TWorkQueue queue({.Threads = 4, .Shares = {{.Running = 1, .Waiting = 8}},
                          .NamedShare = {.Running = 1, .Waiting = 8, .Held = 8}});
        ASSERT_TRUE(queue.Post({.Key = "x1", .Share = 1, .ShareName = "x", .Run = trace.Hold()}));
        ASSERT_TRUE(queue.Post({.Key = "x2", .ShareName = "x", .Run = trace.Job("x2")}));   // its owner's
        ASSERT_TRUE(queue.Post({.Key = "y1", .Share = 1, .ShareName = "y", .Run = trace.Job("y1")}));  // its kind's
        ASSERT_TRUE(queue.Post({.Key = "plain", .Run = trace.Hold()}));
        ASSERT_TRUE(trace.WaitHolding(2));
        EXPECT_FALSE(eventually([&] { return queue.Running() > 2; }, std::chrono::milliseconds(100)));
        EXPECT_EQ(queue.Waiting(), 2u);
        trace.Open();
        ASSERT_TRUE(queue.WaitIdle(20000));
        EXPECT_EQ(trace.Ran().size(), 2u);
    }
    TTrace trace;
    TWorkQueue queue({.Threads = 1, .Total = 6, .Reserve = 2, .Shares = {{.Running = 1, .Waiting = 2}},
                      .NamedShare = {.Running = 1, .Waiting = 8, .Held = 2}});
    ASSERT_TRUE(queue.Post({.Key = "hold", .Privileged = true, .Run = trace.Hold()}));
    ASSERT_TRUE(trace.WaitHolding(1));
    struct {
        const char* key;
        size_t share;
        const char* owner;
        bool privileged;
        bool accepted;
    } cases[] = {
        {"a1", 1, "a", false, true},  {"a2", 0, "a", false, true},
        {"a3", 0, "a", false, false},  // its owner holds all it may
        {"b1", 1, "b", false, true},
        {"b2", 1, "b", false, false},  // its kind keeps all it may waiting
        {"c", 0, "", false, false},    // four in all: the rest is the reserve
        {"own1", 0, "", true, true},  {"own2", 0, "", true, true},
        {"own3", 0, "", true, false},  // and the reserve is full too
    };
    for (const auto& c : cases)
        EXPECT_EQ(queue.Post({.Key = c.key, .Share = c.share, .ShareName = c.owner, .Privileged = c.privileged,
                              .Run = trace.Job(c.key)}),
                  c.accepted)
            << c.key;
    trace.Open();
    ASSERT_TRUE(queue.WaitIdle(20000));
    EXPECT_EQ(trace.Ran(), (std::vector<std::string>{"own1", "own2", "a1", "a2", "b1"}));
    EXPECT_TRUE(queue.Post({.Key = "a4", .ShareName = "a", .Run = trace.Job("a4")}));
    ASSERT_TRUE(queue.WaitIdle(20000));
}

// A job that finds no room may wait for it rather than be refused: it goes in as room comes, the
// jobs of its share in the order they came (a later one of the share behind them, though it would
// fit), up to a bound; the stop drops what still waits for room.
TEST(WorkQueue, AJobThatFindsNoRoomWaitsForItInTurn) {
    TTrace trace;
    TWorkQueue queue({.Threads = 2, .MaxWaitingForRoom = 3, .NamedShare = {.Running = 1, .Waiting = 8, .Held = 2}});
    ASSERT_TRUE(queue.Post({.Key = "a1", .ShareName = "a", .Run = trace.Hold()}));
    ASSERT_TRUE(trace.WaitHolding(1));
    ASSERT_TRUE(queue.Post({.Key = "a2", .ShareName = "a", .Run = trace.Job("a2")}));
    struct {
        const char* key;
        const char* name;
        bool waits;
        bool accepted;
    } cases[] = {
        {"a3", "a", false, false},  // no room, and it would not wait
        {"a3", "a", true, true},   {"a4", "a", true, true}, {"a5", "a", true, true},
        {"a6", "a", true, false},  // the bound of those that wait
        {"b1", "b", true, true},   // another name has room
    };
    for (const auto& c : cases)
        EXPECT_EQ(queue.Post({.Key = c.key, .ShareName = c.name, .WaitForRoom = c.waits, .Run = trace.Job(c.key)}),
                  c.accepted)
            << c.key;
    ASSERT_TRUE(eventually([&] { return trace.Ran().size() == 1; }));
    EXPECT_EQ(trace.Ran(), (std::vector<std::string>{"b1"}));
    EXPECT_EQ(queue.WaitingForRoom(), 3u);
    trace.Open();
    ASSERT_TRUE(queue.WaitIdle(20000));
    EXPECT_EQ(trace.Ran(), (std::vector<std::string>{"b1", "a2", "a3", "a4", "a5"}));
    EXPECT_EQ(queue.WaitingForRoom(), 0u);

    TTrace held;
    std::atomic<int> dropped{0};
    ASSERT_TRUE(queue.Post({.Key = "c1", .ShareName = "c", .Run = held.Hold()}));
    ASSERT_TRUE(queue.Post({.Key = "c2", .ShareName = "c", .Run = held.Job("c2")}));
    ASSERT_TRUE(held.WaitHolding(1));
    ASSERT_TRUE(queue.Post({.Key = "c3", .ShareName = "c", .WaitForRoom = true, .Run = held.Job("c3"),
                            .Dropped = [&] { ++dropped; }}));
    queue.RequestStop();
    EXPECT_EQ(dropped.load(), 1);
    held.Open();
    queue.Join();
    EXPECT_EQ(held.Ran(), std::vector<std::string>{});
}

// Room that comes goes to the shares waiting for it in turn, so that the shares that flood cannot
// keep another's job waiting behind all of theirs.
TEST(WorkQueue, SharesWaitingForRoomTakeItInTurn) {
    TTrace trace;
    TWorkQueue queue({.Threads = 1, .Total = 2, .MaxWaitingForRoom = 16, .NamedShare = {.Running = 1, .Waiting = 16}});
    ASSERT_TRUE(queue.Post({.Key = "a0", .ShareName = "a", .Run = trace.Hold()}));
    ASSERT_TRUE(trace.WaitHolding(1));
    ASSERT_TRUE(queue.Post({.Key = "a1", .ShareName = "a", .Run = trace.Job("a1")}));
    for (const char* key : {"a2", "a3", "a4", "m1", "z1", "z2"})
        ASSERT_TRUE(queue.Post(
            {.Key = key, .ShareName = std::string(1, key[0]), .WaitForRoom = true, .Run = trace.Job(key)}));
    EXPECT_EQ(queue.WaitingForRoom(), 6u);
    trace.Open();
    ASSERT_TRUE(queue.WaitIdle(20000));
    EXPECT_EQ(trace.Ran(), (std::vector<std::string>{"a1", "a2", "m1", "z1", "a3", "z2", "a4"}));
}

// The owner's own work beside clients that flood one key until it and the room they may wait for
// are full (the variables' queue's bounds): it is neither refused nor behind their jobs, its own
// jobs keep their order and so do each client's. When its own jobs take every place, the next
// waits for room ahead of the clients' and is not refused though their waits are full.
TEST(WorkQueue, PrivilegedWorkIsNeitherRefusedNorBehindTheClientsThatFloodItsKey) {
    {
        TTrace trace;
        TWorkQueue queue({.Threads = 4, .PerKey = 64, .Total = 1024, .Reserve = 256, .MaxWaitingForRoom = 4096,
                          .NamedShare = {.Running = 4, .Waiting = 64, .Held = 64}, .OnDemand = true});
        ASSERT_TRUE(queue.Post({.Key = "v", .ShareName = "a", .Run = trace.Hold()}));
        ASSERT_TRUE(trace.WaitHolding(1));
        int posted = 0;
        for (bool taken = true; taken; ++posted) {
            const std::string client(1, char('a' + posted % 3));
            taken = queue.Post({.Key = "v", .ShareName = client, .WaitForRoom = true,
                                .Run = trace.Job(client + std::to_string(posted + 1))});
        }
        EXPECT_EQ(queue.Running(), 1u);
        EXPECT_EQ(queue.Waiting(), 64u);
        EXPECT_EQ(queue.WaitingForRoom(), 4096u);
        for (const char* own : {"own1", "own2"})
            EXPECT_TRUE(queue.Post({.Key = "v", .Privileged = true, .WaitForRoom = true, .Run = trace.Job(own)}))
                << own;
        trace.Open();
        ASSERT_TRUE(queue.WaitIdle(60000));
        const std::vector<std::string> ran = trace.Ran();
        ASSERT_EQ(ran.size(), 64u + 4096u + 2u);
        EXPECT_EQ(std::vector<std::string>(ran.begin(), ran.begin() + 2), (std::vector<std::string>{"own1", "own2"}));
        std::map<char, int> last;
        for (size_t i = 2; i < ran.size(); ++i) {
            const int number = std::stoi(ran[i].substr(1));
            EXPECT_LT(last[ran[i][0]], number) << ran[i];
            last[ran[i][0]] = number;
        }
    }
    TTrace trace;
    TWorkQueue queue({.Threads = 1, .Total = 2, .Reserve = 1, .MaxWaitingForRoom = 2});
    ASSERT_TRUE(queue.Post({.Key = "hold", .ShareName = "a", .Run = trace.Hold()}));
    ASSERT_TRUE(trace.WaitHolding(1));
    struct {
        const char* key;
        bool privileged;
        bool accepted;
    } cases[] = {
        {"a1", false, true}, {"a2", false, true},  // waiting for room: the clients' place is taken
        {"a3", false, false},                      // and so is their room to wait
        {"own1", true, true},                      // the reserve
        {"own2", true, true},                      // every place taken: it waits for room, first
    };
    for (const auto& c : cases)
        EXPECT_EQ(queue.Post({.Key = c.key, .ShareName = c.privileged ? "" : "a", .Privileged = c.privileged,
                              .WaitForRoom = true, .Run = trace.Job(c.key)}),
                  c.accepted)
            << c.key;
    EXPECT_EQ(queue.WaitingForRoom(), 3u);
    trace.Open();
    ASSERT_TRUE(queue.WaitIdle(20000));
    EXPECT_EQ(trace.Ran(), (std::vector<std::string>{"own1", "own2", "a1", "a2"}));
}

// A job that waits for room past its start limit is answered unrun then, as one taken in is; and
// one that the sweep lets in, in the room that late jobs left, is still swept at its own limit.
TEST(WorkQueue, JobsWaitingForRoomOrLetInByTheSweepAreAnsweredAtTheirLimit) {
    TManualClock clock(1000);
    TMainLoop loop(clock);
    TTrace trace;
    TWorkQueue queue({.Threads = 1, .Total = 2, .MaxWaitingForRoom = 4}, &loop, clock);
    ASSERT_TRUE(queue.Post({.Key = "hold", .Run = trace.Hold()}));
    ASSERT_TRUE(trace.WaitHolding(1));
    std::vector<std::string> heard;
    auto job = [&](const char* name, int64_t startBy) {
        return TWork{.Key = name, .StartBy = startBy, .WaitForRoom = true, .Run = trace.Job(name),
                     .Done = [&, name = std::string(name)](const TWorkResult& r) {
                         heard.push_back(name + (r.Ran ? " ran" : " late"));
                     }};
    };
    ASSERT_TRUE(queue.Post(job("in", 1500)));         // the last place
    ASSERT_TRUE(queue.Post(job("let in", 3000)));     // let in by the sweep at 1600, in "in"'s place
    ASSERT_TRUE(queue.Post(job("late room", 1800)));  // waits for room past its limit
    ASSERT_TRUE(queue.Post(job("room", 0)));          // waits for room, without a limit
    EXPECT_EQ(queue.WaitingForRoom(), 3u);
    loop.advance(600);
    EXPECT_EQ(heard, (std::vector<std::string>{"in late"}));
    EXPECT_EQ(queue.Waiting("let in"), 1u);
    EXPECT_EQ(queue.WaitingForRoom(), 2u);
    loop.advance(300);
    EXPECT_EQ(heard, (std::vector<std::string>{"in late", "late room late"}));
    EXPECT_EQ(queue.WaitingForRoom(), 1u);
    loop.advance(1200);
    EXPECT_EQ(heard, (std::vector<std::string>{"in late", "late room late", "let in late"}));
    EXPECT_EQ(queue.WaitingForRoom(), 0u);
    EXPECT_EQ(queue.Waiting("room"), 1u);
    trace.Open();
    ASSERT_TRUE(runUntil(loop, [&] { return heard.size() == 4; }));
    EXPECT_EQ(heard.back(), "room ran");
    EXPECT_EQ(trace.Ran(), (std::vector<std::string>{"room"}));
}

// Workers start as work comes. A job that holds its worker learns when work waits that no worker
// is free for, gives it back, and the signal ends once that work was taken; the stop raises it too.
TEST(WorkQueue, ARunningJobLearnsThatWorkWaitsForAWorker) {
    TWorkQueue queue({.Threads = 2, .OnDemand = true});
    EXPECT_EQ(queue.Started(), 0u);
    std::atomic<int> lingering{0}, gaveBack{0}, ran{0};
    auto linger = [&] {
        ++lingering;
        pollfd p{queue.WorkWaitingFd(), POLLIN, 0};
        if (::poll(&p, 1, 20000) == 1) ++gaveBack;
    };
    auto quick = [&] { ++ran; };
    ASSERT_TRUE(queue.Post({.Run = linger}));
    ASSERT_TRUE(eventually([&] { return lingering.load() == 1; }));
    EXPECT_EQ(queue.Started(), 1u);
    // A second worker starts for it: nothing waits.
    ASSERT_TRUE(queue.Post({.Run = quick}));
    ASSERT_TRUE(eventually([&] { return ran.load() == 1; }));
    EXPECT_EQ(queue.Started(), 2u);
    EXPECT_FALSE(queue.WorkWaiting());
    ASSERT_TRUE(queue.Post({.Run = linger}));
    ASSERT_TRUE(eventually([&] { return lingering.load() == 2; }));
    EXPECT_EQ(gaveBack.load(), 0);
    // Both workers held: one gives its worker back for the new job, and the signal ends.
    ASSERT_TRUE(queue.Post({.Run = quick}));
    ASSERT_TRUE(eventually([&] { return ran.load() == 2; }));
    EXPECT_GE(gaveBack.load(), 1);  // the other may have seen it too before it ended
    EXPECT_TRUE(eventually([&] { return !queue.WorkWaiting(); }));
    pollfd p{queue.WorkWaitingFd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    EXPECT_EQ(queue.Started(), 2u);
    // The stop raises it for the one still held.
    queue.RequestStop();
    EXPECT_TRUE(queue.WorkWaiting());
    queue.Join();
    EXPECT_EQ(gaveBack.load(), 2);
}

// A job that owns something (a connection, a charge) gets it back through Dropped when it is
// dropped unrun, by Drop or by the stop; one that ran or ran late does not.
TEST(WorkQueue, ADroppedJobGivesBackWhatItHolds) {
    TTrace trace;
    TWorkQueue queue({.Threads = 1});
    ASSERT_TRUE(queue.Post({.Key = "hold", .Run = trace.Hold(), .Dropped = [] { ADD_FAILURE() << "ran"; }}));
    ASSERT_TRUE(trace.WaitHolding(1));
    std::mutex lock;
    std::vector<std::string> given;
    auto job = [&](std::string key) {
        // What the job holds lives as long as the job: given back when dropped, freed either way.
        auto held = std::make_shared<std::unique_ptr<std::string>>(std::make_unique<std::string>(key));
        return TWork{.Key = key,
                     .Run = [held] { FAIL() << **held << " ran"; },
                     .Dropped = [held, &lock, &given] {
                         std::lock_guard l(lock);
                         given.push_back(*std::move(*held));
                     }};
    };
    ASSERT_TRUE(queue.Post(job("a")));
    ASSERT_TRUE(queue.Post(job("b")));
    ASSERT_TRUE(queue.Post(job("b")));
    queue.Drop("b");
    EXPECT_EQ(given, (std::vector<std::string>{"b", "b"}));
    queue.RequestStop();
    EXPECT_EQ(given, (std::vector<std::string>{"b", "b", "a"}));
    trace.Open();
    EXPECT_EQ(queue.Join(), 1u);
}

}  // namespace
}  // namespace nc
