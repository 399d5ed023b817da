// The stand-in without an entry point: found under the token library's name, exports no
// "SlotGetFunctionList", and counts its loads and unloads like the simulator.
#include <gtest/gtest.h>

#include "platform/module.h"
#include "tests/support/sim_client.h"

namespace pellox {
namespace {

TEST(NoEntryModule, LoadsWithoutEntryAndCountsLoads) {
    const std::uint32_t loads = test::GetProcessEnvNumber("VXSIM_LOADS");
    const std::uint32_t unloads = test::GetProcessEnvNumber("VXSIM_UNLOADS");
    platform::ModuleHandle module = platform::ModuleLoad("VxPelloxEBankCspV2");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(platform::ModuleSymbol(module, "SlotGetFunctionList"), nullptr);
    EXPECT_NE(platform::ModuleSymbol(module, "VxSimNoEntryModule"), nullptr);
    EXPECT_EQ(test::GetProcessEnvNumber("VXSIM_LOADS"), loads + 1);
    platform::ModuleUnload(module);
    EXPECT_EQ(test::GetProcessEnvNumber("VXSIM_UNLOADS"), unloads + 1);
    EXPECT_FALSE(platform::ModuleIsLoaded("VxPelloxEBankCspV2"));

    test::SimClient client;  // the control exports are not there
    EXPECT_FALSE(client.Loaded());
}

}  // namespace
}  // namespace pellox
