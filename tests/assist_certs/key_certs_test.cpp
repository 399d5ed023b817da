// The certificate reads behind the certificate exports, through the library's static target:
// the container listing and certificate read against a token library that overstates or
// understates, and
// every allocation of both exports failing in turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PelloxAssistDll.h"
#include "assist/key_certs.h"
#include "assist/slot_lookup.h"
#include "common/alloc.h"
#include "common/result.h"
#include "tests/assist_certs/on_key.h"
#include "tests/support/sim_client.h"

namespace pellox::test {
namespace {

constexpr std::uint32_t kUntouched = 0xA5A5A5A5u;

class KeyCerts : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Loaded());
        sim.Reset();
    }
    void TearDown() override { AllocFailAfter(-1); }
    // Loads the containers and finds the key's slot (which also binds the token library).
    void Load(const std::vector<OnKeyContainer>& containers) {
        ASSERT_TRUE(sim.LoadScenario(OnKeyScenario(containers))) << sim.LastError();
        ASSERT_EQ(FindSlotBySerial(kOnKeySerial, &slot), OK);
        ASSERT_EQ(slot, 4u);
        sim.ClearCallLog();
    }
    SimClient sim;
    std::uint32_t slot = 0;
};

TEST_F(KeyCerts, ListsAtMostTheContainersHeld) {
    for (const std::uint32_t extra : {0u, 1u, 1000u}) {
        SCOPED_TRACE("overstated by " + std::to_string(extra));
        Load(std::vector<OnKeyContainer>(32, Matched(0, 0, "", "")));
        ASSERT_TRUE(sim.SetOverstatement("ContainerEnumerate", extra));
        ContainerList list;
        ASSERT_EQ(ListContainers(slot, &list), OK);
        ASSERT_EQ(list.count, 32u);
        for (std::uint32_t i = 0; i < list.count; ++i) {
            EXPECT_EQ(list.ids[i], 0x2001u + i);
        }
    }
}

// The second read's length counts, but never beyond the buffer the length query sized: a
// read that overstates is cut to the buffer, one that understates is taken at its word.
TEST_F(KeyCerts, ReadsACertificateIntoItsOwnBuffer) {
    Load({Matched(7, 7, "serial-05.der", "sm2-a.der")});
    const std::vector<std::uint8_t> der = ReadBytes("sm2-a.der");
    const auto all = static_cast<std::uint32_t>(der.size());
    struct Case {
        std::uint32_t extra;
        std::uint32_t fewer;
        std::uint32_t size;
    };
    for (const Case& c : {Case{0, 0, all}, Case{1, 0, all}, Case{4096, 0, all}, Case{0, 1, all - 1},
                          Case{0, 100, all - 100}, Case{0, all, 0}}) {
        SCOPED_TRACE("overstated by " + std::to_string(c.extra) + ", understated by " +
                     std::to_string(c.fewer));
        // Setting one clears the other.
        ASSERT_TRUE(c.extra != 0 ? sim.SetOverstatement("CertificateRead", c.extra)
                                 : sim.SetUnderstatement("CertificateRead", c.fewer));
        CertificateBytes cert;
        ASSERT_EQ(ReadCertificate(0x2001, 2, &cert), OK);
        EXPECT_EQ(cert.allocated(), all);
        ASSERT_EQ(cert.size(), c.size) << "never more than the buffer holds";
        EXPECT_EQ(std::vector<std::uint8_t>(cert.data(), cert.data() + cert.size()),
                  std::vector<std::uint8_t>(der.begin(), der.begin() + c.size));
    }
    CertificateBytes none;
    EXPECT_EQ(ReadCertificate(0x2001, 3, &none), 0xE0603002u);
    EXPECT_EQ(none.data(), nullptr);
}

TEST_F(KeyCerts, ReadsOneSerialNumber) {
    Load({Matched(7, 7, "serial-008f12.der", "serial-4097-bytes.der")});
    std::uint8_t out[3] = {};
    std::uint32_t len = 2;
    EXPECT_EQ(KeyReadCertSerial(0x2001, 1, out, &len), ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(KeyReadCertSerial(0x2001, 1, out, &len), OK);
    EXPECT_EQ(Hex({out, out + len}), "008F12");
    len = 4096;
    std::vector<std::uint8_t> big(4096);
    EXPECT_EQ(KeyReadCertSerial(0x2001, 2, big.data(), &len), ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, 4097u);
    std::uint32_t match = kUntouched;
    EXPECT_EQ(KeyPairMatchesCert(0x2001, 1, &match), 0xE0603107u) << "no public key";
    EXPECT_EQ(match, 0u);
}

// Each allocation of a call fails in turn: the call gives ERR_NO_MEMORY, writes nothing and
// leaks nothing (LeakSanitizer); after the last one it succeeds.
TEST_F(KeyCerts, EveryAllocationMayFail) {
    struct Export {
        const char* name;
        std::vector<OnKeyContainer> containers;
        std::uint32_t (*call)(std::uint32_t* written);
        std::uint32_t untouched;  // what the written value must be after ERR_NO_MEMORY
    };
    const Export exports[] = {{"GetKeyCertSN",
                               {Matched(7, 7, "serial-300-bytes.der", "serial-100-bytes-a.der"),
                                Matched(7, 7, "serial-100-bytes-b.der", "serial-4096-bytes.der")},
                               [](std::uint32_t* written) {
                                   std::uint32_t len = kUntouched;
                                   const std::uint32_t r =
                                       GetKeyCertSN(kOnKeySerial, &len, nullptr);
                                   *written = len;
                                   return r;
                               },
                               kUntouched},
                              {"GetKeyStatusInfo",
                               {Matched(7, 7, "rsa2048.der", "sm2-a.der"),
                                Matched(7, 0, "rsa4096.der", ""), Matched(0, 7, "", "sm2-b.der")},
                               [](std::uint32_t* written) {
                                   KeyStatus status{kUntouched, kUntouched, kUntouched};
                                   const std::uint32_t r = GetKeyStatusInfo(kOnKeySerial, &status);
                                   *written = status.bCertsMatch;
                                   return r;
                               },
                               0}};
    for (const Export& e : exports) {
        Load(e.containers);
        std::uint32_t written = 0;
        long n = 0;
        for (;; ++n) {
            SCOPED_TRACE(std::string(e.name) + ": allocation " + std::to_string(n) + " fails");
            AllocFailAfter(n);
            const std::uint32_t r = e.call(&written);
            if (r == OK) {
                break;
            }
            ASSERT_EQ(r, ERR_NO_MEMORY);
            EXPECT_EQ(written, e.untouched);
        }
        AllocFailAfter(-1);
        EXPECT_GT(n, 6) << e.name << ": certificates, trees and text all allocate";
    }
}

}  // namespace
}  // namespace pellox::test
