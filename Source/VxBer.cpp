#include "Source/VxBer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <new>

#include "Source/BerInternal.h"
#include "Source/ByteReader.h"
#include "common/alloc.h"
#include "common/bytes.h"
#include "common/diag.h"

namespace pellox {

namespace {

constexpr const char* kModule = "VxBer";

// Every node of this module lives in a block that starts with this header: a decoded tree
// (its nodes in pre-order, then one copy of the decoded blob into which the primitive nodes
// point) on the heap, or in storage its caller owns (BerDecodeInto: BerFreeNode leaves it
// alone), or one node from BerCreateNode (the node, then its content copy). The block's root
// is the first node after the header.
enum class BlockKind : std::uint32_t {
    kDecoded = 0x44454344,
    kCreated = 0x43524541,
    kInStorage = 0x53544F52,
};

struct alignas(alignof(BerNode)) NodeBlock {
    BlockKind kind;
    std::uint32_t nodeCount;
    std::uint64_t reserved;
};
static_assert(sizeof(NodeBlock) % alignof(BerNode) == 0);

BerNode* FirstNode(NodeBlock* block) {
    return reinterpret_cast<BerNode*>(reinterpret_cast<unsigned char*>(block) + sizeof(NodeBlock));
}

NodeBlock* BlockOf(BerNode* root) {
    return reinterpret_cast<NodeBlock*>(reinterpret_cast<unsigned char*>(root) - sizeof(NodeBlock));
}

std::uint8_t* BytesAfterNodes(NodeBlock* block) {
    return reinterpret_cast<std::uint8_t*>(FirstNode(block) + block->nodeCount);
}

// Allocates a block for nodeCount nodes followed by byteCount bytes, nothing initialised
// but the header; null when the sizes overflow or the allocation fails.
NodeBlock* AllocBlock(BlockKind kind, std::uint32_t nodeCount, std::size_t byteCount) {
    constexpr std::size_t kMax = static_cast<std::size_t>(-1);
    const std::size_t nodeBytes = sizeof(NodeBlock) + std::size_t{nodeCount} * sizeof(BerNode);
    if (byteCount > kMax - nodeBytes) {
        return nullptr;
    }
    void* memory = MemAlloc(nodeBytes + byteCount);
    if (memory == nullptr) {
        return nullptr;
    }
    return new (memory) NodeBlock{kind, nodeCount, 0};
}

// Releases the block of a root. A created node may have had nodes linked under it by hand:
// its children, each the root of a block of its own, are released with it. A decoded tree
// goes as its one block.
void ReleaseBlock(BerNode* root) {
    NodeBlock* block = BlockOf(root);
    if (block->kind == BlockKind::kInStorage) {
        return;
    }
    if (block->kind == BlockKind::kCreated) {
        BerNode* child = root->pFirstChild;
        while (child != nullptr) {
            BerNode* next = child->pNext;
            ReleaseBlock(child);
            child = next;
        }
    }
    block->kind = BlockKind{0};
    MemFree(block);
}

// Length bytes of the shortest DER form of a length.
constexpr std::uint32_t ShortestLengthBytes(std::uint32_t length) {
    return 1u + (length >= 0x80u) + (length >= 0x100u) + (length >= 0x10000u) +
           (length >= 0x1000000u);
}

// The shortest-form header length a node records for a tag and a content length.
constexpr std::uint8_t NodeHeaderLength(std::uint16_t tag, std::uint32_t length) {
    return static_cast<std::uint8_t>(1u + (tag > 0xFF) + ShortestLengthBytes(length));
}
static_assert(NodeHeaderLength(0x04, 128) == 3 && NodeHeaderLength(0x1F21, 1) == 3 &&
              NodeHeaderLength(0x30, 0x1000000) == 6);

// One header as the tree decoder reads it.
struct TreeHeader {
    std::uint16_t tag = 0;
    bool constructed = false;
    std::uint32_t length = 0;        // content length
    std::uint32_t headerLength = 0;  // identifier + length bytes as present
};

// The tree decoder's header form: length byte 0x00..0x80 is the length itself (0x80 is 128),
// 0x81..0x83 announce 1..3 length bytes, anything above fails. The content must fit.
PELLOX_ALWAYS_INLINE Result ReadTreeHeader(std::span<const std::uint8_t> bytes, TreeHeader& out) {
    // Most headers: a one-byte identifier and a one-byte length.
    if (bytes.size() >= 2 && (bytes[0] & 0x1F) != 0x1F && bytes[1] <= 0x80) {
        if (bytes[1] > bytes.size() - 2) {
            return ERR_BAD_DATA;
        }
        out.tag = bytes[0];
        out.constructed = (bytes[0] & 0x20) != 0;
        out.length = bytes[1];
        out.headerLength = 2;
        return OK;
    }
    ByteReader r(bytes);
    TreeHeader h;
    std::uint8_t lengthByte = 0;
    if (!ReadIdentifier(r, h.tag, h.constructed) || !r.ReadU8(lengthByte)) {
        return ERR_BAD_DATA;
    }
    if (lengthByte <= 0x80) {
        h.length = lengthByte;
    } else if (lengthByte <= 0x83) {
        if (!r.ReadBigEndian(lengthByte - 0x80u, h.length)) {
            return ERR_BAD_DATA;
        }
    } else {
        return ERR_BAD_DATA;
    }
    if (h.length > r.Remaining()) {
        return ERR_BAD_DATA;
    }
    h.headerLength = static_cast<std::uint32_t>(bytes.size() - r.Remaining());
    out = h;
    return OK;
}

// Hands out the nodes of a block in pre-order. Past its capacity it hands out null and only
// counts, so that a walk that outgrows a block still learns how many nodes the tree needs;
// once it has run out it stays so, so a node handed out always has a parent handed out.
class NodeArena {
  public:
    NodeArena(BerNode* first, std::uint32_t capacity) : first_(first), capacity_(capacity) {}
    BerNode* New() { return count_ < capacity_ ? &first_[count_++] : (++count_, nullptr); }
    std::uint32_t count() const { return count_; }
    bool outgrown() const { return count_ > capacity_; }

  private:
    BerNode* first_;
    std::uint32_t capacity_;
    std::uint32_t count_ = 0;
};

PELLOX_ALWAYS_INLINE void FillNode(BerNode& node, const TreeHeader& h, std::uint8_t* value,
                                   BerNode* parent) {
    node.u2Tag = h.tag;
    node.u4Length = h.length;
    node.pbValue = (!h.constructed && h.length != 0) ? value : nullptr;
    node.u1HeaderLength = NodeHeaderLength(h.tag, h.length);
    node.bConstructed = h.constructed ? 1 : 0;
    node.pNext = nullptr;
    node.pFirstChild = nullptr;
    node.pParent = parent;
}

// One constructed node whose content is being walked: where its content lies in the tree's
// copy, the reader over it, its node (null once the arena ran out), where its next child is
// linked, its own step through its parent's content, and what the plan builds below it.
struct WalkFrame {
    std::uint8_t* content;
    ByteReader reader;
    BerNode* node;
    BerNode** link;  // where the next child is linked: the first-child or a next-sibling slot
    std::size_t step;
    TreePlan plan;           // which of the nodes below are built
    std::uint32_t children;  // children read so far
};

// The plan of a constructed child's subtree, from its parent's plan and its place.
constexpr TreePlan ChildPlan(TreePlan parent, std::uint32_t index) {
    switch (parent) {
        case TreePlan::kCertificate:
            return index == 0 ? TreePlan::kTbsCertificate : TreePlan::kChildrenOnly;
        case TreePlan::kTbsCertificate:
            // subjectPublicKeyInfo, the seventh element, is read in full
            return index == 6 ? TreePlan::kWhole : TreePlan::kNone;
        case TreePlan::kChildrenOnly:
        case TreePlan::kNone:
            return TreePlan::kNone;
        case TreePlan::kWhole:
            break;
    }
    return TreePlan::kWhole;
}

// A failure inside the walk: the reports each level of a recursive decode would make as the
// failure travels up, one for each constructed level above the one that failed.
Result WalkFailure(Result u4Result, std::size_t depth) {
    for (std::size_t level = 1; level < depth; ++level) {
        PELLOX_DIAG_RESULT(kModule, u4Result);  // a constructed child's decode failed
    }
    return u4Result;
}

// Checks the content of a constructed node at `level` without building anything, as the
// walk below would check it, with the reports of the levels from `level` down; the walk adds
// those of the levels above. Used for the subtrees that a plan leaves unbuilt.
Result CheckSubtree(std::span<const std::uint8_t> content, std::size_t level) {
    struct Frame {
        ByteReader reader;
        std::size_t step;
    };
    std::array<Frame, BER_MAX_DEPTH> frames;  // the levels above the current one
    std::size_t depth = level;
    Frame current{ByteReader(content), 0};
    const auto fail = [level](Result u4Result, std::size_t failedDepth) {
        for (std::size_t d = level; d < failedDepth; ++d) {
            PELLOX_DIAG_RESULT(kModule, u4Result);  // a constructed child's decode failed
        }
        return u4Result;
    };
    for (;;) {
        if (current.reader.Empty()) {
            if (depth == level) {
                return OK;
            }
            const std::size_t step = current.step;
            --depth;
            current = frames[depth - level];
            if (!current.reader.Skip(step)) {
                return fail(ERR_BAD_DATA, depth);
            }
            continue;
        }
        TreeHeader h;
        const Result u4Result = ReadTreeHeader(current.reader.Rest(), h);
        if (u4Result != OK) {
            PELLOX_DIAG_RESULT(kModule, u4Result);  // the element's header
            PELLOX_DIAG_RESULT(kModule, u4Result);  // the child read
            return fail(u4Result, depth);
        }
        if (depth >= BER_MAX_DEPTH) {
            PELLOX_DIAG_RESULT(kModule, ERR_BAD_DATA);  // one level too deep
            return fail(ERR_BAD_DATA, depth);
        }
        const std::size_t step = std::size_t{NodeHeaderLength(h.tag, h.length)} + h.length;
        if (h.constructed) {
            frames[depth - level] = current;
            ++depth;
            current =
                Frame{ByteReader(current.reader.Rest().subspan(h.headerLength, h.length)), step};
        } else if (!current.reader.Skip(step)) {
            return fail(ERR_BAD_DATA, depth);
        }
    }
}

// Builds the tree below the constructed root from its content, in pre-order from the arena,
// checking the input as it goes; once the arena runs out it only checks and counts. The
// content lies in the tree's own, writable copy of the blob. The walk keeps its own stack of
// at most BER_MAX_DEPTH levels, so no input can exhaust the call stack.
Result WalkTree(BerNode* root, std::span<std::uint8_t> content, TreePlan plan, NodeArena& arena) {
    std::array<WalkFrame, BER_MAX_DEPTH> frames;  // the levels above the current one
    std::size_t depth = 1;                        // level of the current node; the root is 1
    WalkFrame current{content.data(), ByteReader(content), root, &root->pFirstChild, 0, plan, 0};
    for (;;) {
        if (current.reader.Empty()) {
            if (depth == 1) {
                return OK;
            }
            // The constructed node is complete: step past it in its parent's content.
            const std::size_t step = current.step;
            --depth;
            current = frames[depth - 1];
            if (!current.reader.Skip(step)) {
                return WalkFailure(ERR_BAD_DATA, depth);
            }
            continue;
        }
        TreeHeader h;
        const Result u4Result = ReadTreeHeader(current.reader.Rest(), h);
        if (u4Result != OK) {
            PELLOX_DIAG_RESULT(kModule, u4Result);  // the element's header
            PELLOX_DIAG_RESULT(kModule, u4Result);  // the child read
            return WalkFailure(u4Result, depth);
        }
        if (depth >= BER_MAX_DEPTH) {
            PELLOX_DIAG_RESULT(kModule, ERR_BAD_DATA);  // one level too deep
            return WalkFailure(ERR_BAD_DATA, depth);
        }
        // The value lies within the current content: the header read checked that it fits.
        const std::span<std::uint8_t> value(
            current.content + (current.reader.Rest().data() - current.content) + h.headerLength,
            h.length);
        BerNode* child = current.plan != TreePlan::kNone ? arena.New() : nullptr;
        if (child != nullptr) {
            FillNode(*child, h, value.data(), current.node);
            *current.link = child;
            current.link = &child->pNext;
        }
        // The step is taken from the node's shortest-form header, so a non-shortest length
        // form in the input moves the walk off the element boundary.
        const std::size_t step = std::size_t{NodeHeaderLength(h.tag, h.length)} + h.length;
        const std::uint32_t index = current.children++;
        if (h.constructed && ChildPlan(current.plan, index) == TreePlan::kNone) {
            const Result checked = CheckSubtree(value, depth + 1);
            if (checked != OK) {
                return WalkFailure(checked, depth + 1);
            }
            if (!current.reader.Skip(step)) {
                return WalkFailure(ERR_BAD_DATA, depth);
            }
        } else if (h.constructed) {
            frames[depth - 1] = current;
            ++depth;
            current = WalkFrame{value.data(),
                                ByteReader(value),
                                child,
                                child != nullptr ? &child->pFirstChild : nullptr,
                                step,
                                ChildPlan(current.plan, index),
                                0};
        } else if (!current.reader.Skip(step)) {
            return WalkFailure(ERR_BAD_DATA, depth);
        }
    }
}

// Nodes a first block is made for: enough for any real certificate (they take at least six
// bytes a node), within a bound for large blobs. A tree that needs more is built again in a
// block of the exact size.
std::uint32_t FirstGuess(std::uint32_t blobLength) {
    const std::uint32_t guess = blobLength / 6 + 16;
    return guess < 8192 ? guess : 8192;
}

// The decode of BerDecode and BerDecodeInto: first into the caller's storage when it holds
// the tree, else into a heap block.
Result DecodeTree(const std::uint8_t* pbBlob, std::uint32_t u4BlobLength,
                  std::span<std::byte> storage, TreePlan plan, BerNode** ppRoot) {
    if (pbBlob == nullptr || u4BlobLength == 0 || ppRoot == nullptr) {
        return ERR_INVALID_ARG;
    }
    const std::span<const std::uint8_t> blob(pbBlob, u4BlobLength);
    TreeHeader h;
    Result u4Result = ReadTreeHeader(blob, h);
    if (u4Result != OK) {
        PELLOX_DIAG_RESULT(kModule, u4Result);  // the element's header
        PELLOX_DIAG_RESULT(kModule, u4Result);  // the top-level read
        return u4Result;
    }
    // Exactly one element: nothing may follow it and nothing may be missing.
    if (std::uint64_t{h.headerLength} + h.length != u4BlobLength) {
        return ERR_BAD_DATA;
    }

    // One block: the nodes, then one copy of the blob that the primitive nodes point into.
    // The walk over that copy builds the tree and checks the input in the same pass.
    std::uint32_t capacity = h.constructed ? FirstGuess(u4BlobLength) : 1;
    bool inStorage = false;
    if (storage.size() >= sizeof(NodeBlock) + sizeof(BerNode) + u4BlobLength &&
        reinterpret_cast<std::uintptr_t>(storage.data()) % alignof(NodeBlock) == 0) {
        inStorage = true;
        capacity = static_cast<std::uint32_t>(std::min<std::size_t>(
            (storage.size() - sizeof(NodeBlock) - u4BlobLength) / sizeof(BerNode), 0xFFFFFFFFu));
    }
    for (;;) {
        NodeBlock* block = nullptr;
        if (inStorage) {
            block = new (storage.data()) NodeBlock{BlockKind::kInStorage, capacity, 0};
        } else {
            block = AllocBlock(BlockKind::kDecoded, capacity, u4BlobLength);
            if (block == nullptr) {
                PELLOX_DIAG_RESULT(kModule, ERR_NO_MEMORY);
                return ERR_NO_MEMORY;
            }
        }
        std::uint8_t* copy = BytesAfterNodes(block);
        std::memcpy(copy, pbBlob, u4BlobLength);
        const std::span<std::uint8_t> content(copy + h.headerLength, h.length);
        NodeArena arena(FirstNode(block), capacity);
        BerNode* root = arena.New();
        FillNode(*root, h, content.data(), nullptr);
        if (h.constructed) {
            u4Result = WalkTree(root, content, plan, arena);
            if (u4Result != OK) {
                if (!inStorage) {
                    MemFree(block);
                }
                return u4Result;
            }
        }
        if (!arena.outgrown()) {
            *ppRoot = root;
            return OK;
        }
        // More nodes than room: now the exact count is known.
        capacity = arena.count();
        if (!inStorage) {
            MemFree(block);
        }
        inStorage = false;
    }
}

}  // namespace

Result BerDecode(const std::uint8_t* pbBlob, std::uint32_t u4BlobLength, BerNode** ppRoot) {
    return DecodeTree(pbBlob, u4BlobLength, {}, TreePlan::kWhole, ppRoot);
}

Result BerDecodeInto(const std::uint8_t* pbBlob, std::uint32_t u4BlobLength,
                     std::span<std::byte> storage, BerNode** ppRoot) {
    return DecodeTree(pbBlob, u4BlobLength, storage, TreePlan::kWhole, ppRoot);
}

Result BerDecodePlanned(const std::uint8_t* pbBlob, std::uint32_t u4BlobLength, TreePlan plan,
                        BerNode** ppRoot) {
    return DecodeTree(pbBlob, u4BlobLength, {}, plan, ppRoot);
}

void BerFreeNode(BerNode* pNode) {
    if (pNode == nullptr || pNode->pParent != nullptr) {
        return;
    }
    ReleaseBlock(pNode);
}

Result BerGetChildren(const BerNode* pNode, BerNode** ppChildren, std::uint32_t* pu4Count) {
    if (pNode == nullptr || pu4Count == nullptr) {
        return ERR_INVALID_ARG;
    }
    const std::uint32_t capacity = *pu4Count;
    std::uint32_t total = 0;
    for (BerNode* child = pNode->pFirstChild; child != nullptr; child = child->pNext) {
        if (ppChildren != nullptr && total < capacity) {
            ppChildren[total] = child;
        }
        ++total;
    }
    *pu4Count = total;
    if (ppChildren != nullptr && total > capacity) {
        return ERR_BUFFER_TOO_SMALL;
    }
    return OK;
}

std::uint32_t BerEncodeLength(std::uint32_t u4Length, std::span<std::uint8_t> out) {
    std::uint32_t count = 1;
    if (u4Length >= 0x1000000u) {
        count = 5;
    } else if (u4Length >= 0x10000u) {
        count = 4;
    } else if (u4Length >= 0x100u) {
        count = 3;
    } else if (u4Length >= 0x80u) {
        count = 2;
    }
    if (out.size() >= count) {
        if (count == 1) {
            out[0] = static_cast<std::uint8_t>(u4Length);
        } else {
            out[0] = static_cast<std::uint8_t>(0x80u + count - 1);
            for (std::uint32_t i = 1; i < count; ++i) {
                out[i] = static_cast<std::uint8_t>(u4Length >> (8 * (count - 1 - i)));
            }
        }
    }
    return count;
}

Result BerCreateNode(std::uint16_t u2Tag, std::uint32_t u4Length, const std::uint8_t* pbValue,
                     BerNode** ppNode) {
    if (ppNode == nullptr || (pbValue == nullptr && u4Length != 0)) {
        return ERR_INVALID_ARG;
    }
    NodeBlock* block = AllocBlock(BlockKind::kCreated, 1, u4Length);
    if (block == nullptr) {
        return ERR_NO_MEMORY;
    }
    BerNode* node = new (FirstNode(block)) BerNode{};
    node->u2Tag = u2Tag;
    if (u2Tag <= 0xFF) {
        node->bConstructed = (u2Tag & 0x20) != 0 ? 1 : 0;
    } else {
        node->bConstructed = (u2Tag & 0x2000) != 0 ? 1 : 0;
    }
    if (u4Length != 0) {
        node->pbValue = BytesAfterNodes(block);
        MemCopyChecked(node->pbValue, u4Length, pbValue, u4Length);
        node->u4Length = u4Length;
    }
    node->u1HeaderLength = NodeHeaderLength(u2Tag, u4Length);
    *ppNode = node;
    return OK;
}

Result BerParseHeader(const std::uint8_t* pbPos, std::uint32_t u4Available, BerElement* pElement) {
    if (pbPos == nullptr || pElement == nullptr) {
        return ERR_INVALID_ARG;
    }
    TreeHeader h;
    const Result u4Result = ReadTreeHeader(std::span<const std::uint8_t>(pbPos, u4Available), h);
    if (u4Result != OK) {
        return u4Result;
    }
    pElement->u2Tag = h.tag;
    pElement->u4Length = h.length;
    pElement->u1HeaderLength = static_cast<std::uint8_t>(h.headerLength);
    pElement->bConstructed = h.constructed ? 1 : 0;
    return OK;
}

Result BerReadElement(const std::uint8_t* pbPos, std::uint32_t u4Available,
                      BerElement** ppElement) {
    if (pbPos == nullptr || ppElement == nullptr) {
        return ERR_INVALID_ARG;
    }
    BerElement header{};
    const Result u4Result = BerParseHeader(pbPos, u4Available, &header);
    if (u4Result != OK) {
        PELLOX_DIAG_RESULT(kModule, u4Result);
        return u4Result;
    }
    // The element and its content copy share one allocation.
    void* memory = MemAlloc(sizeof(BerElement) + header.u4Length);
    if (memory == nullptr) {
        return ERR_NO_MEMORY;
    }
    auto* element = new (memory) BerElement{header};
    if (header.u4Length != 0) {
        element->pbValue = static_cast<std::uint8_t*>(memory) + sizeof(BerElement);
        MemCopyChecked(element->pbValue, header.u4Length, pbPos + header.u1HeaderLength,
                       header.u4Length);
    }
    *ppElement = element;
    return OK;
}

void BerFreeElement(BerElement* pElement) {
    if (pElement == nullptr) {
        return;
    }
    *pElement = BerElement{};
    MemFree(pElement);
}

}  // namespace pellox
