// Reading device keys out of device paths, the interface rule and the filter list, as tables
// of texts. Each text sits in a heap block of its exact size, so the sanitizer sees any read
// past its zero byte.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "device/device_scan.h"

namespace pellox {
namespace {

// A std::string may own more memory than its text needs, so a read past the zero byte could go
// unnoticed there. This block is size() + 1 bytes long and ends with the zero that c_str()
// supplies.
std::unique_ptr<char[]> ExactCopy(const std::string& text) {
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

// Two digits for each byte, high half first: "vid" becomes "766964". The unsigned char matters for
// bytes above 0x7F, where a negative c >> 4 would index outside digits.
std::string Hex(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A path of the given length: filler, then tail.
std::string Padded(std::size_t length, const std::string& tail) {
    // The length must be at least tail.size(), or the unsigned subtraction wraps around.
    // Padded(262, "vid_4c2b&pid_7a15") puts 245 fillers before the 17 characters, so the first
    // product digit is character 259.
    return std::string(length - tail.size(), 'x') + tail;
}

// The key is compared only when result is 0; the rows with -1 carry a 0 there that no check reads.
struct KeyCase {
    const char* what;
    std::string path;
    std::int32_t result;
    std::uint32_t key;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// KeyCase. Without it a failing row would be shown as a dump of bytes instead of its label.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.what;
}

// The vendor takes the high 16 bits and the product the low ones, and pid_ is searched for from
// right after vid_. In "vid_pid_1234" the four characters read as the vendor are p, i, d and _,
// which give 0, 0, D, 0, so 0x00D0; the same pid_ then marks the product 0x1234.
const KeyCase kKeyCases[] = {
    {"a Windows HID path", R"(\\?\hid#vid_4c2b&pid_7a15#7&1a2b&0&0000#{4d1e55b2-f16f-11cf})", 0,
     0x4C2B7A15},
    {"upper-case markers and digits", R"(\\?\HID#VID_4C2B&PID_7A15#7&1A2B)", 0, 0x4C2B7A15},
    {"mixed-case markers", "hid#Vid_4c2b&PiD_7A15", 0, 0x4C2B7A15},
    {"a composite interface", "hid#vid_4c2b&pid_fd10&mi_01#x", 0, 0x4C2BFD10},
    {"the Linux notation", "hid#vid_4c2b&pid_7a15&mi_00#/dev/hidraw0", 0, 0x4C2B7A15},
    {"pid_ before vid_", "hid#pid_7a15&vid_4c2b#x", -1, 0},
    {"pid_ before and after vid_", "hid#pid_1111&vid_4c2b&pid_7a15", 0, 0x4C2B7A15},
    {"no vid_", "hid#pid_7a15#x", -1, 0},
    {"no pid_", "hid#vid_4c2b#x", -1, 0},
    {"neither marker", "hid#4c2b&7a15", -1, 0},
    {"empty path", "", -1, 0},
    {"non-hex digits count as 0", "vid_4g2b&pid_7a1z", 0, 0x402B7A10},
    {"pid_ found right after vid_: its letters are the vendor", "vid_pid_1234", 0, 0x00D01234},
    // Fewer than four characters after a marker: the missing ones count as 0.
    {"three characters after pid_ at the end", "vid_4c2b&pid_7a1", 0, 0x4C2B7A10},
    {"one character after pid_ at the end", "vid_4c2b&pid_7", 0, 0x4C2B7000},
    {"nothing after pid_", "vid_4c2b&pid_", 0, 0x4C2B0000},
    {"two digits after vid_, pid_ among the four read", "vid_4cpid_7a15", 0, 0x4C007A15},
    // Only the first 259 characters are examined.
    {"markers within the first 259 characters", Padded(259, "vid_4c2b&pid_7a15"), 0, 0x4C2B7A15},
    {"the last pid_ digit at character 260", Padded(260, "vid_4c2b&pid_7a15"), 0, 0x4C2B7A10},
    {"one pid_ digit inside the 259 characters", Padded(262, "vid_4c2b&pid_7a15"), 0, 0x4C2B7000},
    {"pid_ cut by the 259-character limit", Padded(264, "vid_4c2b&pid_7a15"), -1, 0},
    {"markers beyond the limit", Padded(400, "vid_4c2b&pid_7a15"), -1, 0},
};

class ParseDeviceKeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ParseDeviceKeyTable, GivesTheKeyOrRefuses) {
    const KeyCase& c = GetParam();
    SCOPED_TRACE("path hex " + Hex(c.path));
    const auto path = ExactCopy(c.path);
    // No row expects this value, so finding it again after a refusal shows that the key was left
    // unwritten.
    std::uint32_t key = 0xDEADBEEF;
    EXPECT_EQ(ParseDeviceKey(path.get(), &key), c.result);
    EXPECT_EQ(key, c.result == 0 ? c.key : 0xDEADBEEF);
    EXPECT_EQ(std::string(path.get()), c.path) << "the path is not changed";
}

// A row added to the table becomes a test of its own; nothing else needs to change.
INSTANTIATE_TEST_SUITE_P(Paths, ParseDeviceKeyTable, ::testing::ValuesIn(kKeyCases));

// The caller's 7 survives a null path, and a null key pointer is refused even though the path
// itself is well formed.
TEST(ParseDeviceKey, NullArgumentsAreRefused) {
    std::uint32_t key = 7;
    EXPECT_EQ(ParseDeviceKey(nullptr, &key), -1);
    EXPECT_EQ(key, 7u);
    EXPECT_EQ(ParseDeviceKey("vid_4c2b&pid_7a15", nullptr), -1);
}

// The key is handed over separately and not read from the path, which lets the padded rows leave
// out vid_ and pid_ altogether.
struct InterfaceCase {
    const char* what;
    std::string path;
    std::uint32_t key;
    bool accepted;
};

void PrintTo(const InterfaceCase& c, std::ostream* os) {
    *os << c.what;
}

// Products FD00 to FDFF are accepted only with no mi_ in the examined part or with 00 after the
// first one; other products pass whatever follows mi_. Padded(300, "mi_01") starts mi_ at
// character 296, so it counts as absent and passes. Padded(261, "mi_00") has mi_ at characters 257
// to 259, so the marker is seen but its digits are cut off, and the path is refused.
const InterfaceCase kInterfaceCases[] = {
    {"product outside FD00-FDFF, mi_01", "vid_4c2b&pid_7a15&mi_01", 0x4C2B7A15, true},
    {"product outside, a path ending after mi_", "vid_4c2b&pid_7a15&mi_", 0x4C2B7A15, true},
    {"FD in the vendor's low byte only", "vid_4cfd&pid_7a15&mi_01", 0x4CFD7A15, true},
    {"product FE00, mi_02", "vid_4c2b&pid_fe00&mi_02", 0x4C2BFE00, true},
    {"product FD10 with mi_00", "vid_4c2b&pid_fd10&mi_00", 0x4C2BFD10, true},
    {"product FD00 with mi_00", "vid_4c2b&pid_fd00&mi_00#x", 0x4C2BFD00, true},
    {"product FDFF with mi_01", "vid_4c2b&pid_fdff&mi_01#x", 0x4C2BFDFF, false},
    {"product FD10 with mi_01", "vid_4c2b&pid_fd10&mi_01", 0x4C2BFD10, false},
    {"product FD10 with MI_00 in upper case", "VID_4C2B&PID_FD10&MI_00", 0x4C2BFD10, true},
    {"product FD10 with mi_10", "vid_4c2b&pid_fd10&mi_10", 0x4C2BFD10, false},
    {"product FD10 without mi_", "vid_4c2b&pid_fd10#x", 0x4C2BFD10, true},
    {"product FD10, path ending one character after mi_", "vid_4c2b&pid_fd10&mi_0", 0x4C2BFD10,
     false},
    {"product FD10, path ending right after mi_", "vid_4c2b&pid_fd10&mi_", 0x4C2BFD10, false},
    {"product FD10, the first mi_ decides", "vid_4c2b&pid_fd10&mi_01&mi_00", 0x4C2BFD10, false},
    {"product FD10, mi_ beyond the 259 characters", Padded(300, "mi_01"), 0x4C2BFD10, true},
    {"product FD10, mi_00 cut after mi_ by the limit", Padded(261, "mi_00"), 0x4C2BFD10, false},
};

class IsAcceptedInterfaceTable : public ::testing::TestWithParam<InterfaceCase> {};

TEST_P(IsAcceptedInterfaceTable, FollowsTheInterfaceRule) {
    const InterfaceCase& c = GetParam();
    SCOPED_TRACE("path hex " + Hex(c.path));
    const auto path = ExactCopy(c.path);
    // The function answers 0 for accepted and -1 for refused, so a plain test for true would read
    // it backwards.
    EXPECT_EQ(IsAcceptedInterface(path.get(), c.key), c.accepted ? 0 : -1);
}

INSTANTIATE_TEST_SUITE_P(Paths, IsAcceptedInterfaceTable, ::testing::ValuesIn(kInterfaceCases));

// Outside the range the path has no say. Inside it, null is refused, unlike a real path that
// merely lacks mi_.
TEST(IsAcceptedInterface, NullPathIsAcceptedOnlyOutsideTheRange) {
    EXPECT_EQ(IsAcceptedInterface(nullptr, 0x4C2B7A15), 0);
    EXPECT_EQ(IsAcceptedInterface(nullptr, 0x4C2BFD10), -1);
}

// n entries of width hex digits counting from 1, joined by sep.
std::string Entries(int n, const std::string& sep = "||", int width = 4) {
    std::string out;
    for (int i = 1; i <= n; ++i) {
        // Fifteen digits and the zero byte fit here; the tables use widths 4 and 8.
        char entry[16];
        std::snprintf(entry, sizeof entry, "%0*X", width, i);
        // The separator goes between entries only, so a row that wants one at either end adds it
        // itself.
        out += (i > 1 ? sep : "") + entry;
    }
    return out;
}

// The keys of Entries(n): four digits give the vendor, eight the whole key.
std::vector<std::uint32_t> Counting(int n, int width = 4) {
    std::vector<std::uint32_t> keys;
    for (int i = 1; i <= n; ++i) {
        // The entry "0001" is vendor 1 with product zero, hence 0x00010000, while "00000001" is
        // the whole key 1.
        keys.push_back(static_cast<std::uint32_t>(width == 4 ? i << 16 : i));
    }
    return keys;
}

// The field any is the expected return value. The count can exceed the number of keys: it goes up
// to 33 while at most 32 are stored.
struct ListCase {
    const char* what;
    std::string text;
    bool any;
    std::uint32_t count;
    std::vector<std::uint32_t> keys;  // the first min(count, 32)
};

void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.what;
}

// Counting stops one past the capacity, so 33 and 40 entries both report 33, which tells an
// overfull list from one of exactly 32. The 40 entries with single bars take 199 characters, so
// the 259-character limit plays no part in that row.
const ListCase kListCases[] = {
    {"the built-in list", "4C2B7A15", true, 1, {0x4C2B7A15}},
    {"lower-case digits", "4c2b7a15", true, 1, {0x4C2B7A15}},
    {"four digits: the product is zero", "4C2B", true, 1, {0x4C2B0000}},
    {"five digits", "4C2B7", true, 1, {0x4C2B7000}},
    {"non-hex characters count as 0", "zz2B7A1g", true, 1, {0x002B7A10}},
    {"digits past the eighth are ignored", "4C2B7A15DEADBEEF", true, 1, {0x4C2B7A15}},
    {"an entry of 32 digits", "4C2B7A15" + std::string(24, 'F'), true, 1, {0x4C2B7A15}},
    {"an entry of 33 digits", "4C2B7A15" + std::string(25, 'F'), true, 1, {0x4C2B7A15}},
    {"an entry of 200 digits", "4C2B7A15" + std::string(192, 'E'), true, 1, {0x4C2B7A15}},
    {"two entries", "4C2B7A15||1234ABCD", true, 2, {0x4C2B7A15, 0x1234ABCD}},
    {"a single bar separates too", "4C2B7A15|1234ABCD", true, 2, {0x4C2B7A15, 0x1234ABCD}},
    {"a run of bars adds no entry", "4C2B7A15||||||1234ABCD", true, 2, {0x4C2B7A15, 0x1234ABCD}},
    {"separators at the start", "||4C2B7A15", true, 1, {0x4C2B7A15}},
    {"separators at the end", "4C2B7A15||", true, 1, {0x4C2B7A15}},
    {"separators at both ends", "|||4C2B7A15|1234ABCD||", true, 2, {0x4C2B7A15, 0x1234ABCD}},
    {"separators only", "||||", false, 0, {}},
    {"one separator", "|", false, 0, {}},
    {"empty text", "", false, 0, {}},
    {"exactly 32 entries", Entries(32), true, 32, Counting(32)},
    {"32 entries between separators", "||" + Entries(32) + "||", true, 32, Counting(32)},
    {"33 entries", Entries(33, "|"), true, 33, Counting(32)},
    {"40 entries", Entries(40, "|"), true, 33, Counting(32)},
    // Only the first 259 characters are read: "||" and 28 entries take 280; the 26th entry,
    // "0000001A", is cut to "0000001" at character 259 and the rest is dropped.
    {"a text past 259 characters cuts its last entries", "||" + Entries(28, "||", 8), true, 26,
     [] {
         // The leading bars and 25 entries of ten characters each, separator included, fill 252
         // characters. Seven remain for the 26th entry, and its missing eighth digit counts as 0:
         // "0000001" gives 0x00000010 instead of 0x1A.
         auto keys = Counting(25, 8);
         keys.push_back(0x00000010);
         return keys;
     }()},
};

class ParseDeviceFilterListTable : public ::testing::TestWithParam<ListCase> {};

TEST_P(ParseDeviceFilterListTable, FillsKeysAndCount) {
    const ListCase& c = GetParam();
    SCOPED_TRACE("text hex " + Hex(c.text));
    const auto text = ExactCopy(c.text);
    // Eight keys more than the list holds: none of them is touched.
    std::array<std::uint32_t, kMaxFilterKeys + 8> keys;
    keys.fill(0xA5A5A5A5);
    // A starting value other than 0 makes the rows without entries prove that the count was
    // written.
    std::uint32_t count = 99;
    EXPECT_EQ(ParseDeviceFilterList(text.get(), keys.data(), &count), c.any);
    EXPECT_EQ(count, c.count);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Slots past the expected keys must still hold the fill value, both the unused ones of the
        // list and the eight behind it.
        const std::uint32_t want = i < c.keys.size() ? c.keys[i] : 0xA5A5A5A5;
        EXPECT_EQ(keys[i], want) << "key " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, ParseDeviceFilterListTable, ::testing::ValuesIn(kListCases));

// The count is cleared whenever its pointer is given, so a caller that ignores the return value
// still sees no entries. With a null count pointer, nothing is stored in the keys either.
TEST(ParseDeviceFilterList, NullArgumentsGiveNoEntry) {
    std::array<std::uint32_t, kMaxFilterKeys> keys{};
    std::uint32_t count = 5;
    EXPECT_FALSE(ParseDeviceFilterList(nullptr, keys.data(), &count));
    EXPECT_EQ(count, 0u);
    count = 5;
    EXPECT_FALSE(ParseDeviceFilterList("4C2B7A15", nullptr, &count));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(ParseDeviceFilterList("4C2B7A15", keys.data(), nullptr));
    EXPECT_EQ(keys[0], 0u);
}

// The CheckKeyInsert tests rely on this one built-in entry; a change to the list has to be carried
// over to their paths and expected counts.
TEST(DeviceFilterList, HoldsTheBankModel) {
    std::array<std::uint32_t, kMaxFilterKeys> keys{};
    std::uint32_t count = 0;
    ASSERT_TRUE(ParseDeviceFilterList(DeviceFilterList, keys.data(), &count));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(keys[0], 0x4C2B7A15u);
}

}  // namespace
}  // namespace pellox
