// CaseFileName: the running GoogleTest case as a file name ("Suite.Name", each '/' of a
// parameterised case as '_'), for a log or folder of the case's own.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace pellox::test {

inline std::string CaseFileName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        c = c == '/' ? '_' : c;
    }
    return name;
}

}  // namespace pellox::test
