// Fuzz target: the certificate reader against OpenSSL on the same bytes. CertParse +
// CertReadSerialNumber on one side; d2i_X509 consuming the whole input, X509_get_serialNumber
// and the public key's algorithm and size on the other. Accept or reject must agree; when both
// accept, the serial bytes and the key must agree too.
//
// Where the reader means to differ from OpenSSL, a difference is allowed by a class of the
// table below (fuzz/README.md lists them with the rule on each side). A class applies only
// when its own test finds its feature in the input; most then repair the input (write it in
// DER, put a field the reader does not examine into a form OpenSSL takes, ...) without
// touching what the reader hands out, and the two sides are compared again, so a difference
// hidden behind an allowed one is still found. A difference no class explains stops the run.
// A serial that differs while both accept is never allowed.
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Source/VxDer.h"
#include "Source/VxP7.h"
#include "common/result.h"
#include "fuzz/fuzz_check.h"

namespace {

using Buffer = std::vector<std::uint8_t>;
using fuzzmodel::Bytes;

// ---- What each side answers ------------------------------------------------------------

struct Answer {
    bool accepted = false;
    Buffer serial;
    std::string key;  // "RSA", "SM2", the curve's OpenSSL name, or "" (no key)
    std::uint32_t keyBytes = 0;
};

// Field element widths of the curves both sides know, by OpenSSL's names.
struct CurveName {
    std::uint32_t code;
    const char* name;
    std::uint32_t bytes;
};
constexpr std::array<CurveName, 8> kCurves = {{
    {pellox::ALG_EC_P192, "prime192v1", 24},
    {pellox::ALG_EC_P224, "secp224r1", 28},
    {pellox::ALG_EC_P256, "prime256v1", 32},
    {pellox::ALG_EC_P384, "secp384r1", 48},
    {pellox::ALG_EC_P521, "secp521r1", 66},
    {pellox::ALG_EC_SECP192K1, "secp192k1", 24},
    {pellox::ALG_EC_SECP224K1, "secp224k1", 28},
    {pellox::ALG_EC_SECP256K1, "secp256k1", 32},
}};

Answer Ours(Bytes in) {
    Answer a;
    pellox::CertInfo info;
    std::memset(&info, 0, sizeof info);
    info.bWantExtensions = 1;
    if (pellox::CertParse(in.data(), static_cast<std::uint32_t>(in.size()), &info) != pellox::OK) {
        return a;
    }
    std::uint32_t length = 0;
    if (pellox::CertReadSerialNumber(info.pbSerialNumber, info.u4SerialNumberLength, nullptr,
                                     &length) != pellox::OK) {
        return a;
    }
    a.serial.resize(length);
    FUZZ_CHECK(pellox::CertReadSerialNumber(info.pbSerialNumber, info.u4SerialNumberLength,
                                            a.serial.data(), &length) == pellox::OK);
    a.accepted = true;
    const pellox::PublicKeyBlob& key = info.PublicKey;
    a.keyBytes = key.u4KeyLength;
    if (key.u4Algorithm == pellox::ALG_RSA) {
        a.key = "RSA";
    } else if (key.u4Algorithm == pellox::ALG_SM2) {
        a.key = "SM2";
    } else {
        for (const CurveName& c : kCurves) {
            if (c.code == key.u4Algorithm) {
                a.key = c.name;
            }
        }
        FUZZ_CHECK(!a.key.empty());
    }
    return a;
}

struct X509Owner {
    X509* x = nullptr;
    ~X509Owner() { X509_free(x); }
};

Answer OpenSsl(Bytes in, X509Owner& owner) {
    Answer a;
    const unsigned char* p = in.data();
    owner.x = d2i_X509(nullptr, &p, static_cast<long>(in.size()));
    if (owner.x == nullptr || p != in.data() + in.size()) {
        return a;
    }
    a.accepted = true;
    // The serial's content bytes, as DER writes them.
    const ASN1_INTEGER* serial = X509_get_serialNumber(owner.x);
    unsigned char* der = nullptr;
    const int n = i2d_ASN1_INTEGER(serial, &der);
    FUZZ_CHECK(n >= 2);
    Bytes encoded(der, static_cast<std::size_t>(n));
    const auto header = fuzzmodel::ReadHeader(encoded, true);
    FUZZ_CHECK(header.has_value());
    a.serial.assign(encoded.begin() + header->u4HeaderLength, encoded.end());
    OPENSSL_free(der);

    EVP_PKEY* key = X509_get0_pubkey(owner.x);
    if (key == nullptr) {
        return a;
    }
    if (EVP_PKEY_is_a(key, "RSA") == 1) {
        a.key = "RSA";
        a.keyBytes = static_cast<std::uint32_t>((EVP_PKEY_get_bits(key) + 7) / 8);
    } else if (EVP_PKEY_is_a(key, "EC") == 1 || EVP_PKEY_is_a(key, "SM2") == 1) {
        std::array<char, 64> group{};
        std::size_t used = 0;
        if (EVP_PKEY_get_group_name(key, group.data(), group.size(), &used) == 1) {
            a.key = group.data();
            for (const CurveName& c : kCurves) {
                if (a.key == c.name) {
                    a.keyBytes = c.bytes;
                }
            }
            if (a.key == "SM2") {
                a.keyBytes = 32;
            }
        } else {
            a.key = "EC without a named curve";
        }
    } else {
        const char* name = EVP_PKEY_get0_type_name(key);
        a.key = name != nullptr ? name : "(unnamed)";
    }
    return a;
}

// ---- Two readings of the element tree ----------------------------------------------------

// One element as a BER reader found it, with where it lies.
struct Element {
    std::size_t offset = 0;
    std::size_t headerLength = 0;
    std::size_t length = 0;  // content length (for an indefinite form: up to its end marker)
    std::size_t total = 0;   // bytes taken in the input, an end marker included
    Buffer identifier;
    bool constructed = false;
    std::vector<Element> children;
    Bytes content;        // primitive content
    bool opaque = false;  // a constructed ANY value taken whole (see Opaque)
};

// What an OpenSSL-style BER reading finds in the input: indefinite lengths (0x80 on a
// constructed element, ended by 00 00), length bytes up to eight after 0x80 + n, identifiers
// of any length, and how deep it nests.
struct Features {
    bool indefinite = false;
    bool longLength = false;         // 0x84 and up
    bool longTag = false;            // a high-tag-number identifier (first byte's low bits 11111)
    bool constructedString = false;  // a universal string type in constructed form
    std::size_t depth = 0;
    bool noVersion = false;  // the TBSCertificate's first element is not [0]
};

using Path = std::vector<std::size_t>;

// Where OpenSSL takes a value of type ANY whole, without reading inside it: the parameters of
// the AlgorithmIdentifiers (the inner and outer signature algorithms, the key's algorithm)
// and the value of each name attribute. TBSCertificate fields count from the version, present
// or not.
bool Opaque(const Path& p, const Features& f) {
    Path q = p;
    if (q.size() >= 2 && q[0] == 0 && f.noVersion) {
        ++q[1];
    }
    const auto is = [&q](std::initializer_list<std::size_t> prefix) {
        return q.size() == prefix.size() + 1 &&
               std::equal(prefix.begin(), prefix.end(), q.begin()) && q.back() >= 1;
    };
    if (is({1}) || is({0, 2}) || is({0, 6, 0})) {
        return true;
    }
    return q.size() == 5 && q[0] == 0 && (q[1] == 3 || q[1] == 5) && q[4] == 1;
}

// With `opaque`, a constructed element at a place Opaque names is taken whole (definite
// lengths only), as OpenSSL takes an ANY value.
std::optional<Element> ReadBer(Bytes in, std::size_t at, std::size_t depth, Features& f,
                               const Path& path = {}, bool opaque = false) {
    if (depth > 200 || at >= in.size()) {
        return std::nullopt;
    }
    f.depth = std::max(f.depth, depth);
    Element e;
    e.offset = at;
    std::size_t p = at;
    const std::uint8_t b0 = in[p++];
    e.identifier.push_back(b0);
    e.constructed = (b0 & 0x20) != 0;
    if ((b0 & 0x1F) == 0x1F) {
        f.longTag = true;
        do {
            if (p >= in.size() || e.identifier.size() > 6) {
                return std::nullopt;
            }
            e.identifier.push_back(in[p]);
        } while ((in[p++] & 0x80) != 0);
    } else if (e.constructed && (b0 & 0xC0) == 0 && b0 != 0x30 && b0 != 0x31) {
        f.constructedString = true;
    }
    if (p >= in.size()) {
        return std::nullopt;
    }
    const std::uint8_t l = in[p++];
    bool indefinite = false;
    std::size_t length = 0;
    if (l < 0x80) {
        length = l;
    } else if (l == 0x80) {
        if (!e.constructed) {
            return std::nullopt;
        }
        indefinite = true;
        f.indefinite = true;
    } else {
        const std::size_t n = l - 0x80u;
        if (n > 8 || p + n > in.size()) {
            return std::nullopt;
        }
        f.longLength = f.longLength || n >= 4;
        for (std::size_t i = 0; i < n; ++i) {
            if (length >> 55 != 0) {
                return std::nullopt;
            }
            length = (length << 8) | in[p++];
        }
    }
    e.headerLength = p - at;
    if (!e.constructed) {
        if (indefinite || length > in.size() - p) {
            return std::nullopt;
        }
        e.length = length;
        e.content = in.subspan(p, length);
        e.total = e.headerLength + length;
        return e;
    }
    const std::size_t end = indefinite ? in.size() : p + length;
    if (!indefinite && length > in.size() - p) {
        return std::nullopt;
    }
    if (opaque && !indefinite && Opaque(path, f)) {
        e.opaque = true;
        e.length = length;
        e.content = in.subspan(p, length);
        e.total = e.headerLength + length;
        return e;
    }
    while (true) {
        if (indefinite) {
            if (p + 2 <= in.size() && in[p] == 0 && in[p + 1] == 0) {
                e.length = p - (at + e.headerLength);
                p += 2;
                break;
            }
        } else if (p == end) {
            e.length = length;
            break;
        }
        Path childPath = path;
        childPath.push_back(e.children.size());
        auto child = ReadBer(in.first(end), p, depth + 1, f, childPath, opaque);
        if (!child) {
            return std::nullopt;
        }
        p += child->total;
        if (path.size() == 1 && path[0] == 0 && e.children.empty()) {
            f.noVersion = child->identifier != Buffer{0xA0};
        }
        e.children.push_back(std::move(*child));
    }
    e.total = p - at;
    return e;
}

void PutLength(Buffer& out, std::size_t n) {
    if (n < 0x80) {
        out.push_back(static_cast<std::uint8_t>(n));
        return;
    }
    std::size_t bytes = 0;
    for (std::size_t v = n; v != 0; v >>= 8) {
        ++bytes;
    }
    out.push_back(static_cast<std::uint8_t>(0x80 + bytes));
    for (std::size_t i = bytes; i-- > 0;) {
        out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    }
}

// The element written again in DER: the same identifier, shortest-form lengths.
Buffer WriteDer(const Element& e) {
    if (e.opaque) {
        return {0x05, 0x00};  // an ANY value taken whole is written as NULL
    }
    Buffer content;
    if (e.constructed) {
        for (const Element& c : e.children) {
            const Buffer b = WriteDer(c);
            content.insert(content.end(), b.begin(), b.end());
        }
    } else {
        content.assign(e.content.begin(), e.content.end());
    }
    Buffer out = e.identifier;
    PutLength(out, content.size());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Buffer Tlv(std::uint8_t tag, const Buffer& content) {
    Buffer out{tag};
    PutLength(out, content.size());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Buffer Hex(std::string_view hex) {
    Buffer out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// The reader's own reading (the tree decoder's rules), written again in DER.
std::optional<Element> ReadOurWay(Bytes in) {
    const auto model = fuzzmodel::Decode(in);
    if (!model) {
        return std::nullopt;
    }
    // Rebuild as an Element with the identifiers as the reader reads them (one or two bytes).
    struct Convert {
        Bytes in;
        Element operator()(const fuzzmodel::Node& n) const {
            Element e;
            e.offset = n.offset;
            e.headerLength = n.u1EncodedHeaderLength;
            e.length = n.u4Length;
            e.constructed = n.bConstructed;
            e.identifier.assign(
                in.begin() + static_cast<std::ptrdiff_t>(n.offset),
                in.begin() + static_cast<std::ptrdiff_t>(n.offset) + (n.u2Tag > 0xFF ? 2 : 1));
            if (n.bConstructed) {
                for (const fuzzmodel::Node& c : n.children) {
                    e.children.push_back((*this)(c));
                }
            } else {
                e.content = in.subspan(n.contentOffset, n.u4Length);
            }
            return e;
        }
    };
    return Convert{in}(*model);
}

// ---- The classes of intended differences -------------------------------------------------

// Which side accepted, or both with different keys.
enum class Way { kOursOnly, kOpenSslOnly, kKeys };

struct Case {
    Bytes input;
    const Answer& ours;
    const Answer& openssl;
};

// A class's answer: not applicable, applicable with a repaired input to compare again, or
// applicable as it stands (no repair; the difference ends there).
struct Verdict {
    bool applies = false;
    std::optional<Buffer> repaired;
};
Verdict No() {
    return {};
}
Verdict Alone() {
    return {true, std::nullopt};
}
Verdict Repair(Buffer b) {
    return {true, std::move(b)};
}

bool IsTag(const Element& e, std::uint8_t tag) {
    return e.identifier.size() == 1 && e.identifier[0] == tag;
}

// The Certificate and TBSCertificate as the reader reads them, when it reads them at all.
struct Shape {
    Element cert;
    bool ok = false;
    const Element* tbs = nullptr;
};
Shape ShapeOf(Bytes in) {
    Shape s;
    auto e = ReadOurWay(in);
    if (!e || !IsTag(*e, 0x30) || e->children.size() < 3 || !IsTag(e->children[0], 0x30)) {
        return s;
    }
    s.cert = std::move(*e);
    s.tbs = &s.cert.children[0];
    s.ok = true;
    return s;
}

Buffer WriteCert(const std::vector<Buffer>& tbsChildren, const std::vector<Buffer>& rest) {
    Buffer tbs;
    for (const Buffer& b : tbsChildren) {
        tbs.insert(tbs.end(), b.begin(), b.end());
    }
    Buffer content = Tlv(0x30, tbs);
    for (const Buffer& b : rest) {
        content.insert(content.end(), b.begin(), b.end());
    }
    return Tlv(0x30, content);
}

std::vector<Buffer> Written(const std::vector<Element>& elements) {
    std::vector<Buffer> out;
    for (const Element& e : elements) {
        out.push_back(WriteDer(e));
    }
    return out;
}

// Dotted text of an OBJECT IDENTIFIER element's content, or "" when it is not one.
std::string OidText(const Element& e) {
    if (!IsTag(e, 0x06) || e.content.empty()) {
        return "";
    }
    std::string text = std::to_string(e.content[0] / 40) + "." + std::to_string(e.content[0] % 40);
    std::uint64_t arc = 0;
    for (std::size_t i = 1; i < e.content.size(); ++i) {
        arc = (arc << 7) | (e.content[i] & 0x7F);
        if ((e.content[i] & 0x80) == 0) {
            text += "." + std::to_string(arc);
            arc = 0;
        }
        if (arc >> 50 != 0) {
            return "(too long)";
        }
    }
    return text;
}

// The signature algorithms of the reader's closed table (its first column), kept here apart
// from the library's own copy.
constexpr std::array<std::string_view, 32> kTable = {
    "1.2.840.113549.1.1.1",   "1.3.14.3.2.26",          "1.2.156.10197.1.301",
    "1.2.156.10197.1.301.1",  "1.2.156.10197.1.401",    "1.2.840.113549.1.1.5",
    "1.3.14.3.2.29",          "1.2.840.113549.1.1.4",   "1.2.840.113549.1.1.11",
    "1.2.840.113549.1.1.12",  "1.2.840.113549.1.1.13",  "1.2.156.10197.1.501",
    "1.2.156.10197.1.504",    "1.3.6.1.4.1.4929.1.7",   "1.2.156.10197.1.301.3",
    "1.2.840.113549.2.5",     "2.16.840.1.101.3.4.2.1", "2.16.840.1.101.3.4.2.2",
    "2.16.840.1.101.3.4.2.3", "1.2.840.10045.2.1",      "1.3.132.0.31",
    "1.2.840.10045.3.1.1",    "1.3.132.0.32",           "1.3.132.0.33",
    "1.3.132.0.10",           "1.2.840.10045.3.1.7",    "1.3.132.0.34",
    "1.3.132.0.35",           "1.2.840.10045.4.1",      "1.2.840.10045.4.3.2",
    "1.2.840.10045.4.3.3",    "1.2.840.10045.4.3.4",
};
bool InTable(const std::string& oid) {
    return std::find(kTable.begin(), kTable.end(), oid) != kTable.end();
}

// sha256WithRSAEncryption and an empty RSA signature: what both sides take.
const Buffer kPlainSignatureAlgorithm = Hex("300D06092A864886F70D01010B0500");
const Buffer kPlainSignatureValue = Hex("030100");
// A P-256 key (the curve's base point), which both sides read alike.
const Buffer kPlainKey =
    Hex("3059301306072A8648CE3D020106082A8648CE3D030107034200046B17D1F2E12C4247F8BCE6E563A440F2"
        "77037D812DEB33A0F4A13945D898C2964FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB640"
        "6837BF51F5");
const Buffer kPlainVersion = Hex("A003020102");
const Buffer kPlainName = Hex("300F310D300B06035504030C0470656C6C");
const Buffer kPlainValidity =
    Hex("301E170D3235303130313030303030305A170D3335303130313030303030305A");

// The certificate with its signature algorithm and value replaced by plain ones.
Verdict PlainSignature(const Case& c) {
    const Shape s = ShapeOf(c.input);
    if (!s.ok) {
        return No();
    }
    std::vector<Buffer> rest = {kPlainSignatureAlgorithm, kPlainSignatureValue};
    return Repair(WriteCert(Written(s.tbs->children), rest));
}

// The written-again forms.
Verdict OpenSslReadingInDer(const Case& c) {
    Features f;
    const auto e = ReadBer(c.input, 0, 1, f);
    if (!e) {
        return No();
    }
    return Repair(WriteDer(*e));
}

Verdict OurReadingInDer(const Case& c) {
    const auto e = ReadOurWay(c.input);
    if (!e) {
        return No();
    }
    return Repair(WriteDer(*e));
}

Features FeaturesOf(Bytes in) {
    Features f;
    (void)ReadBer(in, 0, 1, f);
    return f;
}

// A length byte 0x80: the reader takes 128 content bytes, OpenSSL an indefinite length.
Verdict Byte80(const Case& c) {
    bool found80 = false;
    // Any 0x80 length byte in a header the reader reads.
    const auto model = fuzzmodel::Decode(c.input);
    std::vector<const fuzzmodel::Node*> todo;
    if (model) {
        todo.push_back(&*model);
    }
    while (!todo.empty()) {
        const fuzzmodel::Node* n = todo.back();
        todo.pop_back();
        found80 = found80 || c.input[n->offset + (n->u2Tag > 0xFF ? 2 : 1)] == 0x80;
        for (const auto& child : n->children) {
            todo.push_back(&child);
        }
    }
    if (found80 && c.ours.accepted) {
        return OurReadingInDer(c);
    }
    if (FeaturesOf(c.input).indefinite && c.openssl.accepted) {
        return OpenSslReadingInDer(c);
    }
    return No();
}

Verdict Length84(const Case& c) {
    if (!c.openssl.accepted || !FeaturesOf(c.input).longLength) {
        return No();
    }
    return OpenSslReadingInDer(c);
}

Verdict LongTag(const Case& c) {
    return FeaturesOf(c.input).longTag ? Alone() : No();
}

Verdict Depth(const Case& c) {
    return c.openssl.accepted && FeaturesOf(c.input).depth > pellox::BER_MAX_DEPTH ? Alone() : No();
}

Verdict ConstructedString(const Case& c) {
    return c.openssl.accepted && FeaturesOf(c.input).constructedString ? Alone() : No();
}

// The reader walks every constructed element as BER; OpenSSL takes an ANY value whole.
Verdict AnyValueWalked(const Case& c) {
    if (!c.openssl.accepted || fuzzmodel::Decode(c.input)) {
        return No();
    }
    Features f;
    const auto e = ReadBer(c.input, 0, 1, f, {}, true);
    if (!e) {
        return No();
    }
    const Buffer repaired = WriteDer(*e);
    if (!fuzzmodel::Decode(repaired)) {
        return No();  // not where the reader stopped
    }
    return Repair(repaired);
}

// The reader tests a TBSCertificate field's tag as a whole byte: a SEQUENCE in primitive form
// (0x10), or a version [0] in primitive form (0x80), is not the field it expects; OpenSSL
// reads them. The field is put back in its plain form.
Verdict PrimitiveFormOfAField(const Case& c) {
    const Shape s = ShapeOf(c.input);
    if (!s.ok || !c.openssl.accepted) {
        return No();
    }
    const std::array<std::uint8_t, 7> expected = {0xA0, 0x02, 0x30, 0x30, 0x30, 0x30, 0x30};
    const std::array<const Buffer*, 7> plain = {
        &kPlainVersion, nullptr,   &kPlainSignatureAlgorithm, &kPlainName, &kPlainValidity,
        &kPlainName,    &kPlainKey};
    std::vector<Buffer> tbs = Written(s.tbs->children);
    bool changed = false;
    for (std::size_t i = 0; i < expected.size() && i < s.tbs->children.size(); ++i) {
        const Element& field = s.tbs->children[i];
        if (plain[i] != nullptr && field.identifier.size() == 1 &&
            field.identifier[0] == (expected[i] & ~0x20)) {
            tbs[i] = *plain[i];
            changed = true;
        }
    }
    if (!changed) {
        return No();
    }
    return Repair(WriteCert(tbs, Written({s.cert.children[1], s.cert.children[2]})));
}

Verdict VersionOne(const Case& c) {
    const Shape s = ShapeOf(c.input);
    if (!s.ok || s.tbs->children.empty() || IsTag(s.tbs->children[0], 0xA0)) {
        return No();
    }
    std::vector<Buffer> tbs = Written(s.tbs->children);
    tbs.insert(tbs.begin(), kPlainVersion);
    return Repair(WriteCert(tbs, Written({s.cert.children[1], s.cert.children[2]})));
}

Verdict SignatureAlgorithmOutsideTable(const Case& c) {
    const Shape s = ShapeOf(c.input);
    if (!s.ok) {
        return No();
    }
    const Element& alg = s.cert.children[1];
    const std::string oid = alg.children.empty() ? "" : OidText(alg.children[0]);
    bool outside = !InTable(oid);
    // An EC signature algorithm's curve parameter must be in the table too.
    if (!outside && alg.children.size() > 1 && IsTag(alg.children[1], 0x06) &&
        (oid == "1.2.840.10045.2.1" || oid.rfind("1.2.840.10045.4.", 0) == 0)) {
        outside = !InTable(OidText(alg.children[1]));
    }
    return outside ? PlainSignature(c) : No();
}

Verdict Pss(const Case& c) {
    const Shape s = ShapeOf(c.input);
    if (!s.ok || s.cert.children[1].children.empty() ||
        OidText(s.cert.children[1].children[0]) != "1.2.840.113549.1.1.10") {
        return No();
    }
    return PlainSignature(c);
}

// A positive INTEGER in shortest form of at most `width` magnitude bytes, DER.
bool StrictInteger(const Element& e, std::size_t width) {
    const Bytes v = e.content;
    if (!IsTag(e, 0x02) || v.empty() || (v[0] & 0x80) != 0 ||
        e.headerLength != 2 + (v.size() >= 0x80) + (v.size() >= 0x100)) {
        return false;
    }
    if (v.size() >= 2 && v[0] == 0 && v[1] < 0x80) {
        return false;
    }
    return v.size() - (v[0] == 0 ? 1 : 0) <= width;
}

// Key codes of the table's rows that are RSA (the signature is taken byte for byte) and the
// curve widths, kept here apart from the library's tables.
bool RsaSignatureAlgorithm(const std::string& oid) {
    for (const char* rsa :
         {"1.2.840.113549.1.1.1", "1.2.840.113549.1.1.5", "1.3.14.3.2.29", "1.2.840.113549.1.1.4",
          "1.2.840.113549.1.1.11", "1.2.840.113549.1.1.12", "1.2.840.113549.1.1.13",
          "1.2.156.10197.1.504", "1.2.840.113549.2.5"}) {
        if (oid == rsa) {
            return true;
        }
    }
    return false;
}

// A signature value in a form the reader must take: for an RSA algorithm at most 512 bytes;
// otherwise 00, then SEQUENCE { r, s } in DER, each a positive INTEGER in shortest form of
// at most 32 magnitude bytes (the narrowest width of a curve the reader pads to is 24; 32
// fits every width but P-192's and secp192k1's, which stay within 24 by the same test below).
bool PlainSignatureForm(const Element& alg, const Element& value) {
    if (alg.children.empty() || !IsTag(value, 0x03) || value.content.empty()) {
        return false;
    }
    const std::string oid = OidText(alg.children[0]);
    if (RsaSignatureAlgorithm(oid)) {
        return value.content.size() <= 513;
    }
    if (value.content[0] != 0) {
        return false;
    }
    const auto sig = ReadOurWay(value.content.subspan(1));
    if (!sig || !IsTag(*sig, 0x30) || sig->children.size() != 2 ||
        !fuzzmodel::Decode(value.content.subspan(1))->bCanonical) {
        return false;
    }
    return StrictInteger(sig->children[0], 24) && StrictInteger(sig->children[1], 24);
}

Verdict SignatureValueForm(const Case& c) {
    const Shape s = ShapeOf(c.input);
    if (!s.ok || c.ours.accepted || PlainSignatureForm(s.cert.children[1], s.cert.children[2])) {
        return No();
    }
    return PlainSignature(c);
}

// A subject public key in a form the reader must take: rsaEncryption with NULL parameters
// and 00 + SEQUENCE { modulus, exponent } in DER (a modulus of 129 to 512 content bytes), or
// id-ecPublicKey with one of the table's curves and 00 04 X Y at that curve's width.
bool PlainKeyForm(const Element& key) {
    if (!IsTag(key, 0x30) || key.children.size() != 2 || !IsTag(key.children[0], 0x30) ||
        key.children[0].children.empty() || !IsTag(key.children[1], 0x03)) {
        return false;
    }
    const Element& alg = key.children[0];
    const Bytes bits = key.children[1].content;
    if (bits.size() < 2 || bits[0] != 0) {
        return false;
    }
    const std::string oid = OidText(alg.children[0]);
    if (oid == "1.2.840.113549.1.1.1") {
        const auto rsa = ReadOurWay(bits.subspan(1));
        if (!rsa || !IsTag(*rsa, 0x30) || rsa->children.size() != 2 ||
            !fuzzmodel::Decode(bits.subspan(1))->bCanonical) {
            return false;
        }
        const Element& m = rsa->children[0];
        return m.content.size() > 128 && StrictInteger(m, 512) &&
               StrictInteger(rsa->children[1], 512);
    }
    if (oid != "1.2.840.10045.2.1" || alg.children.size() != 2) {
        return false;
    }
    const std::string curve = OidText(alg.children[1]);
    struct Width {
        const char* oid;
        std::size_t bytes;
    };
    for (const Width w :
         {Width{"1.2.840.10045.3.1.1", 24}, Width{"1.3.132.0.33", 28},
          Width{"1.2.840.10045.3.1.7", 32}, Width{"1.3.132.0.34", 48}, Width{"1.3.132.0.35", 66},
          Width{"1.3.132.0.31", 24}, Width{"1.3.132.0.32", 28}, Width{"1.3.132.0.10", 32},
          Width{"1.2.156.10197.1.301", 32}}) {
        if (curve == w.oid) {
            return bits.size() == 2 + 2 * w.bytes && bits[1] == 0x04;
        }
    }
    return false;
}

// The subject public key replaced by a plain one, when it is not in a form the reader takes.
Verdict KeyOutsideTheReadersRules(const Case& c) {
    const Shape s = ShapeOf(c.input);
    if (!s.ok || c.ours.accepted || s.tbs->children.size() < 7 ||
        PlainKeyForm(s.tbs->children[6])) {
        return No();
    }
    std::vector<Buffer> tbs = Written(s.tbs->children);
    tbs[6] = kPlainKey;
    return Repair(WriteCert(tbs, Written({s.cert.children[1], s.cert.children[2]})));
}

// The fields the reader only tag-tests or leaves alone, put into forms OpenSSL takes: the
// version's content, the inner signature algorithm, the names and the validity, whatever
// follows the key in the TBSCertificate, the signature algorithm's parameters other than a
// curve, the signature's unused-bits byte, and whatever follows the signature.
Verdict UnexaminedFields(const Case& c) {
    const Shape s = ShapeOf(c.input);
    if (!s.ok || !c.ours.accepted || s.tbs->children.size() < 7) {
        return No();
    }
    std::vector<Buffer> tbs = {kPlainVersion,
                               WriteDer(s.tbs->children[1]),
                               kPlainSignatureAlgorithm,
                               kPlainName,
                               kPlainValidity,
                               kPlainName,
                               WriteDer(s.tbs->children[6])};
    const Element& alg = s.cert.children[1];
    Buffer algContent;
    for (std::size_t i = 0; i < alg.children.size() && i < 2; ++i) {
        if (i == 0 || IsTag(alg.children[i], 0x06)) {
            const Buffer b = WriteDer(alg.children[i]);
            algContent.insert(algContent.end(), b.begin(), b.end());
        }
    }
    const Buffer before =
        WriteCert(Written(s.tbs->children), Written({s.cert.children[1], s.cert.children[2]}));
    Buffer sigContent(s.cert.children[2].content.begin(), s.cert.children[2].content.end());
    if (!sigContent.empty()) {
        sigContent[0] = 0;
    }
    const Buffer repaired = WriteCert(tbs, {Tlv(0x30, algContent), Tlv(0x03, sigContent)});
    if (repaired == Buffer(c.input.begin(), c.input.end()) || repaired == before) {
        return No();
    }
    return Repair(repaired);
}

// A serial number INTEGER whose content is not in its shortest form (or is empty), handed
// out as encoded; OpenSSL refuses such an INTEGER.
Verdict SerialForm(const Case& c) {
    const Shape s = ShapeOf(c.input);
    if (!s.ok || s.tbs->children.size() < 2 || !IsTag(s.tbs->children[1], 0x02)) {
        return No();
    }
    const Bytes v = s.tbs->children[1].content;
    const bool padded =
        v.size() >= 2 && ((v[0] == 0x00 && v[1] < 0x80) || (v[0] == 0xFF && v[1] >= 0x80));
    if (!padded && !v.empty()) {
        return No();
    }
    Buffer minimal(v.begin(), v.end());
    while (minimal.size() >= 2 && ((minimal[0] == 0x00 && minimal[1] < 0x80) ||
                                   (minimal[0] == 0xFF && minimal[1] >= 0x80))) {
        minimal.erase(minimal.begin());
    }
    if (minimal.empty()) {
        minimal.push_back(0);
    }
    std::vector<Buffer> tbs = Written(s.tbs->children);
    tbs[1] = Tlv(0x02, minimal);
    return Repair(WriteCert(tbs, Written({s.cert.children[1], s.cert.children[2]})));
}

// Keys both take but OpenSSL cannot use or reads otherwise.
const Element* KeyOf(const Shape& s) {
    return s.ok && s.tbs->children.size() >= 7 ? &s.tbs->children[6] : nullptr;
}

Verdict PointNotOnCurve(const Case& c) {
    const Shape s = ShapeOf(c.input);
    const Element* key = KeyOf(s);
    if (key == nullptr || key->children.size() < 2 || c.ours.key == "RSA" || !c.ours.accepted) {
        return No();
    }
    const std::string curve = c.ours.key == "SM2" ? "SM2" : c.ours.key;
    const int nid = OBJ_sn2nid(curve.c_str());
    EC_GROUP* group = EC_GROUP_new_by_curve_name(nid);
    if (group == nullptr) {
        return No();
    }
    EC_POINT* point = EC_POINT_new(group);
    const Bytes bits = key->children[1].content;
    const bool on =
        point != nullptr && bits.size() > 1 &&
        EC_POINT_oct2point(group, point, bits.data() + 1, bits.size() - 1, nullptr) == 1;
    EC_POINT_free(point);
    EC_GROUP_free(group);
    return on ? No() : Alone();
}

// An RSA key the reader reads (a SEQUENCE whose first two children are INTEGERs) but that is
// not exactly SEQUENCE { modulus, exponent } of positive INTEGERs in shortest form in DER.
Verdict RsaNumbersForm(const Case& c) {
    const Shape s = ShapeOf(c.input);
    const Element* key = KeyOf(s);
    if (key == nullptr || key->children.size() < 2 || c.ours.key != "RSA") {
        return No();
    }
    const Bytes bits = key->children[1].content;
    if (bits.size() < 2) {
        return No();
    }
    const auto rsa = ReadOurWay(bits.subspan(1));
    if (!rsa) {
        return Alone();
    }
    bool strict = fuzzmodel::Decode(bits.subspan(1))->bCanonical && rsa->children.size() == 2;
    for (const Element& n : rsa->children) {
        const Bytes v = n.content;
        strict = strict && IsTag(n, 0x02) && !v.empty() && (v[0] & 0x80) == 0 &&
                 !(v.size() >= 2 && v[0] == 0 && v[1] < 0x80);
    }
    return strict ? No() : Alone();
}

// The key's algorithm read through the table's key code: a signature algorithm's identifier
// (sha256WithRSAEncryption, the SM2 identifiers) names a key for the reader, not for OpenSSL.
Verdict KeyAlgorithmByKeyCode(const Case& c) {
    const Shape s = ShapeOf(c.input);
    const Element* key = KeyOf(s);
    if (key == nullptr || key->children.empty() || key->children[0].children.empty()) {
        return No();
    }
    const std::string oid = OidText(key->children[0].children[0]);
    return oid != "1.2.840.113549.1.1.1" && oid != "1.2.840.10045.2.1" ? Alone() : No();
}

struct Class {
    const char* name;
    bool oursOnly;
    bool openSslOnly;
    bool keys;
    Verdict (*test)(const Case&);
};

// The table of fuzz/README.md, in the order the classes are tried.
constexpr std::array<Class, 17> kClasses = {{
    {"length byte 0x80 is 128 bytes", true, true, false, Byte80},
    {"length forms 0x84 and up refused", false, true, false, Length84},
    {"identifiers of one byte after a 1F byte", true, true, true, LongTag},
    {"nesting bounded at 64 levels", false, true, false, Depth},
    {"string types in constructed form refused", false, true, false, ConstructedString},
    {"ANY values walked as BER", false, true, false, AnyValueWalked},
    {"fields tag-tested as a whole byte", false, true, false, PrimitiveFormOfAField},
    {"version 1 certificates refused", false, true, false, VersionOne},
    {"RSASSA-PSS refused", false, true, false, Pss},
    {"signature algorithms outside the closed table refused", false, true, false,
     SignatureAlgorithmOutsideTable},
    {"signature value must decode for its algorithm", false, true, false, SignatureValueForm},
    {"subject keys outside the closed key table or its shapes refused", false, true, false,
     KeyOutsideTheReadersRules},
    {"serial INTEGER handed out as encoded", true, false, false, SerialForm},
    {"fields the reader does not examine", true, false, false, UnexaminedFields},
    {"curve points not checked on the curve", true, false, true, PointNotOnCurve},
    {"RSA numbers' encoding not examined", true, false, true, RsaNumbersForm},
    {"key algorithm read through the table's key code", true, false, true, KeyAlgorithmByKeyCode},
}};

void Print(const char* what, const Answer& a) {
    std::fprintf(stderr, "  %s: %s, serial ", what, a.accepted ? "accepts" : "refuses");
    for (const std::uint8_t b : a.serial) {
        std::fprintf(stderr, "%02X", b);
    }
    std::fprintf(stderr, ", key %s/%u\n", a.key.c_str(), a.keyBytes);
}

bool Trace() {
    static const bool on = std::getenv("DIFF_TRACE") != nullptr;
    return on;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 0x100000) {
        return 0;
    }
    Buffer current(data, data + size);
    std::vector<const char*> used;
    for (int round = 0; round < 8; ++round) {
        const Answer ours = Ours(current);
        X509Owner x;
        const Answer openssl = OpenSsl(current, x);
        std::optional<Way> way;
        if (ours.accepted && !openssl.accepted) {
            way = Way::kOursOnly;
        } else if (!ours.accepted && openssl.accepted) {
            way = Way::kOpenSslOnly;
        } else if (ours.accepted) {
            // Both accept: the serial must agree, always.
            if (ours.serial != openssl.serial) {
                Print("reader", ours);
                Print("OpenSSL", openssl);
                FUZZ_CHECK(ours.serial == openssl.serial);
            }
            if (ours.key != openssl.key || ours.keyBytes != openssl.keyBytes) {
                way = Way::kKeys;
            }
        }
        if (!way) {
            if (Trace()) {
                for (const char* name : used) {
                    std::fprintf(stderr, "allowed: %s\n", name);
                }
            }
            return 0;
        }
        const Case c{current, ours, openssl};
        const Class* found = nullptr;
        Verdict verdict;
        for (const Class& k : kClasses) {
            if (k.test == nullptr || (*way == Way::kOursOnly && !k.oursOnly) ||
                (*way == Way::kOpenSslOnly && !k.openSslOnly) || (*way == Way::kKeys && !k.keys)) {
                continue;
            }
            verdict = k.test(c);
            if (Trace()) {
                std::fprintf(stderr, "round %d, %s: %s\n", round, k.name,
                             verdict.applies ? "applies" : "no");
            }
            if (verdict.applies) {
                found = &k;
                break;
            }
        }
        if (found == nullptr) {
            std::fprintf(stderr, "difference no class explains (after %zu):\n", used.size());
            for (const char* name : used) {
                std::fprintf(stderr, "  allowed before: %s\n", name);
            }
            Print("reader", ours);
            Print("OpenSSL", openssl);
            FUZZ_CHECK(found != nullptr);
        }
        used.push_back(found->name);
        if (!verdict.repaired) {
            if (Trace()) {
                for (const char* name : used) {
                    std::fprintf(stderr, "allowed: %s\n", name);
                }
            }
            return 0;
        }
        FUZZ_CHECK(*verdict.repaired != current);  // a repair always changes the input
        current = std::move(*verdict.repaired);
    }
    FUZZ_CHECK(!"too many repairs");
    return 0;
}
