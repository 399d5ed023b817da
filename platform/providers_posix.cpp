#include <cstring>

#include "common/alloc.h"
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

// Through the library's allocator, as the Windows side's LocalAlloc stands for it there.
void* AllocZeroed(std::size_t size) {
    void* block = MemAlloc(size);
    if (block != nullptr) {
        std::memset(block, 0, size == 0 ? 1 : size);
    }
    return block;
}

void Release(void* block) {
    MemFree(block);
}

constexpr ProviderRegistry kSystem{Enumerate, LastError, AllocZeroed, Release, nullptr};

}  // namespace

const ProviderRegistry& SystemProviderRegistry() {
    return kSystem;
}

}  // namespace pellox::platform
