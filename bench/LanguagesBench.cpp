// The two script languages beside Lua 5.4 and Free Pascal's compiled code, in the same run: fib(30)
// by recursive calls, a loop building short strings, a loop summing 10 000 000 Doubles, one text
// built by 100 000 appends of one character, and `S := S + I * 0.5` ten million times (an Integer
// with a Double) on a routine's locals and on the script's globals (beside Lua's locals and Lua's
// globals), each written in the VB-like and the Pascal-like language. Reports each time (best of
// five rounds) and the ratios VB-like / Pascal-like, VB-like / Lua, Pascal-like / Lua and
// Pascal-like / fpc, then the compile times of 10 000-line scripts of both languages (targets: each
// script within 3x of Lua, fib, the floats and both mixed loops within 1.5x, the VB-like ones within
// 1.2x of the Pascal-like ones, the appends within 0.2x of Lua, whose loop copies the text on every
// append, and within 20x of fpc; compiles under 50 ms, the VB-like one within 1.5x of the
// Pascal-like one). The scripts and Lua count CPU time; fpc's program its wall time.
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "scriptengine/NSEngine.h"
#include "tests/scriptengine/VbSupport.h"

namespace {

using namespace nc;
using Clock = std::chrono::steady_clock;

const char* const kScript = R"(
var GS, GI;

function Fib(N);
begin
  if N < 2 then Result := N else Result := Fib(N - 1) + Fib(N - 2);
end;

function Strings(N);
var I, S, Total;
begin
  S := ''; Total := 0;
  for I := 1 to N do begin
    S := S + Chr(65 + I mod 26);
    if Length(S) > 100 then begin Total := Total + Length(S); S := ''; end;
  end;
  Result := Total + Length(S);
end;

function Floats(N);
var I, S, X;
begin
  S := 0.0; X := 0.0;
  for I := 1 to N do begin
    X := X + 0.5;
    S := S + X;
  end;
  Result := S;
end;

function Appends(N);
var I, S;
begin
  S := '';
  for I := 1 to N do S := S + 'x';
  Result := Length(S);
end;

function Mixed(N);
var I, S;
begin
  S := 0.0;
  for I := 1 to N do S := S + I * 0.5;
  Result := S;
end;

function Globals(N);
begin
  GS := 0.0;
  for GI := 1 to N do GS := GS + GI * 0.5;
  Result := GS;
end;
)";

const char* const kVbScript = R"(
Dim GS, GI

Function Fib(N)
  If N < 2 Then
    Fib = N
  Else
    Fib = Fib(N - 1) + Fib(N - 2)
  End If
End Function

Function Strings(N)
  Dim I, S, Total
  S = "" : Total = 0
  For I = 1 To N
    S = S & Chr(65 + I Mod 26)
    If Len(S) > 100 Then Total = Total + Len(S) : S = ""
  Next
  Strings = Total + Len(S)
End Function

Function Floats(N)
  Dim I, S, X
  S = 0.0 : X = 0.0
  For I = 1 To N
    X = X + 0.5
    S = S + X
  Next
  Floats = S
End Function

Function Appends(N)
  Dim I, S
  S = ""
  For I = 1 To N : S = S & "x" : Next
  Appends = Len(S)
End Function

Function Mixed(N)
  Dim I, S
  S = 0.0
  For I = 1 To N : S = S + I * 0.5 : Next
  Mixed = S
End Function

Function Globals(N)
  GS = 0.0
  For GI = 1 To N : GS = GS + GI * 0.5 : Next
  Globals = GS
End Function
)";

constexpr int kFibN = 30, kStrN = 1000000, kFloatN = 10000000, kAppendN = 100000, kMixN = 10000000;

const char* const kLua = R"(
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
local function strings(n)
  local s, total = '', 0
  for i = 1, n do
    s = s .. string.char(65 + i % 26)
    if #s > 100 then total = total + #s; s = '' end
  end
  return total + #s
end
local function floats(n)
  local s, x = 0.0, 0.0
  for i = 1, n do x = x + 0.5; s = s + x end
  return s
end
local function appends(n)
  local s = ''
  for i = 1, n do s = s .. 'x' end
  return #s
end
local function mixed(n)
  local s = 0.0
  for i = 1, n do s = s + i * 0.5 end
  return s
end
local function globals(n)
  GS = 0.0
  for i = 1, n do GS = GS + i * 0.5 end
  return GS
end
local which = arg[1]
local t = os.clock()
local r
if which == 'fib' then r = fib(30) elseif which == 'str' then r = strings(1000000)
elseif which == 'app' then r = appends(100000) elseif which == 'mix' then r = mixed(10000000)
elseif which == 'glb' then r = globals(10000000) else r = floats(10000000) end
io.write(string.format('%.6f', os.clock() - t))
)";

const char* const kFpc = R"({$mode objfpc}{$H+}
uses SysUtils, BaseUnix, Unix;
function Seconds: Double;
var TV: TTimeVal;
begin
  fpgettimeofday(@TV, nil);
  Result := TV.tv_sec;
  Result := Result + TV.tv_usec / Double(1000000);  // in double precision, not single
end;
function Fib(N: Integer): Integer;
begin
  if N < 2 then Result := N else Result := Fib(N - 1) + Fib(N - 2);
end;
function Strings(N: Integer): Integer;
var I, Total: Integer; S: string;
begin
  S := ''; Total := 0;
  for I := 1 to N do begin
    S := S + Chr(65 + I mod 26);
    if Length(S) > 100 then begin Total := Total + Length(S); S := ''; end;
  end;
  Result := Total + Length(S);
end;
function Floats(N: Integer): Double;
var I: Integer; S, X: Double;
begin
  S := 0; X := 0;
  for I := 1 to N do begin X := X + 0.5; S := S + X; end;
  Result := S;
end;
function Appends(N: Integer): Integer;
var I: Integer; S: string;
begin
  S := '';
  for I := 1 to N do S := S + 'x';
  Result := Length(S);
end;
function Mixed(N: Integer): Double;
var I: Integer; S: Double;
begin
  S := 0;
  for I := 1 to N do S := S + I * 0.5;
  Result := S;
end;
var GS: Double;
function Globals(N: Integer): Double;
var I: Integer;
begin
  GS := 0;
  for I := 1 to N do GS := GS + I * 0.5;
  Result := GS;
end;
var T, R: Double;
begin
  T := Seconds;
  if ParamStr(1) = 'fib' then R := Fib(30) else if ParamStr(1) = 'str' then R := Strings(1000000)
  else if ParamStr(1) = 'app' then R := Appends(100000) else if ParamStr(1) = 'mix' then R := Mixed(10000000)
  else if ParamStr(1) = 'glb' then R := Globals(10000000) else R := Floats(10000000);
  Write(Seconds - T:0:6);
  if R < 0 then WriteLn(R);
end.
)";

template <class F>
double BestOf3(F&& f) {
    double best = 1e99;
    for (int k = 0; k < 3; ++k) {
        auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

double CpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The seconds a program prints for its own run; -1 when it cannot run.
double Reported(const std::string& cmd) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[128] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, p);
    buf[n] = 0;
    if (pclose(p) != 0 || n == 0) return -1;
    return std::atof(buf);
}

long MinorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// Seconds to touch that many pages of fresh memory.
double TouchFreshPages(long pages) {
    const size_t size = size_t(std::max(pages, 1L)) * size_t(sysconf(_SC_PAGESIZE));
    auto t0 = Clock::now();
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return -1;
    for (size_t i = 0; i < size; i += size_t(sysconf(_SC_PAGESIZE))) static_cast<volatile char*>(p)[i] = 1;
    double t = std::chrono::duration<double>(Clock::now() - t0).count();
    munmap(p, size);
    return t;
}

// A script of `lines` lines whose global code is one long run of statements, half of them ifs
// without else: code where every jump target starts a path that runs on to the end.
std::string LongMainScript(int lines) {
    std::string s = "var G, H;\nbegin\n  G := 0; H := 0;\n";
    for (int n = 3; n < lines - 1; n += 2)
        s += "  if G < " + std::to_string(n) + " then G := G + 1;\n  H := H + G;\n";
    return s + "end;\n";
}

// A script of `lines` lines: a global variable, then procedures of ten lines each.
std::string TenLineProcedures(int lines, const char* head, std::string (*procedure)(const std::string& name)) {
    std::string s = head;
    for (int p = 0, n = 1; n < lines; ++p, n += 10) s += procedure("P" + std::to_string(p));
    return s;
}

// Ten statements of the Pascal-like language in ten lines.
std::string LongScript(int lines) {
    return TenLineProcedures(lines, "var G;\n", [](const std::string& name) {
        return "procedure " + name + "(A; var B);\nvar I, S;\nbegin\n" +
               "  S := 0;\n  for I := 1 to A do S := S + I * 2;\n  if S > 100 then B := S else B := -S;\n"
               "  case A of 1: G := 'one'; 2, 3: G := 'few'; else G := Format('%d', A) end;\n"
               "  while S > 0 do S := S div 2;\n  try B := B + 1; except on E: Exception do B := 0; end;\n"
               "end;\n";
    });
}

// The same procedures in the VB-like language, ten lines each.
std::string LongVbScript(int lines) {
    return TenLineProcedures(lines, "Dim G\n", [](const std::string& name) {
        return "Sub " + name + "(ByVal A, B)\n  Dim I, S\n  S = 0\n" +
               "  For I = 1 To A : S = S + I * 2 : Next\n  If S > 100 Then B = S : Else B = -S\n"
               "  Select Case A : Case 1 : G = \"one\" : Case 2, 3 : G = \"few\"\n"
               "    Case Else : G = CStr(A) : End Select\n"
               "  Do While S > 0 : S = S \\ 2 : Loop\n  Try : B = B + 1 : Catch E As Exception : B = 0 : End Try\n"
               "End Sub\n";
    });
}

// A machine of either language.
std::shared_ptr<INSLanguage> Language(bool vb) {
    if (vb) return std::make_shared<TNSVbLanguage>();
    return std::make_shared<TNSPasLanguage>();
}

}  // namespace

// "[vb] fib|str|flt|app|mix|glb [N]" runs only that script of the Pascal-like (or the VB-like)
// language N times (10) and prints the best CPU seconds; "[vb] compile [N]" only compiles the long
// script N times (100), printing each time (for profiling).
int main(int argc, char** argv) {
    nc::TNSEngine engine;
    int arg = 1;
    const bool onlyVb = argc > arg && std::string(argv[arg]) == "vb";
    if (onlyVb) ++arg;
    const std::string only = argc > arg ? argv[arg] : "";
    const int count = argc > arg + 1 ? std::atoi(argv[arg + 1]) : 0;
    test::TPasScript pas;
    test::TVbScript vb;
    if (!pas.Run(kScript) || !vb.Run(kVbScript)) {
        std::fprintf(stderr, "%s%s\n", pas.ErrorLine.c_str(), vb.ErrorLine.c_str());
        return 1;
    }
    if (only == "compile" || only == "compile-main") {
        WideString text = WideString::FromUtf8(onlyVb             ? LongVbScript(10000)
                                               : only == "compile" ? LongScript(10000)
                                                                   : LongMainScript(10000));
        for (int k = 0; k < (count ? count : 100); ++k) {
            auto t0 = Clock::now();
            TNSVirtMachine m(Language(onlyVb));
            m.Initialize(text);
            std::printf("%.1f ms\n", std::chrono::duration<double>(Clock::now() - t0).count() * 1000);
        }
        return 0;
    }
    if (!only.empty()) {
        const char16_t* proc = only == "fib"   ? u"Fib"
                               : only == "str" ? u"Strings"
                               : only == "app" ? u"Appends"
                               : only == "mix" ? u"Mixed"
                               : only == "glb" ? u"Globals"
                                               : u"Floats";
        int n = only == "fib"   ? kFibN
                : only == "str" ? kStrN
                : only == "app" ? kAppendN
                : only == "mix" || only == "glb" ? kMixN
                                                 : kFloatN;
        TNSVirtMachine& vm = onlyVb ? *vb.VM : *pas.VM;
        double best = 1e99;
        for (int k = 0; k < (count ? count : 10); ++k) {
            const double t0 = CpuSeconds();
            vm.RunProc(proc, {Variant::Int32(n)});
            best = std::min(best, CpuSeconds() - t0);
        }
        std::printf("%.6f\n", best);
        return 0;
    }
    char dir[] = "/tmp/nc_langbench_XXXXXX";
    if (!mkdtemp(dir)) return 1;
    std::string d = dir;
    std::ofstream(d + "/bench.lua") << kLua;
    std::ofstream(d + "/bench.pas") << kFpc;
    bool fpc = std::system(("fpc -O2 -v0 -FE" + d + " " + d + "/bench.pas >/dev/null 2>&1").c_str()) == 0;

    struct TRun {
        const char* Name;
        const char* Arg;
        const char16_t* Proc;
        int N;
        double Vb = 1e99, Pas = 1e99, Lua = 1e99, Fpc = 1e99;
    } runs[] = {
        {"fib(30)", "fib", u"Fib", kFibN},
        {"strings", "str", u"Strings", kStrN},
        {"floats", "flt", u"Floats", kFloatN},
        {"appends", "app", u"Appends", kAppendN},
        {"mixed", "mix", u"Mixed", kMixN},
        {"globals", "glb", u"Globals", kMixN},
    };
    // CPU time, as Lua's os.clock counts it: the machine is shared, wall time is not ours alone.
    auto timed = [](TNSVirtMachine& vm, const TRun& run, double& best) {
        double t0 = CpuSeconds();
        Variant r = vm.RunProc(run.Proc, {Variant::Int32(run.N)});
        best = std::min(best, CpuSeconds() - t0);
        return r;
    };
    // Rounds alternate between the languages, Lua and fpc, so that all see the same load on a shared
    // machine; each keeps its best time.
    for (int round = 0; round < 5; ++round) {
        for (TRun& run : runs) {
            Variant a = timed(*vb.VM, run, run.Vb);
            Variant b = timed(*pas.VM, run, run.Pas);
            if (!VarCompare(a, b, TVarCompare::Equal)) {
                std::fprintf(stderr, "%s: the languages disagree\n", run.Name);
                return 1;
            }
            double lua = Reported("lua5.4 " + d + "/bench.lua " + run.Arg);
            run.Lua = lua < 0 ? -1 : std::min(run.Lua, lua);
            double f = fpc ? Reported(d + "/bench " + run.Arg) : -1;
            run.Fpc = f < 0 ? -1 : std::min(run.Fpc, f);
        }
    }
    std::printf("%-9s %8s %8s %8s %8s %9s %7s %7s %7s\n", "program", "VB s", "Pascal s", "lua5.4 s", "fpc s",
                "VB/Pascal", "VB/Lua", "Pas/Lua", "Pas/fpc");
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    for (const TRun& run : runs)
        std::printf("%-9s %8.4f %8.4f %8.4f %8.4f %9.2f %7.3f %7.3f %7.1f\n", run.Name, run.Vb, run.Pas, run.Lua,
                    run.Fpc, ratio(run.Vb, run.Pas), ratio(run.Vb, run.Lua), ratio(run.Pas, run.Lua),
                    ratio(run.Pas, run.Fpc));
    std::printf("targets: VB/Pascal within 1.2, VB/Lua and Pas/Lua within 3 (fib, floats, mixed and globals within "
                "1.5); appends: Pas/Lua within 0.2, Pas/fpc within 20\n");
    std::filesystem::remove_all(d);

    // The first compile also enters the script's names into the process's name table and grows the
    // heap, page by page; later ones show the compiler alone. Its reference: touching as many fresh
    // pages alone, right after (on a loaded virtual machine one page fault may cost tens of
    // microseconds).
    auto compileOnce = [](bool isVb, const WideString& text) {
        auto t0 = Clock::now();
        TNSVirtMachine m(Language(isVb));
        m.Initialize(text);
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    const std::string pasSource = LongScript(10000), vbSource = LongVbScript(10000);
    const WideString pasText = WideString::FromUtf8(pasSource), vbText = WideString::FromUtf8(vbSource);
    const long faults = MinorFaults();
    double first = compileOnce(false, pasText);
    const long pages = MinorFaults() - faults;
    const double touch = TouchFreshPages(pages);
    double bestPas = 1e99, bestVb = 1e99;
    compileOnce(true, vbText);  // the VB-like script's names enter the table too
    for (int k = 0; k < 5; ++k) {
        bestPas = std::min(bestPas, compileOnce(false, pasText));
        bestVb = std::min(bestVb, compileOnce(true, vbText));
    }
    auto lines = [](const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); };
    std::printf("compile of %d lines: Pascal-like %.1f ms (first in the process: %.1f ms, %ld fresh pages; touching "
                "as many fresh pages alone: %.1f ms), VB-like (%d lines) %.1f ms, VB/Pascal %.2f (targets: under 50 "
                "ms, VB/Pascal within 1.5)\n",
                lines(pasSource), bestPas * 1000, first * 1000, pages, touch * 1000, lines(vbSource), bestVb * 1000,
                bestVb / bestPas);
    // The same size as one long run of global statements.
    const WideString mainText = WideString::FromUtf8(LongMainScript(10000));
    double bestMain = 1e99;
    for (int k = 0; k < 5; ++k) bestMain = std::min(bestMain, compileOnce(false, mainText));
    std::printf("compile of %d lines of global statements: %.1f ms\n", lines(pasSource), bestMain * 1000);
    return 0;
}
