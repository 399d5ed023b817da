#include "common/alloc.h"

#include <atomic>
#include <cstdlib>

namespace pellox {

namespace {
// Atomic, though the library calls one at a time: the trace module builds its lines through
// here from any thread of its host.
std::atomic<long> g_failAt{-1};
std::atomic<std::uint64_t> g_count{0};
}  // namespace

void* MemAlloc(std::size_t size) noexcept {
    const std::uint64_t index = g_count.fetch_add(1, std::memory_order_relaxed);
    const long failAt = g_failAt.load(std::memory_order_relaxed);
    if (failAt >= 0 && index == static_cast<std::uint64_t>(failAt)) {
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void MemFree(void* p) noexcept {
    std::free(p);
}

void AllocFailAfter(long n) noexcept {
    g_failAt.store(n, std::memory_order_relaxed);
    g_count.store(0, std::memory_order_relaxed);
}

std::uint64_t AllocCount() noexcept {
    return g_count.load(std::memory_order_relaxed);
}

}  // namespace pellox
