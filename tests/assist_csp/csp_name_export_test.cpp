// GetCSPName through the shared library over the system's own provider registry, in which no
// test of this folder registers the bank's provider (on Linux there is no registry at all):
// the answer is "not registered", 0 with the caller's buffer as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PelloxAssistDll.h"

namespace {

TEST(GetCSPNameExport, SizeQuery) {
    std::uint32_t len = 0;
    EXPECT_EQ(GetCSPName(&len, nullptr), PELLOX_OK);
    EXPECT_EQ(len, 31u);
}

TEST(GetCSPNameExport, NotRegisteredLeavesBufferAndLength) {
    for (std::uint32_t cap : {0u, 30u, 31u, 64u}) {
        SCOPED_TRACE(cap);
        char out[64];
        std::memset(out, 0x5A, sizeof out);
        std::uint32_t len = cap;
        EXPECT_EQ(GetCSPName(&len, out), PELLOX_OK);
        EXPECT_EQ(len, cap);
        EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, 0x5A));
    }
}

TEST(GetCSPNameExport, NullLength) {
    char out[64];
    EXPECT_EQ(GetCSPName(nullptr, out), PELLOX_ERR_INVALID_ARG);
}

}  // namespace
