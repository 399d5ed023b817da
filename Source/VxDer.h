// VxDer: operations on single DER elements (header reader, object identifier text, signature
// values: VxDer.cpp), the algorithm identifiers (VxDerAlgorithm.cpp) with their table and
// CurveTable (VxDerTables.cpp), and the subject public key reader (VxDerPublicKey.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "Source/PublicKeyBlob.h"
#include "Source/VxBer.h"
#include "common/result.h"

namespace pellox {

// DerContentOf gives the content bytes of a node, empty when it has none.
inline std::span<const std::uint8_t> DerContentOf(const BerNode& node) {
    if (node.pbValue == nullptr) {
        return {};
    }
    return std::span<const std::uint8_t>(node.pbValue, node.u4Length);
}

// Key codes: which public-key algorithm or which elliptic curve.
inline constexpr std::uint32_t ALG_NONE = 0;  // digests; an EC identifier without its curve
inline constexpr std::uint32_t ALG_RSA = 1;
inline constexpr std::uint32_t ALG_SM2 = 2;  // also the SM2 curve's code in CurveTable
inline constexpr std::uint32_t ALG_EC = 3;   // EC key or ECDSA signature, curve not yet known
inline constexpr std::uint32_t ALG_OID_4929 = 4;
inline constexpr std::uint32_t ALG_SM2_ENCRYPT = 0x400;
inline constexpr std::uint32_t ALG_CURVE_FLAG = 0x100;  // a curve of CurveTable (SM2 aside)
inline constexpr std::uint32_t ALG_EC_P192 = 0x101;
inline constexpr std::uint32_t ALG_EC_P224 = 0x102;
inline constexpr std::uint32_t ALG_EC_P256 = 0x103;
inline constexpr std::uint32_t ALG_EC_P384 = 0x104;
inline constexpr std::uint32_t ALG_EC_P521 = 0x105;
inline constexpr std::uint32_t ALG_EC_SECP192K1 = 0x111;
inline constexpr std::uint32_t ALG_EC_SECP224K1 = 0x112;
inline constexpr std::uint32_t ALG_EC_SECP256K1 = 0x113;

// Hash codes.
inline constexpr std::uint32_t HASH_NONE = 0;
inline constexpr std::uint32_t HASH_MD5 = 0x80000001u;
inline constexpr std::uint32_t HASH_SHA1 = 0x80000002u;
inline constexpr std::uint32_t HASH_SHA256 = 0x80000003u;
inline constexpr std::uint32_t HASH_SHA384 = 0x80000004u;
inline constexpr std::uint32_t HASH_SHA512 = 0x80000005u;
inline constexpr std::uint32_t HASH_SM3 = 0x80000006u;

// One row of the object identifier table: dotted text and the codes it stands for.
struct AlgorithmRecord {
    const char* szOid;
    std::uint32_t u4KeyCode;
    std::uint32_t u4HashCode;
};

inline constexpr std::size_t ALGORITHM_TABLE_ROWS = 32;
// The rows, tested in order; the first whose text equals an identifier's text wins.
extern const std::array<AlgorithmRecord, ALGORITHM_TABLE_ROWS> AlgorithmTable;

// One curve the library knows. u2ByteLength and u2BitLength are those of the group order
// (the width of a signature half); u2FieldLength is the width of a field element (the width
// of a public point's coordinate). They differ only for secp224k1 (order 29 bytes, field 28).
// The domain parameters are upper-case hexadecimal text, as published.
struct CurveRecord {
    std::uint32_t u4Code;
    std::uint16_t u2ByteLength;
    std::uint16_t u2BitLength;
    std::uint16_t u2FieldLength;
    const char* szName;
    const char* szPrime;
    const char* szA;
    const char* szB;
    const char* szGx;
    const char* szGy;
    const char* szOrder;
};

inline constexpr std::size_t CURVE_TABLE_SLOTS = 10;
// Ten slots, each null (empty) or naming one record.
extern const std::array<const CurveRecord*, CURVE_TABLE_SLOTS> CurveTable;

// CurveGetByteLength gives the group order byte length of the curve with key code u4Code, or
// 0 when no slot of CurveTable holds that code.
std::uint32_t CurveGetByteLength(std::uint32_t u4Code);
// CurveGetFieldLength gives the field element byte length of that curve, or 0.
std::uint32_t CurveGetFieldLength(std::uint32_t u4Code);

// DerReadHeader reads the header at pb with u4Count bytes in reach: tag (as BerNode::u2Tag),
// content length, and header length as present. Length forms: 0x00..0x80 short (L & 0x7F,
// so 0x80 reads as 0), 0x81..0x84 followed by 1..4 length bytes, 0x85..0xFF ERR_BAD_DATA;
// ERR_BAD_DATA too when header or content does not fit. A null pb or zero count gives
// ERR_INVALID_ARG. Each non-null out-parameter is written on success only.
Result DerReadHeader(const std::uint8_t* pb, std::uint32_t u4Count, std::uint16_t* pu2Tag,
                     std::uint32_t* pu4Length, std::uint32_t* pu4HeaderLength);

// DerOidToText writes the dotted decimal text of an OBJECT IDENTIFIER's content into szText,
// always terminated within cchText (text that does not fit is cut). Arcs accumulate in 32
// bits (higher bits are lost) and print as signed decimal; an unfinished last arc is dropped.
// Gives 0, or ERR_INVALID_ARG for a null pointer, zero count or zero capacity.
Result DerOidToText(const std::uint8_t* pb, std::uint32_t u4Count, char* szText,
                    std::size_t cchText);

// DerNodeOidToText: DerOidToText over an OBJECT IDENTIFIER node's content; ERR_BAD_DATA for a
// null node, a tag other than 0x06 or empty content.
Result DerNodeOidToText(const BerNode* pNode, char* szText, std::size_t cchText);

// The signature operations below hand their output out by the length-in/length-out
// protocol: a null pbOut asks for the size (*pu4OutLength = size, result 0); a capacity
// below the size gives ERR_BUFFER_TOO_SMALL with the size and writes nothing; success writes
// the bytes and sets the size. A null pu4OutLength gives ERR_INVALID_ARG.

// DerDecodeEcdsaSignature turns SEQUENCE { INTEGER r, INTEGER s } into r || s, both at the
// width of the longer (after one leading zero byte is dropped; at most 256 bytes each).
Result DerDecodeEcdsaSignature(const std::uint8_t* pbSig, std::uint32_t u4SigLength,
                               std::uint8_t* pbOut, std::uint32_t* pu4OutLength);

// DerPadSignature widens r || s (equal halves) to 2 * u4CurveLength bytes, each half filled
// with zero bytes on the left. ERR_INVALID_ARG for n = 0 or a null input; ERR_BAD_DATA for an
// empty, odd or longer-than-2n input.
Result DerPadSignature(std::uint32_t u4CurveLength, const std::uint8_t* pbRS,
                       std::uint32_t u4RSLength, std::uint8_t* pbOut, std::uint32_t* pu4OutLength);

// DerDecodeEcdsaSignatureForCurve: DerDecodeEcdsaSignature, then DerPadSignature to the curve.
Result DerDecodeEcdsaSignatureForCurve(const std::uint8_t* pbSig, std::uint32_t u4SigLength,
                                       std::uint32_t u4CurveLength, std::uint8_t* pbOut,
                                       std::uint32_t* pu4OutLength);

// DerReadSignatureValue decodes a certificate's signature BIT STRING node (its first content
// byte skipped) for the signature algorithm's key code: ALG_RSA byte for byte; a code of
// CurveTable (ALG_SM2 among them) as r || s at the curve's order length; any other code as
// r || s at their natural width. ERR_BAD_DATA for a node that is not a non-empty BIT STRING.
Result DerReadSignatureValue(const BerNode* pNode, std::uint32_t u4KeyCode, std::uint8_t* pbOut,
                             std::uint32_t* pu4OutLength);

// DerLookupAlgorithm maps an OBJECT IDENTIFIER node to its key code and hash code through
// AlgorithmTable. ERR_BAD_DATA for a node that is not a non-empty identifier or whose text is
// in no row (outputs then unwritten); ERR_INVALID_ARG for a null out-parameter.
Result DerLookupAlgorithm(const BerNode* pOid, std::uint32_t* pu4KeyCode,
                          std::uint32_t* pu4HashCode);

// DerReadAlgorithmIdentifier reads SEQUENCE { algorithm OID, parameters } into a key code and
// hash code; for ALG_EC the curve identifier in the parameters replaces the key code, and
// without one (absent, NULL) the key code is ALG_NONE. ERR_BAD_DATA for a node that is not a
// SEQUENCE with children, or an identifier or curve not in the table.
Result DerReadAlgorithmIdentifier(const BerNode* pNode, std::uint32_t* pu4KeyCode,
                                  std::uint32_t* pu4HashCode);

// DerReadPublicKeyInfo reads a SubjectPublicKeyInfo node (SEQUENCE { AlgorithmIdentifier,
// BIT STRING }) into *pBlob: RSA, SM2, or a point on a named curve of CurveTable.
// ERR_BAD_DATA for anything else; ERR_BUFFER_TOO_SMALL for more than two children; the codes
// of DerReadAlgorithmIdentifier and BerDecode pass through.
Result DerReadPublicKeyInfo(const BerNode* pNode, PublicKeyBlob* pBlob);

// DerReadPublicKeyValue decodes a subjectPublicKey BIT STRING node for key code u4KeyCode into
// *pBlob, which is cleared first (unless the node is not a BIT STRING: then it is untouched)
// and stays all zero after any failure.
Result DerReadPublicKeyValue(const BerNode* pNode, std::uint32_t u4KeyCode, PublicKeyBlob* pBlob);

}  // namespace pellox
