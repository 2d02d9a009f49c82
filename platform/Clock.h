#pragma once
// Millisecond clocks. Everything that waits or schedules takes an IClock, so tests can run timers
// of minutes in microseconds with a TManualClock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace nc {

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds of a monotonic time line; only differences mean anything.
    virtual int64_t NowMs() const = 0;
    // True when the time line is the system's monotonic clock (timers can then use timerfd).
    virtual bool IsSystemMonotonic() const { return false; }
    // A clock moved by hand calls its listeners after every move, so that a loop sleeping on it
    // on another thread wakes and runs what came due. A listener must not block; after
    // RemoveMoveListener returns it is not called again. The system clock keeps no listeners.
    virtual uint64_t AddMoveListener(std::function<void()> listener) {
        (void)listener;
        return 0;
    }
    virtual void RemoveMoveListener(uint64_t id) { (void)id; }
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
    void Set(int64_t ms) {
        now_.store(ms, std::memory_order_release);
        moved();
    }
    void Advance(int64_t ms) {
        now_.fetch_add(ms, std::memory_order_acq_rel);
        moved();
    }
    uint64_t AddMoveListener(std::function<void()> listener) override;
    void RemoveMoveListener(uint64_t id) override;

private:
    void moved();

    std::atomic<int64_t> now_;
    std::mutex listenersLock_;
    std::map<uint64_t, std::function<void()>> listeners_;
    uint64_t nextListener_ = 1;
};

}  // namespace nc
