// ModuleOfAddress: the module that holds an address, by its path and load address, for this
// program's own code; false for an address no module holds, a null one and a path that does
// not fit.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/module_probe.h"

namespace pellox::platform {
namespace {

#if defined(_WIN32)
constexpr char kProgram[] = "platform_tests.exe";
#else
constexpr char kProgram[] = "platform_tests";
#endif

int AFunctionOfThisProgram() {
    return 1;
}

TEST(ModuleOfAddress, NamesThisProgramAndItsLoadAddress) {
    std::array<char, 4096> path{};
    std::uintptr_t base = 0;
    const auto* code = reinterpret_cast<const void*>(&AFunctionOfThisProgram);
    ASSERT_TRUE(ModuleOfAddress(code, path.data(), static_cast<std::uint32_t>(path.size()), &base));
    const std::string text = path.data();
    ASSERT_GE(text.size(), sizeof kProgram - 1) << text;
    EXPECT_EQ(text.substr(text.size() - (sizeof kProgram - 1)), kProgram) << text;
    EXPECT_NE(base, 0u);
    EXPECT_LE(base, reinterpret_cast<std::uintptr_t>(code));
    // Another function of the program: the same module, the same base.
    std::uintptr_t again = 0;
    const auto* test = reinterpret_cast<const void*>(&ModuleOfAddress);
    ASSERT_TRUE(
        ModuleOfAddress(test, path.data(), static_cast<std::uint32_t>(path.size()), &again));
    EXPECT_EQ(again, base);
}

TEST(ModuleOfAddress, RefusesWhatItCannotName) {
    std::array<char, 4096> path{};
    std::uintptr_t base = 0;
    const auto* code = reinterpret_cast<const void*>(&AFunctionOfThisProgram);
    EXPECT_FALSE(
        ModuleOfAddress(nullptr, path.data(), static_cast<std::uint32_t>(path.size()), &base));
    EXPECT_FALSE(ModuleOfAddress(reinterpret_cast<const void*>(std::uintptr_t{16}), path.data(),
                                 static_cast<std::uint32_t>(path.size()), &base));
    EXPECT_FALSE(ModuleOfAddress(code, path.data(), 4, &base));
    EXPECT_FALSE(
        ModuleOfAddress(code, path.data(), static_cast<std::uint32_t>(path.size()), nullptr));
}

}  // namespace
}  // namespace pellox::platform
