// The search of the provider registry for the bank's cryptographic service provider, shared by
// GetCSPName and keyassist's report.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/result.h"
#include "platform/providers.h"

namespace pellox {

// The bank's provider name: 30 characters, as 8-bit text for callers and as 16-bit text for
// the comparison with the registry's names.
inline constexpr char kProviderName[] = "Tarnwivel eBank CSP for Pellox";
inline constexpr char16_t kProviderNameWide[] = u"Tarnwivel eBank CSP for Pellox";
inline constexpr std::uint32_t kProviderNameLength = 30;
// What GetCSPName writes: the name and its terminating zero byte.
inline constexpr std::uint32_t kProviderNameSize = kProviderNameLength + 1;
static_assert(sizeof kProviderName == kProviderNameSize);
static_assert(sizeof kProviderNameWide / sizeof(char16_t) == kProviderNameSize);

// Provider indices 0 to kMaxProviderIndices - 1 are read, no more.
inline constexpr std::uint32_t kMaxProviderIndices = 1000;

// ProviderNameMatches: the name has at least 30 characters and its first 30 are the bank's
// provider name (further characters do not matter).
bool ProviderNameMatches(std::u16string_view name);

struct ProviderWalk {
    // 0 when the walk ran to the end of the list or to index 999, or was stopped; otherwise
    // the system's error code of a failed call, or -1 when a name buffer could not be
    // allocated or a failed call left no error code.
    Result result;
    // The visitor asked to stop.
    bool stopped;
};

using ProviderVisit = bool (*)(void* context, std::uint32_t index, std::u16string_view name);

// WalkProviderNames reads the registry's providers from index 0 on, each by a size call
// and a name call into a zero-filled buffer of that size, and hands each name (up to its
// first zero character, never beyond the bytes fetched) to visit, which answers true to stop.
// Each name buffer is released before the next index or the return.
ProviderWalk WalkProviderNames(const platform::ProviderRegistry& registry, ProviderVisit visit,
                               void* context);

template <typename Visit>
ProviderWalk WalkProviders(const platform::ProviderRegistry& registry, Visit& visit) {
    return WalkProviderNames(
        registry,
        [](void* context, std::uint32_t index, std::u16string_view name) {
            return (*static_cast<Visit*>(context))(index, name);
        },
        &visit);
}

}  // namespace pellox
