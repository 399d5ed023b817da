#include "common/alloc.h"

#include <cstdlib>

namespace pellox {

namespace {
// Unguarded like the rest of the library's process-wide state: one call at a time.
long g_failAt = -1;
std::uint64_t g_count = 0;
}  // namespace

void* MemAlloc(std::size_t size) noexcept {
    const std::uint64_t index = g_count++;
    if (g_failAt >= 0 && index == static_cast<std::uint64_t>(g_failAt)) {
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void MemFree(void* p) noexcept {
    std::free(p);
}

void AllocFailAfter(long n) noexcept {
    g_failAt = n;
    g_count = 0;
}

std::uint64_t AllocCount() noexcept {
    return g_count;
}

}  // namespace pellox
