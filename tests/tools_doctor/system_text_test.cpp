// FillSystemInserts over the shapes of the system's messages: %1 with and without a format,
// other inserts, %% and a % that starts no insert.
#include <gtest/gtest.h>

#include "tools/system_text.h"

namespace keyassist {
namespace {

struct InsertCase {
    const char* text;
    const char* filled;
};

const InsertCase kInsertCases[] = {
    {"Bad EXE format for %1.", "Bad EXE format for C:\\keys\\Vx.dll."},
    {"%1 is not a valid Win32 application.", "C:\\keys\\Vx.dll is not a valid Win32 application."},
    {"The file %1!s! is damaged.", "The file C:\\keys\\Vx.dll is damaged."},
    {"%1 and %1", "C:\\keys\\Vx.dll and C:\\keys\\Vx.dll"},
    {"Ordinal %2 not found in %1.", "Ordinal  not found in C:\\keys\\Vx.dll."},
    {"Insert %12!lu! dropped", "Insert  dropped"},
    {"100%% sure, %0 and %x stay", "100% sure, %0 and %x stay"},
    {"An unclosed %1!s format", "An unclosed C:\\keys\\Vx.dll!s format"},
    {"ends with %", "ends with %"},
    {"The specified module could not be found.", "The specified module could not be found."},
    {"", ""},
};

TEST(FillSystemInserts, FillsTheFirstDropsTheRest) {
    for (const InsertCase& c : kInsertCases) {
        EXPECT_EQ(FillSystemInserts(c.text, "C:\\keys\\Vx.dll"), c.filled) << c.text;
    }
}

}  // namespace
}  // namespace keyassist
