#include "Source/VxDer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>

#include "Source/BerHeader.h"
#include "Source/BerInternal.h"
#include "Source/ByteReader.h"
#include "common/bytes.h"
#include "common/diag.h"

namespace pellox {

namespace {

constexpr const char* kModule = "VxDer";

using Bytes = std::span<const std::uint8_t>;

// Content bytes of a node, empty when it has none.
Bytes ContentOf(const BerNode& node) {
    if (node.pbValue == nullptr) {
        return {};
    }
    return Bytes(node.pbValue, node.u4Length);
}

const CurveRecord* FindCurve(std::uint32_t u4Code) {
    for (const CurveRecord* curve : CurveTable) {
        if (curve != nullptr && curve->u4Code == u4Code) {
            return curve;
        }
    }
    return nullptr;
}

// Appends text to a caller's buffer, keeping at most capacity - 1 characters and the
// terminating zero byte: the same text as formatting piece after piece with the bounded
// formatter, cutting the piece that does not fit.
class TextSink {
  public:
    TextSink(char* text, std::size_t capacity) : text_(text), capacity_(capacity) {
        text_[0] = '\0';
    }
    void Put(char c) {
        if (used_ + 1 < capacity_) {
            text_[used_++] = c;
            text_[used_] = '\0';
        }
    }
    // Decimal, as "%d" prints it.
    void PutDecimal(std::int32_t value) {
        std::int64_t v = value;
        if (v < 0) {
            Put('-');
            v = -v;
        }
        std::array<char, 12> digits{};
        std::size_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n != 0) {
            Put(digits[--n]);
        }
    }

  private:
    char* text_;
    std::size_t capacity_;
    std::size_t used_ = 0;
};

// r or s of an elliptic-curve signature: an INTEGER of 1 to 257 content bytes, at most 256
// once one leading zero byte is dropped. On success `number` is the magnitude and `rest` the
// bytes of the SEQUENCE content after the INTEGER.
Result ReadSignatureInteger(Bytes in, Bytes& number, Bytes& rest) {
    std::uint16_t tag = 0;
    std::uint32_t length = 0;
    std::uint32_t headerLength = 0;
    const Result u4Result = DerReadHeader(in.data(), static_cast<std::uint32_t>(in.size()), &tag,
                                          &length, &headerLength);
    if (u4Result != OK) {
        PELLOX_DIAG_RESULT(kModule, u4Result);
        return u4Result;
    }
    if (tag != 0x02 || length < 1 || length > 257) {
        return ERR_BAD_DATA;
    }
    Bytes value = in.subspan(headerLength, length);
    if (value[0] == 0) {
        value = value.subspan(1);
    }
    if (value.size() > 256) {
        return ERR_BAD_DATA;
    }
    number = value;
    rest = in.subspan(headerLength + length);
    return OK;
}

}  // namespace

std::uint32_t CurveGetByteLength(std::uint32_t u4Code) {
    const CurveRecord* curve = FindCurve(u4Code);
    return curve != nullptr ? curve->u2ByteLength : 0;
}

std::uint32_t CurveGetFieldLength(std::uint32_t u4Code) {
    const CurveRecord* curve = FindCurve(u4Code);
    return curve != nullptr ? curve->u2FieldLength : 0;
}

Result DerReadHeader(const std::uint8_t* pb, std::uint32_t u4Count, std::uint16_t* pu2Tag,
                     std::uint32_t* pu4Length, std::uint32_t* pu4HeaderLength) {
    if (pb == nullptr || u4Count == 0) {
        return ERR_INVALID_ARG;
    }
    BerHeader h;
    const Result u4Result = ReadBerHeader<HeaderForm::kDer>(Bytes(pb, u4Count), h);
    if (u4Result != OK) {
        return u4Result;
    }
    if (pu2Tag != nullptr) {
        *pu2Tag = h.tag;
    }
    if (pu4Length != nullptr) {
        *pu4Length = h.length;
    }
    if (pu4HeaderLength != nullptr) {
        *pu4HeaderLength = h.headerLength;
    }
    return OK;
}

Result DerOidToText(const std::uint8_t* pb, std::uint32_t u4Count, char* szText,
                    std::size_t cchText) {
    if (pb == nullptr || u4Count == 0 || szText == nullptr || cchText == 0) {
        return ERR_INVALID_ARG;
    }
    const Bytes content(pb, u4Count);
    TextSink text(szText, cchText);
    // The first byte holds the first two arcs.
    text.PutDecimal(content[0] / 40);
    text.Put('.');
    text.PutDecimal(content[0] % 40);
    // Base-128 arcs; the accumulator keeps 32 bits and prints signed, and an arc whose last
    // byte still has the top bit set is dropped.
    std::uint32_t accumulator = 0;
    for (const std::uint8_t b : content.subspan(1)) {
        accumulator = (accumulator << 7) | (b & 0x7Fu);
        if ((b & 0x80) == 0) {
            text.Put('.');
            text.PutDecimal(static_cast<std::int32_t>(accumulator));
            accumulator = 0;
        }
    }
    return OK;
}

Result DerNodeOidToText(const BerNode* pNode, char* szText, std::size_t cchText) {
    if (pNode == nullptr || pNode->u2Tag != 0x06 || pNode->u4Length == 0 ||
        pNode->pbValue == nullptr) {
        return ERR_BAD_DATA;
    }
    return DerOidToText(pNode->pbValue, pNode->u4Length, szText, cchText);
}

Result DerDecodeEcdsaSignature(const std::uint8_t* pbSig, std::uint32_t u4SigLength,
                               std::uint8_t* pbOut, std::uint32_t* pu4OutLength) {
    if (pu4OutLength == nullptr) {
        return ERR_INVALID_ARG;
    }
    // ECDSA-Sig-Value ::= SEQUENCE { r INTEGER, s INTEGER }
    std::uint16_t tag = 0;
    std::uint32_t length = 0;
    std::uint32_t headerLength = 0;
    Result u4Result = DerReadHeader(pbSig, u4SigLength, &tag, &length, &headerLength);
    if (u4Result != OK) {
        PELLOX_DIAG_RESULT(kModule, u4Result);
        return u4Result;
    }
    if (tag != 0x30) {
        return ERR_BAD_DATA;
    }
    const Bytes sequence = Bytes(pbSig, u4SigLength).subspan(headerLength, length);
    Bytes r;
    Bytes s;
    Bytes rest;
    u4Result = ReadSignatureInteger(sequence, r, rest);
    if (u4Result != OK) {
        return u4Result;
    }
    u4Result = ReadSignatureInteger(rest, s, rest);
    if (u4Result != OK) {
        return u4Result;
    }
    // Bytes after s, and after the SEQUENCE, are ignored. Each half is the number moved to
    // the right end of its width, zero bytes before it.
    const std::size_t width = std::max(r.size(), s.size());
    const auto needed = static_cast<std::uint32_t>(2 * width);
    if (pbOut == nullptr) {
        *pu4OutLength = needed;
        return OK;
    }
    if (*pu4OutLength < needed) {
        *pu4OutLength = needed;
        return ERR_BUFFER_TOO_SMALL;
    }
    const std::span<std::uint8_t> out(pbOut, needed);
    const std::span<std::uint8_t> rOut = out.first(width);
    const std::span<std::uint8_t> sOut = out.subspan(width);
    std::fill(rOut.begin(), rOut.end() - static_cast<std::ptrdiff_t>(r.size()), std::uint8_t{0});
    MemMoveChecked(rOut.data() + (width - r.size()), r.size(), r.data(), r.size());
    std::fill(sOut.begin(), sOut.end() - static_cast<std::ptrdiff_t>(s.size()), std::uint8_t{0});
    MemMoveChecked(sOut.data() + (width - s.size()), s.size(), s.data(), s.size());
    *pu4OutLength = needed;
    return OK;
}

Result DerPadSignature(std::uint32_t u4CurveLength, const std::uint8_t* pbRS,
                       std::uint32_t u4RSLength, std::uint8_t* pbOut, std::uint32_t* pu4OutLength) {
    if (u4CurveLength == 0 || u4CurveLength > 0x7FFFFFFFu || pbRS == nullptr ||
        pu4OutLength == nullptr) {
        return ERR_INVALID_ARG;
    }
    const std::uint32_t n = u4CurveLength;
    if (u4RSLength == 0 || u4RSLength % 2 != 0 || u4RSLength > 2 * n) {
        return ERR_BAD_DATA;
    }
    const std::uint32_t needed = 2 * n;
    if (pbOut == nullptr) {
        *pu4OutLength = needed;
        return OK;
    }
    if (*pu4OutLength < needed) {
        *pu4OutLength = needed;
        return ERR_BUFFER_TOO_SMALL;
    }
    const std::uint32_t half = u4RSLength / 2;
    const std::span<std::uint8_t> out(pbOut, needed);
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    MemMoveChecked(out.data() + (n - half), half, pbRS, half);
    MemMoveChecked(out.data() + (needed - half), half, pbRS + half, half);
    *pu4OutLength = needed;
    return OK;
}

Result DerDecodeEcdsaSignatureForCurve(const std::uint8_t* pbSig, std::uint32_t u4SigLength,
                                       std::uint32_t u4CurveLength, std::uint8_t* pbOut,
                                       std::uint32_t* pu4OutLength) {
    if (pu4OutLength == nullptr) {
        return ERR_INVALID_ARG;
    }
    std::array<std::uint8_t, 512> work;  // only the bytes the decode writes are read
    auto workLength = static_cast<std::uint32_t>(work.size());
    const Result u4Result = DerDecodeEcdsaSignature(pbSig, u4SigLength, work.data(), &workLength);
    if (u4Result != OK) {
        return u4Result;
    }
    return DerPadSignature(u4CurveLength, work.data(), workLength, pbOut, pu4OutLength);
}

Result DerReadSignatureValue(const BerNode* pNode, std::uint32_t u4KeyCode, std::uint8_t* pbOut,
                             std::uint32_t* pu4OutLength) {
    if (pu4OutLength == nullptr) {
        return ERR_INVALID_ARG;
    }
    const std::uint32_t n = CurveGetByteLength(u4KeyCode);
    if (pNode == nullptr || pNode->u2Tag != 0x03) {
        return ERR_BAD_DATA;
    }
    const Bytes content = ContentOf(*pNode);
    if (content.empty()) {
        return ERR_BAD_DATA;
    }
    // The first byte counts the unused bits of the last byte; it is not examined.
    const Bytes signature = content.subspan(1);
    const auto length = static_cast<std::uint32_t>(signature.size());
    if (u4KeyCode == ALG_RSA) {
        return CopyOut(signature.data(), length, pbOut, pu4OutLength);
    }
    if (n != 0) {
        return DerDecodeEcdsaSignatureForCurve(signature.data(), length, n, pbOut, pu4OutLength);
    }
    return DerDecodeEcdsaSignature(signature.data(), length, pbOut, pu4OutLength);
}

namespace {

// The DER content of a row's identifier, made from its dotted text once.
struct RowEncoding {
    std::array<std::uint8_t, 16> bytes;
    std::size_t size;
};

RowEncoding EncodeRow(std::string_view text) {
    RowEncoding out{};
    std::array<std::uint32_t, 16> arcs{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size() && count < arcs.size(); ++count) {
        std::uint32_t arc = 0;
        while (i < text.size() && text[i] != '.') {
            arc = arc * 10 + static_cast<std::uint32_t>(text[i++] - '0');
        }
        arcs[count] = arc;
        ++i;  // the dot
    }
    const auto put = [&out](std::uint32_t arc) {
        std::array<std::uint8_t, 5> groups{};
        std::size_t n = 0;
        do {
            groups[n++] = static_cast<std::uint8_t>(arc & 0x7F);
            arc >>= 7;
        } while (arc != 0);
        while (n != 0) {
            --n;
            out.bytes[out.size++] = static_cast<std::uint8_t>(groups[n] | (n != 0 ? 0x80 : 0));
        }
    };
    put(arcs[0] * 40 + arcs[1]);
    for (std::size_t i = 2; i < count; ++i) {
        put(arcs[i]);
    }
    return out;
}

// The rows' encodings, and for each content size the rows of that size in table order: an
// identifier can only equal a row of its own size, so the first of those that it equals is
// the first row in the table that it equals.
struct RowIndex {
    std::array<RowEncoding, ALGORITHM_TABLE_ROWS> rows;
    std::array<std::array<std::uint8_t, ALGORITHM_TABLE_ROWS>, sizeof(RowEncoding::bytes) + 1>
        bySize;
    std::array<std::uint8_t, sizeof(RowEncoding::bytes) + 1> countBySize;
};

// Whether a row of the content's size holds the content's bytes. Compared from the end, where
// identifiers under one arc differ.
bool SameFromTheEnd(const RowEncoding& row, Bytes content) {
    for (std::size_t j = content.size(); j-- > 0;) {
        if (row.bytes[j] != content[j]) {
            return false;
        }
    }
    return true;
}

const RowIndex& Rows() {
    static const RowIndex index = [] {
        RowIndex r{};
        for (std::size_t i = 0; i < r.rows.size(); ++i) {
            r.rows[i] = EncodeRow(AlgorithmTable[i].szOid);
            const std::size_t size = r.rows[i].size;
            r.bySize[size][r.countBySize[size]++] = static_cast<std::uint8_t>(i);
        }
        return r;
    }();
    return index;
}

}  // namespace

Result DerLookupAlgorithm(const BerNode* pOid, std::uint32_t* pu4KeyCode,
                          std::uint32_t* pu4HashCode) {
    if (pu4KeyCode == nullptr || pu4HashCode == nullptr) {
        return ERR_INVALID_ARG;
    }
    if (pOid == nullptr || pOid->u2Tag != 0x06 || pOid->u4Length == 0 || pOid->pbValue == nullptr) {
        const Result u4Result = ERR_BAD_DATA;  // what the text conversion gives such a node
        PELLOX_DIAG_RESULT(kModule, u4Result);
        return u4Result;
    }
    // An identifier encoded exactly as a row's has that row's text, so the bytes decide
    // without the text; any other encoding goes by its text.
    const Bytes content = ContentOf(*pOid);
    if (content.size() <= RowEncoding{}.bytes.size()) {
        const RowIndex& index = Rows();
        const std::size_t size = content.size();
        for (std::size_t k = 0; k < index.countBySize[size]; ++k) {
            const std::size_t i = index.bySize[size][k];
            if (SameFromTheEnd(index.rows[i], content)) {
                *pu4KeyCode = AlgorithmTable[i].u4KeyCode;
                *pu4HashCode = AlgorithmTable[i].u4HashCode;
                return OK;
            }
        }
    }
    std::array<char, 64> text{};
    const Result u4Result = DerNodeOidToText(pOid, text.data(), text.size());
    if (u4Result != OK) {
        PELLOX_DIAG_RESULT(kModule, u4Result);
        return u4Result;
    }
    // Whole-text comparison: a prefix or an extension of a row's text matches nothing.
    const std::string_view oid(text.data());
    for (const AlgorithmRecord& row : AlgorithmTable) {
        if (oid == row.szOid) {
            *pu4KeyCode = row.u4KeyCode;
            *pu4HashCode = row.u4HashCode;
            return OK;
        }
    }
    return ERR_BAD_DATA;
}

Result DerReadAlgorithmIdentifier(const BerNode* pNode, std::uint32_t* pu4KeyCode,
                                  std::uint32_t* pu4HashCode) {
    if (pu4KeyCode == nullptr || pu4HashCode == nullptr) {
        return ERR_INVALID_ARG;
    }
    // AlgorithmIdentifier ::= SEQUENCE { algorithm OBJECT IDENTIFIER, parameters ANY OPTIONAL }
    if (pNode == nullptr || pNode->u2Tag != 0x30 || pNode->pFirstChild == nullptr) {
        return ERR_BAD_DATA;
    }
    std::uint32_t keyCode = ALG_NONE;
    std::uint32_t hashCode = HASH_NONE;
    Result u4Result = DerLookupAlgorithm(pNode->pFirstChild, &keyCode, &hashCode);
    if (u4Result != OK) {
        PELLOX_DIAG_RESULT(kModule, u4Result);
        return u4Result;
    }
    *pu4KeyCode = keyCode;
    *pu4HashCode = hashCode;
    if (keyCode != ALG_EC) {
        return OK;
    }
    // For an EC key the parameters name the curve; without one the curve is unknown.
    const BerNode* parameters = pNode->pFirstChild->pNext;
    if (parameters == nullptr || parameters->u2Tag != 0x06) {
        *pu4KeyCode = ALG_NONE;
        return OK;
    }
    std::uint32_t curveHash = HASH_NONE;
    u4Result = DerLookupAlgorithm(parameters, &keyCode, &curveHash);
    if (u4Result != OK) {
        PELLOX_DIAG_RESULT(kModule, u4Result);
        return u4Result;
    }
    *pu4KeyCode = keyCode;
    return OK;
}

Result DerReadPublicKeyInfo(const BerNode* pNode, PublicKeyBlob* pBlob) {
    if (pBlob == nullptr) {
        return ERR_INVALID_ARG;
    }
    // SubjectPublicKeyInfo ::= SEQUENCE { algorithm AlgorithmIdentifier,
    //                                     subjectPublicKey BIT STRING }
    if (pNode == nullptr || pNode->u2Tag != 0x30) {
        return ERR_BAD_DATA;
    }
    std::array<BerNode*, 2> children{};
    auto count = static_cast<std::uint32_t>(children.size());
    Result u4Result = BerGetChildren(pNode, children.data(), &count);
    if (u4Result != OK) {
        PELLOX_DIAG_RESULT(kModule, u4Result);
        return u4Result;
    }
    if (count < 2) {
        return ERR_BAD_DATA;
    }
    std::uint32_t keyCode = ALG_NONE;
    std::uint32_t hashCode = HASH_NONE;
    u4Result = DerReadAlgorithmIdentifier(children[0], &keyCode, &hashCode);
    if (u4Result != OK) {
        PELLOX_DIAG_RESULT(kModule, u4Result);
        return u4Result;
    }
    u4Result = DerReadPublicKeyValue(children[1], keyCode, pBlob);
    if (u4Result != OK) {
        PELLOX_DIAG_RESULT(kModule, u4Result);
        return u4Result;
    }
    return OK;
}

namespace {

// RSAPublicKey ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER }
// Takes the two numbers out of a decoded RSAPublicKey, or fails its shape test.
bool ReadRsaNumbers(const BerNode& root, Bytes& modulus, Bytes& exponent) {
    const BerNode* m = root.pFirstChild;
    if (root.u2Tag != 0x30 || m == nullptr || m->u2Tag != 0x02 || m->u4Length <= 128) {
        return false;
    }
    const BerNode* e = m->pNext;
    if (e == nullptr || e->u2Tag != 0x02 || e->u4Length < 1) {
        return false;
    }
    modulus = ContentOf(*m);
    exponent = ContentOf(*e);
    if (modulus.empty() || exponent.empty()) {
        return false;
    }
    // Each number loses the one leading zero byte DER may put before it.
    if (modulus[0] == 0) {
        modulus = modulus.subspan(1);
    }
    if (exponent[0] == 0) {
        exponent = exponent.subspan(1);
    }
    return true;
}

// A curve point: 0x04 (uncompressed) || x || y at the coordinate width.
bool ReadPoint(Bytes key, std::size_t width, Bytes& x, Bytes& y) {
    if (key.size() != 1 + 2 * width || key[0] != 0x04) {
        return false;
    }
    x = key.subspan(1, width);
    y = key.subspan(1 + width, width);
    return true;
}

}  // namespace

Result DerReadPublicKeyValue(const BerNode* pNode, std::uint32_t u4KeyCode, PublicKeyBlob* pBlob) {
    if (pBlob == nullptr) {
        return ERR_INVALID_ARG;
    }
    if (pNode == nullptr || pNode->u2Tag != 0x03) {
        return ERR_BAD_DATA;
    }
    std::memset(static_cast<void*>(pBlob), 0, sizeof(PublicKeyBlob));
    const Bytes content = ContentOf(*pNode);
    if (content.empty() || content[0] != 0) {
        return ERR_BAD_DATA;  // empty, or a key that does not fill whole bytes
    }
    const Bytes key = content.subspan(1);
    Bytes x;
    Bytes y;

    if (u4KeyCode == ALG_SM2) {
        if (!ReadPoint(key, 32, x, y)) {
            return ERR_BAD_DATA;
        }
        pBlob->u4Algorithm = ALG_SM2;
        pBlob->u4KeyLength = 32;
        MemCopyChecked(pBlob->sm2.u1X.data(), pBlob->sm2.u1X.size(), x.data(), x.size());
        MemCopyChecked(pBlob->sm2.u1Y.data(), pBlob->sm2.u1Y.size(), y.data(), y.size());
        return OK;
    }

    if (u4KeyCode == ALG_RSA) {
        if (content.size() < 128) {
            return ERR_BAD_DATA;
        }
        // The RSAPublicKey's tree is short-lived and small: it is laid out on the stack when
        // it fits there.
        BerStorage<1536> storage;
        BerNode* root = nullptr;
        Result u4Result = BerDecodeInto(key.data(), static_cast<std::uint32_t>(key.size()),
                                        storage.span(), &root);
        if (u4Result != OK) {
            PELLOX_DIAG_RESULT(kModule, u4Result);
            return u4Result;
        }
        Bytes modulus;
        Bytes exponent;
        if (!ReadRsaNumbers(*root, modulus, exponent)) {
            BerFreeNode(root);
            PELLOX_DIAG_RESULT(kModule, ERR_BAD_DATA);
            return ERR_BAD_DATA;
        }
        // A number longer than its area leaves the area zero; its length is kept in full.
        pBlob->u4Algorithm = ALG_RSA;
        pBlob->u4KeyLength = static_cast<std::uint32_t>(modulus.size());
        MemCopyChecked(pBlob->rsa.u1Modulus.data(), pBlob->rsa.u1Modulus.size(), modulus.data(),
                       modulus.size());
        pBlob->rsa.u4ExponentLength = static_cast<std::uint32_t>(exponent.size());
        MemCopyChecked(pBlob->rsa.u1Exponent.data(), pBlob->rsa.u1Exponent.size(), exponent.data(),
                       exponent.size());
        BerFreeNode(root);
        return OK;
    }

    if ((u4KeyCode & ALG_CURVE_FLAG) != 0) {
        // Coordinates are field elements: their width is the field length, which for
        // secp224k1 (28) is one byte less than its order length.
        const std::uint32_t width = CurveGetFieldLength(u4KeyCode);
        if (width == 0 || !ReadPoint(key, width, x, y)) {
            return ERR_BAD_DATA;
        }
        pBlob->u4Algorithm = u4KeyCode;
        pBlob->u4KeyLength = width;
        MemCopyChecked(pBlob->curve.u1X.data(), pBlob->curve.u1X.size(), x.data(), x.size());
        MemCopyChecked(pBlob->curve.u1Y.data(), pBlob->curve.u1Y.size(), y.data(), y.size());
        return OK;
    }

    return ERR_BAD_DATA;  // ALG_NONE, ALG_EC, ALG_OID_4929, ALG_SM2_ENCRYPT and the rest
}

}  // namespace pellox
