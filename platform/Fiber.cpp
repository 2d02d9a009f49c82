/*
 * Gives a body of code a memory-mapped stack of its own and moves the calling thread onto it and
 * back with swapcontext. Resume saves the thread's place in caller_ and enters context_; when the
 * body suspends or ends, switchOut makes the opposite swap and Resume returns. Two thread-local
 * pointers say which fiber runs and what serves its waits; both are cleared once control is back.
 * Misuse prints a reason and aborts rather than throwing.
 */
#include "platform/Fiber.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define NC_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NC_FIBER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define NC_FIBER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NC_FIBER_TSAN 1
#endif
#endif

#ifdef NC_FIBER_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#ifdef NC_FIBER_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace nc {

namespace {

thread_local TFiber* tCurrent = nullptr;
thread_local IFiberWait* tCurrentWait = nullptr;

[[noreturn]] void fail(const char* why) {
    std::fprintf(stderr, "fiber: %s\n", why);
    std::abort();
}

// The run-time's record of exceptions in flight is the thread's, not the fiber's.
void requireNoExceptionInFlight(const char* where) {
    // uncaught_exceptions sees a throw still unwinding, current_exception a handler already
    // entered. Switching stacks in either state would mix one stack's exception record with
    // another's.
    if (std::uncaught_exceptions() != 0 || std::current_exception()) fail(where);
}

}  // namespace

// A loop sets the wait before it calls Resume, so the pointer counts only while a fiber is
// current.
IFiberWait* CurrentFiberWait() { return tCurrent ? tCurrentWait : nullptr; }
void SetCurrentFiberWait(IFiberWait* wait) { tCurrentWait = wait; }

TFiber::TFiber(std::function<void()> body, size_t stackBytes) : body_(std::move(body)) {
    const size_t page = 4096;
    // Rounds the stack up to whole pages and adds the guard below it: 5000 bytes become 2 pages,
    // 8192, and with the guard's 65536 a total of 73728 is mapped.
    mapped_ = GuardBytes + (stackBytes + page - 1) / page * page;
    // Reserved, not committed: a fiber costs the pages it touches.
    stack_ = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1,
                  0);
    if (stack_ == MAP_FAILED) {
        stack_ = nullptr;
        throw std::bad_alloc();
    }
    // An overflow faults on the guard rather than writing into whatever lies below.
    mprotect(stack_, GuardBytes, PROT_NONE);
    getcontext(&context_);
    context_.uc_stack.ss_sp = const_cast<char*>(StackLow());
    context_.uc_stack.ss_size = StackSize();
    // With no successor context, returning from entry would end the thread; run therefore leaves
    // by switchOut.
    context_.uc_link = nullptr;
    const auto self = reinterpret_cast<uintptr_t>(this);
    // makecontext passes int-sized arguments, so the pointer travels as two halves that entry
    // joins again: 0x7f1234567890 goes as 0x7f12 and 0x34567890.
    makecontext(&context_, reinterpret_cast<void (*)()>(&TFiber::entry), 2, unsigned(self >> 32),
                unsigned(self & 0xFFFFFFFFu));
#ifdef NC_FIBER_TSAN
    tsanFiber_ = __tsan_create_fiber(0);
#endif
}

TFiber::~TFiber() {
    if (running_) fail("a running fiber destroyed");
#ifdef NC_FIBER_TSAN
    if (tsanFiber_) __tsan_destroy_fiber(tsanFiber_);
#endif
    if (!stack_) return;
#ifdef NC_FIBER_ASAN
    // Frames that never returned leave their poison behind; the next mapping there must not see it.
    __asan_unpoison_memory_region(stack_, mapped_);
#endif
    munmap(stack_, mapped_);
}

TFiber* TFiber::Current() { return tCurrent; }

void TFiber::entry(unsigned high, unsigned low) {
    reinterpret_cast<TFiber*>((uintptr_t(high) << 32) | uintptr_t(low))->run();
}

void TFiber::run() {
#ifdef NC_FIBER_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &callerBottom_, &callerSize_);
#endif
    try {
        body_();
    } catch (...) {
        fail("an exception escaped a fiber's body");
    }
    // Destroys what the body captured while still on the fiber's stack, and before Finished
    // answers true.
    body_ = nullptr;
    finished_ = true;
    switchOut(true);
    fail("a finished fiber resumed");
}

void TFiber::Resume() {
    if (tCurrent) fail("a fiber resumed from inside another");
    if (finished_ || running_) fail("a fiber resumed that cannot run");
    requireNoExceptionInFlight("a fiber resumed inside an exception handler");
    started_ = running_ = true;
    tCurrent = this;
#ifdef NC_FIBER_TSAN
    tsanCaller_ = __tsan_get_current_fiber();
    __tsan_switch_to_fiber(tsanFiber_, 0);
#endif
#ifdef NC_FIBER_ASAN
    __sanitizer_start_switch_fiber(&callerFakeStack_, StackLow(), StackSize());
#endif
    swapcontext(&caller_, &context_);
#ifdef NC_FIBER_ASAN
    __sanitizer_finish_switch_fiber(callerFakeStack_, nullptr, nullptr);
#endif
    // Reached when the fiber suspends or ends. With running_ cleared a suspended fiber can be
    // resumed again, while finished_ bars an ended one.
    tCurrent = nullptr;
    tCurrentWait = nullptr;
    running_ = false;
}

void TFiber::switchOut(bool finishing) {
#ifdef NC_FIBER_ASAN
    // A null save slot tells AddressSanitizer that this stack is not coming back, so it can free
    // the fake frames.
    __sanitizer_start_switch_fiber(finishing ? nullptr : &fakeStack_, callerBottom_, callerSize_);
#else
    (void)finishing;
#endif
#ifdef NC_FIBER_TSAN
    __tsan_switch_to_fiber(tsanCaller_, 0);
#endif
    swapcontext(&context_, &caller_);
#ifdef NC_FIBER_ASAN
    __sanitizer_finish_switch_fiber(fakeStack_, &callerBottom_, &callerSize_);
#endif
}

void TFiber::Suspend() {
    TFiber* fiber = tCurrent;
    if (!fiber) fail("Suspend outside a fiber");
    requireNoExceptionInFlight("a fiber suspended inside an exception handler or while unwinding");
    fiber->switchOut(false);
}

}  // namespace nc
