/*
 * Post queues a job, run takes it on the worker's thread and posts its outcome to the loop, where
 * done is called. Both threads share queue_ and unreported_ under lock_; the flag behind alive_
 * has no lock, so the worker must be destroyed on the loop's thread.
 */
#include "foundation/OffLoopWorker.h"

#include "platform/AbortSignal.h"
#include "platform/MainLoop.h"

namespace nc {

TOffLoopWorker::TOffLoopWorker(TMainLoop& loop, size_t maxQueued)
    : loop_(loop),
      maxQueued_(maxQueued),
      abort_(std::make_shared<TAbortSignal>()),
      alive_(std::make_shared<bool>(true)),
      thread_([this](std::stop_token stop) { run(stop); }) {}

TOffLoopWorker::~TOffLoopWorker() {
    *alive_ = false;
    // Fired before the join, which would otherwise last as long as a hanging call.
    abort_->Fire();
    thread_.request_stop();
    thread_.join();
}

bool TOffLoopWorker::Post(std::function<void()> work, std::function<void(std::exception_ptr)> done) {
    {
        std::lock_guard guard(lock_);
        if (queue_.size() >= maxQueued_) return false;
        queue_.push_back({std::move(work), std::move(done)});
    }
    wake_.notify_one();
    return true;
}

size_t TOffLoopWorker::Pending() const {
    std::lock_guard guard(lock_);
    return queue_.size() + unreported_;
}

void TOffLoopWorker::run(std::stop_token stop) {
    for (;;) {
        TJob job;
        {
            std::unique_lock guard(lock_);
            if (!wake_.wait(guard, stop, [this] { return !queue_.empty(); })) return;
            job = std::move(queue_.front());
            queue_.pop_front();
            // Counted under the same lock as the pop, so Pending never misses the job in between.
            ++unreported_;
        }
        std::exception_ptr failure;
        try {
            job.work();
        } catch (...) {
            failure = std::current_exception();
        }
        // Pending until the report has run on the loop.
        loop_.post([this, alive = alive_, done = std::move(job.done), failure] {
            if (!*alive) return;
            {
                std::lock_guard guard(lock_);
                --unreported_;
            }
            if (done) done(failure);
        });
        // The wait above returns true while jobs are queued, even after a stop; this check drops
        // them.
        if (stop.stop_requested()) return;
    }
}

}  // namespace nc
