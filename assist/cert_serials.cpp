// GetKeyCertSN: the serial numbers of the certificates on one key, as upper-case hex joined
// by "|".
#include <array>

#include "PelloxAssistDll.h"
#include "assist/key_certs.h"
#include "assist/slot_lookup.h"
#include "common/bytes.h"
#include "common/text_builder.h"

using namespace pellox;

namespace {

// The largest serial number read (its INTEGER's content bytes).
constexpr std::uint32_t kSerialCapacity = 4096;
// Serial bytes converted per step; the hex text of one step and its zero byte fit in 512.
constexpr std::uint32_t kHexStepBytes = 255;

// AppendHex appends n bytes as upper-case hex text. Serial numbers of any length are written
// in steps through one small buffer, so the text has no limit of its own.
// The buffer starts cleared, and before each step the characters of the last one are
// cleared again, so every conversion starts from an all-zero buffer.
void AppendHex(TextBuilder& text, const std::uint8_t* bytes, std::uint32_t n) {
    std::array<char, 2 * kHexStepBytes + 2> hex{};
    std::uint32_t chars = 0;
    for (std::uint32_t done = 0; done < n;) {
        const std::uint32_t step = n - done < kHexStepBytes ? n - done : kHexStepBytes;
        SecureFill(hex.data(), 0, chars + 1u);
        chars = BytesToHex(bytes + done, step, hex.data());
        text.Append(hex.data(), chars);
        done += step;
    }
}

}  // namespace

extern "C" PELLOX_API uint32_t GetKeyCertSN(const char* serial, uint32_t* pLen, char* pOut) {
    if (serial == nullptr || pLen == nullptr || serial[0] == '\0') {
        return ERR_INVALID_ARG;
    }
    std::uint32_t slot = 0;
    Result result = FindSlotBySerial(serial, &slot);
    if (result != OK) {
        return result;
    }
    ContainerList containers;
    result = ListContainers(slot, &containers);
    if (result != OK) {
        return result;
    }

    // Each serial's text followed by "|"; the text grows on the heap past its inline part.
    TextBuilder text;
    // Cleared before every certificate: the buffer starts all zero, and what the last read
    // wrote into it (at most the capacity) is cleared again.
    std::array<std::uint8_t, kSerialCapacity> serialBytes{};
    std::uint32_t used = 0;
    for (std::uint32_t i = 0; i < containers.count; ++i) {
        for (const std::uint32_t keyType : {kKeyTypeSign, kKeyTypeExchange}) {
            SecureFill(serialBytes.data(), 0, used);
            used = kSerialCapacity;  // until the read says how much it wrote
            std::uint32_t length = kSerialCapacity;
            result = KeyReadCertSerial(containers.ids[i], keyType, serialBytes.data(), &length);
            if (result == TOKEN_NO_CERTIFICATE) {
                used = 0;  // no certificate: nothing was written
                continue;
            }
            if (result != OK) {
                return result;
            }
            used = length;
            AppendHex(text, serialBytes.data(), length);
            if (!text.Append('|')) {
                return ERR_NO_MEMORY;
            }
        }
    }

    if (text.size() == 0) {
        *pLen = 0;
        return OK;
    }
    if (text.size() - 1 > UINT32_MAX) {
        return ERR_BUFFER_TOO_SMALL;
    }
    const auto n = static_cast<std::uint32_t>(text.size() - 1);  // without the last "|"
    if (pOut == nullptr) {
        *pLen = n;
        return OK;
    }
    if (*pLen < n) {
        SecureFill(pOut, 0, *pLen);
        return RESULT_MINUS_1;
    }
    MemCopyChecked(pOut, *pLen, text.data(), n);
    return OK;
}
