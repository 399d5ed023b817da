#include <windows.h>
// clang-format off: the wintrust and crypt32 headers need windows.h first.
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>
// clang-format on

#include <array>

#include "platform/module_signer.h"
#include "platform/wide_text_win.h"

namespace pellox::platform {

namespace {

// SignerSubject: the subject name of the first signer's certificate of the file's embedded
// signature, "" when there is none.
std::string SignerSubject(const wchar_t* path) {
    HCERTSTORE store = nullptr;
    HCRYPTMSG message = nullptr;
    std::string subject;
    if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, path, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                          CERT_QUERY_FORMAT_FLAG_BINARY, 0, nullptr, nullptr, nullptr, &store,
                          &message, nullptr)) {
        return subject;
    }
    DWORD size = 0;
    CryptMsgGetParam(message, CMSG_SIGNER_CERT_INFO_PARAM, 0, nullptr, &size);
    void* info = size > 0 ? LocalAlloc(LMEM_FIXED, size) : nullptr;
    if (info != nullptr && CryptMsgGetParam(message, CMSG_SIGNER_CERT_INFO_PARAM, 0, info, &size)) {
        PCCERT_CONTEXT cert =
            CertFindCertificateInStore(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                       CERT_FIND_SUBJECT_CERT, info, nullptr);
        if (cert != nullptr) {
            std::array<wchar_t, 512> name{};
            std::array<char, 512 * 3> narrow{};
            if (CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(),
                                   static_cast<DWORD>(name.size())) > 1 &&
                WideToUtf8(name.data(), narrow.data(), narrow.size())) {
                subject = narrow.data();
            }
            CertFreeCertificateContext(cert);
        }
    }
    if (info != nullptr) {
        LocalFree(info);
    }
    CryptMsgClose(message);
    CertCloseStore(store, 0);
    return subject;
}

}  // namespace

ModuleSignature ReadModuleSignature(const char* path) {
    ModuleSignature signature;
    std::array<wchar_t, 1024> wide{};
    if (path == nullptr || MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.data(),
                                               static_cast<int>(wide.size())) <= 0) {
        return signature;
    }
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = wide.data();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG trust = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    signature.checked = true;
    signature.trust = static_cast<std::uint32_t>(trust);
    signature.subject = SignerSubject(wide.data());
    signature.isSigned =
        !signature.subject.empty() || (trust != static_cast<LONG>(TRUST_E_NOSIGNATURE) &&
                                       trust != static_cast<LONG>(TRUST_E_SUBJECT_FORM_UNKNOWN) &&
                                       trust != static_cast<LONG>(TRUST_E_PROVIDER_UNKNOWN));
    return signature;
}

}  // namespace pellox::platform
