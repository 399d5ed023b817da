/*
 * Turns one DER certificate into details that can be shown, and places a moment against its
 * validity period. ReadCertDetails runs CertParse first, then hands the spans it located to the
 * name and validity readers, while DescribeKey works straight from the parsed key. Each of those
 * readers decodes its span into a tree of its own, checks the shape before following child
 * pointers, and reports through a ReadOutcome, so a bad field does not stop the others. CertTime
 * values from a certificate and from typed text pass the same digit and calendar checks before
 * they become Unix seconds, the unit CheckExpiry compares.
 */
#include "tools/cert_details.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "Source/VxBer.h"
#include "Source/VxDer.h"
#include "Source/VxP7.h"
#include "common/bytes.h"

namespace keyassist {

namespace {

using pellox::BerNode;
using pellox::ERR_BAD_DATA;
using pellox::Result;

// Ties the root that BerDecode hands out to BerFreeNode, so the readers can return early at any
// check without releasing the tree themselves.
struct TreeFree {
    void operator()(BerNode* root) const { pellox::BerFreeNode(root); }
};
using Tree = std::unique_ptr<BerNode, TreeFree>;

ReadOutcome Fail(Result result, std::string what) {
    return {result, std::move(what)};
}

// Decodes a whole element (a span CertParse located) into a tree.
ReadOutcome Decode(std::span<const std::uint8_t> element, Tree& tree) {
    // Span turns a null pointer into an empty span, so a field CertParse did not locate ends here
    // and its null pointer never reaches BerDecode.
    if (element.empty()) {
        return Fail(pellox::ERR_INVALID_ARG, "the element is empty");
    }
    BerNode* root = nullptr;
    const Result result =
        pellox::BerDecode(element.data(), static_cast<std::uint32_t>(element.size()), &root);
    if (result != pellox::OK) {
        return Fail(result, "the element does not decode");
    }
    tree.reset(root);
    return {};
}

// The tag is the whole identifier byte, constructed bit included: SEQUENCE is 0x10 with 0x20
// added, hence 0x30, and SET is 0x31.
bool IsConstructed(const BerNode& node, std::uint16_t tag) {
    return node.u2Tag == tag && node.bConstructed != 0;
}

// Counts direct children only. Callers compare the count with 2 before they follow
// pFirstChild->pNext, which makes both pointers non-null there.
std::size_t ChildCount(const BerNode& node) {
    std::size_t count = 0;
    for (const BerNode* child = node.pFirstChild; child != nullptr; child = child->pNext) {
        ++count;
    }
    return count;
}

bool IsScalarValue(char32_t cp) {
    return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool ValidUtf8(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t b0 = bytes[i];
        std::size_t extra = 0;
        char32_t cp = 0;
        // The smallest code point that needs this many bytes. The pair C0 80 decodes to 0, below
        // 0x80, and is refused below as an overlong form.
        char32_t least = 0;
        if (b0 < 0x80) {
            ++i;
            continue;
        } else if ((b0 & 0xE0) == 0xC0) {
            extra = 1;
            cp = b0 & 0x1F;
            least = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2;
            cp = b0 & 0x0F;
            least = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            extra = 3;
            cp = b0 & 0x07;
            least = 0x10000;
        } else {
            // A lead byte of 0x80 to 0xBF is a continuation byte out of place, and 0xF8 or above
            // starts no UTF-8 sequence.
            return false;
        }
        // i is below size here, so the subtraction cannot wrap. A lone E2 at the end leaves 0
        // bytes where 2 are needed and fails before the loop reads past the span.
        if (bytes.size() - i - 1 < extra) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const std::uint8_t b = bytes[i + k];
            if ((b & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        // Judged only once all bits are gathered: E2 82 AC gives 0x20AC, which passes, while ED A0
        // 80 gives the surrogate 0xD800 and F4 90 80 80 gives 0x110000, which both fail.
        if (cp < least || !IsScalarValue(cp)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// Turns a string value into UTF-8 by its universal tag.
ReadOutcome StringValue(const BerNode& value, CommonName& out) {
    const auto bytes = pellox::DerContentOf(value);
    if (value.bConstructed != 0) {
        return Fail(ERR_BAD_DATA, "the common name is not a primitive string");
    }
    std::string text;
    switch (value.u2Tag) {
        case 0x0C:
            out.stringType = "UTF8String";
            if (!ValidUtf8(bytes)) {
                return Fail(ERR_BAD_DATA, "the common name is not valid UTF-8");
            }
            text.assign(bytes.begin(), bytes.end());
            break;
        case 0x12:
        case 0x13:
        case 0x16:
        case 0x1A:
            out.stringType = value.u2Tag == 0x12   ? "NumericString"
                             : value.u2Tag == 0x13 ? "PrintableString"
                             : value.u2Tag == 0x16 ? "IA5String"
                                                   : "VisibleString";
            // Bytes below 0x80 are already their own UTF-8 encoding, so after this check the
            // content can be copied unchanged.
            for (const std::uint8_t b : bytes) {
                if (b >= 0x80) {
                    return Fail(ERR_BAD_DATA,
                                "the common name holds a byte outside its string type (ASCII)");
                }
            }
            text.assign(bytes.begin(), bytes.end());
            break;
        case 0x14:
            // TeletexString: taken as Latin-1, as most readers do.
            out.stringType = "TeletexString";
            // A Latin-1 byte equals its code point, so 0xE9 is appended as C3 A9.
            for (const std::uint8_t b : bytes) {
                AppendUtf8(text, b);
            }
            break;
        case 0x1E:
            out.stringType = "BMPString";
            // An even length keeps bytes[i + 1] inside the span in the loop below.
            if (bytes.size() % 2 != 0) {
                return Fail(ERR_BAD_DATA, "the common name (BMPString) has an odd length");
            }
            for (std::size_t i = 0; i < bytes.size(); i += 2) {
                // Units are big-endian: 4E 2D becomes U+4E2D. BMPString has no surrogate pairs, so
                // a unit in that range is refused and not joined with the next one.
                const char32_t unit = static_cast<char32_t>((bytes[i] << 8) | bytes[i + 1]);
                if (unit >= 0xD800 && unit <= 0xDFFF) {
                    return Fail(ERR_BAD_DATA, "the common name (BMPString) holds a surrogate");
                }
                AppendUtf8(text, unit);
            }
            break;
        case 0x1C:
            out.stringType = "UniversalString";
            if (bytes.size() % 4 != 0) {
                return Fail(ERR_BAD_DATA,
                            "the common name (UniversalString) is not a whole number of "
                            "characters");
            }
            for (std::size_t i = 0; i < bytes.size(); i += 4) {
                // The first byte is widened before the shift, so a value of 0x80 or more does not
                // land in the sign bit of an int. Such a value then fails the scalar check.
                const char32_t cp = (static_cast<char32_t>(bytes[i]) << 24) |
                                    (static_cast<char32_t>(bytes[i + 1]) << 16) |
                                    (static_cast<char32_t>(bytes[i + 2]) << 8) | bytes[i + 3];
                if (!IsScalarValue(cp)) {
                    return Fail(ERR_BAD_DATA,
                                "the common name (UniversalString) holds an invalid character");
                }
                AppendUtf8(text, cp);
            }
            break;
        default: {
            char what[80];
            std::snprintf(what, sizeof what,
                          "the common name has an unknown string type (tag 0x%02X)",
                          static_cast<unsigned>(value.u2Tag));
            return Fail(ERR_BAD_DATA, what);
        }
    }
    // Reached only when the whole value converted, so out.text never holds a partial string. An
    // empty string value still counts as present.
    out.present = true;
    out.text = std::move(text);
    return {};
}

// The first byte packs the first two arcs: 2 * 40 + 5 = 85, which is 0x55.
constexpr std::array<std::uint8_t, 3> kCommonNameOid = {0x55, 0x04, 0x03};  // 2.5.4.3

// Reads a fixed-width decimal field; signs and spaces fail. There is no bounds check, so the
// caller must have settled that at + count lies within text. On false, value may hold the digits
// read so far.
bool IsDigits(std::span<const std::uint8_t> text, std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1 to 12, since it indexes the table.
int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The month range is tested first because DaysInMonth depends on it. The time fields need only
// upper limits, as IsDigits never yields a negative number. A leap second, 60, is refused.
bool ValidMoment(const CertTime& t) {
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= DaysInMonth(t.year, t.month) &&
           t.hour <= 23 && t.minute <= 59 && t.second <= 59;
}

// Days from 1970-01-01 to a civil date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
    // Years are counted from March, which puts the leap day last. For 1970-01-01 the year becomes
    // 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted to round down. January of year
    // 0 becomes year -1, giving era -1 and yoe 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yoe = year - era * 400;
    // Days since 1 March: April has month index 1, and (153 * 1 + 2) / 5 gives the 31 days of
    // March before it.
    const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 Gregorian years, and 719468 the days from 0000-03-01 to
    // 1970-01-01.
    return era * 146097 + doe - 719468;
}

ReadOutcome ReadTime(const BerNode& node, const char* which, CertTime& out) {
    const auto text = pellox::DerContentOf(node);
    std::size_t at = 0;
    CertTime t;
    bool ok = node.bConstructed == 0;
    // The exact length, 12 digits and a Z, is checked before any digit is read; the other form has
    // 14 digits and a Z. Fractions, offsets and missing seconds therefore fail here.
    if (ok && node.u2Tag == 0x17 && text.size() == 13) {
        int yy = 0;
        ok = IsDigits(text, 0, 2, yy);
        t.year = yy >= 50 ? 1900 + yy : 2000 + yy;
        at = 2;
    } else if (ok && node.u2Tag == 0x18 && text.size() == 15) {
        ok = IsDigits(text, 0, 4, t.year);
        t.generalized = true;
        at = 4;
    } else {
        ok = false;
    }
    // From the month on, both forms are alike. The Z is at index 12 of 13 or 14 of 15, so every
    // read stays inside the text; when neither form matched, ok stops the chain before the first
    // read.
    ok = ok && IsDigits(text, at, 2, t.month) && IsDigits(text, at + 2, 2, t.day) &&
         IsDigits(text, at + 4, 2, t.hour) && IsDigits(text, at + 6, 2, t.minute) &&
         IsDigits(text, at + 8, 2, t.second) && text[at + 10] == 'Z';
    if (!ok) {
        return Fail(ERR_BAD_DATA, std::string(which) +
                                      " is neither a UTCTime YYMMDDHHMMSSZ nor a "
                                      "GeneralizedTime YYYYMMDDHHMMSSZ");
    }
    if (!ValidMoment(t)) {
        return Fail(ERR_BAD_DATA, std::string(which) + " is not a possible date and time");
    }
    out = t;
    return {};
}

std::span<const std::uint8_t> Span(const std::uint8_t* pb, std::uint32_t length) {
    if (pb == nullptr) {
        return {};
    }
    return {pb, length};
}

}  // namespace

std::int64_t CertTime::UnixSeconds() const {
    return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

std::string CertTime::Text() const {
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", year, month, day, hour,
                  minute, second);
    return text;
}

namespace {

ReadOutcome WalkName(std::span<const std::uint8_t> name, CommonName& out) {
    Tree tree;
    if (auto decoded = Decode(name, tree); !decoded.Ok()) {
        return decoded;
    }
    if (!IsConstructed(*tree, 0x30)) {
        return Fail(ERR_BAD_DATA, "the name is not a SEQUENCE");
    }
    for (const BerNode* rdn = tree->pFirstChild; rdn != nullptr; rdn = rdn->pNext) {
        if (!IsConstructed(*rdn, 0x31) || rdn->pFirstChild == nullptr) {
            return Fail(ERR_BAD_DATA, "a part of the name is not a non-empty SET");
        }
        for (const BerNode* atv = rdn->pFirstChild; atv != nullptr; atv = atv->pNext) {
            // The order of these tests matters: the count of 2 guarantees the first child read
            // next and the second child that is passed to StringValue.
            if (!IsConstructed(*atv, 0x30) || ChildCount(*atv) != 2 ||
                atv->pFirstChild->u2Tag != 0x06 || atv->pFirstChild->u4Length == 0) {
                return Fail(ERR_BAD_DATA, "an attribute of the name is not { type, value }");
            }
            const auto type = pellox::DerContentOf(*atv->pFirstChild);
            // out.present doubles as the mark that a common name was found, so the first one wins.
            // The loops still run on, and a malformed later attribute fails the whole name.
            if (out.present || !std::equal(type.begin(), type.end(), kCommonNameOid.begin(),
                                           kCommonNameOid.end())) {
                continue;
            }
            if (auto value = StringValue(*atv->pFirstChild->pNext, out); !value.Ok()) {
                return value;
            }
        }
    }
    return {};
}

}  // namespace

ReadOutcome ReadCommonName(std::span<const std::uint8_t> name, CommonName& out) {
    // WalkName relies on present starting false; a leftover true would make it skip every common
    // name. A well-formed name without one returns Ok with present still false.
    out = CommonName{};
    ReadOutcome read = WalkName(name, out);
    if (!read.Ok()) {
        // A name that fails shows no text; the string type stays when the value was at fault.
        out.present = false;
        out.text.clear();
    }
    return read;
}

ReadOutcome ReadValidity(std::span<const std::uint8_t> validity, Validity& out) {
    Tree tree;
    if (auto decoded = Decode(validity, tree); !decoded.Ok()) {
        return decoded;
    }
    if (!IsConstructed(*tree, 0x30) || ChildCount(*tree) != 2) {
        return Fail(ERR_BAD_DATA, "the validity is not a SEQUENCE of two times");
    }
    // Both times go into a local first, so out stays untouched unless both are good.
    Validity read;
    if (auto r = ReadTime(*tree->pFirstChild, "notBefore", read.notBefore); !r.Ok()) {
        return r;
    }
    if (auto r = ReadTime(*tree->pFirstChild->pNext, "notAfter", read.notAfter); !r.Ok()) {
        return r;
    }
    out = read;
    return {};
}

KeyDescription DescribeKey(const pellox::PublicKeyBlob& key) {
    if (key.u4Algorithm == pellox::ALG_RSA) {
        // The length is in bytes. This plain estimate stands only when the length exceeds the
        // modulus array, where scanning would read past its end.
        std::uint32_t bits = key.u4KeyLength * 8;
        if (key.u4KeyLength <= key.rsa.u1Modulus.size()) {
            // Count from the modulus's top set bit.
            std::uint32_t i = 0;
            while (i < key.u4KeyLength && key.rsa.u1Modulus[i] == 0) {
                ++i;
            }
            bits = 0;
            if (i < key.u4KeyLength) {
                // Full bytes below the top one, plus the top byte's significant bits. A 257-byte
                // modulus starting 00 80 has i = 1: 255 * 8 + 8 = 2048. An all-zero modulus keeps
                // 0 bits.
                bits = (key.u4KeyLength - i - 1) * 8;
                for (std::uint8_t top = key.rsa.u1Modulus[i]; top != 0; top >>= 1) {
                    ++bits;
                }
            }
        }
        return {"RSA", bits};
    }
    for (const pellox::CurveRecord* curve : pellox::CurveTable) {
        // The table may hold null entries, which are passed over.
        if (curve != nullptr && curve->u4Code == key.u4Algorithm) {
            const std::string name = key.u4Algorithm == pellox::ALG_SM2
                                         ? std::string("SM2")
                                         : std::string("EC ") + curve->szName;
            return {name, curve->u2BitLength};
        }
    }
    // A code that matches no curve is shown as its hex number, with the size taken from the byte
    // length.
    char name[32];
    std::snprintf(name, sizeof name, "key code 0x%X", static_cast<unsigned>(key.u4Algorithm));
    return {name, key.u4KeyLength * 8};
}

CertDetails ReadCertDetails(std::span<const std::uint8_t> cert) {
    CertDetails details;
    if (cert.empty()) {
        details.parse = Fail(pellox::ERR_INVALID_ARG, "the certificate is empty");
        return details;
    }
    // Kept on the heap: a CertInfo holds a 2.8 kB PublicKeyBlob.
    auto info = std::make_unique<pellox::CertInfo>();
    info->bWantExtensions = 1;
    const Result parsed =
        pellox::CertParse(cert.data(), static_cast<std::uint32_t>(cert.size()), info.get());
    if (parsed != pellox::OK) {
        details.parse = Fail(parsed, "the certificate does not decode");
        return details;
    }

    // The first call passes no output buffer and obtains the length; the second fills a buffer of
    // that size.
    std::uint32_t length = 0;
    Result result = pellox::CertReadSerialNumber(info->pbSerialNumber, info->u4SerialNumberLength,
                                                 nullptr, &length);
    std::vector<std::uint8_t> serial(length);
    if (result == pellox::OK) {
        result = pellox::CertReadSerialNumber(info->pbSerialNumber, info->u4SerialNumberLength,
                                              serial.data(), &length);
    }
    if (result == pellox::OK) {
        // Two digits for each byte and one spare character; the resize then cuts the string to the
        // count BytesToHex returns.
        std::string hex(2 * std::size_t{length} + 1, '\0');
        hex.resize(pellox::BytesToHex(serial.data(), length, hex.data()));
        details.serialHex = hex;
    } else {
        details.serial = Fail(result, "the serial number does not decode");
    }

    // Each outcome is stored and not acted on, so a subject that fails to read leaves issuer,
    // validity and key to be read as usual.
    details.subjectRead =
        ReadCommonName(Span(info->pbSubject, info->u4SubjectLength), details.subject);
    details.issuerRead = ReadCommonName(Span(info->pbIssuer, info->u4IssuerLength), details.issuer);
    details.validityRead =
        ReadValidity(Span(info->pbValidity, info->u4ValidityLength), details.validity);
    details.key = DescribeKey(info->PublicKey);
    return details;
}

Expiry CheckExpiry(const Validity& validity, std::int64_t now) {
    constexpr std::int64_t kDay = 86400;
    const std::int64_t notBefore = validity.notBefore.UnixSeconds();
    const std::int64_t notAfter = validity.notAfter.UnixSeconds();
    // The order of the tests settles overlaps: a period that has not begun but ends within the
    // warning time is reported as ExpiresSoon. Days are cut to whole ones, so one second past
    // notAfter is Expired with 0 days.
    if (now > notAfter) {
        return {ExpiryState::Expired, (now - notAfter) / kDay};
    }
    const std::int64_t left = (notAfter - now) / kDay;
    // Compared in seconds, not in whole days: exactly 2592000 seconds left is ExpiresSoon with 30
    // days, and one second more is Valid, also with 30.
    if (notAfter - now <= kExpiryWarningDays * kDay) {
        return {ExpiryState::ExpiresSoon, left};
    }
    if (now < notBefore) {
        return {ExpiryState::NotYetValid, (notBefore - now) / kDay};
    }
    return {ExpiryState::Valid, left};
}

bool ParseMoment(const std::string& text, std::int64_t& unixSeconds) {
    const auto bytes = std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    CertTime t;
    // The length test comes first and keeps every fixed index below in range. A 10-character date
    // leaves the time fields at their zero defaults, which is midnight: "1970-01-02" gives 86400.
    bool ok = (text.size() == 10 || text.size() == 20) && IsDigits(bytes, 0, 4, t.year) &&
              text[4] == '-' && IsDigits(bytes, 5, 2, t.month) && text[7] == '-' &&
              IsDigits(bytes, 8, 2, t.day);
    if (ok && text.size() == 20) {
        ok = text[10] == 'T' && IsDigits(bytes, 11, 2, t.hour) && text[13] == ':' &&
             IsDigits(bytes, 14, 2, t.minute) && text[16] == ':' &&
             IsDigits(bytes, 17, 2, t.second) && text[19] == 'Z';
    }
    // unixSeconds is left unchanged on failure.
    if (!ok || !ValidMoment(t)) {
        return false;
    }
    unixSeconds = t.UnixSeconds();
    return true;
}

// Does no checking of its own: cp must be at most 0x10FFFF and no surrogate, which StringValue
// ensures before it calls. U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C
// give E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace keyassist
