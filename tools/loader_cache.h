// The Linux loader's cache (/etc/ld.so.cache, written by ldconfig): which files it names for
// a library's file name. Parses bytes only, so a test can hand it a cache of its own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keyassist {

// The flags of a cache entry for a 64-bit x86-64 library of the C library's kind: the ones
// the loader of an x86-64 program takes.
inline constexpr std::uint32_t kCacheX8664Libc6 = 0x0303;

struct CacheEntry {
    std::uint32_t flags = 0;
    std::string name;  // the library's file name ("libfoo.so.1")
    std::string path;  // the file the loader opens for it
};

// ReadLoaderCache reads the entries of a cache in glibc's format ("glibc-ld.so.cache1.1", on
// its own or after the old "ld.so-1.7.0" table). Entries whose texts lie outside the bytes, or
// run to their end without a zero byte, are left out; bytes in neither format give none.
std::vector<CacheEntry> ReadLoaderCache(std::span<const std::uint8_t> bytes);

// CachedPaths: the paths the cache names for name with flags, in the cache's order (the
// loader takes the first).
std::vector<std::string> CachedPaths(const std::vector<CacheEntry>& entries, std::string_view name,
                                     std::uint32_t flags);

}  // namespace keyassist
