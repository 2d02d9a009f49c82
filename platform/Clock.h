#pragma once
// Millisecond clocks. Everything that waits or schedules takes an IClock, so tests can run timers
// of minutes in microseconds with a TManualClock.
#include <atomic>
#include <cstdint>

namespace nc {

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds of a monotonic time line; only differences mean anything.
    virtual int64_t NowMs() const = 0;
    // True when the time line is the system's monotonic clock (timers can then use timerfd).
    virtual bool IsSystemMonotonic() const { return false; }
};

class TMonotonicClock final : public IClock {
public:
    int64_t NowMs() const override;
    bool IsSystemMonotonic() const override { return true; }
};

// The process's monotonic clock.
IClock& MonotonicClock();

class TManualClock final : public IClock {
public:
    explicit TManualClock(int64_t startMs = 0) : now_(startMs) {}
    int64_t NowMs() const override { return now_.load(std::memory_order_acquire); }
    void Set(int64_t ms) { now_.store(ms, std::memory_order_release); }
    void Advance(int64_t ms) { now_.fetch_add(ms, std::memory_order_acq_rel); }

private:
    std::atomic<int64_t> now_;
};

}  // namespace nc
