// keyassist's certificate detail reader: real certificates made by OpenSSL (certs/, with what
// OpenSSL reads from each in certs/expected.txt), certificates changed in one field, and
// tables of hex elements for the name and date forms.
#include "tools/cert_details.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "Source/VxDer.h"
#include "Source/VxP7.h"

namespace keyassist {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string ToolsCertPath(const std::string& name) {
    return std::string(PELLOX_TOOLS_CERTS_DIR) + "/" + name;
}

std::string DataCertPath(const std::string& name) {
    return std::string(PELLOX_TEST_DATA_DIR) + "/certs/" + name;
}

// A file that cannot be opened records a failure but does not stop the test, because a fatal
// assertion cannot be used in a function that returns a value. The caller then gets an empty
// vector, so code that goes on to use the bytes has to cope with none or assert first.
Bytes LoadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot open " << path;
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Spaces are stripped before the digits are paired, so their placing in a table is free: "0C 01
// 41" becomes the digits 0C0141 and then three bytes. Text that does not start a pair with a hex
// digit makes std::stoul throw.
Bytes FromHex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (const char c : text) {
        if (c != ' ') {
            digits += c;
        }
    }
    // Testing i + 1 rather than subtracting from the size keeps empty text from wrapping around,
    // and it drops a lone last digit instead of reading half a byte.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// A heap copy of exactly the bytes, so the sanitizer sees a read past them.
class ExactBuffer {
  public:
    // A vector may own more memory than it holds, and a read into that spare room could go
    // unnoticed. The array is allocated at the input's length, so the first byte past the input is
    // outside the allocation. Empty input gives a zero-length array, which is valid as long as
    // nobody reads from it.
    explicit ExactBuffer(const Bytes& bytes)
        : data_(std::make_unique<std::uint8_t[]>(bytes.size())), size_(bytes.size()) {
        std::copy(bytes.begin(), bytes.end(), data_.get());
    }
    // The span borrows the array, so the buffer must outlive every use of it. The tests keep the
    // buffer in a named local for that reason.
    std::span<const std::uint8_t> span() const { return {data_.get(), size_}; }

  private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_;
};

// A test name from a case's description.
std::string CaseName(const char* what) {
    // GoogleTest accepts letters, digits and underscores in the names of parameterized tests, and
    // the names within a suite must be unique. "month 0" becomes month_0. Two descriptions that
    // differ only in punctuation would give the same name, so keep them apart in their letters or
    // digits. The cast is needed because std::isalnum is undefined for negative char values.
    std::string name;
    for (const char* p = what; *p != '\0'; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

// One row of certs/expected.txt.
struct Expected {
    // The members stand in the order of the file's tab-separated columns, since ReadManifest fills
    // them by position. Moving one here without moving the column would put values under the wrong
    // name. All are kept as text, the key size too, and compared as text.
    std::string file;
    std::string subjectCn;
    std::string subjectType;
    std::string issuerCn;
    std::string issuerType;
    std::string notBefore;
    std::string notBeforeForm;
    std::string notAfter;
    std::string notAfterForm;
    std::string keyAlgorithm;
    std::string keyBits;
    std::string serial;
};

std::vector<Expected> ReadManifest() {
    std::vector<Expected> rows;
    std::ifstream in(ToolsCertPath("expected.txt"));
    EXPECT_TRUE(in.good()) << "cannot open " << ToolsCertPath("expected.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string> f;
        std::istringstream fields(line);
        // An empty field between two tabs is kept as an empty string, but std::getline yields
        // nothing after a tab that ends the line. A row with an empty last column therefore counts
        // 11 fields and is reported as bad.
        for (std::string field; std::getline(fields, field, '\t');) {
            f.push_back(field);
        }
        EXPECT_EQ(f.size(), 12u) << "bad manifest line: " << line;
        // The check above only records the failure, so this second test is what keeps f[11] from
        // being read out of range. A bad row is left out and the rows after it are still read.
        if (f.size() == 12) {
            rows.push_back(
                {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11]});
        }
    }
    return rows;
}

void ExpectName(const ReadOutcome& read, const CommonName& name, const std::string& cn,
                const std::string& type) {
    EXPECT_TRUE(read.Ok()) << read.what;
    // A dash in the manifest stands for a name without a commonName. That is still a successful
    // read, which is why read.Ok() is required before either branch.
    if (cn == "-") {
        EXPECT_FALSE(name.present);
    } else {
        EXPECT_TRUE(name.present);
        EXPECT_EQ(name.text, cn);
        EXPECT_EQ(name.stringType, type);
    }
}

// Each certificate gives what OpenSSL reads from it: names with their string types, both
// dates with their forms, the key and the serial.
TEST(CertDetails, RealCertificatesReadAsOpenSslReadsThem) {
    const auto rows = ReadManifest();
    // Without a lower bound, an empty or unreadable manifest would let the loop below run zero
    // times and check nothing.
    ASSERT_GE(rows.size(), 8u);
    for (const Expected& e : rows) {
        SCOPED_TRACE(e.file);
        const ExactBuffer cert(LoadFile(ToolsCertPath(e.file)));
        const CertDetails d = ReadCertDetails(cert.span());
        // Nothing below means much if the certificate did not parse, so this ends the whole test,
        // remaining rows included. The failure carries the file name from the trace above.
        ASSERT_TRUE(d.parse.Ok()) << d.parse.what;
        EXPECT_TRUE(d.serial.Ok());
        EXPECT_EQ(d.serialHex, e.serial);
        ExpectName(d.subjectRead, d.subject, e.subjectCn, e.subjectType);
        ExpectName(d.issuerRead, d.issuer, e.issuerCn, e.issuerType);
        ASSERT_TRUE(d.validityRead.Ok()) << d.validityRead.what;
        EXPECT_EQ(d.validity.notBefore.Text(), e.notBefore);
        EXPECT_EQ(d.validity.notBefore.Form(), e.notBeforeForm);
        EXPECT_EQ(d.validity.notAfter.Text(), e.notAfter);
        EXPECT_EQ(d.validity.notAfter.Form(), e.notAfterForm);
        EXPECT_EQ(d.key.algorithm, e.keyAlgorithm);
        EXPECT_EQ(std::to_string(d.key.bits), e.keyBits);
    }
}

// A certificate changed in one field still decodes (nothing checks its signature): that field
// gives its reason and every other field is still read.
struct DamagedCase {
    const char* what;
    const char* file;
    // In each row one of the two flags is false and the other true. The test relies on that to
    // pick the read whose result and reason it examines, so a row with both true or both false
    // would not fit.
    bool subjectOk;
    bool validityOk;
    const char* reason;  // a part of the failing field's account
    // Compared only when validityOk is set; the rows whose dates are refused carry 0 as a filler.
    int notBeforeYear;   // when the dates are read
};

// GoogleTest prints a parameter through this operator when a case fails. Without it the output
// would be a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const DamagedCase& c) {
    return out << c.what;
}

const DamagedCase kDamagedCases[] = {
    {"common name not UTF-8", "bad-utf8-cn.der", false, true, "not valid UTF-8", 2026},
    {"an RDN that is a SEQUENCE", "bad-rdn.der", false, true, "not a non-empty SET", 1999},
    {"notAfter without Z", "bad-time-form.der", true, false, "notAfter is neither", 0},
    {"notAfter in month 13", "bad-time-date.der", true, false, "notAfter is not a possible", 0},
};

class DamagedCertificate : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedCertificate, OnlyTheDamagedFieldFails) {
    const DamagedCase& c = GetParam();
    const ExactBuffer cert(LoadFile(ToolsCertPath(c.file)));
    const CertDetails d = ReadCertDetails(cert.span());
    ASSERT_TRUE(d.parse.Ok());
    EXPECT_TRUE(d.serial.Ok());
    EXPECT_FALSE(d.serialHex.empty());
    // The issuer, serial and key are read in every case, whichever field is damaged. They show
    // that one failed read does not end the reading of the others.
    EXPECT_TRUE(d.issuerRead.Ok());
    EXPECT_EQ(d.issuer.text, "Pellox Tools Test CA");
    EXPECT_FALSE(d.key.algorithm.empty());
    EXPECT_EQ(d.subjectRead.Ok(), c.subjectOk);
    EXPECT_EQ(d.validityRead.Ok(), c.validityOk);
    // If the subject is expected to be good, the damaged field must be the validity, and the other
    // way round.
    const ReadOutcome& failed = c.subjectOk ? d.validityRead : d.subjectRead;
    EXPECT_EQ(failed.result, pellox::ERR_BAD_DATA);
    EXPECT_NE(failed.what.find(c.reason), std::string::npos) << failed.what;
    // A refused name must leave no part of itself behind, so a caller that looks only at the name
    // sees none rather than half of one.
    if (!c.subjectOk) {
        EXPECT_FALSE(d.subject.present);
        EXPECT_TRUE(d.subject.text.empty());
    }
    if (c.validityOk) {
        EXPECT_EQ(d.validity.notBefore.year, c.notBeforeYear);
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, DamagedCertificate, testing::ValuesIn(kDamagedCases),
                         [](const auto& p) { return CaseName(p.param.what); });

// A certificate the library's reader refuses gives CertParse's code and nothing else.
TEST(CertDetails, RefusedCertificatesGiveTheDecodersCode) {
    const struct {
        const char* file;
        // The code must come through unchanged. ERR_BUFFER_TOO_SMALL for one file beside
        // ERR_BAD_DATA for the others would expose a reader that folded every refusal into one
        // code.
        pellox::Result result;
    } cases[] = {
        {"rsa-pss.der", pellox::ERR_BAD_DATA},
        {"version1.der", pellox::ERR_BAD_DATA},
        {"trailing-byte.der", pellox::ERR_BAD_DATA},
        {"rsa8192-signature.der", pellox::ERR_BUFFER_TOO_SMALL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ExactBuffer cert(LoadFile(DataCertPath(c.file)));
        const CertDetails d = ReadCertDetails(cert.span());
        EXPECT_EQ(d.parse.result, c.result);
        EXPECT_TRUE(d.serialHex.empty());
        EXPECT_FALSE(d.subject.present);
    }
    // No input at all is told apart from input that is malformed: the empty span gives
    // ERR_INVALID_ARG, while bytes that do not decode give ERR_BAD_DATA.
    EXPECT_EQ(ReadCertDetails({}).parse.result, pellox::ERR_INVALID_ARG);
}

// Keys of the library's certificate fixtures, named and sized as OpenSSL gives them.
TEST(CertDetails, KeysAreNamedWithTheirSize) {
    const struct {
        const char* file;
        const char* algorithm;
        // For elliptic curves this is the bit length of the group order, not of the field. The two
        // differ for secp224k1, whose field has 224 bits while its order lies just above 2^224 and
        // so takes 225.
        std::uint32_t bits;
    } cases[] = {
        {"rsa1024.der", "RSA", 1024},           {"rsa1536.der", "RSA", 1536},
        {"rsa4096.der", "RSA", 4096},           {"sm2.der", "SM2", 256},
        {"secp224k1.der", "EC secp224k1", 225}, {"secp521r1.der", "EC P-521", 521},
        {"prime192v1.der", "EC P-192", 192},    {"secp256k1.der", "EC secp256k1", 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ExactBuffer cert(LoadFile(DataCertPath(c.file)));
        const CertDetails d = ReadCertDetails(cert.span());
        ASSERT_TRUE(d.parse.Ok());
        EXPECT_EQ(d.key.algorithm, c.algorithm);
        EXPECT_EQ(d.key.bits, c.bits);
    }
}

TEST(DescribeKey, RsaSizeCountsFromTheTopSetBit) {
    pellox::PublicKeyBlob blob{};
    blob.u4Algorithm = pellox::ALG_RSA;
    // Leading zero bytes do not count. Here 129 bytes start with 00 81: the zero is skipped and
    // 0x81 has its top bit set, which leaves 128 * 8 = 1024 bits. In the next step 128 bytes start
    // with 01, so the first byte gives one bit and the total is 127 * 8 + 1 = 1017.
    blob.u4KeyLength = 129;
    blob.rsa.u1Modulus[0] = 0x00;
    blob.rsa.u1Modulus[1] = 0x81;
    EXPECT_EQ(DescribeKey(blob).bits, 1024u);
    blob.u4KeyLength = 128;
    blob.rsa.u1Modulus[0] = 0x01;
    EXPECT_EQ(DescribeKey(blob).bits, 1017u);
    // A modulus too long for its area is left zero there; its length still says the size.
    blob = pellox::PublicKeyBlob{};
    blob.u4Algorithm = pellox::ALG_RSA;
    blob.u4KeyLength = 600;
    // With no set bit to count from, the size falls back to the length in bytes: 600 * 8 = 4800.
    EXPECT_EQ(DescribeKey(blob).bits, 4800u);
    // An algorithm the function does not know is still described, by its code in hex, rather than
    // left blank.
    blob.u4Algorithm = 0x777;
    EXPECT_EQ(DescribeKey(blob).algorithm, "key code 0x777");
}

// Names as hex elements: the forms a commonName may take, and the shapes that are refused.
struct NameCase {
    const char* what;
    const char* hex;  // the whole Name element
    pellox::Result result;
    // This and the two members below are compared only for rows whose result is OK. For a refused
    // name the test demands no name and empty text, whatever the row says here.
    bool present;
    const char* text;  // UTF-8
    const char* type;
};

// A Name holding one commonName of the given value element (tag, length, content).
#define CN_NAME(seqLen, setLen, atvLen, value) \
    "30 " seqLen " 31 " setLen " 30 " atvLen " 06 03 55 04 03 " value

// The lengths given to CN_NAME are written by hand and must follow the value. For "0C 01 41" the
// value takes 3 bytes and the OID element 5, so atvLen is 08; two header bytes more make setLen
// 0A, and two more make seqLen 0C. A wrong length would still be refused, but for another reason
// than the row describes. The row with a malformed attribute after a good commonName shows that
// reading goes on past the first match.
const NameCase kNameCases[] = {
    {"an empty name", "30 00", pellox::OK, false, "", ""},
    {"no commonName, only O", "30 0B 31 09 30 07 06 03 55 04 0A 13 00", pellox::OK, false, "", ""},
    {"UTF8String", CN_NAME("0C", "0A", "08", "0C 01 41"), pellox::OK, true, "A", "UTF8String"},
    {"empty UTF8String", CN_NAME("0B", "09", "07", "0C 00"), pellox::OK, true, "", "UTF8String"},
    {"UTF8String of four-byte UTF-8", CN_NAME("0F", "0D", "0B", "0C 04 F0 9F 98 80"), pellox::OK,
     true, "\xF0\x9F\x98\x80", "UTF8String"},
    {"PrintableString", CN_NAME("0D", "0B", "09", "13 02 4F 6B"), pellox::OK, true, "Ok",
     "PrintableString"},
    {"IA5String", CN_NAME("0C", "0A", "08", "16 01 40"), pellox::OK, true, "@", "IA5String"},
    {"TeletexString as Latin-1", CN_NAME("0C", "0A", "08", "14 01 E9"), pellox::OK, true,
     "\xC3\xA9", "TeletexString"},
    {"BMPString", CN_NAME("0F", "0D", "0B", "1E 04 00 4D 00 FC"), pellox::OK, true, "M\xC3\xBC",
     "BMPString"},
    {"UniversalString outside the BMP", CN_NAME("0F", "0D", "0B", "1C 04 00 01 F6 00"), pellox::OK,
     true, "\xF0\x9F\x98\x80", "UniversalString"},
    {"the first of two commonNames",
     "30 1A 31 0A 30 08 06 03 55 04 03 0C 01 41 31 0C 30 0A 06 03 55 04 03 0C 03 42 42 42",
     pellox::OK, true, "A", "UTF8String"},
    {"two attributes in one RDN, CN second",
     "30 17 31 15 30 08 06 03 55 04 0A 0C 01 4F 30 09 06 03 55 04 03 0C 02 43 4E", pellox::OK, true,
     "CN", "UTF8String"},
    {"a control character is kept", CN_NAME("0D", "0B", "09", "0C 02 1B 5B"), pellox::OK, true,
     "\x1B[", "UTF8String"},
    // Values that are not what their type says.
    {"UTF8String overlong", CN_NAME("0D", "0B", "09", "0C 02 C0 AF"), pellox::ERR_BAD_DATA, false,
     "", "UTF8String"},
    {"UTF8String surrogate", CN_NAME("0E", "0C", "0A", "0C 03 ED A0 80"), pellox::ERR_BAD_DATA,
     false, "", "UTF8String"},
    {"UTF8String cut short", CN_NAME("0D", "0B", "09", "0C 02 E5 BC"), pellox::ERR_BAD_DATA, false,
     "", "UTF8String"},
    {"UTF8String above U+10FFFF", CN_NAME("0F", "0D", "0B", "0C 04 F4 90 80 80"),
     pellox::ERR_BAD_DATA, false, "", "UTF8String"},
    {"PrintableString with a byte above 0x7F", CN_NAME("0C", "0A", "08", "13 01 80"),
     pellox::ERR_BAD_DATA, false, "", "PrintableString"},
    {"BMPString of odd length", CN_NAME("0E", "0C", "0A", "1E 03 00 41 00"), pellox::ERR_BAD_DATA,
     false, "", "BMPString"},
    {"BMPString surrogate", CN_NAME("0D", "0B", "09", "1E 02 D8 00"), pellox::ERR_BAD_DATA, false,
     "", "BMPString"},
    {"UniversalString of three bytes", CN_NAME("0E", "0C", "0A", "1C 03 00 00 41"),
     pellox::ERR_BAD_DATA, false, "", "UniversalString"},
    {"UniversalString above U+10FFFF", CN_NAME("0F", "0D", "0B", "1C 04 00 11 00 00"),
     pellox::ERR_BAD_DATA, false, "", "UniversalString"},
    {"an OCTET STRING value", CN_NAME("0C", "0A", "08", "04 01 41"), pellox::ERR_BAD_DATA, false,
     "", ""},
    {"a constructed value", CN_NAME("0E", "0C", "0A", "2C 03 0C 01 41"), pellox::ERR_BAD_DATA,
     false, "", ""},
    // Names of the wrong shape.
    {"a SET at the top", "31 00", pellox::ERR_BAD_DATA, false, "", ""},
    {"an empty RDN", "30 02 31 00", pellox::ERR_BAD_DATA, false, "", ""},
    {"an RDN that is a SEQUENCE", "30 0C 30 0A 30 08 06 03 55 04 03 0C 01 41", pellox::ERR_BAD_DATA,
     false, "", ""},
    {"an attribute without a value", "30 09 31 07 30 05 06 03 55 04 03", pellox::ERR_BAD_DATA,
     false, "", ""},
    {"an attribute with three parts", "30 0E 31 0C 30 0A 06 03 55 04 03 0C 01 41 05 00",
     pellox::ERR_BAD_DATA, false, "", ""},
    {"an attribute type that is no OID", "30 0C 31 0A 30 08 04 03 55 04 03 0C 01 41",
     pellox::ERR_BAD_DATA, false, "", ""},
    {"a malformed attribute after the CN",
     "30 13 31 11 30 08 06 03 55 04 03 0C 01 41 30 05 06 03 55 04 0A", pellox::ERR_BAD_DATA, false,
     "A", ""},
    // Not DER at all: BerDecode's own code.
    {"a length past the end", "30 05 31 00", pellox::ERR_BAD_DATA, false, "", ""},
    {"a byte left over", "30 00 00", pellox::ERR_BAD_DATA, false, "", ""},
    {"a length byte 0x84", "30 84 00 00 00 00", pellox::ERR_BAD_DATA, false, "", ""},
};

std::ostream& operator<<(std::ostream& out, const NameCase& c) {
    return out << c.what;
}

class NameForms : public testing::TestWithParam<NameCase> {};

TEST_P(NameForms, GiveTheirCommonNameOrTheirReason) {
    const NameCase& c = GetParam();
    SCOPED_TRACE(c.hex);
    const ExactBuffer name(FromHex(c.hex));
    CommonName cn;
    const ReadOutcome read = ReadCommonName(name.span(), cn);
    EXPECT_EQ(read.result, c.result) << read.what;
    if (read.Ok()) {
        EXPECT_TRUE(read.what.empty());
        EXPECT_EQ(cn.present, c.present);
        EXPECT_EQ(cn.text, c.text);
        EXPECT_EQ(cn.stringType, c.type);
    } else {
        // Every refusal must explain itself, and the name passed in, which started out empty, must
        // still be empty. The string type is not checked on this path.
        EXPECT_FALSE(read.what.empty());
        EXPECT_FALSE(cn.present);
        EXPECT_TRUE(cn.text.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Hex, NameForms, testing::ValuesIn(kNameCases),
                         [](const auto& p) { return CaseName(p.param.what); });

TEST(ReadCommonName, EmptyInputIsRefused) {
    CommonName cn;
    EXPECT_EQ(ReadCommonName({}, cn).result, pellox::ERR_INVALID_ARG);
}

// Whatever the bytes, a read gives valid UTF-8 or a reason, and never reads past its input:
// every prefix of a real subject, and the subject with each byte changed.
TEST(ReadCommonName, DamagedNamesNeverGiveInvalidText) {
    // The subject of cn-bmp.der: C, O, then a BMPString CN.
    const Bytes cert = LoadFile(ToolsCertPath("cn-bmp.der"));
    // An empty vector means the file did not load. Stopping here keeps that from showing up as a
    // puzzling CertParse failure.
    ASSERT_FALSE(cert.empty());
    pellox::CertInfo info{};
    ASSERT_EQ(pellox::CertParse(cert.data(), static_cast<std::uint32_t>(cert.size()), &info),
              pellox::OK);
    // The subject comes as a pointer and a length. Taking a copy gives the loops bytes they can
    // cut and change without touching the certificate.
    const Bytes subject(info.pbSubject, info.pbSubject + info.u4SubjectLength);
    // n stays below the full size, so each prefix is truly cut short. The outer length then
    // promises more bytes than there are, or the header itself is incomplete, and the read has to
    // fail. n = 0 covers the empty name.
    for (std::size_t n = 0; n < subject.size(); ++n) {
        const ExactBuffer prefix(Bytes(subject.begin(), subject.begin() + n));
        CommonName cn;
        EXPECT_FALSE(ReadCommonName(prefix.span(), cn).Ok()) << "prefix of " << n;
    }
    std::size_t accepted = 0;
    for (std::size_t i = 0; i < subject.size(); ++i) {
        // The values are picked to hit the format: 0x1E and 0x31 are the BMPString and SET tags,
        // 0xD8 as the high byte of a BMPString unit makes a surrogate, and 0xFF never occurs in
        // UTF-8.
        for (const std::uint8_t value : {0x00, 0x1E, 0x31, 0x80, 0xD8, 0xFF}) {
            Bytes changed = subject;
            changed[i] = value;
            const ExactBuffer name(changed);
            CommonName cn;
            const ReadOutcome read = ReadCommonName(name.span(), cn);
            if (read.Ok()) {
                ++accepted;
                // The JSON writer refuses invalid UTF-8 by throwing.
                EXPECT_NO_THROW((void)nlohmann::json(cn.text).dump()) << "byte " << i;
            } else {
                EXPECT_FALSE(read.what.empty());
            }
        }
    }
    // Some of the names stay readable, for instance where a byte already held the value written to
    // it. The count makes sure the UTF-8 check above really ran; a reader that refused everything
    // would otherwise pass.
    EXPECT_GT(accepted, 0u);
}

// Validity elements as hex: both time forms, the century rule of UTCTime, and the forms and
// dates that are refused.
struct ValidityCase {
    const char* what;
    const char* notBefore;  // the Time element
    const char* notAfter;
    pellox::Result result;
    // The two texts are compared only when the result is OK, so refused rows leave them empty.
    const char* beforeText;
    const char* afterText;
};

std::string TimeHex(const char* tag, const std::string& text) {
    char head[8];
    // The length is written as a single byte, which DER allows only up to 127. "260101000000Z" has
    // 13 characters and gives "17 0D" followed by the digits as hex. Longer text would need the
    // long form.
    std::snprintf(head, sizeof head, "%s %02X", tag, static_cast<unsigned>(text.size()));
    std::string hex = head;
    for (const char c : text) {
        char byte[4];
        // Without the cast a negative char would be widened to an int and print as eight hex
        // digits, which do not fit the buffer.
        std::snprintf(byte, sizeof byte, " %02X", static_cast<unsigned char>(c));
        hex += byte;
    }
    return hex;
}

// Time elements are written as "U:text" (UTCTime) or "G:text" (GeneralizedTime).
std::string Element(const char* form) {
    const std::string s = form;
    // Any letter other than U or G gives tag 04, an OCTET STRING, which the table uses to put a
    // non-time element where a time belongs. substr(2) skips the letter and the colon, so a form
    // must have at least those two characters.
    return TimeHex(s[0] == 'U' ? "17" : s[0] == 'G' ? "18" : "04", s.substr(2));
}

// The leap-year rows cover each part of the rule: 2024 divides by four, 2000 divides by 400 and is
// a leap year, 2100 divides by 100 but not by 400 and is not. A second of 60 is refused too, so
// leap seconds are not accepted.
const ValidityCase kValidityCases[] = {
    {"UTCTime both", "U:260101000000Z", "U:360101000000Z", pellox::OK, "2026-01-01 00:00:00 UTC",
     "2036-01-01 00:00:00 UTC"},
    {"UTCTime 49 is 2049, 50 is 1950", "U:500101000000Z", "U:491231235959Z", pellox::OK,
     "1950-01-01 00:00:00 UTC", "2049-12-31 23:59:59 UTC"},
    {"GeneralizedTime both", "G:20500101000000Z", "G:99991231235959Z", pellox::OK,
     "2050-01-01 00:00:00 UTC", "9999-12-31 23:59:59 UTC"},
    {"29 February of leap years", "U:240229120000Z", "G:20000229120000Z", pellox::OK,
     "2024-02-29 12:00:00 UTC", "2000-02-29 12:00:00 UTC"},
    {"UTCTime without seconds", "U:2601010000Z", "U:360101000000Z", pellox::ERR_BAD_DATA, "", ""},
    {"UTCTime with an offset", "U:260101000000+0800", "U:360101000000Z", pellox::ERR_BAD_DATA, "",
     ""},
    {"GeneralizedTime with fractions", "U:260101000000Z", "G:20360101000000.5Z",
     pellox::ERR_BAD_DATA, "", ""},
    {"GeneralizedTime without Z", "U:260101000000Z", "G:20360101000000", pellox::ERR_BAD_DATA, "",
     ""},
    {"UTCTime text in a GeneralizedTime", "U:260101000000Z", "G:360101000000Z",
     pellox::ERR_BAD_DATA, "", ""},
    {"a letter among the digits", "U:26O101000000Z", "U:360101000000Z", pellox::ERR_BAD_DATA, "",
     ""},
    {"month 0", "U:260001000000Z", "U:360101000000Z", pellox::ERR_BAD_DATA, "", ""},
    {"31 April", "U:260431000000Z", "U:360101000000Z", pellox::ERR_BAD_DATA, "", ""},
    {"29 February 2023", "U:230229000000Z", "U:360101000000Z", pellox::ERR_BAD_DATA, "", ""},
    {"29 February 2100", "U:260101000000Z", "G:21000229000000Z", pellox::ERR_BAD_DATA, "", ""},
    {"hour 24", "U:260101240000Z", "U:360101000000Z", pellox::ERR_BAD_DATA, "", ""},
    {"second 60", "U:260101235960Z", "U:360101000000Z", pellox::ERR_BAD_DATA, "", ""},
    {"an OCTET STRING", "X:260101000000Z", "U:360101000000Z", pellox::ERR_BAD_DATA, "", ""},
};

std::ostream& operator<<(std::ostream& out, const ValidityCase& c) {
    return out << c.what;
}

class ValidityForms : public testing::TestWithParam<ValidityCase> {};

TEST_P(ValidityForms, GiveTheirDatesOrTheirReason) {
    const ValidityCase& c = GetParam();
    const std::string times = Element(c.notBefore) + " " + Element(c.notAfter);
    const Bytes content = FromHex(times);
    char head[8];
    // The two elements are wrapped in a SEQUENCE whose length again fits one byte. Two UTCTime
    // values take 15 bytes each with their headers, so the content is 30 bytes and the head reads
    // "30 1E ".
    std::snprintf(head, sizeof head, "30 %02X ", static_cast<unsigned>(content.size()));
    const std::string hex = head + times;
    SCOPED_TRACE(hex);
    const ExactBuffer element(FromHex(hex));
    Validity v;
    const ReadOutcome read = ReadValidity(element.span(), v);
    EXPECT_EQ(read.result, c.result) << read.what;
    if (read.Ok()) {
        EXPECT_EQ(v.notBefore.Text(), c.beforeText);
        EXPECT_EQ(v.notAfter.Text(), c.afterText);
        // The flag must record which form was read, since the date text looks the same for both.
        EXPECT_EQ(v.notBefore.generalized, c.notBefore[0] == 'G');
        EXPECT_EQ(v.notAfter.generalized, c.notAfter[0] == 'G');
    } else {
        EXPECT_FALSE(read.what.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Hex, ValidityForms, testing::ValuesIn(kValidityCases),
                         [](const auto& p) { return CaseName(p.param.what); });

TEST(ReadValidity, OtherShapesAreRefused) {
    // In turn: a SEQUENCE with no times, a SET in place of the SEQUENCE, a SEQUENCE with a single
    // UTCTime, and a SEQUENCE whose only element is another SEQUENCE around one stray byte.
    for (const char* hex : {"30 00", "31 00", "30 0F 17 0D 32 36 30 31 30 31 30 30 30 30 30 30 5A",
                            "30 03 30 01 00"}) {
        SCOPED_TRACE(hex);
        const ExactBuffer element(FromHex(hex));
        Validity v;
        // A marker that no case could produce. Finding it again after the refusal shows that a
        // failed read does not write to its output.
        v.notBefore.year = 1234;
        EXPECT_EQ(ReadValidity(element.span(), v).result, pellox::ERR_BAD_DATA);
        EXPECT_EQ(v.notBefore.year, 1234);
    }
}

// Seconds since 1970 of chosen moments, as `date -u -d ... +%s` gives them.
TEST(CertTime, UnixSecondsOfKnownMoments) {
    const struct {
        CertTime t;
        // 64 bits are needed: the moment in 2049 is already past the signed 32-bit range, and 1950
        // is negative, 7305 days before 1970. The 2100 row would come out a day too large if that
        // year were counted as a leap year.
        std::int64_t seconds;
    } cases[] = {
        {{1970, 1, 1, 0, 0, 0}, 0},
        {{1950, 1, 1, 0, 0, 0}, -631152000},
        {{2000, 2, 29, 12, 0, 0}, 951825600},
        {{2026, 12, 24, 0, 0, 0}, 1798070400},
        {{2049, 12, 31, 23, 59, 59}, 2524607999},
        {{2100, 3, 1, 0, 0, 0}, 4107542400},
        {{9999, 12, 31, 23, 59, 59}, 253402300799},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t.Text());
        EXPECT_EQ(c.t.UnixSeconds(), c.seconds);
    }
}

// The expiry warning, at its edges: notAfter itself is still valid, and the warning starts
// exactly thirty days before it.
TEST(CheckExpiry, EdgesOfTheWarning) {
    Validity v;
    v.notBefore = {2026, 1, 1, 0, 0, 0};
    v.notAfter = {2027, 1, 3, 12, 0, 0};
    const std::int64_t end = v.notAfter.UnixSeconds();
    const std::int64_t day = 86400;
    const struct {
        const char* what;
        std::int64_t now;
        ExpiryState state;
        // Whole days, rounded down, either left until notAfter or gone by since then. From
        // notBefore to notAfter is 367 and a half days, so 367 is expected. One second before the
        // warning also gives 30 but is still Valid, so the state has to be decided on seconds and
        // not on this rounded number.
        std::int64_t days;
    } cases[] = {
        {"long before", v.notBefore.UnixSeconds() - 1, ExpiryState::NotYetValid, 0},
        {"at notBefore", v.notBefore.UnixSeconds(), ExpiryState::Valid, 367},
        {"a second before the warning", end - 30 * day - 1, ExpiryState::Valid, 30},
        {"thirty days before", end - 30 * day, ExpiryState::ExpiresSoon, 30},
        {"the report day 2026-12-24", 1798070400, ExpiryState::ExpiresSoon, 10},
        {"at notAfter", end, ExpiryState::ExpiresSoon, 0},
        {"a second after notAfter", end + 1, ExpiryState::Expired, 0},
        {"a day after notAfter", end + day, ExpiryState::Expired, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Expiry e = CheckExpiry(v, c.now);
        EXPECT_EQ(e.state, c.state);
        EXPECT_EQ(e.days, c.days);
    }
}

TEST(ParseMoment, DatesAndMomentsInUtc) {
    std::int64_t t = -1;
    EXPECT_TRUE(ParseMoment("2026-12-24", t));
    // A date alone means its midnight in UTC.
    EXPECT_EQ(t, 1798070400);
    EXPECT_TRUE(ParseMoment("2026-12-24T01:02:03Z", t));
    // 01:02:03 adds 3600 + 120 + 3 = 3723 seconds to that midnight.
    EXPECT_EQ(t, 1798070400 + 3723);
    // The bad strings include some that a lenient number parser would let through: "+026-12-24"
    // has the right length but a sign in place of a digit, and "2026-1-24" lacks a leading zero. A
    // time without its Z is refused instead of being taken as local time or as UTC.
    for (const char* bad :
         {"", "2026-12-24 ", "2026-12-32", "2026-02-29", "2026/12/24", "2026-12-24T24:00:00Z",
          "2026-12-24T01:02:03", "26-12-24", "2026-1-24", "+026-12-24"}) {
        SCOPED_TRACE(bad);
        // Set again for each string, so the check after the call shows that this very refusal left
        // the output alone.
        t = 7;
        EXPECT_FALSE(ParseMoment(bad, t));
        EXPECT_EQ(t, 7);
    }
}

}  // namespace
}  // namespace keyassist
