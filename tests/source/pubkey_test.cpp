/*
 * Checks how a public key is read from decoded DER into a fixed-size PublicKeyBlob, first from a
 * bare BIT STRING and then from a whole SubjectPublicKeyInfo. The cases build their bytes with
 * small encoders, decode them into a test::Tree, pass its root node to the reader and compare the
 * result code and the blob. Where leftover bytes matter the blob is first filled with 0xEE, so
 * that a byte the reader neither clears nor writes shows up. Failure cases also pin down what is
 * left in the blob, whether a report is sent, and what happens when an allocation fails.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "Source/PublicKeyBlob.h"
#include "Source/VxDer.h"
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

// What a filled blob must hold: its two header words and the bytes at given offsets; every
// other byte of the 2828 must be zero.
struct Placed {
    // Counted from the start of the blob, so 8 is the first byte after the two header words.
    std::size_t offset;
    Bytes bytes;
};

// Builds the whole expected image and compares it byte by byte, so stray bytes between or after
// the placed ones fail too. The assertions end only this helper; a calling test carries on after a
// mismatch.
void ExpectBlob(const PublicKeyBlob& blob, std::uint32_t algorithm, std::uint32_t keyLength,
                const std::vector<Placed>& placed) {
    std::array<std::uint8_t, sizeof(PublicKeyBlob)> expected{};
    std::memcpy(&expected[0], &algorithm, 4);
    std::memcpy(&expected[4], &keyLength, 4);
    for (const Placed& p : placed) {
        // A wrong offset in a table must fail the test here, before the copy could write past the
        // array.
        ASSERT_LE(p.offset + p.bytes.size(), expected.size());
        std::memcpy(&expected[p.offset], p.bytes.data(), p.bytes.size());
    }
    std::array<std::uint8_t, sizeof(PublicKeyBlob)> actual{};
    std::memcpy(actual.data(), &blob, sizeof blob);
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(actual[i], expected[i]) << "at offset " << i;
    }
}

// Looks at the raw bytes of the object, so it covers the header words and every key area whatever
// the algorithm.
bool AllZero(const PublicKeyBlob& blob) {
    std::array<std::uint8_t, sizeof(PublicKeyBlob)> bytes{};
    std::memcpy(bytes.data(), &blob, sizeof blob);
    for (const std::uint8_t b : bytes) {
        if (b != 0) {
            return false;
        }
    }
    return true;
}

// Gives the bytes of a 32-bit field as it lies in memory on a little-endian machine: 3 becomes 03
// 00 00 00.
Bytes LittleEndian(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// The 00 in front is the BIT STRING's count of unused bits. It belongs to the content, so a
// 65-byte point gives 66 content bytes.
Bytes KeyBits(const Bytes& key) {
    return Tlv(0x03, Cat({H("00"), key}));
}

// Both contents go in exactly as given and no sign byte is added, so the caller decides whether an
// INTEGER starts with 00.
Bytes RsaKey(const Bytes& modulus, const Bytes& exponent) {
    return Seq({Tlv(0x02, modulus), Tlv(0x02, exponent)});
}

// A byte string of n bytes that is not all alike, starting with a given byte.
Bytes Number(std::size_t n, std::uint8_t first) {
    // n must be at least 1, because the first byte is overwritten below.
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The value wraps at 256: index 36 gives 255 and index 37 gives 262, stored as 6.
        // Neighbouring bytes differ, so a copy shifted by one is noticed.
        b[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    // Two numbers of the same length differ only here, which is what tells x from y when a test
    // places both.
    b[0] = first;
    return b;
}

// Each coordinate must sit at the start of its own area with zeros after it, and the key length
// word must hold the width of one coordinate, not of the point.
TEST(DerReadPublicKeyValue, PointsOnSm2AndNamedCurves) {
    struct Case {
        const char* name;
        std::uint32_t keyCode;
        std::size_t width;  // coordinate bytes
        // For SM2, y follows directly on a 32-byte x: 8 + 32 = 40. The other curves share one
        // layout with 256 bytes set aside for x, so y is at 8 + 256 = 264 at any width.
        std::size_t yOffset;
    };
    for (const Case& c :
         {Case{"SM2", ALG_SM2, 32, 40}, Case{"P-192", ALG_EC_P192, 24, 264},
          Case{"P-256", ALG_EC_P256, 32, 264}, Case{"P-384", ALG_EC_P384, 48, 264},
          Case{"P-521", ALG_EC_P521, 66, 264}, Case{"secp256k1", ALG_EC_SECP256K1, 32, 264},
          // Its order takes 29 bytes, its coordinates 28.
          Case{"secp224k1", ALG_EC_SECP224K1, 28, 264}}) {
        SCOPED_TRACE(c.name);
        const Bytes x = Number(c.width, 0x11);
        const Bytes y = Number(c.width, 0x99);
        const test::Tree key(KeyBits(Cat({H("04"), x, y})));
        PublicKeyBlob blob;
        std::memset(&blob, 0xEE, sizeof blob);
        ASSERT_EQ(DerReadPublicKeyValue(key.root(), c.keyCode, &blob), OK);
        ExpectBlob(blob, c.keyCode, static_cast<std::uint32_t>(c.width), {{8, x}, {c.yOffset, y}});
    }
}

// Once the node has proved to be a BIT STRING, a refusal must wipe the blob, the algorithm word
// included, so a caller cannot pick up half a key.
TEST(DerReadPublicKeyValue, MalformedPointsLeaveTheBlobZero) {
    struct Case {
        const char* name;
        std::uint32_t keyCode;
        // Holds the complete element and not just the point, so that a case can also spoil the
        // unused-bits byte or leave the content empty.
        Bytes bitString;
    };
    const Bytes p32 = Repeat(0x42, 32);
    const std::vector<Case> cases = {
        {"SM2 one byte short", ALG_SM2, KeyBits(Cat({H("04"), p32, Repeat(1, 31)}))},
        {"SM2 one byte long", ALG_SM2, KeyBits(Cat({H("04"), p32, Repeat(1, 33)}))},
        {"SM2 compressed 02", ALG_SM2, KeyBits(Cat({H("02"), p32, p32}))},
        {"SM2 compressed 03", ALG_SM2, KeyBits(Cat({H("03"), p32, p32}))},
        {"P-256 compressed", ALG_EC_P256, KeyBits(Cat({H("03"), p32}))},
        {"P-256 short", ALG_EC_P256, KeyBits(Cat({H("04"), p32, Repeat(1, 31)}))},
        {"P-384 at P-256 size", ALG_EC_P384, KeyBits(Cat({H("04"), p32, p32}))},
        // Points at the order length are not secp224k1 points.
        {"secp224k1 at 29 bytes", ALG_EC_SECP224K1, KeyBits(Cat({H("04"), Repeat(1, 58)}))},
        {"unused bits", ALG_SM2, Tlv(0x03, Cat({H("01 04"), p32, p32}))},
        {"empty BIT STRING", ALG_SM2, H("03 00")},
        {"no curve", ALG_NONE, KeyBits(Cat({H("04"), p32, p32}))},
        {"plain EC code", ALG_EC, KeyBits(Cat({H("04"), p32, p32}))},
        {"arc 4929", ALG_OID_4929, KeyBits(Cat({H("04"), p32, p32}))},
        {"SM2 encryption", ALG_SM2_ENCRYPT, KeyBits(Cat({H("04"), p32, p32}))},
        {"curve bit without a curve", 0x106, KeyBits(H("04"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + test::Hex(c.bitString).substr(0, 24));
        const test::Tree key(c.bitString);
        PublicKeyBlob blob;
        std::memset(&blob, 0xEE, sizeof blob);
        EXPECT_EQ(DerReadPublicKeyValue(key.root(), c.keyCode, &blob), ERR_BAD_DATA);
        EXPECT_TRUE(AllZero(blob));
    }
}

TEST(DerReadPublicKeyValue, KeyThatIsNotABitStringLeavesTheBlobAsItWas) {
    // The content is what a good SM2 key would have, 00 04 and 64 bytes; only the tag is that of
    // an OCTET STRING. The refusal therefore rests on the tag, and it comes before the blob is
    // cleared.
    const test::Tree key(Tlv(0x04, Cat({H("00 04"), Repeat(1, 64)})));
    PublicKeyBlob blob;
    std::memset(&blob, 0xEE, sizeof blob);
    EXPECT_EQ(DerReadPublicKeyValue(key.root(), ALG_SM2, &blob), ERR_BAD_DATA);
    std::array<std::uint8_t, sizeof(PublicKeyBlob)> bytes{};
    std::memcpy(bytes.data(), &blob, sizeof blob);
    for (const std::uint8_t b : bytes) {
        ASSERT_EQ(b, 0xEE);
    }
    EXPECT_EQ(DerReadPublicKeyValue(nullptr, ALG_SM2, &blob), ERR_BAD_DATA);
    // The node is still the wrong type here, so this code also shows that a null blob is noticed
    // before the tag is looked at.
    EXPECT_EQ(DerReadPublicKeyValue(key.root(), ALG_SM2, nullptr), ERR_INVALID_ARG);
}

// The RSA layout has the exponent's length at 8, the exponent at 12 and the modulus at 12 + 512 =
// 524. A leading zero byte of an INTEGER is dropped from both the stored number and its length.
TEST(DerReadPublicKeyValue, RsaKeys) {
    struct Case {
        const char* name;
        Bytes modulus;   // INTEGER content as encoded
        Bytes exponent;  // INTEGER content as encoded
        std::uint32_t keyLength;
        std::uint32_t exponentLength;
        bool modulusPlaced;  // false: too long for its area, which stays zero
    };
    const Bytes m256 = Number(256, 0xC3);
    const std::vector<Case> cases = {
        {"2048 bits, exponent 65537", Cat({H("00"), m256}), H("01 00 01"), 256, 3, true},
        {"129 bytes with a zero", Cat({H("00"), Number(128, 0x80)}), H("03"), 128, 1, true},
        {"129 bytes without a zero", Number(129, 0x7F), H("03"), 129, 1, true},
        {"exponent with a leading zero", m256, H("00 01 00 01"), 256, 3, true},
        {"512-byte modulus fits", Number(512, 0x9A), H("01 00 01"), 512, 3, true},
        {"600-byte modulus", Number(600, 0x9A), H("01 00 01"), 600, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Tree key(KeyBits(RsaKey(c.modulus, c.exponent)));
        PublicKeyBlob blob;
        std::memset(&blob, 0xEE, sizeof blob);
        ASSERT_EQ(DerReadPublicKeyValue(key.root(), ALG_RSA, &blob), OK);
        // Taking the last keyLength bytes drops the sign byte: of 257 content bytes with a key
        // length of 256, the first is left out.
        const Bytes modulus(c.modulus.end() - c.keyLength, c.modulus.end());
        const Bytes exponent(c.exponent.end() - c.exponentLength, c.exponent.end());
        std::vector<Placed> placed = {{8, LittleEndian(c.exponentLength)}, {12, exponent}};
        // At 600 bytes the read still succeeds and reports the length 600, but the 512-byte area
        // must stay zero and not hold a cut-off modulus.
        if (c.modulusPlaced) {
            placed.push_back({524, modulus});
        }
        ExpectBlob(blob, ALG_RSA, c.keyLength, placed);
    }
}

// The limit is on content bytes. A modulus of 128 content bytes is refused, while the same 128
// bytes behind a 00 pass in the test above.
TEST(DerReadPublicKeyValue, MalformedRsaKeys) {
    struct Case {
        const char* name;
        Bytes bitString;
        bool reported;  // the RSA decode or shape test reports
    };
    const Bytes m257 = Cat({H("00"), Number(256, 0xC3)});
    const Bytes e = H("01 00 01");
    const Bytes whole = RsaKey(m257, e);
    const std::vector<Case> cases = {
        {"modulus of 128 bytes", KeyBits(RsaKey(Number(128, 0x80), e)), true},
        {"empty exponent", KeyBits(RsaKey(m257, {})), true},
        {"no exponent", KeyBits(Seq({Tlv(0x02, m257), Tlv(0x04, Repeat(0, 10))})), true},
        {"only a modulus", KeyBits(Seq({Tlv(0x02, m257)})), true},
        {"modulus not an INTEGER", KeyBits(Seq({Tlv(0x04, m257), Tlv(0x02, e)})), true},
        {"not a SEQUENCE", KeyBits(Tlv(0x31, Cat({Tlv(0x02, m257), Tlv(0x02, e)}))), true},
        {"one byte after the RSAPublicKey", KeyBits(Cat({RsaKey(m257, e), H("00")})), true},
        {"RSAPublicKey cut short", KeyBits(Bytes(whole.begin(), whole.end() - 1)), true},
        {"fewer than 128 content bytes", KeyBits(Repeat(0, 126)), false},
        {"unused bits", Tlv(0x03, Cat({H("01"), RsaKey(m257, e)})), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Tree key(c.bitString);
        PublicKeyBlob blob;
        std::memset(&blob, 0xEE, sizeof blob);
        // Must exist before the call so that it catches what the reader reports.
        test::RecordingSink sink;
        EXPECT_EQ(DerReadPublicKeyValue(key.root(), ALG_RSA, &blob), ERR_BAD_DATA);
        EXPECT_TRUE(AllZero(blob));
        // The last two cases are refused without a VxDer report. One has 126 key bytes plus the
        // unused-bits byte, 127 in all, which is below the 128 needed to go on to the RSA decode.
        EXPECT_EQ(sink.AnyFrom("VxDer"), c.reported);
    }
    // Children after the exponent are ignored.
    const test::Tree extra(KeyBits(Seq({Tlv(0x02, m257), Tlv(0x02, e), H("05 00")})));
    PublicKeyBlob blob{};
    EXPECT_EQ(DerReadPublicKeyValue(extra.root(), ALG_RSA, &blob), OK);
}

TEST(DerReadPublicKeyValue, RsaKeyDecodeOutOfMemory) {
    // A usual key's tree is laid out on the stack; one too large for that takes the heap,
    // and a failed allocation there is passed on.
    const test::AllocFailureOff off;
    // Both trees are built before a failure is armed, so that it falls on the reader and not on
    // the building of its input.
    const test::Tree usual(KeyBits(RsaKey(Cat({H("00"), Number(256, 0xC3)}), H("01 00 01"))));
    const test::Tree large(KeyBits(RsaKey(Number(1500, 0x5A), H("01 00 01"))));
    PublicKeyBlob blob{};
    // With 0 the very next allocation fails, so success here shows that the usual key was read
    // without any.
    AllocFailAfter(0);
    EXPECT_EQ(DerReadPublicKeyValue(usual.root(), ALG_RSA, &blob), OK);
    AllocFailAfter(0);
    EXPECT_EQ(DerReadPublicKeyValue(large.root(), ALG_RSA, &blob), ERR_NO_MEMORY);
    EXPECT_TRUE(AllZero(blob));
    // Turns the failure off. The same tree must then read well, which shows that the failed
    // attempt did not spoil it.
    AllocFailAfter(-1);
    EXPECT_EQ(DerReadPublicKeyValue(large.root(), ALG_RSA, &blob), OK);
    // Only the length is checked, since 1500 bytes do not fit the modulus area.
    EXPECT_EQ(blob.u4KeyLength, 1500u);
}

// Takes the algorithm as a finished element but the key as bare bytes, which are wrapped in a BIT
// STRING here.
Bytes Spki(const Bytes& algorithm, const Bytes& key) {
    return Seq({algorithm, KeyBits(key)});
}

// The algorithm element selects the code under which the key bytes are read, so the same 65-byte
// point comes out as SM2 or as P-256. A third child gives ERR_BUFFER_TOO_SMALL, unlike the other
// malformed shapes.
TEST(DerReadPublicKeyInfo, AlgorithmThenKey) {
    const Bytes ecKey = Oid("1.2.840.10045.2.1");
    const Bytes point32 = Cat({H("04"), Number(32, 0x01), Number(32, 0x02)});
    const Bytes m257 = Cat({H("00"), Number(256, 0xC3)});
    struct Case {
        const char* name;
        Bytes spki;
        Result expected;
        // Zero in the failing rows: the blob starts out zero and must not name an algorithm when
        // no key was read.
        std::uint32_t algorithm;
    };
    const std::vector<Case> cases = {
        {"RSA", Spki(Seq({Oid("1.2.840.113549.1.1.1"), H("05 00")}), RsaKey(m257, H("03"))), OK,
         ALG_RSA},
        {"SM2 as an EC curve", Spki(Seq({ecKey, Oid("1.2.156.10197.1.301")}), point32), OK,
         ALG_SM2},
        {"SM2 by its own identifier", Spki(Seq({Oid("1.2.156.10197.1.301")}), point32), OK,
         ALG_SM2},
        {"P-256", Spki(Seq({ecKey, Oid("1.2.840.10045.3.1.7")}), point32), OK, ALG_EC_P256},
        {"EC without a curve", Spki(Seq({ecKey}), point32), ERR_BAD_DATA, 0},
        {"EC with NULL parameters", Spki(Seq({ecKey, H("05 00")}), point32), ERR_BAD_DATA, 0},
        {"DSA", Spki(Seq({Oid("1.2.840.10040.4.1")}), H("02 01 05")), ERR_BAD_DATA, 0},
        {"third child",
         Seq({Seq({ecKey, Oid("1.2.840.10045.3.1.7")}), KeyBits(point32), H("05 00")}),
         ERR_BUFFER_TOO_SMALL, 0},
        {"only the algorithm", Seq({Seq({ecKey, Oid("1.2.840.10045.3.1.7")})}), ERR_BAD_DATA, 0},
        {"not a SEQUENCE", Tlv(0x31, Cat({Seq({ecKey}), KeyBits(point32)})), ERR_BAD_DATA, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Tree spki(c.spki);
        PublicKeyBlob blob{};
        ASSERT_EQ(DerReadPublicKeyInfo(spki.root(), &blob), c.expected);
        EXPECT_EQ(blob.u4Algorithm, c.algorithm);
    }
    PublicKeyBlob blob{};
    EXPECT_EQ(DerReadPublicKeyInfo(nullptr, &blob), ERR_BAD_DATA);
    // The first case is a good RSA key, so only the null blob can be the cause of the error.
    const test::Tree spki(cases[0].spki);
    EXPECT_EQ(DerReadPublicKeyInfo(spki.root(), nullptr), ERR_INVALID_ARG);
}

// One case for each stage that can fail, in the order they run: listing the children, reading the
// algorithm, reading the key.
TEST(DerReadPublicKeyInfo, FailuresAreReported) {
    const Bytes ecKey = Oid("1.2.840.10045.2.1");
    const Bytes point32 = Cat({H("04"), Number(32, 0x01), Number(32, 0x02)});
    struct Case {
        const char* name;
        Bytes spki;
        Result expected;
    };
    const std::vector<Case> cases = {
        {"child listing", Seq({Seq({ecKey}), KeyBits(point32), H("05 00")}), ERR_BUFFER_TOO_SMALL},
        {"algorithm", Spki(Seq({Oid("1.3.101.112")}), point32), ERR_BAD_DATA},
        {"key", Spki(Seq({ecKey}), point32), ERR_BAD_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Tree spki(c.spki);
        PublicKeyBlob blob{};
        test::RecordingSink sink;
        ASSERT_EQ(DerReadPublicKeyInfo(spki.root(), &blob), c.expected);
        // The code handed to the sink is the one the call returned, so a report with a different
        // code would not match.
        sink.ExpectAllFrom("VxDer", c.expected);
    }
}

}  // namespace
}  // namespace pellox
