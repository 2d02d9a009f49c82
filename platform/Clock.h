#pragma once
// Millisecond clocks. Everything that waits or schedules takes an IClock, so tests can run timers
// and time-outs of minutes in microseconds with a TManualClock: deadlines are read from the clock,
// and waits for a descriptor or a deadline go through the clock's WaitUntil, which a manual clock
// ends when it is moved past the deadline.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace nc {

enum class TWaitResult { Ready, Timeout, Cancelled, Failed };

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds of a monotonic time line; only differences mean anything.
    virtual int64_t NowMs() const = 0;
    // True when the time line is the system's monotonic clock (timers can then use timerfd).
    virtual bool IsSystemMonotonic() const { return false; }

    // Waits until fd is ready (readable, or writable when forWrite; or failed), cancelFd becomes
    // readable (Cancelled), or this clock reaches deadlineMs (Timeout). fd or cancelFd < 0: none;
    // deadlineMs < 0: no deadline. Any thread; in a fiber of a loop on this time line
    // (FiberLoop.h) the fiber waits, not the thread.
    virtual TWaitResult WaitUntil(int fd, bool forWrite, int64_t deadlineMs, int cancelFd = -1) const;
    // The same with a time-out counted from now.
    bool WaitReadable(int fd, int64_t timeoutMs) const {
        return WaitUntil(fd, false, NowMs() + (timeoutMs < 0 ? 0 : timeoutMs)) == TWaitResult::Ready;
    }

    // An eventfd that the clock writes whenever its time jumps, so that a loop asleep until its
    // next timer looks again. A clock that moves by itself never writes. Any thread.
    virtual void AddWakeFd(int) const {}
    virtual void RemoveWakeFd(int) const {}

    // Lets ms of this clock pass, for looks at something no descriptor announces.
    void Pause(int64_t ms) const { WaitUntil(-1, false, NowMs() + (ms < 0 ? 0 : ms)); }
};

class TMonotonicClock final : public IClock {
public:
    int64_t NowMs() const override;
    bool IsSystemMonotonic() const override { return true; }
};

// The process's monotonic clock.
IClock& MonotonicClock();

// A clock that moves only when told to; waits on it end when it reaches their deadline.
class TManualClock final : public IClock {
public:
    explicit TManualClock(int64_t startMs = 0) : now_(startMs) {}
    int64_t NowMs() const override { return now_.load(std::memory_order_acquire); }
    void Set(int64_t ms);
    void Advance(int64_t ms);

    void AddWakeFd(int fd) const override;
    void RemoveWakeFd(int fd) const override;

private:
    void Wake() const;

    std::atomic<int64_t> now_;
    mutable std::mutex lock_;
    mutable std::vector<int> wakeFds_;
};

}  // namespace nc
