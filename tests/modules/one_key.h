// The listing of a stand-in that holds one key: SlotEnumerate lists the one slot,
// TokenGetInfo gives its serial, and neither keeps state, so any number of threads may call.
#pragma once

#include <cstdint>
#include <cstring>

#include "token/records.h"

namespace pellox::test {

template <std::uint32_t Slot>
std::uint32_t OneKeySlotEnumerate(std::uint32_t, std::uint32_t* slots, std::uint32_t* count) {
    if (count == nullptr) {
        return 1;
    }
    if (slots != nullptr && *count >= 1) {
        slots[0] = Slot;
    }
    *count = 1;
    return 0;
}

template <std::uint32_t Slot, const char* Serial>
std::uint32_t OneKeyTokenGetInfo(std::uint32_t slot, TokenInfo* info) {
    if (slot != Slot || info == nullptr) {
        return 1;
    }
    std::memcpy(info->szSerialNumber.data(), Serial, std::strlen(Serial) + 1);
    return 0;
}

// Puts both into a table.
template <std::uint32_t Slot, const char* Serial>
void OneKeyListing(SlotFunctionList* list) {
    list->pfn[SLOT_SLOT_ENUMERATE] = reinterpret_cast<void (*)()>(&OneKeySlotEnumerate<Slot>);
    list->pfn[SLOT_TOKEN_GET_INFO] =
        reinterpret_cast<void (*)()>(&OneKeyTokenGetInfo<Slot, Serial>);
}

}  // namespace pellox::test
