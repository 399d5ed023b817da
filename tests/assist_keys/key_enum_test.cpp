// GetKeySN and InitializeUSBKey through the exports of the shared library, with the simulator
// as the token library and its call log as the witness of what reached a key.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PelloxAssistDll.h"
#include "tests/assist_keys/scenarios.h"
#include "tests/support/sim_client.h"

namespace pellox::test {
namespace {

// Checks the two exports from the caller's side: what comes back, what happens to the caller's
// length and buffer, and which calls reached the simulated token library. The fixture resets the
// simulator before each test; Load then installs a set of keys and empties the call log, so counts
// begin with the export under test. On success the length passed to GetKeySN holds the capacity
// going in and the size of the whole text coming out, so it is set again before each call. Guard
// bytes in the buffers show how far a write went.
constexpr char kGuard = '#';

class KeyEnum : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Loaded());
        sim.Reset();
    }
    void Load(const std::vector<SimKey>& keys) {
        ASSERT_TRUE(sim.LoadScenario(KeysScenario(keys))) << sim.LastError();
        sim.ClearCallLog();
    }
    SimClient sim;
};

// The text takes 2 + 1 + 3 = 6 bytes and gets no zero byte after it. With capacity 5 the result is
// still PELLOX_OK, but all five bytes are zeroed and none of the text is given; the caller can
// tell only because the returned length is greater than the capacity it passed.
TEST_F(KeyEnum, JoinsSerialsByTheCallersCapacity) {
    Load({{1, "A1"}, {2, "B22"}});
    struct Case {
        const char* name;
        bool nullOut;
        std::uint32_t capacity;
        std::string written;  // pOut's first bytes afterwards
    };
    const Case cases[] = {
        {"roomy buffer", false, 10, "A1|B22####"},
        {"exact buffer", false, 6, "A1|B22####"},
        {"short buffer comes back zeroed", false, 5, std::string(5, '\0') + "#####"},
        {"size query", true, 0, "##########"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> out(10, kGuard);
        std::uint32_t len = c.capacity;
        EXPECT_EQ(GetKeySN(&len, c.nullOut ? nullptr : out.data()), PELLOX_OK);
        EXPECT_EQ(len, 6u);
        EXPECT_EQ(std::string(out.begin(), out.end()), c.written);
    }
}

// A key with an empty serial still gets its separator: 2 + 1 + 0 + 1 + 3 = 7 bytes, so an entry's
// position in the text matches the key's position in the listing.
TEST_F(KeyEnum, EmptySerialsKeepTheirPlace) {
    Load({{1, "A1"}, {2, ""}, {3, "B22"}});
    std::vector<char> out(16, kGuard);
    std::uint32_t len = 16;
    EXPECT_EQ(GetKeySN(&len, out.data()), PELLOX_OK);
    EXPECT_EQ(std::string(out.data(), len), "A1||B22");
    EXPECT_EQ(out[len], kGuard);  // no terminating zero byte
}

TEST_F(KeyEnum, NoKeyGivesAnEmptyTextAndLeavesTheBuffer) {
    Load({});
    std::vector<char> out(4, kGuard);
    std::uint32_t len = 4;
    EXPECT_EQ(GetKeySN(&len, out.data()), PELLOX_OK);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(std::string(out.begin(), out.end()), "####");
}

TEST_F(KeyEnum, TextBeyondAKilobyteIsWholeAndBounded) {
    std::vector<SimKey> keys;
    std::string expected;
    // Each serial has 7 + 7 + 18 = 32 characters, so 40 of them and 39 separators make 1319 bytes,
    // well past 1024.
    for (unsigned i = 0; i < 40; ++i) {
        const std::string serial = "SERIAL-" + std::to_string(1000000 + i) + "-ABCDEFGHIJKLMNOPQ";
        keys.push_back({i + 1, serial});
        expected += (i ? "|" : "") + serial;
    }
    ASSERT_GT(expected.size(), 1024u);
    Load(keys);

    std::uint32_t len = 0;
    ASSERT_EQ(GetKeySN(&len, nullptr), PELLOX_OK);
    EXPECT_EQ(len, expected.size());

    // Exact-size heap buffers, so a sanitizer sees any write beyond the capacity.
    std::vector<char> exact(expected.size());
    len = static_cast<std::uint32_t>(exact.size());
    ASSERT_EQ(GetKeySN(&len, exact.data()), PELLOX_OK);
    EXPECT_EQ(std::string(exact.begin(), exact.end()), expected);

    std::vector<char> shorter(1024, kGuard);
    len = 1024;
    ASSERT_EQ(GetKeySN(&len, shorter.data()), PELLOX_OK);
    EXPECT_EQ(len, expected.size());
    EXPECT_EQ(std::string(shorter.begin(), shorter.end()), std::string(1024, '\0'));
}

// In the first row the first key's serial has already been read when the second read fails, and
// still no part of it may reach the caller, so nothing can be written until every read has
// succeeded.
TEST_F(KeyEnum, FailuresOfTheTokenLibraryTouchNothing) {
    struct Case {
        const char* operation;
        std::uint32_t nthCall;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"TokenGetInfo", 2, PELLOX_RESULT_TOKEN_INFO_FAILED},  // the second of two slots
        {"TokenGetInfo", 1, PELLOX_RESULT_TOKEN_INFO_FAILED},
        {"SlotEnumerate", 1, PELLOX_RESULT_TOKEN_UNAVAILABLE},  // its own code is not passed on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " call " + std::to_string(c.nthCall));
        Load({{1, "A1"}, {2, "B22"}});
        ASSERT_TRUE(sim.SetFault(c.operation, 0xE0601234u, c.nthCall, true));
        std::vector<char> out(10, kGuard);
        std::uint32_t len = 10;
        EXPECT_EQ(GetKeySN(&len, out.data()), c.expected);
        EXPECT_EQ(len, 10u);
        EXPECT_EQ(std::string(out.begin(), out.end()), std::string(10, kGuard));
        EXPECT_EQ(InitializeUSBKey("A1"), PELLOX_OK);  // the fault was for one call only
    }
}

TEST_F(KeyEnum, NullLengthIsRefused) {
    char out[4];
    EXPECT_EQ(GetKeySN(nullptr, out), PELLOX_ERR_INVALID_ARG);
}

TEST_F(KeyEnum, InitializeReachesOnlyTheNamedKey) {
    Load({{0, "Z0-IN-SLOT-ZERO"}, {4, "K70"}, {5, "K71"}});
    // K7 begins both K70 and K71, so the first one listed is taken, in slot 4, and the other key
    // is not initialised.
    EXPECT_EQ(InitializeUSBKey("K7"), PELLOX_OK);
    EXPECT_EQ(sim.CountCalls("TokenInitialize"), 1u);
    EXPECT_NE(sim.CallLog().find("TokenInitialize slot=4"), std::string::npos) << sim.CallLog();

    // No listed key begins with the text: nothing is initialised, slot 0's key included.
    sim.ClearCallLog();
    EXPECT_EQ(InitializeUSBKey("K712"), PELLOX_ERR_KEY_NOT_FOUND);
    EXPECT_EQ(InitializeUSBKey("k70"), PELLOX_ERR_KEY_NOT_FOUND);
    EXPECT_EQ(sim.CountCalls("TokenInitialize"), 0u);
    // Shows that the lookup did read the listed keys, so the zero above does not come from a call
    // that gave up early.
    EXPECT_GT(sim.CountCalls("TokenGetInfo"), 0u);
}

// Unlike GetKeySN, which replaces the library's code with its own, InitializeUSBKey returns it
// unchanged, even a small value such as 1.
TEST_F(KeyEnum, InitializePassesTheTokenLibrarysResultOn) {
    Load({{3, "A1"}});
    for (std::uint32_t code : {0xE0601234u, 0xE0603008u, 0x00000001u}) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(sim.SetFault("TokenInitialize", code, 1, true));
        EXPECT_EQ(InitializeUSBKey("A1"), code);
    }
}

TEST_F(KeyEnum, InitializeWithoutSerialTouchesNothing) {
    // This process's library is not loaded yet: a refused call must not load it.
    EXPECT_EQ(InitializeUSBKey(""), PELLOX_ERR_INVALID_ARG);
    EXPECT_EQ(InitializeUSBKey(nullptr), PELLOX_ERR_INVALID_ARG);
    EXPECT_EQ(sim.CountCalls("SlotGetFunctionList"), 0u);
    EXPECT_EQ(sim.CountCalls("LibInitialize"), 0u);
}

TEST_F(KeyEnum, AnOverstatedSlotCountWalksOnlyTheIdentifiersHeld) {
    // The token library lists one key in slot 0 and claims 4,000,000,000 slots: the walk reads
    // the 1024 identifiers it made room for (the unwritten ones are 0, slot 0 again) and no
    // further.
    Load({{0, "K0"}});
    ASSERT_TRUE(sim.SetOverstatement("SlotEnumerate", 4000000000u - 1024u));
    std::vector<char> out(8192, kGuard);
    std::uint32_t len = static_cast<std::uint32_t>(out.size());
    EXPECT_EQ(GetKeySN(&len, out.data()), PELLOX_OK);
    EXPECT_EQ(std::string(out.data(), 3), "K0|");
    EXPECT_EQ(sim.CountCalls("TokenGetInfo"), 1024u);

    sim.ClearCallLog();
    EXPECT_EQ(InitializeUSBKey("K1"), PELLOX_ERR_KEY_NOT_FOUND);
    EXPECT_EQ(sim.CountCalls("TokenGetInfo"), 1024u);
    EXPECT_EQ(sim.CountCalls("TokenInitialize"), 0u);
}

}  // namespace
}  // namespace pellox::test
