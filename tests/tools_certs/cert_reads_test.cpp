// How often the report's certificate part reads each certificate from the key, counted in the
// simulator's call log: on a real key every CertificateRead is a USB exchange.
#include <gtest/gtest.h>

#include <string>

#include "PelloxAssistDll.h"
#include "tests/support/sim_client.h"
#include "tools/report.h"

namespace {

constexpr const char* kDemoSerial = "PX2026000001";

TEST(CertsPartReads, ReadsEachCertificateOnceForItsOwnDetails) {
    const pellox::test::SimClient sim;
    ASSERT_TRUE(sim.Loaded());
    sim.Reset();
    std::uint32_t len = 0;
    ASSERT_EQ(GetKeySN(&len, nullptr), 0u);  // the token library is loaded from here on

    // What the exports the part calls read by themselves: GetKeyCertSN twice (the length,
    // then the text) and GetKeyStatusInfo once.
    sim.ClearCallLog();
    len = 0;
    ASSERT_EQ(GetKeyCertSN(kDemoSerial, &len, nullptr), 0u);
    std::string text(len, '\0');
    ASSERT_EQ(GetKeyCertSN(kDemoSerial, &len, text.data()), 0u);
    KeyStatus status{};
    ASSERT_EQ(GetKeyStatusInfo(kDemoSerial, &status), 0u);
    const std::uint32_t byExports = sim.CountCalls("CertificateRead");

    sim.ClearCallLog();
    const auto part = keyassist::MakeCertsPart();
    part->Collect();
    const std::uint32_t byPart = sim.CountCalls("CertificateRead");
    EXPECT_FALSE(part->Failed());

    // The demo key's two containers each hold one certificate (a length query and a read) and
    // lack the other key type's (one length query, answered "no certificate").
    constexpr std::uint32_t kOnePerCertificate = 2 * 2 + 2 * 1;
    EXPECT_EQ(byPart - byExports, kOnePerCertificate) << sim.CallLog();
    EXPECT_EQ(byPart, 22u) << sim.CallLog();
}

}  // namespace
