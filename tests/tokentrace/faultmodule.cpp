// A token library that fails inside PinGetInfo the way support most needs to see: with
// VXFAULT_PIN_GET_INFO=crash it ends the process there with an illegal instruction, with
// =hang it never returns. Everything before works: one key, slot 1, serial PXFAULT01.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "sim/export.h"
#include "sim/host.h"
#include "token/records.h"

namespace {

constexpr char kSerial[] = "PXFAULT01";
constexpr std::uint32_t kSlot = 1;

std::uint32_t LibInitialize() {
    return 0;
}

std::uint32_t SlotEnumerate(std::uint32_t, std::uint32_t* slots, std::uint32_t* count) {
    if (slots == nullptr || count == nullptr || *count < 1) {
        return 1;
    }
    slots[0] = kSlot;
    *count = 1;
    return 0;
}

std::uint32_t TokenGetInfo(std::uint32_t slot, pellox::TokenInfo* info) {
    if (slot != kSlot || info == nullptr) {
        return 1;
    }
    std::memcpy(info->szSerialNumber.data(), kSerial, sizeof kSerial);
    return 0;
}

std::uint32_t PinGetInfo(std::uint32_t, std::uint32_t, std::uint32_t*, std::uint32_t*,
                         std::uint32_t*) {
    const std::string how = pellox::sim::EnvGet("VXFAULT_PIN_GET_INFO").value_or("");
    if (how == "crash") {
        __builtin_trap();
    }
    if (how == "hang") {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(1));
        }
    }
    return 1;
}

}  // namespace

VXSIM_EXPORT std::uint32_t SlotGetFunctionList(pellox::SlotFunctionList* list) {
    if (list == nullptr || list->u4Size < pellox::kSlotFunctionListSize) {
        return 1;
    }
    list->pfn = {};
    list->pfn[pellox::SLOT_LIB_INITIALIZE] = reinterpret_cast<void (*)()>(&LibInitialize);
    list->pfn[pellox::SLOT_SLOT_ENUMERATE] = reinterpret_cast<void (*)()>(&SlotEnumerate);
    list->pfn[pellox::SLOT_TOKEN_GET_INFO] = reinterpret_cast<void (*)()>(&TokenGetInfo);
    list->pfn[pellox::SLOT_PIN_GET_INFO] = reinterpret_cast<void (*)()>(&PinGetInfo);
    return 0;
}
