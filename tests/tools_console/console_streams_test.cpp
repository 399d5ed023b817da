// CompleteUtf8Length: a text handed to the console in pieces is cut only between characters;
// bytes that are not UTF-8 are never held back. And a console buffer over standard output.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "tools/console_streams.h"

namespace keyassist {
namespace {

TEST(CompleteUtf8Length, HoldsBackOnlyACharacterCutAtTheEnd) {
    struct Case {
        std::string text;
        std::size_t complete;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"a\xD0", 1},              // Ж cut after its first byte
        {"a\xD0\x96", 3},          // Ж whole
        {"\xE2\x82", 0},           // € cut
        {"\xE2\x82\xAC", 3},       // € whole
        {"x\xF0\x9F\x98", 1},      // a four-byte character cut after three
        {"x\xF0\x9F\x98\x80", 5},  // and whole
        {"\x80\x80", 2},           // continuation bytes alone
        {"a\x80\x80\x80\x80", 5},  // more of them than any character holds
        {"a\xFF", 2},              // not a lead byte
        {"a\xC0", 2},              // an overlong lead: never part of UTF-8
        {"\xD0\x96\xD0", 2},       // a whole character, then a cut one
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompleteUtf8Length(c.text.data(), c.text.size()), c.complete)
            << testing::PrintToString(c.text);
    }
}

// Through standard output: a flush hands over whole characters only; the cut one follows with
// its last byte, and the final flush hands over whatever is left.
TEST(ConsoleBuffer, FlushesWholeCharactersOnly) {
    testing::internal::CaptureStdout();
    std::string first;
    {
        ConsoleBuffer buffer(pellox::platform::ConsoleStream::Output);
        std::ostream out(&buffer);
        out << "a\xD0" << std::flush;
        std::fflush(stdout);
        first = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        out << "\x96 \xE2\x82" << std::flush;
    }  // the end writes the cut euro sign's two bytes as they are
    const std::string second = testing::internal::GetCapturedStdout();
    EXPECT_EQ(first, "a");
    EXPECT_EQ(second, "\xD0\x96 \xE2\x82");
}

}  // namespace
}  // namespace keyassist
