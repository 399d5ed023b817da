// Finding keys: the slot listing shared by every export that works on the token library's
// slots, and the lookup of one key by (a prefix of) its serial number.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/result.h"
#include "token/loader.h"

namespace pellox {

inline constexpr std::uint32_t kMaxListedSlots = 1024;

// ForEachListedSlot lists the token library's slots and reads each one's TokenInfo in the
// order listed, handing (slot, info) to visit; visit answers true to stop the walk.
// Results: 0; -11 when the library is unavailable, slot 2 or 7 of its table is empty or the
// listing failed; -5 when a TokenGetInfo failed (the walk ends there).
template <typename Visit>
Result ForEachListedSlot(Visit&& visit) {
    if (!TokenLibraryUsable()) {
        return RESULT_TOKEN_UNAVAILABLE;
    }
    auto slotEnumerate = TokenOp<FnSlotEnumerate>(SLOT_SLOT_ENUMERATE);
    if (slotEnumerate == nullptr) {
        return RESULT_TOKEN_UNAVAILABLE;
    }
    std::array<std::uint32_t, kMaxListedSlots> slots{};
    std::uint32_t count = kMaxListedSlots;
    if (slotEnumerate(kSlotEnumerateFlags, slots.data(), &count) != 0) {
        return RESULT_TOKEN_UNAVAILABLE;
    }
    auto tokenGetInfo = TokenOp<FnTokenGetInfo>(SLOT_TOKEN_GET_INFO);
    if (tokenGetInfo == nullptr) {
        return RESULT_TOKEN_UNAVAILABLE;
    }
    // A count above the capacity cannot be honest; only the identifiers we hold are walked.
    if (count > kMaxListedSlots) {
        count = kMaxListedSlots;
    }
    TokenInfo info{};
    for (std::uint32_t i = 0; i < count; ++i) {
        info = TokenInfo{};
        if (tokenGetInfo(slots[i], &info) != 0) {
            return RESULT_TOKEN_INFO_FAILED;
        }
        if (visit(slots[i], static_cast<const TokenInfo&>(info))) {
            break;
        }
    }
    return OK;
}

// SerialMatches: the key's serial begins with the given text (or equals it).
inline bool SerialMatches(std::string_view keySerial, std::string_view given) {
    return !given.empty() && keySerial.substr(0, given.size()) == given;
}

// FindKeySlot finds the first listed slot whose serial begins with serial. *pFound tells
// whether one did; without a match *pSlot is 0. On a failing listing nothing is written.
Result FindKeySlot(const char* serial, std::uint32_t* pSlot, bool* pFound);

// FindSlotBySerial: FindKeySlot for the read-only exports, which go on with slot 0 when no
// key matches.
Result FindSlotBySerial(const char* serial, std::uint32_t* pSlot);

// FindNamedKeySlot: FindKeySlot for the exports that change a key, which touch none unless the
// serial names one: ERR_KEY_NOT_FOUND when no listed key matches.
Result FindNamedKeySlot(const char* serial, std::uint32_t* pSlot);

}  // namespace pellox
