#pragma once
// A flag one thread raises to end another thread's waits at once: an eventfd that stays readable
// once fired, so a poll on it returns. Requests of the HTTP transport that carry one fail with
// "cancelled" as soon as it fires, also while they wait on a peer that does not answer.
#include <atomic>

namespace nc {

class TAbortSignal {
public:
    // Raises EOSError when the kernel has no descriptor to give.
    TAbortSignal();
    ~TAbortSignal();
    TAbortSignal(const TAbortSignal&) = delete;
    TAbortSignal& operator=(const TAbortSignal&) = delete;

    // Any thread, any number of times.
    void Fire();
    bool Fired() const { return fired_.load(std::memory_order_acquire); }
    // Readable once fired.
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
    std::atomic<bool> fired_{false};
};

}  // namespace nc
