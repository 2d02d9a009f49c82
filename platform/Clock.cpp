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
