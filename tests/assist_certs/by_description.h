// Names of parametrized cases, made from their descriptions.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace pellox::test {

// ByDescription names a parametrized case by its description: the words joined, each
// capitalised, with everything but letters and digits left out.
struct ByDescription {
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& param) const {
        std::string name;
        bool up = true;
        for (const char* p = param.param.description; *p != '\0'; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            if (std::isalnum(c) == 0) {
                up = true;
                continue;
            }
            name += static_cast<char>(up ? std::toupper(c) : c);
            up = false;
        }
        return name;
    }
};

}  // namespace pellox::test
