/*
 * Reads a certificate with OpenSSL and works out from it what the reader under test should return.
 * ReadWithOpenSsl gathers identifiers, lengths and encoded parts into an OpenSslView and ends by
 * having ExpectedKey build the blob for the decoded key. Expect then turns that view into a result
 * code with a reason, using the signature and curve tables here. It relies on the expected key for
 * the modulus size and the coordinate width, so the view must be complete before it is judged.
 */
#include "tests/source_openssl/openssl_view.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "Source/VxDer.h"

namespace pellox::test {

namespace {

// Lets unique_ptr release the certificate on every return path. The pointers got from the get0
// calls belong to the certificate and end with it.
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct BnFree {
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};

// The last argument asks for dotted numbers even where OpenSSL knows a name, so the text can be
// compared with the tables. Text beyond 127 characters is cut off.
std::string OidText(const ASN1_OBJECT* object) {
    std::array<char, 128> text{};
    OBJ_obj2txt(text.data(), static_cast<int>(text.size()), object, 1);
    return text.data();
}

// The identifiers that name a signature algorithm the reader knows, and whether the
// signature is then taken as RSA (byte for byte, into 512 bytes at most).
struct SignatureRow {
    const char* szOid;
    bool bRsa;
};
// The lookup asks only whether the identifier is listed, so digests, key types and curves count as
// well, 1.2.840.10045.2.1 for one. Keep the size equal to the number of rows: a spare row would
// have a null szOid, which must not be compared with a string.
constexpr std::array<SignatureRow, 32> kSignatureRows = {{
    {"1.2.840.113549.1.1.1", true},    {"1.3.14.3.2.26", false},
    {"1.2.156.10197.1.301", false},    {"1.2.156.10197.1.301.1", false},
    {"1.2.156.10197.1.401", false},    {"1.2.840.113549.1.1.5", true},
    {"1.3.14.3.2.29", true},           {"1.2.840.113549.1.1.4", true},
    {"1.2.840.113549.1.1.11", true},   {"1.2.840.113549.1.1.12", true},
    {"1.2.840.113549.1.1.13", true},   {"1.2.156.10197.1.501", false},
    {"1.2.156.10197.1.504", true},     {"1.3.6.1.4.1.4929.1.7", false},
    {"1.2.156.10197.1.301.3", false},  {"1.2.840.113549.2.5", true},
    {"2.16.840.1.101.3.4.2.1", false}, {"2.16.840.1.101.3.4.2.2", false},
    {"2.16.840.1.101.3.4.2.3", false}, {"1.2.840.10045.2.1", false},
    {"1.3.132.0.31", false},           {"1.2.840.10045.3.1.1", false},
    {"1.3.132.0.32", false},           {"1.3.132.0.33", false},
    {"1.3.132.0.10", false},           {"1.2.840.10045.3.1.7", false},
    {"1.3.132.0.34", false},           {"1.3.132.0.35", false},
    {"1.2.840.10045.4.1", false},      {"1.2.840.10045.4.3.2", false},
    {"1.2.840.10045.4.3.3", false},    {"1.2.840.10045.4.3.4", false},
}};

// The named curves of the curve table, by identifier.
struct CurveRow {
    const char* szOid;
    std::uint32_t u4Code;
};
// Used twice, to find the algorithm code for the expected key and to decide whether a curve is
// accepted at all, so a new row changes both.
constexpr std::array<CurveRow, 9> kCurves = {{
    {"1.2.156.10197.1.301", ALG_SM2},
    {"1.2.840.10045.3.1.1", ALG_EC_P192},
    {"1.3.132.0.33", ALG_EC_P224},
    {"1.2.840.10045.3.1.7", ALG_EC_P256},
    {"1.3.132.0.34", ALG_EC_P384},
    {"1.3.132.0.35", ALG_EC_P521},
    {"1.3.132.0.31", ALG_EC_SECP192K1},
    {"1.3.132.0.32", ALG_EC_SECP224K1},
    {"1.3.132.0.10", ALG_EC_SECP256K1},
}};

constexpr const char* kRsaEncryption = "1.2.840.113549.1.1.1";
constexpr const char* kEcPublicKey = "1.2.840.10045.2.1";
// Serves both as a key algorithm of its own and as a named curve under the EC key algorithm.
constexpr const char* kSm2 = "1.2.156.10197.1.301";

template <typename T>
Bytes Encode(const T* value, int (*i2d)(const T*, unsigned char**)) {
    // A null pointer makes the i2d function allocate the buffer itself, which is why it is freed
    // below.
    unsigned char* out = nullptr;
    const int n = i2d(value, &out);
    Bytes bytes;
    // A failed encoding has a length of zero or less and comes back as an empty string of bytes.
    if (n > 0) {
        bytes.assign(out, out + n);
    }
    OPENSSL_free(out);
    return bytes;
}

// Gives the number big-endian without a sign byte: a 2048-bit modulus is 256 bytes here, though
// its INTEGER has 257. A missing parameter gives no bytes.
Bytes Number(const EVP_PKEY* key, const char* name) {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) {
        return {};
    }
    // OpenSSL allocated this number for the caller, so it has to be freed here.
    const std::unique_ptr<BIGNUM, BnFree> bn(raw);
    Bytes bytes(static_cast<std::size_t>(BN_num_bytes(bn.get())));
    BN_bn2bin(bn.get(), bytes.data());
    return bytes;
}

Bytes Point(const EVP_PKEY* key) {
    std::size_t length = 0;
    // The first call passes no buffer and only learns the length; the second fills a buffer of
    // that size.
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &length) != 1) {
        return {};
    }
    Bytes point(length);
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(),
                                        &length) != 1) {
        return {};
    }
    point.resize(length);
    return point;
}

// The record the reader must fill for the key OpenSSL decoded; left zero when OpenSSL could
// not decode it or the kind is not one the reader takes.
void ExpectedKey(const OpenSslView& view, const EVP_PKEY* key, PublicKeyBlob& blob) {
    // Clearing first means that each early return below, and a curve found in no row, leaves the
    // record all zero.
    std::memset(&blob, 0, sizeof blob);
    if (key == nullptr) {
        return;
    }
    if (view.szKeyOid == kRsaEncryption) {
        const Bytes n = Number(key, OSSL_PKEY_PARAM_RSA_N);
        const Bytes e = Number(key, OSSL_PKEY_PARAM_RSA_E);
        blob.u4Algorithm = ALG_RSA;
        // The lengths are set even when the number is too long to be copied, so a 600-byte modulus
        // shows length 600 over a zero area.
        blob.u4KeyLength = static_cast<std::uint32_t>(n.size());
        blob.rsa.u4ExponentLength = static_cast<std::uint32_t>(e.size());
        // A number longer than its 512-byte area leaves the area zero.
        if (n.size() <= blob.rsa.u1Modulus.size()) {
            std::ranges::copy(n, blob.rsa.u1Modulus.begin());
        }
        if (e.size() <= blob.rsa.u1Exponent.size()) {
            std::ranges::copy(e, blob.rsa.u1Exponent.begin());
        }
        return;
    }
    const Bytes point = Point(key);
    // An uncompressed point is 04 and two coordinates of equal width, so its length is odd and at
    // least 3. With 65 bytes the width below is (65 - 1) / 2 = 32.
    if (point.size() < 3 || point[0] != 0x04 || point.size() % 2 == 0) {
        return;
    }
    const std::size_t width = (point.size() - 1) / 2;
    const auto x = point.begin() + 1;
    const auto y = x + static_cast<std::ptrdiff_t>(width);
    for (const CurveRow& curve : kCurves) {
        // A key under the SM2 identifier needs no curve parameter. SM2 is the first row, so it is
        // chosen before a parameter could match another curve.
        const bool sm2Key = view.szKeyOid == kSm2 && curve.u4Code == ALG_SM2;
        if (!sm2Key && view.szCurveOid != curve.szOid) {
            continue;
        }
        blob.u4Algorithm = curve.u4Code;
        blob.u4KeyLength = static_cast<std::uint32_t>(width);
        if (curve.u4Code == ALG_SM2) {
            std::copy(x, y, blob.sm2.u1X.begin());
            std::copy(y, point.end(), blob.sm2.u1Y.begin());
        } else {
            std::copy(x, y, blob.curve.u1X.begin());
            std::copy(y, point.end(), blob.curve.u1Y.begin());
        }
        return;
    }
}

}  // namespace

// A certificate that OpenSSL cannot decode gives an untouched view. One with bytes after it is
// still read in full, but bParsed stays false.
OpenSslView ReadWithOpenSsl(const Bytes& der) {
    OpenSslView view;
    const unsigned char* p = der.data();
    const std::unique_ptr<X509, X509Free> x(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    // OpenSSL keeps errors in a queue for each thread; emptying it stops a failed decode from
    // showing up in later calls.
    ERR_clear_error();
    if (x == nullptr) {
        return view;
    }
    // d2i_X509 moves p past what it consumed, so p is at the end only if nothing follows the
    // certificate.
    view.bParsed = p == der.data() + der.size();

    std::array<char, 256> name{};
    X509_NAME_oneline(X509_get_subject_name(x.get()), name.data(), static_cast<int>(name.size()));
    view.szName = name.data();

    const ASN1_BIT_STRING* signature = nullptr;
    const X509_ALGOR* signatureAlgorithm = nullptr;
    X509_get0_signature(&signature, &signatureAlgorithm, x.get());
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, signatureAlgorithm);
    view.szSignatureOid = OidText(object);
    view.signatureBytes = static_cast<std::size_t>(ASN1_STRING_length(signature));
    // The encoded value counts from zero: 0 is version 1 and 2 is version 3.
    view.version = X509_get_version(x.get());

    X509_PUBKEY* publicKey = X509_get_X509_PUBKEY(x.get());
    ASN1_OBJECT* keyObject = nullptr;
    const unsigned char* keyBits = nullptr;
    int keyBitsLength = 0;
    X509_ALGOR* keyAlgorithm = nullptr;
    X509_PUBKEY_get0_param(&keyObject, &keyBits, &keyBitsLength, &keyAlgorithm, publicKey);
    view.szKeyOid = OidText(keyObject);
    // Copied, because keyBits points into the certificate, which is freed on return.
    view.keyBits.assign(keyBits, keyBits + keyBitsLength);
    int parameterType = 0;
    const void* parameter = nullptr;
    X509_ALGOR_get0(nullptr, &parameterType, &parameter, keyAlgorithm);
    // Only a named curve has an identifier as its parameter here. The NULL usual for RSA leaves
    // szCurveOid empty.
    if (parameterType == V_ASN1_OBJECT) {
        view.szCurveOid = OidText(static_cast<const ASN1_OBJECT*>(parameter));
    }
    view.bExplicitCurve = parameterType == V_ASN1_SEQUENCE;

    view.serialElement = Encode(X509_get0_serialNumber(x.get()), i2d_ASN1_INTEGER);
    // The content octets, as OpenSSL's own header reader cuts them from the element.
    const unsigned char* q = view.serialElement.data();
    long length = 0;
    int tag = 0;
    int xclass = 0;
    // ASN1_get_object sets bit 0x80 on error and otherwise moves q past the header. For 02 02 01
    // 05, length is 2 and the content is 01 05.
    if (!view.serialElement.empty() &&
        (ASN1_get_object(&q, &length, &tag, &xclass, static_cast<long>(view.serialElement.size())) &
         0x80) == 0) {
        view.serialContent.assign(q, q + length);
    }
    view.issuer = Encode(X509_get_issuer_name(x.get()), i2d_X509_NAME);
    view.subject = Encode(X509_get_subject_name(x.get()), i2d_X509_NAME);
    view.bHasExtensions = X509_get_ext_count(x.get()) > 0;
    const ASN1_BIT_STRING* issuerUid = nullptr;
    const ASN1_BIT_STRING* subjectUid = nullptr;
    X509_get0_uids(x.get(), &issuerUid, &subjectUid);
    view.bHasUniqueIds = issuerUid != nullptr || subjectUid != nullptr;

    // Has to come after szKeyOid and szCurveOid are set, since ExpectedKey chooses by them. The
    // key is null when OpenSSL could not decode it.
    ExpectedKey(view, X509_get0_pubkey(x.get()), view.expectedKey);
    ERR_clear_error();
    return view;
}

// The first test that applies decides, so the order matters: a version 1 certificate with an RSA
// signature of 600 bytes is expected to give ERR_BUFFER_TOO_SMALL, not ERR_BAD_DATA.
Expectation Expect(const OpenSslView& view) {
    if (!view.bParsed) {
        return {ERR_BAD_DATA, "not exactly one DER certificate"};
    }
    const auto row = std::ranges::find_if(
        kSignatureRows, [&](const SignatureRow& r) { return view.szSignatureOid == r.szOid; });
    if (row == kSignatureRows.end()) {
        return {ERR_BAD_DATA, "signature algorithm " + view.szSignatureOid + " not in the table"};
    }
    if (row->bRsa && view.signatureBytes > 512) {
        return {ERR_BUFFER_TOO_SMALL, "RSA signature of more than 512 bytes"};
    }
    if (view.version == 0) {
        return {ERR_BAD_DATA, "version 1 certificate"};
    }
    if (view.szKeyOid == kRsaEncryption) {
        // The modulus INTEGER must have more than 128 content bytes.
        const std::uint32_t modulus = view.expectedKey.u4KeyLength;
        // A set top bit means that the INTEGER carries an extra 00. A 1024-bit modulus has 128 + 1
        // = 129 content bytes and passes; one of 1023 bits has 128 and is refused. Above 512 bytes
        // the area is zero and the length alone is enough.
        const bool topBit = modulus <= 512 && (view.expectedKey.rsa.u1Modulus[0] & 0x80) != 0;
        if (view.expectedKey.u4Algorithm != ALG_RSA || modulus + (topBit ? 1 : 0) <= 128) {
            return {ERR_BAD_DATA, "RSA modulus of fewer than 1024 bits"};
        }
        return {};
    }
    std::string curveOid = view.szCurveOid;
    if (view.szKeyOid == kSm2) {
        // The key's own identifier names the curve, so whatever the parameters hold is set aside.
        curveOid = kSm2;
    } else if (view.szKeyOid != kEcPublicKey) {
        return {ERR_BAD_DATA, "subject key algorithm " + view.szKeyOid + " not RSA, SM2 or EC"};
    } else if (view.bExplicitCurve) {
        // Tested before the empty identifier, because explicit parameters leave that empty too and
        // would be given the wrong reason.
        return {ERR_BAD_DATA, "explicit curve parameters"};
    } else if (curveOid.empty()) {
        return {ERR_BAD_DATA, "EC key without a named curve"};
    }
    if (std::ranges::none_of(kCurves, [&](const CurveRow& c) { return curveOid == c.szOid; })) {
        return {ERR_BAD_DATA, "curve " + curveOid + " not in the curve table"};
    }
    const std::size_t width = view.expectedKey.u4KeyLength;
    // For P-256 the key must be 2 * 32 + 1 = 65 bytes. If OpenSSL could not decode the point, the
    // width is 0 and anything but a single byte is refused.
    if (view.keyBits.empty() || view.keyBits[0] != 0x04 || view.keyBits.size() != 2 * width + 1) {
        return {ERR_BAD_DATA, "point not in uncompressed form"};
    }
    return {};
}

}  // namespace pellox::test
