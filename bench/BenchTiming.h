#pragma once
// The best of several timed rounds, in seconds: what the in-process benchmarks compare.
#include <algorithm>
#include <chrono>

namespace nc::bench {

template <class F>
double BestSeconds(int rounds, F f) {
    using Clock = std::chrono::steady_clock;
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

}  // namespace nc::bench
