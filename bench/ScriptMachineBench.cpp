// The byte-code machine beside Lua 5.4 running the same two programs in the same run: fib(30) by
// recursive calls on Integers, and a loop that sums 10 000 000 Doubles. Reports the times and their
// ratios to Lua's (the best of five runs each, in CPU time).
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <string>

#include "scriptengine/NSEngine.h"
#include "tests/scriptengine/MachineSupport.h"

namespace {

using namespace nc;
using namespace nc::test;

constexpr int kFibN = 30;
constexpr int kLoopN = 10000000;

const char* const kLuaFib =
    "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end "
    "local t = os.clock() local r = fib(30) io.write(string.format('%.6f %d', os.clock() - t, r))";
const char* const kLuaLoop =
    "local t = os.clock() local s, x = 0.0, 0.0 for i = 1, 10000000 do x = x + 0.5 s = s + x end "
    "io.write(string.format('%.6f %.1f', os.clock() - t, s))";

// Seconds that lua5.4 reports for the program's own run (start-up excluded); -1 without Lua.
double RunLua(const char* program) {
    std::string cmd = std::string("lua5.4 -e \"") + program + "\"";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[128] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, p);
    buf[n] = 0;
    if (pclose(p) != 0) return -1;
    return std::atof(buf);
}

// function SumLoop: for I := 1 to N do begin X := X + 0.5; S := S + X end; Result := S
void EmitSumLoop(TAsm& a) {
    int s = a.bc.AddLocalVar(), x = a.bc.AddLocalVar(), i = a.bc.AddLocalVar();
    a.Val(Variant(0.0));
    a.SetLocal(s);
    a.Val(Variant(0.0));
    a.SetLocal(x);
    TNSLabel* body = a.Label();
    TNSLabel* test = a.Label();
    TNSFor* f = a.bc.AddFor(body, i, false);
    a.Int(1);
    a.bc.Emit(icForInitLocal, f);
    a.Int(kLoopN);
    a.SetLocal(f->FToVar);
    a.Jump(icJump, test);
    a.Bind(body);
    a.Local(x);
    a.Val(Variant(0.5));
    a.Op(icPlus);
    a.SetLocal(x);
    a.Local(s);
    a.Local(x);
    a.Op(icPlus);
    a.SetLocal(s);
    a.bc.Emit(icForInc, f);
    a.Bind(test);
    a.bc.Emit(icForJmpIfLE, f);
    a.Local(s);
    a.SetResult();
}

double CpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU time, as Lua's os.clock() reports it, so that a busy machine counts against both alike.
template <class F>
double Time(F&& f) {
    double t0 = CpuSeconds();
    f();
    return CpuSeconds() - t0;
}

}  // namespace

// "fib" or "loop" as the argument runs only that program on the machine (for profiling).
int main(int argc, char** argv) {
    nc::TNSEngine engine;
    std::string only = argc > 1 ? argv[1] : "";
    TScript s;
    s.Proc(u"Fib", 1, true, EmitFib).Proc(u"SumLoop", 0, true, EmitSumLoop);
    auto vm = std::make_unique<TNSVirtMachine>(std::make_shared<TTestLanguage>(s));
    vm->Initialize(u"");
    vm->Open();

    Variant fib, sum;
    if (!only.empty()) {
        for (int k = 0; k < 10; ++k) {
            if (only == "fib") fib = vm->RunProc(u"Fib", {Variant::Int32(kFibN)});
            if (only == "loop") sum = vm->RunProc(u"SumLoop");
        }
        return 0;
    }
    // Rounds alternate between the machine and Lua, so that both see the same load; each keeps its
    // best time.
    double fibVM = 1e99, loopVM = 1e99, fibLua = 1e99, loopLua = 1e99;
    for (int round = 0; round < 5; ++round) {
        fibVM = std::min(fibVM, Time([&] { fib = vm->RunProc(u"Fib", {Variant::Int32(kFibN)}); }));
        fibLua = std::min(fibLua, RunLua(kLuaFib));
        loopVM = std::min(loopVM, Time([&] { sum = vm->RunProc(u"SumLoop"); }));
        loopLua = std::min(loopLua, RunLua(kLuaLoop));
    }
    std::printf("fib(%d) = %d: machine %.3f s\n", kFibN, VarToInt32(fib), fibVM);
    std::printf("sum of %d Doubles = %.1f: machine %.3f s\n", kLoopN, VarToDouble(sum), loopVM);
    if (fibLua <= 0 || loopLua <= 0 || fibLua > 1e98) {
        std::printf("lua5.4 is not installed: no reference\n");
        return 0;
    }
    std::printf("lua5.4: fib %.3f s, loop %.3f s\n", fibLua, loopLua);
    std::printf("ratio to Lua 5.4: fib %.2fx, loop %.2fx (target: 3x or less)\n", fibVM / fibLua, loopVM / loopLua);
    return 0;
}
