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

// The one take-and-check of the reader: the TBSCertificate element at `node` must carry
// `tag`; it is taken from the certificate bytes at `position`, its size coming from the tree
// (the header as the input wrote it + the content), and `node` moves to the next element. A
// size that would reach past the certificate bytes fails (the decode already checked that it
// cannot).
bool TakeElement(ByteReader& position, const BerNode*& node, std::uint16_t tag,
                 std::span<const std::uint8_t>& element) {
    if (!HasTag(node, tag) ||
        !position.Take(std::size_t{node->u1EncodedHeaderLength} + node->u4Length, element)) {
        return false;
    }
    node = node->pNext;
    return true;
}

// One step through the TBSCertificate: the element's tag, where its place and size are
// recorded (nowhere when null), and what the decode builds below it for the reader (null:
// nothing, the element is only walked and checked).
struct TbsStep {
    std::uint16_t tag;
    const std::uint8_t* CertInfo::*place;
    std::uint32_t CertInfo::*size;
    const BerPlan* below;
};

// TBSCertificate  ::=  SEQUENCE  {
constexpr std::array<TbsStep, 7> kTbsSteps = {{
    // version         [0]  EXPLICIT Version         -- required here (no version 1), not read
    {0xA0, nullptr, nullptr, nullptr},
    // serialNumber         CertificateSerialNumber  -- INTEGER
    {0x02, &CertInfo::pbSerialNumber, &CertInfo::u4SerialNumberLength, nullptr},
    // signature            AlgorithmIdentifier      -- only the tag is tested
    {0x30, nullptr, nullptr, nullptr},
    // issuer               Name
    {0x30, &CertInfo::pbIssuer, &CertInfo::u4IssuerLength, nullptr},
    // validity             Validity
    {0x30, &CertInfo::pbValidity, &CertInfo::u4ValidityLength, nullptr},
    // subject              Name
    {0x30, &CertInfo::pbSubject, &CertInfo::u4SubjectLength, nullptr},
    // subjectPublicKeyInfo SubjectPublicKeyInfo     -- read into PublicKey after the walk
    {0x30, nullptr, nullptr, &BerPlanWhole},
}};
// issuerUniqueID  [1]  IMPLICIT UniqueIdentifier OPTIONAL,
// subjectUniqueID [2]  IMPLICIT UniqueIdentifier OPTIONAL,
// extensions      [3]  EXPLICIT Extensions OPTIONAL }  -- see the last step of CertParse

// The nodes CertParse reads, as the plan of its decode: the Certificate's children; the
// TBSCertificate's children, with the subjectPublicKeyInfo's whole subtree; and the children
// of the signatureAlgorithm and the signatureValue, nothing below them.
constexpr std::array<const BerPlan*, kTbsSteps.size()> kTbsBelow = [] {
    std::array<const BerPlan*, kTbsSteps.size()> below{};
    for (std::size_t i = 0; i < kTbsSteps.size(); ++i) {
        below[i] = kTbsSteps[i].below;
    }
    return below;
}();
constexpr BerPlan kTbsPlan{kTbsBelow, nullptr};
constexpr std::array<const BerPlan*, 1> kCertificateBelow = {&kTbsPlan};
constexpr BerPlan kCertificatePlan{kCertificateBelow, &BerPlanChildrenOnly};

}  // namespace

Result CertParse(const std::uint8_t* pbCert, std::uint32_t u4CertLength, CertInfo* pInfo) {
    if (pbCert == nullptr || u4CertLength == 0 || pInfo == nullptr) {
        return ERR_INVALID_ARG;
    }
    // Certificate ::= SEQUENCE { ... }, exactly the bytes given: the whole certificate is
    // checked; only the nodes read below are built.
    BerNode* root = nullptr;
    Result u4Result = BerDecodePlanned(pbCert, u4CertLength, kCertificatePlan, &root);
    if (u4Result != OK) {
        PELLOX_DIAG_RESULT(kModule, u4Result);
        return u4Result;
    }
    const TreeOwner owner(root);
    if (!HasTag(root, 0x30)) {
        return ERR_BAD_DATA;
    }

    // tbsCertificate       TBSCertificate       -- SEQUENCE, walked below
    const BerNode* tbs = root->pFirstChild;
    if (!HasTag(tbs, 0x30)) {
        return ERR_BAD_DATA;
    }

    // signatureAlgorithm   AlgorithmIdentifier  -- must be in the table (its key code only)
    const BerNode* signatureAlgorithm = tbs->pNext;
    if (!HasTag(signatureAlgorithm, 0x30)) {
        return ERR_BAD_DATA;
    }
    std::uint32_t keyCode = ALG_NONE;
    std::uint32_t hashCode = HASH_NONE;
    u4Result = DerReadAlgorithmIdentifier(signatureAlgorithm, &keyCode, &hashCode);
    if (u4Result != OK) {
        PELLOX_DIAG_RESULT(kModule, u4Result);
        return u4Result;
    }

    // signatureValue       BIT STRING           -- must decode into 512 bytes, never verified
    const BerNode* signatureValue = signatureAlgorithm->pNext;
    if (!HasTag(signatureValue, 0x03)) {
        return ERR_BAD_DATA;
    }
    std::array<std::uint8_t, 512> signature;  // written by the decode, never read
    auto signatureLength = static_cast<std::uint32_t>(signature.size());
    u4Result = DerReadSignatureValue(signatureValue, keyCode, signature.data(), &signatureLength);
    if (u4Result != OK) {
        PELLOX_DIAG_RESULT(kModule, u4Result);
        return u4Result;
    }
    // (elements after the signature value are not examined)

    // The TBSCertificate's elements, one step each, through the certificate bytes.
    ByteReader position(std::span<const std::uint8_t>(pbCert, u4CertLength));
    if (!position.Skip(root->u1EncodedHeaderLength) || !position.Skip(tbs->u1EncodedHeaderLength)) {
        return ERR_BAD_DATA;
    }
    const BerNode* node = tbs->pFirstChild;
    const BerNode* publicKeyInfo = nullptr;
    std::span<const std::uint8_t> element;
    for (const TbsStep& step : kTbsSteps) {
        publicKeyInfo = node;  // after the loop: the subjectPublicKeyInfo, the last step
        if (!TakeElement(position, node, step.tag, element)) {
            return ERR_BAD_DATA;
        }
        if (step.place != nullptr) {
            pInfo->*step.place = element.data();
            pInfo->*step.size = static_cast<std::uint32_t>(element.size());
        }
    }
    u4Result = DerReadPublicKeyInfo(publicKeyInfo, &pInfo->PublicKey);
    if (u4Result != OK) {
        PELLOX_DIAG_RESULT(kModule, u4Result);
        return u4Result;
    }

    // extensions      [3]  EXPLICIT Extensions OPTIONAL -- only when asked for, and only
    // directly after the key: a certificate with a unique identifier before them reports none
    if (pInfo->bWantExtensions != 0) {
        if (HasTag(node, 0xA3)) {
            if (!TakeElement(position, node, 0xA3, element)) {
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
