// The certificate part of the report, in three files: gathering (report_certs.cpp: one record
// per key, read once), the text form (report_certs_text.cpp) and the JSON form
// (report_certs_json.cpp), both rendered from the same records.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "PelloxAssistDll.h"
#include "assist/key_certs.h"
#include "common/result.h"
#include "tools/cert_details.h"

namespace keyassist::certs {

using pellox::Result;

// One certificate read from a key, or the reason it could not be.
struct CertEntry {
    std::uint32_t keyType = 0;
    Result read = pellox::OK;   // ReadCertificate
    CertDetails details;        // when read is 0
    Result match = pellox::OK;  // KeyPairMatchesCert, when the certificate decodes
    std::uint32_t matches = 0;
    Expiry expiry;
};

struct ContainerEntry {
    std::uint32_t id = 0;
    Result states = pellox::OK;  // ReadContainerKeyStates
    pellox::ContainerKeyStates keyStates;
    std::vector<CertEntry> certs;  // key type 2, then 1
};

inline bool Absent(const CertEntry& e) {
    return e.read == pellox::TOKEN_NO_CERTIFICATE;
}

// KeyStatus fields not written by the export keep this value.
constexpr std::uint32_t kUnwritten = 0xFFFFFFFFu;

struct KeyEntry {
    std::string serial;
    Result certSn = pellox::OK;
    std::string certSnText;
    Result status = pellox::OK;
    KeyStatus keyStatus{kUnwritten, kUnwritten, kUnwritten};
    std::uint32_t slot = 0;  // the key's own slot, in the listing order GetKeySN uses
    // The slot the exports choose for this serial (the first listed whose serial begins with
    // it); another key's when one listed earlier has a longer serial that begins the same.
    Result exportsLookup = pellox::OK;
    bool exportsFound = false;
    std::uint32_t exportsSlot = 0;
    Result listing = pellox::OK;  // ListContainers
    std::vector<ContainerEntry> containers;
};

inline bool ExportsAboutThisKey(const KeyEntry& key) {
    return key.exportsLookup == pellox::OK && key.exportsFound && key.exportsSlot == key.slot;
}

// What the part gathered: every listed key, and the moment expiry was judged against.
struct CertsRecord {
    std::int64_t now = 0;
    std::vector<KeyEntry> keys;
};

// The KeyStatus flags in words, and the warning line of a certificate (empty when none); the
// text gives them, and the JSON beside the numbers.
const char* PinStateWords(std::uint32_t flag);
const char* PinTriesWords(std::uint32_t flag);
const char* CertsMatchWords(std::uint32_t flag);
std::string ExpiryWarning(const CertEntry& entry);

// PrintCertsText writes the records as the report's text.
void PrintCertsText(std::ostream& out, const CertsRecord& record);

// AddCertsJson adds "keyCertificates" and "reportTime" to the report's JSON object.
void AddCertsJson(nlohmann::json& out, const CertsRecord& record);

}  // namespace keyassist::certs
