/*
 * Runs the signature, algorithm identifier and curve helpers declared in VxDer.h against tables of
 * small inputs, most of them built from hex or from the Tlv, Seq and Oid builders. Each table row
 * gives an input with its expected result code, and on success the exact output. The tests follow
 * the layers of the decoder: header reading and identifier text first, then the ECDSA signature
 * decoder and the widening of its halves, then the functions that take a decoded tree node. Output
 * variables and buffers are often filled with a marker before the call, so a write that should not
 * happen shows up. The last two tests check the curve table, against fixed lengths and against its
 * own domain parameters.
 */
#include "Source/VxDer.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/source/der_fixtures.h"

namespace pellox {
namespace {

using test::Bytes;
using test::Cat;
using test::H;
using test::Oid;
using test::Repeat;
using test::Seq;
using test::Tlv;

// Covers each length form the header reader takes, then inputs that end too early at each possible
// place. On success the three outputs are compared with the row; on failure they must still hold
// their markers, so callers may rely on their old values surviving a refused header.
TEST(DerReadHeader, LengthFormsAndBounds) {
    struct Case {
        const char* name;
        Bytes input;
        Result expected;
        std::uint16_t tag;
        std::uint32_t length;
        std::uint32_t headerLength;
    };
    // In 04 82 00 01 AA the byte 0x82 announces two length bytes, 00 01, so the length is 1 and
    // the header takes 1 + 1 + 2 = 4 bytes; a longer form than needed is accepted. The row with FF
    // FF FF FF guards the bounds check against wrapping: 6 + 0xFFFFFFFF is 5 in 32 bits, which
    // would seem to fit in the 7 bytes given. The zeros in the failing rows are fillers and are
    // not compared.
    const std::vector<Case> cases = {
        {"short form", H("30 03 02 01 05"), OK, 0x30, 3, 2},
        // Here 0x80 reads as length 0, where the tree decoder reads 128.
        {"length byte 0x80 reads as 0", H("04 80"), OK, 0x04, 0, 2},
        {"0x81", H("04 81 02 AA BB"), OK, 0x04, 2, 3},
        {"0x82", H("04 82 00 01 AA"), OK, 0x04, 1, 4},
        {"0x83", H("04 83 00 00 01 AA"), OK, 0x04, 1, 5},
        // The four-byte form that the tree decoder refuses is read here.
        {"0x84", H("04 84 00 00 00 03 AA BB CC"), OK, 0x04, 3, 6},
        {"two-byte identifier", H("1F 21 01 00"), OK, 0x1F21, 1, 3},
        {"content may be followed by more bytes", H("02 01 05 FF FF"), OK, 0x02, 1, 2},
        {"0x85", H("04 85 00 00 00 00 01 AA"), ERR_BAD_DATA, 0, 0, 0},
        {"0xFF", H("04 FF"), ERR_BAD_DATA, 0, 0, 0},
        {"content beyond the count", H("04 03 AA BB"), ERR_BAD_DATA, 0, 0, 0},
        {"0x84 length beyond the count", H("04 84 FF FF FF FF AA"), ERR_BAD_DATA, 0, 0, 0},
        {"length bytes cut off", H("04 82 00"), ERR_BAD_DATA, 0, 0, 0},
        {"identifier only", H("04"), ERR_BAD_DATA, 0, 0, 0},
        {"two-byte identifier cut off", H("1F"), ERR_BAD_DATA, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + test::Hex(c.input));
        const test::ExactBuffer in(c.input);
        // These markers differ from the expected value in each row, so an output that was left
        // alone cannot pass for one that was written.
        std::uint16_t tag = 0xEEEE;
        std::uint32_t length = 0xEEEEEEEE;
        std::uint32_t headerLength = 0xEEEEEEEE;
        // A mismatch here ends the whole test, not just this row, so the rows after it are not run
        // until it is put right.
        ASSERT_EQ(DerReadHeader(in.data(), in.size(), &tag, &length, &headerLength), c.expected);
        if (c.expected == OK) {
            EXPECT_EQ(tag, c.tag);
            EXPECT_EQ(length, c.length);
            EXPECT_EQ(headerLength, c.headerLength);
            // The outputs are optional: a caller that only wants to know whether a header is valid
            // may pass null for them.
            EXPECT_EQ(DerReadHeader(in.data(), in.size(), nullptr, nullptr, nullptr), OK);
        } else {
            // Nothing is written on failure.
            EXPECT_EQ(tag, 0xEEEE);
            EXPECT_EQ(length, 0xEEEEEEEEu);
            EXPECT_EQ(headerLength, 0xEEEEEEEEu);
        }
    }
    // A count of 0 is an argument error even with a real pointer, whereas a count of 1 that cuts
    // the header short is bad data. The signature tests below see this difference when a SEQUENCE
    // ends before an expected INTEGER.
    const Bytes one = H("05 00");
    EXPECT_EQ(DerReadHeader(one.data(), 0, nullptr, nullptr, nullptr), ERR_INVALID_ARG);
    EXPECT_EQ(DerReadHeader(nullptr, 2, nullptr, nullptr, nullptr), ERR_INVALID_ARG);
}

// Pins the exact text, quirks included, because the algorithm lookup compares identifiers as text:
// a change in how an arc is printed can change which identifiers match.
TEST(DerOidToText, DottedTextWithItsQuirks) {
    struct Case {
        const char* name;
        Bytes content;
        // Counts the terminating zero as well, so a capacity of 8 holds the seven characters of
        // 1.2.840.
        std::size_t capacity;
        const char* text;
    };
    // The first byte is split by 40: 0x2A is 42, giving 1.2, and 0xFF is 255, giving 6.15. Later
    // arcs collect seven bits per byte: 86 48 is 6 * 128 + 72 = 840. With five bytes the top group
    // is shifted by 28, so 8F FF FF FF 7F fills all 32 bits and prints as -1, while 90 80 80 80 00
    // sets only bit 32, which is lost, and prints as 0.
    const std::vector<Case> cases = {
        {"rsaEncryption", H("2A 86 48 86 F7 0D 01 01 01"), 64, "1.2.840.113549.1.1.1"},
        {"SHA-1", H("2B 0E 03 02 1A"), 64, "1.3.14.3.2.26"},
        {"SHA-256", H("60 86 48 01 65 03 04 02 01"), 64, "2.16.840.1.101.3.4.2.1"},
        {"first byte only", H("2A"), 64, "1.2"},
        {"first byte 0", H("00"), 64, "0.0"},
        {"first byte above 119 stays a plain division", H("FF"), 64, "6.15"},
        {"cut to the capacity", H("2A 86 48 86 F7 0D 01 01 01"), 8, "1.2.840"},
        {"cut inside the first arcs", H("2A 86 48"), 3, "1."},
        {"capacity 1 gives empty text", H("2A 86 48"), 1, ""},
        {"exactly fits", H("2A 86 48"), 8, "1.2.840"},
        {"unfinished last arc is dropped", H("2A 86"), 64, "1.2"},
        {"unfinished arc after a finished one", H("2A 86 48 86 F7"), 64, "1.2.840"},
        // The accumulator keeps 32 bits and prints as a signed number.
        {"32 bits of ones print as -1", H("2A 8F FF FF FF 7F"), 64, "1.2.-1"},
        {"bit 31 prints negative", H("2A 88 80 80 80 00"), 64, "1.2.-2147483648"},
        {"bits above 31 are lost", H("2A 90 80 80 80 00 05"), 64, "1.2.0.5"},
        {"redundant leading 0x80", H("2A 80 80 01"), 64, "1.2.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + test::Hex(c.content));
        // The array is longer than the largest capacity in the table, 64, so the check of
        // text[c.capacity] below stays inside it.
        std::array<char, 80> text;
        text.fill('#');
        // A text that is cut still returns OK, so the result code does not tell a caller that the
        // identifier was longer than its buffer.
        ASSERT_EQ(DerOidToText(c.content.data(), static_cast<std::uint32_t>(c.content.size()),
                               text.data(), c.capacity),
                  OK);
        EXPECT_STREQ(text.data(), c.text);
        EXPECT_EQ(text[c.capacity], '#');  // nothing written past the capacity
    }
    std::array<char, 8> text{};
    const Bytes content = H("2A");
    EXPECT_EQ(DerOidToText(nullptr, 1, text.data(), text.size()), ERR_INVALID_ARG);
    EXPECT_EQ(DerOidToText(content.data(), 0, text.data(), text.size()), ERR_INVALID_ARG);
    EXPECT_EQ(DerOidToText(content.data(), 1, nullptr, text.size()), ERR_INVALID_ARG);
    EXPECT_EQ(DerOidToText(content.data(), 1, text.data(), 0), ERR_INVALID_ARG);
}

// The node version adds the checks on the element itself. Here a null node is bad data, where the
// raw version above calls a null pointer an invalid argument, so the two codes are not
// interchangeable.
TEST(DerNodeOidToText, OnlyNonEmptyObjectIdentifiers) {
    std::array<char, 64> text{};
    const test::Tree oid(Oid("1.3.132.0.35"));
    ASSERT_EQ(DerNodeOidToText(oid.root(), text.data(), text.size()), OK);
    EXPECT_STREQ(text.data(), "1.3.132.0.35");
    // This element decodes into a tree without error; it is the conversion to text that refuses it
    // for having no first byte.
    const test::Tree empty(H("06 00"));
    EXPECT_EQ(DerNodeOidToText(empty.root(), text.data(), text.size()), ERR_BAD_DATA);
    // The content 2A would read as 1.2, so only the OCTET STRING tag can be the reason for the
    // refusal.
    const test::Tree other(H("04 01 2A"));
    EXPECT_EQ(DerNodeOidToText(other.root(), text.data(), text.size()), ERR_BAD_DATA);
    EXPECT_EQ(DerNodeOidToText(nullptr, text.data(), text.size()), ERR_BAD_DATA);
}

// SEQUENCE { INTEGER r, INTEGER s } from the contents of r and s.
Bytes EcdsaSig(const Bytes& r, const Bytes& s) {
    // The contents go in as given, with no sign byte added or removed, which lets rows build
    // INTEGER elements that are empty, too long or padded. Contents 01 and 02 give 30 06 02 01 01
    // 02 01 02.
    return Seq({Tlv(0x02, r), Tlv(0x02, s)});
}

// The output is r then s, each filled with zeros on the left to the width of the longer one after
// a single leading zero is dropped. For r = 01 and s = 00 FF FF, s shrinks to two bytes and r
// grows to 00 01, giving 00 01 FF FF.
TEST(DerDecodeEcdsaSignature, HalvesAtTheWiderWidth) {
    // Bytes of 0x81 have the top bit set, so as a positive INTEGER this value needs a 00 in front;
    // the first row adds it and expects it gone from the output. The 31-byte s then has to be
    // widened by one byte.
    const Bytes r32 = Repeat(0x81, 32);
    const Bytes s31 = Repeat(0x22, 31);
    struct Case {
        const char* name;
        Bytes sig;
        Result expected;
        Bytes out;
    };
    // The size limit is 256 bytes per half after the leading zero is dropped: 257 bytes pass when
    // the first is 00 and fail when it is 9, and 258 fail even with a leading zero. A half of just
    // 00 shrinks to nothing and is accepted here, while an INTEGER with no content at all is
    // refused.
    const std::vector<Case> cases = {
        {"r 33 bytes with its zero, s 31", EcdsaSig(Cat({H("00"), r32}), s31), OK,
         Cat({r32, H("00"), s31})},
        {"s wider than r", EcdsaSig(H("01"), H("00 FF FF")), OK, H("00 01 FF FF")},
        {"only one leading zero is dropped", EcdsaSig(H("00 00 05"), H("07")), OK,
         H("00 05 00 07")},
        {"r and s both 00 give nothing", EcdsaSig(H("00"), H("00")), OK, {}},
        {"r of 257 bytes beginning with zero", EcdsaSig(Cat({H("00"), Repeat(9, 256)}), H("01")),
         OK, Cat({Repeat(9, 256), Repeat(0, 255), H("01")})},
        {"bytes after s and after the SEQUENCE are ignored",
         Cat({Tlv(0x30, Cat({Tlv(0x02, H("01")), Tlv(0x02, H("02")), H("05 00")})), H("FF")}), OK,
         H("01 02")},
        {"the header reader's 0x84 form is accepted",
         Seq({H("02 84 00 00 00 01 03"), Tlv(0x02, H("04"))}), OK, H("03 04")},
        {"r of 257 bytes without a zero", EcdsaSig(Repeat(9, 257), H("01")), ERR_BAD_DATA, {}},
        {"r of 258 bytes", EcdsaSig(Cat({H("00"), Repeat(9, 257)}), H("01")), ERR_BAD_DATA, {}},
        {"s of 258 bytes", EcdsaSig(H("01"), Cat({H("00"), Repeat(9, 257)})), ERR_BAD_DATA, {}},
        {"empty r", EcdsaSig({}, H("01")), ERR_BAD_DATA, {}},
        {"empty s", EcdsaSig(H("01"), {}), ERR_BAD_DATA, {}},
        {"not a SEQUENCE",
         Tlv(0x31, Cat({Tlv(0x02, H("01")), Tlv(0x02, H("01"))})),
         ERR_BAD_DATA,
         {}},
        {"r not an INTEGER", Seq({Tlv(0x04, H("01")), Tlv(0x02, H("01"))}), ERR_BAD_DATA, {}},
        {"s not an INTEGER", Seq({Tlv(0x02, H("01")), Tlv(0x05, H("01"))}), ERR_BAD_DATA, {}},
        // An empty SEQUENCE, or one that ends after r, leaves the next header read nothing.
        {"empty SEQUENCE", H("30 00"), ERR_INVALID_ARG, {}},
        {"s missing", Seq({Tlv(0x02, H("01"))}), ERR_INVALID_ARG, {}},
        {"SEQUENCE longer than the signature", H("30 06 02 01 01 02 01"), ERR_BAD_DATA, {}},
        {"r longer than the SEQUENCE", H("30 03 02 02 01 02 01 01"), ERR_BAD_DATA, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + test::Hex(c.sig).substr(0, 48));
        const test::ExactBuffer in(c.sig);
        // The largest expected output is two halves of 256 bytes, 512 in all, so the marker at
        // out[length] is still inside the array.
        std::array<std::uint8_t, 600> out;
        out.fill(0xEE);
        std::uint32_t length = 600;
        ASSERT_EQ(DerDecodeEcdsaSignature(in.data(), in.size(), out.data(), &length), c.expected);
        if (c.expected == OK) {
            // Must stop the test on a mismatch, because the next two lines use length to index the
            // array.
            ASSERT_EQ(length, c.out.size());
            EXPECT_EQ(Bytes(out.begin(), out.begin() + length), c.out);
            EXPECT_EQ(out[length], 0xEE);
        }
    }
}

// The length argument goes in as the buffer's size and comes out as the size needed. A null buffer
// asks for the size and returns OK; a buffer that is too small returns an error but still receives
// the needed size, so a caller can retry with it.
TEST(DerDecodeEcdsaSignature, LengthProtocol) {
    const Bytes sig = EcdsaSig(Cat({H("00"), Repeat(0x81, 32)}), Repeat(0x22, 31));
    std::uint32_t length = 0;
    EXPECT_EQ(DerDecodeEcdsaSignature(sig.data(), static_cast<std::uint32_t>(sig.size()), nullptr,
                                      &length),
              OK);
    // The r of 33 bytes loses its zero and becomes 32 wide, and the 31-byte s is widened to match:
    // 2 * 32 = 64.
    EXPECT_EQ(length, 64u);
    std::array<std::uint8_t, 64> out;
    out.fill(0xEE);
    length = 63;
    EXPECT_EQ(DerDecodeEcdsaSignature(sig.data(), static_cast<std::uint32_t>(sig.size()),
                                      out.data(), &length),
              ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 64u);
    EXPECT_EQ(out[0], 0xEE);  // nothing written
    EXPECT_EQ(DerDecodeEcdsaSignature(sig.data(), static_cast<std::uint32_t>(sig.size()),
                                      out.data(), nullptr),
              ERR_INVALID_ARG);
}

// Each row breaks a different one of the three header reads. In 30 85 00 the outer length form is
// refused; 30 00 leaves no bytes for r, which gives the invalid argument code; in the last row r
// reads well and the s header 02 85 fails. The reported code must be the one returned.
TEST(DerDecodeEcdsaSignature, FailedHeaderReadsAreReported) {
    struct Case {
        const char* name;
        Bytes sig;
        Result expected;
    };
    const std::vector<Case> cases = {
        {"signature header", H("30 85 00"), ERR_BAD_DATA},
        {"r header", H("30 00"), ERR_INVALID_ARG},
        {"s header", H("30 05 02 01 01 02 85"), ERR_BAD_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, so it holds only that row's reports and puts the previous hook
        // back before the next row begins.
        test::RecordingSink sink;
        std::uint32_t length = 0;
        ASSERT_EQ(DerDecodeEcdsaSignature(c.sig.data(), static_cast<std::uint32_t>(c.sig.size()),
                                          nullptr, &length),
                  c.expected);
        sink.ExpectAllFrom("VxDer", c.expected);
    }
    // A shape test reports nothing.
    test::RecordingSink sink;
    // The two INTEGER elements inside are well formed and the header can be read, so the outer tag
    // 0x31 is the only thing wrong. A refusal of that kind returns its code without a diagnostic.
    const Bytes wrongTag = Tlv(0x31, H("02 01 01 02 01 01"));
    std::uint32_t length = 0;
    EXPECT_EQ(DerDecodeEcdsaSignature(wrongTag.data(), static_cast<std::uint32_t>(wrongTag.size()),
                                      nullptr, &length),
              ERR_BAD_DATA);
    EXPECT_TRUE(sink.reports().empty());
}

// Splits the input in the middle and places each half at the right end of n bytes, with zeros
// before it. For n = 3, the bytes 05 06 become 00 00 05 00 00 06. An input that is empty, odd or
// longer than 2n has no such split and is bad data.
TEST(DerPadSignature, WidensEachHalfToTheCurve) {
    struct Case {
        const char* name;
        std::uint32_t n;
        Bytes rs;
        Result expected;
        Bytes out;
    };
    const Bytes r31 = Repeat(0x11, 31);
    const Bytes s31 = Repeat(0x22, 31);
    const std::vector<Case> cases = {
        {"62 bytes to 64", 32, Cat({r31, s31}), OK, Cat({H("00"), r31, H("00"), s31})},
        {"already the width", 2, H("01 02 03 04"), OK, H("01 02 03 04")},
        {"from 2 bytes", 3, H("05 06"), OK, H("00 00 05 00 00 06")},
        {"longer than 2n", 32, Repeat(1, 66), ERR_BAD_DATA, {}},
        {"odd length", 32, Repeat(1, 63), ERR_BAD_DATA, {}},
        {"empty", 32, {}, ERR_BAD_DATA, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes input = c.rs.empty() ? H("00") : c.rs;  // a real pointer for the empty case
        std::array<std::uint8_t, 80> out;
        out.fill(0xEE);
        std::uint32_t length = 80;
        ASSERT_EQ(DerPadSignature(c.n, input.data(), static_cast<std::uint32_t>(c.rs.size()),
                                  out.data(), &length),
                  c.expected);
        if (c.expected == OK) {
            ASSERT_EQ(length, 2 * c.n);
            EXPECT_EQ(Bytes(out.begin(), out.begin() + length), c.out);
            EXPECT_EQ(out[length], 0xEE);
        }
    }
    const Bytes rs = H("01 02");
    std::uint32_t length = 0;
    // The size asked for depends on n alone: 2 * 32 = 64, though the input has only two bytes.
    EXPECT_EQ(DerPadSignature(32, rs.data(), 2, nullptr, &length), OK);
    EXPECT_EQ(length, 64u);
    std::array<std::uint8_t, 64> out{};
    length = 63;
    EXPECT_EQ(DerPadSignature(32, rs.data(), 2, out.data(), &length), ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 64u);
    EXPECT_EQ(DerPadSignature(0, rs.data(), 2, out.data(), &length), ERR_INVALID_ARG);
    EXPECT_EQ(DerPadSignature(32, nullptr, 2, out.data(), &length), ERR_INVALID_ARG);
    EXPECT_EQ(DerPadSignature(32, rs.data(), 2, out.data(), nullptr), ERR_INVALID_ARG);
}

// Joins the two steps tested above. Here r = 01 and s = 00 FF decode to 01 FF at one byte each,
// and a width of 4 makes that 00000001 000000FF.
TEST(DerDecodeEcdsaSignatureForCurve, DecodesThenWidens) {
    const Bytes sig = EcdsaSig(H("01"), H("00 FF"));
    std::array<std::uint8_t, 8> out{};
    std::uint32_t length = 8;
    ASSERT_EQ(DerDecodeEcdsaSignatureForCurve(sig.data(), static_cast<std::uint32_t>(sig.size()), 4,
                                              out.data(), &length),
              OK);
    EXPECT_EQ(test::Hex(out.data(), length), "00000001000000FF");
    // r and s of 00 decode to nothing, which the widening refuses.
    const Bytes zero = EcdsaSig(H("00"), H("00"));
    // Set again before each call, since the function uses the same variable to return a length.
    length = 8;
    EXPECT_EQ(DerDecodeEcdsaSignatureForCurve(zero.data(), static_cast<std::uint32_t>(zero.size()),
                                              4, out.data(), &length),
              ERR_BAD_DATA);
    // Halves wider than the curve are refused.
    length = 8;
    // A width of 0 is an invalid argument, a different code from the bad data returned below when
    // the signature itself does not fit.
    EXPECT_EQ(DerDecodeEcdsaSignatureForCurve(sig.data(), static_cast<std::uint32_t>(sig.size()), 0,
                                              out.data(), &length),
              ERR_INVALID_ARG);
    // Both halves come out three bytes wide, six in all, which is more than the 2 * 2 = 4 bytes
    // the curve width allows.
    const Bytes wide = EcdsaSig(H("01 02 03"), H("01"));
    length = 8;
    EXPECT_EQ(DerDecodeEcdsaSignatureForCurve(wide.data(), static_cast<std::uint32_t>(wide.size()),
                                              2, out.data(), &length),
              ERR_BAD_DATA);
}

// The first content byte of the BIT STRING is skipped, and the key code decides what happens to
// the rest: RSA copies it as it is, a code with a curve decodes it and widens the halves to that
// curve's byte length, and an EC code without a curve keeps the decoder's own width.
TEST(DerReadSignatureValue, FormChosenByTheKeyCode) {
    struct Case {
        const char* name;
        std::uint32_t keyCode;
        Bytes bitString;  // the BIT STRING element
        Result expected;
        Bytes out;
    };
    const Bytes r31 = Repeat(0x31, 31);
    const Bytes s32 = Repeat(0x82, 32);
    // One byte short of the 66 that P-521 needs, so each half must gain exactly one zero.
    const Bytes r65 = Repeat(0x65, 65);
    const Bytes rsa = Repeat(0xA5, 256);
    const Bytes r29 = Repeat(0x29, 29);
    // With only the skipped byte present, RSA succeeds with zero bytes, but an EC code hands the
    // signature decoder an empty input and gets its invalid argument code. A BIT STRING without
    // even that byte is bad data for RSA too.
    const std::vector<Case> cases = {
        {"SM2 halves at 32", ALG_SM2, Tlv(0x03, Cat({H("00"), EcdsaSig(r31, Cat({H("00"), s32}))})),
         OK, Cat({H("00"), r31, s32})},
        {"P-521 halves at 66", ALG_EC_P521, Tlv(0x03, Cat({H("00"), EcdsaSig(r65, r65)})), OK,
         Cat({H("00"), r65, H("00"), r65})},
        // secp224k1's order takes 29 bytes: its signature halves are 29 bytes wide.
        {"secp224k1 halves at 29", ALG_EC_SECP224K1,
         Tlv(0x03, Cat({H("00"), EcdsaSig(H("01"), r29)})), OK, Cat({Repeat(0, 28), H("01"), r29})},
        {"RSA byte for byte", ALG_RSA, Tlv(0x03, Cat({H("00"), rsa})), OK, rsa},
        {"RSA with only the unused-bits byte", ALG_RSA, H("03 01 00"), OK, {}},
        {"unused-bits byte is not examined", ALG_RSA, H("03 03 07 AA BB"), OK, H("AA BB")},
        {"EC without a curve at natural width", ALG_NONE,
         Tlv(0x03, Cat({H("00"), EcdsaSig(H("01"), H("02 03"))})), OK, H("00 01 02 03")},
        {"plain EC code at natural width", ALG_EC,
         Tlv(0x03, Cat({H("00"), EcdsaSig(H("01"), H("02 03"))})), OK, H("00 01 02 03")},
        {"SM2 encryption code at natural width", ALG_SM2_ENCRYPT,
         Tlv(0x03, Cat({H("00"), EcdsaSig(H("01"), H("02"))})), OK, H("01 02")},
        {"not a BIT STRING", ALG_RSA, Tlv(0x04, Cat({H("00"), rsa})), ERR_BAD_DATA, {}},
        {"empty BIT STRING", ALG_RSA, H("03 00"), ERR_BAD_DATA, {}},
        {"EC signature that is not a SEQUENCE", ALG_EC_P256, H("03 03 00 04 00"), ERR_BAD_DATA, {}},
        {"EC signature with nothing after the unused-bits byte",
         ALG_EC_P256,
         H("03 01 00"),
         ERR_INVALID_ARG,
         {}},
        {"P-256 halves wider than 32",
         ALG_EC_P256,
         Tlv(0x03, Cat({H("00"), EcdsaSig(Repeat(1, 33), H("01"))})),
         ERR_BAD_DATA,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + test::Hex(c.bitString).substr(0, 40));
        // Rows that expect an error must still be well-formed elements, because Tree fails the
        // test if its bytes do not decode.
        const test::Tree tree(c.bitString);
        std::array<std::uint8_t, 300> out;
        out.fill(0xEE);
        std::uint32_t length = 300;
        ASSERT_EQ(DerReadSignatureValue(tree.root(), c.keyCode, out.data(), &length), c.expected);
        if (c.expected == OK) {
            ASSERT_EQ(length, c.out.size());
            EXPECT_EQ(Bytes(out.begin(), out.begin() + length), c.out);
        }
    }
    std::uint32_t length = 0;
    EXPECT_EQ(DerReadSignatureValue(nullptr, ALG_RSA, nullptr, &length), ERR_BAD_DATA);
    const test::Tree rsaValue(Tlv(0x03, Cat({H("00"), rsa})));
    EXPECT_EQ(DerReadSignatureValue(rsaValue.root(), ALG_RSA, nullptr, &length), OK);
    EXPECT_EQ(length, 256u);
    // One byte less than the 256-byte signature, so the call has to fail and still return the full
    // size in length.
    std::array<std::uint8_t, 255> small{};
    length = 255;
    EXPECT_EQ(DerReadSignatureValue(rsaValue.root(), ALG_RSA, small.data(), &length),
              ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 256u);
}

// What a row expects back from the identifier reader, including what the two codes hold after a
// failure: 0xEE means the output was not touched.
struct Codes {
    Result result;
    std::uint32_t keyCode;
    std::uint32_t hashCode;
};

// The first child selects a row of the algorithm table, which gives both codes. For the plain EC
// key code the second child is then looked up as a curve and its key code replaces ALG_EC, while
// the hash code from the first lookup stays. An EC key whose parameters are absent or not an
// identifier succeeds with ALG_NONE.
TEST(DerReadAlgorithmIdentifier, KeyAndHashCodes) {
    struct Case {
        const char* name;
        Bytes identifier;
        Codes expected;
    };
    const Bytes null = H("05 00");
    const Bytes ecKey = Oid("1.2.840.10045.2.1");
    // In the row with the redundant byte, 80 0B is 0 * 128 + 11, so the arc still prints as 11. In
    // the wrapping row, 4294968136 is 2^32 + 840, which leaves 840 in 32 bits. The unknown curve
    // fails only after the first lookup has stored its codes, so ALG_EC remains in the output
    // instead of the marker.
    const std::vector<Case> cases = {
        {"sha256WithRSAEncryption",
         Seq({Oid("1.2.840.113549.1.1.11"), null}),
         {OK, ALG_RSA, HASH_SHA256}},
        {"EC key on P-256", Seq({ecKey, Oid("1.2.840.10045.3.1.7")}), {OK, ALG_EC_P256, HASH_NONE}},
        {"EC key on SM2", Seq({ecKey, Oid("1.2.156.10197.1.301")}), {OK, ALG_SM2, HASH_NONE}},
        {"EC key on secp224k1",
         Seq({ecKey, Oid("1.3.132.0.32")}),
         {OK, ALG_EC_SECP224K1, HASH_NONE}},
        {"EC key without parameters", Seq({ecKey}), {OK, ALG_NONE, HASH_NONE}},
        {"EC key with NULL parameters", Seq({ecKey, null}), {OK, ALG_NONE, HASH_NONE}},
        {"EC key with explicit parameters",
         Seq({ecKey, Seq({H("02 01 01")})}),
         {OK, ALG_NONE, HASH_NONE}},
        {"ecdsa-with-SHA256", Seq({Oid("1.2.840.10045.4.3.2")}), {OK, ALG_NONE, HASH_SHA256}},
        // Only ALG_EC looks at the parameters.
        {"SM2 with SM3 ignores a second child",
         Seq({Oid("1.2.156.10197.1.501"), H("02 01 05")}),
         {OK, ALG_SM2, HASH_SM3}},
        // Any row may stand as the curve; its hash code is not taken.
        {"digest as the curve parameter",
         Seq({ecKey, Oid("2.16.840.1.101.3.4.2.1")}),
         {OK, ALG_NONE, HASH_NONE}},
        {"MD5 digest has key code RSA", Seq({Oid("1.2.840.113549.2.5")}), {OK, ALG_RSA, HASH_MD5}},
        {"OIW sha1WithRSASignature", Seq({Oid("1.3.14.3.2.29"), null}), {OK, ALG_RSA, HASH_SHA1}},
        {"private arc 4929", Seq({Oid("1.3.6.1.4.1.4929.1.7")}), {OK, ALG_OID_4929, HASH_NONE}},
        {"SM2 encryption", Seq({Oid("1.2.156.10197.1.301.3")}), {OK, ALG_SM2_ENCRYPT, HASH_NONE}},
        {"unknown curve keeps ALG_EC",
         Seq({ecKey, Oid("1.3.132.0.99")}),
         {ERR_BAD_DATA, ALG_EC, HASH_NONE}},
        // The text decides: an identifier encoded otherwise than DER would, or one whose arc
        // wraps in 32 bits to a row's arc, matches that row.
        {"redundant 0x80 before an arc",
         Seq({Tlv(0x06, H("2A 86 48 86 F7 0D 01 01 80 0B"))}),
         {OK, ALG_RSA, HASH_SHA256}},
        {"arc wrapping to 840",
         Seq({Oid("1.2.4294968136.113549.1.1.11")}),
         {OK, ALG_RSA, HASH_SHA256}},
        {"prefix of a row", Seq({Oid("1.2.840.113549.1.1")}), {ERR_BAD_DATA, 0xEE, 0xEE}},
        {"extension of a row", Seq({Oid("1.2.840.113549.1.1.11.5")}), {ERR_BAD_DATA, 0xEE, 0xEE}},
        {"RSASSA-PSS", Seq({Oid("1.2.840.113549.1.1.10")}), {ERR_BAD_DATA, 0xEE, 0xEE}},
        {"Ed25519", Seq({Oid("1.3.101.112")}), {ERR_BAD_DATA, 0xEE, 0xEE}},
        {"first child not an OID", Seq({H("02 01 05")}), {ERR_BAD_DATA, 0xEE, 0xEE}},
        {"empty OID", Seq({H("06 00")}), {ERR_BAD_DATA, 0xEE, 0xEE}},
        {"empty SEQUENCE", H("30 00"), {ERR_BAD_DATA, 0xEE, 0xEE}},
        {"not a SEQUENCE", Tlv(0x31, Oid("1.2.840.113549.1.1.11")), {ERR_BAD_DATA, 0xEE, 0xEE}},
        // A text over 63 characters is cut, and the cut text matches no row.
        {"text over 63 characters",
         Seq({Oid("1.2.840.113549.1.1.11.11111111.11111111.11111111.11111111.1111")}),
         {ERR_BAD_DATA, 0xEE, 0xEE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + test::Hex(c.identifier));
        const test::Tree tree(c.identifier);
        std::uint32_t keyCode = 0xEE;
        std::uint32_t hashCode = 0xEE;
        ASSERT_EQ(DerReadAlgorithmIdentifier(tree.root(), &keyCode, &hashCode), c.expected.result);
        // Compared for failing rows as well, so the state of the outputs after an error is part of
        // what is fixed here.
        EXPECT_EQ(keyCode, c.expected.keyCode);
        EXPECT_EQ(hashCode, c.expected.hashCode);
    }
    std::uint32_t code = 0;
    EXPECT_EQ(DerReadAlgorithmIdentifier(nullptr, &code, &code), ERR_BAD_DATA);
    const test::Tree rsa(Seq({Oid("1.2.840.113549.1.1.11")}));
    EXPECT_EQ(DerReadAlgorithmIdentifier(rsa.root(), nullptr, &code), ERR_INVALID_ARG);
}

// Three different causes, an unknown algorithm, an unknown curve and a first child that is not an
// identifier, must all leave a diagnostic with the returned code.
TEST(DerReadAlgorithmIdentifier, FailedLookupsAreReported) {
    const std::vector<Bytes> cases = {
        Seq({Oid("1.2.840.113549.1.1.10")}),
        Seq({Oid("1.2.840.10045.2.1"), Oid("1.3.132.0.99")}),
        Seq({H("02 01 05")}),
    };
    for (const Bytes& identifier : cases) {
        SCOPED_TRACE(test::Hex(identifier));
        // Built before the sink is installed, so the sink sees only what the identifier reader
        // reports and nothing from decoding the fixture.
        const test::Tree tree(identifier);
        test::RecordingSink sink;
        std::uint32_t keyCode = 0;
        std::uint32_t hashCode = 0;
        ASSERT_EQ(DerReadAlgorithmIdentifier(tree.root(), &keyCode, &hashCode), ERR_BAD_DATA);
        sink.ExpectAllFrom("VxDer", ERR_BAD_DATA);
    }
}

TEST(DerLookupAlgorithm, EveryRowIsReachable) {
    // Each row's own text finds that row: no earlier row shadows it.
    ASSERT_EQ(AlgorithmTable.size(), 32u);
    // Each text is encoded to DER and read back through the lookup, so a row also fails if its
    // identifier does not survive that round trip. Two rows with the same text would fail here
    // when their codes differ, since the search could return only one of them. The row count above
    // has to change together with the table.
    for (const AlgorithmRecord& row : AlgorithmTable) {
        SCOPED_TRACE(row.szOid);
        const test::Tree tree(Oid(row.szOid));
        std::uint32_t keyCode = 0xEE;
        std::uint32_t hashCode = 0xEE;
        ASSERT_EQ(DerLookupAlgorithm(tree.root(), &keyCode, &hashCode), OK);
        EXPECT_EQ(keyCode, row.u4KeyCode);
        EXPECT_EQ(hashCode, row.u4HashCode);
    }
    // An unmatched text is not reported by the lookup itself; a node that is not an
    // identifier is.
    const test::Tree unknown(Oid("1.2.3.4"));
    const test::Tree integer(H("02 01 05"));
    std::uint32_t keyCode = 0;
    std::uint32_t hashCode = 0;
    test::RecordingSink sink;
    EXPECT_EQ(DerLookupAlgorithm(unknown.root(), &keyCode, &hashCode), ERR_BAD_DATA);
    // Has to come before the next call, because reports pile up in the sink and this would no
    // longer show which lookup made them.
    EXPECT_TRUE(sink.reports().empty());
    EXPECT_EQ(DerLookupAlgorithm(integer.root(), &keyCode, &hashCode), ERR_BAD_DATA);
    sink.ExpectAllFrom("VxDer", ERR_BAD_DATA);
}

// The byte length is the width of a signature half and the field length that of a coordinate. They
// differ for secp224k1, 29 against 28, so one cannot stand in for the other. Codes that name no
// curve give 0 for both, which a caller must not take for a usable width.
TEST(CurveTable, LengthsByCode) {
    struct Case {
        std::uint32_t code;
        std::uint32_t byteLength;
        std::uint32_t fieldLength;
    };
    for (const Case& c :
         {Case{ALG_SM2, 32, 32}, Case{ALG_EC_P192, 24, 24}, Case{ALG_EC_P224, 28, 28},
          Case{ALG_EC_P256, 32, 32}, Case{ALG_EC_P384, 48, 48}, Case{ALG_EC_P521, 66, 66},
          Case{ALG_EC_SECP192K1, 24, 24}, Case{ALG_EC_SECP224K1, 29, 28},
          Case{ALG_EC_SECP256K1, 32, 32}, Case{ALG_RSA, 0, 0}, Case{ALG_EC, 0, 0},
          Case{ALG_NONE, 0, 0}, Case{0x106, 0, 0}, Case{ALG_SM2_ENCRYPT, 0, 0}}) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(CurveGetByteLength(c.code), c.byteLength);
        EXPECT_EQ(CurveGetFieldLength(c.code), c.fieldLength);
    }
    // The table has an empty slot here, so code that walks it has to test each pointer before
    // using it, as the next test does.
    EXPECT_EQ(CurveTable[9], nullptr);
}

// The recorded lengths agree with the domain parameters the table carries.
TEST(CurveTable, LengthsAgreeWithTheDomainParameters) {
    // Number of significant bits in a big-endian hex number, with leading zeros skipped and 0 for
    // an empty or all-zero text. For 01FF the first digit that counts is 1, followed by two more:
    // 4 * 2 + 1 = 9 bits.
    const auto bits = [](const std::string& hex) {
        std::size_t i = 0;
        while (i < hex.size() && hex[i] == '0') {
            ++i;
        }
        if (i == hex.size()) {
            return std::size_t{0};
        }
        // H builds whole bytes from pairs of digits, so the single digit gets a 0 in front.
        const int top = test::H(std::string("0") + hex[i])[0];
        std::size_t n = 4 * (hex.size() - i - 1);
        for (int v = top; v != 0; v >>= 1) {
            ++n;
        }
        return n;
    };
    for (const CurveRecord* curve : CurveTable) {
        if (curve == nullptr) {
            continue;
        }
        SCOPED_TRACE(curve->szName);
        // The bit and byte lengths come from the group order, while the field length comes from
        // the prime. Adding 7 before dividing by 8 rounds up to whole bytes: 521 bits become 528 /
        // 8 = 66, and 225 bits become 29.
        EXPECT_EQ(curve->u2BitLength, bits(curve->szOrder));
        EXPECT_EQ(curve->u2ByteLength, (bits(curve->szOrder) + 7) / 8);
        EXPECT_EQ(curve->u2FieldLength, (bits(curve->szPrime) + 7) / 8);
        // Compares widths only: a base point coordinate may be shorter than the prime, but one
        // with more bits could not be a reduced field element.
        EXPECT_LE(bits(curve->szGx), bits(curve->szPrime));
        EXPECT_LE(bits(curve->szGy), bits(curve->szPrime));
    }
}

}  // namespace
}  // namespace pellox
