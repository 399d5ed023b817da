// The process environment service: each outcome of EnvironmentGet by the capacity given, into
// exact-size heap buffers so the sanitizer sees any write past the capacity.
#include "platform/environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <ostream>
#include <string>

namespace pellox::platform {
namespace {

constexpr const char* kName = "PELLOX_ENVIRONMENT_TEST";

struct GetCase {
    const char* what;
    const char* value;  // null: the variable is removed first
    std::uint32_t cap;  // 0: the length is asked with a null buffer
    EnvironmentRead expected;
    std::uint32_t len;  // the length reported (when set)
    const char* text;   // what out holds after the call (when a buffer is given)
};

const GetCase kGetCases[] = {
    {"not set", nullptr, 16, EnvironmentRead::Unset, 0, ""},
    {"not set, length only", nullptr, 0, EnvironmentRead::Unset, 0, ""},
    {"a value with room to spare", "abc", 16, EnvironmentRead::Ok, 3, "abc"},
    {"a value and its zero byte fill the buffer", "abc", 4, EnvironmentRead::Ok, 3, "abc"},
    {"no room for the zero byte", "abc", 3, EnvironmentRead::TooSmall, 3, ""},
    {"a buffer of one byte", "abc", 1, EnvironmentRead::TooSmall, 3, ""},
    {"length only", "abc", 0, EnvironmentRead::TooSmall, 3, ""},
    {"an empty value", "", 8, EnvironmentRead::Ok, 0, ""},
    {"an empty value, length only", "", 0, EnvironmentRead::TooSmall, 0, ""},
    {"a long value", "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz",
     200, EnvironmentRead::Ok, 72,
     "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz"},
};

std::ostream& operator<<(std::ostream& out, const GetCase& c) {
    return out << c.what;
}

class EnvironmentGetTest : public ::testing::TestWithParam<GetCase> {
  protected:
    void TearDown() override { EnvironmentSet(kName, nullptr); }
};

TEST_P(EnvironmentGetTest, ReportsValueLengthAndOutcome) {
    const GetCase& c = GetParam();
    SCOPED_TRACE(std::string("value \"") + (c.value != nullptr ? c.value : "(unset)") +
                 "\", capacity " + std::to_string(c.cap));
    ASSERT_TRUE(EnvironmentSet(kName, c.value));
    std::unique_ptr<char[]> out;
    if (c.cap > 0) {
        out = std::make_unique<char[]>(c.cap);
        std::fill_n(out.get(), c.cap, '#');
    }
    std::uint32_t len = 0xDEADu;
    EXPECT_EQ(EnvironmentGet(kName, out.get(), c.cap, &len), c.expected);
    if (c.expected != EnvironmentRead::Unset) {
        EXPECT_EQ(len, c.len);
    }
    if (c.cap > 0 && c.expected != EnvironmentRead::Unset) {
        EXPECT_STREQ(out.get(), c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EnvironmentGetTest, ::testing::ValuesIn(kGetCases));

TEST(EnvironmentSet, ReplacesAndRemoves) {
    std::array<char, 16> out{};
    std::uint32_t len = 0;
    ASSERT_TRUE(EnvironmentSet(kName, "first"));
    ASSERT_TRUE(EnvironmentSet(kName, "second"));
    ASSERT_EQ(EnvironmentGet(kName, out.data(), out.size(), &len), EnvironmentRead::Ok);
    EXPECT_STREQ(out.data(), "second");
    EXPECT_EQ(len, 6u);
    ASSERT_TRUE(EnvironmentSet(kName, nullptr));
    EXPECT_EQ(EnvironmentGet(kName, out.data(), out.size(), &len), EnvironmentRead::Unset);
}

}  // namespace
}  // namespace pellox::platform
