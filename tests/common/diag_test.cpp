/*
 * Checks that diagnostics go to the sink in the global DiagHook, and that without a sink or a
 * format nothing is reported.
 */
#include "common/diag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellox {
namespace {

struct Recorded {
    std::uint32_t level;
    std::string module;
    std::uint32_t line;
    std::string message;
};

// The base must stay the first member, because Record turns the DiagSink pointer it receives back
// into a RecordingSink.
struct RecordingSink {
    DiagSink base;
    std::vector<Recorded> seen;
};

std::uint32_t Record(DiagSink* self, std::uint32_t level, const char* module, std::uint32_t line,
                     const char* message) {
    reinterpret_cast<RecordingSink*>(self)->seen.push_back({level, module, line, message});
    return 0;
}

constexpr DiagSinkOps kOps{nullptr, Record};

TEST(DiagReport, NothingHappensWithoutASink) {
    ASSERT_EQ(DiagHook, nullptr);
    DiagReport(2, "VxBer", 10, "u4Result = %08X", 0xE0600003u);  // must not crash or write
    DiagReport(2, "VxBer", 10, nullptr);
}

TEST(DiagReport, HandsTheFormattedMessageToTheSink) {
    RecordingSink sink{{&kOps}, {}};
    DiagHook = &sink.base;
    PELLOX_DIAG_RESULT("VxDer", 0xE0600003u);
    DiagReport(2, "VxP7", 7, nullptr);  // a null format reports nothing
    const std::string longText(5000, 'q');
    DiagReport(1, "VxP7", 8, "%s", longText.c_str());
    // The sink is a local variable, so the hook must be cleared before it goes out of scope. The
    // checks come afterwards, so a failed assertion cannot leave a dangling pointer behind.
    DiagHook = nullptr;

    ASSERT_EQ(sink.seen.size(), 2u);
    EXPECT_EQ(sink.seen[0].level, 2u);
    EXPECT_EQ(sink.seen[0].module, "VxDer");
    EXPECT_GT(sink.seen[0].line, 0u);
    EXPECT_EQ(sink.seen[0].message, "u4Result = E0600003");
    EXPECT_EQ(sink.seen[1].message.size(), 4096u);  // cut to the diagnostic buffer
}

}  // namespace
}  // namespace pellox
