// The trace module under a process whose components start at once: 8 threads load it and
// fetch its table at the same moment, then each calls through its table for many rounds. The
// real library (the simulator) is loaded once and goes with the trace's last unload, every
// fetch gets the finished table, and the log holds both lines of every call: the same count
// in every run. Built with -fsanitize=thread (preset linux-tsan) it must report nothing.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/module.h"
#include "tests/support/meet_others.h"
#include "tests/support/sim_client.h"
#include "tests/tokentrace/trace_calls.h"
#include "token/records.h"

namespace pellox::test {
namespace {

constexpr char kLogDir[] = PELLOX_TRACE_TEST_LOG_DIR;
constexpr char kDemoSerial[] = "PX2026000001";
constexpr int kThreads = 8;
constexpr int kRounds = 100;

// What one component saw.
struct Component {
    platform::ModuleHandle trace = nullptr;
    std::uint32_t entry = 0xFFFFFFFFu;
    std::uint32_t failures = 0;  // calls through the table that did not answer as expected
};

// Each component loads the token library by its name, as the library does, which finds the
// trace module; then it meets the others, so all 8 fetch the table at once. The loads come
// first: once the trace has loaded the real library, Wine resolves that name to the module of
// that name loaded last, the real one.
void RunComponent(std::atomic<int>& waiting, Component& c) {
    c.trace = platform::ModuleLoad("VxPelloxEBankCspV2");
    auto entry = c.trace == nullptr ? nullptr
                                    : reinterpret_cast<FnSlotGetFunctionList>(
                                          platform::ModuleSymbol(c.trace, "SlotGetFunctionList"));
    test::MeetOthers(waiting);
    if (entry == nullptr) {
        return;
    }
    SlotFunctionList table{kSlotFunctionListSize, 0, {}};
    c.entry = entry(&table);
    if (c.entry != 0) {
        return;
    }
    c.failures += reinterpret_cast<FnLibInitialize>(table.pfn[SLOT_LIB_INITIALIZE])() != 0;
    const auto slotEnumerate = reinterpret_cast<FnSlotEnumerate>(table.pfn[SLOT_SLOT_ENUMERATE]);
    const auto tokenGetInfo = reinterpret_cast<FnTokenGetInfo>(table.pfn[SLOT_TOKEN_GET_INFO]);
    for (int round = 0; round < kRounds; ++round) {
        std::array<std::uint32_t, 16> slots{};
        std::uint32_t count = static_cast<std::uint32_t>(slots.size());
        if (slotEnumerate(kSlotEnumerateFlags, slots.data(), &count) != 0 || count == 0) {
            ++c.failures;
            continue;
        }
        TokenInfo info{};
        c.failures += tokenGetInfo(slots[0], &info) != 0 || TokenSerial(info) != kDemoSerial;
    }
}

TEST(TraceTableThreads, EightComponentsFetchTheTableAtOnceAndCallFromEightThreads) {
    const std::string log = std::string(kLogDir) + "/table-threads.log";
    std::remove(log.c_str());
    SetProcessEnv("PELLOX_TRACE_FILE", log.c_str());
    SetProcessEnv("VXSIM_LOADS", "0");
    SetProcessEnv("VXSIM_UNLOADS", "0");

    std::array<Component, kThreads> components{};
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    for (Component& c : components) {
        threads.emplace_back(RunComponent, std::ref(waiting), std::ref(c));
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (const Component& c : components) {
        // The trace module, not the real library behind it.
        EXPECT_NE(platform::ModuleSymbol(c.trace, "TraceForwardsTo"), nullptr);
        EXPECT_EQ(c.entry, 0u);
        EXPECT_EQ(c.failures, 0u);
    }

    for (const Component& c : components) {
        platform::ModuleUnload(c.trace);
    }
    // One load of the real library, gone with the trace.
    EXPECT_EQ(GetProcessEnvNumber("VXSIM_LOADS"), 1u);
    EXPECT_EQ(GetProcessEnvNumber("VXSIM_UNLOADS"), 1u);

    // Each component: its fetch, LibInitialize, and two calls a round; two lines each.
    const std::vector<std::string> lines = CallLogLines(ReadFile(log));
    constexpr std::size_t kCalls = kThreads * (2 + 2 * kRounds);
    EXPECT_EQ(lines.size(), 2 * kCalls);
    // The numbers 1..kCalls, each on one first line and one second line.
    std::multiset<std::string> numbers;
    std::size_t firsts = 0;
    for (const std::string& line : lines) {
        const std::size_t at = line.find(" call=");
        ASSERT_NE(at, std::string::npos) << line;
        numbers.insert(line.substr(at, line.find(' ', at + 1) - at));
        firsts += line.find(" -> ") == std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(firsts, kCalls);
    for (std::size_t n = 1; n <= kCalls; ++n) {
        EXPECT_EQ(numbers.count(" call=" + std::to_string(n)), 2u) << n;
    }
}

}  // namespace
}  // namespace pellox::test
