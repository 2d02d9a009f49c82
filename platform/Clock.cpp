#include "platform/Clock.h"

#include <time.h>

namespace nc {

int64_t TMonotonicClock::NowMs() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

IClock& MonotonicClock() {
    static TMonotonicClock clock;
    return clock;
}

}  // namespace nc

namespace nc {

uint64_t TManualClock::AddMoveListener(std::function<void()> listener) {
    std::lock_guard lock(listenersLock_);
    uint64_t id = nextListener_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void TManualClock::RemoveMoveListener(uint64_t id) {
    std::lock_guard lock(listenersLock_);
    listeners_.erase(id);
}

void TManualClock::moved() {
    std::lock_guard lock(listenersLock_);
    for (auto& [id, listener] : listeners_) listener();
}

}  // namespace nc
