// The loader's cache read from bytes built here in glibc's format: the entries it names, the
// old table before the new one, and caches cut short or pointing outside themselves.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/loader_cache.h"

namespace keyassist {
namespace {

struct Entry {
    std::uint32_t flags;
    std::string name;
    std::string path;
};

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

// NewCache: a "glibc-ld.so.cache1.1" table (texts after the entries, offsets from its
// header), after an old "ld.so-1.7.0" table of oldEntries entries when oldEntries >= 0.
std::vector<std::uint8_t> NewCache(const std::vector<Entry>& entries, int oldEntries = -1) {
    std::vector<std::uint8_t> out;
    if (oldEntries >= 0) {
        const std::string magic = "ld.so-1.7.0";
        out.assign(magic.begin(), magic.end());
        out.push_back(0);
        Put32(out, static_cast<std::uint32_t>(oldEntries));
        out.resize(out.size() + 12u * static_cast<std::size_t>(oldEntries));
        out.resize((out.size() + 7) & ~std::size_t{7});
    }
    const std::size_t base = out.size();
    const std::string magic = "glibc-ld.so.cache1.1";
    out.insert(out.end(), magic.begin(), magic.end());
    Put32(out, static_cast<std::uint32_t>(entries.size()));
    out.resize(base + 48);
    std::string texts;
    const std::size_t textsAt = 48 + 24 * entries.size();
    for (const Entry& e : entries) {
        Put32(out, e.flags);
        Put32(out, static_cast<std::uint32_t>(textsAt + texts.size()));
        texts += e.name + '\0';
        Put32(out, static_cast<std::uint32_t>(textsAt + texts.size()));
        texts += e.path + '\0';
        out.resize(out.size() + 12);  // OS version, hwcap
    }
    out.insert(out.end(), texts.begin(), texts.end());
    return out;
}

const std::vector<Entry> kEntries = {
    {0x0303, "libz.so.1", "/lib/x86_64-linux-gnu/libz.so.1"},
    {0x0003, "libVxPelloxEBankCspV2.so", "/usr/lib32/libVxPelloxEBankCspV2.so"},
    {0x0303, "libVxPelloxEBankCspV2.so", "/usr/local/lib/libVxPelloxEBankCspV2.so"},
    {0x0303, "libVxPelloxEBankCspV2.so", "/opt/other/libVxPelloxEBankCspV2.so"},
};

TEST(LoaderCache, NamesTheFilesOfALibraryInOrderForTheMachine) {
    for (const int oldEntries : {-1, 0, 3}) {
        SCOPED_TRACE(oldEntries);
        const std::vector<CacheEntry> read = ReadLoaderCache(NewCache(kEntries, oldEntries));
        ASSERT_EQ(read.size(), kEntries.size());
        EXPECT_EQ(read[1].flags, 0x0003u);
        EXPECT_EQ(read[3].path, "/opt/other/libVxPelloxEBankCspV2.so");
        EXPECT_EQ(CachedPaths(read, "libVxPelloxEBankCspV2.so", kCacheX8664Libc6),
                  (std::vector<std::string>{"/usr/local/lib/libVxPelloxEBankCspV2.so",
                                            "/opt/other/libVxPelloxEBankCspV2.so"}));
        EXPECT_TRUE(CachedPaths(read, "libVxPelloxEBankCspV2", kCacheX8664Libc6).empty());
    }
}

TEST(LoaderCache, BytesCutShortOrPointingOutsideGiveOnlyWhatTheyHold) {
    const std::vector<std::uint8_t> whole = NewCache(kEntries);
    // Every prefix, each in a buffer of its own size: nothing is read beyond it, and an entry
    // is given only with both its texts whole.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        const std::vector<std::uint8_t> prefix(whole.begin(), whole.begin() + n);
        const std::vector<CacheEntry> read = ReadLoaderCache(prefix);
        ASSERT_LE(read.size(), kEntries.size()) << n;
        for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].path, kEntries[i].path) << n;
        }
    }
    EXPECT_EQ(ReadLoaderCache(std::vector<std::uint8_t>(whole.begin(), whole.end() - 1)).size(),
              kEntries.size() - 1);
    // A count far beyond the entries, texts outside the bytes, another format.
    std::vector<std::uint8_t> bad = whole;
    bad[20] = 0xFF;
    bad[21] = 0xFF;
    bad[22] = 0xFF;
    bad[23] = 0xFF;
    EXPECT_EQ(ReadLoaderCache(bad).size(), kEntries.size());
    bad = whole;
    bad[48 + 4] = 0xF0;  // the first name's offset, far outside
    bad[48 + 7] = 0x7F;
    EXPECT_EQ(ReadLoaderCache(bad).size(), kEntries.size() - 1);
    const std::string text = "ld.so.cache is not this";
    EXPECT_TRUE(ReadLoaderCache(std::vector<std::uint8_t>(text.begin(), text.end())).empty());
    std::vector<std::uint8_t> old = NewCache(kEntries, 0);
    old[12] = 0xFF;  // an old table claiming more entries than the file holds
    old[15] = 0xFF;
    EXPECT_TRUE(ReadLoaderCache(old).empty());
}

// The machine's own cache, where there is one: glibc's libc is in it.
TEST(LoaderCache, ReadsThisMachinesCache) {
    std::ifstream in("/etc/ld.so.cache", std::ios::binary);
    if (!in) {
        GTEST_SKIP() << "no /etc/ld.so.cache";
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const std::vector<CacheEntry> read = ReadLoaderCache(bytes);
    EXPECT_FALSE(CachedPaths(read, "libc.so.6", kCacheX8664Libc6).empty());
}

}  // namespace
}  // namespace keyassist
