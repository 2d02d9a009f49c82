/*
 * Runs fibers on a TMainLoop's thread, turning their waits into descriptor watches, timers and
 * posted wakes. Spawn posts to the loop, where start builds the fiber and run resumes it. A wait
 * takes a number in beginWait, arranges its wakes and suspends; wake accepts the first event
 * bearing that number, drops the watches and timer, and runs the fiber on. Stop resumes
 * cancellable waits without marking them woken, which makes suspend raise TFiberCancelled, and
 * then turns the loop until no fiber is left.
 */
#include "platform/FiberLoop.h"

#include <poll.h>
#include <sys/epoll.h>

#include <thread>
#include <vector>

namespace nc {

namespace {
thread_local TFiberLoop* tCurrentLoop = nullptr;
}

TFiberLoop::TFiberLoop(TMainLoop& loop, size_t stackBytes)
    : loop_(loop), stackBytes_(stackBytes), alive_(std::make_shared<std::atomic<bool>>(true)) {}

TFiberLoop::~TFiberLoop() {
    Stop();
    // Callbacks still queued on the loop share this flag and do nothing once it is false.
    alive_->store(false);
}

TFiberLoop* TFiberLoop::Current() { return tCurrentLoop; }

bool TFiberLoop::Serves(const IClock& clock) const {
    const IClock& own = loop_.clock();
    // Deadlines are handed to the loop's timers as they are, so both clocks must count on one time
    // line.
    return &own == &clock || (own.IsSystemMonotonic() && clock.IsSystemMonotonic());
}

void TFiberLoop::Spawn(std::function<void()> body) {
    if (stopped_.load()) return;
    loop_.post([this, alive = alive_, body = std::move(body)]() mutable {
        // Stop may have come between the post and this call, hence the second look; alive goes
        // first because stopped_ is a member of the object it vouches for.
        if (alive->load() && !stopped_.load()) start(std::move(body));
    });
}

void TFiberLoop::start(std::function<void()> body) {
    auto entry = std::make_unique<TEntry>();
    entry->Id = nextId_++;
    entry->Fiber = std::make_unique<TFiber>(
        [body = std::move(body)] {
            try {
                body();
            } catch (const TFiberCancelled&) {
            }
        },
        stackBytes_);
    TEntry& e = *entry;
    fibers_.emplace(e.Id, std::move(entry));
    count_.fetch_add(1, std::memory_order_acq_rel);
    run(e);
}

void TFiberLoop::run(TEntry& entry) {
    TEntry* const outer = running_;
    running_ = &entry;
    tCurrentLoop = this;
    SetCurrentFiberWait(this);
    entry.Fiber->Resume();
    tCurrentLoop = nullptr;
    running_ = outer;
    // Erasing destroys the entry and its stack, possible here because control is back on the stack
    // that resumed it. Callers must not touch entry after run returns.
    if (entry.Fiber->Finished()) {
        fibers_.erase(entry.Id);
        count_.fetch_sub(1, std::memory_order_acq_rel);
    }
}

TFiberLoop::TEntry& TFiberLoop::beginWait(bool cancellable) {
    if (!running_ || tCurrentLoop != this) throw Exception("a fiber wait outside a fiber of its loop");
    if (cancellable && stopped_.load()) throw TFiberCancelled{};
    TEntry& e = *running_;
    e.Wait = nextWait_++;
    e.Woken = false;
    e.Cancellable = cancellable;
    e.Result = TWaitResult::Timeout;
    return e;
}

void TFiberLoop::endWait(TEntry& e) {
    for (int& fd : e.Fds)
        if (fd >= 0) {
            loop_.unwatch(fd);
            fd = -1;
        }
    if (e.Timer) {
        loop_.stopTimer(e.Timer);
        e.Timer = 0;
    }
}

void TFiberLoop::wake(uint64_t id, uint64_t wait, TWaitResult result) {
    auto it = fibers_.find(id);
    if (it == fibers_.end()) return;
    TEntry& e = *it->second;
    // A timer and a descriptor may both fire for wait 7: the first sets Woken, and the second
    // finds it set, or finds Wait at 0 or a later number, and is dropped.
    if (e.Wait != wait || e.Woken) return;
    e.Woken = true;
    e.Result = result;
    endWait(e);
    run(e);
}

TWaitResult TFiberLoop::suspend(TEntry& e, int64_t deadlineMs) {
    if (deadlineMs >= 0) {
        const uint64_t id = e.Id, wait = e.Wait;
        e.Timer = loop_.addTimerAt(deadlineMs, [this, id, wait] { wake(id, wait, TWaitResult::Timeout); });
    }
    TFiber::Suspend();
    // Wait numbers start at 1, so 0 matches no late wake and tells Stop that nothing is waiting.
    e.Wait = 0;
    if (!e.Woken) {
        // Resumed by Stop.
        endWait(e);
        throw TFiberCancelled{};
    }
    return e.Result;
}

TWaitResult TFiberLoop::WaitFd(int fd, bool forWrite, int64_t deadlineMs, int cancelFd) {
    TEntry& e = beginWait(true);
    // What is ready already, or a deadline already passed, needs no suspension.
    pollfd fds[2];
    nfds_t count = 0;
    int fdAt = -1, cancelAt = -1;
    if (cancelFd >= 0) fds[cancelAt = int(count++)] = {cancelFd, POLLIN, 0};
    if (fd >= 0) fds[fdAt = int(count++)] = {fd, short(forWrite ? POLLOUT : POLLIN), 0};
    if (count > 0 && poll(fds, count, 0) > 0) {
        e.Wait = 0;
        if (cancelAt >= 0 && fds[cancelAt].revents) return TWaitResult::Cancelled;
        // An error or hang-up counts as Ready, so the caller meets it in its next call on fd; a
        // descriptor that is not open gives Failed.
        if (fdAt >= 0 && fds[fdAt].revents) return fds[fdAt].revents & POLLNVAL ? TWaitResult::Failed : TWaitResult::Ready;
    }
    if (deadlineMs >= 0 && loop_.clock().NowMs() >= deadlineMs) {
        e.Wait = 0;
        return TWaitResult::Timeout;
    }
    const uint64_t id = e.Id, wait = e.Wait;
    if (fd >= 0) {
        e.Fds[0] = fd;
        loop_.watch(fd, forWrite ? EPOLLOUT : EPOLLIN, [this, id, wait](uint32_t events) {
            wake(id, wait, (events & (EPOLLIN | EPOLLOUT | EPOLLERR | EPOLLHUP)) ? TWaitResult::Ready : TWaitResult::Failed);
        });
    }
    if (cancelFd >= 0) {
        e.Fds[1] = cancelFd;
        loop_.watch(cancelFd, EPOLLIN, [this, id, wait](uint32_t) { wake(id, wait, TWaitResult::Cancelled); });
    }
    return suspend(e, deadlineMs);
}

TWaitResult TFiberLoop::WaitForWake(int64_t deadlineMs, const std::function<void(std::function<void()>)>& arm) {
    TEntry& e = beginWait(true);
    arm(wakerOf(e));
    return suspend(e, deadlineMs);
}

std::function<void()> TFiberLoop::wakerOf(const TEntry& e) {
    return [this, alive = alive_, id = e.Id, wait = e.Wait] {
        if (!alive->load()) return;
        // Posting instead of waking directly keeps the resume on the loop's thread and after the
        // suspension, even when the waker is called while arm still runs.
        loop_.post([this, alive, id, wait] {
            if (alive->load()) wake(id, wait, TWaitResult::Ready);
        });
    };
}

std::function<void()> TFiberLoop::Waker() { return wakerOf(beginWait(false)); }

bool TFiberLoop::WaitOn(const IClock& clock, int fd, bool forWrite, int64_t deadlineMs, int cancelFd,
                        TWaitResult& result) {
    if (!Serves(clock)) return false;
    result = WaitFd(fd, forWrite, deadlineMs, cancelFd);
    return true;
}

void TFiberLoop::Suspend() {
    TEntry& e = *running_;
    TFiber::Suspend();
    e.Wait = 0;
}

void RunBlockingOffFiber(const std::function<void()>& work) {
    IFiberWait* fiber = CurrentFiberWait();
    if (!fiber) {
        work();
        return;
    }
    std::exception_ptr error;
    // Taken on the fiber before the thread exists: Waker begins the wait, so a wake from very
    // quick work still matches it.
    const std::function<void()> wake = fiber->Waker();
    std::jthread thread([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        wake();
    });
    fiber->Suspend();
    // The thread uses this frame by reference and may still be leaving wake() when the fiber goes
    // on.
    thread.join();
    if (error) std::rethrow_exception(error);
}

void TFiberLoop::Stop() {
    if (stopped_.exchange(true)) {
        while (Count() > 0) loop_.runOnce(10);
        return;
    }
    // Every fiber in a wait that may end early is resumed; its wait raises.
    std::vector<uint64_t> waiting;
    // Numbers are collected first because run erases ended fibers from the map; each is then
    // looked up again.
    for (const auto& [id, e] : fibers_)
        if (e->Wait != 0 && e->Cancellable && !e->Woken) waiting.push_back(id);
    for (uint64_t id : waiting) {
        auto it = fibers_.find(id);
        if (it != fibers_.end()) run(*it->second);
    }
    // The others wait for work another thread owes them (TMainLoop::invoke), which it finishes or fails.
    while (Count() > 0) loop_.runOnce(10);
}

}  // namespace nc
