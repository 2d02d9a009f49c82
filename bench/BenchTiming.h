#pragma once
// The best of several timed rounds, in seconds, and the median of timed calls: what the in-process
// benchmarks compare.
#include <algorithm>
#include <chrono>
#include <vector>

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

// The median time of one call(i) over calls i = 0 .. rounds - 1, in microseconds.
template <class F>
double MedianMicros(int rounds, F call) {
    std::vector<double> times;
    times.reserve(size_t(rounds));
    for (int i = 0; i < rounds; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        call(i);
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace nc::bench
