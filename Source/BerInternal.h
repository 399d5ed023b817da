// Decoding variants for the decoders' own short-lived trees: small trees without the heap
// (an RSA public key, a serial number element), and trees with only the nodes a caller's plan
// asks for. Not part of the modules' public interface.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "Source/VxBer.h"
#include "common/result.h"

namespace pellox {

// BerDecodeInto decodes exactly as BerDecode does, laying the tree out in the caller's
// storage (aligned for BerNode) when it fits there, else in a heap block as BerDecode would.
// Either way the tree is released with BerFreeNode, which leaves the storage alone; a tree
// in storage is valid while the storage lives.
Result BerDecodeInto(const std::uint8_t* pbBlob, std::uint32_t u4BlobLength,
                     std::span<std::byte> storage, BerNode** ppRoot);

// BerPlan: which nodes a decode builds, given as data by the caller. Every element goes
// through the same walk and the same checks whatever the plan, with the same results and
// reports as BerDecode; the plan only spares nodes nobody reads. The children of a node built
// under a plan are built; what is built below each child comes from its place among its
// siblings: byPlace[i] for the child at place i, `rest` for the children after those, and
// nothing below the child where that is null. A plan whose `rest` is itself and whose
// byPlace is empty builds every node (BerPlanWhole).
struct BerPlan {
    std::span<const BerPlan* const> byPlace;
    const BerPlan* rest;
};

// Every node: the plan of BerDecode.
inline constexpr BerPlan BerPlanWhole{{}, &BerPlanWhole};
// A node's children and nothing below them.
inline constexpr BerPlan BerPlanChildrenOnly{{}, nullptr};

// BerDecodePlanned decodes as BerDecode does, through the same walk, building only the nodes
// of the plan; released with BerFreeNode. Its primitive nodes point into the caller's blob,
// not into a copy: the tree is valid while the blob lives.
Result BerDecodePlanned(const std::uint8_t* pbBlob, std::uint32_t u4BlobLength, const BerPlan& plan,
                        BerNode** ppRoot);

// Storage for a tree of a few nodes over a blob of up to about the given bytes.
template <std::size_t N>
struct BerStorage {
    alignas(BerNode) std::array<std::byte, N> bytes;
    std::span<std::byte> span() { return bytes; }
};

}  // namespace pellox
