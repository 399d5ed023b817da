// The key listing exports: GetKeySN and InitializeUSBKey.
#include <cstring>

#include "PelloxAssistDll.h"
#include "assist/slot_lookup.h"
#include "common/bytes.h"
#include "common/text_builder.h"
using namespace pellox;

extern "C" PELLOX_API uint32_t GetKeySN(uint32_t* pLen, char* pOut) {
    if (pLen == nullptr) {
        return ERR_INVALID_ARG;
    }
    // The joined text has no fixed limit: *pLen always tells its true length.
    TextBuilder text;
    bool first = true;
    const Result result = ForEachListedSlot([&](std::uint32_t, const TokenInfo& info) {
        if (!first) {
            text.Append('|');
        }
        first = false;
        const std::string_view serial = TokenSerial(info);
        text.Append(serial.data(), serial.size());
        return false;
    });
    if (result != OK) {
        return result;
    }
    if (!text.ok()) {
        return ERR_NO_MEMORY;
    }
    if (text.size() > UINT32_MAX) {
        return ERR_BUFFER_TOO_SMALL;
    }
    const auto n = static_cast<std::uint32_t>(text.size());
    if (pOut != nullptr) {
        // A short buffer comes back zeroed; the caller learns of it from *pLen.
        MemCopyBounded(pOut, *pLen, text.data(), n);
    }
    *pLen = n;
    return OK;
}

extern "C" PELLOX_API uint32_t InitializeUSBKey(const char* serial) {
    if (serial == nullptr || serial[0] == '\0') {
        return ERR_INVALID_ARG;
    }
    // Only a key that the serial names is ever initialised.
    std::uint32_t slot = 0;
    const Result result = FindNamedKeySlot(serial, &slot);
    if (result != OK) {
        return result;
    }
    auto tokenInitialize = TokenOp<FnTokenInitialize>(SLOT_TOKEN_INITIALIZE);
    if (tokenInitialize == nullptr) {
        return RESULT_TOKEN_UNAVAILABLE;
    }
    TokenInitParams params{};
    return tokenInitialize(slot, &params);
}
