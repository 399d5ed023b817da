// The lookup of a key by its serial number: first match in listing order, the given text a
// prefix of the key's serial.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assist/slot_lookup.h"
#include "tests/assist_keys/scenarios.h"
#include "tests/support/sim_client.h"

namespace pellox::test {
namespace {

// Checks the serial lookup against the simulator. FindKeySlot and FindSlotBySerial apply the same
// rule, but only FindKeySlot says whether a key was found: with no match both write slot 0 and
// return OK, which a caller of FindSlotBySerial cannot tell from a key in slot 0. A failed lookup
// writes no slot at all. TokenSerial, which takes the serial out of a token record, is tested on a
// record built by hand.
TEST(FindSlotBySerial, PrefixRuleAndListingOrder) {
    SimClient sim;
    ASSERT_TRUE(sim.Loaded());
    struct Case {
        const char* name;
        std::vector<SimKey> keys;
        const char* given;
        std::uint32_t slot;
        bool found;
    };
    const std::vector<Case> cases = {
        {"prefix picks the first listed", {{7, "A1"}, {3, "A2"}}, "A", 7, true},
        {"whole serial", {{7, "A1"}, {3, "A2"}}, "A2", 3, true},
        {"prefix of a longer serial", {{2, "K70"}}, "K7", 2, true},
        {"longer than the key's serial", {{2, "A1"}}, "A12", 0, false},
        {"case matters", {{2, "AB"}}, "ab", 0, false},
        {"no key", {}, "A", 0, false},
        {"a match in slot 0", {{0, "Q0"}, {1, "Q1"}}, "Q0", 0, true},
        {"empty serial of a key is no match", {{1, ""}, {2, "B"}}, "B", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sim.LoadScenario(KeysScenario(c.keys))) << sim.LastError();
        // Both outputs start with a wrong value, so a call that leaves them alone fails the
        // checks.
        std::uint32_t slot = 0xDEAD;
        bool found = !c.found;
        ASSERT_EQ(FindKeySlot(c.given, &slot, &found), OK);
        EXPECT_EQ(slot, c.slot);
        EXPECT_EQ(found, c.found);
        slot = 0xDEAD;
        EXPECT_EQ(FindSlotBySerial(c.given, &slot), OK);
        EXPECT_EQ(slot, c.slot);
    }
}

TEST(FindSlotBySerial, StopsReadingAtTheFirstMatch) {
    SimClient sim;
    ASSERT_TRUE(sim.Loaded());
    ASSERT_TRUE(sim.LoadScenario(KeysScenario({{1, "A1"}, {2, "A2"}, {3, "A3"}})));
    sim.ClearCallLog();
    std::uint32_t slot = 0;
    ASSERT_EQ(FindSlotBySerial("A2", &slot), OK);
    EXPECT_EQ(slot, 2u);
    // One read for A1 and one for A2; A3 is never read.
    EXPECT_EQ(sim.CountCalls("TokenGetInfo"), 2u);
}

TEST(FindSlotBySerial, FailuresLeaveTheSlotUnwritten) {
    SimClient sim;
    ASSERT_TRUE(sim.Loaded());
    ASSERT_TRUE(sim.LoadScenario(KeysScenario({{1, "A1"}, {2, "B2"}})));
    // A1 does not begin with B, so the lookup goes on to the second key, whose read fails.
    ASSERT_TRUE(sim.SetFault("TokenGetInfo", 0xE0601111u, 2, true));
    std::uint32_t slot = 0xDEAD;
    EXPECT_EQ(FindSlotBySerial("B", &slot), RESULT_TOKEN_INFO_FAILED);
    EXPECT_EQ(slot, 0xDEADu);
    ASSERT_TRUE(sim.SetFault("SlotEnumerate", 0xE0601111u, 1, true));
    EXPECT_EQ(FindSlotBySerial("B", &slot), RESULT_TOKEN_UNAVAILABLE);
    EXPECT_EQ(slot, 0xDEADu);
    EXPECT_EQ(FindSlotBySerial(nullptr, &slot), ERR_INVALID_ARG);
}

// A serial that fills the whole record without a zero byte is read up to the record's end.
TEST(TokenSerial, NeverReadsBeyondTheRecord) {
    TokenInfo info{};
    // No byte of the record is zero, so only its size can stop the read; the zero set at index 5
    // below then leaves five characters.
    std::memset(&info, 'S', sizeof info);
    EXPECT_EQ(TokenSerial(info).size(), sizeof(TokenInfo) - 44);
    info.szSerialNumber[5] = '\0';
    EXPECT_EQ(TokenSerial(info), "SSSSS");
}

}  // namespace
}  // namespace pellox::test
