#include "tools/report_key_list.h"

namespace keyassist {

std::vector<std::string> SplitSerials(const std::string& text) {
    std::vector<std::string> out;
    if (text.empty()) {
        return out;
    }
    std::string::size_type start = 0;
    for (;;) {
        const auto bar = text.find('|', start);
        out.push_back(text.substr(start, bar - start));
        if (bar == std::string::npos) {
            break;
        }
        start = bar + 1;
    }
    return out;
}

KeyList ReconcileKeyList(const std::string& text, bool listed,
                         const std::vector<SlotSerial>& listing) {
    KeyList list;
    std::string joined;
    for (std::size_t i = 0; i < listing.size(); ++i) {
        joined += (i == 0 ? "" : "|") + listing[i].serial;
    }
    if (listed && joined == text) {
        for (const SlotSerial& s : listing) {
            const bool bar = s.serial.find('|') != std::string::npos;
            list.keys.push_back({s.serial, s.slot, bar});
            list.ambiguous = list.ambiguous || bar;
        }
        return list;
    }
    list.state = listed ? KeyListState::Changing : KeyListState::NotChecked;
    for (std::string& serial : SplitSerials(text)) {
        list.keys.push_back({std::move(serial), std::nullopt, false});
    }
    return list;
}

}  // namespace keyassist
