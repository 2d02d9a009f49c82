/*
 * Runs waits on a clock through one poll loop, whether time passes by itself or is moved by hand.
 * A wait inside a fiber is offered to the fiber first; otherwise the thread polls the descriptor,
 * the cancel descriptor and, for a clock that stands still, an eventfd registered with that clock.
 * Moving the manual clock stores the new time and then writes the registered eventfds, which sends
 * waiters back to read the time again.
 */
#include "platform/Clock.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/Fiber.h"

namespace nc {

TWaitResult IClock::WaitUntil(int fd, bool forWrite, int64_t deadlineMs, int cancelFd) const {
    // A fiber waits suspended, its loop's thread going on with the others.
    if (IFiberWait* fiber = CurrentFiberWait()) {
        TWaitResult result = TWaitResult::Failed;
        // A false return leaves the wait to the poll loop below, which blocks the thread.
        if (fiber->WaitOn(*this, fd, forWrite, deadlineMs, cancelFd, result)) return result;
    }
    // A clock that does not move by itself cannot be slept on: the wait also wakes when it jumps.
    const bool moves = IsSystemMonotonic();
    int wake = -1;
    if (!moves && deadlineMs >= 0) {
        wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) return TWaitResult::Failed;
        // Registered before the loop first reads the time: a jump between that reading and poll
        // leaves wake readable, so it is not missed.
        AddWakeFd(wake);
    }
    TWaitResult result = TWaitResult::Failed;
    for (;;) {
        // A deadline that has passed still looks once at what is ready now.
        const int64_t now = NowMs();
        const bool due = deadlineMs >= 0 && now >= deadlineMs;
        pollfd fds[3];
        nfds_t count = 0;
        int fdAt = -1, cancelAt = -1, wakeAt = -1;
        if (fd >= 0) fds[fdAt = int(count++)] = {fd, short(forWrite ? POLLOUT : POLLIN), 0};
        if (cancelFd >= 0) fds[cancelAt = int(count++)] = {cancelFd, POLLIN, 0};
        if (wake >= 0) fds[wakeAt = int(count++)] = {wake, POLLIN, 0};
        // The cap of a day (86400000 ms) keeps the cast to int in range; a longer wait just takes
        // more rounds.
        const int timeout = due ? 0
                            : moves && deadlineMs >= 0 ? int(std::min<int64_t>(deadlineMs - now, 24LL * 3600 * 1000))
                                                       : -1;
        const int n = poll(fds, count, timeout);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0 && due) {
            result = TWaitResult::Timeout;
            break;
        }
        if (n == 0) continue;  // the deadline is looked at again
        // Cancellation is tested first, so it wins when the descriptor is ready too.
        if (cancelAt >= 0 && (fds[cancelAt].revents & POLLIN)) {
            result = TWaitResult::Cancelled;
            break;
        }
        if (fdAt >= 0 && fds[fdAt].revents != 0) {
            result = fds[fdAt].revents & POLLNVAL ? TWaitResult::Failed : TWaitResult::Ready;
            break;
        }
        if (wakeAt >= 0 && (fds[wakeAt].revents & POLLIN)) {
            // Reading resets the eventfd's counter; left readable, it would make each later poll
            // return at once.
            uint64_t jumps;
            [[maybe_unused]] ssize_t r = read(wake, &jumps, sizeof jumps);
        }
    }
    if (wake >= 0) {
        // Unregistered before the close, so that Wake cannot write to a closed or reused
        // descriptor number.
        RemoveWakeFd(wake);
        close(wake);
    }
    return result;
}

int64_t TMonotonicClock::NowMs() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

IClock& MonotonicClock() {
    static TMonotonicClock clock;
    return clock;
}

void TManualClock::Set(int64_t ms) {
    now_.store(ms, std::memory_order_release);
    Wake();
}

void TManualClock::Advance(int64_t ms) {
    now_.fetch_add(ms, std::memory_order_acq_rel);
    Wake();
}

void TManualClock::AddWakeFd(int fd) const {
    std::lock_guard guard(lock_);
    wakeFds_.push_back(fd);
}

void TManualClock::RemoveWakeFd(int fd) const {
    std::lock_guard guard(lock_);
    wakeFds_.erase(std::remove(wakeFds_.begin(), wakeFds_.end(), fd), wakeFds_.end());
}

void TManualClock::Wake() const {
    std::lock_guard guard(lock_);
    const uint64_t one = 1;
    for (int fd : wakeFds_) [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
}

}  // namespace nc
