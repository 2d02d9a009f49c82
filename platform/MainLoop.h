#pragma once
// The one event loop of a program's main thread: timers, readiness of descriptors, signals, and
// work handed over from other threads. Nothing polls: an idle loop sleeps in epoll_wait.
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/Fiber.h"

namespace nc {

using TimerId = uint64_t;

class TMainLoop {
public:
    explicit TMainLoop(IClock& clock = MonotonicClock());
    ~TMainLoop();
    TMainLoop(const TMainLoop&) = delete;
    TMainLoop& operator=(const TMainLoop&) = delete;

    // The loop of the process's main thread, once a program has set it.
    static TMainLoop* main();
    static void setMain(TMainLoop* loop);

    IClock& clock() const { return clock_; }

    // The thread that runs the loop: the creating thread until run() is called elsewhere.
    bool isLoopThread() const { return std::this_thread::get_id() == owner_.load(); }

    // --- timers -----------------------------------------------------------------------------
    // Timers and watches belong to the loop's thread: adding, changing or removing them from
    // another thread raises (hand such work over with post).
    // A timer first fires firstMs after it is added (intervalMs when firstMs < 0), then every
    // intervalMs. A callback never runs again while it is still running; it may stop its own timer.
    TimerId addTimer(int64_t intervalMs, std::function<void()> callback, int64_t firstMs = -1);
    // A timer first due when the loop's clock reaches dueMs (at once when it has passed), then every
    // intervalMs: a deadline kept as read once, not turned into a span that a second read of the
    // clock, later by however long the thread was held up, would push back.
    TimerId addTimerAt(int64_t dueMs, std::function<void()> callback, int64_t intervalMs = 0);
    // Restarts the timer: next firing intervalMs from now, then every intervalMs.
    void setInterval(TimerId id, int64_t intervalMs);
    void stopTimer(TimerId id);
    bool timerActive(TimerId id) const;

    // --- descriptors ----------------------------------------------------------------------------
    // The callback gets the epoll event bits. A callback may unwatch its own or any other descriptor;
    // an event already reported for a descriptor that was unwatched (and perhaps reused) meanwhile
    // does not reach the new watch.
    void watch(int fd, uint32_t events, std::function<void(uint32_t)> callback);
    void modify(int fd, uint32_t events);
    void unwatch(int fd);

    // --- signals --------------------------------------------------------------------------------
    // Blocks the signals in the calling thread (call before other threads start, so they inherit
    // the mask) and delivers them to the callback on the loop.
    void watchSignals(std::initializer_list<int> signals, std::function<void(int)> callback);

    // --- work from other threads ----------------------------------------------------------------
    // Queues work for the loop thread; dropped when the loop shuts down first.
    void post(std::function<void()> work);
    // On the loop thread: runs work once the posted work now being run is done (at the end of this
    // pass), so that what many of them leave for later is done once. Dropped at shutdown.
    void atEndOfBatch(std::function<void()> work);

    // Runs work on the loop thread and returns its result or rethrows its exception. On the loop
    // thread it runs at once. After shutdown, or when shutdown comes first, it raises EMainLoopStopped.
    // A fiber (Fiber.h) waits for it suspended, its own loop going on meanwhile.
    template <class F>
    auto invoke(F&& work) -> std::invoke_result_t<F&> {
        using R = std::invoke_result_t<F&>;
        if (isLoopThread()) return work();
        Call<R, std::remove_reference_t<F>> call{&work};
        if (IFiberWait* fiber = CurrentFiberWait()) {
            call.wake = fiber->Waker();
            enqueueCall(&call);
            fiber->Suspend();
        } else {
            enqueueCall(&call);
            call.done.wait(0, std::memory_order_acquire);
        }
        if (call.error) std::rethrow_exception(call.error);
        if constexpr (!std::is_void_v<R>) return std::move(*call.result);
    }

    // Reports exceptions that escape timers, descriptor callbacks and posted work (they are
    // swallowed otherwise, so the loop keeps running).
    void setErrorHandler(std::function<void(const std::exception&)> handler) { onError_ = std::move(handler); }

    // Work queued and not yet run.
    size_t pendingWork() {
        std::lock_guard lock(queueLock_);
        return queue_.size();
    }

    // --- running --------------------------------------------------------------------------------
    // Runs until quit(); returns the code given to quit().
    int run();
    // Makes the calling thread the loop's thread, for a thread that drives the loop with runOnce.
    void adoptThread() { owner_.store(std::this_thread::get_id()); }
    void quit(int exitCode = 0);
    bool quitting() const { return quit_.load(); }
    // One pass: waits at most timeoutMs (-1: without limit) for something to do, then does it. On a
    // clock moved by hand, a move wakes the wait and fires the timers that came due.
    void runOnce(int timeoutMs);
    // For manual clocks: moves the clock forward by ms, firing every timer due on the way in order.
    void advance(int64_t ms);
    // Fails every pending invoke and refuses new work. Called by the destructor too.
    void shutdown();

private:
    struct CallBase {
        std::atomic<int> done{0};
        std::exception_ptr error;
        std::function<void()> wake;  // a fiber's, which waits for it suspended
        virtual void execute() = 0;
        void finish() {
            // Once woken, the fiber may free the call: nothing of it is touched after the wake.
            std::function<void()> w = std::move(wake);
            done.store(1, std::memory_order_release);
            done.notify_one();
            if (w) w();
        }
        virtual ~CallBase() = default;
    };
    template <class R, class F>
    struct Call final : CallBase {
        explicit Call(F* w) : work(w) {}
        F* work;
        std::optional<std::conditional_t<std::is_void_v<R>, int, R>> result;
        void execute() override {
            try {
                if constexpr (std::is_void_v<R>) (*work)();
                else result.emplace((*work)());
            } catch (...) {
                error = std::current_exception();
            }
        }
    };
    struct Task {
        std::function<void()> work;
        CallBase* call = nullptr;
    };
    struct Timer {
        int64_t interval;
        int64_t due;
        std::function<void()> callback;
        bool running = false;
        bool stopped = false;
        std::multimap<int64_t, TimerId>::iterator slot;
    };
    struct Watch {
        std::function<void(uint32_t)> callback;
        uint32_t generation = 0;
    };
    void requireLoopThread(const char* what) const;
    void wake();

    void enqueueCall(CallBase* call);
    void enqueue(Task task);
    void drainQueue();
    int fireDueTimers();  // how many timers ran
    void armTimerFd();
    TimerId newTimer(int64_t due, int64_t interval, std::function<void()> callback);
    void schedule(TimerId id, int64_t due);
    int64_t nextDue() const;
    int timeoutUntilNextTimer(int timeoutMs) const;

    IClock& clock_;
    std::atomic<std::thread::id> owner_;
    int epoll_ = -1;
    int wake_ = -1;      // eventfd: work was queued
    int timerFd_ = -1;   // timerfd: the earliest timer is due
    int signalFd_ = -1;
    std::function<void(int)> onSignal_;
    std::function<void(const std::exception&)> onError_;
    void report(std::exception_ptr error) noexcept;

    std::mutex queueLock_;
    std::deque<Task> queue_;
    std::vector<std::function<void()>> endOfBatch_;  // loop thread only
    bool closed_ = false;

    TimerId nextTimerId_ = 1;
    std::unordered_map<TimerId, std::shared_ptr<Timer>> timers_;
    std::multimap<int64_t, TimerId> schedule_;  // due time -> timer, one entry per live timer
    int64_t armedFor_ = -1;

    std::unordered_map<int, std::shared_ptr<Watch>> watches_;
    uint32_t nextGeneration_ = 1;

    std::atomic<bool> quit_{false};
    std::atomic<int> exitCode_{0};
};

// Runs work on the process's main loop (TMainLoop::invoke), or at once where no main loop is set
// (tools, tests).
template <class F>
auto InvokeOnMainLoop(F&& work) -> std::invoke_result_t<F&> {
    TMainLoop* loop = TMainLoop::main();
    return loop ? loop->invoke(work) : work();
}

}  // namespace nc
