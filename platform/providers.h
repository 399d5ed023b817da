// The registry of cryptographic service providers, read by index: a provider's name in
// 16-bit characters, asked for in two calls (its size in bytes, then the name), with the
// system's last error after a failed call and zero-filled name buffers of the system's own.
// On Windows: CryptEnumProvidersW, GetLastError, LocalAlloc and LocalFree. Elsewhere no such
// registry exists, so index 0 is already the end of the list.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pellox::platform {

// The last error of a call asking for an index past the end of the list
// (ERROR_NO_MORE_ITEMS).
inline constexpr std::uint32_t kProviderListEnd = 259;

// The service as a small table of functions, so that tests can put an in-memory registry in
// its place.
struct ProviderRegistry {
    // enumerate asks for the provider at index: with a null name only its size in bytes
    // (terminating zero included) into *pcbName; with a name buffer of *pcbName bytes the
    // name itself, *pcbName then telling the bytes written. *pType receives the provider's
    // type. Answers false on failure; lastError then tells why (kProviderListEnd: no
    // provider at that index or after it; 0: the system gave no reason).
    bool (*enumerate)(std::uint32_t index, std::uint32_t* pType, char16_t* name,
                      std::uint32_t* pcbName);
    std::uint32_t (*lastError)();
    // allocZeroed gives size zero-filled bytes, or null; release frees such a block (null
    // does nothing).
    void* (*allocZeroed)(std::size_t size);
    void (*release)(void* block);
    // Which registry is read, for people ("the 64-bit registry view, HKLM\..."), or null
    // where the system has none.
    const char* location;
};

// The system's own registry.
const ProviderRegistry& SystemProviderRegistry();

// The registry the library reads: the system's, unless a test has put another in its place.
const ProviderRegistry& ProviderRegistryInUse();
// Test seam, internal to the library's static targets (never exported): reads go to
// registry from now on; null restores the system's. A table with an empty slot is refused
// (false) and changes nothing.
bool SetProviderRegistryForTesting(const ProviderRegistry* registry);

}  // namespace pellox::platform
