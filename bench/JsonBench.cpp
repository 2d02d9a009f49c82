// Writing and reading a web-service reply of 5,000 small records: our writer (the suite's exact
// text) and reader (lenient, depth-limited) against nlohmann's own dump and parse of the same tree
// and text, measured in the same run. The ratios are what counts; the target is our writer at
// least 0.5x dump.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "foundation/JsonIO.h"

namespace {

nc::TJsonNode makeReply() {
    // Starting from an explicit array makes push_back append each braced list as one whole record.
    nc::TJsonNode records = nc::TJsonNode::array();
    for (int i = 0; i < 5000; ++i) {
        // Fields vary with i so that records differ. Record 7 gets EndpointID 1007, Value "1",
        // Numeric 20.5 + 7 / 8.0 = 21.375, IsValid true, and day and month 8. Steps of an eighth
        // are exact in binary, which keeps the decimal text short.
        records.push_back({{"EndpointID", 1000 + i},
                           {"ValueType", "evtSwitchState"},
                           {"Value", std::to_string(i % 2)},
                           {"Numeric", 20.5 + (i % 100) / 8.0},
                           {"IsValid", i % 3 != 0},
                           {"Updated",
                            {{"Date", {{"Day", 1 + i % 28}, {"Month", 1 + i % 12}, {"Year", 2024}}},
                             {"Time", {{"Hour", i % 24}, {"Minute", i % 60}, {"Second", i % 60}, {"Millisecond", 0}}}}},
                           {"Name", "Living room / lamp " + std::to_string(i)}});
    }
    return {{"Result", records}};
}

const nc::TJsonNode& reply() {
    // Built once, on the first call, then shared by the benchmarks, so they work on the same tree.
    static const nc::TJsonNode tree = makeReply();
    return tree;
}
const std::string& ourText() {
    // This text is the input of both readers and the byte count behind all four throughputs.
    static const std::string text = nc::JsonWrite(reply());
    return text;
}

void WriteOurs(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(nc::JsonWrite(reply()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ourText().size()));
}
void WriteNlohmannDump(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(reply().dump());
    // Counts the size of our text, not of dump's own output. With equal bytes per iteration, the
    // ratio of the two MB/s figures is purely a ratio of times.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ourText().size()));
}
void ReadOurs(benchmark::State& state) {
    for (auto _ : state) {
        // A fresh node each time means the parse never starts from an earlier result. Its
        // destruction falls inside the timed loop, as does that of the temporary tree in
        // ReadNlohmannParse.
        nc::TJsonNode n;
        benchmark::DoNotOptimize(nc::JsonParse(ourText(), n));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ourText().size()));
}
void ReadNlohmannParse(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(nc::TJsonNode::parse(ourText()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ourText().size()));
}

// BENCHMARK registers under the function's name, which is also the key main looks up in mbps; the
// two must stay the same.
BENCHMARK(WriteOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteNlohmannDump)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadNlohmannParse)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's throughput for the ratios printed at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // The base class still prints the usual console table; the override only adds the
        // bookkeeping.
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // This counter exists only for runs that called SetBytesProcessed; others leave no
            // entry. The stored unit is decimal, so 250000000 bytes per second becomes 250.
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) mbps[run.benchmark_name()] = it->second.value / 1e6;
        }
    }
    std::map<std::string, double> mbps;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A non-const reference is needed because operator[] inserts missing names. A benchmark left
    // out by a command-line filter therefore reads as 0 MB/s.
    auto& m = reporter.mbps;
    std::printf("\nreply of 5000 records, %zu bytes as we write it\n", ourText().size());
    std::printf("write: ours %.0f MB/s, nlohmann dump %.0f MB/s, ratio %.2f (target >= 0.5)\n", m["WriteOurs"],
                m["WriteNlohmannDump"], m["WriteOurs"] / m["WriteNlohmannDump"]);
    std::printf("read:  ours %.0f MB/s, nlohmann parse %.0f MB/s, ratio %.2f\n", m["ReadOurs"], m["ReadNlohmannParse"],
                m["ReadOurs"] / m["ReadNlohmannParse"]);
    benchmark::Shutdown();
    return 0;
}
