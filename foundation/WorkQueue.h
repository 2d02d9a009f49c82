#pragma once
// The one shape of work handed to threads of their own: calls to peers that may hang, stores
// that must not hold up a device loop, mails, cloud commands.
//
// - Keys: the jobs of one key run one at a time, in the order they came (a strand), so what they
//   share needs no lock and a key whose job hangs holds one worker at most. A job without a key
//   is a key of its own. A key runs one job a turn, then lets the other keys in.
// - Bounds: jobs waiting per key, jobs waiting or running in all (some places of which only
//   Privileged jobs take), and shares: a kind of work may be given a limit of its own on the
//   workers it takes and the jobs it keeps waiting or running, a fixed one by index, one named at
//   run time (every share name with the same limits: in practice whose the work is, a client), or
//   one of each (a kind of work and whose it is). A job that finds no room may wait for it
//   (WaitForRoom) rather than be refused: it goes in as room comes, each share's in the order they
//   came and the shares in turn, and a later job of its share waits behind it.
// - Privileged jobs are the owner's own work, which others must not crowd out: they take the
//   places of the reserve, no other job's load in their key or shares refuses them, and they go
//   before the others' as urgent jobs do.
// - A running job that holds its worker for a while (waiting on a connection of its own) can learn
//   that work waits for a worker (WorkWaiting, WorkWaitingFd) and give its worker back.
// - Urgent jobs go before the others still waiting in their key, and a key with an urgent job
//   before the keys that have none.
// - A job may have to start by a tick of the clock: when no worker took it by then it is dropped
//   unrun and its Done hears so (at once, by a sweep on the loop, not when a worker comes free),
//   whether it was taken in or still waits for room.
// - The abort signal is for the calls the jobs make (THttpClientSettings::Abort and the like):
//   a stop that drops fires it, so a call that hangs ends at once.
// - Done runs on the owner's loop, a bounded batch a turn; never after the stop was asked for.
// - One stop: refuse new jobs; drop what waits (and fire the abort signal; each dropped job's
//   Dropped hears it) or drain it for a time on the clock; let the workers end; join.
//
// Every worker is a TMainLoop that sleeps while it has nothing to do; a job's retry waits on a
// timer of its loop (which fires once the worker has no other job to run), so no thread sleeps.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/Clock.h"
#include "platform/MainLoop.h"
#include "platform/Sockets.h"

namespace nc {

class TAbortSignal;

// How a job ended, as its Done hears it.
struct TWorkResult {
    bool Ran = false;            // false: it did not start by its StartBy (or the stop's drain limit)
    std::exception_ptr Failure = nullptr;  // what Run raised
    // What Failure says; empty when Run raised nothing.
    std::string FailureMessage() const;
};

struct TWork {
    std::string Key = {};  // empty: a key of its own
    bool Urgent = false;
    int64_t StartBy = 0;  // a tick of the queue's clock; 0: no limit
    size_t Share = 0;     // 0: none; n: the queue's Shares[n - 1]
    std::string ShareName = {};  // a share named at run time, with the queue's NamedShare limits
    // The owner's own work: may take the places TWorkQueueOptions::Reserve keeps, is refused for
    // no other job's load of its key or shares, and goes before the others waiting as Urgent does;
    // finding no room (its like hold every place), it waits for room ahead of the others.
    bool Privileged = false;
    bool WaitForRoom = false;    // finding no room, wait for it (MaxWaitingForRoom) rather than be refused
    std::function<void()> Run = nullptr;                     // on a worker
    std::function<void(const TWorkResult&)> Done = nullptr;  // on the loop, after Run or instead of it
    // Asked on the worker when Run raised: in how many ms of the clock to run it again, its key
    // held meanwhile so the jobs behind it wait; < 0: the failure stands.
    std::function<int64_t(std::exception_ptr)> RetryAfter = nullptr;
    // On the thread that drops the job unrun where its Done will not run: the stop (a draining one
    // too, once its time is up), Drop. What the job holds (a connection, a charge) is given back here.
    std::function<void()> Dropped = nullptr;
};

struct TWorkQueueOptions {
    struct TShare {
        size_t Running = 1;
        size_t Waiting = 64;
        size_t Held = 0;  // jobs waiting or running; 0: no limit
    };
    std::string Name = "work";  // the workers' thread names
    size_t Threads = 1;
    size_t PerKey = 64;   // jobs of one key waiting
    size_t Total = 1024;  // jobs waiting or running
    size_t Reserve = 0;   // of Total, the places only Privileged jobs take
    // Jobs that wait for room (TWork::WaitForRoom), beyond Total; as many privileged ones again.
    size_t MaxWaitingForRoom = 0;
    std::vector<TShare> Shares = {};
    TShare NamedShare = {};  // the limits of each share named at run time
    // Workers start as work comes (a job finds no idle one), up to Threads; otherwise all at once.
    bool OnDemand = false;
    size_t DonePerTurn = 64;
    int64_t SweepMs = 100;  // how often jobs with a StartBy are looked at
    // On a worker: a job ended while the queue was full, so there is room again.
    std::function<void()> OnRoom = nullptr;
    // On the last worker as it ends after a stop.
    std::function<void()> OnEnded = nullptr;
};

class TWorkQueue {
public:
    // Loop: where Done runs and the sweep for late jobs; nullptr: Done runs on the worker and
    // late jobs are found when a worker reaches them. Create, stop and destroy on the loop's thread.
    explicit TWorkQueue(TWorkQueueOptions Options, TMainLoop* Loop = nullptr, IClock& Clock = MonotonicClock());
    // Stop(0).
    ~TWorkQueue();
    TWorkQueue(const TWorkQueue&) = delete;
    TWorkQueue& operator=(const TWorkQueue&) = delete;

    // False when the queue stops or the job's key, share or the queue has no room (the job is
    // then dropped and its Done never runs). Any thread.
    bool Post(TWork Work);
    // Drops the jobs of Key still waiting (their Done never runs); the one under way runs on.
    void Drop(const std::string& Key);

    const std::shared_ptr<TAbortSignal>& AbortSignal() const { return abort_; }
    IClock& Clock() const { return clock_; }
    size_t Threads() const { return count_; }
    // Workers started so far.
    size_t Started() const { return started_.load(); }
    // In a job: which of its queue's workers runs it (0 up to Threads), for what each worker keeps
    // of its own (a connection, a client).
    static size_t CurrentWorker();

    // Jobs taken in that wait for a worker (in all, or of one key).
    size_t Waiting() const;
    size_t Waiting(const std::string& Key) const;
    size_t Running() const;
    // Jobs that wait for room (TWork::WaitForRoom), not yet taken in.
    size_t WaitingForRoom() const;
    // Jobs whose Done has not yet run: waiting for room, waiting, running, or ended with a Done
    // still to deliver.
    size_t Unfinished() const;
    // Every place of Total is taken (the reserve's too): no job is taken in now, however privileged.
    bool AllPlacesTaken() const;
    bool Stopping() const;
    // A job waits that no worker is free to take (set from its Post until a worker takes the last
    // waiting job), and from the stop on; its descriptor is readable meanwhile. For a running job
    // that may give its worker back.
    bool WorkWaiting() const { return hurried_.load(std::memory_order_relaxed); }
    int WorkWaitingFd() const { return hurry_.Fd(); }
    // Waits until nothing waits or runs, at most timeoutMs of real time (< 0: without limit).
    // Never on the loop: tests and a runner's settling.
    bool WaitIdle(int64_t timeoutMs = -1);

    // The stop, in one call or in two for an owner that must serve its loop meanwhile (the jobs
    // may need it): refuse new jobs; DrainMs 0: drop what waits and fire the abort signal;
    // otherwise what waits still starts until DrainMs of the clock have passed, and the rest is
    // dropped. No Done runs after RequestStop. Any thread.
    void RequestStop(int64_t DrainMs = 0);
    // Every worker has ended.
    bool Finished() const { return ended_.load() == started_.load(); }
    // Joins the workers; returns how many jobs the stop dropped unrun.
    size_t Join();
    size_t Stop(int64_t DrainMs = 0) {
        RequestStop(DrainMs);
        return Join();
    }

private:
    struct TKey {
        std::string id;  // TWork::Key, or one of its own for a job without one
        std::deque<TWork> urgent, normal;
        bool busy = false;    // one of its jobs runs or waits for its retry
        bool listed = false;  // in a ready list
        bool empty() const { return urgent.empty() && normal.empty(); }
        size_t size() const { return urgent.size() + normal.size(); }
        std::deque<TWork>& head() { return urgent.empty() ? normal : urgent; }
    };
    using TKeyPtr = std::shared_ptr<TKey>;
    struct TWorker {
        explicit TWorker(IClock& clock) : loop(clock) {}
        TMainLoop loop;
        std::jthread thread;
        bool woken = false;  // will look for a job and has not yet (under the lock)
    };
    struct TFinished {
        std::function<void(const TWorkResult&)> done;
        TWorkResult result;
    };
    // What the loop's posted work and timers share with the queue, which may be gone by then.
    struct TLife {
        std::atomic<bool> alive{true};
        TimerId sweep = 0;  // the loop's
    };

    struct TShareCount {
        size_t running = 0, waiting = 0;
    };
    struct TShareRef {
        TShareCount* count = nullptr;  // nullptr: the job has no share
        const TWorkQueueOptions::TShare* limits = nullptr;
    };
    // The shares a job counts in: its fixed one and its named one (each may be none).
    struct TShareRefs {
        TShareRef fixed, named;
        // One of them runs all it may.
        bool RunsAllItMay() const;
        // One of them holds all it may (waiting, or waiting and running).
        bool HoldsAllItMay() const;
        bool AnyWaiting() const;
        void AddWaiting(int delta);
        void AddRunning(int delta);
    };

    // Under the lock.
    TShareRefs sharesOf(const TWork& job);
    void settle(const TWork& job);  // forgets a named share's count at zero
    void calm();                    // nothing waits: WorkWaiting ends
    void list(const TKeyPtr& key);
    void unlist(TKey* key);
    void forget(const TKeyPtr& key);
    bool workerToWake() const;  // one idle, or one may start
    bool wakeOne();
    void startWorker();
    void wakeAll();
    void comingBack(TWorker& worker);
    TKeyPtr take(TWork& job);
    bool late(const TWork& job, int64_t now) const;
    bool idle() const { return waiting_ + running_ + waitingForRoom_ == 0; }
    void dropAll(std::vector<TWork>& dropped);
    bool fits(const TWork& job);    // there is room for it now
    bool waitForRoom(TWork& job);   // one that does not fit waits for room; false: refused
    bool admit(TWork job);          // takes in a job that fits; true when the sweep must be armed
    bool admitWaitingForRoom();     // the same for those that wait for room, as far as room goes
    bool sweepFor(const TWork& job);  // a job with a StartBy came in: true when the sweep must be armed
    template <class F>
    void eachWaiting(F&& f);

    void pump(TWorker& worker);
    bool pumpOne(TWorker& worker);
    void finish(TWorker& worker, const TKeyPtr& key, TWork job, TWorkResult result, int64_t retryMs);
    void report(std::function<void(const TWorkResult&)> done, TWorkResult result);
    void deliver();
    void armSweep();
    void sweep();

    const TWorkQueueOptions options_;
    TMainLoop* loop_;
    IClock& clock_;
    std::shared_ptr<TAbortSignal> abort_;
    std::shared_ptr<TLife> life_;
    mutable std::mutex lock_;
    std::condition_variable idleChanged_;
    std::unordered_map<std::string, TKeyPtr> keys_;  // keys with jobs or busy
    std::deque<TKeyPtr> urgentReady_, ready_;        // keys with a job that may start, oldest first
    std::vector<TShareCount> shares_;
    std::unordered_map<std::string, TShareCount> named_;
    // Jobs waiting for room: privileged ones first, then by named share in the order they came.
    std::deque<TWork> privilegedRoomWaits_;
    std::map<std::string, std::deque<TWork>> roomWaitsByShare_;
    std::string roomTurnShare_;  // the share whose job last went in from roomWaitsByShare_
    size_t waiting_ = 0, running_ = 0, waitingForRoom_ = 0;
    size_t undelivered_ = 0;
    std::deque<TFinished> done_;
    bool delivering_ = false;
    bool sweepWanted_ = false;  // a sweep timer runs or is being armed
    bool stopping_ = false;
    bool draining_ = false;
    int64_t drainUntil_ = 0;
    size_t dropped_ = 0;
    uint64_t unnamed_ = 0;
    std::vector<TWorker*> idle_;
    size_t waking_ = 0;  // workers woken, or back from a job, that have not yet looked for one
    std::atomic<size_t> ended_{0};
    std::atomic<size_t> started_{0};
    const size_t count_;
    std::atomic<bool> hurried_{false};
    TWakeEvent hurry_;
    std::vector<std::unique_ptr<TWorker>> workers_;
};

}  // namespace nc
