// ChangePIN when no token library can be loaded: the lookup's code wins over the policy.
#include <gtest/gtest.h>

#include "PelloxAssistDll.h"
#include "common/result.h"

namespace pellox {
namespace {

constexpr std::uint32_t kUntouched = 0xA5A5A5A5u;

TEST(ChangePinWithoutTokenLibrary, LookupCodeComesFirst) {
    struct Case {
        const char* what;
        const char* newPin;
    };
    const Case cases[] = {
        {"a PIN that meets the policy", "Rk7q2Zp4m"},
        {"a sequential PIN", "123456"},
        {"a repeated PIN", "aaaaaa"},
        {"a paired PIN", "112233"},
        {"too short", "Rk7"},
        {"too long", "Rk7q2Zp4mX8w3Nb6v"},
        {"a bad character", "Rk7 q2Z"},
    };
    // Every call tries the load again, and every one fails the same way.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint32_t retry = kUntouched;
        EXPECT_EQ(ChangePIN("PX3001", "24681357", c.newPin, &retry), RESULT_TOKEN_UNAVAILABLE);
        EXPECT_EQ(retry, kUntouched);
    }
}

TEST(ChangePinWithoutTokenLibrary, ArgumentsAreStillCheckedFirst) {
    std::uint32_t retry = kUntouched;
    EXPECT_EQ(ChangePIN("PX3001", "", "123456", &retry), ERR_INVALID_ARG);
    EXPECT_EQ(ChangePIN("PX3001", "24681357", "Rk7q2Zp4m", nullptr), ERR_INVALID_ARG);
    EXPECT_EQ(retry, kUntouched);
}

}  // namespace
}  // namespace pellox
