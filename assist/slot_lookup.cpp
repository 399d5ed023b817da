// The lookup of one key by (a prefix of) its serial number.
#include "assist/slot_lookup.h"

namespace pellox {

// Walks the listed slots to the first serial match, holding the outcome in locals until the
// listing has succeeded. FindSlotBySerial drops the found flag, so its callers cannot tell a match
// in slot 0 from no match.
Result FindKeySlot(const char* serial, std::uint32_t* pSlot, bool* pFound) {
    if (serial == nullptr || pSlot == nullptr || pFound == nullptr) {
        return ERR_INVALID_ARG;
    }
    const std::string_view given(serial);
    std::uint32_t found = 0;
    bool matched = false;
    const Result result = ForEachListedSlot([&](std::uint32_t slot, const TokenInfo& info) {
        if (SerialMatches(TokenSerial(info), given)) {
            found = slot;
            matched = true;
        }
        // Stopping here means a token listed after the match is never read and cannot fail the
        // lookup.
        return matched;
    });
    if (result != OK) {
        return result;
    }
    *pSlot = found;
    *pFound = matched;
    return OK;
}

Result FindSlotBySerial(const char* serial, std::uint32_t* pSlot) {
    bool found = false;
    return FindKeySlot(serial, pSlot, &found);
}

Result FindNamedKeySlot(const char* serial, std::uint32_t* pSlot) {
    bool found = false;
    const Result result = FindKeySlot(serial, pSlot, &found);
    if (result != OK) {
        return result;
    }
    return found ? OK : ERR_KEY_NOT_FOUND;
}

}  // namespace pellox
