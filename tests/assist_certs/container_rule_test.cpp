// GetKeyStatusInfo's container rule, outcome by outcome: ActionFor's answer for a container's
// key states, and what GetKeyStatusInfo does with it when a consistent container that is
// tested follows, so a stop (the second container is never looked at) and a go-on (its
// certificate is read and its verdict is the report's) look different.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "PelloxAssistDll.h"
#include "assist/key_status.h"
#include "tests/assist_certs/by_description.h"
#include "tests/assist_certs/on_key.h"
#include "tests/support/sim_client.h"

namespace pellox::test {
namespace {

// Checks each row in two steps: ActionFor is asked about the two key states alone, then
// GetKeyStatusInfo walks a simulated key whose first container has those states. The second
// container would be tested and match, so a bCertsMatch of 0 with no 0x2002/2 among the reads
// shows a stop. A row's keysMatch changes the public keys the simulator exports, not the states,
// so it can turn a go-on into a stop while the expected action stays the same.
struct RuleCase {
    const char* description;
    std::uint32_t s1;
    std::uint32_t s2;
    bool keysMatch;  // the first container's certificates carry its key pairs' keys
    ContainerAction action;
    std::uint32_t certsMatch;
    std::vector<std::string> read;
};

// GoogleTest prints a failing row through this operator; without it the parameter would show up as
// raw bytes.
std::ostream& operator<<(std::ostream& os, const RuleCase& c) {
    return os << c.description;
}

class ContainerRule : public ::testing::TestWithParam<RuleCase> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Loaded());
        sim.Reset();
    }
    SimClient sim;
};

TEST_P(ContainerRule, StopsOrGoesOnToTheNextContainer) {
    const RuleCase& c = GetParam();
    EXPECT_EQ(ActionFor({c.s1, c.s2}), c.action);

    OnKeyContainer first = Matched(c.s1, c.s2, "rsa2048.der", "sm2-a.der");
    if (!c.keysMatch) {
        // Both exported keys are swapped for others of the same kind, RSA for RSA and SM2 for SM2,
        // so whichever key type is tested compares unequal. The certificates stay as they were, so
        // they can still be read.
        first.publicKey1 = PublicKeyJson("rsa4096.der");
        first.publicKey2 = PublicKeyJson("sm2-b.der");
    }
    ASSERT_TRUE(sim.LoadScenario(OnKeyScenario({first, Matched(0, 7, "", "sm2-b.der")})))
        << sim.LastError();
    // Cleared after loading, so the log compared below holds the calls of GetKeyStatusInfo alone.
    sim.ClearCallLog();
    KeyStatus status{};
    EXPECT_EQ(GetKeyStatusInfo(kOnKeySerial, &status), 0u);
    EXPECT_EQ(status.bCertsMatch, c.certsMatch);
    EXPECT_EQ(CertificatesRead(sim.CallLog()), c.read) << sim.CallLog();
}

// Container id, then key type: ids start at 0x2001, and the second container has its state 7 on
// key type 2.
const std::string kSecond = "0x2002/2";

// A state from 1 to 4 on either side stops the walk, even beside a 7, as (7, 3) shows. In the (5,
// 0) row the 1 is the second container's verdict. In (7, 7) a mismatch on key type 2 does not
// spare key type 1 its test: 0x2001/2 and 0x2001/1 are both read before the stop.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ContainerRule,
    ::testing::Values(
        RuleCase{"(0, 0) goes on", 0, 0, true, ContainerAction::GoOnConsistent, 1, {kSecond}},
        RuleCase{"(1, 0) stops", 1, 0, true, ContainerAction::StopInconsistent, 0, {}},
        RuleCase{"(4, 0) stops", 4, 0, true, ContainerAction::StopInconsistent, 0, {}},
        RuleCase{"(0, 4) stops", 0, 4, true, ContainerAction::StopInconsistent, 0, {}},
        RuleCase{"(7, 3) stops untested", 7, 3, true, ContainerAction::StopInconsistent, 0, {}},
        RuleCase{"(4, 5) stops", 4, 5, true, ContainerAction::StopInconsistent, 0, {}},
        RuleCase{
            "(5, 0) goes on untested", 5, 0, true, ContainerAction::GoOnUnconfirmed, 1, {kSecond}},
        RuleCase{
            "(7, 6) goes on untested", 7, 6, true, ContainerAction::GoOnUnconfirmed, 1, {kSecond}},
        RuleCase{
            "(0, 5) goes on untested", 0, 5, true, ContainerAction::GoOnUnconfirmed, 1, {kSecond}},
        RuleCase{"(7, 0) matching goes on",
                 7,
                 0,
                 true,
                 ContainerAction::TestKeyType1,
                 1,
                 {"0x2001/1", kSecond}},
        RuleCase{"(7, 0) not matching stops",
                 7,
                 0,
                 false,
                 ContainerAction::TestKeyType1,
                 0,
                 {"0x2001/1"}},
        RuleCase{"(0, 7) matching goes on",
                 0,
                 7,
                 true,
                 ContainerAction::TestKeyType2,
                 1,
                 {"0x2001/2", kSecond}},
        RuleCase{"(0, 7) not matching stops",
                 0,
                 7,
                 false,
                 ContainerAction::TestKeyType2,
                 0,
                 {"0x2001/2"}},
        RuleCase{"(7, 7) matching goes on",
                 7,
                 7,
                 true,
                 ContainerAction::TestBothKeyTypes,
                 1,
                 {"0x2001/2", "0x2001/1", kSecond}},
        RuleCase{"(7, 7) not matching stops after both tests",
                 7,
                 7,
                 false,
                 ContainerAction::TestBothKeyTypes,
                 0,
                 {"0x2001/2", "0x2001/1"}}),
    ByDescription{});

}  // namespace
}  // namespace pellox::test
