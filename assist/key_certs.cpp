// The token-library reads behind the certificate exports: a slot's containers, a container's
// key states, one certificate's bytes.
#include "assist/key_certs.h"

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

}  // namespace pellox
