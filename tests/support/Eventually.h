#pragma once
// What many tests share: waiting for what another thread or process brings about, and the message of
// what a call raises. Waits end as soon as the condition holds; the limit only ends a failing test.
#include <chrono>
#include <exception>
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
