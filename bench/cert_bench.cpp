// Certificate reading speed: the library's CertParse + CertReadSerialNumber against OpenSSL's
// d2i_X509, mbedTLS's mbedtls_x509_crt_parse_der and a zero-copy walk to the same fields,
// all on the same DER bytes: every certificate of the CA bundle, decoded from PEM once
// before timing. Each reader reads the whole bundle at a time. RoundByRound gives the
// figures of the summary: in each round every reader reads the bundle once (in an order
// rotated from round to round), and the ratios are taken within a round, so a change of the
// machine's load during the run moves both sides of a ratio alike; the summary gives the
// median of the per-round figures and their spread. The benchmarks of one reader each are
// for profiling (--benchmark_filter=PelloxCertParse).
#include <benchmark/benchmark.h>
#include <mbedtls/x509_crt.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Source/VxDer.h"
#include "Source/VxP7.h"
#include "bench/zero_copy_walk.h"
#include "common/result.h"
#include "tests/source_openssl/pem_bundle.h"

namespace {

using pellox::bench::WalkCertificate;
using pellox::bench::WalkedCertificate;
using Der = std::vector<std::uint8_t>;

const char* BundlePath() {
    const char* path = std::getenv("PELLOX_CA_BUNDLE");
    return path != nullptr ? path : PELLOX_CA_BUNDLE;
}

const std::vector<Der>& Certificates() {
    static const std::vector<Der> certs = pellox::test::ReadPemBundle(BundlePath());
    return certs;
}

std::uint32_t Size(const Der& der) {
    return static_cast<std::uint32_t>(der.size());
}

// What one library read gives: the serial number, the key record; false when refused.
bool LibraryRead(const Der& der, pellox::CertInfo& info, std::array<std::uint8_t, 64>& serial,
                 std::uint32_t& serialLength) {
    std::memset(&info, 0, sizeof info);  // the caller clears the record
    if (pellox::CertParse(der.data(), Size(der), &info) != pellox::OK) {
        return false;
    }
    serialLength = static_cast<std::uint32_t>(serial.size());
    return pellox::CertReadSerialNumber(info.pbSerialNumber, info.u4SerialNumberLength,
                                        serial.data(), &serialLength) == pellox::OK;
}

// Each reader reads every certificate of the bundle once and answers how many it accepted.
std::int64_t ReadWithLibrary(const std::vector<Der>& certs) {
    std::int64_t accepted = 0;
    pellox::CertInfo info;
    std::array<std::uint8_t, 64> serial{};
    std::uint32_t serialLength = 0;
    for (const Der& der : certs) {
        if (LibraryRead(der, info, serial, serialLength)) {
            ++accepted;
        }
        benchmark::DoNotOptimize(info);
        benchmark::DoNotOptimize(serial);
    }
    return accepted;
}

// The part of the library's read that the tree of the whole certificate takes.
std::int64_t ReadTreeOnly(const std::vector<Der>& certs) {
    std::int64_t accepted = 0;
    for (const Der& der : certs) {
        pellox::BerNode* root = nullptr;
        if (pellox::BerDecode(der.data(), Size(der), &root) == pellox::OK) {
            ++accepted;
        }
        benchmark::DoNotOptimize(root);
        pellox::BerFreeNode(root);
    }
    return accepted;
}

std::int64_t ReadWithOpenSsl(const std::vector<Der>& certs) {
    std::int64_t accepted = 0;
    for (const Der& der : certs) {
        const unsigned char* p = der.data();
        X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
        if (x != nullptr) {
            ASN1_INTEGER* serial = X509_get_serialNumber(x);
            EVP_PKEY* key = X509_get0_pubkey(x);
            benchmark::DoNotOptimize(serial);
            benchmark::DoNotOptimize(key);
            accepted += key != nullptr ? 1 : 0;
            X509_free(x);
        }
    }
    return accepted;
}

std::int64_t ReadWithMbedTls(const std::vector<Der>& certs) {
    std::int64_t accepted = 0;
    for (const Der& der : certs) {
        mbedtls_x509_crt crt;
        mbedtls_x509_crt_init(&crt);
        if (mbedtls_x509_crt_parse_der(&crt, der.data(), der.size()) == 0) {
            ++accepted;
        }
        benchmark::DoNotOptimize(crt);
        mbedtls_x509_crt_free(&crt);
    }
    return accepted;
}

std::int64_t ReadWithWalk(const std::vector<Der>& certs) {
    std::int64_t accepted = 0;
    WalkedCertificate fields;
    for (const Der& der : certs) {
        if (WalkCertificate(der, fields)) {
            ++accepted;
        }
        benchmark::DoNotOptimize(fields);
    }
    return accepted;
}

struct Reader {
    const char* name;
    std::int64_t (*read)(const std::vector<Der>&);
};

// The library first: the ratios are taken to it.
constexpr Reader kReaders[] = {
    {"PelloxCertParse", ReadWithLibrary}, {"PelloxBerDecodeOnly", ReadTreeOnly},
    {"OpenSslD2iX509", ReadWithOpenSsl},  {"MbedTlsParseDer", ReadWithMbedTls},
    {"ZeroCopyWalk", ReadWithWalk},
};
constexpr std::size_t kReaderCount = sizeof kReaders / sizeof kReaders[0];

void SetCounters(benchmark::State& state, std::int64_t accepted) {
    const auto certs = static_cast<double>(Certificates().size());
    const auto reads = static_cast<double>(state.iterations()) * certs;
    state.SetItemsProcessed(static_cast<std::int64_t>(reads));
    state.counters["per_cert"] =
        benchmark::Counter(reads, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["accepted"] = static_cast<double>(accepted) /
                                 static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}

// One reader alone, for profiling.
void OneReader(benchmark::State& state, const Reader& reader) {
    std::int64_t accepted = 0;
    for (auto _ : state) {
        accepted += reader.read(Certificates());
    }
    SetCounters(state, accepted);
}

// Per reader, one time per certificate (ns) for each round, and what it accepted.
struct Rounds {
    std::vector<double> ns[kReaderCount];
    std::int64_t accepted[kReaderCount] = {};
};
Rounds g_rounds;

void RoundByRound(benchmark::State& state) {
    const auto& certs = Certificates();
    g_rounds = Rounds{};
    std::size_t round = 0;
    for (auto _ : state) {
        double seconds = 0;
        for (std::size_t k = 0; k < kReaderCount; ++k) {
            const std::size_t i = (round + k) % kReaderCount;
            const auto start = std::chrono::steady_clock::now();
            g_rounds.accepted[i] = kReaders[i].read(certs);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            seconds += took.count();
            g_rounds.ns[i].push_back(took.count() * 1e9 / static_cast<double>(certs.size()));
        }
        state.SetIterationTime(seconds);
        ++round;
    }
}

// The median and the 10th and 90th percentiles of values.
struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
};

Spread SpreadOf(std::vector<double> values) {
    if (values.empty()) {
        return {};
    }
    std::ranges::sort(values);
    const auto at = [&values](double q) {
        return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
    };
    return {at(0.5), at(0.1), at(0.9)};
}

// The per-round ratios of reader a's time to reader b's.
Spread RatioOf(std::size_t a, std::size_t b) {
    std::vector<double> ratios;
    for (std::size_t r = 0; r < g_rounds.ns[a].size() && r < g_rounds.ns[b].size(); ++r) {
        ratios.push_back(g_rounds.ns[a][r] / g_rounds.ns[b][r]);
    }
    return SpreadOf(ratios);
}

std::size_t IndexOf(const char* name) {
    for (std::size_t i = 0; i < kReaderCount; ++i) {
        if (std::strcmp(kReaders[i].name, name) == 0) {
            return i;
        }
    }
    return 0;
}

void PrintSummary() {
    const std::size_t rounds = g_rounds.ns[0].size();
    if (rounds == 0) {
        std::printf("\nno summary: RoundByRound did not run\n");
        return;
    }
    std::printf("\n%zu certificates from %s, %zu rounds\n", Certificates().size(), BundlePath(),
                rounds);
    std::printf("%-20s %12s %12s %19s %10s\n", "reader", "ns per cert", "vs library",
                "(10th-90th pct)", "accepted");
    for (std::size_t i = 0; i < kReaderCount; ++i) {
        const Spread ns = SpreadOf(g_rounds.ns[i]);
        const Spread ratio = RatioOf(i, 0);
        std::printf("%-20s %12.1f %11.2fx %9.2f - %-7.2f %10lld\n", kReaders[i].name, ns.median,
                    ratio.median, ratio.low, ratio.high,
                    static_cast<long long>(g_rounds.accepted[i]));
    }
    const Spread mbedtls = RatioOf(IndexOf("MbedTlsParseDer"), 0);
    std::printf(
        "library is %.2fx as fast as mbedTLS (10th-90th percentile of the rounds %.2f - "
        "%.2f; target: at least 4x)\n",
        mbedtls.median, mbedtls.low, mbedtls.high);
    const Spread walk = RatioOf(0, IndexOf("ZeroCopyWalk"));
    std::printf(
        "library takes %.2fx the zero-copy walk (10th-90th percentile %.2f - %.2f; "
        "target: within 8x)\n",
        walk.median, walk.low, walk.high);
}

// Before timing: wherever the library reads a certificate, the walk reaches the same serial
// number and key, so the two do the same work. Gives the number of disagreements.
int CompareWithWalk() {
    int differ = 0;
    for (const Der& der : Certificates()) {
        pellox::CertInfo info;
        std::array<std::uint8_t, 64> serial{};
        std::uint32_t serialLength = 0;
        if (!LibraryRead(der, info, serial, serialLength)) {
            continue;
        }
        WalkedCertificate fields;
        bool same = WalkCertificate(der, fields) &&
                    std::ranges::equal(fields.serial, std::span(serial.data(), serialLength));
        const pellox::PublicKeyBlob& key = info.PublicKey;
        if (same && key.u4Algorithm == pellox::ALG_RSA && key.u4KeyLength <= 512) {
            same = std::ranges::equal(fields.modulus,
                                      std::span(key.rsa.u1Modulus.data(), key.u4KeyLength)) &&
                   std::ranges::equal(fields.exponent, std::span(key.rsa.u1Exponent.data(),
                                                                 key.rsa.u4ExponentLength));
        } else if (same && (key.u4Algorithm & pellox::ALG_CURVE_FLAG) != 0) {
            const std::size_t n = key.u4KeyLength;
            same = fields.point.size() == 1 + 2 * n &&
                   std::equal(key.curve.u1X.begin(), key.curve.u1X.begin() + n,
                              fields.point.begin() + 1) &&
                   std::equal(key.curve.u1Y.begin(), key.curve.u1Y.begin() + n,
                              fields.point.begin() + 1 + n);
        }
        differ += same ? 0 : 1;
    }
    return differ;
}

// --rounds=N (default 300) is this program's own option; the rest go to the framework.
int TakeRounds(int& argc, char** argv) {
    int rounds = 300;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            rounds = std::max(1, std::atoi(argv[i] + 9));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return rounds;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = TakeRounds(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (Certificates().empty()) {
        std::fprintf(stderr, "no certificates in %s\n", BundlePath());
        return 1;
    }
    if (const int differ = CompareWithWalk(); differ != 0) {
        std::fprintf(stderr, "%d certificates read differently by the library and the walk\n",
                     differ);
        return 1;
    }
    benchmark::RegisterBenchmark("RoundByRound", RoundByRound)
        ->UseManualTime()
        ->Iterations(rounds)
        ->Unit(benchmark::kMillisecond);
    for (const Reader& reader : kReaders) {
        benchmark::RegisterBenchmark(reader.name, OneReader, reader)->Unit(benchmark::kMicrosecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    PrintSummary();
    benchmark::Shutdown();
    return 0;
}
