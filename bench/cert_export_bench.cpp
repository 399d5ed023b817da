// The certificate exports' cost against the simulator: GetKeyCertSN and GetKeyStatusInfo on
// a key with 1, 8 and 32 containers of two certificates each (an SM2 and an RSA-2048 one,
// made by OpenSSL, beside key pairs whose public keys they carry), next to CertParse +
// CertReadSerialNumber alone on the same certificates. per_cert is the time per certificate:
// flat across the container counts when the cost grows linearly, and its distance from the
// decoding alone is what the token library round trips and the key comparison add.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PelloxAssistDll.h"
#include "Source/VxP7.h"
#include "tests/assist_certs/on_key.h"
#include "tests/support/sim_client.h"

namespace {

using pellox::test::Matched;
using pellox::test::OnKeyContainer;
using pellox::test::SimClient;

const char kCert1[] = "rsa2048.der";
const char kCert2[] = "sm2-a.der";

// The simulator, loaded once: the library binds to the same module.
SimClient& Sim() {
    static SimClient sim;
    return sim;
}

// A key with n containers in state (7, 7), both certificates carrying their key pairs' keys.
bool LoadKey(std::int64_t n) {
    const std::vector<OnKeyContainer> containers(static_cast<std::size_t>(n),
                                                 Matched(7, 7, kCert1, kCert2));
    if (!Sim().Loaded() || !Sim().LoadScenario(pellox::test::OnKeyScenario(containers))) {
        std::fprintf(stderr, "cert_export_bench: the simulator does not take the key: %s\n",
                     Sim().LastError().c_str());
        return false;
    }
    Sim().SetCallLogEnabled(false);  // a growing log would be timed too
    return true;
}

void SetCounters(benchmark::State& state) {
    const double certs = 2.0 * static_cast<double>(state.range(0));
    state.counters["certs"] = certs;
    state.counters["per_cert"] = benchmark::Counter(
        certs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void GetKeyCertSNBench(benchmark::State& state) {
    if (!LoadKey(state.range(0))) {
        state.SkipWithError("no simulator");
        return;
    }
    std::vector<char> out(64 * 1024);
    for (auto _ : state) {
        std::uint32_t len = static_cast<std::uint32_t>(out.size());
        const std::uint32_t r = GetKeyCertSN(pellox::test::kOnKeySerial, &len, out.data());
        if (r != 0) {
            state.SkipWithError("GetKeyCertSN failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    SetCounters(state);
}

void GetKeyStatusInfoBench(benchmark::State& state) {
    if (!LoadKey(state.range(0))) {
        state.SkipWithError("no simulator");
        return;
    }
    for (auto _ : state) {
        KeyStatus status{};
        const std::uint32_t r = GetKeyStatusInfo(pellox::test::kOnKeySerial, &status);
        if (r != 0 || status.bCertsMatch != 1) {
            state.SkipWithError("GetKeyStatusInfo failed or found a mismatch");
            break;
        }
        benchmark::DoNotOptimize(status);
    }
    SetCounters(state);
}

// The decoding alone: the same two certificates, once per container, from memory.
void CertParseBench(benchmark::State& state) {
    const std::vector<std::uint8_t> der1 = pellox::test::ReadBytes(kCert1);
    const std::vector<std::uint8_t> der2 = pellox::test::ReadBytes(kCert2);
    if (der1.empty() || der2.empty()) {
        state.SkipWithError("certificates not found");
        return;
    }
    std::vector<const std::vector<std::uint8_t>*> certs;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        certs.push_back(&der2);
        certs.push_back(&der1);
    }
    for (auto _ : state) {
        for (const auto* der : certs) {
            pellox::CertInfo info{};
            info.bWantExtensions = 1;
            std::uint8_t serial[4096];
            std::uint32_t len = sizeof serial;
            if (pellox::CertParse(der->data(), static_cast<std::uint32_t>(der->size()), &info) !=
                    0 ||
                pellox::CertReadSerialNumber(info.pbSerialNumber, info.u4SerialNumberLength, serial,
                                             &len) != 0) {
                state.SkipWithError("a certificate does not read");
                return;
            }
            benchmark::DoNotOptimize(serial);
        }
    }
    SetCounters(state);
}

BENCHMARK(GetKeyCertSNBench)->ArgName("containers")->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(GetKeyStatusInfoBench)->ArgName("containers")->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(CertParseBench)->ArgName("containers")->Arg(1)->Arg(8)->Arg(32);

}  // namespace

BENCHMARK_MAIN();
