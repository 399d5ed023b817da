// VxP7: the X.509 certificate reader. CertParse locates a certificate's main fields and reads
// its subject public key; CertReadSerialNumber takes the serial number out of its element.
// Nothing is verified: no signature, date, name or extension is judged.
#pragma once

#include <cstdint>

#include "Source/PublicKeyBlob.h"
#include "common/result.h"

namespace pellox {

// Where the fields of one certificate lie, plus its subject public key. The caller clears the
// record and sets bWantExtensions. The pointers point into the caller's certificate bytes and
// are valid as long as those bytes are; every length includes the element's header.
struct CertInfo {
    std::uint32_t bWantExtensions;  // input: non-zero asks for pbExtensions
    const std::uint8_t* pbIssuer;
    std::uint32_t u4IssuerLength;
    const std::uint8_t* pbSubject;
    std::uint32_t u4SubjectLength;
    const std::uint8_t* pbSerialNumber;
    std::uint32_t u4SerialNumberLength;
    const std::uint8_t* pbValidity;
    std::uint32_t u4ValidityLength;
    PublicKeyBlob PublicKey;
    const std::uint8_t* pbExtensions;  // the [3] element, or null
    std::uint32_t u4ExtensionsLength;  // or 0
};

// CertParse reads the DER certificate of u4CertLength bytes at pbCert into *pInfo. The
// signature algorithm must be in the table and the signature value must decode (into at most
// 512 bytes); version 1 certificates are refused. Gives ERR_INVALID_ARG, ERR_BAD_DATA,
// ERR_NO_MEMORY or ERR_BUFFER_TOO_SMALL. After a failure *pInfo may hold the fields recorded
// before the failing step.
Result CertParse(const std::uint8_t* pbCert, std::uint32_t u4CertLength, CertInfo* pInfo);

// CertReadSerialNumber hands out the content bytes of a serialNumber INTEGER element (as
// located by CertParse), exactly as encoded, by the length-in/length-out protocol: a null
// pbOut sets *pu4Length to the count; a capacity below it gives ERR_BUFFER_TOO_SMALL with the
// count. ERR_INVALID_ARG for a null or empty element; ERR_BAD_DATA for an element that is not
// a non-empty primitive INTEGER.
Result CertReadSerialNumber(const std::uint8_t* pbElement, std::uint32_t u4ElementLength,
                            std::uint8_t* pbOut, std::uint32_t* pu4Length);

}  // namespace pellox
