/*
 * Checks the byte, text, hex and allocation helpers directly, mostly with tables of small inputs.
 * Destinations are filled with a guard value first, so a write past the permitted range or a write
 * by a refused call shows up. The allocation test switches on a process-wide failure hook and has
 * to switch it off again before other tests allocate.
 */
#include "common/bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "common/alloc.h"

namespace pellox {
namespace {

// No source byte and no zero fill in these tests equals this value, so a byte that still holds it
// was not written.
constexpr std::uint8_t kGuard = 0xAA;

TEST(MemCopyBounded, OutcomesAndWhatIsTouched) {
    struct Case {
        const char* name;
        std::size_t cap;
        bool nullDst;
        bool nullSrc;
        std::size_t n;
        Result expected;
        std::vector<std::uint8_t> after;  // the first six destination bytes afterwards
    };
    const std::array<std::uint8_t, 5> src{1, 2, 3, 4, 5};
    // The rows also settle which check wins. A length of zero succeeds even with null pointers,
    // and a null destination is refused before anything is written. Other failures zero the
    // destination's whole capacity, not just the requested length: capacity 3 with length 5 clears
    // three bytes and leaves the fourth.
    const std::vector<Case> cases = {
        {"fits exactly", 5, false, false, 5, OK, {1, 2, 3, 4, 5, kGuard}},
        {"room to spare", 6, false, false, 3, OK, {1, 2, 3, kGuard, kGuard, kGuard}},
        {"too small zeroes the capacity",
         4,
         false,
         false,
         5,
         ERR_DEST_TOO_SMALL,
         {0, 0, 0, 0, kGuard, kGuard}},
        {"null source zeroes the capacity",
         3,
         false,
         true,
         5,
         ERR_BAD_DATA,
         {0, 0, 0, kGuard, kGuard, kGuard}},
        {"zero length touches nothing",
         6,
         false,
         true,
         0,
         OK,
         {kGuard, kGuard, kGuard, kGuard, kGuard, kGuard}},
        {"zero length with null destination", 0, true, true, 0, OK, {}},
        {"null destination", 5, true, false, 5, ERR_INVALID_ARG, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<std::uint8_t, 6> dst;
        dst.fill(kGuard);
        const Result r = MemCopyBounded(c.nullDst ? nullptr : dst.data(), c.cap,
                                        c.nullSrc ? nullptr : src.data(), c.n);
        EXPECT_EQ(r, c.expected);
        // An empty list marks the rows with a null destination, where there are no bytes to
        // compare.
        if (!c.after.empty()) {
            EXPECT_EQ(std::vector<std::uint8_t>(dst.begin(), dst.end()), c.after);
        }
        // The same arguments go through the checked form, which reports 1 for OK and 0 for every
        // error. Reusing the buffer is fine because the outcome does not depend on its contents.
        EXPECT_EQ(MemCopyChecked(c.nullDst ? nullptr : dst.data(), c.cap,
                                 c.nullSrc ? nullptr : src.data(), c.n),
                  c.expected == OK ? 1 : 0);
    }
}

TEST(MemCopyBounded, OverlappingRangesMove) {
    std::array<char, 8> buf{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    // The destination starts inside the source. Copying "abcde" forwards byte by byte would read
    // bytes already overwritten and give "abababah"; a proper move gives "ababcdeh".
    ASSERT_EQ(MemCopyBounded(buf.data() + 2, 6, buf.data(), 5), OK);
    EXPECT_EQ(std::string(buf.data(), buf.size()), "ababcdeh");
    // Now the destination lies below the source, which covers the other direction of overlap:
    // "babc" moves down by one.
    ASSERT_EQ(MemMoveChecked(buf.data(), 8, buf.data() + 1, 4), 1);
    EXPECT_EQ(std::string(buf.data(), buf.size()), "babccdeh");
}

// Unlike MemCopyBounded, a refused move leaves the destination as it was instead of zeroing it.
// Null pointers are accepted when the length is zero.
TEST(MemMoveChecked, RefusesWithoutTouching) {
    std::array<std::uint8_t, 4> dst;
    dst.fill(kGuard);
    const std::array<std::uint8_t, 5> src{1, 2, 3, 4, 5};
    EXPECT_EQ(MemMoveChecked(dst.data(), 4, src.data(), 5), 0);
    EXPECT_EQ(MemMoveChecked(nullptr, 4, src.data(), 2), 0);
    EXPECT_EQ(MemMoveChecked(dst.data(), 4, nullptr, 2), 0);
    EXPECT_EQ(MemMoveChecked(nullptr, 0, nullptr, 0), 1);
    for (std::uint8_t b : dst) {
        EXPECT_EQ(b, kGuard);
    }
}

TEST(CopyOut, LengthInLengthOut) {
    const std::array<std::uint8_t, 5> src{9, 8, 7, 6, 5};
    std::array<std::uint8_t, 8> dst;

    dst.fill(kGuard);
    // The length goes in as the capacity and comes out as the size needed, so a caller with room
    // for 3 learns that it needs 5, and nothing is copied.
    std::uint32_t len = 3;
    EXPECT_EQ(CopyOut(src.data(), 5, dst.data(), &len), ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(dst[0], kGuard);

    // A null destination asks for the size and succeeds whatever capacity is given, here zero.
    len = 0;
    EXPECT_EQ(CopyOut(src.data(), 5, nullptr, &len), OK);
    EXPECT_EQ(len, 5u);

    len = 8;
    EXPECT_EQ(CopyOut(src.data(), 5, dst.data(), &len), OK);
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(std::memcmp(dst.data(), src.data(), 5), 0);
    EXPECT_EQ(dst[5], kGuard);

    EXPECT_EQ(CopyOut(src.data(), 5, dst.data(), nullptr), ERR_INVALID_ARG);
}

TEST(SecureFill, FillsExactlyTheRange) {
    std::array<std::uint8_t, 6> buf;
    buf.fill(kGuard);
    SecureFill(buf.data() + 1, 0x5C, 4);
    EXPECT_EQ(buf, (std::array<std::uint8_t, 6>{kGuard, 0x5C, 0x5C, 0x5C, 0x5C, kGuard}));
    SecureFill(buf.data(), 0, 0);
    // A null pointer is ignored even with a length that is not zero.
    SecureFill(nullptr, 0, 4);
    EXPECT_EQ(buf[0], kGuard);
}

TEST(BufferAlloc, CopiesOrZeroesAndReportsFailure) {
    const std::array<std::uint8_t, 3> src{1, 2, 3};
    std::uint8_t* p = nullptr;
    ASSERT_EQ(BufferAlloc(&p, src.data(), 3), OK);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, src.data(), 3), 0);
    BufferFree(&p);
    EXPECT_EQ(p, nullptr);
    BufferFree(&p);  // a second release does nothing
    BufferFree(nullptr);

    // With no source given the new buffer is zeroed, so callers never see old heap contents.
    ASSERT_EQ(BufferAlloc(&p, nullptr, 16), OK);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(p[i], 0);
    }
    BufferFree(&p);

    EXPECT_EQ(BufferAlloc(nullptr, nullptr, 4), ERR_INVALID_ARG);

    // Zero makes the very next allocation fail; -1 below restores normal allocation, without which
    // later tests would fail too.
    AllocFailAfter(0);
    // Any value other than null will do. It shows that a failed BufferAlloc sets the pointer to
    // null itself, so the caller cannot go on to use or free a stale one.
    p = reinterpret_cast<std::uint8_t*>(&p);
    EXPECT_EQ(BufferAlloc(&p, nullptr, 4), ERR_NO_MEMORY);
    EXPECT_EQ(p, nullptr);
    AllocFailAfter(-1);
}

TEST(StrCopyBounded, CutsAndTerminates) {
    std::array<char, 6> dst;
    dst.fill('#');
    // The capacity includes the terminator, so 4 leaves room for "abc". A cut copy still returns
    // 1, so the result does not tell the caller that text was lost.
    EXPECT_EQ(StrCopyBounded(dst.data(), 4, "abcdef"), 1);
    EXPECT_EQ(std::string(dst.data()), "abc");
    EXPECT_EQ(dst[4], '#');
    EXPECT_EQ(StrCopyBounded(dst.data(), 6, "xy"), 1);
    EXPECT_EQ(std::string(dst.data()), "xy");

    dst.fill('#');
    EXPECT_EQ(StrCopyBounded(dst.data(), 0, "xy"), 0);
    EXPECT_EQ(StrCopyBounded(nullptr, 4, "xy"), 0);
    EXPECT_EQ(StrCopyBounded(dst.data(), 4, nullptr), 0);
    EXPECT_EQ(dst[0], '#');
}

TEST(StrToLowerBounded, LowersOnlyAsciiCapitalsWithinCapacity) {
    struct Case {
        const char* in;
        std::size_t cap;
        const char* out;
    };
    // The capacity limits how many characters are looked at: with 2, "ABC" becomes "abC". The
    // characters [ and @ stand directly beside the capitals and must not change.
    const Case cases[] = {
        {"ABC", 2, "abC"},
        {"ABC", 10, "abc"},
        {"Vid_4C2B&PID_7A15", 64, "vid_4c2b&pid_7a15"},
        {"\xC4Z[@", 4, "\xC4z[@"},  // bytes outside A-Z stay as they are
        {"ABC", 0, "ABC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // The function changes the text in place, so it works on a copy and not on the literal.
        std::string s = c.in;
        EXPECT_EQ(StrToLowerBounded(s.data(), c.cap), s.data());
        EXPECT_EQ(s, c.out);
    }
    EXPECT_EQ(StrToLowerBounded(nullptr, 4), nullptr);
}

TEST(FormatText, CutsToCapacityAndTellsWhetherItFitted) {
    std::array<char, 8> dst;
    dst.fill('#');
    // The full text "12abc" needs six bytes. Four hold "12a" and the terminator, and unlike
    // StrCopyBounded the cut is reported with 0.
    EXPECT_EQ(FormatText(dst.data(), 4, "%d%s", 12, "abc"), 0);
    EXPECT_EQ(std::string(dst.data()), "12a");
    EXPECT_EQ(dst[4], '#');
    EXPECT_EQ(FormatText(dst.data(), 8, "%08X", 0xE0600003u), 0);  // eight characters need nine
    EXPECT_EQ(FormatText(dst.data(), 8, "%X", 0xBEEFu), 1);
    EXPECT_EQ(std::string(dst.data()), "BEEF");
    EXPECT_EQ(FormatText(nullptr, 8, "x"), 0);
    EXPECT_EQ(FormatText(dst.data(), 0, "x"), 0);
}

TEST(Hex, DigitValues) {
    const std::string digits = "0123456789abcdefABCDEF";
    const int values[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                          11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for (std::size_t i = 0; i < digits.size(); ++i) {
        EXPECT_EQ(HexDigit(digits[i]), values[i]) << digits[i];
        EXPECT_EQ(HexDigitValue(digits[i]), values[i]) << digits[i];
    }
    // The characters next to the digit ranges, and one of each kind beyond them: refused by
    // HexDigit, 0 for HexDigitValue.
    for (char c : std::string("gG/:@`z \xff", 10)) {
        // The length of ten takes in the literal's own terminator, so the zero character is tested
        // as well.
        EXPECT_EQ(HexDigit(c), -1) << static_cast<int>(c);
        EXPECT_EQ(HexDigitValue(c), 0) << static_cast<int>(c);
    }
}

TEST(Hex, TextToBytes) {
    struct Case {
        const char* text;
        std::vector<std::uint8_t> bytes;
    };
    // An odd last digit becomes the high half of a byte, so "7C3" gives 7C 30. A character that is
    // no hex digit counts as 0 and still takes up its place, so "zz" gives one zero byte.
    const Case cases[] = {
        {"7C3", {0x7C, 0x30}},
        {"zz", {0x00}},
        {"", {}},
        {"4C2B7A15", {0x4C, 0x2B, 0x7A, 0x15}},
        {"a", {0xA0}},
        {"fF0", {0xFF, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::array<std::uint8_t, 8> out;
        out.fill(kGuard);
        const std::size_t n = HexToBytes(c.text, out.data());
        ASSERT_EQ(n, c.bytes.size());
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + static_cast<long>(n)),
                  c.bytes);
        EXPECT_EQ(out[n], kGuard);
    }
}

TEST(Hex, BytesToText) {
    const std::array<std::uint8_t, 4> bytes{0x00, 0x9F, 0xA0, 0x0B};
    // Four bytes need eight digits and a terminator; the tenth place is spare.
    std::array<char, 10> out;
    out.fill('#');
    EXPECT_EQ(BytesToHex(bytes.data(), 2, out.data()), 4u);
    EXPECT_EQ(std::string(out.data()), "009F");
    EXPECT_EQ(out[5], '#');
    EXPECT_EQ(BytesToHex(bytes.data(), 4, out.data()), 8u);
    EXPECT_EQ(std::string(out.data()), "009FA00B");
    // Even with no bytes a terminator is written, replacing the first digit of the earlier text.
    EXPECT_EQ(BytesToHex(bytes.data(), 0, out.data()), 0u);
    EXPECT_EQ(out[0], '\0');
}

}  // namespace
}  // namespace pellox
