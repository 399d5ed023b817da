// GetKeyStatusInfo through the shared library's export, against the simulator serving keys
// whose certificates and key pairs OpenSSL made; each exported public key is the one OpenSSL
// reads from the key pair's private key. The call log shows which certificates were read.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "PelloxAssistDll.h"
#include "common/result.h"
#include "tests/assist_certs/by_description.h"
#include "tests/assist_certs/on_key.h"
#include "tests/support/sim_client.h"

namespace pellox::test {
namespace {

// Drives GetKeyStatusInfo with simulated keys and compares the return code, the status fields and
// the calls made on the token library. Tests share one fixture: Load puts containers and a PIN
// state into the simulator, and Status fills the result with this marker before making the call.
// The marker is neither 0 nor 1, so a field that was never written can be told from a flag written
// as 0. The two parameterized suites build on the same fixture, one varying a single key
// comparison and the other the sequence of containers.
constexpr std::uint32_t kUntouched = 0xA5A5A5A5u;

KeyStatus Untouched() {
    KeyStatus s;
    s.bPinState = kUntouched;
    s.bPinTriesLeft = kUntouched;
    s.bCertsMatch = kUntouched;
    return s;
}

class KeyStatusTest : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a
    // simulator that did not load.
    void SetUp() override {
        ASSERT_TRUE(sim.Loaded());
        sim.Reset();
    }
    // Has to return void, because ASSERT_TRUE leaves through a bare return. That return ends Load
    // alone: the calling test goes on with its failure recorded. The log is cleared last, so call
    // counts start from zero after each Load, also inside a loop.
    void Load(const std::vector<OnKeyContainer>& containers, OnKeyPin pin = {}) {
        ASSERT_TRUE(sim.LoadScenario(OnKeyScenario(containers, pin))) << sim.LastError();
        sim.ClearCallLog();
    }
    // Refills the struct before the call, so no value from an earlier call can pass for a fresh
    // one. It dereferences the pointer, so a null result has to be tested by calling the export
    // directly.
    std::uint32_t Status(KeyStatus* status) {
        *status = Untouched();
        return GetKeyStatusInfo(kOnKeySerial, status);
    }
    SimClient sim;
};

// The container state table over all 64 (S1, S2) pairs, on a container whose key type 2 is
// an SM2 key pair and key type 1 an RSA-2048 one, once with certificates that carry the key
// pairs' keys and once with certificates of other keys.
TEST_F(KeyStatusTest, ActsOnEveryPairOfKeyStates) {
    for (std::uint32_t s1 = 0; s1 < 8; ++s1) {
        for (std::uint32_t s2 = 0; s2 < 8; ++s2) {
            // The expected outcome is worked out here from the states, apart from ActionFor. A key
            // type is tested when its own state is 7 and the other's is 0 or 7: (0, 7) tests key
            // type 2, (7, 0) key type 1, (7, 7) both, and (7, 5) neither.
            const auto stops = [](std::uint32_t s) { return s >= 1 && s <= 4; };
            const bool test2 = !stops(s1) && s2 == 7 && (s1 == 0 || s1 == 7);
            const bool test1 = !stops(s2) && s1 == 7 && (s2 == 0 || s2 == 7);
            // Such a container passes without a certificate being read, so it gives 1 in the run
            // with other keys too. With matching keys four of the 64 pairs give 1: (0, 0), (0, 7),
            // (7, 0) and (7, 7).
            const bool consistent = s1 == 0 && s2 == 0;
            for (const bool keysMatch : {true, false}) {
                SCOPED_TRACE("S1=" + std::to_string(s1) + " S2=" + std::to_string(s2) +
                             (keysMatch ? " certificates of the key pairs" : " other keys"));
                OnKeyContainer c = Matched(s1, s2, "rsa2048.der", "sm2-a.der");
                if (!keysMatch) {
                    c.publicKey1 = PublicKeyJson("rsa4096.der");
                    c.publicKey2 = PublicKeyJson("sm2-b.der");
                }
                // The states' high bits do not count.
                c.keyState1 |= 0xF0;
                // A key type 1 state of 7 goes into the scenario as 0xF7 and is still expected to
                // act as 7.
                Load({c});
                KeyStatus status;
                EXPECT_EQ(Status(&status), 0u);
                EXPECT_EQ(status.bCertsMatch,
                          consistent || ((test1 || test2) && keysMatch) ? 1u : 0u);
                // Key type 2 goes in first because the comparison below is ordered: (7, 7) must
                // read 0x2001/2 before 0x2001/1.
                std::vector<std::string> read;
                if (test2) {
                    read.push_back("0x2001/2");
                }
                if (test1) {
                    read.push_back("0x2001/1");
                }
                EXPECT_EQ(CertificatesRead(sim.CallLog()), read) << sim.CallLog();
                // One public key export belongs to each certificate read. With other keys, (7, 7)
                // still expects two of each, so a mismatch on key type 2 does not cut the
                // container's tests short.
                EXPECT_EQ(sim.CountCalls("PublicKeyExport"), read.size());
            }
        }
    }
}

// Key-pair comparisons: one container in state (7, 0), the key type 1 certificate beside a
// key pair whose exported public key is given.
struct MatchCase {
    const char* description;
    std::string cert;
    std::string exportedKey;
    std::uint32_t match;
};

std::ostream& operator<<(std::ostream& os, const MatchCase& c) {
    return os << c.description;
}

// Takes the parameter through WithParamInterface because KeyStatusTest already derives from
// ::testing::Test; TestWithParam would bring in a second Test base.
class KeyPairMatch : public KeyStatusTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(KeyPairMatch, ComparesTheCertificatesKeyWithTheKeyPair) {
    const MatchCase& c = GetParam();
    SCOPED_TRACE(c.description);
    // The fields are the two states, the two certificates and the two exported keys, key type 1
    // first in each pair. State (7, 0) has key type 1 alone tested, so the key type 2 entries can
    // stay empty, and SM2 and RSA certificates both go through the same slot.
    Load({{7, 0, c.cert, "", c.exportedKey, ""}});
    KeyStatus status;
    // A mismatch is a verdict and not an error: the call returns 0 in each row, also for key kinds
    // that never match, and bCertsMatch alone carries the difference.
    EXPECT_EQ(Status(&status), 0u);
    EXPECT_EQ(status.bCertsMatch, c.match);
    EXPECT_EQ(CertificatesRead(sim.CallLog()), std::vector<std::string>{"0x2001/1"});
}

// Rows with a changed last byte catch a comparison that ends early or leaves out SM2's Y. RSA-1536
// and P-256 are given their own keys and still expect 0, so the key kind decides there, not the
// bytes. The exponent row puts its JSON together by hand, to join the certificate's real modulus
// with an exponent of 03.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyPairMatch,
    ::testing::Values(
        MatchCase{"SM2 certificate of the key pair", "sm2-a.der", PublicKeyJson("sm2-a.der"), 1},
        MatchCase{"SM2 certificate of another key", "sm2-a.der", PublicKeyJson("sm2-b.der"), 0},
        MatchCase{"SM2 Y differs in its last byte, X equal", "sm2-a.der",
                  PublicKeyJson("sm2-a.der", true), 0},
        MatchCase{"RSA-1024 of the key pair", "rsa1024.der", PublicKeyJson("rsa1024.der"), 1},
        MatchCase{"RSA-2048 of the key pair", "rsa2048.der", PublicKeyJson("rsa2048.der"), 1},
        MatchCase{"RSA-4096 of the key pair", "rsa4096.der", PublicKeyJson("rsa4096.der"), 1},
        MatchCase{"RSA-1024 modulus differs in its last byte", "rsa1024.der",
                  PublicKeyJson("rsa1024.der", true), 0},
        MatchCase{"RSA-2048 modulus differs in its last byte", "rsa2048.der",
                  PublicKeyJson("rsa2048.der", true), 0},
        MatchCase{"RSA-4096 modulus differs in its last byte", "rsa4096.der",
                  PublicKeyJson("rsa4096.der", true), 0},
        MatchCase{"RSA-1536 never matches", "rsa1536.der", PublicKeyJson("rsa1536.der"), 0},
        MatchCase{"P-256 never matches", "p256.der", PublicKeyJson("p256.der"), 0},
        MatchCase{"RSA key pair beside an SM2 certificate", "sm2-a.der",
                  PublicKeyJson("rsa2048.der"), 0},
        MatchCase{"only the modulus counts, not the exponent", "rsa2048.der",
                  R"({"rsa": {"modulus": ")" +
                      ReadTable("public-keys.txt").at("rsa2048.der").at(1) +
                      R"(", "exponent": "03"}})",
                  1}),
    ByDescription{});

// Several containers: the verdict is the last examined container's.
struct OrderCase {
    const char* description;
    std::vector<OnKeyContainer> containers;
    // Kept apart from certsMatch because a row can end in an error after certificates were read;
    // bCertsMatch is then expected to be 0.
    std::uint32_t result;
    std::uint32_t certsMatch;
    std::vector<std::string> read;
};

std::ostream& operator<<(std::ostream& os, const OrderCase& c) {
    return os << c.description;
}

class KeyStatusOrder : public KeyStatusTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(KeyStatusOrder, GivesTheLastContainersVerdict) {
    const OrderCase& c = GetParam();
    SCOPED_TRACE(c.description);
    Load(c.containers);
    KeyStatus status;
    EXPECT_EQ(Status(&status), c.result);
    EXPECT_EQ(status.bCertsMatch, c.certsMatch);
    // Load is given no PIN here, so its default applies, and both flags are expected as 1 even in
    // rows where the call returns an error.
    EXPECT_EQ(status.bPinState, 1u);
    EXPECT_EQ(status.bPinTriesLeft, 1u);
    EXPECT_EQ(CertificatesRead(sim.CallLog()), c.read) << sim.CallLog();
}

// Only key type 2's exported key is swapped, so the container fails when key type 2 is tested,
// while key type 1 would still match.
OnKeyContainer Other2(std::uint32_t s1, std::uint32_t s2) {
    OnKeyContainer c = Matched(s1, s2, "rsa2048.der", "sm2-a.der");
    c.publicKey2 = PublicKeyJson("sm2-b.der");
    return c;
}

// The first (5, 0) and (0, 0) rows hold the same containers in opposite order and give 1 and 0: a
// later verdict replaces an earlier one, with no adding up. Where (0, 7) does not match, the (0,
// 0) after it would have given 1, so the 0 proves the walk ended. An error also discards a match
// already found, as the malformed certificate row shows. A missing key type 1 certificate is
// reported even though key type 2 has already failed to match.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyStatusOrder,
    ::testing::Values(
        OrderCase{"no container counts as consistent", {}, 0, 1, {}},
        OrderCase{"(5, 0) then (0, 0)", {Matched(5, 0, "", ""), Matched(0, 0, "", "")}, 0, 1, {}},
        OrderCase{"(0, 0) then (5, 0)", {Matched(0, 0, "", ""), Matched(5, 0, "", "")}, 0, 0, {}},
        OrderCase{
            "(2, 7) reads no certificate", {Matched(2, 7, "rsa2048.der", "sm2-a.der")}, 0, 0, {}},
        OrderCase{"(7, 7): key type 2 does not match, key type 1 is absent",
                  {{7, 7, "", "sm2-a.der", "", PublicKeyJson("sm2-b.der")}},
                  TOKEN_NO_CERTIFICATE,
                  0,
                  {"0x2001/2", "0x2001/1"}},
        OrderCase{"(7, 0) matches, then (0, 7) does not",
                  {Matched(7, 0, "rsa2048.der", ""), Other2(0, 7), Matched(0, 0, "", "")},
                  0,
                  0,
                  {"0x2001/1", "0x2002/2"}},
        OrderCase{
            "(7, 7) matches, then (6, 7) is not tested",
            {Matched(7, 7, "rsa2048.der", "sm2-a.der"), Matched(6, 7, "rsa2048.der", "sm2-a.der")},
            0,
            0,
            {"0x2001/2", "0x2001/1"}},
        OrderCase{"(3, 0) ends the report before a consistent container",
                  {Matched(3, 0, "", ""), Matched(0, 0, "", "")},
                  0,
                  0,
                  {}},
        OrderCase{"(4, 0) ends the report before a consistent container",
                  {Matched(4, 0, "", ""), Matched(0, 0, "", "")},
                  0,
                  0,
                  {}},
        OrderCase{"a malformed certificate in the second container",
                  {Matched(7, 0, "rsa2048.der", ""),
                   {0, 7, "", "truncated.der", "", PublicKeyJson("sm2-a.der")}},
                  ERR_BAD_DATA,
                  0,
                  {"0x2001/1", "0x2002/2"}},
        OrderCase{"state 7 without a certificate is not forgiven",
                  {Matched(0, 7, "", "")},
                  TOKEN_NO_CERTIFICATE,
                  0,
                  {"0x2001/2"}}),
    ByDescription{});

// The PIN flags, and what stays written when a later step fails.
TEST_F(KeyStatusTest, ReportsThePinState) {
    struct Case {
        const char* description;
        OnKeyPin pin;
        std::uint32_t pinState;
        std::uint32_t triesLeft;
    };
    // Each pin holds the tries left, then the flag. bPinTriesLeft is a yes or no and not a count:
    // 10 tries give 1, and 0 tries give 0. Of the flags used here, 1 alone makes bPinState 0; 0
    // and 2 both give 1.
    for (const Case& c :
         {Case{"tries left, flag 0", {3, 0}, 1, 1}, Case{"no tries left", {0, 0}, 1, 0},
          Case{"PIN flag 1", {10, 1}, 0, 1}, Case{"PIN flag 2", {10, 2}, 1, 1}}) {
        SCOPED_TRACE(c.description);
        Load({}, c.pin);
        KeyStatus status;
        EXPECT_EQ(Status(&status), 0u);
        EXPECT_EQ(status.bPinState, c.pinState);
        EXPECT_EQ(status.bPinTriesLeft, c.triesLeft);
        // Load was given no containers, so nothing contradicts the consistent verdict, whatever
        // the PIN state.
        EXPECT_EQ(status.bCertsMatch, 1u);
    }
}

TEST_F(KeyStatusTest, WritesNothingBeforeThePinInformation) {
    struct Case {
        const char* description;
        const char* operation;
        std::uint32_t result;
    };
    // Both operations fail with the same injected code, yet the results differ: a TokenGetInfo
    // failure is replaced by RESULT_TOKEN_INFO_FAILED, while PinGetInfo's code comes back
    // unchanged.
    for (const Case& c : {Case{"key information fails", "TokenGetInfo", RESULT_TOKEN_INFO_FAILED},
                          Case{"PIN information fails", "PinGetInfo", 0xE0609011u}}) {
        SCOPED_TRACE(c.description);
        // This container would match, so a call that went on past the failure would write
        // bCertsMatch and be noticed.
        Load({Matched(7, 0, "rsa2048.der", "")});
        ASSERT_TRUE(sim.SetFault(c.operation, 0xE0609011u));
        KeyStatus status;
        EXPECT_EQ(Status(&status), c.result);
        EXPECT_EQ(status.bPinState, kUntouched);
        EXPECT_EQ(status.bPinTriesLeft, kUntouched);
        EXPECT_EQ(status.bCertsMatch, kUntouched);
    }
}

TEST_F(KeyStatusTest, KeepsThePinFlagsWhenALaterStepFails) {
    for (const char* operation :
         {"ContainerEnumerate", "ContainerGetInfo", "CertificateRead", "PublicKeyExport"}) {
        SCOPED_TRACE(operation);
        // No tries and flag 1 make both PIN flags 0, which differs from the preset marker and so
        // shows that they were written. The (0, 0) container comes first and would give 1 by
        // itself; certificate and public key calls are made for the second container alone, so the
        // 0 expected there shows that the first verdict does not outlive the error.
        Load({Matched(0, 0, "", ""), Matched(7, 0, "rsa2048.der", "")}, {0, 1});
        ASSERT_TRUE(sim.SetFault(operation, 0xE0609012u,
                                 std::string(operation) == "ContainerGetInfo" ? 2 : 1));
        KeyStatus status;
        EXPECT_EQ(Status(&status), 0xE0609012u);
        EXPECT_EQ(status.bPinState, 0u);
        EXPECT_EQ(status.bPinTriesLeft, 0u);
        EXPECT_EQ(status.bCertsMatch, 0u);
    }
}

TEST_F(KeyStatusTest, RefusesBadArguments) {
    Load({});
    KeyStatus status = Untouched();
    // Calls the export directly, since Status would write through the null pointer of the third
    // call.
    EXPECT_EQ(GetKeyStatusInfo(nullptr, &status), ERR_INVALID_ARG);
    EXPECT_EQ(GetKeyStatusInfo("", &status), ERR_INVALID_ARG);
    EXPECT_EQ(GetKeyStatusInfo(kOnKeySerial, nullptr), ERR_INVALID_ARG);
    EXPECT_EQ(status.bPinState, kUntouched);
    EXPECT_EQ(status.bCertsMatch, kUntouched);
    // An empty log shows that the arguments are refused before the token library is asked for
    // anything.
    EXPECT_EQ(sim.CallLog(), "");
}

// A listing that reports more containers than it was given room for has only the 32 held
// walked; a read that reports more bytes than its buffer is decoded from the buffer only.
TEST_F(KeyStatusTest, WalksOnlyWhatTheTokenLibraryHandedOver) {
    // In state (0, 7) each container costs one ContainerGetInfo and one certificate read, so both
    // counts below equal the number of containers walked. The listing claims 32 + 9 = 41, and
    // trusting that number would show up as extra calls.
    std::vector<OnKeyContainer> containers(32, Matched(0, 7, "", "sm2-a.der"));
    Load(containers);
    ASSERT_TRUE(sim.SetOverstatement("ContainerEnumerate", 9));
    ASSERT_TRUE(sim.SetOverstatement("CertificateRead", 64));
    KeyStatus status;
    EXPECT_EQ(Status(&status), 0u);
    EXPECT_EQ(status.bCertsMatch, 1u);
    EXPECT_EQ(sim.CountCalls("ContainerGetInfo"), 32u);
    EXPECT_EQ(CertificatesRead(sim.CallLog()).size(), 32u);
}

// A second read that reports fewer bytes than the length query is decoded at that length: a
// certificate one byte short cannot be decoded.
TEST_F(KeyStatusTest, DecodesAShortSecondReadAtItsReportedLength) {
    // The pass with 0 is the control: same container, same setup, and it must succeed with a
    // match, so the ERR_BAD_DATA in the second pass comes from the one missing byte.
    for (const std::uint32_t fewer : {0u, 1u}) {
        SCOPED_TRACE("understated by " + std::to_string(fewer));
        Load({Matched(7, 0, "rsa2048.der", "")});
        ASSERT_TRUE(sim.SetUnderstatement("CertificateRead", fewer));
        KeyStatus status;
        EXPECT_EQ(Status(&status), fewer == 0 ? 0u : ERR_BAD_DATA);
        EXPECT_EQ(status.bCertsMatch, fewer == 0 ? 1u : 0u);
    }
}

}  // namespace
}  // namespace pellox::test
