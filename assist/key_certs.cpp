// The token-library reads behind the certificate exports: a slot's containers, a container's
// key states, one certificate's bytes, its serial number, and whether it carries its key
// pair's public key.
#include "assist/key_certs.h"

#include <cstring>

#include "Source/VxDer.h"
#include "Source/VxP7.h"
#include "common/bytes.h"
#include "token/loader.h"

namespace pellox {

Result ListContainers(std::uint32_t slot, ContainerList* pList) {
    if (pList == nullptr) {
        return ERR_INVALID_ARG;
    }
    *pList = ContainerList{};
    auto containerEnumerate = TokenOp<FnContainerEnumerate>(SLOT_CONTAINER_ENUMERATE);
    if (containerEnumerate == nullptr) {
        return RESULT_TOKEN_UNAVAILABLE;
    }
    ContainerList list;
    std::uint32_t count = kMaxListedContainers;
    const Result result = containerEnumerate(slot, list.ids.data(), &count);
    if (result != OK) {
        return result;
    }
    // A count above the capacity cannot be honest; only the identifiers we hold are walked.
    list.count = count > kMaxListedContainers ? kMaxListedContainers : count;
    *pList = list;
    return OK;
}

Result ReadContainerKeyStates(std::uint32_t container, ContainerKeyStates* pStates) {
    if (pStates == nullptr) {
        return ERR_INVALID_ARG;
    }
    auto containerGetInfo = TokenOp<FnContainerGetInfo>(SLOT_CONTAINER_GET_INFO);
    if (containerGetInfo == nullptr) {
        return RESULT_TOKEN_UNAVAILABLE;
    }
    ContainerInfo info{};
    const Result result = containerGetInfo(container, &info);
    if (result != OK) {
        return result;
    }
    pStates->u4State1 = info.u4KeyState1 & 7u;
    pStates->u4State2 = info.u4KeyState2 & 7u;
    return OK;
}

CertificateBytes::~CertificateBytes() {
    Release();
}

void CertificateBytes::Release() {
    BufferFree(&data_);
    size_ = 0;
    allocated_ = 0;
}

Result ReadCertificate(std::uint32_t container, std::uint32_t keyType, CertificateBytes* pCert) {
    if (pCert == nullptr) {
        return ERR_INVALID_ARG;
    }
    pCert->Release();
    auto certificateRead = TokenOp<FnCertificateRead>(SLOT_CERTIFICATE_READ);
    if (certificateRead == nullptr) {
        return RESULT_TOKEN_UNAVAILABLE;
    }
    std::uint32_t length = 0;
    Result result = certificateRead(container, keyType, nullptr, &length);
    if (result != OK) {
        return result;
    }
    result = BufferAlloc(&pCert->data_, nullptr, length);
    if (result != OK) {
        return result;
    }
    pCert->allocated_ = length;
    std::uint32_t read = length;
    result = certificateRead(container, keyType, pCert->data_, &read);
    if (result != OK) {
        pCert->Release();
        return result;
    }
    // A library that reports more than it was given room for has its excess ignored: only
    // the bytes of the buffer are ever decoded.
    pCert->size_ = read < length ? read : length;
    return OK;
}

Result KeyReadCertSerial(std::uint32_t container, std::uint32_t keyType, std::uint8_t* out,
                         std::uint32_t* pLen) {
    if (pLen == nullptr) {
        return ERR_INVALID_ARG;
    }
    CertificateBytes cert;
    const Result result = ReadCertificate(container, keyType, &cert);
    if (result != OK) {
        return result;
    }
    CertInfo info{};
    info.bWantExtensions = 1;
    const Result parsed = CertParse(cert.data(), cert.size(), &info);
    if (parsed != OK) {
        return parsed;
    }
    return CertReadSerialNumber(info.pbSerialNumber, info.u4SerialNumberLength, out, pLen);
}

namespace {

// The exported key and the certificate's key agree on the bytes that identify the key pair:
// SM2 on X, then Y; RSA of 1024, 2048 or 4096 bits on the modulus. Nothing else ever matches.
bool SameKeyPair(const PublicKeyBlob& exported, const PublicKeyBlob& certified) {
    switch (exported.u4Algorithm) {
        case ALG_SM2:
            return std::memcmp(exported.sm2.u1X.data(), certified.sm2.u1X.data(),
                               exported.sm2.u1X.size()) == 0 &&
                   std::memcmp(exported.sm2.u1Y.data(), certified.sm2.u1Y.data(),
                               exported.sm2.u1Y.size()) == 0;
        case ALG_RSA: {
            const std::uint32_t n = exported.u4KeyLength;
            if (n != 128 && n != 256 && n != 512) {
                return false;
            }
            return std::memcmp(exported.rsa.u1Modulus.data(), certified.rsa.u1Modulus.data(), n) ==
                   0;
        }
        default:
            return false;
    }
}

}  // namespace

Result KeyPairMatchesCert(std::uint32_t container, std::uint32_t keyType, std::uint32_t* pMatch) {
    if (pMatch == nullptr) {
        return ERR_INVALID_ARG;
    }
    *pMatch = 0;
    CertificateBytes cert;
    const Result result = ReadCertificate(container, keyType, &cert);
    if (result != OK) {
        return result;
    }
    return KeyPairMatchesCertBytes(container, keyType, cert, pMatch);
}

Result KeyPairMatchesCertBytes(std::uint32_t container, std::uint32_t keyType,
                               const CertificateBytes& cert, std::uint32_t* pMatch) {
    if (pMatch == nullptr) {
        return ERR_INVALID_ARG;
    }
    *pMatch = 0;
    CertInfo info{};
    Result result = CertParse(cert.data(), cert.size(), &info);
    if (result != OK) {
        return result;
    }
    auto publicKeyExport = TokenOp<FnPublicKeyExport>(SLOT_PUBLIC_KEY_EXPORT);
    if (publicKeyExport == nullptr) {
        return RESULT_TOKEN_UNAVAILABLE;
    }
    PublicKeyBlob exported{};
    result = publicKeyExport(container, keyType, &exported);
    if (result != OK) {
        return result;
    }
    *pMatch = SameKeyPair(exported, info.PublicKey) ? 1u : 0u;
    return OK;
}

}  // namespace pellox
