// Records exchanged with the token library and its table of operations. The layouts are the
// token library's; sizes and the offsets the library reads are fixed below.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "Source/PublicKeyBlob.h"

namespace pellox {

// TokenInfo: 588 bytes, filled by TokenGetInfo. Only szSerialNumber is read.
struct TokenInfo {
    std::array<std::uint8_t, 44> u1Reserved0;
    std::array<char, 64> szSerialNumber;  // zero-terminated inside the record
    std::array<std::uint8_t, 480> u1Reserved1;
};
static_assert(sizeof(TokenInfo) == 588);
static_assert(offsetof(TokenInfo, szSerialNumber) == 44);

// TokenSerial views the serial number of a TokenInfo. The token library ends the text inside
// the record, though not necessarily inside szSerialNumber; the view never reaches past the
// record's last byte, even when no terminating zero byte is found.
inline std::string_view TokenSerial(const TokenInfo& info) {
    constexpr std::size_t kMax = sizeof(TokenInfo) - offsetof(TokenInfo, szSerialNumber);
    const char* text = reinterpret_cast<const char*>(&info) + offsetof(TokenInfo, szSerialNumber);
    const void* end = std::memchr(text, 0, kMax);
    return {text,
            end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - text) : kMax};
}

// ContainerInfo: 132 bytes, filled by ContainerGetInfo. Only the low three bits of the two
// key-state words count.
struct ContainerInfo {
    std::array<std::uint8_t, 76> u1Reserved0;
    std::uint32_t u4KeyState2;  // key type 2
    std::array<std::uint8_t, 24> u1Reserved1;
    std::uint32_t u4KeyState1;  // key type 1
    std::array<std::uint8_t, 24> u1Reserved2;
};
static_assert(sizeof(ContainerInfo) == 132);
static_assert(offsetof(ContainerInfo, u4KeyState2) == 76);
static_assert(offsetof(ContainerInfo, u4KeyState1) == 104);

// TokenInitParams: 392 bytes, always passed all zero.
struct TokenInitParams {
    std::array<std::uint8_t, 392> u1Data;
};
static_assert(sizeof(TokenInitParams) == 392);

// Operations of the table, by slot. Every operation returns a 32-bit result, 0 for success.
using FnLibInitialize = std::uint32_t (*)();
using FnSlotEnumerate = std::uint32_t (*)(std::uint32_t flags, std::uint32_t* slots,
                                          std::uint32_t* count);
using FnTokenInitialize = std::uint32_t (*)(std::uint32_t slot, TokenInitParams* params);
using FnTokenGetInfo = std::uint32_t (*)(std::uint32_t slot, TokenInfo* info);
using FnContainerEnumerate = std::uint32_t (*)(std::uint32_t slot, std::uint32_t* containers,
                                               std::uint32_t* count);
using FnCertificateRead = std::uint32_t (*)(std::uint32_t container, std::uint32_t keyType,
                                            std::uint8_t* buffer, std::uint32_t* length);
using FnContainerGetInfo = std::uint32_t (*)(std::uint32_t container, ContainerInfo* info);
using FnPinChange = std::uint32_t (*)(std::uint32_t slot, std::uint32_t pinType, const char* oldPin,
                                      std::uint32_t oldLen, const char* newPin,
                                      std::uint32_t newLen);
using FnPinGetInfo = std::uint32_t (*)(std::uint32_t slotOrHandle, std::uint32_t pinType,
                                       std::uint32_t* maxTries, std::uint32_t* triesLeft,
                                       std::uint32_t* pinFlag);
using FnApplicationOpen = std::uint32_t (*)(std::uint32_t slot, const char* name,
                                            std::uint32_t* handle);
using FnApplicationClose = std::uint32_t (*)(std::uint32_t handle);
using FnPublicKeyExport = std::uint32_t (*)(std::uint32_t container, std::uint32_t keyType,
                                            PublicKeyBlob* blob);

// The slots the library uses, one row each, the one list of them: slot number, enumerator,
// operation name, function type, and the exports that call it. The enumerators, the table
// below, the call trace's wrappers and keyassist doctor's check are all made from it.
#define PELLOX_USED_SLOTS(X)                                                                 \
    X(0, SLOT_LIB_INITIALIZE, LibInitialize, FnLibInitialize,                                \
      "every export that uses the token library")                                            \
    X(2, SLOT_SLOT_ENUMERATE, SlotEnumerate, FnSlotEnumerate, kListingExports)               \
    X(5, SLOT_TOKEN_INITIALIZE, TokenInitialize, FnTokenInitialize, "InitializeUSBKey")      \
    X(7, SLOT_TOKEN_GET_INFO, TokenGetInfo, FnTokenGetInfo, kListingExports)                 \
    X(22, SLOT_CONTAINER_ENUMERATE, ContainerEnumerate, FnContainerEnumerate,                \
      "GetKeyCertSN, GetKeyStatusInfo")                                                      \
    X(25, SLOT_CERTIFICATE_READ, CertificateRead, FnCertificateRead,                         \
      "GetKeyCertSN, GetKeyStatusInfo")                                                      \
    X(26, SLOT_CONTAINER_GET_INFO, ContainerGetInfo, FnContainerGetInfo, "GetKeyStatusInfo") \
    X(36, SLOT_PIN_CHANGE, PinChange, FnPinChange, "ChangePIN")                              \
    X(80, SLOT_PIN_GET_INFO, PinGetInfo, FnPinGetInfo, "GetKeyStatusInfo, ChangePIN")        \
    X(103, SLOT_APPLICATION_OPEN, ApplicationOpen, FnApplicationOpen, "ChangePIN")           \
    X(104, SLOT_APPLICATION_CLOSE, ApplicationClose, FnApplicationClose, "ChangePIN")        \
    X(125, SLOT_PUBLIC_KEY_EXPORT, PublicKeyExport, FnPublicKeyExport, "GetKeyStatusInfo")

// The exports that list the slots and read each one's TokenInfo first.
inline constexpr const char* kListingExports =
    "GetKeySN, InitializeUSBKey, GetKeyCertSN, GetKeyStatusInfo, ChangePIN";

// Slot numbers of the operations the library uses.
enum TokenSlot : std::size_t {
#define PELLOX_SLOT_ENUMERATOR(index, slot, name, fn, usedBy) slot = index,
    PELLOX_USED_SLOTS(PELLOX_SLOT_ENUMERATOR)
#undef PELLOX_SLOT_ENUMERATOR
};

// One used slot: its number, its operation's name and the exports that call it.
struct UsedSlot {
    TokenSlot slot;
    const char* operation;
    const char* usedBy;
};

inline constexpr UsedSlot kUsedSlots[] = {
#define PELLOX_SLOT_ROW(index, slot, name, fn, usedBy) {slot, #name, usedBy},
    PELLOX_USED_SLOTS(PELLOX_SLOT_ROW)
#undef PELLOX_SLOT_ROW
};

// SlotFunction<slot>::type: the function type of a used slot's operation.
template <TokenSlot slot>
struct SlotFunction;
#define PELLOX_SLOT_TYPE(index, slot, name, fn, usedBy) \
    template <>                                         \
    struct SlotFunction<slot> {                         \
        using type = fn;                                \
    };
PELLOX_USED_SLOTS(PELLOX_SLOT_TYPE)
#undef PELLOX_SLOT_TYPE

inline constexpr std::size_t kSlotCount = 145;
inline constexpr std::uint32_t kSlotFunctionListSize = 1168;
static_assert([] {
    for (const UsedSlot& used : kUsedSlots) {
        if (used.slot >= kSlotCount) {
            return false;
        }
    }
    return true;
}());

// SlotFunctionList: size word, a second word, then 145 operation pointers; slot k lies at
// offset 8 + 8k. The pointers are stored untyped and cast to the slot's type when called.
struct SlotFunctionList {
    std::uint32_t u4Size;
    std::uint32_t u4Reserved;
    std::array<void (*)(), kSlotCount> pfn;
};
static_assert(sizeof(void (*)()) == 8, "the token library's table is laid out for 64-bit code");
static_assert(sizeof(SlotFunctionList) == kSlotFunctionListSize);
static_assert(offsetof(SlotFunctionList, pfn) == 8);

// The token library's one entry, "SlotGetFunctionList".
using FnSlotGetFunctionList = std::uint32_t (*)(SlotFunctionList* list);

inline constexpr std::uint32_t kPinTypeUser = 1;
inline constexpr std::uint32_t kSlotEnumerateFlags = 1;
inline constexpr const char* kTokenApplicationName = "WenloAppNetBankV2";

}  // namespace pellox
