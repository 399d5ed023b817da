// No token library on the search path: every call that needs it fails with -11 and tries the
// load again; nothing is ever held.
#include <gtest/gtest.h>

#include "PelloxAssistDll.h"
#include "assist/slot_lookup.h"
#include "common/result.h"
#include "platform/module.h"
#include "token/loader.h"

namespace pellox {
namespace {

TEST(LoaderWithoutLibrary, EveryCallFailsAndTriesAgain) {
    for (std::uint32_t call = 1; call <= 3; ++call) {
        SCOPED_TRACE(call);
        std::uint32_t len = 77;
        EXPECT_EQ(GetKeySN(&len, nullptr), RESULT_TOKEN_UNAVAILABLE);
        EXPECT_EQ(len, 77u);
        EXPECT_EQ(InitializeUSBKey("PX"), RESULT_TOKEN_UNAVAILABLE);
        std::uint32_t slot = 99;
        EXPECT_EQ(FindSlotBySerial("PX", &slot), RESULT_TOKEN_UNAVAILABLE);
        EXPECT_EQ(slot, 99u);
        EXPECT_EQ(GetTokenLoaderStats().u4LoadAttempts, 3 * call);
    }
    EXPECT_EQ(GetTokenLoaderStats().u4Pauses, 0u);
    EXPECT_EQ(bTokenLibraryReady, 0);
    EXPECT_EQ(hTokenLibrary, nullptr);
    EXPECT_FALSE(platform::ModuleIsLoaded(kTokenLibraryName));
}

TEST(LoaderWithoutLibrary, ArgumentErrorsComeFirst) {
    EXPECT_EQ(GetKeySN(nullptr, nullptr), ERR_INVALID_ARG);
    EXPECT_EQ(InitializeUSBKey(nullptr), ERR_INVALID_ARG);
    EXPECT_EQ(InitializeUSBKey(""), ERR_INVALID_ARG);
    EXPECT_EQ(GetTokenLoaderStats().u4LoadAttempts, 0u);
}

}  // namespace
}  // namespace pellox
