// Two threads at a cold start, against a token library whose LibInitialize waits at a gate
// (tests/modules/gated.cpp): while the first thread loads, the second is answered -11 at once
// and nothing is written; once the load is done the second sees the whole library. The
// ThreadSanitizer build runs this too: the second thread learns of the finished load only
// through the loader's ready flag, so a flag that does not publish the table is a race.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "PelloxAssistDll.h"
#include "platform/module.h"
#include "token/loader.h"

namespace pellox {
namespace {

using FnStarted = std::uint32_t (*)();
using FnOpen = void (*)();

// Polls until done() holds, for a minute at most (a hung load fails the test, never hangs it).
template <typename Done>
bool WaitFor(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(LoaderThreads, ASecondThreadMeetsTheLoadUnderWayThenTheWholeLibrary) {
    // The test's own handle to the stand-in, for its gate; the loader's load is still its
    // first (the system hands back this module).
    platform::ModuleHandle module = platform::ModuleLoad(kTokenLibraryName);
    ASSERT_NE(module, nullptr);
    const auto started =
        reinterpret_cast<FnStarted>(platform::ModuleSymbol(module, "VxSimGatedStarted"));
    const auto open = reinterpret_cast<FnOpen>(platform::ModuleSymbol(module, "VxSimGatedOpen"));
    ASSERT_NE(started, nullptr);
    ASSERT_NE(open, nullptr);

    std::uint32_t firstResult = 0;
    char first[32] = {};
    std::uint32_t firstLen = sizeof first;
    std::thread loader([&] { firstResult = GetKeySN(&firstLen, first); });
    const bool entered = WaitFor([&] { return started() == 1; });
    if (!entered) {
        open();
        loader.join();
        FAIL() << "the first thread never reached LibInitialize";
    }

    // While the first thread is inside LibInitialize: -11 at once, nothing written.
    char second[32];
    std::memset(second, 'x', sizeof second);
    std::uint32_t secondLen = sizeof second;
    EXPECT_EQ(GetKeySN(&secondLen, second), PELLOX_RESULT_TOKEN_UNAVAILABLE);
    EXPECT_EQ(secondLen, sizeof second);
    EXPECT_EQ(second[0], 'x');
    EXPECT_EQ(InitializeUSBKey("ZZ"), PELLOX_RESULT_TOKEN_UNAVAILABLE);

    // Once the gate opens, the second thread's calls answer -11 until the load (and its pause)
    // is over, then list the key; it never joins the first thread before that.
    open();
    std::uint32_t result = PELLOX_RESULT_TOKEN_UNAVAILABLE;
    EXPECT_TRUE(WaitFor([&] {
        secondLen = sizeof second;
        result = GetKeySN(&secondLen, second);
        return result != PELLOX_RESULT_TOKEN_UNAVAILABLE;
    }));
    EXPECT_EQ(result, PELLOX_OK);
    EXPECT_EQ(std::string(second, secondLen), "PXGATED01");

    loader.join();
    EXPECT_EQ(firstResult, PELLOX_OK);
    EXPECT_EQ(std::string(first, firstLen), "PXGATED01");
    EXPECT_EQ(GetTokenLoaderStats().u4LoadAttempts, 1u) << "the second thread never loaded";
    platform::ModuleUnload(module);
}

}  // namespace
}  // namespace pellox
