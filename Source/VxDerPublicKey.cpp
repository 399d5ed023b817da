// VxDer's subject public key reader: a SubjectPublicKeyInfo into a PublicKeyBlob.
#include <cstring>
#include <span>

#include "Source/BerInternal.h"
#include "Source/ByteReader.h"
#include "Source/VxDer.h"
#include "common/bytes.h"
#include "common/diag.h"

namespace pellox {

namespace {

constexpr const char* kModule = "VxDer";

using Bytes = std::span<const std::uint8_t>;

// A number without the one leading zero byte DER may put before it.
Bytes WithoutLeadingZero(Bytes number) {
    ByteReader reader(number);
    std::uint8_t first = 0;
    if (!reader.ReadU8(first) || first != 0) {
        return number;
    }
    return reader.Rest();
}

// RSAPublicKey ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER }
// Takes the two numbers out of a decoded RSAPublicKey, or fails its shape test.
bool ReadRsaNumbers(const BerNode& root, Bytes& modulus, Bytes& exponent) {
    const BerNode* m = root.pFirstChild;
    if (root.u2Tag != 0x30 || m == nullptr || m->u2Tag != 0x02 || m->u4Length <= 128) {
        return false;
    }
    const BerNode* e = m->pNext;
    if (e == nullptr || e->u2Tag != 0x02 || e->u4Length < 1) {
        return false;
    }
    if (DerContentOf(*m).empty() || DerContentOf(*e).empty()) {
        return false;
    }
    modulus = WithoutLeadingZero(DerContentOf(*m));
    exponent = WithoutLeadingZero(DerContentOf(*e));
    return true;
}

// A curve point: 0x04 (uncompressed) || x || y at the coordinate width.
bool ReadPoint(Bytes key, std::size_t width, Bytes& x, Bytes& y) {
    ByteReader reader(key);
    std::uint8_t form = 0;
    return reader.ReadU8(form) && form == 0x04 && reader.Take(width, x) && reader.Take(width, y) &&
           reader.Empty();
}

}  // namespace

Result DerReadPublicKeyInfo(const BerNode* pNode, PublicKeyBlob* pBlob) {
    if (pBlob == nullptr) {
        return ERR_INVALID_ARG;
    }
    // SubjectPublicKeyInfo ::= SEQUENCE { algorithm AlgorithmIdentifier,
    //                                     subjectPublicKey BIT STRING }
    if (pNode == nullptr || pNode->u2Tag != 0x30) {
        return ERR_BAD_DATA;
    }
    std::array<BerNode*, 2> children{};
    auto count = static_cast<std::uint32_t>(children.size());
    Result u4Result = BerGetChildren(pNode, children.data(), &count);
    if (u4Result != OK) {
        PELLOX_DIAG_RESULT(kModule, u4Result);
        return u4Result;
    }
    if (count < 2) {
        return ERR_BAD_DATA;
    }
    std::uint32_t keyCode = ALG_NONE;
    std::uint32_t hashCode = HASH_NONE;
    u4Result = DerReadAlgorithmIdentifier(children[0], &keyCode, &hashCode);
    if (u4Result != OK) {
        PELLOX_DIAG_RESULT(kModule, u4Result);
        return u4Result;
    }
    u4Result = DerReadPublicKeyValue(children[1], keyCode, pBlob);
    if (u4Result != OK) {
        PELLOX_DIAG_RESULT(kModule, u4Result);
        return u4Result;
    }
    return OK;
}

Result DerReadPublicKeyValue(const BerNode* pNode, std::uint32_t u4KeyCode, PublicKeyBlob* pBlob) {
    if (pBlob == nullptr) {
        return ERR_INVALID_ARG;
    }
    if (pNode == nullptr || pNode->u2Tag != 0x03) {
        return ERR_BAD_DATA;
    }
    std::memset(static_cast<void*>(pBlob), 0, sizeof(PublicKeyBlob));
    const Bytes content = DerContentOf(*pNode);
    ByteReader reader(content);
    std::uint8_t unusedBits = 0;
    if (!reader.ReadU8(unusedBits) || unusedBits != 0) {
        return ERR_BAD_DATA;  // empty, or a key that does not fill whole bytes
    }
    const Bytes key = reader.Rest();
    Bytes x;
    Bytes y;

    if (u4KeyCode == ALG_SM2) {
        if (!ReadPoint(key, 32, x, y)) {
            return ERR_BAD_DATA;
        }
        pBlob->u4Algorithm = ALG_SM2;
        pBlob->u4KeyLength = 32;
        MemCopyChecked(pBlob->sm2.u1X.data(), pBlob->sm2.u1X.size(), x.data(), x.size());
        MemCopyChecked(pBlob->sm2.u1Y.data(), pBlob->sm2.u1Y.size(), y.data(), y.size());
        return OK;
    }

    if (u4KeyCode == ALG_RSA) {
        if (content.size() < 128) {
            return ERR_BAD_DATA;
        }
        // The RSAPublicKey's tree is short-lived and small: it is laid out on the stack when
        // it fits there.
        BerStorage<1536> storage;
        BerNode* root = nullptr;
        Result u4Result = BerDecodeInto(key.data(), static_cast<std::uint32_t>(key.size()),
                                        storage.span(), &root);
        if (u4Result != OK) {
            PELLOX_DIAG_RESULT(kModule, u4Result);
            return u4Result;
        }
        Bytes modulus;
        Bytes exponent;
        if (!ReadRsaNumbers(*root, modulus, exponent)) {
            BerFreeNode(root);
            PELLOX_DIAG_RESULT(kModule, ERR_BAD_DATA);
            return ERR_BAD_DATA;
        }
        // A number longer than its area leaves the area zero; its length is kept in full.
        pBlob->u4Algorithm = ALG_RSA;
        pBlob->u4KeyLength = static_cast<std::uint32_t>(modulus.size());
        MemCopyChecked(pBlob->rsa.u1Modulus.data(), pBlob->rsa.u1Modulus.size(), modulus.data(),
                       modulus.size());
        pBlob->rsa.u4ExponentLength = static_cast<std::uint32_t>(exponent.size());
        MemCopyChecked(pBlob->rsa.u1Exponent.data(), pBlob->rsa.u1Exponent.size(), exponent.data(),
                       exponent.size());
        BerFreeNode(root);
        return OK;
    }

    if ((u4KeyCode & ALG_CURVE_FLAG) != 0) {
        // Coordinates are field elements: their width is the field length, which for
        // secp224k1 (28) is one byte less than its order length.
        const std::uint32_t width = CurveGetFieldLength(u4KeyCode);
        if (width == 0 || !ReadPoint(key, width, x, y)) {
            return ERR_BAD_DATA;
        }
        pBlob->u4Algorithm = u4KeyCode;
        pBlob->u4KeyLength = width;
        MemCopyChecked(pBlob->curve.u1X.data(), pBlob->curve.u1X.size(), x.data(), x.size());
        MemCopyChecked(pBlob->curve.u1Y.data(), pBlob->curve.u1Y.size(), y.data(), y.size());
        return OK;
    }

    return ERR_BAD_DATA;  // ALG_NONE, ALG_EC, ALG_OID_4929, ALG_SM2_ENCRYPT and the rest
}

}  // namespace pellox
