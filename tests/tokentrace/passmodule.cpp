// A token library stand-in whose table fills slots the library never uses (1, 3, 144) beside
// two it does (0 and 7) and leaves slot 2 empty: the trace module must wrap 0 and 7, hand 1, 3
// and 144 on unchanged and keep 2 empty.
#include <cstdint>

#include "sim/export.h"
#include "token/records.h"

namespace {

constexpr std::uint32_t kLibInitializeResult = 0x1234;

std::uint32_t PassLibInitialize() {
    return kLibInitializeResult;
}
std::uint32_t PassTokenGetInfo(std::uint32_t, pellox::TokenInfo*) {
    return 0;
}
std::uint32_t PassUnused() {
    return 0;
}

}  // namespace

VXSIM_EXPORT std::uint32_t SlotGetFunctionList(pellox::SlotFunctionList* list) {
    if (list == nullptr || list->u4Size < pellox::kSlotFunctionListSize) {
        return 1;
    }
    list->pfn = {};
    list->pfn[pellox::SLOT_LIB_INITIALIZE] = reinterpret_cast<void (*)()>(&PassLibInitialize);
    list->pfn[pellox::SLOT_TOKEN_GET_INFO] = reinterpret_cast<void (*)()>(&PassTokenGetInfo);
    for (const std::size_t slot : {1u, 3u, 144u}) {
        list->pfn[slot] = reinterpret_cast<void (*)()>(&PassUnused);
    }
    return 0;
}
