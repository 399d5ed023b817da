/*
 * Builds X.509 certificates byte by byte, loads real ones from disk, and checks what CertParse and
 * CertReadSerialNumber report about them. CertParts supplies a well-formed certificate whose parts
 * a test replaces before Build() encodes the whole. CertParse fills a CertInfo with pointers into
 * the caller's buffer, so the buffer has to outlive every look at the CertInfo; ExpectSpansInside
 * checks those pointers. A second group of helpers (TakeApart, WriteBack, CollectPaths) decodes a
 * certificate into a tree and encodes it again with longer headers, keeping track of where each
 * element lands. Later tests feed prefixes, changed bytes and failing allocations.
 */
#include "Source/VxP7.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

// The string's bytes become the element's content unchanged, with no terminator. The tag picks the
// string or time type: 0x0C is a UTF8String, 0x17 a UTCTime.
Bytes Text(std::uint16_t tag, const std::string& s) {
    return Tlv(tag, Bytes(s.begin(), s.end()));
}

Bytes Name(const std::string& cn) {
    return Seq({Tlv(0x31, Seq({Oid("2.5.4.3"), Text(0x0C, cn)}))});
}

// r and s are taken as INTEGER content without any adjustment, so a caller whose first byte is
// 0x80 or more has to put 00 in front to keep the number positive.
Bytes EcdsaSig(const Bytes& r, const Bytes& s) {
    return Seq({Tlv(0x02, r), Tlv(0x02, s)});
}

// A certificate put together from its parts; an empty part is left out.
struct CertParts {
    // Encodes as A0 03 02 01 02, five bytes. Tests that compute field offsets by hand count on
    // this size.
    Bytes version = Tlv(0xA0, Tlv(0x02, H("02")));
    // Encodes as 02 03 00 8F 12. The leading 00 keeps 8F 12 positive and belongs to the content,
    // so the serial reads back as 008F12, not 8F12.
    Bytes serial = Tlv(0x02, H("00 8F 12"));
    Bytes innerSignature = Seq({Oid("1.2.840.10045.4.3.2")});
    Bytes issuer = Name("Pellox Test Issuer");
    Bytes validity = Seq({Text(0x17, "250101000000Z"), Text(0x17, "350101000000Z")});
    Bytes subject = Name("Pellox Test Subject");
    // An algorithm SEQUENCE naming the key type and curve, then a BIT STRING: 00 for no unused
    // bits, 04 for an uncompressed point, and two 32-byte coordinates.
    Bytes publicKey = Seq({Seq({Oid("1.2.840.10045.2.1"), Oid("1.2.840.10045.3.1.7")}),
                           Tlv(0x03, Cat({H("00 04"), Repeat(0x11, 32), Repeat(0x22, 32)}))});
    // Elements that follow the key inside the TBSCertificate, by default the extensions under tag
    // A3. A test that removes the key also clears this list, so that nothing stands in the key's
    // place.
    std::vector<Bytes> afterKey = {Tlv(0xA3, Seq({Seq({Oid("2.5.29.19"), Tlv(0x04, Seq({}))})}))};
    Bytes signatureAlgorithm = Seq({Oid("1.2.840.10045.4.3.2")});
    // The 00 before the SEQUENCE is the BIT STRING's unused-bits byte. r is written with its own
    // 00 in front because its first byte, 0x81, has the top bit set; s begins with 0x42 and needs
    // none.
    Bytes signatureValue =
        Tlv(0x03, Cat({H("00"), EcdsaSig(Cat({H("00"), Repeat(0x81, 32)}), Repeat(0x42, 32))}));
    // Extra elements placed after the signature but inside the root SEQUENCE, so the root's length
    // covers them.
    std::vector<Bytes> afterSignature;
    // The two outer tags are separate fields so that a test can spoil one of them while the
    // content and the lengths stay correct.
    std::uint16_t rootTag = 0x30;
    std::uint16_t tbsTag = 0x30;

    // Encodes from the current fields on every call, so a change made beforehand is picked up and
    // the lengths always fit. A cleared part adds no bytes, which moves the later fields up one
    // position instead of leaving a gap.
    Bytes Tbs() const {
        Bytes content =
            Cat({version, serial, innerSignature, issuer, validity, subject, publicKey});
        for (const Bytes& b : afterKey) {
            content = Cat({content, b});
        }
        return Tlv(tbsTag, content);
    }
    // Tbs() is encoded first and then wrapped, so enclosing lengths are right even for
    // deliberately broken parts. A rung therefore fails because of the part it changed and not
    // because of a wrong outer length.
    Bytes Build() const {
        Bytes content = Cat({Tbs(), signatureAlgorithm, signatureValue});
        for (const Bytes& b : afterSignature) {
            content = Cat({content, b});
        }
        return Tlv(rootTag, content);
    }
};

// n counts the signature bytes alone; the BIT STRING's content is one byte longer for the
// unused-bits byte.
Bytes RsaSignature(std::size_t n) {
    return Tlv(0x03, Cat({H("00"), Repeat(0x5C, n)}));
}

// Each span of a filled CertInfo lies inside the certificate and holds exactly one element of
// the expected tag: its size as written is the recorded length.
void ExpectSpansInside(const CertInfo& info, const test::ExactBuffer& cert) {
    struct Span {
        const char* name;
        const std::uint8_t* p;
        std::uint32_t n;
        std::uint16_t tag;
    };
    std::vector<Span> spans = {{"serial", info.pbSerialNumber, info.u4SerialNumberLength, 0x02},
                               {"issuer", info.pbIssuer, info.u4IssuerLength, 0x30},
                               {"validity", info.pbValidity, info.u4ValidityLength, 0x30},
                               {"subject", info.pbSubject, info.u4SubjectLength, 0x30}};
    // Null is a legal outcome here, either because the extensions were not asked for or because
    // they were not found, so the span is checked when there is one.
    if (info.pbExtensions != nullptr) {
        spans.push_back({"extensions", info.pbExtensions, info.u4ExtensionsLength, 0xA3});
    }
    for (const Span& s : spans) {
        SCOPED_TRACE(s.name);
        // A failed ASSERT leaves this helper but not the calling test. The pointer comparisons
        // have meaning only if `cert` is the very buffer that was parsed, not a copy of it.
        ASSERT_NE(s.p, nullptr);
        ASSERT_GE(s.p, cert.data());
        ASSERT_LE(s.p + s.n, cert.data() + cert.size());
        // Read as the tree decoder reads a header (0x80 is 128).
        BerElement header{};
        // Parsing the header with the recorded length as the limit, then requiring header plus
        // content to equal that length, catches both a span cut short and one that runs into the
        // next element. For 02 03 00 8F 12 that is 2 + 3 = 5.
        ASSERT_EQ(BerParseHeader(s.p, s.n, &header), OK);
        EXPECT_EQ(header.u2Tag, s.tag);
        EXPECT_EQ(header.u1HeaderLength + header.u4Length, s.n);
    }
}

// Uses the reader's two-step protocol: a null output asks for the length, and a second call fills
// a buffer of that size. The checks are EXPECT because ASSERT cannot be used in a function that
// returns a value.
std::string SerialHex(const CertInfo& info) {
    std::uint32_t length = 0;
    EXPECT_EQ(
        CertReadSerialNumber(info.pbSerialNumber, info.u4SerialNumberLength, nullptr, &length), OK);
    std::vector<std::uint8_t> serial(length);
    EXPECT_EQ(CertReadSerialNumber(info.pbSerialNumber, info.u4SerialNumberLength, serial.data(),
                                   &length),
              OK);
    return test::Hex(serial.data(), length);
}

// One row of tests/data/certs/expected.txt.
struct Expected {
    // All columns are kept as text and compared as names or hex, apart from keyLength, which is
    // converted to a number when it is used.
    std::string file;
    std::string result;
    std::string serial;
    std::string keyCode;
    std::string keyLength;
    std::string exponent;
    std::string key;
};

// Splits each line on white space into seven columns and skips blank lines and lines starting with
// '#'. A missing file yields a failed check and no rows, which the caller's minimum row count also
// catches.
std::vector<Expected> ReadManifest() {
    std::vector<Expected> rows;
    std::ifstream in(test::CertPath("expected.txt"));
    EXPECT_TRUE(in.good()) << "cannot open " << test::CertPath("expected.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        Expected e;
        fields >> e.file >> e.result >> e.serial >> e.keyCode >> e.keyLength >> e.exponent >> e.key;
        // The key is the last column, so an empty key means that some column is missing. Rows for
        // refused certificates need a filler in the unused columns too, or they fail here.
        EXPECT_FALSE(e.key.empty()) << "short manifest line: " << line;
        rows.push_back(e);
    }
    return rows;
}

// Maps the names in the manifest to the reader's algorithm codes. The table is built on the first
// call and lives until the program ends, so the returned reference stays valid.
const std::map<std::string, std::uint32_t>& KeyCodes() {
    static const std::map<std::string, std::uint32_t> codes = {
        {"RSA", ALG_RSA},
        {"SM2", ALG_SM2},
        {"EC_P192", ALG_EC_P192},
        {"EC_P224", ALG_EC_P224},
        {"EC_P256", ALG_EC_P256},
        {"EC_P384", ALG_EC_P384},
        {"EC_P521", ALG_EC_P521},
        {"EC_SECP192K1", ALG_EC_SECP192K1},
        {"EC_SECP224K1", ALG_EC_SECP224K1},
        {"EC_SECP256K1", ALG_EC_SECP256K1},
    };
    return codes;
}

// Every certificate made by make-certs.sh gives the outcome its manifest row names: the
// serial bytes as encoded and the public key as openssl reads it, or the refusal.
TEST(CertParse, RealCertificatesGiveTheirExpectedOutcome) {
    const std::vector<Expected> rows = ReadManifest();
    // Without a lower bound, an empty or truncated manifest would make the loop below pass without
    // testing anything.
    ASSERT_GE(rows.size(), 10u);
    for (const Expected& e : rows) {
        SCOPED_TRACE(e.file);
        const Bytes bytes = test::LoadCert(e.file);
        ASSERT_FALSE(bytes.empty());
        const test::ExactBuffer cert(bytes);
        CertInfo info{};
        info.bWantExtensions = 1;
        const Result r = CertParse(cert.data(), cert.size(), &info);
        ASSERT_EQ(test::Name(r), e.result);
        // A refused certificate has been fully judged by its result name; the remaining columns
        // apply to accepted ones.
        if (r != OK) {
            continue;
        }
        ExpectSpansInside(info, cert);
        EXPECT_NE(info.pbExtensions, nullptr);  // openssl gives each of them extensions
        EXPECT_EQ(SerialHex(info), e.serial);
        // Self-signed: the issuer and subject elements are the same bytes.
        EXPECT_EQ(Bytes(info.pbIssuer, info.pbIssuer + info.u4IssuerLength),
                  Bytes(info.pbSubject, info.pbSubject + info.u4SubjectLength));

        const PublicKeyBlob& key = info.PublicKey;
        // Checked before the lookup because at() throws on an unknown name, which would hide the
        // manifest's mistake behind an exception.
        ASSERT_EQ(KeyCodes().count(e.keyCode), 1u) << e.keyCode;
        EXPECT_EQ(key.u4Algorithm, KeyCodes().at(e.keyCode));
        EXPECT_EQ(key.u4KeyLength, std::stoul(e.keyLength));
        // The key length is in bytes. For RSA it is the number of modulus bytes compared, and for
        // the curves the size of each coordinate, so X and Y together give 2n bytes, or 4n hex
        // digits.
        const std::size_t n = key.u4KeyLength;
        if (key.u4Algorithm == ALG_RSA) {
            EXPECT_EQ(test::Hex(key.rsa.u1Modulus.data(), n), e.key);
            EXPECT_EQ(test::Hex(key.rsa.u1Exponent.data(), key.rsa.u4ExponentLength), e.exponent);
        } else if (key.u4Algorithm == ALG_SM2) {
            EXPECT_EQ(test::Hex(key.sm2.u1X.data(), 32) + test::Hex(key.sm2.u1Y.data(), 32), e.key);
        } else {
            EXPECT_EQ(test::Hex(key.curve.u1X.data(), n) + test::Hex(key.curve.u1Y.data(), n),
                      e.key);
        }
    }
}

TEST(CertParse, SerialNumberPositionAndExtensions) {
    // 30 82 L L 30 82 L L A0 03 02 01 02 02 10 <16 bytes>: the serial element starts 13
    // bytes in and takes 18.
    CertParts parts;
    parts.serial = Tlv(0x02, H("7F 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"));
    // 300 characters alone push the TBSCertificate and the root past 255 bytes, so both headers
    // take the four-byte form 30 82 L L. The offset 13 below is 4 + 4 + 5, the last being the
    // version element.
    parts.subject = Name(std::string(300, 's'));
    const Bytes bytes = parts.Build();
    ASSERT_EQ(test::Hex(Bytes(bytes.begin(), bytes.begin() + 15)).substr(0, 2), "30");
    ASSERT_EQ(bytes[1], 0x82);
    ASSERT_EQ(bytes[5], 0x82);
    const test::ExactBuffer cert(bytes);
    CertInfo info{};
    info.bWantExtensions = 1;
    ASSERT_EQ(CertParse(cert.data(), cert.size(), &info), OK);
    EXPECT_EQ(info.pbSerialNumber, cert.data() + 13);
    EXPECT_EQ(info.u4SerialNumberLength, 18u);
    const Bytes extensions = parts.afterKey[0];
    ASSERT_NE(info.pbExtensions, nullptr);
    EXPECT_EQ(*info.pbExtensions, 0xA3);
    EXPECT_EQ(info.u4ExtensionsLength, extensions.size());
    // Tbs().size() already includes its own four-byte header. The 8 skips both outer headers and
    // the 4 removes the one counted twice, leaving the root header plus the whole TBSCertificate.
    EXPECT_EQ(info.pbExtensions + info.u4ExtensionsLength,
              cert.data() + 8 + parts.Tbs().size() - 4);  // the end of the TBSCertificate
    ExpectSpansInside(info, cert);
    EXPECT_EQ(info.PublicKey.u4Algorithm, ALG_EC_P256);
}

TEST(CertParse, ExtensionsOnlyWhenAskedAndDirectlyAfterTheKey) {
    // Its address is a non-null pointer outside the certificate, so a value left alone by the
    // reader can be told from one it wrote.
    const std::uint8_t sentinel = 0;
    struct Case {
        const char* name;
        std::vector<Bytes> afterKey;
        std::uint32_t want;
        // Whether the extensions are expected in the result. With `want` at 0 this is not
        // consulted, because that branch checks for untouched fields instead.
        bool found;
    };
    const Bytes extensions = Tlv(0xA3, Seq({Seq({Oid("2.5.29.19"), Tlv(0x04, Seq({}))})}));
    const std::vector<Case> cases = {
        {"asked, present", {extensions}, 1, true},
        {"asked, absent", {}, 1, false},
        {"asked, after issuerUniqueID", {Tlv(0x81, H("00 01")), extensions}, 1, false},
        {"asked, something after them", {extensions, H("05 00")}, 1, true},
        {"not asked", {extensions}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CertParts parts;
        parts.afterKey = c.afterKey;
        const test::ExactBuffer cert(parts.Build());
        CertInfo info{};
        info.bWantExtensions = c.want;
        // Stale values are planted on purpose. When the extensions are asked for but not found,
        // the reader has to overwrite them with null and 0; when they are not asked for, they must
        // survive.
        info.pbExtensions = &sentinel;
        info.u4ExtensionsLength = 77;
        ASSERT_EQ(CertParse(cert.data(), cert.size(), &info), OK);
        if (c.want == 0) {
            EXPECT_EQ(info.pbExtensions, &sentinel);  // not touched
            EXPECT_EQ(info.u4ExtensionsLength, 77u);
        } else if (c.found) {
            ASSERT_NE(info.pbExtensions, nullptr);
            EXPECT_EQ(*info.pbExtensions, 0xA3);
            EXPECT_EQ(info.u4ExtensionsLength, extensions.size());
        } else {
            // Also the outcome when an issuerUniqueID stands between the key and the extensions:
            // the reader looks at the element directly after the key and does not search further.
            EXPECT_EQ(info.pbExtensions, nullptr);
            EXPECT_EQ(info.u4ExtensionsLength, 0u);
        }
    }
}

// Each rung breaks one thing; the reader gives exactly this code, and the modules named
// report it (an empty list: nothing is reported).
TEST(CertParse, MalformedLadder) {
    struct Case {
        const char* name;
        // Alters a fresh, well-formed CertParts, so rungs do not influence each other.
        std::function<void(CertParts&)> change;
        Result expected;
        // Distinct module names in the order they first reported. Some refusals are silent, so the
        // empty list is an expectation of its own and not a gap.
        std::vector<std::string> reporters;
    };
    // The lambdas that use this capture it by reference, so it has to stay alive until the loop
    // over the cases has finished.
    const Bytes rsaAlgorithm = Seq({Oid("1.2.840.113549.1.1.11"), H("05 00")});
    const std::vector<Case> cases = {
        {"well formed", [](CertParts&) {}, OK, {}},
        {"root not a SEQUENCE", [](CertParts& p) { p.rootTag = 0x31; }, ERR_BAD_DATA, {}},
        {"tbsCertificate not a SEQUENCE", [](CertParts& p) { p.tbsTag = 0x31; }, ERR_BAD_DATA, {}},
        {"signatureAlgorithm missing",
         [](CertParts& p) { p.signatureAlgorithm.clear(); },
         ERR_BAD_DATA,
         {}},
        {"signatureAlgorithm not a SEQUENCE",
         [](CertParts& p) { p.signatureAlgorithm = Tlv(0x31, Oid("1.2.840.10045.4.3.2")); },
         ERR_BAD_DATA,
         {}},
        {"RSASSA-PSS signature",
         [](CertParts& p) { p.signatureAlgorithm = Seq({Oid("1.2.840.113549.1.1.10")}); },
         ERR_BAD_DATA,
         {"VxDer", "VxP7"}},
        {"Ed25519 signature",
         [](CertParts& p) { p.signatureAlgorithm = Seq({Oid("1.3.101.112")}); },
         ERR_BAD_DATA,
         {"VxDer", "VxP7"}},
        {"signatureValue missing",
         [](CertParts& p) { p.signatureValue.clear(); },
         ERR_BAD_DATA,
         {}},
        {"signatureValue an OCTET STRING",
         [](CertParts& p) { p.signatureValue = Tlv(0x04, H("00 30 00")); },
         ERR_BAD_DATA,
         {}},
        {"signatureValue empty",
         [](CertParts& p) { p.signatureValue = H("03 00"); },
         ERR_BAD_DATA,
         {"VxP7"}},
        // Nothing after the unused-bits byte: an RSA signature is read as empty, while an
        // ECDSA or SM2 one has no header to read.
        {"RSA signature of only its unused-bits byte",
         [&](CertParts& p) {
             p.signatureAlgorithm = rsaAlgorithm;
             p.signatureValue = H("03 01 00");
         },
         OK,
         {}},
        {"ECDSA signature of only its unused-bits byte",
         [](CertParts& p) { p.signatureValue = H("03 01 00"); },
         ERR_INVALID_ARG,
         {"VxDer", "VxP7"}},
        {"SM2 signature of only its unused-bits byte",
         [](CertParts& p) {
             p.signatureAlgorithm = Seq({Oid("1.2.156.10197.1.501")});
             p.signatureValue = H("03 01 00");
         },
         ERR_INVALID_ARG,
         {"VxDer", "VxP7"}},
        {"ECDSA signature not a SEQUENCE",
         [](CertParts& p) { p.signatureValue = H("03 03 00 02 00"); },
         ERR_BAD_DATA,
         {"VxP7"}},
        {"RSA signature of 512 bytes",
         [&](CertParts& p) {
             p.signatureAlgorithm = rsaAlgorithm;
             // Together with the next rung this brackets a size limit: 512 signature bytes are
             // accepted, while 1024 give ERR_BUFFER_TOO_SMALL although the encoding itself is well
             // formed.
             p.signatureValue = RsaSignature(512);
         },
         OK,
         {}},
        {"RSA signature of 1024 bytes",
         [&](CertParts& p) {
             p.signatureAlgorithm = rsaAlgorithm;
             p.signatureValue = RsaSignature(1024);
         },
         ERR_BUFFER_TOO_SMALL,
         {"VxP7"}},
        {"fourth element after the signature",
         [](CertParts& p) { p.afterSignature = {H("05 00")}; },
         OK,
         {}},
        {"version missing", [](CertParts& p) { p.version.clear(); }, ERR_BAD_DATA, {}},
        {"version [1]",
         [](CertParts& p) { p.version = Tlv(0xA1, Tlv(0x02, H("02"))); },
         ERR_BAD_DATA,
         {}},
        {"version content not examined",
         [](CertParts& p) { p.version = Tlv(0xA0, H("05 00")); },
         OK,
         {}},
        {"serialNumber not an INTEGER",
         [](CertParts& p) { p.serial = Tlv(0x04, H("01")); },
         ERR_BAD_DATA,
         {}},
        {"serialNumber missing", [](CertParts& p) { p.serial.clear(); }, ERR_BAD_DATA, {}},
        {"inner signature not a SEQUENCE",
         [](CertParts& p) { p.innerSignature = Tlv(0x31, Oid("1.2.840.10045.4.3.2")); },
         ERR_BAD_DATA,
         {}},
        {"inner signature only tag-tested",
         [](CertParts& p) { p.innerSignature = Seq({Oid("1.2.3.4")}); },
         OK,
         {}},
        {"issuer not a SEQUENCE", [](CertParts& p) { p.issuer = Tlv(0x31, {}); }, ERR_BAD_DATA, {}},
        {"validity not a SEQUENCE",
         [](CertParts& p) { p.validity = Text(0x17, "x"); },
         ERR_BAD_DATA,
         {}},
        {"subject not a SEQUENCE",
         [](CertParts& p) { p.subject = Text(0x0C, "x"); },
         ERR_BAD_DATA,
         {}},
        {"validity missing: the key is missing",
         [](CertParts& p) {
             // Without the validity, the subject is read in its place and the key in the
             // subject's. All of these are SEQUENCEs, so the tag tests pass, and the error appears
             // where the key should be. The extensions are cleared so that nothing follows there.
             p.validity.clear();
             p.afterKey.clear();
         },
         ERR_BAD_DATA,
         {}},
        {"subjectPublicKeyInfo missing",
         [](CertParts& p) {
             // With the extensions gone as well, the TBSCertificate ends right after the subject.
             // Otherwise this rung would test a wrong tag in the key's position, which the next
             // rung does.
             p.publicKey.clear();
             p.afterKey.clear();
         },
         ERR_BAD_DATA,
         {}},
        {"subjectPublicKeyInfo not a SEQUENCE",
         [](CertParts& p) { p.publicKey = H("05 00"); },
         ERR_BAD_DATA,
         {}},
        {"EC key without a curve",
         [](CertParts& p) {
             p.publicKey = Seq(
                 {Seq({Oid("1.2.840.10045.2.1")}), Tlv(0x03, Cat({H("00 04"), Repeat(1, 64)}))});
         },
         ERR_BAD_DATA,
         {"VxDer", "VxP7"}},
        {"DSA key",
         [](CertParts& p) {
             p.publicKey = Seq({Seq({Oid("1.2.840.10040.4.1")}), Tlv(0x03, H("00 02 01 05"))});
         },
         ERR_BAD_DATA,
         {"VxDer", "VxP7"}},
        {"key with a third child",
         [](CertParts& p) {
             p.publicKey = Seq({Seq({Oid("1.2.840.10045.2.1"), Oid("1.2.840.10045.3.1.7")}),
                                Tlv(0x03, Cat({H("00 04"), Repeat(1, 64)})), H("05 00")});
         },
         ERR_BUFFER_TOO_SMALL,
         {"VxDer", "VxP7"}},
        {"certificate that is not DER",
         [](CertParts& p) {
             // 85 announces five length bytes. Their value is 0, which would fit, so it is the
             // form of the header that is refused and not an overrun. That is why VxBer reports
             // here and VxDer does not.
             p.issuer = Cat({H("30 85"), Repeat(0, 5)});
         },
         ERR_BAD_DATA,
         {"VxBer", "VxP7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CertParts parts;
        c.change(parts);
        const test::ExactBuffer cert(parts.Build());
        CertInfo info{};
        // Has to exist before the call, since it collects the reports made during it. The
        // CertParse call in the failure message below runs only when the assertion fails, so it
        // adds nothing to a passing rung.
        test::RecordingSink sink;
        ASSERT_EQ(CertParse(cert.data(), cert.size(), &info), c.expected)
            << test::Name(CertParse(cert.data(), cert.size(), &info));
        std::vector<std::string> modules;
        for (const auto& report : sink.reports()) {
            EXPECT_EQ(report.level, 2u);
            EXPECT_NE(report.line, 0u);
            EXPECT_EQ(report.message, test::ResultMessage(c.expected));
            // Folds runs of reports from one module into a single entry, as a module may report
            // more than once while an error travels outwards.
            if (modules.empty() || modules.back() != report.module) {
                modules.push_back(report.module);
            }
        }
        // Inner modules report first, VxP7 last.
        std::vector<std::string> distinct;
        for (const std::string& m : modules) {
            // Keeps first appearances in order. VxDer, VxDer, VxP7 becomes VxDer, VxP7, while a
            // list starting with VxP7 would keep it first and fail the comparison.
            if (std::find(distinct.begin(), distinct.end(), m) == distinct.end()) {
                distinct.push_back(m);
            }
        }
        EXPECT_EQ(distinct, c.reporters);
        if (c.expected == OK) {
            ExpectSpansInside(info, cert);
        }
    }
}

// An empty serialNumber INTEGER passes CertParse (only its tag is tested there) and is
// refused when read: ERR_BAD_DATA, nothing handed out.
TEST(CertParse, AnEmptySerialNumberIsBadData) {
    CertParts parts;
    parts.serial = H("02 00");
    const test::ExactBuffer cert(parts.Build());
    CertInfo info{};
    ASSERT_EQ(CertParse(cert.data(), cert.size(), &info), OK);
    // The span covers the whole element, header included, so an INTEGER without content still has
    // a length of 2.
    ASSERT_EQ(test::Hex(info.pbSerialNumber, info.u4SerialNumberLength), "0200");
    std::array<std::uint8_t, 4> out;
    // The fill value shows whether anything was written to the buffer.
    out.fill(0xEE);
    std::uint32_t length = static_cast<std::uint32_t>(out.size());
    test::RecordingSink sink;
    EXPECT_EQ(
        CertReadSerialNumber(info.pbSerialNumber, info.u4SerialNumberLength, out.data(), &length),
        ERR_BAD_DATA);
    // On ERR_BAD_DATA the caller's length stays as it was passed in. This differs from
    // ERR_BUFFER_TOO_SMALL, where the needed size is written back.
    EXPECT_EQ(length, out.size());
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_TRUE(sink.reports().empty());
}

TEST(CertParse, OneByteTooManyOrTooFew) {
    const Bytes bytes = CertParts{}.Build();
    // The root element has to fill the input exactly: a trailing 00 is refused just like a missing
    // last byte.
    for (const Bytes& changed : {Cat({bytes, H("00")}), Bytes(bytes.begin(), bytes.end() - 1)}) {
        SCOPED_TRACE(changed.size());
        const test::ExactBuffer cert(changed);
        CertInfo info{};
        test::RecordingSink sink;
        EXPECT_EQ(CertParse(cert.data(), cert.size(), &info), ERR_BAD_DATA);
        EXPECT_TRUE(sink.AnyFrom("VxP7"));
    }
}

TEST(CertParse, RefusesNullAndEmptyArguments) {
    const Bytes bytes = CertParts{}.Build();
    CertInfo info{};
    // Each call breaks one argument and keeps the other two usable, so a refusal can be traced to
    // that argument.
    EXPECT_EQ(CertParse(nullptr, 10, &info), ERR_INVALID_ARG);
    EXPECT_EQ(CertParse(bytes.data(), 0, &info), ERR_INVALID_ARG);
    EXPECT_EQ(CertParse(bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr),
              ERR_INVALID_ARG);
}

// A length byte 0x80 reads as 128, one byte shorter than the shortest form 81 80: a
// 130-byte certificate written 30 80 has every field where its own headers put it.
TEST(CertParse, FieldsOfACertificateWritten30_80) {
    CertParts parts;
    // Empty names and validity pass, since only their tags are tested, and they bring the
    // certificate below 128 bytes.
    parts.issuer = Seq({});
    parts.subject = Seq({});
    parts.validity = Seq({});
    parts.afterKey = {H("A3 00")};
    parts.publicKey = Seq({Seq({Oid("1.2.840.10045.2.1"), Oid("1.2.840.10045.3.1.1")}),
                           Tlv(0x03, Cat({H("00 04"), Repeat(0x11, 48)}))});
    // An RSA signature may be empty after its unused-bits byte, whereas the default ECDSA one
    // would need a SEQUENCE there. This allows the three-byte signature value on the next line.
    parts.signatureAlgorithm = Seq({Oid("1.2.840.113549.1.1.11")});
    parts.signatureValue = H("03 01 00");
    // The root's content without its two-byte header: 107 for the TBSCertificate, 13 for the
    // algorithm and 3 for the signature, 123 in all.
    const std::size_t used = parts.Build().size() - 2;
    // Has to come before the subtraction below, which is unsigned and would wrap if the
    // certificate were already too large.
    ASSERT_LT(used + 2, 128u);
    // Pads the content to exactly 128 bytes: 128 - 123 - 2 = 3 zero bytes, plus the filler's own
    // two-byte header. The filler can go here because the reader accepts a fourth element after
    // the signature.
    parts.afterSignature = {Tlv(0x04, Repeat(0, 128 - used - 2))};
    Bytes bytes = parts.Build();
    ASSERT_EQ(test::Hex(Bytes(bytes.begin(), bytes.begin() + 3)), "308180");
    // Dropping the 81 turns 30 81 80 into 30 80. The content is untouched and the total falls from
    // 131 to 130 bytes.
    bytes.erase(bytes.begin() + 1);
    bytes[1] = 0x80;
    ASSERT_EQ(bytes.size(), 130u);
    const test::ExactBuffer cert(bytes);
    CertInfo info{};
    info.bWantExtensions = 1;
    ASSERT_EQ(CertParse(cert.data(), cert.size(), &info), OK);
    // 2 (30 80) + 2 (the TBSCertificate's header) + 5 (the version), then each field in turn.
    const std::size_t serialAt = 2 + 2 + parts.version.size();
    // With the sizes above, the serial lies at 9, the issuer at 9 + 5 + 12 = 26, the validity at
    // 28, the subject at 30 and the extensions at 30 + 2 + 75 = 107.
    const std::size_t issuerAt = serialAt + parts.serial.size() + parts.innerSignature.size();
    const std::size_t validityAt = issuerAt + parts.issuer.size();
    const std::size_t subjectAt = validityAt + parts.validity.size();
    const std::size_t extensionsAt = subjectAt + parts.subject.size() + parts.publicKey.size();
    EXPECT_EQ(info.pbSerialNumber - cert.data(), static_cast<std::ptrdiff_t>(serialAt));
    EXPECT_EQ(info.u4SerialNumberLength, parts.serial.size());
    EXPECT_EQ(info.pbIssuer - cert.data(), static_cast<std::ptrdiff_t>(issuerAt));
    EXPECT_EQ(info.u4IssuerLength, parts.issuer.size());
    EXPECT_EQ(info.pbValidity - cert.data(), static_cast<std::ptrdiff_t>(validityAt));
    EXPECT_EQ(info.u4ValidityLength, parts.validity.size());
    EXPECT_EQ(info.pbSubject - cert.data(), static_cast<std::ptrdiff_t>(subjectAt));
    EXPECT_EQ(info.u4SubjectLength, parts.subject.size());
    EXPECT_EQ(info.pbExtensions - cert.data(), static_cast<std::ptrdiff_t>(extensionsAt));
    EXPECT_EQ(info.u4ExtensionsLength, parts.afterKey[0].size());
    ExpectSpansInside(info, cert);
    EXPECT_EQ(SerialHex(info), "008F12");
    EXPECT_EQ(info.PublicKey.u4Algorithm, ALG_EC_P192);
    EXPECT_EQ(test::Hex(info.PublicKey.curve.u1X.data(), 2), "1111");
}

// A header written longer than its shortest form moves nothing: the serial is the one the
// certificate holds. The root 30 82 01 A9 written 30 83 00 01 A9, and a version written
// A0 81 03 before a one-byte serial.
TEST(CertParse, LongFormHeadersGiveTheSerialTheCertificateHolds) {
    struct Case {
        const char* name;
        Bytes serial;
        // Receives the parts with the serial already set and returns the finished bytes, so a case
        // can change a part before encoding or patch the encoding afterwards.
        std::function<Bytes(CertParts&)> build;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"root 30 83 00 01 A9", H("02 02 10 20"),
         [](CertParts& p) {
             // A subject long enough that the root's content is 0x1A9 bytes.
             Bytes b;
             // Searches for the name length instead of computing it, because a longer name can
             // also lengthen the headers around it. The target is 0x1A9 content bytes plus a
             // four-byte header, 429 in all; if no length hits it, the header check below fails.
             for (std::size_t n = 0; n < 0x1A9 && b.size() != 0x1A9 + 4; ++n) {
                 p.subject = Name(std::string(n, 's'));
                 b = p.Build();
             }
             EXPECT_EQ(test::Hex(Bytes(b.begin(), b.begin() + 4)), "308201A9");
             b[1] = 0x83;
             // The extra 00 is a leading zero of the length, so 83 00 01 A9 still means 0x1A9 and
             // only the root's content moves, by one byte.
             b.insert(b.begin() + 2, 0x00);
             return b;
         },
         "1020"},
        {"version A0 81 03", H("02 01 05"),
         [](CertParts& p) {
             // Build() computes the enclosing lengths around this longer element, so the version's
             // header is the only one not in its shortest form.
             p.version = H("A0 81 03 02 01 02");
             return p.Build();
         },
         "05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CertParts parts;
        parts.serial = c.serial;
        const test::ExactBuffer cert(c.build(parts));
        CertInfo info{};
        ASSERT_EQ(CertParse(cert.data(), cert.size(), &info), OK);
        EXPECT_EQ(SerialHex(info), c.expected);
        EXPECT_EQ(Bytes(info.pbSerialNumber, info.pbSerialNumber + info.u4SerialNumberLength),
                  c.serial);
        ExpectSpansInside(info, cert);
    }
}

// A DER element taken apart, to be written again with chosen headers in a longer form. A BIT
// STRING that holds one DER SEQUENCE after its unused-bits byte (an RSA key, an ECDSA
// signature) is taken apart too.
struct Element {
    std::uint8_t tag = 0;
    Bytes content;  // primitive
    std::vector<Element> children;
    // Tells WriteBack to put the 00 back before the child. `content` is still filled for such an
    // element but is not used when writing.
    bool holdsSequence = false;  // a BIT STRING whose content after 00 is `children`
};

// Decodes the first element of `der` and calls itself on what it holds. Headers are not stored,
// since WriteBack makes new ones; the round trip in the test below shows that nothing is lost.
Element TakeApart(const Bytes& der) {
    const test::TlvAt at = test::ReadTlv(der, 0);
    Element e;
    e.tag = der[0];
    const Bytes content(der.begin() + static_cast<std::ptrdiff_t>(at.headerLength),
                        der.begin() + static_cast<std::ptrdiff_t>(at.size()));
    // Bit 0x20 of the tag marks a constructed element, whose content is a row of further elements.
    const bool constructed = (e.tag & 0x20) != 0;
    if (!constructed) {
        e.content = content;
        // More than two content bytes guarantee that inner[1] exists. A match is just a hint, as
        // plain key bits could also begin with 00 30, so the length is checked before descending.
        if (e.tag == 0x03 && content.size() > 2 && content[0] == 0 && content[1] == 0x30) {
            const Bytes inner(content.begin() + 1, content.end());
            // Below 0x80 the byte is the length itself; above, it gives the number of length
            // bytes. For 30 82 01 0A, two bytes give 0x010A = 266, so `inner` has to be 2 + 2 +
            // 266 = 270 bytes long.
            std::size_t lengthBytes = inner[1] < 0x80 ? 0 : inner[1] - 0x80u;
            std::size_t length = inner[1] < 0x80 ? inner[1] : 0;
            for (std::size_t i = 0; i < lengthBytes && 2 + i < inner.size(); ++i) {
                length = (length << 8) | inner[2 + i];
            }
            // Descends when the SEQUENCE fills the BIT STRING exactly. Anything else stays plain
            // content and is written back unchanged.
            if (inner[1] != 0x80 && lengthBytes <= 3 && 2 + lengthBytes + length == inner.size()) {
                e.holdsSequence = true;
                e.children.push_back(TakeApart(inner));
            }
        }
        return e;
    }
    for (std::size_t pos = 0; pos < content.size();) {
        const test::TlvAt child = test::ReadTlv(content, pos);
        // An element of size zero would leave `pos` where it is and repeat the loop forever.
        if (child.size() == 0) {
            break;
        }
        e.children.push_back(
            TakeApart(Bytes(content.begin() + static_cast<std::ptrdiff_t>(pos),
                            content.begin() + static_cast<std::ptrdiff_t>(pos + child.size()))));
        pos += child.size();
    }
    return e;
}

using Path = std::vector<std::size_t>;
struct Placed {
    // Measured from the start of the element whose WriteBack call filled the map, so each
    // enclosing level has to shift it further.
    std::size_t offset;
    // Header and content together, matching the lengths CertInfo records.
    std::size_t size;
};

// Writes the element again; the header of each element whose path `longer` picks gets one
// length byte more than its shortest form. `placed` receives where each element went.
Bytes WriteBack(const Element& e, const Path& path, const std::function<bool(const Path&)>& longer,
                std::map<Path, Placed>& placed) {
    Bytes content;
    // Offsets in this map count from the start of `content`; the header's size is added once that
    // header is known.
    std::map<Path, Placed> inner;
    if (e.holdsSequence) {
        // Written before any child, so that content.size() already includes it when the child's
        // offset is taken.
        content.push_back(0x00);
    }
    if (!e.children.empty()) {
        for (std::size_t i = 0; i < e.children.size(); ++i) {
            Path childPath = path;
            childPath.push_back(i);
            std::map<Path, Placed> below;
            const Bytes child = WriteBack(e.children[i], childPath, longer, below);
            for (const auto& [p, at] : below) {
                // Has to run before the child is appended, while content.size() is still the
                // position where the child will begin.
                inner[p] = {content.size() + at.offset, at.size};
            }
            content.insert(content.end(), child.begin(), child.end());
        }
    } else {
        content = e.content;
    }
    std::array<std::uint8_t, 5> length{};
    // n is the number of length bytes in the shortest form: 1 for a content of 3 bytes, 3 for one
    // of 0x1A9 bytes (82 01 A9).
    std::uint32_t n = BerEncodeLength(static_cast<std::uint32_t>(content.size()), length);
    Bytes header = {e.tag};
    if (longer(path)) {
        // 0x80 + k, then the length in k bytes, one more than the shortest form needs.
        const std::uint32_t k = n;  // n - 1 length bytes in the shortest long form, or 0
        // Works for both forms. With 3 content bytes, n = 1 gives 81 03; with 0x1A9 content bytes,
        // n = 3 gives 83 00 01 A9. Each is one byte longer than the shortest header.
        header.push_back(static_cast<std::uint8_t>(0x80 + k));
        // Counts down so that the most significant byte comes first; the added byte is a leading
        // zero when the shortest form was already long.
        for (std::uint32_t i = k; i-- > 0;) {
            header.push_back(static_cast<std::uint8_t>(content.size() >> (8 * i)));
        }
    } else {
        header.insert(header.end(), length.begin(), length.begin() + n);
    }
    // Callers reuse one map for many rewrites, so positions from the previous one have to go
    // first.
    placed.clear();
    placed[path] = {0, header.size() + content.size()};
    for (const auto& [p, at] : inner) {
        placed[p] = {header.size() + at.offset, at.size};
    }
    return Cat({header, content});
}

// Lists an element before its children. The root has the empty path, and each further number is a
// child's index, with the SEQUENCE inside a BIT STRING counting as child 0.
void CollectPaths(const Element& e, const Path& path, std::vector<Path>& out) {
    out.push_back(path);
    for (std::size_t i = 0; i < e.children.size(); ++i) {
        Path childPath = path;
        childPath.push_back(i);
        CollectPaths(e.children[i], childPath, out);
    }
}

// Real certificates with the header of one element after another written in a longer form
// (every element the reader walks: the Certificate, the TBSCertificate, each of its fields
// and what they hold, the RSA key and the ECDSA signature inside their BIT STRINGs), then
// every header at once: each gives the DER certificate's serial and key, and each field is
// recorded where it now lies.
TEST(CertParse, ALongFormHeaderAtEveryLevelMovesNothing) {
    for (const char* file : {"rsa2048.der", "prime256v1.der", "sm2.der", "secp521r1.der"}) {
        SCOPED_TRACE(file);
        const Bytes der = test::LoadCert(file);
        ASSERT_FALSE(der.empty());
        // Stays alive for the whole pass, because `expected` keeps pointers into it.
        const test::ExactBuffer original(der);
        CertInfo expected{};
        expected.bWantExtensions = 1;
        ASSERT_EQ(CertParse(original.data(), original.size(), &expected), OK);
        const std::string serial = SerialHex(expected);

        const Element root = TakeApart(der);
        std::map<Path, Placed> placed;
        // With no header lengthened, the rewritten bytes must equal the input. This proves the
        // tree complete, so later differences come from the chosen headers alone.
        ASSERT_EQ(WriteBack(
                      root, {}, [](const Path&) { return false; }, placed),
                  der);
        std::vector<Path> paths;
        CollectPaths(root, {}, paths);
        // Guards against a tree that stopped near the root, which would leave few headers to
        // lengthen and let the test pass too easily.
        ASSERT_GT(paths.size(), 40u);
        std::vector<std::pair<std::string, std::function<bool(const Path&)>>> rewrites;
        for (const Path& p : paths) {
            std::string name = "element";
            for (const std::size_t i : p) {
                name += ' ';
                name += std::to_string(i);
            }
            rewrites.emplace_back(name, [p](const Path& q) { return q == p; });
        }
        rewrites.emplace_back("every element", [](const Path&) { return true; });
        for (const auto& [name, longer] : rewrites) {
            SCOPED_TRACE(name);
            // The same call fills `placed`, so the positions compared below belong to exactly
            // these bytes.
            const test::ExactBuffer cert(WriteBack(root, {}, longer, placed));
            CertInfo info{};
            info.bWantExtensions = 1;
            ASSERT_EQ(CertParse(cert.data(), cert.size(), &info), OK);
            EXPECT_EQ(SerialHex(info), serial);
            // Compares the whole blob, including the parts this key type does not fill, so both
            // CertInfo objects have to start out value-initialized.
            EXPECT_EQ(std::memcmp(&info.PublicKey, &expected.PublicKey, sizeof(PublicKeyBlob)), 0);
            const auto at = [&](const Path& p) { return cert.data() + placed.at(p).offset; };
            const auto size = [&](const Path& p) { return placed.at(p).size; };
            // Child 0 of the root is the TBSCertificate. In it the version is child 0, the serial
            // 1, the inner signature 2, the issuer 3, the validity 4, the subject 5, the key 6 and
            // the extensions 7.
            EXPECT_EQ(info.pbSerialNumber, at({0, 1}));
            EXPECT_EQ(info.u4SerialNumberLength, size({0, 1}));
            EXPECT_EQ(info.pbIssuer, at({0, 3}));
            EXPECT_EQ(info.u4IssuerLength, size({0, 3}));
            EXPECT_EQ(info.pbValidity, at({0, 4}));
            EXPECT_EQ(info.u4ValidityLength, size({0, 4}));
            EXPECT_EQ(info.pbSubject, at({0, 5}));
            EXPECT_EQ(info.u4SubjectLength, size({0, 5}));
            EXPECT_EQ(info.pbExtensions, at({0, 7}));
            EXPECT_EQ(info.u4ExtensionsLength, size({0, 7}));
            ExpectSpansInside(info, cert);
        }
    }
}

// Every proper prefix of a certificate fails, read from an exact-size buffer.
TEST(CertParse, EveryPrefixOfACertificateFails) {
    for (const char* file : {"rsa2048.der", "prime256v1.der", "sm2.der", "secp521r1.der"}) {
        SCOPED_TRACE(file);
        const Bytes bytes = test::LoadCert(file);
        ASSERT_FALSE(bytes.empty());
        // Starts at 1 because an empty input is refused with a different code, ERR_INVALID_ARG.
        for (std::size_t n = 1; n < bytes.size(); ++n) {
            const test::ExactBuffer prefix(bytes.data(), n);
            CertInfo info{};
            info.bWantExtensions = 1;
            ASSERT_EQ(CertParse(prefix.data(), prefix.size(), &info), ERR_BAD_DATA) << n;
        }
    }
}

// Every byte of a real certificate changed in turn: the reader stays inside its input, and
// what it accepts has its spans inside the certificate and a serial that reads.
TEST(CertParse, EverySingleByteChangeIsHandled) {
    for (const char* file : {"prime256v1.der", "rsa1024.der"}) {
        SCOPED_TRACE(file);
        const Bytes bytes = test::LoadCert(file);
        ASSERT_FALSE(bytes.empty());
        test::ForEachSingleByteChange(bytes, [](const test::ExactBuffer& cert, std::size_t i) {
            CertInfo info{};
            info.bWantExtensions = 1;
            const Result r = CertParse(cert.data(), cert.size(), &info);
            // A changed byte may still give an acceptable certificate, so success is allowed
            // beside the three refusals; any other code fails. The ASSERT leaves the lambda, not
            // the whole test.
            ASSERT_TRUE(r == OK || r == ERR_BAD_DATA || r == ERR_BUFFER_TOO_SMALL ||
                        r == ERR_INVALID_ARG)
                << i << ": " << test::Name(r);
            if (r != OK) {
                return;
            }
            ExpectSpansInside(info, cert);
            // Copied into a buffer of its own size, so the end of the element is also the end of
            // the memory the serial reader is given, instead of being followed by the rest of the
            // certificate.
            const test::ExactBuffer serial(info.pbSerialNumber, info.u4SerialNumberLength);
            std::array<std::uint8_t, 64> out{};
            std::uint32_t length = static_cast<std::uint32_t>(out.size());
            CertReadSerialNumber(serial.data(), serial.size(), out.data(), &length);
        });
    }
}

// The n-th allocation fails, for every n a real certificate's read makes.
TEST(CertParse, EveryAllocationFailureIsReported) {
    const test::AllocFailureOff off;
    for (const char* file : {"rsa2048.der", "prime256v1.der", "sm2.der"}) {
        SCOPED_TRACE(file);
        const Bytes bytes = test::LoadCert(file);
        ASSERT_FALSE(bytes.empty());
        const test::ExactBuffer cert(bytes);
        // Switches failures off. The count read after the call is taken as that call's own number
        // of allocations, so this has to come directly before what is measured.
        AllocFailAfter(-1);
        CertInfo info{};
        ASSERT_EQ(CertParse(cert.data(), cert.size(), &info), OK);
        const std::uint64_t allocations = AllocCount();
        ASSERT_GT(allocations, 0u);
        // n allocations succeed before one fails, so 0 hits the first and allocations - 1 the
        // last. The count carries over because the same certificate is parsed with the same
        // settings.
        for (std::uint64_t n = 0; n < allocations; ++n) {
            SCOPED_TRACE(n);
            test::RecordingSink sink;
            AllocFailAfter(static_cast<long>(n));
            CertInfo failed{};
            EXPECT_EQ(CertParse(cert.data(), cert.size(), &failed), ERR_NO_MEMORY);
            EXPECT_TRUE(sink.AnyFrom("VxP7"));
        }
        // The last failure point armed in the loop has to be lifted before the serial read is
        // measured.
        AllocFailAfter(-1);
        std::uint32_t length = 0;
        ASSERT_EQ(
            CertReadSerialNumber(info.pbSerialNumber, info.u4SerialNumberLength, nullptr, &length),
            OK);
        const std::uint64_t serialAllocations = AllocCount();
        for (std::uint64_t n = 0; n < serialAllocations; ++n) {
            AllocFailAfter(static_cast<long>(n));
            EXPECT_EQ(CertReadSerialNumber(info.pbSerialNumber, info.u4SerialNumberLength, nullptr,
                                           &length),
                      ERR_NO_MEMORY);
        }
        // The next certificate is loaded and parsed with allocations working again.
        AllocFailAfter(-1);
    }
}

TEST(CertReadSerialNumber, ContentBytesAsEncoded) {
    const Bytes element = H("02 03 00 8F 12");
    const test::ExactBuffer in(element);
    std::uint32_t length = 0;
    ASSERT_EQ(CertReadSerialNumber(in.data(), in.size(), nullptr, &length), OK);
    // Counts content bytes without the header, and the leading 00 is kept: 00 8F 12 is three
    // bytes.
    EXPECT_EQ(length, 3u);
    std::array<std::uint8_t, 4> out;
    out.fill(0xEE);
    length = 2;
    {
        // The inner scope ends this sink before the later calls, so it sees the reports of the
        // undersized read alone.
        test::RecordingSink sink;
        EXPECT_EQ(CertReadSerialNumber(in.data(), in.size(), out.data(), &length),
                  ERR_BUFFER_TOO_SMALL);
        sink.ExpectAllFrom("VxP7", ERR_BUFFER_TOO_SMALL);
    }
    // The needed size replaces the 2 passed in, so a caller can retry with a larger buffer; the
    // output itself is left untouched.
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(out[0], 0xEE);
    length = 4;
    ASSERT_EQ(CertReadSerialNumber(in.data(), in.size(), out.data(), &length), OK);
    EXPECT_EQ(length, 3u);
    // Three bytes are written and the fourth keeps its fill value, so the reader stops at the
    // content's end even when the buffer has room.
    EXPECT_EQ(test::Hex(out.data(), 4), "008F12EE");
}

TEST(CertReadSerialNumber, RefusesWhatIsNotANonEmptyInteger) {
    struct Case {
        const char* name;
        Bytes element;
        Result expected;
        // Separates two kinds of ERR_BAD_DATA. An element that is framed properly but is empty or
        // has another tag is refused silently, while broken framing is reported by VxP7. In 02 84
        // 00 00 00 01 05 the length 1 fits exactly, yet the form with four length bytes is
        // refused.
        bool reported;
    };
    const std::vector<Case> cases = {
        {"empty INTEGER", H("02 00"), ERR_BAD_DATA, false},
        {"OCTET STRING", H("04 01 05"), ERR_BAD_DATA, false},
        {"SEQUENCE", H("30 03 02 01 05"), ERR_BAD_DATA, false},
        {"trailing byte", H("02 01 05 00"), ERR_BAD_DATA, true},
        {"cut short", H("02 02 05"), ERR_BAD_DATA, true},
        {"bad length form", H("02 84 00 00 00 01 05"), ERR_BAD_DATA, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ExactBuffer in(c.element);
        std::uint32_t length = 0;
        test::RecordingSink sink;
        EXPECT_EQ(CertReadSerialNumber(in.data(), in.size(), nullptr, &length), c.expected);
        EXPECT_EQ(sink.AnyFrom("VxP7"), c.reported);
    }
    const Bytes element = H("02 01 05");
    std::uint32_t length = 0;
    // Null data, zero size and a null length pointer are each refused. The null output in these
    // calls is not the reason, as it merely asks for the length.
    EXPECT_EQ(CertReadSerialNumber(nullptr, 3, nullptr, &length), ERR_INVALID_ARG);
    EXPECT_EQ(CertReadSerialNumber(element.data(), 0, nullptr, &length), ERR_INVALID_ARG);
    EXPECT_EQ(CertReadSerialNumber(element.data(), 3, nullptr, nullptr), ERR_INVALID_ARG);
}

TEST(CertReadSerialNumber, EveryPrefixOfTheElementFails) {
    const Bytes bytes = test::LoadCert("rsa4096.der");
    const test::ExactBuffer cert(bytes);
    CertInfo info{};
    ASSERT_EQ(CertParse(cert.data(), cert.size(), &info), OK);
    // A prefix of one byte has a tag and no length, and longer ones promise more content than they
    // hold. The full length is left out because that read succeeds.
    for (std::uint32_t n = 1; n < info.u4SerialNumberLength; ++n) {
        const test::ExactBuffer prefix(info.pbSerialNumber, n);
        std::uint32_t length = 0;
        EXPECT_EQ(CertReadSerialNumber(prefix.data(), n, nullptr, &length), ERR_BAD_DATA) << n;
    }
}

}  // namespace
}  // namespace pellox
