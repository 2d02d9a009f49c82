/*
 * Drives timers, descriptor callbacks, signals and queued work from one epoll set on one thread. A
 * pass of runOnce waits, handles the ready descriptors, drains the queue and then fires due
 * timers. Other threads come in through enqueue, which fills the queue under a lock and wakes the
 * loop through an eventfd; timers and watches have no lock and rely on the thread check instead.
 * With the system clock a timerfd carries the earliest due time, while any other clock is given
 * the eventfd to wake the loop. Exceptions from callbacks end in report, so a pass carries on
 * after them.
 */
#include "platform/MainLoop.h"

#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace nc {

namespace {

// Not owned: the loop that is set here clears the pointer in its own destructor.
std::atomic<TMainLoop*> g_main{nullptr};

[[noreturn]] void raiseErrno(const char* what) {
    throw EOSError(std::string(what) + ": " + std::strerror(errno));
}

// A watch's key: the descriptor in the low half, the watch's generation in the high half. The
// loop's own descriptors have generation 0.
uint64_t watchKey(int fd, uint32_t generation) { return (uint64_t(generation) << 32) | uint32_t(fd); }

void epollCtl(int epoll, int op, int fd, uint32_t events, uint32_t generation = 0) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = watchKey(fd, generation);
    if (epoll_ctl(epoll, op, fd, &ev) != 0) raiseErrno("epoll_ctl");
}

}  // namespace

TMainLoop* TMainLoop::main() { return g_main.load(); }
void TMainLoop::setMain(TMainLoop* loop) { g_main.store(loop); }

TMainLoop::TMainLoop(IClock& clock) : clock_(clock), owner_(std::this_thread::get_id()) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) raiseErrno("epoll_create1");
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) raiseErrno("eventfd");
    epollCtl(epoll_, EPOLL_CTL_ADD, wake_, EPOLLIN);
    // A timerfd follows the kernel's clock, so it is of use only when clock_ runs on that same
    // time.
    if (clock_.IsSystemMonotonic()) {
        timerFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        if (timerFd_ < 0) raiseErrno("timerfd_create");
        epollCtl(epoll_, EPOLL_CTL_ADD, timerFd_, EPOLLIN);
    } else {
        // A loop asleep on another thread looks at its timers again when the clock is moved.
        clock_.AddWakeFd(wake_);
    }
}

TMainLoop::~TMainLoop() {
    // The clock has to forget wake_ before it is closed, or it could later signal a reused
    // descriptor number. Waiting invokes are failed next, while the descriptors are still open.
    if (!clock_.IsSystemMonotonic()) clock_.RemoveWakeFd(wake_);
    shutdown();
    if (g_main.load() == this) g_main.store(nullptr);
    for (int fd : {signalFd_, timerFd_, wake_, epoll_})
        if (fd >= 0) close(fd);
}

// ---- timers ------------------------------------------------------------------------------------

void TMainLoop::requireLoopThread(const char* what) const {
    if (!isLoopThread()) throw Exception(std::string("TMainLoop::") + what + " called outside the loop's thread");
}

TimerId TMainLoop::addTimer(int64_t intervalMs, std::function<void()> callback, int64_t firstMs) {
    requireLoopThread("addTimer");
    const int64_t interval = intervalMs < 0 ? 0 : intervalMs;
    // With the clock at 1000, an interval of 500 is first due at 1500; a firstMs of 0 makes it due
    // at 1000, in the next firing.
    return newTimer(clock_.NowMs() + (firstMs < 0 ? interval : firstMs), interval, std::move(callback));
}

TimerId TMainLoop::addTimerAt(int64_t dueMs, std::function<void()> callback, int64_t intervalMs) {
    requireLoopThread("addTimerAt");
    return newTimer(dueMs, intervalMs < 0 ? 0 : intervalMs, std::move(callback));
}

TimerId TMainLoop::newTimer(int64_t due, int64_t interval, std::function<void()> callback) {
    auto timer = std::make_shared<Timer>();
    timer->interval = interval;
    timer->callback = std::move(callback);
    TimerId id = nextTimerId_++;
    // The end iterator means "not in schedule_ yet"; schedule would otherwise erase through an
    // unset iterator.
    timer->slot = schedule_.end();
    timers_.emplace(id, timer);
    schedule(id, due);
    return id;
}

// Moves the timer's single entry in schedule_ to the new due time. The timer must still be in
// timers_, as at() throws for an unknown id.
void TMainLoop::schedule(TimerId id, int64_t due) {
    auto& timer = timers_.at(id);
    if (timer->slot != schedule_.end()) schedule_.erase(timer->slot);
    timer->due = due;
    timer->slot = schedule_.emplace(due, id);
    armTimerFd();
}

void TMainLoop::setInterval(TimerId id, int64_t intervalMs) {
    requireLoopThread("setInterval");
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second->interval = intervalMs < 0 ? 0 : intervalMs;
    schedule(id, clock_.NowMs() + it->second->interval);
}

void TMainLoop::stopTimer(TimerId id) {
    requireLoopThread("stopTimer");
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second->stopped = true;
    // The entry leaves both tables together, since schedule_ holds one per live timer. If the
    // timer's callback is running now, fireDueTimers keeps the object alive through its own shared
    // pointer.
    if (it->second->slot != schedule_.end()) schedule_.erase(it->second->slot);
    timers_.erase(it);
    armTimerFd();
}

bool TMainLoop::timerActive(TimerId id) const { return timers_.count(id) != 0; }

int64_t TMainLoop::nextDue() const { return schedule_.empty() ? -1 : schedule_.begin()->first; }

void TMainLoop::armTimerFd() {
    if (timerFd_ < 0) return;
    int64_t due = nextDue();
    // Saves a system call when the earliest due time has not changed. With no timers due is -1,
    // and the zeroed itimerspec disarms the timerfd.
    if (due == armedFor_) return;
    armedFor_ = due;
    itimerspec when{};
    if (due >= 0) {
        // An absolute time of 0 would disarm the timer; anything already due fires at once.
        int64_t at = due < 1 ? 1 : due;
        // 1234 ms becomes 1 s and 234000000 ns.
        when.it_value.tv_sec = at / 1000;
        when.it_value.tv_nsec = (at % 1000) * 1000000;
    }
    timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &when, nullptr);
}

int TMainLoop::fireDueTimers() {
    const int64_t now = clock_.NowMs();
    int fired = 0;
    // Collect first: callbacks may add, stop or restart timers.
    std::vector<TimerId> due;
    // Sorted by due time, so timers fire in that order. All are measured against the one reading
    // of the clock above; a timer added by a callback waits for a later call.
    for (auto it = schedule_.begin(); it != schedule_.end() && it->first <= now; ++it)
        due.push_back(it->second);
    for (TimerId id : due) {
        auto found = timers_.find(id);
        if (found == timers_.end()) continue;
        std::shared_ptr<Timer> timer = found->second;
        // An earlier callback in this list may have moved the timer to a later time, or the
        // timer's own callback may be running further up the stack and have entered the loop
        // again.
        if (timer->running || timer->due > now) continue;
        // The next run counts from this run's due time; a late loop does not fire a burst.
        int64_t next = timer->due + (timer->interval > 0 ? timer->interval : 1);
        // Rescheduled before the callback, so a stopTimer or setInterval inside it has the last
        // word. With interval 100 and due 1000, a run at 1050 is next due at 1100; a run at 1350
        // finds 1100 past and takes 1450. An interval of 0 counts as 1 ms.
        schedule(id, next > now ? next : now + (timer->interval > 0 ? timer->interval : 1));
        timer->running = true;
        ++fired;
        try {
            timer->callback();
        } catch (...) {
            report(std::current_exception());
        }
        timer->running = false;
    }
    armTimerFd();
    return fired;
}

void TMainLoop::advance(int64_t ms) {
    auto* manual = dynamic_cast<TManualClock*>(&clock_);
    if (!manual) {
        runOnce(0);
        return;
    }
    // Steps from one due time to the next, so each callback sees the clock at its own time. From 0
    // with a 100 ms timer, advancing by 250 fires at 100 and 200 and leaves the clock at 250.
    const int64_t target = manual->NowMs() + ms;
    for (;;) {
        drainQueue();
        int64_t due = nextDue();
        if (due < 0 || due > target) break;
        // A timer already overdue fires at the present time; the clock is not set back for it.
        if (due > manual->NowMs()) manual->Set(due);
        if (fireDueTimers() == 0) break;  // only timers that are running now are due
    }
    manual->Set(target);
    drainQueue();
}

// ---- descriptors and signals -------------------------------------------------------------------

void TMainLoop::watch(int fd, uint32_t events, std::function<void(uint32_t)> callback) {
    requireLoopThread("watch");
    auto w = std::make_shared<Watch>();
    w->callback = std::move(callback);
    w->generation = nextGeneration_++;
    // Generation 0 marks the loop's own descriptors, so the counter skips it when it wraps.
    if (nextGeneration_ == 0) nextGeneration_ = 1;
    bool known = watches_.count(fd) != 0;
    // The choice rests on watches_, so unwatch a descriptor before closing it: the kernel drops a
    // closed one from the set, and a MOD for its reused number would then fail. The table changes
    // only after epoll accepted the call.
    epollCtl(epoll_, known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, events, w->generation);
    watches_[fd] = std::move(w);
}

void TMainLoop::modify(int fd, uint32_t events) {
    requireLoopThread("modify");
    auto it = watches_.find(fd);
    if (it == watches_.end()) throw Exception("TMainLoop::modify of a descriptor that is not watched");
    epollCtl(epoll_, EPOLL_CTL_MOD, fd, events, it->second->generation);
}

void TMainLoop::unwatch(int fd) {
    requireLoopThread("unwatch");
    if (watches_.erase(fd)) epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
}

void TMainLoop::watchSignals(std::initializer_list<int> signals, std::function<void(int)> callback) {
    sigset_t set;
    sigemptyset(&set);
    for (int s : signals) sigaddset(&set, s);
    // Signals have to be blocked to reach the signalfd; otherwise their normal disposition
    // applies.
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) raiseErrno("pthread_sigmask");
    // The first call passes -1 and gets a new descriptor. A later call changes the set of the
    // existing one, so its signals and callback replace the former ones.
    int fd = signalfd(signalFd_, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0) raiseErrno("signalfd");
    onSignal_ = std::move(callback);
    if (signalFd_ < 0) {
        signalFd_ = fd;
        epollCtl(epoll_, EPOLL_CTL_ADD, signalFd_, EPOLLIN);
    }
}

// ---- work from other threads -------------------------------------------------------------------

void TMainLoop::enqueue(Task task) {
    bool wasEmpty;
    {
        std::lock_guard lock(queueLock_);
        if (closed_) {
            // A caller of invoke is waiting for this call, so it is finished with an error; plain
            // posted work is simply dropped.
            if (task.call) {
                task.call->error = std::make_exception_ptr(EMainLoopStopped("The main loop has stopped"));
                task.call->finish();
            }
            return;
        }
        wasEmpty = queue_.empty();
        queue_.push_back(std::move(task));
    }
    // Only the step from empty to filled needs a wake, because drainQueue takes the whole queue at
    // once.
    if (wasEmpty) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
    }
}

void TMainLoop::post(std::function<void()> work) { enqueue(Task{std::move(work), nullptr}); }

// The call lives in the frame of invoke, which stays there until finish, so a bare pointer is
// enough.
void TMainLoop::enqueueCall(CallBase* call) { enqueue(Task{{}, call}); }

void TMainLoop::atEndOfBatch(std::function<void()> work) {
    requireLoopThread("atEndOfBatch");
    endOfBatch_.push_back(std::move(work));
}

void TMainLoop::drainQueue() {
    std::deque<Task> batch;
    {
        std::lock_guard lock(queueLock_);
        // Swapped out so that work runs without the lock and may post again; what it posts waits
        // for the next drain.
        batch.swap(queue_);
    }
    for (auto& task : batch) {
        if (task.call) {
            task.call->execute();
            // Comes last, as the waiting side may destroy the call from here on. execute has
            // already stored any exception in it.
            task.call->finish();
        } else {
            try {
                task.work();
            } catch (...) {
                report(std::current_exception());
            }
        }
    }
    // Repeats until nothing is left, so work that end-of-batch work adds still runs in this drain.
    while (!endOfBatch_.empty()) {
        std::vector<std::function<void()>> due;
        due.swap(endOfBatch_);
        for (auto& work : due) {
            try {
                work();
            } catch (...) {
                report(std::current_exception());
            }
        }
    }
}

void TMainLoop::shutdown() {
    std::deque<Task> pending;
    {
        std::lock_guard lock(queueLock_);
        // Set under the same lock as the swap: a call is either in pending and failed below, or
        // refused by enqueue, and no invoke is left waiting.
        closed_ = true;
        pending.swap(queue_);
    }
    for (auto& task : pending) {
        if (!task.call) continue;
        task.call->error = std::make_exception_ptr(EMainLoopStopped("The main loop has stopped"));
        task.call->finish();
    }
}

// Rethrows to recover the exception's type. What the handler itself throws is swallowed, since
// leaving a noexcept function would end the process.
void TMainLoop::report(std::exception_ptr error) noexcept {
    if (!onError_) return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        try {
            onError_(e);
        } catch (...) {
        }
    } catch (...) {
        try {
            onError_(Exception("Unknown exception"));
        } catch (...) {
        }
    }
}

// ---- running -----------------------------------------------------------------------------------

int TMainLoop::timeoutUntilNextTimer(int timeoutMs) const {
    if (clock_.IsSystemMonotonic() || schedule_.empty()) return timeoutMs;
    // A manual clock does not move by itself: never sleep past "now" for a due timer.
    int64_t wait = nextDue() - clock_.NowMs();
    if (wait <= 0) return 0;
    return timeoutMs;
}

void TMainLoop::runOnce(int timeoutMs) {
    epoll_event events[32];
    int n = epoll_wait(epoll_, events, 32, timeoutUntilNextTimer(timeoutMs));
    // An interrupted wait returns -1, which skips the loop below but still lets the queue and the
    // timers have their turn.
    if (n < 0 && errno != EINTR) raiseErrno("epoll_wait");
    // Without a timerfd no event announces a due timer, so each pass looks for itself.
    bool timersDue = !clock_.IsSystemMonotonic();
    for (int i = 0; i < n; ++i) {
        const uint64_t key = events[i].data.u64;
        const int fd = int(uint32_t(key));
        const uint32_t generation = uint32_t(key >> 32);
        if (generation == 0 && fd == wake_) {
            uint64_t count;
            // Resets the eventfd's counter; unread, it would stay ready and end every later wait
            // at once.
            [[maybe_unused]] ssize_t r = read(wake_, &count, sizeof count);
        } else if (generation == 0 && fd == timerFd_) {
            uint64_t expirations;
            [[maybe_unused]] ssize_t r = read(timerFd_, &expirations, sizeof expirations);
            armedFor_ = -1;  // a fired timerfd is disarmed
            timersDue = true;
        } else if (generation == 0 && fd == signalFd_) {
            signalfd_siginfo info;
            // Several signals may be waiting; the descriptor is non-blocking, so the read fails
            // once they are used up.
            while (read(signalFd_, &info, sizeof info) == sizeof info) {
                if (!onSignal_) continue;
                try {
                    onSignal_(int(info.ssi_signo));
                } catch (...) {
                    report(std::current_exception());
                }
            }
        } else {
            auto it = watches_.find(fd);
            // Gone, or a newer watch of a reused descriptor: the event was for the old one.
            if (it == watches_.end() || it->second->generation != generation) continue;
            std::shared_ptr<Watch> w = it->second;  // survives an unwatch inside its callback
            try {
                w->callback(events[i].events);
            } catch (...) {
                report(std::current_exception());
            }
        }
    }
    drainQueue();
    if (timersDue) fireDueTimers();
}

int TMainLoop::run() {
    owner_.store(std::this_thread::get_id());
    while (!quit_.load()) runOnce(-1);
    return exitCode_;
}

void TMainLoop::quit(int exitCode) {
    // Stored before the flag, so that run, on seeing quit_, returns this code. The write then ends
    // a wait in progress; a quit before run makes run return without a pass.
    exitCode_ = exitCode;
    quit_.store(true);
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
}

}  // namespace nc
