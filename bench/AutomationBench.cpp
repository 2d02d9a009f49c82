// The automation layer's hot paths against references measured in the same run: Variant copy and
// clear per kind against a plain int64 add and a std::string copy, the machine's integer and double
// fast paths of + and <, and late binding (GetIDsOfNames + Invoke) on a table-driven object, whose
// target is about a microsecond with no allocation besides the result.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "BenchObject.h"
#include "platform/automation/SafeArray.h"
#include "scriptengine/NSEngine.h"
#include "scriptengine/NSVariantOps.h"

namespace {

std::atomic<long> gAllocations{0};

}  // namespace

// Counting replacements of the global allocation functions; g++ cannot see that the pair matches.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace nc {
namespace {

void BM_Int64Add(benchmark::State& state) {
    int64_t a = 3, b = 4;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        int64_t r = a + b;
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Int64Add);

void BM_StdStringCopy(benchmark::State& state) {
    std::string s(40, 'x');  // beyond the small-string buffer: one allocation per copy
    for (auto _ : state) {
        std::string c = s;
        benchmark::DoNotOptimize(c.data());
    }
}
BENCHMARK(BM_StdStringCopy);

Variant sample(int kind, IDispatch* obj) {
    switch (kind) {
        case 0: return Variant();
        case 1: return Variant::Int32(7);
        case 2: return Variant::Double(2.5);
        case 3: return Variant(u"a string of forty characters, or nearly");
        case 4: return Variant(obj);
        default: {
            Variant a = Variant::Array(SafeArray::CreateVector(VT_VARIANT, 0, 4));
            for (int32_t i = 0; i < 4; ++i) a.VArray->PutElementAt(size_t(i), Variant::Int32(i));
            return a;
        }
    }
}

void BM_VariantCopyClear(benchmark::State& state) {
    ComPtr<TBenchObject> obj = MakeCom<TBenchObject>();
    Variant v = sample(int(state.range(0)), obj.Get());
    for (auto _ : state) {
        Variant c = v;
        benchmark::DoNotOptimize(&c);
        c.Clear();
    }
    static const char* kNames[] = {"Empty", "Integer", "Double", "String", "Object", "Array[4]"};
    state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_VariantCopyClear)->DenseRange(0, 5);

// One operation of the machine on a fresh copy of `a` per round, as an instruction does.
template <class F>
void operation(benchmark::State& state, Variant a, Variant b, F f) {
    for (auto _ : state) {
        Variant r = a;
        benchmark::DoNotOptimize(&r);
        benchmark::DoNotOptimize(f(r, b));
    }
}

// What the instructions run: the inline shortcut for two Integers or two Doubles ...
auto inlineAdd = [](Variant& r, const Variant& b) {
    NSVarOpInline(r, b, opAdd);
    return r.VInt64;
};
auto inlineLess = [](Variant& r, const Variant& b) { return NSVarCompareInline(r, b, opCmpLess); };
// ... and the table-driven fast path of any operation on any pair of the fast types.
auto tableAdd = [](Variant& r, const Variant& b) {
    NSVarOp(r, b, opAdd);
    return r.VInt64;
};
auto tableLess = [](Variant& r, const Variant& b) { return NSVarCompare(r, b, opCmpLess); };

void BM_AddInteger(benchmark::State& s) { operation(s, Variant::Int32(3), Variant::Int32(4), inlineAdd); }
void BM_AddDouble(benchmark::State& s) { operation(s, Variant::Double(3.5), Variant::Double(4.25), inlineAdd); }
void BM_LessInteger(benchmark::State& s) { operation(s, Variant::Int32(3), Variant::Int32(4), inlineLess); }
void BM_LessDouble(benchmark::State& s) { operation(s, Variant::Double(3.5), Variant::Double(4.25), inlineLess); }
void BM_AddIntegerTable(benchmark::State& s) { operation(s, Variant::Int32(3), Variant::Int32(4), tableAdd); }
void BM_AddSmallintWordTable(benchmark::State& s) { operation(s, Variant::Int16(3), Variant::Word(4), tableAdd); }
void BM_LessDoubleTable(benchmark::State& s) {
    operation(s, Variant::Double(3.5), Variant::Double(4.25), tableLess);
}
// The general path: an Integer added to a Currency.
void BM_AddGeneralCurrency(benchmark::State& s) {
    operation(s, Variant::Currency(35000), Variant::Int32(4), tableAdd);
}
BENCHMARK(BM_AddInteger);
BENCHMARK(BM_AddDouble);
BENCHMARK(BM_LessInteger);
BENCHMARK(BM_LessDouble);
BENCHMARK(BM_AddIntegerTable);
BENCHMARK(BM_AddSmallintWordTable);
BENCHMARK(BM_LessDoubleTable);
BENCHMARK(BM_AddGeneralCurrency);

void lateBound(benchmark::State& state, const char16_t* name, std::initializer_list<Variant> args) {
    ComPtr<TBenchObject> obj = MakeCom<TBenchObject>();
    IDispatch* d = obj.Get();
    std::vector<Variant> argv(std::rbegin(args), std::rend(args));  // last argument first
    DISPPARAMS params{argv.data(), nullptr, uint32_t(argv.size()), 0};
    uint16_t flags = argv.empty() ? DISPATCH_METHOD | DISPATCH_PROPERTYGET : DISPATCH_METHOD;
    long before = gAllocations.load();
    for (auto _ : state) {
        DISPID id;
        d->GetIDsOfNames(IID_NULL, &name, 1, 0, &id);
        Variant result;
        EXCEPINFO info;
        HRESULT hr = d->Invoke(id, IID_NULL, 0, flags, &params, &result, &info, nullptr);
        benchmark::DoNotOptimize(hr);
        benchmark::DoNotOptimize(&result);
    }
    state.counters["allocs/call"] =
        benchmark::Counter(double(gAllocations.load() - before) / double(state.iterations()));
}

void BM_LateBoundInteger(benchmark::State& state) { lateBound(state, u"endpointid", {}); }
BENCHMARK(BM_LateBoundInteger);
void BM_LateBoundString(benchmark::State& state) { lateBound(state, u"Name", {}); }
BENCHMARK(BM_LateBoundString);
void BM_LateBoundMethod(benchmark::State& state) {
    lateBound(state, u"ADD", {Variant::Int32(2), Variant(u"40")});
}
BENCHMARK(BM_LateBoundMethod);

// Prints each benchmark's time as a ratio to the references of the same run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            std::string name = r.benchmark_name();
            if (!r.report_label.empty()) name += " (" + r.report_label + ")";
            times_.emplace_back(name, r.GetAdjustedRealTime());
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        double add = 0, copy = 0;
        for (auto& [name, t] : times_) {
            if (name == "BM_Int64Add") add = t;
            if (name == "BM_StdStringCopy") copy = t;
        }
        if (add <= 0 || copy <= 0) return;
        std::printf("\n%-48s %12s %12s\n", "ratio to the references of this run", "/ int64 +", "/ string copy");
        for (auto& [name, t] : times_) std::printf("%-48s %12.1f %12.2f\n", name.c_str(), t / add, t / copy);
    }

private:
    std::vector<std::pair<std::string, double>> times_;
};

}  // namespace
}  // namespace nc

int main(int argc, char** argv) {
    nc::TNSEngine engine;
    benchmark::Initialize(&argc, argv);
    nc::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
