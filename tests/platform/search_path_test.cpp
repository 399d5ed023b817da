// The search folder lists split as the loader splits them: every separator given splits, and
// empty elements stay (the Linux loader takes them for the current folder).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/search_path.h"

namespace pellox::platform {
namespace {

struct SplitCase {
    const char* list;
    const char* separators;
    std::vector<std::string> elements;
};

TEST(SplitSearchPath, SplitsAtEverySeparatorAndKeepsEmptyElements) {
    const SplitCase cases[] = {
        {"", ":;", {}},
        {"/opt/a", ":;", {"/opt/a"}},
        {"/opt/a:/opt/b", ":;", {"/opt/a", "/opt/b"}},
        {"/opt/a;/opt/b", ":;", {"/opt/a", "/opt/b"}},
        {"/opt/a;/opt/b", ":", {"/opt/a;/opt/b"}},
        {"a;b:c", ":;", {"a", "b", "c"}},
        {":", ":;", {"", ""}},
        {":/opt/a", ":;", {"", "/opt/a"}},
        {"/opt/a:", ":;", {"/opt/a", ""}},
        {"/opt/a::/opt/b", ":;", {"/opt/a", "", "/opt/b"}},
        {"/opt/a;;/opt/b", ";", {"/opt/a", "", "/opt/b"}},
        {R"(C:\Windows;D:\bin)", ";", {R"(C:\Windows)", R"(D:\bin)"}},
    };
    for (const SplitCase& c : cases) {
        const std::vector<std::string_view> got = SplitSearchPath(c.list, c.separators);
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.elements)
            << '"' << c.list << "\" at \"" << c.separators << '"';
    }
}

}  // namespace
}  // namespace pellox::platform
