// What the trace module (tools/tokentrace) adds to a call: GetKeyCertSN on the simulator's demo
// key (two containers, two certificates) with the simulator's table, then with the trace's table
// in front of the same simulator, logging to a file. The library's static code is linked and
// its table swapped between the runs, so both run in one process against one model; the
// program ends with the ratio of the two times.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "PelloxAssistDll.h"
#include "platform/environment.h"
#include "platform/module_probe.h"
#include "token/loader.h"
#include "token/records.h"

namespace {

constexpr char kSimModule[] = PELLOX_BENCH_SIM_MODULE;
constexpr char kTraceModule[] = PELLOX_BENCH_TRACE_MODULE;
constexpr char kLogFile[] = "tokentrace_bench.log";
constexpr char kDemoSerial[] = "PX2026000001";

pellox::SlotFunctionList g_direct{};
pellox::SlotFunctionList g_traced{};

// Both modules loaded by path, the trace forwarding to the simulator: their tables fetched
// and the simulator initialised once through its own; the simulator's call log off (a
// growing log would be timed too).
bool Prepare() {
    std::remove(kLogFile);
    pellox::platform::EnvironmentSet("PELLOX_TRACE_MODULE", kSimModule);
    pellox::platform::EnvironmentSet("PELLOX_TRACE_FILE", kLogFile);
    auto* sim = pellox::platform::ModuleLoadFile(kSimModule);
    auto* trace = pellox::platform::ModuleLoadFile(kTraceModule);
    if (sim == nullptr || trace == nullptr) {
        std::fprintf(stderr, "tokentrace_bench: cannot load %s or %s\n", kSimModule, kTraceModule);
        return false;
    }
    auto simEntry = reinterpret_cast<pellox::FnSlotGetFunctionList>(
        pellox::platform::ModuleSymbol(sim, pellox::kTokenEntryName));
    auto traceEntry = reinterpret_cast<pellox::FnSlotGetFunctionList>(
        pellox::platform::ModuleSymbol(trace, pellox::kTokenEntryName));
    auto logEnabled = reinterpret_cast<void (*)(std::uint32_t)>(
        pellox::platform::ModuleSymbol(sim, "SimSetCallLogEnabled"));
    if (simEntry == nullptr || traceEntry == nullptr || logEnabled == nullptr) {
        return false;
    }
    g_direct.u4Size = g_traced.u4Size = pellox::kSlotFunctionListSize;
    if (simEntry(&g_direct) != 0 || traceEntry(&g_traced) != 0) {
        return false;
    }
    auto init =
        reinterpret_cast<pellox::FnLibInitialize>(g_direct.pfn[pellox::SLOT_LIB_INITIALIZE]);
    if (init == nullptr || init() != 0) {
        return false;
    }
    logEnabled(0);
    pellox::bTokenLibraryReady = 1;
    return true;
}

void GetKeyCertSNBench(benchmark::State& state) {
    pellox::g_SlotFunctionList = state.range(0) == 0 ? g_direct : g_traced;
    std::vector<char> out(4096);
    for (auto _ : state) {
        std::uint32_t len = static_cast<std::uint32_t>(out.size());
        if (GetKeyCertSN(kDemoSerial, &len, out.data()) != 0) {
            state.SkipWithError("GetKeyCertSN failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(GetKeyCertSNBench)->ArgName("traced")->Arg(0)->Arg(1);

// The console report, and the times it shows kept by name for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred) {
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!Prepare()) {
        std::fprintf(stderr, "tokentrace_bench: the modules could not be prepared\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // With repetitions the medians are compared, else the single runs.
    for (const char* suffix : {"_median", ""}) {
        const auto direct = reporter.times.find(std::string("GetKeyCertSNBench/traced:0") + suffix);
        const auto traced = reporter.times.find(std::string("GetKeyCertSNBench/traced:1") + suffix);
        if (direct != reporter.times.end() && traced != reporter.times.end() &&
            direct->second > 0) {
            std::printf("traced / direct (GetKeyCertSN%s): %.2f\n", suffix,
                        traced->second / direct->second);
            break;
        }
    }
    std::remove(kLogFile);
    return 0;
}
