/*
 * Passes IDs from the caller to the writer thread through a single slot, pending_, guarded by
 * lock_. Sent fills the slot and run empties it; Flush and the destructor wait until it is empty
 * and no write is under way. One condition variable signals both directions.
 */
#include "dataupload/TransactionProgress.h"

#include "foundation/Setup.h"

namespace nc {

TTransactionProgress::TTransactionProgress(TWriter write)
    : write_(write ? std::move(write) : TWriter([](int32_t id) { WriteLastAccessControlTrx(id); })),
      thread_([this](std::stop_token stop) { run(stop); }) {}

TTransactionProgress::~TTransactionProgress() {
    {
        std::unique_lock lock(lock_);
        waitIdle(lock);
    }
    thread_.request_stop();
}

void TTransactionProgress::Sent(int32_t id) {
    std::lock_guard lock(lock_);
    // The failure stays set, so later calls raise it too.
    if (failure_) std::rethrow_exception(failure_);
    pending_ = id;
    changed_.notify_all();
}

void TTransactionProgress::Flush() {
    std::unique_lock lock(lock_);
    waitIdle(lock);
    if (failure_) std::rethrow_exception(failure_);
}

void TTransactionProgress::waitIdle(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return !pending_ && !writing_; });
}

void TTransactionProgress::run(std::stop_token stop) {
    std::unique_lock lock(lock_);
    while (changed_.wait(lock, stop, [this] { return pending_.has_value(); })) {
        const int32_t id = *pending_;
        pending_.reset();
        // Set under the same lock that emptied the slot, or waitIdle could take the write for
        // finished.
        writing_ = true;
        // Lets Sent go on meanwhile: with 5 being written, 6 and then 7 leave 7 as the next write.
        lock.unlock();
        std::exception_ptr failure;
        try {
            write_(id);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        writing_ = false;
        if (failure && !failure_) failure_ = failure;
        changed_.notify_all();
    }
}

}  // namespace nc
