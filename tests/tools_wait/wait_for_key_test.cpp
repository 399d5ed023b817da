// The waiting loop of `keyassist wait`: how many times it polls, what it answers and prints
// when the key is there at once, comes on a later poll, comes on the poll that reaches the
// timeout, or does not come at all; and once through the real scan over an in-memory tree.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "PelloxAssistDll.h"
#include "tests/device/fake_device_tree.h"
#include "tests/support/sim_client.h"
#include "tools/wait_for_key.h"

namespace keyassist {
namespace {

constexpr std::int32_t kNoKey = -3;  // CheckKeyInsert's answer without a key
constexpr int kNever = 1000000;

// What the loop prints while it waits: the waiting line, then dots only.
const char kWaiting[] =
    R"(Waiting for a key of the bank's models( \(at most [0-9.e-]+ s\))?\.\.\.\.*)";

struct WaitCase {
    const char* what;
    int keyAtPoll;  // the poll (from 1) whose check finds the key; kNever: none does
    int pollMs;
    std::optional<double> timeoutSeconds;  // none: no end
    bool found;
    int polls;        // exact number of checks, or 0 when only bounded by maxPolls
    int maxPolls;     // upper bound on the checks when polls is 0
    const char* end;  // what the output ends with
};

void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.what;
}

const WaitCase kWaitCases[] = {
    {"key present at once: one check, no waiting line", 1, 2, 5.0, true, 1, 0,
     "A key is plugged in.\n"},
    {"key present at once, no timeout", 1, 2, std::nullopt, true, 1, 0, "A key is plugged in.\n"},
    {"key on the 2nd poll", 2, 2, 30.0, true, 2, 0, "\nA key is plugged in.\n"},
    {"key on the 7th poll, well before the timeout", 7, 2, 30.0, true, 7, 0,
     "\nA key is plugged in.\n"},
    {"key on the 5th poll, no timeout", 5, 2, std::nullopt, true, 5, 0, "\nA key is plugged in.\n"},
    // Every sleep is at least one poll interval, so the first poll after the start is already
    // past this timeout: a key found there still counts.
    {"key on the poll that reaches the timeout", 2, 5, 0.001, true, 2, 0,
     "\nA key is plugged in.\n"},
    // The k-th poll after the start comes at least k intervals later, so the loop stops by
    // poll 1 + timeout / interval; the key would come far later.
    {"no key within the timeout", kNever, 2, 0.02, false, 0, 11,
     "\nNo key was plugged in within 0.02 s.\n"},
    {"timeout shorter than one interval: one more poll, then give up", kNever, 5, 0.001, false, 2,
     0, "\nNo key was plugged in within 0.001 s.\n"},
    // A timeout of 0 checks once, whatever the check answers.
    {"timeout 0, key present: one check", 1, 2, 0.0, true, 1, 0, "A key is plugged in.\n"},
    {"timeout 0, no key: one check, no waiting line", kNever, 2, 0.0, false, 1, 0,
     "No key is plugged in.\n"},
};

class WaitTable : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitTable, PollsAnswersAndPrints) {
    const WaitCase& c = GetParam();
    int checks = 0;
    const auto check = [&]() -> std::int32_t { return ++checks >= c.keyAtPoll ? 0 : kNoKey; };
    std::ostringstream out;
    const bool found =
        WaitForKey(check, std::chrono::milliseconds(c.pollMs), c.timeoutSeconds, out);
    const std::string text = out.str();
    SCOPED_TRACE(text);
    EXPECT_EQ(found, c.found);
    if (c.polls != 0) {
        EXPECT_EQ(checks, c.polls);
    } else {
        EXPECT_GE(checks, 2);
        EXPECT_LE(checks, c.maxPolls);
    }
    const std::string end = c.end;
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    const std::string before = text.substr(0, text.size() - end.size());
    if (c.polls == 1) {
        EXPECT_EQ(before, "");
    } else {
        EXPECT_TRUE(std::regex_match(before, std::regex(kWaiting))) << before;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitTable, ::testing::ValuesIn(kWaitCases));

TEST(WaitForKey, TheTimeoutIsPrintedAsGiven) {
    std::ostringstream out;
    EXPECT_FALSE(WaitForKey([] { return kNoKey; }, std::chrono::milliseconds(1), 0.0015, out));
    EXPECT_EQ(out.str(),
              "Waiting for a key of the bank's models (at most 0.0015 s)...\nNo key was plugged in "
              "within 0.0015 s.\n");
}

// --timeout values: decimal seconds from 0 to a week; every refusal names the range in plain
// numbers.
TEST(ParseTimeout, AcceptsTheRangeAndNamesItOtherwise) {
    struct Case {
        const char* text;
        bool accepted;
        double seconds;
    };
    const Case cases[] = {
        {"0", true, 0},           {"0.5", true, 0.5},     {"30", true, 30},    {"1e3", true, 1000},
        {"604800", true, 604800}, {"604800.5", false, 0}, {"9.3e9", false, 0}, {"1e309", false, 0},
        {"-1", false, 0},         {"-0.001", false, 0},   {"abc", false, 0},   {"", false, 0},
        {"10s", false, 0},        {"inf", false, 0},      {"nan", false, 0},   {"0x10", false, 0},
        {" 5", false, 0},
    };
    for (const Case& c : cases) {
        double seconds = -1;
        const std::string error = ParseTimeout(c.text, seconds);
        if (c.accepted) {
            EXPECT_EQ(error, "") << c.text;
            EXPECT_EQ(seconds, c.seconds) << c.text;
        } else {
            EXPECT_NE(error.find("from 0 to 604800 "), std::string::npos)
                << c.text << ": " << error;
            EXPECT_LT(error.size(), 120u) << c.text << ": " << error;
            EXPECT_EQ(seconds, -1) << c.text;
        }
    }
}

// Through CheckKeyInsert of the library's own scan: the listed model (vendor 4C2B, product
// 7A15) shows up in the device tree from the n-th scan on.
TEST(WaitForKey, ThroughTheScanTheKeyComesOnTheNthScan) {
    constexpr int kKeyFromScan = 4;
    pellox::test::FakeDeviceTree tree;
    tree.AddInterface(R"(\\?\hid#vid_046d&pid_c52b#7&1a&0&0000)");  // a mouse, not listed
    int scans = 0;
    const auto check = [&]() -> std::int32_t {
        if (++scans == kKeyFromScan) {
            tree.AddInterface(R"(\\?\hid#vid_4c2b&pid_7a15#7&2c7a&0&0000#{4d1e55b2-f16f-11cf})");
        }
        return CheckKeyInsert();
    };
    std::ostringstream out;
    EXPECT_TRUE(WaitForKey(check, std::chrono::milliseconds(2), 30.0, out));
    EXPECT_EQ(scans, kKeyFromScan);
    EXPECT_EQ(tree.opens, kKeyFromScan);  // each check walked the tree once
    EXPECT_EQ(tree.closes, kKeyFromScan);
    EXPECT_EQ(CheckKeyInsert(), 0);  // the key stays
    const std::string text = out.str();
    EXPECT_NE(text.find("(at most 30 s)..."), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 22), "\nA key is plugged in.\n") << text;
}

// --ready: the key counts once the scan sees it and then the token library lists it; the
// listing is not asked while the scan sees none.
TEST(ReadyCheck, ReadyOnlyWhenSeenAndListed) {
    struct Case {
        int seenFromCheck;
        int listedFromCheck;
        int readyAtCheck;
        int listingsAsked;
    };
    const Case cases[] = {
        {1, 1, 1, 1}, {1, 4, 4, 4}, {3, 1, 3, 1}, {2, 5, 5, 4}, {4, 4, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "seen from " << c.seenFromCheck << ", listed from " << c.listedFromCheck);
        int checks = 0;
        int listings = 0;
        const auto check =
            ReadyCheck([&]() -> std::int32_t { return ++checks >= c.seenFromCheck ? 0 : kNoKey; },
                       [&] {
                           ++listings;
                           return checks >= c.listedFromCheck;
                       });
        std::ostringstream out;
        EXPECT_TRUE(WaitForKey(check, std::chrono::milliseconds(1), 30.0, out, true));
        EXPECT_EQ(checks, c.readyAtCheck);
        EXPECT_EQ(listings, c.listingsAsked);
        const std::string text = out.str();
        EXPECT_EQ(text.substr(text.size() - 53),
                  "A key is plugged in and listed by the token library.\n");
        if (c.readyAtCheck > 1) {
            EXPECT_EQ(text.rfind("Waiting for a key of the bank's models, listed by the token "
                                 "library (at most 30 s)...",
                                 0),
                      0u)
                << text;
        }
    }
    std::ostringstream out;
    EXPECT_FALSE(WaitForKey(ReadyCheck([] { return 0; }, [] { return false; }),
                            std::chrono::milliseconds(1), 0.0, out, true));
    EXPECT_EQ(out.str(), "No key is plugged in and listed by the token library.\n");
}

// Through the library: the scan sees the key at once, the token library (the simulator)
// lists it only from the third check on; GetKeySN decides.
TEST(ReadyCheck, ThroughTheScanAndGetKeySN) {
    pellox::test::SimClient sim;
    ASSERT_TRUE(sim.Loaded());
    sim.Reset();
    ASSERT_TRUE(sim.LoadScenario(R"({"keys": []})")) << sim.LastError();
    pellox::test::FakeDeviceTree tree;
    tree.AddInterface(R"(\\?\hid#vid_4c2b&pid_7a15#7&2c7a&0&0000#{4d1e55b2-f16f-11cf})");
    int checks = 0;
    const auto check = ReadyCheck(
        [&]() -> std::int32_t {
            if (++checks == 3) {
                EXPECT_TRUE(sim.LoadScenario(R"({"keys": [{"serial": "PX7", "pin": "135790"}]})"));
            }
            return CheckKeyInsert();
        },
        [] { return KeySNListsAKey(GetKeySN); });
    std::ostringstream out;
    EXPECT_TRUE(WaitForKey(check, std::chrono::milliseconds(2), 30.0, out, true));
    EXPECT_EQ(checks, 3);
    EXPECT_EQ(tree.opens, 3);
}

}  // namespace
}  // namespace keyassist
