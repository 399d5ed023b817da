// The loader with the simulator on the search path: its states, the retry rule, and that a
// ready library is never loaded again. The tests that count loads hold no handle of their own,
// so an unload by the loader really unloads the module; the simulator counts its loads and
// unloads in the process environment.
#include <gtest/gtest.h>

#include <string>

#include "PelloxAssistDll.h"
#include "assist/slot_lookup.h"
#include "common/result.h"
#include "platform/module.h"
#include "tests/support/sim_client.h"
#include "token/loader.h"

namespace pellox {
namespace {

using test::GetProcessEnvNumber;
using test::SetProcessEnv;

TEST(LoaderWithSimulator, LibInitializeFailingOnceThenReady) {
    SetProcessEnv("VXSIM_LIBINIT_FAILURES", "1");
    std::uint32_t len = 0;
    EXPECT_EQ(GetKeySN(&len, nullptr), RESULT_TOKEN_UNAVAILABLE);
    EXPECT_EQ(bTokenLibraryReady, 0);
    EXPECT_NE(hTokenLibrary, nullptr);  // loaded but not ready
    EXPECT_EQ(GetProcessEnvNumber("VXSIM_LOADS"), 1u);
    EXPECT_EQ(GetProcessEnvNumber("VXSIM_UNLOADS"), 0u);

    // The second call unloads the failed attempt's module, loads it again and becomes ready.
    EXPECT_EQ(GetKeySN(&len, nullptr), OK);
    EXPECT_EQ(bTokenLibraryReady, 1);
    EXPECT_EQ(GetProcessEnvNumber("VXSIM_LOADS"), 2u);
    EXPECT_EQ(GetProcessEnvNumber("VXSIM_UNLOADS"), 1u);
    EXPECT_EQ(GetTokenLoaderStats().u4LoadAttempts, 2u);
    EXPECT_EQ(GetTokenLoaderStats().u4Pauses, 1u);
}

TEST(LoaderWithSimulator, ReadyLibraryIsNeverLoadedAgain) {
    std::uint32_t len = 0;
    ASSERT_EQ(GetKeySN(&len, nullptr), OK);
    void* const handle = hTokenLibrary;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(GetKeySN(&len, nullptr), OK);
        std::uint32_t slot = 0;
        EXPECT_EQ(FindSlotBySerial("PX", &slot), OK);
        InitializeUSBKey("no such key");
    }
    EXPECT_EQ(hTokenLibrary, handle);
    EXPECT_EQ(GetTokenLoaderStats().u4LoadAttempts, 1u);
    EXPECT_EQ(GetTokenLoaderStats().u4Pauses, 1u);
    EXPECT_EQ(GetProcessEnvNumber("VXSIM_LOADS"), 1u);
    EXPECT_EQ(GetProcessEnvNumber("VXSIM_UNLOADS"), 0u);

    test::SimClient sim;
    ASSERT_TRUE(sim.Loaded());
    sim.ClearCallLog();
    EXPECT_EQ(GetKeySN(&len, nullptr), OK);
    EXPECT_EQ(sim.CountCalls("SlotGetFunctionList"), 0u);
    EXPECT_EQ(sim.CountCalls("LibInitialize"), 0u);
}

TEST(LoaderWithSimulator, FailingEntryLeavesTheModuleForTheNextAttempt) {
    SetProcessEnv("VXSIM_ENTRY_RESULT", "0xE0601000");
    std::uint32_t len = 0;
    EXPECT_EQ(GetKeySN(&len, nullptr), RESULT_TOKEN_UNAVAILABLE);
    EXPECT_TRUE(platform::ModuleIsLoaded(kTokenLibraryName));
    SetProcessEnv("VXSIM_ENTRY_RESULT", nullptr);
    EXPECT_EQ(GetKeySN(&len, nullptr), OK);
    EXPECT_EQ(GetProcessEnvNumber("VXSIM_LOADS"), 2u);
    EXPECT_EQ(GetProcessEnvNumber("VXSIM_UNLOADS"), 1u);
}

// Slots the library tests before use: an empty one makes the library unusable (slot 0) or
// the listing fail (slots 2 and 7); an empty slot 5 is never called.
TEST(LoaderWithSimulator, EmptyTableSlots) {
    struct Case {
        const char* slot;
        bool becomesReady;
        Result getKeySn;
        Result initialize;
    };
    const Case cases[] = {
        {"0", false, RESULT_TOKEN_UNAVAILABLE, RESULT_TOKEN_UNAVAILABLE},
        {"2", true, RESULT_TOKEN_UNAVAILABLE, RESULT_TOKEN_UNAVAILABLE},
        {"7", true, RESULT_TOKEN_UNAVAILABLE, RESULT_TOKEN_UNAVAILABLE},
        {"5", true, OK, RESULT_TOKEN_UNAVAILABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("empty slot ") + c.slot);
        // Each case needs a fresh attempt: marked not ready, the library is unloaded and
        // loaded again by the next call, and the table is fetched anew.
        bTokenLibraryReady = 0;
        SetProcessEnv("VXSIM_EMPTY_SLOT", c.slot);
        std::uint32_t len = 0;
        EXPECT_EQ(GetKeySN(&len, nullptr), c.getKeySn);
        EXPECT_EQ(bTokenLibraryReady, c.becomesReady ? 1 : 0);
        EXPECT_EQ(InitializeUSBKey("PX2026000001"), c.initialize);
    }
    SetProcessEnv("VXSIM_EMPTY_SLOT", nullptr);
}

}  // namespace
}  // namespace pellox
