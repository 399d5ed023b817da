// VxBer: decodes one BER/DER blob into a tree of BerNode records.
//
// A decoded tree is one allocation: the nodes sit in an array, followed by one copy of the
// decoded blob into which every primitive node's pbValue points. The tree holds no pointer
// into the caller's blob, so the blob may be released as soon as BerDecode returns.
// BerFreeNode on the root releases the whole tree at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/result.h"

namespace pellox {

// Deepest tree BerDecode builds: the root is level 1, and an element that would sit at level
// BER_MAX_DEPTH + 1 fails the decode with ERR_BAD_DATA.
inline constexpr std::uint32_t BER_MAX_DEPTH = 64;

// One decoded element.
struct BerNode {
    // Identifier as a number: the byte itself for the one-byte form (0x30, 0x02, 0xA0, ...),
    // first byte * 256 + second byte for the two-byte form (first byte & 0x1F == 0x1F).
    std::uint16_t u2Tag;
    // Content length in bytes.
    std::uint32_t u4Length;
    // Content copy, owned by the tree: set only for a primitive node with content; null for a
    // constructed node and for empty content.
    std::uint8_t* pbValue;
    // Identifier length (1, or 2 when u2Tag > 0xFF) + BerEncodeLength(u4Length): always the
    // shortest-form figure, whatever length form the input used.
    std::uint8_t u1HeaderLength;
    // The header as the input wrote it: identifier + length bytes present. Positions and
    // steps through a tree are sums of u1EncodedHeaderLength + u4Length, so they follow the
    // input's own element boundaries; for DER input it equals u1HeaderLength.
    std::uint8_t u1EncodedHeaderLength;
    // 1 when the constructed bit is set (0x20 of a one-byte tag, 0x2000 of a two-byte tag).
    std::uint32_t bConstructed;
    BerNode* pNext;        // next sibling, or null
    BerNode* pFirstChild;  // first child, or null
    BerNode* pParent;      // parent, or null at the root
};

// One element as read from the input (BerReadElement).
struct BerElement {
    std::uint16_t u2Tag;          // as BerNode::u2Tag
    std::uint32_t u4Length;       // content length
    std::uint8_t* pbValue;        // owned content copy (null when empty or not read)
    std::uint8_t u1HeaderLength;  // identifier + length bytes as present in the input
    std::uint32_t bConstructed;   // bit 0x20 of the first identifier byte
};

// BerDecode decodes the whole blob, which must be exactly one element, into a tree and stores
// its root in *ppRoot; the caller owns it and releases it with BerFreeNode. Gives
// ERR_INVALID_ARG for a null blob, zero length or null ppRoot; ERR_BAD_DATA for malformed
// input (a length byte 0x84..0xFF, anything that does not fit, bytes left over or missing,
// nesting deeper than BER_MAX_DEPTH); ERR_NO_MEMORY. On failure *ppRoot is left untouched
// and nothing stays allocated.
Result BerDecode(const std::uint8_t* pbBlob, std::uint32_t u4BlobLength, BerNode** ppRoot);

// BerFreeNode releases a tree given its root (pParent null): a tree from BerDecode goes as
// its one block; a node from BerCreateNode goes with the nodes linked under it by hand
// (each the root of a tree of its own), as a tree built from such nodes expects. A node
// that has a parent belongs to its tree and is released with the tree's root, so
// BerFreeNode on it does nothing. A null node is ignored.
void BerFreeNode(BerNode* pNode);

// BerGetChildren lists a node's children: child i goes to ppChildren[i] while i is below the
// capacity *pu4Count; *pu4Count then receives the number of children. With a null array it
// only counts and gives 0; when the children exceed the capacity, the slots are filled and
// the result is ERR_BUFFER_TOO_SMALL. A null node or count gives ERR_INVALID_ARG.
Result BerGetChildren(const BerNode* pNode, BerNode** ppChildren, std::uint32_t* pu4Count);

// BerEncodeLength returns the number of bytes (1 to 5) of the shortest-form DER length of
// u4Length, and writes them into out when out holds them all; an empty out only counts.
std::uint32_t BerEncodeLength(std::uint32_t u4Length, std::span<std::uint8_t> out = {});

// BerCreateNode makes one unlinked node holding a copy of u4Length bytes of pbValue (which
// may be null only when u4Length is 0), released with BerFreeNode. The copy is kept whatever
// the constructed bit; both header lengths are the shortest form. Gives ERR_INVALID_ARG or
// ERR_NO_MEMORY.
Result BerCreateNode(std::uint16_t u2Tag, std::uint32_t u4Length, const std::uint8_t* pbValue,
                     BerNode** ppNode);

// BerReadElement reads the element at pbPos, with u4Available bytes in reach, into a new
// BerElement holding a copy of its content; release it with BerFreeElement. Gives
// ERR_INVALID_ARG, ERR_BAD_DATA (as BerParseHeader) or ERR_NO_MEMORY.
Result BerReadElement(const std::uint8_t* pbPos, std::uint32_t u4Available, BerElement** ppElement);

// BerParseHeader reads the identifier and length at pbPos into pElement (tag, content length,
// header length as present, constructed flag); pbValue is not touched. Length forms: a byte
// 0x00..0x80 is the length itself (0x80 means 128), 0x81..0x83 are followed by 1..3 length
// bytes, 0x84..0xFF give ERR_BAD_DATA; so does a header or content that does not fit in
// u4Available. A null pointer gives ERR_INVALID_ARG.
Result BerParseHeader(const std::uint8_t* pbPos, std::uint32_t u4Available, BerElement* pElement);

// BerFreeElement releases an element and its content copy; null is ignored.
void BerFreeElement(BerElement* pElement);

}  // namespace pellox
