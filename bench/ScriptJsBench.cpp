// bench_scriptjs: the JavaScript runner against Debian's `duk` (the same engine, its shared library)
// and lua5.4 on fib(27) and a string loop; 100,000 host property reads from .js against the same from
// .pas; a .pas loop under the debugger without breakpoints and with an unmet conditional breakpoint
// on its hot line, against the same loop without a debugger. Prints each figure as a ratio to the
// reference measured in the same run.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/BenchTiming.h"
#include "platform/automation/DispatchTable.h"
#include "scriptengine/NSActiveXRunner.h"
#include "scriptengine/NSEngine.h"
#include "scriptengine/NSScriptDebugger.h"

namespace {

using namespace nc;

// Defines fib without calling it: the control calls it by name, while main appends a print line to
// make the file for duk. fib(27) is 196,418 and takes 635,621 calls, so the call cost dominates
// the figure.
const char* const kFibJs = "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }\n";
// The string grows to 1,001 characters and is then emptied, so appending never works on a long
// string. 300,000 passes are 299 such cycles and 701 more, so strings() returns 701. The Lua
// program in main does the same steps.
const char* const kStringsJs =
    "function strings() { var s = ''; for (var i = 0; i < 300000; i++) { s += 'x'; if (s.length > 1000) s = ''; }"
    " return s.length; }\n";

// Runs a program with one file argument; its wall time, best of rounds.
double processSeconds(const char* program, const std::string& file, int rounds) {
    std::fflush(nullptr);  // the child's redirection would write out what is buffered
    return bench::BestSeconds(rounds, [&] {
        pid_t pid = fork();
        if (pid == 0) {
            // The child's print output is discarded, so that it does not mix with the figures
            // printed here.
            freopen("/dev/null", "w", stdout);
            execlp(program, program, file.c_str(), static_cast<char*>(nullptr));
            // Reached only when execlp could not start the program. _exit skips the exit handlers
            // and stdio buffers inherited from the parent, and 127 makes the status check below
            // fail.
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A run that failed early would be short and win as the best time, so one failure ends the
        // whole benchmark.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "%s %s failed\n", program, file.c_str());
            std::exit(1);
        }
    });
}

std::string writeFile(const std::string& name, const std::string& text) {
    // The process id keeps benchmarks running at the same time from overwriting each other's
    // files.
    std::string path = "/tmp/bench_scriptjs_" + std::to_string(getpid()) + "_" + name;
    // The unnamed stream is closed at the end of this statement, so the text is on disk before a
    // child process opens the path.
    std::ofstream(path) << text;
    return path;
}

// Setting the source and opening the control happen before the clock starts; a round measures
// RunProc alone. The duk figures are brought close to this by subtracting duk's start time.
double runnerSeconds(const char* source, const char16_t* proc, const Variant& arg, int rounds) {
    TNSScriptControl c;
    c.SetLanguage(slJScript);
    c.SetSource(WideString::FromUtf8(source));
    c.Open(true);
    // One argument is passed in either case. strings() declares no parameter, and JavaScript
    // ignores the extra empty value.
    const Variant args[] = {arg};
    return bench::BestSeconds(rounds, [&] { c.RunProc(proc, args); });
}

constexpr GUID kIID_IThing{0x4E1A6C20, 0x1B2F, 0x4D3E, {0x8A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};

// Host object whose Value does almost no work, so a read costs mainly the way from the script to
// the object. The dispatch table is a static local, built when the first object is constructed and
// shared from then on, so it is not built inside a measured round.
class TThing : public TDispatchObject {
public:
    TThing() : TDispatchObject(Table()) {}
    int32_t Value() { return 7; }
    static const TDispatchTable& Table() {
        static const TDispatchTable t(kIID_IThing, {DispGet<&TThing::Value>("Value", 1)});
        return t;
    }
};

// Each script must name the object Thing and its entry point Main. The object is added before
// Open, and both languages go through this same function, so the two figures differ only by
// language and script.
double propertyReads(TNSScriptLanguage language, const char* source) {
    TNSScriptControl c;
    c.SetLanguage(language);
    c.SetSource(WideString::FromUtf8(source));
    auto thing = MakeCom<TThing>();
    c.AddObject(u"Thing", Variant(static_cast<IDispatch*>(thing.Get())), false);
    c.Open(true);
    return bench::BestSeconds(5, [&] { c.RunProc(u"Main"); });
}

const char* const kPasLoop =
    "procedure Main;\nvar i, t;\nbegin\n  t := 0;\n  for i := 1 to 300000 do\n  begin\n    t := t + i;\n  end;\nend;\n";
constexpr int kHotLine = 6;

// Measures three cases: a null debugger gives the plain loop, a debugger with a null condition
// runs attached without breakpoints, and a condition adds one breakpoint on the hot line. Without
// a debugger the condition is ignored.
double pasLoop(TNSScriptDebugger* debugger, const char* condition) {
    TNSScriptControl c;
    c.SetLanguage(slPascal);
    c.SetSource(WideString::FromUtf8(kPasLoop));
    if (debugger) {
        // The breakpoint finds its script by this name, so it has to match the one given to
        // SetBreakpoint. Name, debugger and breakpoint are all set before the control is opened.
        c.SetDebugName("Loop");
        c.SetDebugger(debugger);
        if (condition) debugger->SetBreakpoint("Loop", kHotLine)->SetCondition(condition);
    }
    c.Open(true);
    double s = bench::BestSeconds(5, [&] { c.RunProc(u"Main"); });
    c.Close(false, false);
    if (debugger) {
        // The caller's debugger outlives this control and serves the next call, so the breakpoint
        // must not carry over, and the control lets go of the debugger before it is destroyed.
        debugger->ClearBreakpoints();
        c.SetDebugger(nullptr);
    }
    return s;
}

}  // namespace

int main() {
    nc::TNSEngine engine;
    const std::string fibJs = writeFile("fib.js", std::string(kFibJs) + "print(fib(27));\n");
    const std::string stringsJs = writeFile("strings.js", std::string(kStringsJs) + "print(strings());\n");
    const std::string fibLua =
        writeFile("fib.lua", "local function fib(n) if n < 2 then return n end return fib(n-1) + fib(n-2) end\nprint(fib(27))\n");
    const std::string stringsLua = writeFile(
        "strings.lua", "local s = '' for i = 1, 300000 do s = s .. 'x' if #s > 1000 then s = '' end end print(#s)\n");
    // The processes include their start (a few milliseconds, measured alone as an empty script).
    const std::string emptyJs = writeFile("empty.js", "1;\n");
    // Taken off both duk figures below, because the runner works inside this process and has no
    // such start. The lua5.4 figures keep theirs.
    const double start = processSeconds("duk", emptyJs, 5);

    const double fibRunner = runnerSeconds(kFibJs, u"fib", Variant(int32_t(27)), 5);
    const double fibDuk = processSeconds("duk", fibJs, 5) - start;
    const double fibLuaS = processSeconds("lua5.4", fibLua, 5);
    std::printf("fib(27): runner %.3f s, duk %.3f s, lua5.4 %.3f s: runner/duk %.2f, runner/lua %.2f (target <= 1.2 of duk)\n",
                fibRunner, fibDuk, fibLuaS, fibRunner / fibDuk, fibRunner / fibLuaS);
    const double strRunner = runnerSeconds(kStringsJs, u"strings", Variant(), 5);
    const double strDuk = processSeconds("duk", stringsJs, 5) - start;
    const double strLua = processSeconds("lua5.4", stringsLua, 5);
    std::printf("string loop: runner %.3f s, duk %.3f s, lua5.4 %.3f s: runner/duk %.2f, runner/lua %.2f (target <= 1.2 of duk)\n",
                strRunner, strDuk, strLua, strRunner / strDuk, strRunner / strLua);

    const double readsJs = propertyReads(
        slJScript, "function Main() { var t = 0; for (var i = 0; i < 100000; i++) t += Thing.Value; return t; }");
    const double readsPas = propertyReads(
        slPascal, "procedure Main;\nvar i, t;\nbegin\n  t := 0;\n  for i := 1 to 100000 do t := t + Thing.Value;\nend;\n");
    std::printf("100,000 host property reads: .js %.3f s, .pas %.3f s: js/pas %.2f (target <= 2)\n", readsJs, readsPas,
                readsJs / readsPas);

    TNSScriptDebugger debugger;
    const double plain = pasLoop(nullptr, nullptr);
    const double attached = pasLoop(&debugger, nullptr);
    // i runs from 1 to 300,000, so the condition never holds and the loop is not stopped.
    const double unmet = pasLoop(&debugger, "i < 0");
    // The extra time is spread over the passes: 0.3 s more than the plain loop would print as 1.00
    // us per pass.
    std::printf(".pas loop of 300,000 passes: under the debugger %.2f of without (target <= 1.1); an unmet conditional "
                "breakpoint on the hot line costs %.2f us per pass\n",
                attached / plain, (unmet - plain) / 300000 * 1e6);
    for (const std::string& f : {fibJs, stringsJs, fibLua, stringsLua, emptyJs}) std::remove(f.c_str());
    return 0;
}
