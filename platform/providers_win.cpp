#include <windows.h>
// After windows.h, whose types it uses.
#include <wincrypt.h>

#include "platform/providers.h"

namespace pellox::platform {

namespace {

static_assert(ERROR_NO_MORE_ITEMS == kProviderListEnd);
static_assert(sizeof(WCHAR) == sizeof(char16_t));

bool Enumerate(std::uint32_t index, std::uint32_t* pType, char16_t* name, std::uint32_t* pcbName) {
    DWORD type = 0;
    DWORD cb = *pcbName;
    // A failure that sets no code of its own (Wine's, for a provider without a Type value)
    // must not pass on a code left by an earlier, unrelated call.
    SetLastError(ERROR_SUCCESS);
    const BOOL ok =
        CryptEnumProvidersW(index, nullptr, 0, &type, reinterpret_cast<LPWSTR>(name), &cb);
    *pType = type;
    *pcbName = cb;
    return ok != FALSE;
}

std::uint32_t LastError() {
    return GetLastError();
}

void* AllocZeroed(std::size_t size) {
    return LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, size);
}

void Release(void* block) {
    if (block != nullptr) {
        LocalFree(block);
    }
}

// A 64-bit program reads the 64-bit view of the registry, a 32-bit one the 32-bit view.
constexpr const char* kLocation =
    sizeof(void*) == 8
        ? "the 64-bit registry view, HKLM\\SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider"
        : "the 32-bit registry view, HKLM\\SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider";

constexpr ProviderRegistry kSystem{Enumerate, LastError, AllocZeroed, Release, kLocation};

}  // namespace

const ProviderRegistry& SystemProviderRegistry() {
    return kSystem;
}

}  // namespace pellox::platform
