// The certificate reader against OpenSSL. For every certificate of the machine's CA bundle
// and of the project's fixtures: one that CertParse reads gives OpenSSL's serial number
// (the INTEGER's DER content, leading zero included), issuer, subject and public key (RSA
// modulus and exponent, or the curve point X and Y) in the exact record layout; one that it
// refuses is refused with the result that OpenSSL's view of it calls for, and for a known
// reason (signature algorithm or key outside the tables, RSA signature over 512 bytes,
// version 1, not exactly one certificate).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Source/VxDer.h"
#include "Source/VxP7.h"
#include "common/result.h"
#include "tests/source_openssl/openssl_view.h"
#include "tests/source_openssl/pem_bundle.h"

namespace pellox::test {
namespace {

namespace fs = std::filesystem;

std::string Hex(const std::uint8_t* p, std::size_t n) {
    std::string out;
    char two[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02X", p[i]);
        out += two;
    }
    return out;
}
std::string Hex(const Bytes& b) {
    return Hex(b.data(), b.size());
}

std::string Name(Result r) {
    if (const char* name = ResultName(r)) {
        return name;
    }
    char code[16];
    std::snprintf(code, sizeof code, "%08X", r);
    return code;
}

Bytes Span(const std::uint8_t* p, std::uint32_t n) {
    return p != nullptr ? Bytes(p, p + n) : Bytes();
}

// Reads one certificate with the library and compares with OpenSSL's view. Gives the reason
// of the refusal ("" when read), for the tally.
std::string CheckCertificate(const Bytes& bytes) {
    // An exact-size heap copy, so that a read past the end is seen by the sanitizer.
    const Bytes der(bytes);
    const OpenSslView view = ReadWithOpenSsl(der);
    const Expectation expected = Expect(view);
    SCOPED_TRACE(view.szName.empty() ? std::string("(not parsed by OpenSSL)") : view.szName);

    CertInfo info;
    std::memset(&info, 0, sizeof info);
    info.bWantExtensions = 1;
    const Result rc = CertParse(der.data(), static_cast<std::uint32_t>(der.size()), &info);
    EXPECT_EQ(Name(rc), Name(expected.result))
        << (expected.reason.empty() ? "OpenSSL reads it and so must the library"
                                    : "expected refusal: " + expected.reason);
    if (rc != OK || expected.result != OK) {
        return rc == expected.result ? expected.reason : "mismatch";
    }

    // Serial number: the element where OpenSSL's re-encoding of it lies, and its content.
    EXPECT_EQ(Hex(Span(info.pbSerialNumber, info.u4SerialNumberLength)), Hex(view.serialElement));
    std::uint8_t serial[4096];
    std::uint32_t serialLength = sizeof serial;
    EXPECT_EQ(Name(CertReadSerialNumber(info.pbSerialNumber, info.u4SerialNumberLength, serial,
                                        &serialLength)),
              Name(OK));
    EXPECT_EQ(Hex(serial, serialLength), Hex(view.serialContent));

    EXPECT_EQ(Hex(Span(info.pbIssuer, info.u4IssuerLength)), Hex(view.issuer));
    EXPECT_EQ(Hex(Span(info.pbSubject, info.u4SubjectLength)), Hex(view.subject));
    if (info.pbValidity == nullptr) {
        ADD_FAILURE() << "no validity located";
        return "mismatch";
    }
    EXPECT_EQ(*info.pbValidity, 0x30);
    EXPECT_GE(info.pbValidity, info.pbIssuer + info.u4IssuerLength);
    EXPECT_LE(info.pbValidity + info.u4ValidityLength, info.pbSubject);
    if (view.bHasExtensions && !view.bHasUniqueIds) {
        EXPECT_NE(info.pbExtensions, nullptr);
        if (info.pbExtensions != nullptr) {
            EXPECT_EQ(*info.pbExtensions, 0xA3);
            EXPECT_LE(info.pbExtensions + info.u4ExtensionsLength, der.data() + der.size());
        }
    } else if (!view.bHasExtensions) {
        EXPECT_EQ(info.pbExtensions, nullptr);
        EXPECT_EQ(info.u4ExtensionsLength, 0u);
    }

    // Public key: the fields first, for readable messages, then every byte of the record.
    const PublicKeyBlob& got = info.PublicKey;
    const PublicKeyBlob& want = view.expectedKey;
    EXPECT_EQ(got.u4Algorithm, want.u4Algorithm);
    EXPECT_EQ(got.u4KeyLength, want.u4KeyLength);
    if (want.u4Algorithm == ALG_RSA) {
        EXPECT_EQ(got.rsa.u4ExponentLength, want.rsa.u4ExponentLength);
        EXPECT_EQ(Hex(got.rsa.u1Modulus.data(), std::min<std::size_t>(got.u4KeyLength, 512)),
                  Hex(want.rsa.u1Modulus.data(), std::min<std::size_t>(want.u4KeyLength, 512)));
        EXPECT_EQ(Hex(got.rsa.u1Exponent.data(), got.rsa.u4ExponentLength),
                  Hex(want.rsa.u1Exponent.data(), want.rsa.u4ExponentLength));
    } else if (want.u4Algorithm == ALG_SM2) {
        EXPECT_EQ(Hex(got.sm2.u1X.data(), 32) + Hex(got.sm2.u1Y.data(), 32),
                  Hex(want.sm2.u1X.data(), 32) + Hex(want.sm2.u1Y.data(), 32));
    } else {
        EXPECT_EQ(Hex(got.curve.u1X.data(), want.u4KeyLength) +
                      Hex(got.curve.u1Y.data(), want.u4KeyLength),
                  Hex(want.curve.u1X.data(), want.u4KeyLength) +
                      Hex(want.curve.u1Y.data(), want.u4KeyLength));
    }
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "bytes outside the key's fields";
    return "";
}

// Counts of each outcome, printed at the end of a run.
void Tally(const std::map<std::string, int>& outcomes, std::size_t total) {
    std::printf("%zu certificates:\n", total);
    for (const auto& [reason, count] : outcomes) {
        std::printf("  %4d %s\n", count, reason.empty() ? "read, same as OpenSSL" : reason.c_str());
    }
}

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// expected.txt beside a set of fixtures: "file result ..." lines.
std::map<std::string, std::string> ExpectedResults(const fs::path& dir) {
    std::map<std::string, std::string> results;
    std::ifstream in(dir / "expected.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string file, result;
        if (line.empty() || line[0] == '#' || !(fields >> file >> result)) {
            continue;
        }
        results[file] = result;
    }
    return results;
}

TEST(CaBundleAgainstOpenSsl, EveryCertificateIsReadAsOpenSslReadsItOrRefusedForAKnownReason) {
    const std::vector<Bytes> certs = ReadPemBundle(PELLOX_CA_BUNDLE);
    ASSERT_FALSE(certs.empty()) << "no certificates in " << PELLOX_CA_BUNDLE;
    std::map<std::string, int> outcomes;
    for (std::size_t i = 0; i < certs.size(); ++i) {
        SCOPED_TRACE("bundle certificate " + std::to_string(i));
        ++outcomes[CheckCertificate(certs[i])];
    }
    Tally(outcomes, certs.size());
    EXPECT_EQ(outcomes.count("mismatch"), 0u);
}

TEST(FixturesAgainstOpenSsl, EveryFixtureIsReadAsOpenSslReadsItOrRefusedForAKnownReason) {
    std::map<std::string, int> outcomes;
    std::size_t total = 0;
    for (const fs::path& dir :
         {fs::path(PELLOX_CERT_DATA_DIR), fs::path(PELLOX_CERT_DATA_DIR) / "extra"}) {
        ASSERT_TRUE(fs::is_directory(dir)) << dir;
        const auto listed = ExpectedResults(dir);
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().extension() == ".der") {
                files.push_back(entry.path());
            }
        }
        std::ranges::sort(files);
        ASSERT_FALSE(files.empty()) << dir;
        for (const fs::path& file : files) {
            SCOPED_TRACE(file.string());
            const Bytes der = ReadFile(file);
            ++outcomes[CheckCertificate(der)];
            ++total;
            // The outcome the fixture was made for is the one OpenSSL's view calls for.
            const auto entry = listed.find(file.filename().string());
            if (entry != listed.end()) {
                EXPECT_EQ(Name(Expect(ReadWithOpenSsl(der)).result), entry->second)
                    << "listed in " << (dir / "expected.txt");
            }
        }
    }
    Tally(outcomes, total);
    EXPECT_EQ(outcomes.count("mismatch"), 0u);
}

}  // namespace
}  // namespace pellox::test
