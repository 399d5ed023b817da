// The key list as it is: GetKeySN's "|"-joined text checked against the tool's own slot
// listing. The text alone cannot tell one key with an empty serial from no key, nor a serial
// holding "|" from two keys, and a list read twice may have changed in between.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keyassist {

// SplitSerials: the pieces of a "|"-joined serial text; an empty text means no key.
std::vector<std::string> SplitSerials(const std::string& text);

enum class KeyListState {
    Stable,      // the text is the listing's serials joined: the keys are the listed ones
    Changing,    // the two never agreed: the list changed while it was read
    NotChecked,  // the slot listing failed: the keys are the text's pieces, unchecked
};

struct ReportedKey {
    std::string serial;
    std::optional<std::uint32_t> slot;  // known when the listing was matched
    bool holdsSeparator = false;        // the serial holds "|"
};

struct SlotSerial {
    std::uint32_t slot = 0;
    std::string serial;
};

struct KeyList {
    KeyListState state = KeyListState::Stable;
    std::vector<ReportedKey> keys;
    // Ambiguous: a serial holds "|", so GetKeySN's text reads as more keys than there are.
    bool ambiguous = false;
};

// ReconcileKeyList: the key list from GetKeySN's text and one slot listing made beside it
// (listed false when that listing failed). Stable when the text equals the listed serials
// joined with "|"; otherwise Changing, with the text's pieces.
KeyList ReconcileKeyList(const std::string& text, bool listed,
                         const std::vector<SlotSerial>& listing);

}  // namespace keyassist
