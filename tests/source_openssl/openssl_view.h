// OpenSSL's view of one DER certificate, in the terms the certificate reader works in, and
// the outcome the reader must give for it: which result, and for a refusal, why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Source/PublicKeyBlob.h"
#include "common/result.h"

namespace pellox::test {

using Bytes = std::vector<std::uint8_t>;

struct OpenSslView {
    bool bParsed = false;  // d2i_X509 read one certificate from exactly these bytes
    std::string szName;    // subject, one line, for messages
    std::string szSignatureOid;
    std::size_t signatureBytes = 0;  // signature value, unused-bits byte excluded
    long version = 0;                // 0 for version 1
    std::string szKeyOid;            // subject public key algorithm
    std::string szCurveOid;          // named curve parameter, if any
    bool bExplicitCurve = false;
    Bytes keyBits;        // subject public key BIT STRING content, unused-bits byte excluded
    Bytes serialElement;  // serialNumber INTEGER as DER
    Bytes serialContent;  // its content octets
    Bytes issuer;         // issuer Name as DER
    Bytes subject;
    bool bHasExtensions = false;
    bool bHasUniqueIds = false;
    PublicKeyBlob expectedKey{};  // the key as the record must hold it, when read
};

struct Expectation {
    Result result = OK;
    std::string reason;  // why it is refused; empty when it must be read
};

// ReadWithOpenSsl fills the view from OpenSSL's parse of the certificate.
OpenSslView ReadWithOpenSsl(const Bytes& der);

// Expect gives the reader's outcome for a certificate as OpenSSL sees it, in the order the
// reader takes its steps: one element, signature algorithm, signature value, version,
// subject public key.
Expectation Expect(const OpenSslView& view);

}  // namespace pellox::test
