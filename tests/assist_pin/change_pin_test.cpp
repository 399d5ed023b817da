// ChangePIN through the export of the shared library, with the simulator as the token library.
// Its call log shows which operations reached a key; the PINs used here are test values, and
// failure messages name each case by its description.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "PelloxAssistDll.h"
#include "common/result.h"
#include "tests/support/sim_client.h"

namespace pellox::test {
namespace {

constexpr char kSerial[] = "PX3001";
constexpr unsigned kSlot = 3;
// The old PIN has eight characters and the new one nine, so the log's oldLen=8 and newLen=9 show
// that the two were not swapped on the way.
constexpr char kOldPin[] = "24681357";
constexpr char kNewPin[] = "Rk7q2Zp4m";
// As long as kOldPin and also all digits, so only its content can make the simulator refuse it.
constexpr char kWrongPin[] = "97531086";
// What *pRetry holds before a call, to tell whether the call wrote it.
constexpr std::uint32_t kUntouched = 0xA5A5A5A5u;

// The operations ChangePIN calls once it has found the key.
const char* const kKeyOperations[] = {"PinChange", "ApplicationOpen", "PinGetInfo",
                                      "ApplicationClose"};

// One key of a scenario. Tests fill it by position, so the order of the fields matters: slot,
// serial, full count, current count. The PIN is no field, because Scenario gives each key kOldPin.
struct SimKey {
    unsigned slot;
    std::string serial;
    std::uint32_t maxTries;
    std::uint32_t triesLeft;
};

// Builds the simulator's JSON by joining text, with nothing escaped, so a serial must not contain
// a quote or a backslash. An empty list gives {"keys": []}, which the "no key listed" case relies
// on.
std::string Scenario(const std::vector<SimKey>& keys) {
    std::string json = R"({"keys": [)";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const SimKey& k = keys[i];
        json += (i ? "," : "");
        json += R"({"slot": )" + std::to_string(k.slot) + R"(, "serial": ")" + k.serial +
                R"(", "pin": ")" + kOldPin + R"(", "maxTries": )" + std::to_string(k.maxTries) +
                R"(, "triesLeft": )" + std::to_string(k.triesLeft) + "}";
    }
    return json + "]}";
}

class ChangePin : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a
        // simulator that did not load.
        ASSERT_TRUE(sim.Loaded());
        sim.Reset();
    }
    // The log is cleared after loading, so later counts cover just the call under test. A failed
    // assertion returns from this helper alone: the calling test goes on and fails at its own
    // checks.
    void Load(const std::vector<SimKey>& keys) {
        ASSERT_TRUE(sim.LoadScenario(Scenario(keys))) << sim.LastError();
        sim.ClearCallLog();
    }
    // The defaults give a full count of ten, well above five, so PinChange's result decides unless
    // a test asks for other counts.
    void LoadOneKey(std::uint32_t maxTries = 10, std::uint32_t triesLeft = 10) {
        Load({{kSlot, kSerial, maxTries, triesLeft}});
    }
    // Asks the simulator directly, not through ChangePIN, so it can confirm independently what
    // *pRetry reported. The marker value it starts from cannot pass for a real count if nothing is
    // written.
    std::uint32_t TriesLeft(const char* serial) const {
        std::uint32_t remaining = kUntouched;
        EXPECT_TRUE(sim.PinTries(serial, &remaining, nullptr));
        return remaining;
    }
    // No operation on a key was called since the log was cleared.
    void ExpectNothingReachedAKey() const {
        for (const char* op : kKeyOperations) {
            EXPECT_EQ(sim.CountCalls(op), 0u) << op;
        }
    }
    SimClient sim;
};

// Each row of the result table, with what PinChange reported and the count left afterwards.
struct OutcomeCase {
    const char* what;
    std::uint32_t maxTries;
    std::uint32_t triesLeft;  // before the call
    // Chooses between kOldPin and kWrongPin. With the wrong one the simulator takes off a try
    // itself, so triesLeft 4 becomes 3.
    bool rightOldPin;
    bool pinChangeFault;          // PinChange answers pinChangeCode and does nothing else
    std::uint32_t pinChangeCode;  // PinChange's result, faulted or as the simulator gives it
    std::uint32_t expectedResult;
    std::uint32_t expectedRetry;  // the simulator's count after the call
    // Whether the new PIN is in force afterwards. This is kept apart from expectedResult because a
    // successful change can still return a count, as in the rows with a full count of five or one.
    bool changed;
};

// GoogleTest finds this overload by argument-dependent lookup. Without it, a failing parameter
// would be printed as the raw bytes of the struct.
void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.what;
}

// The rows sit on both sides of each limit. A wrong PIN at 7 tries leaves 6, above five, so the
// result is RESULT_PIN_INCORRECT. At 6 it leaves 5, and the result is the number 5. At 1 it leaves
// 0, and the result is RESULT_PIN_LOCKED. A row that faults PinChange keeps its count, since the
// simulator then does not judge the PIN.
const OutcomeCase kOutcomes[] = {
    // More than five tries left: PinChange's result decides.
    {"changed, ten tries", 10, 10, true, false, 0, OK, 10, true},
    {"changed, six tries is above five", 6, 6, true, false, 0, OK, 6, true},
    {"changed after misses: the count is full again", 10, 7, true, false, 0, OK, 10, true},
    {"wrong old PIN leaving six", 10, 7, false, false, TOKEN_PIN_INCORRECT, RESULT_PIN_INCORRECT, 6,
     false},
    {"reported incorrect, ten left", 10, 10, true, true, TOKEN_PIN_INCORRECT, RESULT_PIN_INCORRECT,
     10, false},
    {"reported invalid, ten left", 10, 10, true, true, TOKEN_PIN_INVALID, RESULT_PIN_INVALID, 10,
     false},
    {"reported locked, eight left", 10, 8, true, true, TOKEN_PIN_LOCKED, RESULT_PIN_LOCKED, 8,
     false},
    {"another code is passed on", 10, 10, true, true, 0xE0601234u, 0xE0601234u, 10, false},
    {"a code of the simulator is passed on", 10, 9, true, true, 0xE0603003u, 0xE0603003u, 9, false},
    // One to five tries left: the count is the result, whatever PinChange reported.
    {"changed, full count five", 5, 5, true, false, 0, 5, 5, true},
    {"changed, full count one", 1, 1, true, false, 0, 1, 1, true},
    {"wrong old PIN leaving three", 10, 4, false, false, TOKEN_PIN_INCORRECT, 3, 3, false},
    {"wrong old PIN leaving five", 10, 6, false, false, TOKEN_PIN_INCORRECT, 5, 5, false},
    {"wrong old PIN leaving one", 10, 2, false, false, TOKEN_PIN_INCORRECT, 1, 1, false},
    {"reported locked, three left", 10, 3, true, true, TOKEN_PIN_LOCKED, 3, 3, false},
    {"reported invalid, five left", 10, 5, true, true, TOKEN_PIN_INVALID, 5, 5, false},
    {"another code, two left", 10, 2, true, true, 0xE0601234u, 2, 2, false},
    // No tries left: locked, whatever PinChange reported.
    {"wrong old PIN using up the last try", 10, 1, false, false, TOKEN_PIN_INCORRECT,
     RESULT_PIN_LOCKED, 0, false},
    {"already locked", 10, 0, true, false, TOKEN_PIN_LOCKED, RESULT_PIN_LOCKED, 0, false},
    {"reported success with none left", 10, 0, true, true, 0, RESULT_PIN_LOCKED, 0, false},
};

// Joins the simulator fixture with a table row, so SetUp runs again for each row and no row
// inherits another's keys.
class ChangePinOutcome : public ChangePin, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(ChangePinOutcome, FollowsTheResultTable) {
    const OutcomeCase& c = GetParam();
    LoadOneKey(c.maxTries, c.triesLeft);
    // Rows without a fault let the simulator judge the PIN. The fault is for results it would not
    // give by itself in that state, such as "locked" with eight tries left.
    if (c.pinChangeFault) {
        ASSERT_TRUE(sim.SetFault("PinChange", c.pinChangeCode, 1, true));
    }
    std::uint32_t retry = kUntouched;
    EXPECT_EQ(ChangePIN(kSerial, c.rightOldPin ? kOldPin : kWrongPin, kNewPin, &retry),
              c.expectedResult);
    EXPECT_EQ(retry, c.expectedRetry);
    // The same expected number is checked in *pRetry and in the simulator, which shows that the
    // count was read after PinChange and not before. In the row "changed after misses" the count
    // starts at 7 and both must say 10.
    EXPECT_EQ(TriesLeft(kSerial), c.expectedRetry);
    // Checking both PINs shows that exactly one of them is in force, so a half-made change cannot
    // pass.
    EXPECT_EQ(sim.PinEquals(kSerial, kNewPin), c.changed);
    EXPECT_EQ(sim.PinEquals(kSerial, kOldPin), !c.changed);

    // PinChange's own result, as the log recorded it.
    const std::string log = sim.CallLog();
    // The text needs 14 bytes at most: five for the arrow and prefix, eight hex digits and the
    // terminator.
    char reported[32];
    std::snprintf(reported, sizeof reported, "-> 0x%08X", static_cast<unsigned>(c.pinChangeCode));
    const auto lines = CallLogLines(log);
    // Without this flag a log with no PinChange line would pass, because the loop would then check
    // nothing.
    bool seen = false;
    for (const std::string& line : lines) {
        if (CallLogOperation(line) == "PinChange") {
            EXPECT_NE(line.find(reported), std::string::npos) << line;
            seen = true;
        }
    }
    EXPECT_TRUE(seen);
    // One call of each kind in every row: a failed PinChange is not tried again, and the count is
    // still read and the application closed after it.
    for (const char* op : kKeyOperations) {
        EXPECT_EQ(sim.CountCalls(op), 1u) << op;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ChangePinOutcome, ::testing::ValuesIn(kOutcomes));

// Fixes the whole exchange with the key. A change to the order, the PIN type, the application name
// or the lengths passed on makes this test fail.
TEST_F(ChangePin, SendsBothPinsThenReadsTheTriesThroughTheApplication) {
    LoadOneKey();
    std::uint32_t retry = kUntouched;
    ASSERT_EQ(ChangePIN(kSerial, kOldPin, kNewPin, &retry), OK);

    // After the lookup: exactly these four calls, in this order, with these arguments.
    std::vector<std::string> keyCalls;
    // Keeps the log's order while dropping the lines of the lookup. The four names differ, so no
    // line is added twice.
    for (const std::string& line : CallLogLines(sim.CallLog())) {
        for (const char* op : kKeyOperations) {
            if (CallLogOperation(line) == op) {
                keyCalls.push_back(line);
            }
        }
    }
    // Must be fatal, because the loop below indexes four entries.
    ASSERT_EQ(keyCalls.size(), 4u) << sim.CallLog();
    char handle[16];
    // The open is expected to give VXSIM_HANDLE_BASE + 1. Finding the same number in the read and
    // the close shows that both use the application just opened.
    std::snprintf(handle, sizeof handle, "0x%X", VXSIM_HANDLE_BASE + 1);
    const std::string expectedStarts[] = {
        "PinChange slot=3 type=1 oldLen=8 newLen=9 -> 0x00000000",
        "ApplicationOpen slot=3 name=WenloAppNetBankV2 -> 0x00000000 handle=" + std::string(handle),
        "PinGetInfo handle=" + std::string(handle) + " type=1 -> 0x00000000",
        "ApplicationClose handle=" + std::string(handle) + " -> 0x00000000",
    };
    for (std::size_t i = 0; i < 4; ++i) {
        // A search that starts at position 0 and must be found there is a prefix test, so whatever
        // the simulator logs after the expected text is ignored.
        EXPECT_EQ(keyCalls[i].rfind(expectedStarts[i], 0), 0u) << keyCalls[i];
    }
    // The PINs themselves appear nowhere in the log.
    const std::string log = sim.CallLog();
    for (const char* pin : {kOldPin, kNewPin}) {
        EXPECT_EQ(log.find(pin), std::string::npos);
    }
}

// "K7" begins both K70 and K71, and the key in slot 4, listed first, is taken. The key in slot 0
// has an unrelated serial, so falling back to slot 0 would show up as a changed PIN there.
TEST_F(ChangePin, ReachesOnlyTheKeyItsSerialBeginsWith) {
    Load({{0, "Z0-SLOT-ZERO", 10, 10}, {4, "K70", 10, 10}, {5, "K71", 10, 10}});
    std::uint32_t retry = kUntouched;
    EXPECT_EQ(ChangePIN("K7", kOldPin, kNewPin, &retry), OK);
    // The space after the 4 keeps a longer slot number, such as 40, from matching.
    EXPECT_NE(sim.CallLog().find("PinChange slot=4 "), std::string::npos) << sim.CallLog();
    EXPECT_TRUE(sim.PinEquals("K70", kNewPin));
    EXPECT_TRUE(sim.PinEquals("K71", kOldPin));
    EXPECT_TRUE(sim.PinEquals("Z0-SLOT-ZERO", kOldPin));
}

TEST_F(ChangePin, NoKeyNamedTouchesNoKey) {
    // Slot 0 holds a key: going on with slot 0 would spend one of its tries.
    struct Case {
        const char* what;
        std::vector<SimKey> keys;
        const char* serial;
        const char* newPin;
    };
    // The first row sets the direction of the match: the serial asked for must be the beginning of
    // the key's serial, so "K701" does not find K70. The weak PIN row shows that the lookup's
    // ERR_KEY_NOT_FOUND comes before the policy check.
    const Case cases[] = {
        {"longer than every serial", {{0, "Z0", 10, 10}, {4, "K70", 10, 10}}, "K701", kNewPin},
        {"no serial begins with it", {{0, "Z0", 10, 10}, {4, "K70", 10, 10}}, "K8", kNewPin},
        {"case counts", {{0, "Z0", 10, 10}, {4, "K70", 10, 10}}, "k70", kNewPin},
        {"a weak new PIN too", {{0, "Z0", 10, 10}, {4, "K70", 10, 10}}, "K8", "123456"},
        {"no key listed", {}, "K70", kNewPin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Loading again in each pass also clears the log, so the checks below see one call at a
        // time.
        Load(c.keys);
        std::uint32_t retry = kUntouched;
        EXPECT_EQ(ChangePIN(c.serial, kOldPin, c.newPin, &retry), ERR_KEY_NOT_FOUND);
        EXPECT_EQ(retry, kUntouched);
        ExpectNothingReachedAKey();
        // Only the library's start and the slot listing were called, and the listing last.
        const auto lines = CallLogLines(sim.CallLog());
        // These four names are allowed, not required: the first two appear only when a call has to
        // start the library.
        for (const std::string& line : lines) {
            const std::string op = CallLogOperation(line);
            EXPECT_TRUE(op == "SlotGetFunctionList" || op == "LibInitialize" ||
                        op == "SlotEnumerate" || op == "TokenGetInfo")
                << line;
        }
        // Must be fatal, because back() on an empty vector is undefined.
        ASSERT_FALSE(lines.empty());
        const std::string last = CallLogOperation(lines.back());
        EXPECT_TRUE(last == "SlotEnumerate" || last == "TokenGetInfo") << lines.back();
        // The wrong key could be harmed in two ways, a changed PIN or a spent try, so both are
        // checked on every key. With no key listed the loop does nothing.
        for (const SimKey& k : c.keys) {
            EXPECT_TRUE(sim.PinEquals(k.serial.c_str(), kOldPin)) << k.serial;
            EXPECT_EQ(TriesLeft(k.serial.c_str()), 10u) << k.serial;
        }
    }
}

struct PolicyCase {
    const char* what;
    const char* newPin;
};

void PrintTo(const PolicyCase& c, std::ostream* os) {
    *os << c.what;
}

// The rows for weak patterns keep to a permitted length and to letters and digits, so only the
// pattern can be at fault. A pattern fills six characters anywhere in the PIN: "Rk012345" fails on
// 012345, and "cbazyx7Q" because a is followed by z when counting down. The last row ends in
// 654321, so a scan that stops one window early would miss it.
const PolicyCase kPolicyBreaks[] = {
    {"five characters", "Rk7q2"},
    {"seventeen characters", "Rk7q2Zp4mX8w3Nb6v"},
    {"a space", "Rk7 q2Z"},
    {"punctuation", "Rk7q2Z!"},
    {"a hyphen", "Rk7-q2Z"},
    {"the byte 0x80", "Rk7q2Z\x80"},
    {"the byte 0xE9", "Rk7\xE9q2Z"},
    {"the byte 0xFF", "\xFFRk7q2Z"},
    {"digits counting up", "Rk012345"},
    {"letters counting down across the wrap", "cbazyx7Q"},
    {"upper-case counting up across the wrap", "7XYZABCq"},
    {"six equal characters", "Rkqqqqqq"},
    {"rising pairs", "Rk112233"},
    {"falling pairs", "ZZYYXX7q"},
    {"a weak window at the end of sixteen", "q8W1e9R2t7654321"},
};

class ChangePinPolicy : public ChangePin, public ::testing::WithParamInterface<PolicyCase> {};

// A refusal by the policy must cost nothing: no try is spent, the old PIN stays in force and
// *pRetry keeps the caller's value.
TEST_P(ChangePinPolicy, BreakSendsNothing) {
    LoadOneKey();
    std::uint32_t retry = kUntouched;
    EXPECT_EQ(ChangePIN(kSerial, kOldPin, GetParam().newPin, &retry), RESULT_PIN_POLICY);
    EXPECT_EQ(retry, kUntouched);
    ExpectNothingReachedAKey();
    EXPECT_TRUE(sim.PinEquals(kSerial, kOldPin));
    EXPECT_EQ(TriesLeft(kSerial), 10u);
}

INSTANTIATE_TEST_SUITE_P(Table, ChangePinPolicy, ::testing::ValuesIn(kPolicyBreaks));

TEST_F(ChangePin, PinsThatMeetThePolicyAreSent) {
    // These sit just inside the rules. The first two have the shortest and the longest permitted
    // length, six and sixteen. "135790" climbs in steps of two, which is no sequence. "zyxwvU"
    // counts down for five characters and then changes case, so it passes because case is not
    // folded.
    const char* const good[] = {"a0Zz9A", "Rk7q2Zp4mX8w3Nb6", "135790", "mNbVcX", "zyxwvU"};
    for (const char* pin : good) {
        // The key is loaded afresh for each PIN, since the previous pass changed it and kOldPin
        // would no longer be right.
        LoadOneKey();
        std::uint32_t retry = kUntouched;
        // The message gives just the length, so a failure does not print the PIN.
        EXPECT_EQ(ChangePIN(kSerial, kOldPin, pin, &retry), OK) << "PIN of " << std::strlen(pin);
        EXPECT_TRUE(sim.PinEquals(kSerial, pin));
    }
}

// Makes *pRetry an input as well as an output: a caller that leaves it unset can get a result
// drawn from whatever it held.
TEST_F(ChangePin, UnreadTriesLeaveTheCallersCount) {
    // When the count is not read back, the caller's own value in *pRetry decides.
    struct Case {
        const char* what;
        const char* failing;
        std::uint32_t callersCount;
        std::uint32_t expected;
    };
    // The same limits apply to the caller's number: 9 is above five and gives OK, 2 is returned as
    // it is, and 0 gives RESULT_PIN_LOCKED.
    const Case cases[] = {
        {"open fails, caller has 9", "ApplicationOpen", 9, OK},
        {"open fails, caller has 2", "ApplicationOpen", 2, 2},
        {"open fails, caller has 0", "ApplicationOpen", 0, RESULT_PIN_LOCKED},
        {"read fails, caller has 9", "PinGetInfo", 9, OK},
        {"read fails, caller has 4", "PinGetInfo", 4, 4},
        {"read fails, caller has 0", "PinGetInfo", 0, RESULT_PIN_LOCKED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadOneKey();
        ASSERT_TRUE(sim.SetFault(c.failing, 0xE0601111u, 1, true));
        std::uint32_t retry = c.callersCount;
        EXPECT_EQ(ChangePIN(kSerial, kOldPin, kNewPin, &retry), c.expected);
        EXPECT_EQ(retry, c.callersCount);
        // The change went through in every row, even where the result is RESULT_PIN_LOCKED, so the
        // result alone does not tell a caller whether the new PIN is in force.
        EXPECT_TRUE(sim.PinEquals(kSerial, kNewPin));
        for (const char* op : kKeyOperations) {
            EXPECT_EQ(sim.CountCalls(op), 1u) << op;
        }
    }
}

// A failed open does not cut the sequence short. This pins down the arguments of the two calls
// that follow it.
TEST_F(ChangePin, FailedOpenStillReadsAndClosesWithHandleZero) {
    LoadOneKey();
    ASSERT_TRUE(sim.SetFault("ApplicationOpen", 0xE0601111u, 1, true));
    // Above five, so the unread count leaves PinChange's OK as the result.
    std::uint32_t retry = 8;
    EXPECT_EQ(ChangePIN(kSerial, kOldPin, kNewPin, &retry), OK);
    const auto lines = CallLogLines(sim.CallLog());
    std::vector<std::string> afterOpen;
    bool opened = false;
    for (const std::string& line : lines) {
        // Stays true from the open onwards, and the next test leaves out the open's own line, so
        // just the calls after it are collected.
        opened = opened || CallLogOperation(line) == "ApplicationOpen";
        if (opened && CallLogOperation(line) != "ApplicationOpen") {
            afterOpen.push_back(line);
        }
    }
    // Must be fatal, because both entries are indexed below.
    ASSERT_EQ(afterOpen.size(), 2u) << sim.CallLog();
    // Handle 0 is no open application: the simulator logs it as the number it is.
    EXPECT_EQ(afterOpen[0].rfind("PinGetInfo slot=0 type=1 ", 0), 0u) << afterOpen[0];
    EXPECT_EQ(afterOpen[1].rfind("ApplicationClose handle=0x0 ", 0), 0u) << afterOpen[1];
}

TEST_F(ChangePin, FailedCloseChangesNothing) {
    LoadOneKey();
    ASSERT_TRUE(sim.SetFault("ApplicationClose", 0xE0601111u, 1, true));
    std::uint32_t retry = kUntouched;
    EXPECT_EQ(ChangePIN(kSerial, kOldPin, kNewPin, &retry), OK);
    // The count was read before the close, so it reaches the caller although the close failed.
    EXPECT_EQ(retry, 10u);
}

TEST_F(ChangePin, LookupFailureComesBeforeThePolicy) {
    struct Case {
        const char* what;
        const char* operation;
        const char* newPin;
        std::uint32_t expected;
    };
    // Each failing operation is paired with a good and a bad PIN. The same code for both shows
    // that the policy had no say.
    const Case cases[] = {
        {"listing fails", "SlotEnumerate", kNewPin, RESULT_TOKEN_UNAVAILABLE},
        {"listing fails, weak PIN", "SlotEnumerate", "123456", RESULT_TOKEN_UNAVAILABLE},
        {"key information fails", "TokenGetInfo", kNewPin, RESULT_TOKEN_INFO_FAILED},
        {"key information fails, PIN too short", "TokenGetInfo", "Rk7", RESULT_TOKEN_INFO_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadOneKey();
        // The injected code does not reach the caller, who gets a fixed result for the step that
        // failed. That differs from PinChange, whose unknown codes are passed on when more than
        // five tries are left.
        ASSERT_TRUE(sim.SetFault(c.operation, 0xE0601234u, 1, true));
        std::uint32_t retry = kUntouched;
        EXPECT_EQ(ChangePIN(kSerial, kOldPin, c.newPin, &retry), c.expected);
        EXPECT_EQ(retry, kUntouched);
        ExpectNothingReachedAKey();
    }
}

// An operation missing from the token library's table: the PIN is not sent at all, since
// its outcome could not be read back.
class ChangePinEmptySlot : public ChangePin, public ::testing::WithParamInterface<std::uint32_t> {};

// One missing operation is enough to stop the change before PinChange, even when the missing one
// is only needed afterwards, such as the close.
TEST_P(ChangePinEmptySlot, NothingIsSent) {
    LoadOneKey();
    // Takes effect when the library fetches the table, at its first use in this process.
    ASSERT_TRUE(sim.SetEmptySlot(GetParam()));
    std::uint32_t retry = kUntouched;
    EXPECT_EQ(ChangePIN(kSerial, kOldPin, kNewPin, &retry), RESULT_TOKEN_UNAVAILABLE);
    EXPECT_EQ(retry, kUntouched);
    ExpectNothingReachedAKey();
    EXPECT_TRUE(sim.PinEquals(kSerial, kOldPin));
}

// An earlier test in the same process could already have made the library fetch a full table, so
// each of these instances depends on a process of its own.
INSTANTIATE_TEST_SUITE_P(Slots, ChangePinEmptySlot,
                         ::testing::Values(SLOT_PIN_CHANGE, SLOT_PIN_GET_INFO,
                                           SLOT_APPLICATION_OPEN, SLOT_APPLICATION_CLOSE));

TEST_F(ChangePin, BadArgumentsAreRefusedBeforeTheLibraryLoads) {
    LoadOneKey();
    struct Case {
        const char* what;
        const char* serial;
        const char* oldPin;
        const char* newPin;
        bool nullRetry;
    };
    // The row with an empty old PIN and a weak new one shows that arguments are checked before the
    // policy. The rows with several faults give the same ERR_INVALID_ARG as those with one.
    const Case cases[] = {
        {"null serial", nullptr, kOldPin, kNewPin, false},
        {"empty serial", "", kOldPin, kNewPin, false},
        {"null old PIN", kSerial, nullptr, kNewPin, false},
        {"empty old PIN", kSerial, "", kNewPin, false},
        {"null new PIN", kSerial, kOldPin, nullptr, false},
        {"empty new PIN", kSerial, kOldPin, "", false},
        {"null tries", kSerial, kOldPin, kNewPin, true},
        {"empty old PIN, weak new PIN", kSerial, "", "111111", false},
        {"all null", nullptr, nullptr, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint32_t retry = kUntouched;
        EXPECT_EQ(ChangePIN(c.serial, c.oldPin, c.newPin, c.nullRetry ? nullptr : &retry),
                  ERR_INVALID_ARG);
        EXPECT_EQ(retry, kUntouched);
    }
    // This process's library never fetched the table, so nothing was loaded or called.
    EXPECT_EQ(sim.CountCalls("SlotGetFunctionList"), 0u);
    // The log was last cleared before the loop, so these zeros cover all the rows together.
    EXPECT_EQ(sim.CountCalls("LibInitialize"), 0u);
    EXPECT_EQ(sim.CountCalls("SlotEnumerate"), 0u);
    ExpectNothingReachedAKey();
}

}  // namespace
}  // namespace pellox::test
