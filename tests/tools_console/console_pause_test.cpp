// When keyassist waits for Enter before its window closes: only as the one process on its
// console with both standard input and output on it, as after a double-click in Explorer.
#include "tools/console_pause.h"

#include <gtest/gtest.h>

namespace keyassist {
namespace {

TEST(WaitsForEnter, OnlyAloneOnItsConsoleWithBothHandlesOnIt) {
    struct Case {
        const char* what;
        pellox::platform::ConsoleAtStart console;
        bool waits;
    };
    const Case cases[] = {
        {"double-click in Explorer: alone, both on the console", {1, false, true, true}, true},
        {"from cmd or PowerShell: a second process on the console", {2, false, true, true}, false},
        {"from a terminal with several processes", {3, false, true, true}, false},
        {"alone, output redirected to a file or pipe", {1, false, true, false}, false},
        {"alone, input redirected", {1, false, false, true}, false},
        {"alone, both redirected (Wine in the tests)", {1, false, false, false}, false},
        {"Wine from a Unix terminal: alone, both on the console Wine makes of it",
         {1, true, true, true},
         false},
        {"no console at all", {0, false, false, false}, false},
        {"no console, handles claimed", {0, false, true, true}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WaitsForEnter(c.console), c.waits) << c.what;
    }
}

}  // namespace
}  // namespace keyassist
