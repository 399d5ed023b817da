// Certificate reading speed: the library's CertParse + CertReadSerialNumber against OpenSSL's
// d2i_X509, mbedTLS's mbedtls_x509_crt_parse_der and a zero-copy walk to the same fields,
// all on the same DER bytes: every certificate of the CA bundle, decoded from PEM once
// before timing. Each benchmark iteration reads the whole bundle; the per_cert counter is the
// time per certificate, and a table of the ratios follows the runs.
#include <benchmark/benchmark.h>
#include <mbedtls/x509_crt.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Source/VxDer.h"
#include "Source/VxP7.h"
#include "bench/zero_copy_walk.h"
#include "common/result.h"

namespace {

using pellox::bench::WalkCertificate;
using pellox::bench::WalkedCertificate;
using Der = std::vector<std::uint8_t>;

const char* BundlePath() {
    const char* path = std::getenv("PELLOX_CA_BUNDLE");
    return path != nullptr ? path : PELLOX_CA_BUNDLE;
}

// Every CERTIFICATE block of the PEM bundle, as DER.
std::vector<Der> LoadBundle(const char* path) {
    std::vector<Der> certs;
    BIO* bio = BIO_new_file(path, "r");
    if (bio == nullptr) {
        return certs;
    }
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    while (PEM_read_bio(bio, &name, &header, &data, &length) == 1) {
        if (std::strcmp(name, PEM_STRING_X509) == 0) {
            certs.emplace_back(data, data + length);
        }
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
    }
    ERR_clear_error();  // the end of the file is reported as an error
    BIO_free(bio);
    return certs;
}

const std::vector<Der>& Certificates() {
    static const std::vector<Der> certs = LoadBundle(BundlePath());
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

void SetCounters(benchmark::State& state, std::int64_t accepted) {
    const auto certs = static_cast<double>(Certificates().size());
    const auto reads = static_cast<double>(state.iterations()) * certs;
    state.SetItemsProcessed(static_cast<std::int64_t>(reads));
    state.counters["per_cert"] =
        benchmark::Counter(reads, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["accepted"] = static_cast<double>(accepted) /
                                 static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}

void PelloxCertParse(benchmark::State& state) {
    const auto& certs = Certificates();
    std::int64_t accepted = 0;
    pellox::CertInfo info;
    std::array<std::uint8_t, 64> serial{};
    std::uint32_t serialLength = 0;
    for (auto _ : state) {
        for (const Der& der : certs) {
            if (LibraryRead(der, info, serial, serialLength)) {
                ++accepted;
            }
            benchmark::DoNotOptimize(info);
            benchmark::DoNotOptimize(serial);
        }
    }
    SetCounters(state, accepted);
}

// The part of the library's read that the tree of the whole certificate takes.
void PelloxBerDecodeOnly(benchmark::State& state) {
    const auto& certs = Certificates();
    std::int64_t accepted = 0;
    for (auto _ : state) {
        for (const Der& der : certs) {
            pellox::BerNode* root = nullptr;
            if (pellox::BerDecode(der.data(), Size(der), &root) == pellox::OK) {
                ++accepted;
            }
            benchmark::DoNotOptimize(root);
            pellox::BerFreeNode(root);
        }
    }
    SetCounters(state, accepted);
}

void OpenSslD2iX509(benchmark::State& state) {
    const auto& certs = Certificates();
    std::int64_t accepted = 0;
    for (auto _ : state) {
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
    }
    SetCounters(state, accepted);
}

void MbedTlsParseDer(benchmark::State& state) {
    const auto& certs = Certificates();
    std::int64_t accepted = 0;
    for (auto _ : state) {
        for (const Der& der : certs) {
            mbedtls_x509_crt crt;
            mbedtls_x509_crt_init(&crt);
            if (mbedtls_x509_crt_parse_der(&crt, der.data(), der.size()) == 0) {
                ++accepted;
            }
            benchmark::DoNotOptimize(crt);
            mbedtls_x509_crt_free(&crt);
        }
    }
    SetCounters(state, accepted);
}

void ZeroCopyWalk(benchmark::State& state) {
    const auto& certs = Certificates();
    std::int64_t accepted = 0;
    WalkedCertificate fields;
    for (auto _ : state) {
        for (const Der& der : certs) {
            if (WalkCertificate(der, fields)) {
                ++accepted;
            }
            benchmark::DoNotOptimize(fields);
        }
    }
    SetCounters(state, accepted);
}

BENCHMARK(PelloxCertParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(PelloxBerDecodeOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenSslD2iX509)->Unit(benchmark::kMicrosecond);
BENCHMARK(MbedTlsParseDer)->Unit(benchmark::kMicrosecond);
BENCHMARK(ZeroCopyWalk)->Unit(benchmark::kMicrosecond);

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

// The console output, then a table of time per certificate and ratios.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto perCert = run.counters.find("per_cert");
            const auto accepted = run.counters.find("accepted");
            if (perCert == run.counters.end() || accepted == run.counters.end()) {
                continue;
            }
            Row& row = rows_[run.run_name.function_name];
            const double ns = perCert->second.value * 1e9;
            if (run.run_type == Run::RT_Iteration) {
                row.ns.push_back(ns);
                row.accepted = accepted->second.value;
            } else if (run.aggregate_name == "median") {
                row.median = ns;
                row.accepted = accepted->second.value;
            }
        }
    }

    void PrintSummary() const {
        const double library = Median("PelloxCertParse");
        const double mbedtls = Median("MbedTlsParseDer");
        const double floor = Median("ZeroCopyWalk");
        std::printf("\n%zu certificates from %s\n", Certificates().size(), BundlePath());
        std::printf("%-20s %12s %14s %10s\n", "reader", "ns per cert", "vs library", "accepted");
        for (const char* name : {"PelloxCertParse", "PelloxBerDecodeOnly", "OpenSslD2iX509",
                                 "MbedTlsParseDer", "ZeroCopyWalk"}) {
            const auto row = rows_.find(name);
            if (row == rows_.end()) {
                continue;
            }
            const double ns = Median(name);
            std::printf("%-20s %12.1f %13.2fx %10.0f\n", name, ns, library > 0 ? ns / library : 0,
                        row->second.accepted);
        }
        if (library > 0 && mbedtls > 0) {
            std::printf("library is %.2fx as fast as mbedTLS (target: at least 4x)\n",
                        mbedtls / library);
        }
        if (library > 0 && floor > 0) {
            std::printf("library takes %.2fx the zero-copy walk (target: within 8x)\n",
                        library / floor);
        }
    }

  private:
    struct Row {
        std::vector<double> ns;  // one per repetition
        double median = -1;      // reported by the framework with --benchmark_repetitions
        double accepted = 0;
    };

    double Median(const std::string& name) const {
        const auto row = rows_.find(name);
        if (row == rows_.end()) {
            return 0;
        }
        if (row->second.median >= 0) {
            return row->second.median;
        }
        if (row->second.ns.empty()) {
            return 0;
        }
        std::vector<double> ns = row->second.ns;
        std::ranges::sort(ns);
        return ns[ns.size() / 2];
    }

    std::map<std::string, Row> rows_;
};

}  // namespace

int main(int argc, char** argv) {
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
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    benchmark::Shutdown();
    return 0;
}
