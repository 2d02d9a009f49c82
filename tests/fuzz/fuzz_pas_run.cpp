// The Pascal-like language over any text: compiled, then its top-level statements run, with the
// console and the exception classes of the language's tests, under the limits a script host sets: a
// run is stopped (as MaxRunSeconds stops it) once it has taken kRunCpu of processor time, and a
// large allocation fails, as it would beyond the host's address space; the machine's own bounds
// (call depth, stack cells, string length) stay as they are. The text is compiled as a debugger's
// statement and expression too.
//
// Every input compiles or fails with a compile error at a place in the text or just after it; a run
// ends, or fails with one of the suite's exceptions, reported at a place in the text or at none (a
// stop at the global code's end, which no statement holds). Anything else (another exception type,
// a sanitizer's report) is a finding.
#include <pthread.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>

#include "ScriptCompile.h"
#include "scriptengine/NSEngine.h"
#include "scriptengine/NSPasLanguage.h"
#include "scriptengine/NSVirtMachine.h"
#include "tests/scriptengine/PasSupport.h"

using namespace nc;

// malloc and calloc beyond 512 MiB (what a script host may take in all by default) answer nothing,
// which the machine's strings and arrays raise as "Out of memory", as they do when the host's
// address space is full.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=512"; }

namespace {

constexpr std::chrono::milliseconds kRunCpu{25};
constexpr size_t kMaxOutput = 1 << 16;

// Stops the runs of the machines of the process once the fuzzing thread has used kRunCpu of
// processor time since Arm, and keeps stopping them (a machine opened afterwards too) until Disarm.
// Processor time rather than the clock, so that a busy machine does not stop runs sooner.
class TRunLimit {
public:
    TRunLimit() : thread_([this](std::stop_token stop) { watch(stop); }) {}
    void Arm() {
        std::lock_guard lock(lock_);
        pthread_getcpuclockid(pthread_self(), &clock_);
        start_ = cpuNow();
        armed_ = true;
        wake_.notify_one();
    }
    void Disarm() {
        std::lock_guard lock(lock_);
        armed_ = false;
    }

private:
    std::chrono::nanoseconds cpuNow() const {
        timespec t{};
        clock_gettime(clock_, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    }
    void watch(std::stop_token stop) {
        std::unique_lock lock(lock_);
        while (!stop.stop_requested()) {
            if (!armed_) {
                wake_.wait(lock, stop, [this] { return armed_; });
                continue;
            }
            wake_.wait_for(lock, stop, std::chrono::milliseconds(2), [] { return false; });
            // Under the lock: once Disarm has returned, nothing is stopped any more.
            if (armed_ && cpuNow() - start_ >= kRunCpu) TNSVirtMachine::AbortAll();
        }
    }
    std::mutex lock_;
    std::condition_variable_any wake_;
    clockid_t clock_{};
    std::chrono::nanoseconds start_{};
    bool armed_ = false;
    std::jthread thread_;  // last: it starts once the rest is there
};

// A reported position (line 1-based, column 1-based) names a character of the text or the end of
// its line. Lines end at CR LF, CR or LF.
void CheckPosition(int line, int col, std::u16string_view text) {
    int n = 1;
    size_t start = 0;
    for (size_t i = 0; i < text.size() && n < line; ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        if (text[i] == u'\r' || text[i] == u'\n') {
            ++n;
            start = i + 1;
        }
    }
    if (line < 1 || n != line || col < 1) std::abort();
    size_t end = start;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
    if (size_t(col) > end - start + 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static nc::TNSEngine engine;  // first made, last ended
    // What every run shares (the thread's machine slots and stacks, the language's tables, the
    // allocator's first pages) is set up by a run of its own before any run is timed: the first
    // input's run would pay for it, and be stopped wherever the set-up had got to.
    [[maybe_unused]] static const bool warm = [] {
        test::TPasScript script;
        script.Run(WideString());
        return true;
    }();
    static TRunLimit limit;
    const WideString text = WideString::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    {
        test::TPasScript script;
        script.Console->MaxOutput = kMaxOutput;
        limit.Arm();
        const bool ran = script.Run(text);
        limit.Disarm();
        if (!ran) {
            try {
                std::rethrow_exception(script.Error);
            } catch (const ENSCompileBase& e) {
                fuzz::CheckCompileError(e, text);
            } catch (const Exception&) {
                // A run-time error (the stop at the limit among them), at its place if any.
                if (script.Line != -1) CheckPosition(script.Line, script.Col, text.View());
            }
        }
    }
    static TNSVirtMachine* snippets = [] {
        auto* vm = new TNSVirtMachine(std::make_shared<TNSPasLanguage>());
        vm->Initialize(u"var G;\nfunction F(A);\nbegin\n  Result := A;\nend;\nbegin\nend;");
        return vm;
    }();
    fuzz::CompileSnippets(*snippets, text);
    return 0;
}
