#pragma once
// What many tests share: waiting for what another thread or process brings about, and the message of
// what a call raises. Waits end as soon as the condition holds; the limit only ends a failing test.
#include <sys/types.h>

#include <chrono>
#include <exception>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>

namespace nc::test {

// True once done() holds; false when it still does not after `within`.
template <class F>
bool eventually(F&& done, std::chrono::milliseconds within = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Whether thread tid of this process waits in one of the system calls now (SYS_… numbers): the
// event a test waits for before it acts on a thread that must be blocked, rather than a pause.
inline bool blockedIn(pid_t tid, std::initializer_list<long> syscalls) {
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;  // a running thread reads "running": no number
    file >> number;
    for (long s : syscalls)
        if (number == s) return true;
    return false;
}

// The message of what f raises; empty when it raises nothing.
template <class F>
std::string raised(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

}  // namespace nc::test
