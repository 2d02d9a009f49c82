// The cost of handing work to the main loop and waiting for it (invoke), against the bare minimum
// of two threads waking each other: an eventfd ping-pong measured in the same run.
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/MainLoop.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Stats {
    double median, p99;
};

// The vector is taken by value, so sorting leaves the caller's samples in order. It must hold at
// least one sample. With 200000 samples the median is index 100000 and p99 is index 198000.
Stats stats(std::vector<double> ns) {
    std::sort(ns.begin(), ns.end());
    return {ns[ns.size() / 2], ns[ns.size() * 99 / 100]};
}

std::vector<double> eventfdPingPong(int rounds) {
    // Both counters start at zero and the descriptors block, so a read sleeps until the other
    // thread writes. Each read also resets its counter to zero, leaving nothing over for the next
    // round.
    int ping = eventfd(0, EFD_CLOEXEC), pong = eventfd(0, EFD_CLOEXEC);
    std::jthread echo([&] {
        uint64_t v;
        for (int i = 0; i < rounds; ++i) {
            if (read(ping, &v, sizeof v) != 8) return;
            if (write(pong, &v, sizeof v) != 8) return;
        }
    });
    std::vector<double> times;
    times.reserve(size_t(rounds));
    for (int i = 0; i < rounds; ++i) {
        uint64_t v = 1;
        auto t0 = Clock::now();
        // One sample spans both wake-ups: this write releases the echo thread, and the read waits
        // for its answer.
        if (write(ping, &v, sizeof v) != 8 || read(pong, &v, sizeof v) != 8) break;
        times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
    }
    echo.join();
    close(ping);
    close(pong);
    return times;
}

std::vector<double> invokeRoundTrip(int rounds) {
    nc::TMainLoop loop;
    std::vector<double> times;
    times.reserve(size_t(rounds));
    // The calls come from a second thread because run() below occupies this one. As invoke waits
    // for the lambda, the captured counter needs no lock.
    std::jthread caller([&] {
        int counter = 0;
        for (int i = 0; i < rounds; ++i) {
            auto t0 = Clock::now();
            loop.invoke([&] { ++counter; });
            times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
        }
        // Posted after the last invoke has returned, this ends run(), so the join and the return
        // can follow.
        loop.post([&] { loop.quit(); });
    });
    loop.run();
    caller.join();
    return times;
}

}  // namespace

int main() {
    constexpr int kRounds = 200000;
    eventfdPingPong(10000);  // warm up
    invokeRoundTrip(10000);
    Stats bare = stats(eventfdPingPong(kRounds));
    Stats inv = stats(invokeRoundTrip(kRounds));
    std::printf("eventfd ping-pong   median %8.0f ns   p99 %8.0f ns\n", bare.median, bare.p99);
    std::printf("TMainLoop::invoke   median %8.0f ns   p99 %8.0f ns\n", inv.median, inv.p99);
    std::printf("ratio invoke/bare   median %8.2f      p99 %8.2f   (target <= 2)\n", inv.median / bare.median,
                inv.p99 / bare.p99);
    return 0;
}
