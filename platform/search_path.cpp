#include "platform/search_path.h"

namespace pellox::platform {

std::vector<std::string_view> SplitSearchPath(std::string_view list, std::string_view separators) {
    std::vector<std::string_view> elements;
    if (list.empty()) {
        return elements;
    }
    for (;;) {
        const std::size_t end = list.find_first_of(separators);
        elements.push_back(list.substr(0, end));
        if (end == std::string_view::npos) {
            return elements;
        }
        list.remove_prefix(end + 1);
    }
}

}  // namespace pellox::platform
