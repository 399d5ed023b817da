// VxDer's element helpers: the standalone header reader, object identifier text and
// certificate signature values.
#include <algorithm>
#include <array>
#include <span>

#include "Source/BerHeader.h"
#include "Source/ByteReader.h"
#include "Source/VxDer.h"
#include "common/bytes.h"
#include "common/diag.h"

namespace pellox {

namespace {

constexpr const char* kModule = "VxDer";

using Bytes = std::span<const std::uint8_t>;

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
    ByteReader reader(in);
    Bytes value;
    if (!reader.Skip(headerLength) || !reader.Take(length, value)) {
        return ERR_BAD_DATA;  // the header read checked that the content fits
    }
    ByteReader magnitude(value);
    std::uint8_t first = 0;
    if (magnitude.ReadU8(first) && first != 0) {
        magnitude = ByteReader(value);
    }
    if (magnitude.Remaining() > 256) {
        return ERR_BAD_DATA;
    }
    number = magnitude.Rest();
    rest = reader.Rest();
    return OK;
}

}  // namespace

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
    ByteReader content(Bytes(pb, u4Count));
    TextSink text(szText, cchText);
    // The first byte holds the first two arcs.
    std::uint8_t first = 0;
    content.ReadU8(first);  // there is one: u4Count is not 0
    text.PutDecimal(first / 40);
    text.Put('.');
    text.PutDecimal(first % 40);
    // Base-128 arcs; the accumulator keeps 32 bits and prints signed, and an arc whose last
    // byte still has the top bit set is dropped.
    std::uint32_t accumulator = 0;
    for (std::uint8_t b = 0; content.ReadU8(b);) {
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
    ByteReader reader(Bytes(pbSig, u4SigLength));
    Bytes sequence;
    if (!reader.Skip(headerLength) || !reader.Take(length, sequence)) {
        return ERR_BAD_DATA;  // the header read checked that the content fits
    }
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
    const std::span<std::uint8_t> sOut = out.last(width);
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
    ByteReader content(DerContentOf(*pNode));
    // The first byte counts the unused bits of the last byte; it is not examined.
    if (!content.Skip(1)) {
        return ERR_BAD_DATA;
    }
    const Bytes signature = content.Rest();
    const auto length = static_cast<std::uint32_t>(signature.size());
    if (u4KeyCode == ALG_RSA) {
        return CopyOut(signature.data(), length, pbOut, pu4OutLength);
    }
    if (n != 0) {
        return DerDecodeEcdsaSignatureForCurve(signature.data(), length, n, pbOut, pu4OutLength);
    }
    return DerDecodeEcdsaSignature(signature.data(), length, pbOut, pu4OutLength);
}

}  // namespace pellox
