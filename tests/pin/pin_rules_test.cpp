// The weakness tests and the new-PIN policy, as tables of PINs and expected answers.
#include "pin/pin_rules.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

namespace pellox {
namespace {

// One PIN and the answer expected from each of the three whole-PIN tests. The flags are
// independent, so a row also proves that the other two tests stay silent.
struct WeaknessCase {
    const char* what;
    const char* pin;
    bool sequential;
    bool repeated;
    bool paired;
};

// The tests look for six characters in a row at any position, so a sixteen-character PIN has
// eleven windows, starting at 0 to 10. A run steps by one within one class and may wrap (8, 9, 0,
// 1), while pairs may not: "890123" is weak, "889900" is not. When adding rows, mind that a \x
// escape takes in all hex digits after it: "\x80" followed by "1" must be split into two literals.
const WeaknessCase kWeaknessCases[] = {
    // Runs within each class.
    {"digits up", "123456", true, false, false},
    {"lower-case up", "abcdef", true, false, false},
    {"upper-case up", "ABCDEF", true, false, false},
    {"digits down", "654321", true, false, false},
    {"lower-case down", "fedcba", true, false, false},
    {"upper-case down", "FEDCBA", true, false, false},
    {"digits up, seven long", "3456789", true, false, false},
    // Runs across each wrap, up and down.
    {"digits up through 9 to 0", "890123", true, false, false},
    {"lower-case up through z to a", "xyzabc", true, false, false},
    {"upper-case up through Z to A", "XYZABC", true, false, false},
    {"digits down through 0 to 9", "210987", true, false, false},
    {"lower-case down through a to z", "cbazyx", true, false, false},
    {"upper-case down through A to Z", "CBAZYX", true, false, false},
    // The wrap at the first and at the last step.
    {"up, wrap 9-0 at the first step", "901234", true, false, false},
    {"up, wrap 9-0 at the last step", "567890", true, false, false},
    {"down, wrap 0-9 at the first step", "098765", true, false, false},
    {"down, wrap 0-9 at the last step", "432109", true, false, false},
    {"up, wrap z-a at the first step", "zabcde", true, false, false},
    {"up, wrap z-a at the last step", "vwxyza", true, false, false},
    {"up, wrap Z-A at the first step", "ZABCDE", true, false, false},
    {"down, wrap a-z at the last step", "edcbaz", true, false, false},
    {"down, wrap A-Z at the first step", "AZYXWV", true, false, false},
    // Steps that are never good.
    {"a skipped value at the last step", "123457", false, false, false},
    {"a skipped value in the middle", "123567", false, false, false},
    {"digit to letter", "6789ab", false, false, false},
    {"letter to digit, down", "ba9876", false, false, false},
    {"lower-case to upper-case", "vwxyzA", false, false, false},
    {"upper-case to lower-case", "VWXYZa", false, false, false},
    {"up, then the downward wrap 0-9", "789098", false, false, false},
    {"up, then down", "123210", false, false, false},
    // Repeats.
    {"six equal digits", "000000", false, true, false},
    {"six equal letters", "aaaaaa", false, true, false},
    {"five equal, then one different", "aaaaab", false, false, false},
    {"one different, then five equal", "b77777", false, false, false},
    // Pairs.
    {"rising digit pairs", "112233", false, false, true},
    {"rising letter pairs", "aabbcc", false, false, true},
    {"falling digit pairs", "332211", false, false, true},
    {"falling upper-case pairs", "ZZYYXX", false, false, true},
    {"rising pairs across 9 to 0", "889900", false, false, false},
    {"falling pairs across 0 to 9", "001199", false, false, false},
    {"rising pairs across z to a", "yyzzaa", false, false, false},
    {"an alternation of two characters", "121212", false, false, false},
    {"pairs stepping by two", "113355", false, false, false},
    {"pairs stepping down by two", "553311", false, false, false},
    {"pairs rising, then falling", "112211", false, false, false},
    {"pairs misaligned by one", "122334", false, false, false},
    // Characters are signed 8-bit values: 0x7F is followed by -128, not by 0x80.
    {"run up to 0x7F", "z{|}~\x7F", true, false, false},
    {"up from 0x7F into 0x80", "{|}~\x7F\x80", false, false, false},
    {"down among bytes from 0x80", "\x85\x84\x83\x82\x81\x80", true, false, false},
    {"pairs from 0x7F into 0x80", "\x7F\x7F\x80\x80\x81\x81", false, false, false},
    // A weak window anywhere in a sixteen-character PIN: the first row has none, the others
    // put one at its start, in its middle (position 5) and at its last position (10).
    {"no weak window in sixteen", "q8W1e9R2t7Y3u4I0", false, false, false},
    {"run at the start of sixteen", "234567e9R2t7Y3u4", true, false, false},
    {"run in the middle of sixteen", "q8W1ecdefght7Y3u", true, false, false},
    {"run at the last position of sixteen", "q8W1e9R2t7ZYXWVU", true, false, false},
    {"repeat at the start of sixteen", "kkkkkke9R2t7Y3u4", false, true, false},
    {"repeat in the middle of sixteen", "q8W1e555555t7Y3u", false, true, false},
    {"repeat at the last position of sixteen", "q8W1e9R2t7QQQQQQ", false, true, false},
    {"pairs at the start of sixteen", "778899e9R2t7Y3u4", false, false, true},
    {"pairs in the middle of sixteen", "q8W1eHHGGFFt7Y3u", false, false, true},
    {"pairs at the last position of sixteen", "q8W1e9R2t7mmnnoo", false, false, true},
    {"run cut short at the end of sixteen", "q8W1e9R2t7Y12345", false, false, false},
    // Too short to hold a window.
    {"five characters counting up", "12345", false, false, false},
    {"five equal characters", "aaaaa", false, false, false},
    {"five characters of pairs", "11223", false, false, false},
    {"empty", "", false, false, false},
};

// Test names and failure messages show the description of a case.
void PrintTo(const WeaknessCase& c, std::ostream* os) {
    *os << c.what;
}

// Empty because the tests need no set-up; it only gives TEST_P its parameter type.
class WeaknessTest : public testing::TestWithParam<WeaknessCase> {};

// EXPECT rather than ASSERT lets one failing row report all three answers, and the trace adds the
// row's description to each failure.
TEST_P(WeaknessTest, AnswersOfTheThreeTests) {
    const WeaknessCase& c = GetParam();
    SCOPED_TRACE(c.what);
    EXPECT_EQ(HasSequentialRun(c.pin), c.sequential);
    EXPECT_EQ(HasRepeatedRun(c.pin), c.repeated);
    EXPECT_EQ(HasPairedRun(c.pin), c.paired);
}

// Tests are numbered by their row's place in the table, so a row inserted in the middle renumbers
// those after it; a filter by number then picks another case.
INSTANTIATE_TEST_SUITE_P(Table, WeaknessTest, testing::ValuesIn(kWeaknessCases));

// The window tests look at the first six characters only, in the direction asked.
struct WindowCase {
    // Unlike the whole-PIN tests, these are asked for one direction at a time, so each direction
    // has its own flag: ascending and descending for runs, rising and falling for pairs.
    const char* what;
    const char* w;
    bool ascending;
    bool descending;
    bool rising;
    bool falling;
};

// The trailing character in the first four rows shows that text after the window does not matter.
// "x123456" is the opposite check: its run starts at position 1, so all four answers are false,
// although a search over the whole PIN would find it. The five-character rows are good up to their
// end and fail only for want of a sixth character.
const WindowCase kWindowCases[] = {
    {"run up, then anything", "123456!", true, false, false, false},
    {"run down, then anything", "987654z", false, true, false, false},
    {"rising pairs, then anything", "aabbccq", false, false, true, false},
    {"falling pairs, then anything", "ccbbaa1", false, false, false, true},
    {"weak only from the second character", "x123456", false, false, false, false},
    {"five characters", "23456", false, false, false, false},
    {"five pairs characters", "aabbc", false, false, false, false},
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of WindowCase;
// without it a failure would show the struct's raw bytes.
void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.what;
}

class WindowTest : public testing::TestWithParam<WindowCase> {};

TEST_P(WindowTest, FirstSixCharacters) {
    const WindowCase& c = GetParam();
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsAscendingRun(c.w), c.ascending);
    EXPECT_EQ(IsDescendingRun(c.w), c.descending);
    EXPECT_EQ(IsPairedRun(c.w, PairDirection::Rising), c.rising);
    EXPECT_EQ(IsPairedRun(c.w, PairDirection::Falling), c.falling);
}

INSTANTIATE_TEST_SUITE_P(Table, WindowTest, testing::ValuesIn(kWindowCases));

// Each text is shorter than a window, so all seven functions must answer false, and must stop at
// the zero byte to do so. "12345", "aabbc" and "aaaaa" keep to a run, pairs and a repeat up to
// their last character, which leads the matching test right to the end of the storage.
TEST(WindowTest, ReadsNothingBeyondTheZeroByte) {
    // Heap storage of exactly the text and its zero byte: AddressSanitizer catches any read
    // past it.
    for (const char* text : {"", "1", "12345", "aabbc", "aaaaa"}) {
        SCOPED_TRACE(text);
        const std::string owned(text);
        // A std::string may own more memory than its text needs, and a read past the zero byte
        // could then go unnoticed. For "" this allocates a single byte.
        char* exact = new char[owned.size() + 1];
        owned.copy(exact, owned.size());
        // std::string::copy writes no terminator, so it is added by hand.
        exact[owned.size()] = '\0';
        // These stay EXPECT: a failing ASSERT would leave the function before delete[] and add a
        // leak to the report.
        EXPECT_FALSE(IsAscendingRun(exact));
        EXPECT_FALSE(IsDescendingRun(exact));
        EXPECT_FALSE(IsPairedRun(exact, PairDirection::Rising));
        EXPECT_FALSE(IsPairedRun(exact, PairDirection::Falling));
        EXPECT_FALSE(HasSequentialRun(exact));
        EXPECT_FALSE(HasRepeatedRun(exact));
        EXPECT_FALSE(HasPairedRun(exact));
        delete[] exact;
    }
}

// Holds a single answer even where a PIN breaks several rules, because the policy reports only the
// first one in its order.
struct PolicyCase {
    const char* what;
    const char* pin;
    PinPolicyBreak expected;
};

// The expected order is length, characters, run, repeat, pairs. Each rule covers the whole PIN
// before the next is tried: in "aaaaaa123456" the repeat stands first, yet the answer is
// SequentialRun. A null PIN counts as too short. The rows with neighbours of the allowed ranges,
// such as '/' before '0' and ':' after '9', have six characters, so that the length rule lets them
// through to the character rule.
const PolicyCase kPolicyCases[] = {
    {"null", nullptr, PinPolicyBreak::TooShort},
    {"empty", "", PinPolicyBreak::TooShort},
    {"five characters", "q8W1e", PinPolicyBreak::TooShort},
    {"six characters", "q8W1e9", PinPolicyBreak::None},
    {"sixteen characters", "q8W1e9R2t7Y3u4I0", PinPolicyBreak::None},
    {"seventeen characters", "q8W1e9R2t7Y3u4I0p", PinPolicyBreak::TooLong},
    {"digits and letters from anywhere in the alphabet", "a0Zz9A", PinPolicyBreak::None},
    {"a space", "q8W 1e9", PinPolicyBreak::BadCharacter},
    {"punctuation", "q8W1e9!", PinPolicyBreak::BadCharacter},
    {"a character just below 0", "q8W1e/", PinPolicyBreak::BadCharacter},
    {"a character just above 9", "q8W1e:", PinPolicyBreak::BadCharacter},
    {"a character just below A", "q8W1e@", PinPolicyBreak::BadCharacter},
    {"a character just above Z", "q8W1e[", PinPolicyBreak::BadCharacter},
    {"a character just below a", "q8W1e`", PinPolicyBreak::BadCharacter},
    {"a character just above z", "q8W1e{", PinPolicyBreak::BadCharacter},
    {"the byte 0x80", "q8W1e9\x80", PinPolicyBreak::BadCharacter},
    {"the byte 0xFF", "\xFFq8W1e9", PinPolicyBreak::BadCharacter},
    {"a control character", "q8W1e9\t", PinPolicyBreak::BadCharacter},
    {"a run of six", "q8234567", PinPolicyBreak::SequentialRun},
    {"six equal characters", "q8000000", PinPolicyBreak::RepeatedRun},
    {"three rising pairs", "q8aabbcc", PinPolicyBreak::PairedRun},
    // Order of the rules.
    {"short, with a bad character", "12 34", PinPolicyBreak::TooShort},
    {"long, with a bad character", "q8W1e9R2t7Y3u4I0 ", PinPolicyBreak::TooLong},
    {"a bad character and a run", "123456!", PinPolicyBreak::BadCharacter},
    {"a repeat before a run", "aaaaaa123456", PinPolicyBreak::SequentialRun},
    {"pairs before a repeat", "112233aaaaaa", PinPolicyBreak::RepeatedRun},
};

void PrintTo(const PolicyCase& c, std::ostream* os) {
    *os << c.what;
}

class PolicyTest : public testing::TestWithParam<PolicyCase> {};

// A row that fails with another rule's answer usually points to a changed order of the checks, not
// only to a changed rule.
TEST_P(PolicyTest, FirstRuleBroken) {
    const PolicyCase& c = GetParam();
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CheckNewPinPolicy(c.pin), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PolicyTest, testing::ValuesIn(kPolicyCases));

// The list is kept by hand: a new PinPolicyBreak value has to be added to it, or its sentence goes
// unchecked. None is included, so it needs a text of its own as well.
TEST(PolicyText, EachBreakHasItsOwnSentence) {
    const PinPolicyBreak all[] = {
        PinPolicyBreak::None,         PinPolicyBreak::TooShort,      PinPolicyBreak::TooLong,
        PinPolicyBreak::BadCharacter, PinPolicyBreak::SequentialRun, PinPolicyBreak::RepeatedRun,
        PinPolicyBreak::PairedRun,
    };
    std::set<std::string> seen;
    for (PinPolicyBreak broken : all) {
        const char* text = PinPolicyBreakText(broken);
        // ASSERT here, since the next lines read through the pointer and build a std::string from
        // it, which a null pointer does not allow.
        ASSERT_NE(text, nullptr);
        EXPECT_NE(text[0], '\0');
        // insert reports false in second when the set already holds the same text, so two values
        // sharing a sentence fail at the later one, and the message shows the shared text.
        EXPECT_TRUE(seen.insert(text).second) << text;
    }
}

}  // namespace
}  // namespace pellox
