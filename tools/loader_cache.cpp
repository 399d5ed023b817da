#include "tools/loader_cache.h"

#include <algorithm>
#include <cstring>

namespace keyassist {

namespace {

constexpr std::string_view kOldMagic = "ld.so-1.7.0";
constexpr std::string_view kNewMagic = "glibc-ld.so.cache1.1";
constexpr std::size_t kOldHeader = 16;  // magic, then the entry count
constexpr std::size_t kOldEntry = 12;   // flags, key, value
constexpr std::size_t kNewHeader = 48;  // magic, count, string length, flags, extension, unused
constexpr std::size_t kNewEntry = 24;   // flags, key, value, OS version, hwcap

std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool StartsWith(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view magic) {
    return at <= bytes.size() && bytes.size() - at >= magic.size() &&
           std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

// TextAt: the zero-terminated text at offset; false when it does not end inside bytes.
bool TextAt(std::span<const std::uint8_t> bytes, std::uint32_t offset, std::string& out) {
    if (offset >= bytes.size()) {
        return false;
    }
    const auto* start = reinterpret_cast<const char*>(bytes.data() + offset);
    const void* end = std::memchr(start, 0, bytes.size() - offset);
    if (end == nullptr) {
        return false;
    }
    out.assign(start, static_cast<const char*>(end));
    return true;
}

}  // namespace

std::vector<CacheEntry> ReadLoaderCache(std::span<const std::uint8_t> bytes) {
    std::vector<CacheEntry> entries;
    std::size_t at = 0;
    if (StartsWith(bytes, 0, kOldMagic)) {
        if (bytes.size() < kOldHeader) {
            return entries;
        }
        // The new table follows the old one, aligned to 8 bytes.
        const std::uint64_t oldEnd = kOldHeader + std::uint64_t{Le32(&bytes[12])} * kOldEntry;
        at = static_cast<std::size_t>(
            std::min<std::uint64_t>((oldEnd + 7) & ~std::uint64_t{7}, bytes.size()));
    }
    if (!StartsWith(bytes, at, kNewMagic) || bytes.size() - at < kNewHeader) {
        return entries;
    }
    const std::uint64_t count = Le32(&bytes[at + 20]);
    const std::size_t first = at + kNewHeader;
    // Offsets of the new format count from the start of its header.
    const std::span<const std::uint8_t> table = bytes.subspan(at);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t offset = first + i * kNewEntry;
        if (offset + kNewEntry > bytes.size()) {
            break;
        }
        const std::uint8_t* entry = &bytes[static_cast<std::size_t>(offset)];
        CacheEntry e;
        e.flags = Le32(entry);
        if (TextAt(table, Le32(entry + 4), e.name) && TextAt(table, Le32(entry + 8), e.path)) {
            entries.push_back(std::move(e));
        }
    }
    return entries;
}

std::vector<std::string> CachedPaths(const std::vector<CacheEntry>& entries, std::string_view name,
                                     std::uint32_t flags) {
    std::vector<std::string> paths;
    for (const CacheEntry& e : entries) {
        if (e.flags == flags && e.name == name) {
            paths.push_back(e.path);
        }
    }
    return paths;
}

}  // namespace keyassist
