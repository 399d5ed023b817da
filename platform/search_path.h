// The folder lists of the system's module search (LD_LIBRARY_PATH, PATH) split as the
// system's loader splits them. A pure function over text, tested with a table of lists.
#pragma once

#include <string_view>
#include <vector>

namespace pellox::platform {

// SplitSearchPath splits list at every character of separators, keeping each element as
// written, empty ones included: the Linux loader splits LD_LIBRARY_PATH at ':' and ';' and
// takes an empty element for the current folder; Windows splits PATH at ';' and skips empty
// ones (the caller decides). An empty list has no element.
std::vector<std::string_view> SplitSearchPath(std::string_view list, std::string_view separators);

}  // namespace pellox::platform
