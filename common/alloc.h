// The one place through which the library's decoders and working buffers take heap memory.
// Tests can make a chosen allocation fail to reach every out-of-memory path.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pellox {

// MemAlloc returns size bytes (uninitialised) or null; size 0 is served as 1 byte.
void* MemAlloc(std::size_t size) noexcept;
// MemFree releases a block from MemAlloc; null does nothing.
void MemFree(void* p) noexcept;

// Test seam: after AllocFailAfter(n), the allocations are counted from zero and the one with
// index n fails (and only that one); AllocFailAfter(-1) turns failures off. AllocCount()
// tells how many allocations were attempted since the last AllocFailAfter call.
void AllocFailAfter(long n) noexcept;
std::uint64_t AllocCount() noexcept;

}  // namespace pellox
