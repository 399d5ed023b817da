// The HID key scan's cost over in-memory device trees of 10, 100 and 1000 interfaces, the
// same fake tree the tests use, behind the scan's device tree seam. Each tree mixes what a
// machine shows: composite devices of other vendors (the grandparent's driver key is read),
// plain ones, an interface without markers, and one key of the listed model at the end. The
// per_interface counter is the time per interface; Complexity fits the growth (expected: N).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "PelloxAssistDll.h"
#include "device/device_scan.h"
#include "tests/device/fake_device_tree.h"

namespace {

using pellox::test::FakeDeviceTree;

void Fill(FakeDeviceTree& tree, int n) {
    for (int i = 0; i + 1 < n; ++i) {
        char path[160];
        switch (i % 4) {
            case 0:
                std::snprintf(path, sizeof path,
                              R"(\\?\hid#vid_046d&pid_c52b&mi_%02x#8&%x&0&0000#{4d1e55b2})", i % 3,
                              i);
                break;
            case 1:
                std::snprintf(path, sizeof path, R"(\\?\hid#vid_%04x&pid_1001#7&%x&0&0000)", i, i);
                break;
            case 2:
                std::snprintf(path, sizeof path, R"(\\?\hid#intelhid0001#3&%x&0)", i);
                break;
            default:
                std::snprintf(path, sizeof path, R"(\\?\HID#VID_1234&PID_FD10&MI_01#9&%x)", i);
                break;
        }
        tree.AddInterface(path);
    }
    tree.AddInterface(R"(\\?\hid#vid_4c2b&pid_7a15#7&2c7a&0&0000#{4d1e55b2-f16f-11cf})");
}

void SetCounters(benchmark::State& state, int n) {
    state.counters["per_interface"] = benchmark::Counter(
        n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetComplexityN(n);
}

// CheckKeyInsert as the host calls it: filter list, list reset, scan, count.
void BM_CheckKeyInsert(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    FakeDeviceTree tree;
    Fill(tree, n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(CheckKeyInsert());
    }
    if (CheckKeyInsert() != 0) {
        state.SkipWithError("the listed key was not found");
    }
    SetCounters(state, n);
}
BENCHMARK(BM_CheckKeyInsert)->Arg(10)->Arg(100)->Arg(1000)->Complexity(benchmark::oN);

// The scan alone, with a callback that does nothing.
std::int32_t Ignore(const char*, const char*, std::uint32_t) {
    return 0;
}

void BM_ScanHidInterfaces(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    FakeDeviceTree tree;
    Fill(tree, n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(pellox::ScanHidInterfaces(Ignore));
    }
    SetCounters(state, n);
}
BENCHMARK(BM_ScanHidInterfaces)->Arg(10)->Arg(100)->Arg(1000)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
