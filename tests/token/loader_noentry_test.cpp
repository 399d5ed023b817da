// A module under the token library's name without "SlotGetFunctionList": the attempt fails,
// the module stays loaded, and the next attempt unloads it before loading again.
#include <gtest/gtest.h>

#include "PelloxAssistDll.h"
#include "common/result.h"
#include "platform/module.h"
#include "tests/support/sim_client.h"
#include "token/loader.h"

namespace pellox {
namespace {

using test::GetProcessEnvNumber;

TEST(LoaderWithoutEntry, KeepsOneModuleAcrossAttempts) {
    std::uint32_t len = 0;
    EXPECT_EQ(GetKeySN(&len, nullptr), RESULT_TOKEN_UNAVAILABLE);
    EXPECT_TRUE(platform::ModuleIsLoaded(kTokenLibraryName));
    EXPECT_NE(hTokenLibrary, nullptr);
    EXPECT_EQ(GetProcessEnvNumber("VXSIM_LOADS"), 1u);
    EXPECT_EQ(GetProcessEnvNumber("VXSIM_UNLOADS"), 0u);

    EXPECT_EQ(InitializeUSBKey("PX"), RESULT_TOKEN_UNAVAILABLE);
    EXPECT_EQ(GetProcessEnvNumber("VXSIM_LOADS"), 2u);
    EXPECT_EQ(GetProcessEnvNumber("VXSIM_UNLOADS"), 1u);
    EXPECT_TRUE(platform::ModuleIsLoaded(kTokenLibraryName));
    EXPECT_EQ(bTokenLibraryReady, 0);
    EXPECT_EQ(GetTokenLoaderStats().u4LoadAttempts, 2u);
    EXPECT_EQ(GetTokenLoaderStats().u4Pauses, 0u);
}

}  // namespace
}  // namespace pellox
