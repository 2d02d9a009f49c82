#pragma once
// How many descriptors the test's process holds: now, and at most while a TDescriptorPeak lived.
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace nc::test {

// The descriptors the process holds now, the one that lists them included; -1 when they cannot be
// listed.
inline int OpenDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    int count = 0;
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.') ++count;
    closedir(dir);
    return count;
}

// The most descriptors the process held at once from its making to Peak, as often as a thread of
// its own could look (the look holds one, as OpenDescriptors' count does).
class TDescriptorPeak {
public:
    TDescriptorPeak()
        : thread_([this](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  const int now = OpenDescriptors();
                  for (int seen = peak_.load(); now > seen && !peak_.compare_exchange_weak(seen, now);) {
                  }
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
          }) {}
    int Peak() {
        thread_.request_stop();
        if (thread_.joinable()) thread_.join();
        return peak_.load();
    }

private:
    std::atomic<int> peak_{0};
    std::jthread thread_;
};

}  // namespace nc::test
