// Native wrappers against the table-driven dispatch of the automation layer, in one run:
// 1,000,000 calls of System.Sqr(I) through the System unit's wrapper, of T.Sqr(I) on a table-driven
// object, and of the Pascal-like language's own Sqr(I); 1,000,000 reads of a record field (G.D1 of a
// TGUID) beside reads of a table-driven property. Reports the best of five rounds and the ratios
// (target: a wrapper call within 1.5x of the table-driven call), then the time to build System_sw's
// member table on first use (target: under 1 ms): best of 20 builds, and the first use, before anything else touches it.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "scriptengine/NSEngine.h"
#include "tests/scriptengine/SystemSupport.h"

namespace {

using namespace nc;
using Clock = std::chrono::steady_clock;

constexpr GUID kIID_IBenchTable{0x6A1F3A10, 0x2B4C, 0x4D6E, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0x01}};

class TBenchTable : public TDispatchObject {
public:
    TBenchTable() : TDispatchObject(Table()) {}
    int64_t Sqr(int64_t x) { return x * x; }
    int32_t D1() { return 0; }
    static const TDispatchTable& Table() {
        static const TDispatchTable t(kIID_IBenchTable, {DispMethod<&TBenchTable::Sqr>("Sqr", 1),
                                                         DispGet<&TBenchTable::D1>("D1", 2)});
        return t;
    }
};

const char* const kScript = R"(
function WrapperSqr(N);
var I, S;
begin
  S := 0;
  for I := 1 to N do S := S + System.Sqr(I);
  Result := S;
end;

function TableSqr(N);
var I, S;
begin
  S := 0;
  for I := 1 to N do S := S + T.Sqr(I);
  Result := S;
end;

function RecordRead(N);
var I, S, G;
begin
  S := 0; G := TGUID.Create;
  for I := 1 to N do S := S + G.D1;
  Result := S;
end;

function TableRead(N);
var I, S;
begin
  S := 0;
  for I := 1 to N do S := S + T.D1;
  Result := S;
end;
begin
end;
)";

const char* const kOwnScript = R"(
function OwnSqr(N);
var I, S;
begin
  S := 0;
  for I := 1 to N do S := S + Sqr(I);
  Result := S;
end;
begin
end;
)";

double BestOf(TNSVirtMachine& vm, const char16_t* proc, int n) {
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        auto t0 = Clock::now();
        vm.RunProc(proc, {Variant(int32_t(n))});
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

}  // namespace

int main() {
    nc::TNSEngine engine;
    constexpr int kN = 1000000;
    // The process's one-time start-ups (the case tables' locale) are not the table's cost.
    WideUpperCase(u"x");
    auto t0 = Clock::now();
    System_sw::Class().GetWrapperData();
    const double firstUse = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    // The same table built again, best of 20: the first use above also meets a loaded machine.
    double build = 1e30;
    for (int i = 0; i < 20; ++i) {
        auto t1 = Clock::now();
        std::unique_ptr<TNSWrapperData> data = System_sw::Class().NewWrapperData();
        System_sw::Class().InitWrapperData(*data);
        build = std::min(build, std::chrono::duration<double, std::milli>(Clock::now() - t1).count());
    }

    nc::test::TSysScript script;
    ComPtr<TBenchTable> table = MakeCom<TBenchTable>();
    script.AddMore = [&] { script.VM->AddExternObject(table.Get(), u"T", false); };
    if (!script.Run(kScript)) {
        std::fprintf(stderr, "%s\n", script.ErrorLine.c_str());
        return 1;
    }
    nc::test::TPasScript own;
    if (!own.Run(kOwnScript)) {
        std::fprintf(stderr, "%s\n", own.ErrorLine.c_str());
        return 1;
    }
    const double wrapper = BestOf(*script.VM, u"WrapperSqr", kN);
    const double tableCall = BestOf(*script.VM, u"TableSqr", kN);
    const double ownSqr = BestOf(*own.VM, u"OwnSqr", kN);
    const double record = BestOf(*script.VM, u"RecordRead", kN);
    const double tableRead = BestOf(*script.VM, u"TableRead", kN);
    std::printf("1,000,000 calls: System.Sqr %.1f ms, table-driven T.Sqr %.1f ms, the language's Sqr %.1f ms\n",
                wrapper * 1e3, tableCall * 1e3, ownSqr * 1e3);
    std::printf("1,000,000 reads: record field G.D1 %.1f ms, table-driven property %.1f ms\n", record * 1e3,
                tableRead * 1e3);
    std::printf("ratio wrapper call / table-driven call: %.2f (target <= 1.5)\n", wrapper / tableCall);
    std::printf("ratio wrapper call / the language's own Sqr: %.2f\n", wrapper / ownSqr);
    std::printf("ratio record field read / table-driven property read: %.2f\n", record / tableRead);
    std::printf("System_sw member table built in %.3f ms (target < 1 ms); its first use took %.3f ms\n", build,
                firstUse);
    return 0;
}
