#pragma once
// What many tests share: waiting for what another thread or process brings about, and the message of
// what a call raises. Waits end as soon as the condition holds; the limit only ends a failing test.
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>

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

// True once count() reaches target; false when it stands still for `stall`. For waits on many
// events (a thousand fibers started): each one that comes renews the wait, so a slow machine takes
// longer, and only a wait in which nothing happens any more gives up.
template <class F>
bool eventuallyReaches(F&& count, long long target, std::chrono::milliseconds stall = std::chrono::seconds(20)) {
    long long last = (long long)count();
    auto moved = std::chrono::steady_clock::now();
    while (last != target) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const long long now = (long long)count();
        if (now != last) {
            last = now;
            moved = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - moved >= stall) {
            return false;
        }
    }
    return true;
}

// Runs f where it goes out of scope. Declared after what a thread or fiber uses, it stops them
// before that goes, also when a failed assertion ends the test early.
template <class F>
class TAtEnd {
public:
    explicit TAtEnd(F f) : f_(std::move(f)) {}
    ~TAtEnd() { f_(); }
    TAtEnd(const TAtEnd&) = delete;
    TAtEnd& operator=(const TAtEnd&) = delete;

private:
    F f_;
};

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

// The state letter of process pid (R, S, T, Z …); 0 once it is gone. A process reaped between the
// open and the read fails the read (ESRCH): that is gone too, never an error.
inline char processState(pid_t pid) {
    char text[512] = "";
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
    const size_t n = f ? std::fread(text, 1, sizeof text - 1, f) : 0;
    if (f) std::fclose(f);
    const char* end = n > 0 ? std::strrchr(text, ')') : nullptr;
    return end && end[1] == ' ' ? end[2] : 0;
}

// True once process pid has ended: gone, or a zombie.
inline bool processEnded(pid_t pid) {
    const char state = processState(pid);
    return state == 0 || state == 'Z';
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
