// GetCSPName: is the bank's cryptographic service provider registered, and its name.
#include "PelloxAssistDll.h"
#include "assist/provider_search.h"
#include "common/bytes.h"

using namespace pellox;

extern "C" PELLOX_API uint32_t GetCSPName(uint32_t* pLen, char* pOut) {
    if (pLen == nullptr) {
        return ERR_INVALID_ARG;
    }
    if (pOut == nullptr) {
        *pLen = kProviderNameSize;
        return OK;
    }
    const std::uint32_t cap = *pLen;
    bool written = false;
    bool tooSmall = false;
    auto visit = [&](std::uint32_t, std::u16string_view name) {
        if (!ProviderNameMatches(name)) {
            return false;
        }
        if (cap > kProviderNameLength) {
            MemCopyBounded(pOut, cap, kProviderName, kProviderNameSize);
            written = true;
            return true;
        }
        // Too small a buffer: nothing is written, and the search goes on to its end.
        tooSmall = true;
        return false;
    };
    const ProviderWalk walk = WalkProviders(platform::ProviderRegistryInUse(), visit);
    if (walk.result != OK) {
        return walk.result;
    }
    if (written) {
        return OK;
    }
    return tooSmall ? RESULT_MINUS_1 : OK;
}
