// Decoding variants for the decoders' own short-lived trees: small trees without the heap
// (an RSA public key, a serial number element), and a certificate's tree with only the nodes
// its reader reads. Not part of the modules' public interface.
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

// Which nodes a decode builds. Every element goes through the same walk and the same checks
// whatever the plan, with the same results and reports as BerDecode; the plan only spares
// nodes nobody reads.
enum class TreePlan : std::uint8_t {
    kWhole,           // every node (BerDecode)
    kCertificate,     // the root of a Certificate: its children; the tbsCertificate's
                      // children; the subjectPublicKeyInfo's whole subtree; below the other
                      // children of the root only their children
    kTbsCertificate,  // (inside kCertificate)
    kChildrenOnly,    // (inside kCertificate) this node's children, nothing below them
    kNone,            // (inside kCertificate) no node below
};

// BerDecodePlanned decodes as BerDecode does, through the same walk, building only the nodes
// of the plan; released with BerFreeNode. Its primitive nodes point into the caller's blob,
// not into a copy: the tree is valid while the blob lives.
Result BerDecodePlanned(const std::uint8_t* pbBlob, std::uint32_t u4BlobLength, TreePlan plan,
                        BerNode** ppRoot);

// Storage for a tree of a few nodes over a blob of up to about the given bytes.
template <std::size_t N>
struct BerStorage {
    alignas(BerNode) std::array<std::byte, N> bytes;
    std::span<std::byte> span() { return bytes; }
};

}  // namespace pellox
