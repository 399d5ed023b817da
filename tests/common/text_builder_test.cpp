/*
 * Checks that TextBuilder keeps its text intact while it grows, and after a growth that fails.
 */
#include "common/text_builder.h"

#include <gtest/gtest.h>

#include <string>

#include "common/alloc.h"

namespace pellox {
namespace {

TEST(TextBuilder, GrowsPastItsInlineBufferKeepingTheText) {
    TextBuilder text;
    std::string expected;
    // Appends 2290 characters in small pieces, so growth happens in the middle of the text.
    for (int i = 0; i < 600; ++i) {
        const std::string piece = std::to_string(i);
        ASSERT_TRUE(text.Append(piece.data(), piece.size()));
        ASSERT_TRUE(text.Append('|'));
        expected += piece + '|';
    }
    EXPECT_TRUE(text.ok());
    EXPECT_EQ(std::string(text.data(), text.size()), expected);
}

TEST(TextBuilder, FailedGrowthKeepsTextAndSticks) {
    TextBuilder text;
    const std::string big(1000, 'x');
    ASSERT_TRUE(text.Append(big.data(), big.size()));
    AllocFailAfter(0);
    EXPECT_FALSE(text.Append(big.data(), big.size()));
    // Allocation works again from here, so the refusal below comes from the builder's remembered
    // failure and not from a new one.
    AllocFailAfter(-1);
    EXPECT_FALSE(text.ok());
    EXPECT_FALSE(text.Append('y'));  // a failed builder stays failed
    EXPECT_EQ(std::string(text.data(), text.size()), big);
}

}  // namespace
}  // namespace pellox
