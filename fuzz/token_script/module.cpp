// A token library whose every answer comes from a script of bytes (fuzz/token_script/script.h):
// result codes, counts up to and past the caller's capacity, the two-call certificate reads
// with lengths that disagree either way, serial texts with and without their zero byte,
// public-key records, PIN counts and flags, and (for a scripted load) the table's empty slots
// and the start-up results. It never writes past a capacity it was given: the library under
// test must cope with everything else.
#include <array>
#include <cstdlib>
#include <cstring>

#include "common/result.h"
#include "fuzz/token_script/script.h"
#include "token/records.h"

using namespace pellox;

namespace {

struct Script {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
    std::uint32_t flags = 0;
};
Script g_script;
vxfuzz::CallLog g_log{};
std::array<bool, vxfuzz::kTableSlots> g_present{};

std::uint8_t Byte() {
    return g_script.at < g_script.size ? g_script.data[g_script.at++] : 0;
}
std::uint32_t U16() {
    const std::uint32_t lo = Byte();
    return lo | (std::uint32_t{Byte()} << 8);
}
std::uint32_t U32() {
    const std::uint32_t lo = U16();
    return lo | (U16() << 16);
}

// Codes a token library answers with; most script bytes mean success.
constexpr std::array<std::uint32_t, 24> kCodes = {
    TOKEN_NO_CERTIFICATE,
    TOKEN_PIN_INCORRECT,
    TOKEN_PIN_INVALID,
    TOKEN_PIN_LOCKED,
    1,
    2,
    0x80000000u,
    0xFFFFFFFFu,
    0xFFFFFFF5u,
    0xFFFFFFFBu,
    0xFFFFFFFDu,
    ERR_NO_MEMORY,
    ERR_BAD_DATA,
    ERR_BUFFER_TOO_SMALL,
    ERR_KEY_NOT_FOUND,
    ERR_INVALID_ARG,
    RESULT_PIN_POLICY,
    RESULT_PIN_LOCKED,
    RESULT_PIN_INVALID,
    RESULT_PIN_INCORRECT,
    3,
    4,
    5,
    0xE0603000u,
};

std::uint32_t Answer(std::uint32_t code) {
    if (code != 0 && g_log.u4CodeCount < vxfuzz::kMaxCodes) {
        g_log.u4Codes[g_log.u4CodeCount++] = code;
    }
    return code;
}

std::uint32_t Code() {
    const std::uint8_t s = Byte();
    if (s < 0xC0) {
        return Answer(0);
    }
    const std::size_t i = s - 0xC0u;
    return Answer(i < kCodes.size() ? kCodes[i] : U32());
}

// A count for a listing of capacity cap; *written tells whether the count is written back.
std::uint32_t Count(std::uint32_t cap, bool* written) {
    const std::uint8_t c = Byte();
    *written = true;
    if (c < 0xF0) {
        return c & 0x0Fu;
    }
    switch (c) {
        case 0xF0:
            return cap;
        case 0xF1:
            return cap + 1;
        case 0xF2:
            return cap == 0 ? 0 : cap - 1;
        case 0xF3:
            return 0xFFFFFFFFu;
        case 0xF4:
            return U16();
        default:
            *written = false;
            return cap;
    }
}

void Called(TokenSlot slot) {
    ++g_log.u4Calls[slot];
}

// The list operations: ids from a base, count per the script; capacity as the caller gave.
std::uint32_t List(std::uint32_t* ids, std::uint32_t* count, std::uint32_t* logged) {
    const std::uint32_t rc = Code();
    const std::uint32_t cap = count != nullptr ? *count : 0;
    bool writeCount = false;
    const std::uint32_t n = Count(cap, &writeCount);
    const std::uint32_t base = Byte();
    if (ids != nullptr) {
        for (std::uint32_t i = 0; i < n && i < cap; ++i) {
            ids[i] = base + i;
        }
    }
    if (count != nullptr && writeCount) {
        *count = n;
    }
    *logged = count != nullptr ? *count : 0;
    return rc;
}

std::uint32_t LibInitialize() {
    Called(SLOT_LIB_INITIALIZE);
    return (g_script.flags & vxfuzz::kScriptedLoad) != 0 ? Code() : 0;
}

std::uint32_t SlotEnumerate(std::uint32_t, std::uint32_t* slots, std::uint32_t* count) {
    Called(SLOT_SLOT_ENUMERATE);
    std::uint32_t logged = 0;
    return List(slots, count, &logged);
}

std::uint32_t TokenInitialize(std::uint32_t slot, TokenInitParams* params) {
    Called(SLOT_TOKEN_INITIALIZE);
    g_log.u4InitSlot = slot;
    g_log.u4InitParamsNonZero = 0;
    if (params != nullptr) {
        for (const std::uint8_t b : params->u1Data) {
            g_log.u4InitParamsNonZero |= b != 0 ? 1u : 0u;
        }
    }
    g_log.u4InitResult = Code();
    return g_log.u4InitResult;
}

// The record: reserved bytes filled, then the serial text from the script, with or without a
// zero byte after it (without one the rest of the record is filled with non-zero bytes, so the
// text runs to the record's end).
std::uint32_t TokenGetInfo(std::uint32_t slot, TokenInfo* info) {
    Called(SLOT_TOKEN_GET_INFO);
    const std::uint32_t rc = Code();
    vxfuzz::SerialAnswer answer{};
    answer.u4Slot = slot;
    answer.u4Result = rc;
    if (rc == 0 && info != nullptr) {
        std::array<char, vxfuzz::kSerialArea> area{};
        const std::uint8_t l = Byte();
        std::uint32_t n = 0;
        bool terminated = true;
        if (l < 0xE0) {
            for (; n < l; ++n) {
                area[n] = static_cast<char>(Byte());
            }
            terminated = (Byte() & 1) == 0;
        } else {
            terminated = false;
        }
        for (std::uint32_t i = n; i < area.size(); ++i) {
            area[i] = terminated && i == n ? '\0' : static_cast<char>('J' + (i % 7));
        }
        std::memset(info, 0xEE, sizeof *info);
        std::memcpy(info->szSerialNumber.data(), area.data(), area.size());
        const void* zero = std::memchr(area.data(), 0, area.size());
        answer.u4Length =
            zero != nullptr
                ? static_cast<std::uint32_t>(static_cast<const char*>(zero) - area.data())
                : vxfuzz::kSerialArea;
        std::memcpy(answer.text, area.data(), answer.u4Length);
    }
    if (g_log.u4SerialCount < vxfuzz::kMaxSerials) {
        g_log.serials[g_log.u4SerialCount++] = answer;
    }
    return rc;
}

std::uint32_t ContainerEnumerate(std::uint32_t slot, std::uint32_t* containers,
                                 std::uint32_t* count) {
    if (g_log.u4Calls[SLOT_CONTAINER_ENUMERATE] == 0) {
        g_log.u4ContainerSlot = slot;
    }
    Called(SLOT_CONTAINER_ENUMERATE);
    g_log.u4ContainerResult = List(containers, count, &g_log.u4ContainerCount);
    return g_log.u4ContainerResult;
}

// The certificate of the last length query, kept for the read that follows it.
constexpr std::uint32_t kMaxReported = 1u << 20;
std::array<std::uint8_t, 65536> g_cert{};
std::uint32_t g_certSize = 0;

std::uint32_t CertificateRead(std::uint32_t, std::uint32_t, std::uint8_t* buffer,
                              std::uint32_t* length) {
    Called(SLOT_CERTIFICATE_READ);
    const std::uint32_t rc = Code();
    if (length == nullptr) {
        return rc;
    }
    if (buffer == nullptr) {
        // The length query: a certificate from the script (or the last one again), and a
        // length that may be its own or not.
        if (Byte() < 0x80) {
            g_certSize = U16();
            for (std::uint32_t i = 0; i < g_certSize; ++i) {
                g_cert[i] = Byte();
            }
        }
        const std::uint8_t m = Byte();
        std::uint32_t reported = g_certSize;
        if (m >= 0xF0) {
            reported = U16() * 16u;
        } else if (m >= 0xE0) {
            reported = 0;
        } else if (m >= 0xC0) {
            const std::uint32_t d = Byte();
            reported = reported > d ? reported - d : 0;
        } else if (m >= 0xA0) {
            reported += Byte();
        }
        *length = reported < kMaxReported ? reported : kMaxReported;
        return rc;
    }
    // The read: honest, overstated, understated, nothing written, or the length left alone.
    const std::uint32_t cap = *length;
    const std::uint32_t n = g_certSize < cap ? g_certSize : cap;
    const std::uint8_t m = Byte();
    if (m < 0xE0) {
        std::memcpy(buffer, g_cert.data(), n);
    }
    if (m < 0xA0) {
        *length = n;
    } else if (m < 0xC0) {
        *length = cap + Byte();
    } else if (m < 0xE0) {
        const std::uint32_t d = Byte();
        *length = n > d ? n - d : 0;
    } else if (m < 0xF0) {
        *length = 0;
    }
    if (rc == 0) {
        ++g_log.u4CertsRead;
    }
    return rc;
}

std::uint32_t ContainerGetInfo(std::uint32_t, ContainerInfo* info) {
    Called(SLOT_CONTAINER_GET_INFO);
    const std::uint32_t rc = Code();
    if (rc == 0 && info != nullptr) {
        std::memset(info, 0xEE, sizeof *info);
        const std::uint8_t s = Byte();
        const std::uint32_t high = Byte() & 0xF8u;
        info->u4KeyState1 = (s & 0x0Fu) | (high << 24);
        info->u4KeyState2 = (s >> 4u) | (high << 16);
    }
    return rc;
}

std::uint32_t PinChange(std::uint32_t slot, std::uint32_t pinType, const char* oldPin,
                        std::uint32_t oldLen, const char* newPin, std::uint32_t newLen) {
    Called(SLOT_PIN_CHANGE);
    g_log.u4PinChangeSlot = slot;
    g_log.u4PinType = pinType;
    g_log.u4OldLen = oldLen;
    g_log.u4NewLen = newLen;
    if (oldPin != nullptr) {
        std::memcpy(g_log.oldPin, oldPin, oldLen < vxfuzz::kMaxPin ? oldLen : vxfuzz::kMaxPin);
    }
    if (newPin != nullptr) {
        std::memcpy(g_log.newPin, newPin, newLen < vxfuzz::kMaxPin ? newLen : vxfuzz::kMaxPin);
    }
    g_log.u4PinChangeResult = Code();
    return g_log.u4PinChangeResult;
}

// Writes any of the three values (where the caller gave room), on success or not.
std::uint32_t PinGetInfo(std::uint32_t slotOrHandle, std::uint32_t, std::uint32_t* maxTries,
                         std::uint32_t* triesLeft, std::uint32_t* pinFlag) {
    if (g_log.u4Calls[SLOT_PIN_GET_INFO] == 0) {
        g_log.u4PinInfoFirstSlot = slotOrHandle;
    }
    Called(SLOT_PIN_GET_INFO);
    const std::uint32_t rc = Code();
    const std::uint8_t w = Byte();
    const std::uint32_t tries = Byte();
    const std::uint8_t f = Byte();
    const std::uint32_t flag = f < 0xF0 ? f % 3u : U32();
    g_log.u4PinInfoResult = rc;
    g_log.u4TriesWritten = 0;
    g_log.u4FlagWritten = 0;
    if (maxTries != nullptr && (w & 1) == 0) {
        *maxTries = 10;
    }
    if (triesLeft != nullptr && (w & 2) == 0) {
        *triesLeft = tries;
        g_log.u4TriesWritten = 1;
        g_log.u4Tries = tries;
    }
    if (pinFlag != nullptr && (w & 4) == 0) {
        *pinFlag = flag;
        g_log.u4FlagWritten = 1;
        g_log.u4Flag = flag;
    }
    return rc;
}

std::uint32_t ApplicationOpen(std::uint32_t, const char*, std::uint32_t* handle) {
    Called(SLOT_APPLICATION_OPEN);
    const std::uint32_t rc = Code();
    const std::uint8_t w = Byte();
    if (handle != nullptr) {
        g_log.u4HandleIn = *handle;
        if ((w & 1) == 0) {
            *handle = 100u + (w >> 1);
        }
    }
    if (g_log.u4OpenCount < vxfuzz::kMaxHandles) {
        g_log.u4Opened[g_log.u4OpenCount] = handle != nullptr ? *handle : 0xFFFFFFFFu;
    }
    ++g_log.u4OpenCount;
    return rc;
}

std::uint32_t ApplicationClose(std::uint32_t handle) {
    Called(SLOT_APPLICATION_CLOSE);
    if (g_log.u4CloseCount < vxfuzz::kMaxHandles) {
        g_log.u4Closed[g_log.u4CloseCount] = handle;
    }
    ++g_log.u4CloseCount;
    return Code();
}

// The key pair's public key: algorithm, length and number bytes from the script.
std::uint32_t PublicKeyExport(std::uint32_t, std::uint32_t, PublicKeyBlob* blob) {
    Called(SLOT_PUBLIC_KEY_EXPORT);
    const std::uint32_t rc = Code();
    if (rc != 0 || blob == nullptr) {
        return rc;
    }
    std::memset(blob, 0, sizeof *blob);
    const std::uint8_t a = Byte();
    switch (a & 3u) {
        case 0:
            blob->u4Algorithm = 1;  // RSA
            break;
        case 1:
            blob->u4Algorithm = 2;  // SM2
            break;
        case 2:
            blob->u4Algorithm = U32();
            break;
        default:
            blob->u4Algorithm = 0;
            break;
    }
    blob->u4KeyLength = U16();
    // The number bytes go from offset 8 on: exponent length, exponent and modulus for RSA;
    // X then Y for SM2 and curves.
    auto* bytes = reinterpret_cast<std::uint8_t*>(blob) + 8;
    const std::uint32_t n = U16();
    const std::uint32_t room = sizeof *blob - 8;
    for (std::uint32_t i = 0; i < n && i < room; ++i) {
        bytes[i] = Byte();
    }
    return rc;
}

// The slots this module can fill, in the order of the empty-slot mask's bits.
struct Operation {
    TokenSlot slot;
    void (*fn)();
};
const std::array<Operation, 12> kOperations = {{
    {SLOT_LIB_INITIALIZE, reinterpret_cast<void (*)()>(&LibInitialize)},
    {SLOT_SLOT_ENUMERATE, reinterpret_cast<void (*)()>(&SlotEnumerate)},
    {SLOT_TOKEN_INITIALIZE, reinterpret_cast<void (*)()>(&TokenInitialize)},
    {SLOT_TOKEN_GET_INFO, reinterpret_cast<void (*)()>(&TokenGetInfo)},
    {SLOT_CONTAINER_ENUMERATE, reinterpret_cast<void (*)()>(&ContainerEnumerate)},
    {SLOT_CERTIFICATE_READ, reinterpret_cast<void (*)()>(&CertificateRead)},
    {SLOT_CONTAINER_GET_INFO, reinterpret_cast<void (*)()>(&ContainerGetInfo)},
    {SLOT_PIN_CHANGE, reinterpret_cast<void (*)()>(&PinChange)},
    {SLOT_PIN_GET_INFO, reinterpret_cast<void (*)()>(&PinGetInfo)},
    {SLOT_APPLICATION_OPEN, reinterpret_cast<void (*)()>(&ApplicationOpen)},
    {SLOT_APPLICATION_CLOSE, reinterpret_cast<void (*)()>(&ApplicationClose)},
    {SLOT_PUBLIC_KEY_EXPORT, reinterpret_cast<void (*)()>(&PublicKeyExport)},
}};

void CopyPresent() {
    for (std::size_t i = 0; i < g_present.size(); ++i) {
        g_log.u1Present[i] = g_present[i] ? 1 : 0;
    }
}

}  // namespace

// The table: every operation unless a scripted load leaves some empty.
VXSIM_EXPORT std::uint32_t SlotGetFunctionList(SlotFunctionList* list) {
    if (list == nullptr) {
        return 1;
    }
    if (list->u4Size != kSlotFunctionListSize) {
        g_log.u4BadTableSize = 1;
    }
    std::uint32_t rc = 0;
    std::uint32_t mask = 0;
    if ((g_script.flags & vxfuzz::kScriptedLoad) != 0) {
        rc = Code();
        mask = U16();
    }
    list->pfn.fill(nullptr);
    g_present.fill(false);
    for (std::size_t i = 0; i < kOperations.size(); ++i) {
        if ((mask & (1u << i)) == 0) {
            list->pfn[kOperations[i].slot] = kOperations[i].fn;
            g_present[kOperations[i].slot] = true;
        }
    }
    CopyPresent();
    return rc;
}

VXFUZZ_API void VxFuzzBegin(const std::uint8_t* data, std::size_t size, std::uint32_t flags) {
    VxFuzzEnd();
    if (size != 0) {
        g_script.data = static_cast<std::uint8_t*>(std::malloc(size));
        if (g_script.data != nullptr) {
            std::memcpy(g_script.data, data, size);
            g_script.size = size;
        }
    }
    g_script.flags = flags;
    g_certSize = 0;
    VxFuzzMark();
}

VXFUZZ_API std::uint8_t VxFuzzTake() {
    return Byte();
}

VXFUZZ_API std::size_t VxFuzzRemaining() {
    return g_script.size - g_script.at;
}

VXFUZZ_API void VxFuzzMark() {
    g_log = vxfuzz::CallLog{};
    CopyPresent();
}

VXFUZZ_API const vxfuzz::CallLog* VxFuzzLog() {
    return &g_log;
}

VXFUZZ_API void VxFuzzEnd() {
    std::free(g_script.data);
    g_script = Script{};
}
