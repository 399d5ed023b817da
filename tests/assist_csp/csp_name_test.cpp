// GetCSPName over an in-memory provider registry that behaves as CryptEnumProvidersW does
// (size call, name call, ERROR_MORE_DATA for a short buffer, ERROR_NO_MORE_ITEMS past the
// end), with faults on chosen calls and a record of every call and every name buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "PelloxAssistDll.h"
#include "assist/provider_search.h"
#include "common/result.h"
#include "platform/providers.h"

namespace pellox {
namespace {

// Runs GetCSPName against a provider registry held in memory, so that position, capacity, registry
// errors and failed allocations can be set for each test. The fixture points g_fake at its
// FakeRegistry and installs kFakeTable, whose functions reach the registry through that global.
// Each enumeration call is recorded before it is answered, so failed calls count as well.
// SearchTest runs the rows of SearchCases and compares the result, the length and every byte of
// the caller's buffer. TearDown then reports name buffers that were held too long, never released
// or released twice.
constexpr std::uint32_t kErrorMoreData = 234;
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorNotEnoughMemory = 8;
constexpr unsigned char kUntouched = 0xA5;

// The name has 30 characters, so with its zero character the caller needs 31 bytes, and 30 is the
// largest capacity that is too short. kLonger is built from this string while the program starts,
// in order of definition, so this one has to stand first.
const std::u16string kBank = u"Tarnwivel eBank CSP for Pellox";

enum class Call { Size, Name };

struct Fault {
    std::uint32_t index;
    Call call;
    std::uint32_t error;  // the last error the failed call leaves
};

// The registry: providers by index, and what happened to it.
struct FakeRegistry {
    std::vector<std::u16string> names;
    std::optional<Fault> fault;
    long failAllocation = -1;   // which allocation (from 0) answers null
    bool unterminated = false;  // names handed out without their zero character

    // Written by failing calls only; a successful call leaves the old value, so it means something
    // only right after a failure.
    std::uint32_t lastError = 0;
    std::vector<std::uint32_t> sizeCalls;  // indices asked for their size
    std::vector<std::uint32_t> nameCalls;  // indices asked for their name
    long allocations = 0;
    std::map<void*, std::size_t> live;  // name buffers not yet released
    std::vector<std::string> misuse;    // releases of unknown blocks, buffers held too long

    // Size in bytes, not characters: the 30-character bank name takes (30 + 1) * 2 = 62 bytes, or
    // 60 when unterminated. The index is not checked here, so FakeEnumerate calls this after its
    // range check.
    std::uint32_t Bytes(std::uint32_t index) const {
        const auto units = names[index].size() + (unterminated ? 0 : 1);
        return static_cast<std::uint32_t>(units * sizeof(char16_t));
    }
};

FakeRegistry* g_fake = nullptr;

bool FakeEnumerate(std::uint32_t index, std::uint32_t* pType, char16_t* name,
                   std::uint32_t* pcbName) {
    FakeRegistry& f = *g_fake;
    const Call call = name == nullptr ? Call::Size : Call::Name;
    if (call == Call::Size) {
        f.sizeCalls.push_back(index);
        // The size call opens an index, so a buffer still live at this point belongs to an earlier
        // index and was kept too long.
        if (!f.live.empty()) {
            f.misuse.push_back("a name buffer still held when index " + std::to_string(index) +
                               " was asked");
        }
    } else {
        f.nameCalls.push_back(index);
    }
    // The fault is tested ahead of the range check and writes neither *pType nor *pcbName. An
    // error of 0 is stored too, replacing any older code, which gives the rows where a call fails
    // leaving no error code.
    if (f.fault && f.fault->index == index && f.fault->call == call) {
        f.lastError = f.fault->error;
        return false;
    }
    if (index >= f.names.size()) {
        f.lastError = platform::kProviderListEnd;
        return false;
    }
    *pType = 1;
    const std::uint32_t bytes = f.Bytes(index);
    if (name != nullptr) {
        if (*pcbName < bytes) {
            *pcbName = bytes;
            f.lastError = kErrorMoreData;
            return false;
        }
        std::memcpy(name, f.names[index].c_str(), bytes);
    }
    *pcbName = bytes;
    return true;
}

std::uint32_t FakeLastError() {
    return g_fake->lastError;
}

// Exact-size blocks, so the sanitizer sees any read past the bytes fetched.
void* FakeAllocZeroed(std::size_t size) {
    FakeRegistry& f = *g_fake;
    // The counter moves on for a refused allocation as well. With failAllocation 1 the first call
    // compares 0 with 1 and succeeds, the second compares 1 with 1 and returns null; -1 never
    // matches.
    if (f.allocations++ == f.failAllocation) {
        return nullptr;
    }
    // calloc(0) may return null, which would look like a failed allocation; an empty name without
    // its zero character takes 0 bytes, so one byte is taken instead.
    void* p = std::calloc(size == 0 ? 1 : size, 1);
    f.live[p] = size;
    return p;
}

void FakeRelease(void* block) {
    if (block == nullptr) {
        return;
    }
    FakeRegistry& f = *g_fake;
    // A block that is not live is recorded and not passed to free, so a double release shows up as
    // a test failure and not as heap corruption.
    if (f.live.erase(block) == 0) {
        f.misuse.push_back("a block released that was not live");
        return;
    }
    std::free(block);
}

constexpr platform::ProviderRegistry kFakeTable{FakeEnumerate, FakeLastError, FakeAllocZeroed,
                                                FakeRelease, "in-memory"};

class CspNameTest : public testing::Test {
  protected:
    void SetUp() override {
        // g_fake is set before the table is installed, and in TearDown cleared after the table is
        // taken out, because the table's functions dereference it without a check.
        g_fake = &fake;
        ASSERT_TRUE(platform::SetProviderRegistryForTesting(&kFakeTable));
    }
    void TearDown() override {
        platform::SetProviderRegistryForTesting(nullptr);
        g_fake = nullptr;
        // Every name buffer was released exactly once, before the next index or the return.
        EXPECT_TRUE(fake.live.empty()) << fake.live.size() << " name buffers never released";
        for (const std::string& m : fake.misuse) {
            ADD_FAILURE() << m;
        }
        for (auto& [p, size] : fake.live) {
            std::free(p);
        }
    }
    FakeRegistry fake;
};

// The registry's providers: fillers with the bank's name at chosen indices.
std::vector<std::u16string> Registry(std::size_t count,
                                     std::vector<std::pair<std::size_t, std::u16string>> at) {
    std::vector<std::u16string> names;
    for (std::size_t i = 0; i < count; ++i) {
        names.push_back(u"Filler Cryptographic Provider " + std::u16string(1, u'A' + i % 26));
    }
    for (auto& [index, name] : at) {
        names[index] = name;
    }
    return names;
}

// One search: registry, capacity and failures go in; result, writing and number of indices asked
// come out. The index whose size call ends the list counts in asked, so a single provider that is
// not matched gives 2.
struct SearchCase {
    const char* what;
    std::vector<std::u16string> names;
    std::uint32_t capacity;
    std::optional<Fault> fault;
    long failAllocation;
    Result expected;
    bool written;                        // the 31 bytes of the name in the caller's buffer
    std::optional<std::uint32_t> asked;  // how many indices were asked for their size
};

void PrintTo(const SearchCase& c, std::ostream* os) {
    *os << c.what;
}

// This name is 32 characters long, so it is ruled out by its characters and not by its length.
// kLonger has 30 + 9 = 39 characters and does match, as only the first 30 are compared.
const std::u16string kMissFifteen = u"Tarnwivel eBank of the North CSP";
const std::u16string kLonger = kBank + u" (64-bit)";

// A match that fits ends the search at once, so a fault at a later index is never met. After a
// match that does not fit the search goes on: with matches at 1 and 3 of four and capacity 30,
// index 4 is still asked, which makes 5, and the result is RESULT_MINUS_1. An error code met later
// replaces that result. The end of the list is no error, even when the name call reports it, while
// a failure with code 0 or a null name buffer gives RESULT_MINUS_1.
std::vector<SearchCase> SearchCases() {
    const auto bankAt = [](std::size_t count, std::size_t index) {
        return Registry(count, {{index, kBank}});
    };
    return {
        // Where the provider stands and how much room the caller gives.
        {"only provider, capacity 31", {kBank}, 31, {}, -1, OK, true, 1},
        {"only provider, capacity 64", {kBank}, 64, {}, -1, OK, true, 1},
        {"only provider, capacity 30", {kBank}, 30, {}, -1, RESULT_MINUS_1, false, 2},
        {"only provider, capacity 0", {kBank}, 0, {}, -1, RESULT_MINUS_1, false, 2},
        {"at index 0 of five", bankAt(5, 0), 31, {}, -1, OK, true, 1},
        {"in the middle of five", bankAt(5, 2), 31, {}, -1, OK, true, 3},
        {"at the end of five", bankAt(5, 4), 31, {}, -1, OK, true, 5},
        {"at index 999", bankAt(1000, 999), 31, {}, -1, OK, true, 1000},
        {"at index 999 of 1001, capacity 30",
         bankAt(1001, 999),
         30,
         {},
         -1,
         RESULT_MINUS_1,
         false,
         1000},
        {"at index 1000: not reached, 1000 indices asked",
         bankAt(1001, 1000),
         31,
         {},
         -1,
         OK,
         false,
         1000},
        {"twice, capacity 30",
         Registry(4, {{1, kBank}, {3, kBank}}),
         30,
         {},
         -1,
         RESULT_MINUS_1,
         false,
         5},
        // Which names match.
        {"empty registry", {}, 31, {}, -1, OK, false, 1},
        {"fillers only", Registry(7, {}), 31, {}, -1, OK, false, 8},
        {"sharing only the first 15 characters", {kMissFifteen}, 31, {}, -1, OK, false, 2},
        {"the first 29 characters alone", {kBank.substr(0, 29)}, 31, {}, -1, OK, false, 2},
        {"the last character different", {kBank.substr(0, 29) + u"X"}, 31, {}, -1, OK, false, 2},
        {"another case", {u"tarnwivel ebank csp for pellox"}, 31, {}, -1, OK, false, 2},
        {"the name after a prefix", {u" " + kBank}, 31, {}, -1, OK, false, 2},
        {"the name followed by more characters", {kLonger}, 31, {}, -1, OK, true, 1},
        {"a longer name, capacity 30", {kLonger}, 30, {}, -1, RESULT_MINUS_1, false, 2},
        {"a near miss before the name", {kMissFifteen, kBank}, 31, {}, -1, OK, true, 2},
        {"empty name", {u""}, 31, {}, -1, OK, false, 2},
        // Failures of the registry.
        {"size call fails before a match", bankAt(4, 2), 31,
         Fault{1, Call::Size, kErrorAccessDenied}, -1, kErrorAccessDenied, false, 2},
        {"name call fails before a match", bankAt(4, 2), 31,
         Fault{1, Call::Name, kErrorAccessDenied}, -1, kErrorAccessDenied, false, 2},
        {"size call fails at index 0",
         {kBank},
         31,
         Fault{0, Call::Size, kErrorNotEnoughMemory},
         -1,
         kErrorNotEnoughMemory,
         false,
         1},
        {"size call fails after a short match", bankAt(4, 1), 30,
         Fault{3, Call::Size, kErrorAccessDenied}, -1, kErrorAccessDenied, false, 4},
        {"name call fails after a short match", bankAt(4, 1), 30,
         Fault{3, Call::Name, kErrorAccessDenied}, -1, kErrorAccessDenied, false, 4},
        {"a failure after a match that was written is never reached", bankAt(4, 1), 31,
         Fault{2, Call::Size, kErrorAccessDenied}, -1, OK, true, 2},
        {"name call ends the list early", bankAt(4, 2), 31,
         Fault{1, Call::Name, platform::kProviderListEnd}, -1, OK, false, 2},
        {"size call fails leaving no error code", bankAt(4, 2), 31, Fault{1, Call::Size, 0}, -1,
         RESULT_MINUS_1, false, 2},
        {"name call fails leaving no error code", bankAt(4, 2), 31, Fault{1, Call::Name, 0}, -1,
         RESULT_MINUS_1, false, 2},
        {"no error code after a short match", bankAt(4, 1), 30, Fault{2, Call::Size, 0}, -1,
         RESULT_MINUS_1, false, 3},
        // Out of memory for a name buffer.
        {"first name buffer", {kBank}, 31, {}, 0, RESULT_MINUS_1, false, 1},
        {"name buffer before the match", bankAt(4, 2), 31, {}, 1, RESULT_MINUS_1, false, 2},
        {"name buffer after a short match", bankAt(4, 1), 30, {}, 2, RESULT_MINUS_1, false, 3},
    };
}

class SearchTest : public CspNameTest, public testing::WithParamInterface<SearchCase> {};

TEST_P(SearchTest, ResultAndCallersBuffer) {
    const SearchCase& c = GetParam();
    SCOPED_TRACE(c.what);
    fake.names = c.names;
    fake.fault = c.fault;
    fake.failAllocation = c.failAllocation;

    // Exactly the stated capacity on the heap: the sanitizer sees a write beyond it.
    const std::size_t bytes = std::max<std::size_t>(c.capacity, 1);
    // At capacity 0 the block still has one byte, so a stray write there shows up in the
    // comparison below. The pointer must not be null, which would turn the call into a size query.
    std::unique_ptr<char[]> out(new char[bytes]);
    std::memset(out.get(), kUntouched, bytes);
    std::uint32_t len = c.capacity;

    const Result result = GetCSPName(&len, out.get());
    EXPECT_EQ(result, c.expected) << std::hex << "0x" << result << ", expected 0x" << c.expected;
    EXPECT_EQ(len, c.capacity) << "*pLen is written only by the size query";
    std::string want(bytes, static_cast<char>(kUntouched));
    if (c.written) {
        // The zero character is among the 31 bytes. At capacity 64 the other 33 bytes must still
        // be kUntouched, and for a longer registered name it is kProviderName that is expected,
        // not the name found.
        want.replace(0, kProviderNameSize, std::string(kProviderName, kProviderNameSize));
    }
    EXPECT_EQ(std::string(out.get(), bytes), want);
    if (c.asked) {
        EXPECT_EQ(fake.sizeCalls.size(), *c.asked);
    }
    // Indices are asked in order, each once, and at most 0 to 999.
    for (std::size_t i = 0; i < fake.sizeCalls.size(); ++i) {
        ASSERT_EQ(fake.sizeCalls[i], i);
    }
    EXPECT_LE(fake.sizeCalls.size(), kMaxProviderIndices);
}

INSTANTIATE_TEST_SUITE_P(Table, SearchTest, testing::ValuesIn(SearchCases()));

TEST_F(CspNameTest, SizeQueryReadsNoRegistry) {
    fake.names = {kBank};
    std::uint32_t len = 0xA5A5A5A5u;
    EXPECT_EQ(GetCSPName(&len, nullptr), OK);
    EXPECT_EQ(len, 31u);
    EXPECT_TRUE(fake.sizeCalls.empty());
    EXPECT_TRUE(fake.nameCalls.empty());
}

TEST_F(CspNameTest, NullLengthIsInvalid) {
    fake.names = {kBank};
    char out[64];
    EXPECT_EQ(GetCSPName(nullptr, out), ERR_INVALID_ARG);
    // A null length is refused even when the buffer is null too, so this check comes ahead of the
    // size query.
    EXPECT_EQ(GetCSPName(nullptr, nullptr), ERR_INVALID_ARG);
    EXPECT_TRUE(fake.sizeCalls.empty());
}

TEST_F(CspNameTest, EachIndexAsksSizeThenName) {
    fake.names = Registry(3, {});
    char out[64];
    std::uint32_t len = sizeof out;
    EXPECT_EQ(GetCSPName(&len, out), OK);
    // Index 3 is past the three names: its size call ends the list, so it is asked for no name and
    // no buffer is allocated for it.
    EXPECT_EQ(fake.sizeCalls, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(fake.nameCalls, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(fake.allocations, 3);
}

// Names handed out without their zero character: nothing past the bytes fetched is read
// (the blocks are of exact size), and the name still matches when all 30 are there.
TEST_F(CspNameTest, NamesWithoutZeroCharacter) {
    // The bank's name now arrives as 60 bytes and not 62, so its end can be known only from the
    // byte count.
    fake.unterminated = true;
    for (const auto& [name, written] : std::vector<std::pair<std::u16string, bool>>{
             {kBank, true}, {kBank.substr(0, 29), false}, {kLonger, true}, {u"", false}}) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        fake.names = {name};
        char out[31];
        std::memset(out, kUntouched, sizeof out);
        std::uint32_t len = sizeof out;
        EXPECT_EQ(GetCSPName(&len, out), OK);
        EXPECT_EQ(out[0] == 'T', written);
    }
}

TEST(ProviderNameMatches, FirstThirtyCharacters) {
    EXPECT_TRUE(ProviderNameMatches(kBank));
    EXPECT_TRUE(ProviderNameMatches(kLonger));
    EXPECT_FALSE(ProviderNameMatches(kBank.substr(0, 29)));
    EXPECT_FALSE(ProviderNameMatches(kMissFifteen));
    EXPECT_FALSE(ProviderNameMatches(u""));
}

}  // namespace
}  // namespace pellox
