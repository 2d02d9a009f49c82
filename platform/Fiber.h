#pragma once
// Fibers: stackful coroutines that one thread runs in turn, so that code written as plain waits
// (send, wait for the answer, try again) holds no thread while it waits. A fiber runs on a stack of
// its own until it suspends; whoever resumes it (its loop, FiberLoop.h) runs it on until it
// suspends again or ends. Resume and suspend belong to the thread that runs the fiber.
//
// The C++ run-time keeps the exception being handled per thread: a fiber never suspends inside an
// exception handler or while an exception unwinds its stack (Suspend aborts the process then).
// AddressSanitizer and ThreadSanitizer are told of every switch.
#include <ucontext.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace nc {

class IClock;
enum class TWaitResult;

class TFiber {
public:
    // Room for the control routines with a JSON call, a database read and the sanitizers' frames;
    // only the pages a fiber touches are memory.
    static constexpr size_t DefaultStackBytes = size_t(1) << 20;

    // body must catch what it raises: an exception that escapes it ends the process.
    explicit TFiber(std::function<void()> body, size_t stackBytes = DefaultStackBytes);
    // A fiber is destroyed finished or never started; one suspended midway ends the process.
    ~TFiber();
    TFiber(const TFiber&) = delete;
    TFiber& operator=(const TFiber&) = delete;

    // Runs the fiber on the calling thread's own stack until it suspends or ends. Never from inside
    // another fiber.
    void Resume();
    bool Started() const { return started_; }
    bool Finished() const { return finished_; }

    // The fiber that runs on the calling thread; nullptr on a thread's own stack.
    static TFiber* Current();
    // From inside a fiber: back to the code that resumed it.
    static void Suspend();

    // The fiber's stack: lowest usable address and size (for code that checks how deep it is).
    const char* StackLow() const { return static_cast<const char*>(stack_) + GuardBytes; }
    size_t StackSize() const { return mapped_ - GuardBytes; }

private:
    static constexpr size_t GuardBytes = 64 * 1024;
    static void entry(unsigned high, unsigned low);
    void run();
    void switchOut(bool finishing);

    std::function<void()> body_;
    void* stack_ = nullptr;
    size_t mapped_ = 0;
    ucontext_t context_{};
    ucontext_t caller_{};
    TFiber* outer_ = nullptr;  // the thread's Current() while it runs
    bool started_ = false, finished_ = false, running_ = false;
    // What the sanitizers need to follow the switches.
    void* fakeStack_ = nullptr;
    void* callerFakeStack_ = nullptr;
    const void* callerBottom_ = nullptr;
    size_t callerSize_ = 0;
    void* tsanFiber_ = nullptr;
    void* tsanCaller_ = nullptr;
};

// The wait of the fiber that runs on the calling thread, for code that waits on what another
// thread ends (TMainLoop::invoke): nullptr on a thread's own stack, or in a fiber that no loop runs.
class IFiberWait {
public:
    // A wake for the wait that begins now: any thread may call it, any number of times; the first
    // call lets the fiber go on.
    virtual std::function<void()> Waker() = 0;
    // Suspends until the waker of the wait begun last is called.
    virtual void Suspend() = 0;
    // Waits, suspended, until fd is ready (for writing when forWrite), cancelFd is readable, or
    // clock reaches deadlineMs (IClock::WaitUntil); false when the loop cannot wait on that clock's
    // time line, and the caller waits as a thread does.
    virtual bool WaitOn(const IClock& clock, int fd, bool forWrite, int64_t deadlineMs, int cancelFd,
                        TWaitResult& result) = 0;

protected:
    ~IFiberWait() = default;
};
IFiberWait* CurrentFiberWait();
// Set by the loop that runs fibers, for the fiber it resumes (nullptr again when it suspends).
void SetCurrentFiberWait(IFiberWait* wait);

}  // namespace nc
