// The public key readers' results, predicted from a SubjectPublicKeyInfo or subjectPublicKey
// node and compared byte for byte with the PublicKeyBlob they write (all 2828 bytes, so
// every byte outside the key's fields must be zero).
#pragma once

#include <cstdint>
#include <cstring>

#include "Source/PublicKeyBlob.h"
#include "Source/VxBer.h"
#include "Source/VxDer.h"
#include "common/result.h"
#include "fuzz/fuzz_check.h"

namespace fuzzmodel {

inline constexpr std::uint8_t kUntouched = 0xA5;

inline bool BlobIs(const pellox::PublicKeyBlob& blob, std::uint8_t value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&blob);
    for (std::size_t i = 0; i < sizeof blob; ++i) {
        if (bytes[i] != value) {
            return false;
        }
    }
    return true;
}

// Copies n bytes into an area of cap bytes; too long a number leaves the area zero.
inline void CopyNumber(std::uint8_t* area, std::size_t cap, const std::uint8_t* p, std::size_t n) {
    if (n <= cap && n != 0) {
        std::memcpy(area, p, n);
    }
}

// What DerReadPublicKeyValue gives for a BIT STRING node and key code; blob receives the
// expected record (cleared, then filled on success).
inline pellox::Result ModelPublicKeyValue(const pellox::BerNode* value, std::uint32_t keyCode,
                                          pellox::PublicKeyBlob& blob) {
    using namespace pellox;
    std::memset(&blob, 0, sizeof blob);
    const std::uint8_t* c = value->pbValue;
    const std::uint32_t length = value->u4Length;
    if (length == 0 || c[0] != 0) {
        return ERR_BAD_DATA;
    }
    if (keyCode == ALG_SM2) {
        if (length != 66 || c[1] != 0x04) {
            return ERR_BAD_DATA;
        }
        blob.u4Algorithm = ALG_SM2;
        blob.u4KeyLength = 32;
        std::memcpy(blob.sm2.u1X.data(), c + 2, 32);
        std::memcpy(blob.sm2.u1Y.data(), c + 34, 32);
        return OK;
    }
    if (keyCode == ALG_RSA) {
        if (length < 128) {
            return ERR_BAD_DATA;
        }
        const Bytes key(c + 1, length - 1);
        const auto tree = Decode(key);
        if (!tree) {
            return ERR_BAD_DATA;
        }
        if (tree->u2Tag != 0x30 || tree->children.size() < 2) {
            return ERR_BAD_DATA;
        }
        const Node& modulus = tree->children[0];
        const Node& exponent = tree->children[1];
        if (modulus.u2Tag != 0x02 || modulus.u4Length <= 128 || exponent.u2Tag != 0x02 ||
            exponent.u4Length < 1) {
            return ERR_BAD_DATA;
        }
        const std::uint8_t* m = key.data() + modulus.contentOffset;
        const std::uint8_t* e = key.data() + exponent.contentOffset;
        const std::uint32_t mSkip = m[0] == 0 ? 1 : 0;
        const std::uint32_t eSkip = e[0] == 0 ? 1 : 0;
        blob.u4Algorithm = ALG_RSA;
        blob.u4KeyLength = modulus.u4Length - mSkip;
        blob.rsa.u4ExponentLength = exponent.u4Length - eSkip;
        CopyNumber(blob.rsa.u1Modulus.data(), blob.rsa.u1Modulus.size(), m + mSkip,
                   blob.u4KeyLength);
        CopyNumber(blob.rsa.u1Exponent.data(), blob.rsa.u1Exponent.size(), e + eSkip,
                   blob.rsa.u4ExponentLength);
        return OK;
    }
    if ((keyCode & ALG_CURVE_FLAG) != 0) {
        // Coordinates take the field element length (28 for secp224k1, whose order takes 29).
        const std::uint32_t field = CurveGetFieldLength(keyCode);
        FUZZ_CHECK(field != 0);
        if (length != 2 * field + 2 || c[1] != 0x04) {
            return ERR_BAD_DATA;
        }
        blob.u4Algorithm = keyCode;
        blob.u4KeyLength = field;
        std::memcpy(blob.curve.u1X.data(), c + 2, field);
        std::memcpy(blob.curve.u1Y.data(), c + 2 + field, field);
        return OK;
    }
    return ERR_BAD_DATA;
}

// DerReadPublicKeyValue on one node and key code, against the model.
inline void CheckPublicKeyValue(const pellox::BerNode* value, std::uint32_t keyCode) {
    using namespace pellox;
    PublicKeyBlob blob;
    std::memset(&blob, kUntouched, sizeof blob);
    const Result rc = DerReadPublicKeyValue(value, keyCode, &blob);
    if (value->u2Tag != 0x03) {
        FUZZ_CHECK(rc == ERR_BAD_DATA);
        FUZZ_CHECK(BlobIs(blob, kUntouched));
        return;
    }
    PublicKeyBlob expected;
    const Result expectedRc = ModelPublicKeyValue(value, keyCode, expected);
    FUZZ_CHECK(rc == expectedRc);
    FUZZ_CHECK(std::memcmp(&blob, &expected, sizeof blob) == 0);
}

// DerReadPublicKeyInfo on one node, against the model. Gives the result code.
inline pellox::Result CheckPublicKeyInfo(const pellox::BerNode* spki,
                                         const pellox::PublicKeyBlob* read = nullptr,
                                         pellox::Result readRc = 0) {
    using namespace pellox;
    PublicKeyBlob blob;
    std::memset(&blob, kUntouched, sizeof blob);
    Result rc = 0;
    if (read != nullptr) {
        // The caller ran the reader already (CertParse); it cleared the record beforehand.
        std::memcpy(&blob, read, sizeof blob);
        rc = readRc;
    } else {
        rc = DerReadPublicKeyInfo(spki, &blob);
    }
    const std::uint8_t untouched = read != nullptr ? 0 : kUntouched;
    Result expectedRc = OK;
    const auto children = Children(spki);
    std::uint32_t keyCode = 0;
    std::uint32_t hashCode = 0;
    if (spki->u2Tag != 0x30 || children.size() < 2) {
        expectedRc = ERR_BAD_DATA;
    } else if (children.size() > 2) {
        expectedRc = ERR_BUFFER_TOO_SMALL;
    } else if (const Result algRc = DerReadAlgorithmIdentifier(children[0], &keyCode, &hashCode);
               algRc != OK) {
        expectedRc = algRc;
    } else if (children[1]->u2Tag != 0x03) {
        expectedRc = ERR_BAD_DATA;
    } else {
        PublicKeyBlob expected;
        expectedRc = ModelPublicKeyValue(children[1], keyCode, expected);
        FUZZ_CHECK(rc == expectedRc);
        FUZZ_CHECK(std::memcmp(&blob, &expected, sizeof blob) == 0);
        return rc;
    }
    FUZZ_CHECK(rc == expectedRc);
    FUZZ_CHECK(BlobIs(blob, untouched));
    return rc;
}

}  // namespace fuzzmodel
