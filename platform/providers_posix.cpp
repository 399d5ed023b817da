#include <cstdlib>

#include "platform/providers.h"

namespace pellox::platform {

namespace {

// No provider registry exists here: every index lies past the end of the list.
bool Enumerate(std::uint32_t, std::uint32_t*, char16_t*, std::uint32_t*) {
    return false;
}

std::uint32_t LastError() {
    return kProviderListEnd;
}

void* AllocZeroed(std::size_t size) {
    return std::calloc(size == 0 ? 1 : size, 1);
}

void Release(void* block) {
    std::free(block);
}

constexpr ProviderRegistry kSystem{Enumerate, LastError, AllocZeroed, Release, nullptr};

}  // namespace

const ProviderRegistry& SystemProviderRegistry() {
    return kSystem;
}

}  // namespace pellox::platform
