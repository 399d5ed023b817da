// What keyassist shows of one certificate beyond its serial number: the subject and issuer
// common names, the validity dates and the subject key's algorithm and size. The readers work
// over the library's own BER tree (BerDecode) on the spans that CertParse locates; they judge
// nothing but the shape of what they read.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "Source/PublicKeyBlob.h"
#include "common/result.h"

namespace keyassist {

// A reader's answer: 0, or the decoder's code with a short account of what was wrong.
struct ReadOutcome {
    pellox::Result result = pellox::OK;
    std::string what;
    bool Ok() const { return result == pellox::OK; }
};

// The commonName attribute of a Name (the first one, when several are present).
struct CommonName {
    bool present = false;    // false: the Name holds no commonName
    std::string text;        // the value as UTF-8
    std::string stringType;  // "UTF8String", "PrintableString", "BMPString", ...
};

// One moment of a validity period, always UTC, with the form it was written in.
struct CertTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool generalized = false;  // GeneralizedTime; false: UTCTime

    // UnixSeconds: seconds since 1970-01-01 00:00:00 UTC (negative before).
    std::int64_t UnixSeconds() const;
    // Text: "2026-12-22 18:01:05 UTC".
    std::string Text() const;
    // Form: "UTCTime" or "GeneralizedTime".
    const char* Form() const { return generalized ? "GeneralizedTime" : "UTCTime"; }
};

struct Validity {
    CertTime notBefore;
    CertTime notAfter;
};

// The subject key as a person names it: "RSA" 2048, "SM2" 256, "EC P-256" 256.
struct KeyDescription {
    std::string algorithm;
    std::uint32_t bits = 0;
};

// ReadCommonName reads Name ::= SEQUENCE OF SET OF SEQUENCE { type OID, value } from the whole
// element at name (header included) and takes the value of the first commonName (2.5.4.3).
// UTF8String, PrintableString, IA5String, VisibleString, NumericString, TeletexString (as
// Latin-1), BMPString and UniversalString values are turned into UTF-8; a value that is not
// valid in its string type, another type, or a Name of another shape gives ERR_BAD_DATA. The
// codes of BerDecode pass through.
ReadOutcome ReadCommonName(std::span<const std::uint8_t> name, CommonName& out);

// ReadValidity reads Validity ::= SEQUENCE { notBefore Time, notAfter Time }, each Time a
// UTCTime "YYMMDDHHMMSSZ" (years 50..99 are 19xx, 00..49 are 20xx) or a GeneralizedTime
// "YYYYMMDDHHMMSSZ", the forms a DER certificate uses. Any other form or an impossible date
// gives ERR_BAD_DATA.
ReadOutcome ReadValidity(std::span<const std::uint8_t> validity, Validity& out);

// DescribeKey names the algorithm and size of a subject key read by CertParse.
KeyDescription DescribeKey(const pellox::PublicKeyBlob& key);

// All keyassist shows of one certificate. Each field has its own outcome, so one malformed
// field leaves the others readable; nothing but parse is meaningful when parse failed.
struct CertDetails {
    ReadOutcome parse;  // CertParse, as the serial listing runs it
    ReadOutcome serial;
    std::string serialHex;  // the serial INTEGER's content bytes, upper-case hex
    ReadOutcome subjectRead;
    CommonName subject;
    ReadOutcome issuerRead;
    CommonName issuer;
    ReadOutcome validityRead;
    Validity validity;
    KeyDescription key;
};

// ReadCertDetails decodes one DER certificate with CertParse and CertReadSerialNumber, then
// reads its names, dates and key.
CertDetails ReadCertDetails(std::span<const std::uint8_t> cert);

// Where a moment lies against a certificate's validity period.
enum class ExpiryState { Valid, NotYetValid, ExpiresSoon, Expired };

struct Expiry {
    ExpiryState state = ExpiryState::Valid;
    // ExpiresSoon: whole days left until notAfter; Expired: whole days since notAfter;
    // NotYetValid: whole days until notBefore; Valid: whole days left until notAfter.
    std::int64_t days = 0;
};

// Days of warning before a certificate expires.
inline constexpr std::int64_t kExpiryWarningDays = 30;

// CheckExpiry places now (Unix seconds) against the period, both ends included: expired once
// now is past notAfter; expiring soon while notAfter is at most kExpiryWarningDays away.
Expiry CheckExpiry(const Validity& validity, std::int64_t now);

// ParseMoment reads "YYYY-MM-DD" (midnight UTC) or "YYYY-MM-DDTHH:MM:SSZ" into Unix seconds;
// false for any other text or an impossible date.
bool ParseMoment(const std::string& text, std::int64_t& unixSeconds);

// AppendUtf8 appends the UTF-8 encoding of one Unicode code point.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace keyassist
