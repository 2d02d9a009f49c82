#pragma once
// Work that must not run on a main loop (calls to other programs and peers that may hang) runs on
// the thread of a TOffLoopWorker, one job after the other, and reports back on the loop. The
// worker's abort signal, given to the clients its jobs use, ends a hanging call at once when the
// worker is destroyed, so an owner never waits on a peer at its stop.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace nc {

class TMainLoop;
class TAbortSignal;

class TOffLoopWorker {
public:
    // Jobs waiting beyond the one under way are refused past maxQueued.
    explicit TOffLoopWorker(TMainLoop& loop, size_t maxQueued = 8);
    // Fires the abort signal, drops waiting jobs and waits for the one under way; no done runs
    // after this.
    ~TOffLoopWorker();
    TOffLoopWorker(const TOffLoopWorker&) = delete;
    TOffLoopWorker& operator=(const TOffLoopWorker&) = delete;

    // For the HTTP clients of the jobs (THttpClientSettings::Abort).
    const std::shared_ptr<TAbortSignal>& AbortSignal() const { return abort_; }

    // Queues work for the worker's thread; done then runs on the loop with what work raised
    // (nullptr when it returned). False when the queue is full (nothing runs).
    bool Post(std::function<void()> work, std::function<void(std::exception_ptr)> done);
    // Jobs queued or under way.
    size_t Pending() const;

private:
    struct TJob {
        std::function<void()> work;
        std::function<void(std::exception_ptr)> done;
    };
    void run(std::stop_token stop);

    TMainLoop& loop_;
    size_t maxQueued_;
    std::shared_ptr<TAbortSignal> abort_;
    // Whether the owner still exists, for the reports already posted to the loop.
    std::shared_ptr<bool> alive_;
    mutable std::mutex lock_;
    std::condition_variable_any wake_;
    std::deque<TJob> queue_;
    size_t unreported_ = 0;  // taken jobs whose done has not run yet
    std::jthread thread_;
};

}  // namespace nc
