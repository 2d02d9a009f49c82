#pragma once
// Fibers run by one TMainLoop's thread: each is started on the loop, runs until it waits, and is
// resumed by the loop when what it waits for comes (a descriptor's readiness, a wake from any
// thread) or its deadline passes. Waits on a clock (IClock::WaitUntil) in a fiber of this loop
// suspend the fiber instead of the thread, so any number of waits cost the loop's one thread.
//
// At Stop every waiting fiber is resumed and every wait from then on raises TFiberCancelled (no
// std::exception, so that code which turns failures into answers lets it through), which unwinds
// the fibers to their ends.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/Fiber.h"
#include "platform/MainLoop.h"

namespace nc {

// What a fiber's wait raises once its loop stops.
struct TFiberCancelled {};

class TFiberLoop final : private IFiberWait {
public:
    // loop: the loop whose thread runs the fibers; it outlives this object.
    explicit TFiberLoop(TMainLoop& loop, size_t stackBytes = TFiber::DefaultStackBytes);
    // Calls Stop; on the loop's thread, or once the loop no longer runs.
    ~TFiberLoop();
    TFiberLoop(const TFiberLoop&) = delete;
    TFiberLoop& operator=(const TFiberLoop&) = delete;

    // Any thread: runs body as a fiber on the loop. body must catch what it raises, but for
    // TFiberCancelled, which ends it quietly. After Stop, body is dropped unrun (its destructor runs).
    void Spawn(std::function<void()> body);
    // Fibers started and not yet ended (any thread).
    size_t Count() const { return count_.load(std::memory_order_acquire); }

    // The loop whose fiber runs on the calling thread; nullptr outside such a fiber.
    static TFiberLoop* Current();
    TMainLoop& Loop() { return loop_; }
    // Whether a wait on clock can be a wait of this loop's fibers (the loop's own clock, or the
    // same system clock).
    bool Serves(const IClock& clock) const;

    // In a fiber of this loop: waits until fd is ready (for writing when forWrite), cancelFd is
    // readable (Cancelled), or the loop's clock reaches deadlineMs (Timeout; < 0: none). fd or
    // cancelFd < 0: none. No other wait of the loop may watch the same descriptor meanwhile.
    TWaitResult WaitFd(int fd, bool forWrite, int64_t deadlineMs, int cancelFd = -1);
    // In a fiber of this loop: hands arm a wake for this wait (arm runs at once, before the fiber
    // suspends; the wake may be called from any thread, any number of times), then waits until the
    // wake comes (Ready) or the loop's clock reaches deadlineMs (Timeout; < 0: none).
    TWaitResult WaitForWake(int64_t deadlineMs, const std::function<void(std::function<void()> wake)>& arm);

    // Ends the fibers: each one in a wait of this loop is resumed, the wait raising TFiberCancelled,
    // and new fibers are refused; a fiber waiting for work another thread owes it (TMainLoop::
    // invoke) goes on once that is done or failed. On the loop's thread while it does not run;
    // returns once every fiber has ended.
    void Stop();

private:
    struct TEntry {
        uint64_t Id = 0;
        std::unique_ptr<TFiber> Fiber;
        uint64_t Wait = 0;    // the wait under way; 0: none
        bool Woken = false;   // by the waker or an event of the wait under way
        bool Cancellable = false;
        TWaitResult Result = TWaitResult::Timeout;
        TimerId Timer = 0;
        int Fds[2] = {-1, -1};  // watched for the wait under way
    };

    // IFiberWait, for the fiber running now.
    std::function<void()> Waker() override;
    void Suspend() override;
    bool WaitOn(const IClock& clock, int fd, bool forWrite, int64_t deadlineMs, int cancelFd,
                TWaitResult& result) override;

    void start(std::function<void()> body);
    void run(TEntry& entry);
    void wake(uint64_t id, uint64_t wait, TWaitResult result);
    void endWait(TEntry& entry);
    // In the fiber: a wait begins; one that Stop may end raises once stopped.
    TEntry& beginWait(bool cancellable);
    TWaitResult suspend(TEntry& entry, int64_t deadlineMs);
    std::function<void()> wakerOf(const TEntry& entry);

    TMainLoop& loop_;
    size_t stackBytes_;
    std::shared_ptr<std::atomic<bool>> alive_;  // false once this object is gone
    std::atomic<bool> stopped_{false};
    std::atomic<size_t> count_{0};
    uint64_t nextId_ = 1, nextWait_ = 1;
    std::unordered_map<uint64_t, std::unique_ptr<TEntry>> fibers_;  // loop thread only
    TEntry* running_ = nullptr;
};

// Runs work, which blocks inside a library (libcurl), on a thread of its own while the calling
// fiber waits suspended; the fiber's loop does not cancel that wait, so the thread never outlives
// what work refers to. On a thread's own stack it runs at once. Rethrows what work raises.
void RunBlockingOffFiber(const std::function<void()>& work);

// A condition variable that threads wait on blocked and fibers of a TFiberLoop suspended, mixed.
// Waits and notifications hold the caller's mutex.
class TFiberCondition {
public:
    // With lock held: waits until pred() holds or the clock reaches deadlineMs (< 0: none);
    // answers pred(). A fiber's wait may raise TFiberCancelled, the lock then released.
    template <class P>
    bool WaitUntil(std::unique_lock<std::mutex>& lock, const IClock& clock, int64_t deadlineMs, P pred) {
        TFiberLoop* fibers = TFiberLoop::Current();
        while (!pred()) {
            const int64_t now = clock.NowMs();
            if (deadlineMs >= 0 && now >= deadlineMs) return pred();
            if (fibers && fibers->Serves(clock)) {
                fibers->WaitForWake(deadlineMs, [&](std::function<void()> wake) {
                    wakes_.push_back(std::move(wake));
                    lock.unlock();
                });
                lock.lock();
            } else if (deadlineMs < 0) {
                threads_.wait(lock);
            } else {
                threads_.wait_for(lock, std::chrono::milliseconds(deadlineMs - now));
            }
        }
        return true;
    }
    // With the waiters' mutex held.
    void NotifyAll() {
        std::vector<std::function<void()>> wakes;
        wakes.swap(wakes_);
        for (auto& wake : wakes) wake();
        threads_.notify_all();
    }

private:
    std::condition_variable threads_;
    std::vector<std::function<void()>> wakes_;  // of the fibers that wait
};

}  // namespace nc
