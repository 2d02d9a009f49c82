#pragma once
// A thread a test starts for work beside its own. What the work raises must not leave the thread:
// std::terminate would end the whole test program, and every test after this one with it. The
// thread keeps it instead, and the test's thread fails the test with its message where it joins
// the thread (at the latest when the thread goes out of scope), naming the line that started it.
#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace nc::test {

// The line that starts a thread. A default location is taken where the constructor is called; for
// a thread the standard library constructs in place (a vector's emplace_back) that is a line of the
// library's own, which would name no test: such a construction does not compile. Construct the
// thread in the test and move it in (push_back).
struct TStartedAt {
    consteval TStartedAt(std::source_location where) : where(where) {
        if (std::string_view(where.file_name()).find("/c++/") != std::string_view::npos)
            throw "a test thread constructed inside the standard library: construct it in the test, then move it";
    }
    std::source_location where;
};

class TTestThread {
public:
    TTestThread() = default;
    template <class F>
    explicit TTestThread(F work, TStartedAt started = std::source_location::current())
        : where_(started.where), failure_(std::make_shared<std::optional<std::string>>()) {
        // The thread only starts once failure_ is in place; it holds its own share of it.
        thread_ = std::jthread([failure = failure_, work = std::move(work)]() mutable {
            try {
                work();
            } catch (const std::exception& e) {
                *failure = e.what();
            } catch (...) {
                *failure = "an exception of unknown type";
            }
        });
    }
    TTestThread(TTestThread&&) noexcept = default;
    TTestThread& operator=(TTestThread&& other) noexcept {
        join();
        where_ = other.where_;
        failure_ = std::move(other.failure_);
        thread_ = std::move(other.thread_);
        return *this;
    }
    ~TTestThread() { join(); }

    // Waits for the work to end; what it raised fails the test here, on the joining thread.
    void join() {
        if (!thread_.joinable()) return;
        thread_.join();
        if (*failure_)
            ADD_FAILURE_AT(where_.file_name(), int(where_.line())) << "The thread started here raised: " << **failure_;
    }
    bool joinable() const { return thread_.joinable(); }

private:
    std::source_location where_;
    std::shared_ptr<std::optional<std::string>> failure_;
    std::jthread thread_;
};

}  // namespace nc::test
