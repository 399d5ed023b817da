// Shared pieces of the fuzz targets: a check that stops the run with the failed condition,
// and an independent model of the decoders' header and tree rules to compare against.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "Source/VxBer.h"

// FUZZ_CHECK stops the run (libFuzzer saves the input) when a property does not hold.
#define FUZZ_CHECK(cond)                                                                     \
    do {                                                                                     \
        if (!(cond)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)

namespace fuzzmodel {

using Bytes = std::span<const std::uint8_t>;

// One header as the tree decoder reads it.
struct Header {
    std::uint16_t u2Tag = 0;
    std::uint32_t u4Length = 0;
    std::uint32_t u4HeaderLength = 0;  // as present in the input
    std::uint32_t u4IdLength = 0;
    bool bConstructed = false;
};

// Number of bytes of the shortest-form DER length of n.
inline std::uint32_t ShortestLengthBytes(std::uint32_t n) {
    if (n < 0x80) {
        return 1;
    }
    if (n <= 0xFF) {
        return 2;
    }
    if (n <= 0xFFFF) {
        return 3;
    }
    if (n <= 0xFFFFFF) {
        return 4;
    }
    return 5;
}

// Identifier and length at the start of in. berForm: the tree decoder's reading (0x80 is
// 128, 0x84 and up refused); otherwise the standalone header reader's (0x80 is 0, 0x84 takes
// four length bytes).
inline std::optional<Header> ReadHeader(Bytes in, bool berForm) {
    Header h;
    if (in.empty()) {
        return std::nullopt;
    }
    const std::uint8_t b0 = in[0];
    h.u4IdLength = (b0 & 0x1F) == 0x1F ? 2 : 1;
    if (in.size() < h.u4IdLength + 1) {
        return std::nullopt;
    }
    h.u2Tag = h.u4IdLength == 2 ? static_cast<std::uint16_t>(b0 * 256 + in[1]) : b0;
    h.bConstructed = (b0 & 0x20) != 0;
    const std::uint8_t l = in[h.u4IdLength];
    std::uint32_t lengthBytes = 0;
    if (l <= 0x80) {
        h.u4Length = berForm ? l : (l & 0x7Fu);
    } else if (l <= (berForm ? 0x83 : 0x84)) {
        lengthBytes = l - 0x80u;
        if (in.size() < h.u4IdLength + 1 + lengthBytes) {
            return std::nullopt;
        }
        for (std::uint32_t i = 0; i < lengthBytes; ++i) {
            h.u4Length = (h.u4Length << 8) | in[h.u4IdLength + 1 + i];
        }
    } else {
        return std::nullopt;
    }
    h.u4HeaderLength = h.u4IdLength + 1 + lengthBytes;
    if (h.u4Length > in.size() - h.u4HeaderLength) {
        return std::nullopt;
    }
    return h;
}

// A node of the model tree, with where its element actually lies in the decoded input.
struct Node {
    std::uint16_t u2Tag = 0;
    std::uint32_t u4Length = 0;
    std::uint8_t u1HeaderLength = 0;         // shortest form
    std::uint8_t u1EncodedHeaderLength = 0;  // as written in the input
    bool bConstructed = false;
    bool bCanonical = true;  // this header and every header below it in shortest form
    std::size_t offset = 0;  // of the element in the input given to Decode
    std::size_t contentOffset = 0;
    std::vector<Node> children;
};

inline Node MakeNode(const Header& h, std::size_t offset) {
    Node n;
    n.u2Tag = h.u2Tag;
    n.u4Length = h.u4Length;
    n.u1HeaderLength = static_cast<std::uint8_t>(h.u4IdLength + ShortestLengthBytes(h.u4Length));
    n.bConstructed = h.bConstructed;
    n.u1EncodedHeaderLength = static_cast<std::uint8_t>(h.u4HeaderLength);
    n.bCanonical = n.u1HeaderLength == h.u4HeaderLength;
    n.offset = offset;
    n.contentOffset = offset + h.u4HeaderLength;
    return n;
}

// The tree decoder's rules: the input must be exactly one element; children are read from a
// cursor that advances past each child's header as written and its content; no
// element may sit deeper than BER_MAX_DEPTH levels. base is the offset of in within the
// whole input.
inline std::optional<Node> Decode(Bytes in, std::size_t base = 0, std::uint32_t level = 1) {
    const auto h = ReadHeader(in, true);
    if (!h || h->u4HeaderLength + h->u4Length != in.size() || level > pellox::BER_MAX_DEPTH) {
        return std::nullopt;
    }
    Node node = MakeNode(*h, base);
    if (!node.bConstructed) {
        return node;
    }
    std::size_t cursor = h->u4HeaderLength;
    std::size_t remaining = h->u4Length;
    while (remaining != 0) {
        const auto ch = ReadHeader(in.subspan(cursor, remaining), true);
        if (!ch) {
            return std::nullopt;
        }
        std::optional<Node> child;
        if (ch->bConstructed) {
            child = Decode(in.subspan(cursor, ch->u4HeaderLength + ch->u4Length), base + cursor,
                           level + 1);
        } else if (level + 1 <= pellox::BER_MAX_DEPTH) {
            child = MakeNode(*ch, base + cursor);
        }
        if (!child) {
            return std::nullopt;
        }
        const std::size_t step = ch->u4HeaderLength + ch->u4Length;
        node.bCanonical = node.bCanonical && child->bCanonical;
        node.children.push_back(std::move(*child));
        cursor += step;
        remaining -= step;
    }
    return node;
}

// Children of a library node, in order.
inline std::vector<const pellox::BerNode*> Children(const pellox::BerNode* node) {
    std::vector<const pellox::BerNode*> out;
    for (const pellox::BerNode* c = node->pFirstChild; c != nullptr; c = c->pNext) {
        out.push_back(c);
    }
    return out;
}

// Compares a library tree with the model tree over the same input: same shape, same fields,
// each primitive content equal to the input bytes where the model found it, links consistent.
inline void CheckSameTree(const pellox::BerNode* node, const Node& model, Bytes input,
                          const pellox::BerNode* parent) {
    FUZZ_CHECK(node != nullptr);
    FUZZ_CHECK(node->pParent == parent);
    FUZZ_CHECK(node->u2Tag == model.u2Tag);
    FUZZ_CHECK(node->u4Length == model.u4Length);
    FUZZ_CHECK(node->u1HeaderLength == model.u1HeaderLength);
    FUZZ_CHECK(node->u1EncodedHeaderLength == model.u1EncodedHeaderLength);
    FUZZ_CHECK(node->u1HeaderLength ==
               (node->u2Tag > 0xFF ? 2u : 1u) + pellox::BerEncodeLength(node->u4Length));
    FUZZ_CHECK(node->bConstructed == (model.bConstructed ? 1u : 0u));
    if (!model.bConstructed) {
        FUZZ_CHECK(node->pFirstChild == nullptr);
        if (model.u4Length == 0) {
            FUZZ_CHECK(node->pbValue == nullptr);
        } else {
            FUZZ_CHECK(node->pbValue != nullptr);
            FUZZ_CHECK(model.contentOffset + model.u4Length <= input.size());
            FUZZ_CHECK(
                std::equal(node->pbValue, node->pbValue + node->u4Length,
                           input.begin() + static_cast<std::ptrdiff_t>(model.contentOffset)));
            // The tree holds no pointer into the caller's bytes.
            const auto value = reinterpret_cast<std::uintptr_t>(node->pbValue);
            const auto start = reinterpret_cast<std::uintptr_t>(input.data());
            FUZZ_CHECK(value + node->u4Length <= start || value >= start + input.size());
        }
        return;
    }
    FUZZ_CHECK(node->pbValue == nullptr);
    const auto children = Children(node);
    FUZZ_CHECK(children.size() == model.children.size());
    std::uint64_t covered = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
        CheckSameTree(children[i], model.children[i], input, node);
        covered += children[i]->u1EncodedHeaderLength + std::uint64_t{children[i]->u4Length};
    }
    FUZZ_CHECK(covered == node->u4Length);
}

}  // namespace fuzzmodel
