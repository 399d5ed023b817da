#include "Source/VxP7.h"

#include <array>
#include <span>

#include "Source/BerInternal.h"
#include "Source/ByteReader.h"
#include "Source/VxBer.h"
#include "Source/VxDer.h"
#include "common/bytes.h"
#include "common/diag.h"

namespace pellox {

namespace {

constexpr const char* kModule = "VxP7";

// Releases a decoded tree on every path out of a scope.
class TreeOwner {
  public:
    explicit TreeOwner(BerNode* root) : root_(root) {}
    TreeOwner(const TreeOwner&) = delete;
    TreeOwner& operator=(const TreeOwner&) = delete;
    ~TreeOwner() { BerFreeNode(root_); }

  private:
    BerNode* root_;
};

bool HasTag(const BerNode* node, std::uint16_t tag) {
    return node != nullptr && node->u2Tag == tag;
}

// Steps over one TBSCertificate element in the certificate bytes. Its place and size come
// from the tree (header + content as the node records them); a size that would reach past
// the certificate bytes, possible only for input that is not DER, fails.
bool TakeElement(ByteReader& position, const BerNode& node, std::span<const std::uint8_t>& out) {
    return position.Take(std::size_t{node.u1HeaderLength} + node.u4Length, out);
}

}  // namespace

// Certificate  ::=  SEQUENCE  {
//      tbsCertificate       TBSCertificate,
//      signatureAlgorithm   AlgorithmIdentifier,
//      signatureValue       BIT STRING  }
//
// TBSCertificate  ::=  SEQUENCE  {
//      version         [0]  EXPLICIT Version,          -- required here: no version 1
//      serialNumber         CertificateSerialNumber,   -- INTEGER
//      signature            AlgorithmIdentifier,       -- tag only
//      issuer               Name,
//      validity             Validity,
//      subject              Name,
//      subjectPublicKeyInfo SubjectPublicKeyInfo,
//      issuerUniqueID  [1]  IMPLICIT UniqueIdentifier OPTIONAL,
//      subjectUniqueID [2]  IMPLICIT UniqueIdentifier OPTIONAL,
//      extensions      [3]  EXPLICIT Extensions OPTIONAL }  -- only directly after the key
Result CertParse(const std::uint8_t* pbCert, std::uint32_t u4CertLength, CertInfo* pInfo) {
    if (pbCert == nullptr || u4CertLength == 0 || pInfo == nullptr) {
        return ERR_INVALID_ARG;
    }
    // The whole certificate is checked; only the nodes read below are built.
    BerNode* root = nullptr;
    Result u4Result = BerDecodePlanned(pbCert, u4CertLength, TreePlan::kCertificate, &root);
    if (u4Result != OK) {
        PELLOX_DIAG_RESULT(kModule, u4Result);
        return u4Result;
    }
    const TreeOwner owner(root);

    const BerNode* tbs = root->pFirstChild;
    if (!HasTag(root, 0x30) || !HasTag(tbs, 0x30) || !HasTag(tbs->pNext, 0x30)) {
        return ERR_BAD_DATA;
    }
    const BerNode* signatureAlgorithm = tbs->pNext;
    std::uint32_t keyCode = ALG_NONE;
    std::uint32_t hashCode = HASH_NONE;
    u4Result = DerReadAlgorithmIdentifier(signatureAlgorithm, &keyCode, &hashCode);
    if (u4Result != OK) {
        PELLOX_DIAG_RESULT(kModule, u4Result);
        return u4Result;
    }
    const BerNode* signatureValue = signatureAlgorithm->pNext;
    if (!HasTag(signatureValue, 0x03)) {
        return ERR_BAD_DATA;
    }
    // The signature must decode, although it is never verified.
    std::array<std::uint8_t, 512> signature;  // written by the decode, never read
    auto signatureLength = static_cast<std::uint32_t>(signature.size());
    u4Result = DerReadSignatureValue(signatureValue, keyCode, signature.data(), &signatureLength);
    if (u4Result != OK) {
        PELLOX_DIAG_RESULT(kModule, u4Result);
        return u4Result;
    }

    // Walk the TBSCertificate's elements through the certificate bytes.
    ByteReader position(std::span<const std::uint8_t>(pbCert, u4CertLength));
    if (!position.Skip(root->u1HeaderLength) || !position.Skip(tbs->u1HeaderLength)) {
        return ERR_BAD_DATA;
    }
    std::span<const std::uint8_t> element;
    const BerNode* node = tbs->pFirstChild;
    // version: [0], content not examined
    if (!HasTag(node, 0xA0) || !TakeElement(position, *node, element)) {
        return ERR_BAD_DATA;
    }
    node = node->pNext;
    if (!HasTag(node, 0x02) || !TakeElement(position, *node, element)) {
        return ERR_BAD_DATA;
    }
    pInfo->pbSerialNumber = element.data();
    pInfo->u4SerialNumberLength = static_cast<std::uint32_t>(element.size());
    node = node->pNext;
    // signature: the inner copy of the signature algorithm; only its tag is tested
    if (!HasTag(node, 0x30) || !TakeElement(position, *node, element)) {
        return ERR_BAD_DATA;
    }
    node = node->pNext;
    if (!HasTag(node, 0x30) || !TakeElement(position, *node, element)) {
        return ERR_BAD_DATA;
    }
    pInfo->pbIssuer = element.data();
    pInfo->u4IssuerLength = static_cast<std::uint32_t>(element.size());
    node = node->pNext;
    if (!HasTag(node, 0x30) || !TakeElement(position, *node, element)) {
        return ERR_BAD_DATA;
    }
    pInfo->pbValidity = element.data();
    pInfo->u4ValidityLength = static_cast<std::uint32_t>(element.size());
    node = node->pNext;
    if (!HasTag(node, 0x30) || !TakeElement(position, *node, element)) {
        return ERR_BAD_DATA;
    }
    pInfo->pbSubject = element.data();
    pInfo->u4SubjectLength = static_cast<std::uint32_t>(element.size());
    node = node->pNext;
    if (!HasTag(node, 0x30) || !TakeElement(position, *node, element)) {
        return ERR_BAD_DATA;
    }
    u4Result = DerReadPublicKeyInfo(node, &pInfo->PublicKey);
    if (u4Result != OK) {
        PELLOX_DIAG_RESULT(kModule, u4Result);
        return u4Result;
    }
    if (pInfo->bWantExtensions != 0) {
        // Extensions count only when they directly follow the key: a certificate with a
        // unique identifier before them reports none.
        node = node->pNext;
        if (HasTag(node, 0xA3)) {
            if (!TakeElement(position, *node, element)) {
                return ERR_BAD_DATA;
            }
            pInfo->pbExtensions = element.data();
            pInfo->u4ExtensionsLength = static_cast<std::uint32_t>(element.size());
        } else {
            pInfo->pbExtensions = nullptr;
            pInfo->u4ExtensionsLength = 0;
        }
    }
    return OK;
}

Result CertReadSerialNumber(const std::uint8_t* pbElement, std::uint32_t u4ElementLength,
                            std::uint8_t* pbOut, std::uint32_t* pu4Length) {
    if (pbElement == nullptr || u4ElementLength == 0 || pu4Length == nullptr) {
        return ERR_INVALID_ARG;
    }
    // A serial number element is small: its tree is laid out on the stack when it fits.
    BerStorage<512> storage;
    BerNode* root = nullptr;
    Result u4Result = BerDecodeInto(pbElement, u4ElementLength, storage.span(), &root);
    if (u4Result != OK) {
        PELLOX_DIAG_RESULT(kModule, u4Result);
        return u4Result;
    }
    const TreeOwner owner(root);
    // CertificateSerialNumber ::= INTEGER, handed out as encoded (leading 0x00 included)
    if (root->u2Tag != 0x02 || root->pFirstChild != nullptr || root->u4Length == 0) {
        return ERR_BAD_DATA;
    }
    u4Result = CopyOut(root->pbValue, root->u4Length, pbOut, pu4Length);
    if (u4Result != OK) {
        PELLOX_DIAG_RESULT(kModule, u4Result);
        return u4Result;
    }
    return OK;
}

}  // namespace pellox
