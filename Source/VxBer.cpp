#include "Source/VxBer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <new>

#include "Source/BerHeader.h"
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

// The tree is only read, so its primitive nodes may point into bytes the decoder was handed
// as const (a borrowed blob); BerNode::pbValue is not const only by its declared type.
PELLOX_ALWAYS_INLINE void FillNode(BerNode& node, const BerHeader& h, const std::uint8_t* value,
                                   BerNode* parent) {
    node.u2Tag = h.tag;
    node.u4Length = h.length;
    node.pbValue = (!h.constructed && h.length != 0) ? const_cast<std::uint8_t*>(value) : nullptr;
    node.u1HeaderLength = h.shortestHeaderLength;
    node.u1EncodedHeaderLength = static_cast<std::uint8_t>(h.headerLength);
    node.bConstructed = h.constructed ? 1 : 0;
    node.pNext = nullptr;
    node.pFirstChild = nullptr;
    node.pParent = parent;
}

// What is built below the child at `place` of a node built under `plan` (null: nothing).
PELLOX_ALWAYS_INLINE const BerPlan* ChildPlan(const BerPlan* plan, std::uint32_t place) {
    return place < plan->byPlace.size() ? plan->byPlace[place] : plan->rest;
}

// One constructed element whose content is being walked, as the checks see it: the reader
// over what is left of its content, and its own step through its parent's content.
struct CheckLevel {
    ByteReader reader;
    std::size_t step;
};

// One constructed element whose children are being built: its node and where its next child
// is linked (both null once the arena ran out), what the plan builds below it, and how many
// children were read so far.
struct BuildLevel {
    BerNode* node;
    BerNode** link;  // the first-child or a next-sibling slot
    const BerPlan* plan;
    std::uint32_t children;
};

// A failure inside the walk: the reports each level of a recursive decode would make as the
// failure travels up, one for each constructed level above the one that failed.
Result WalkFailure(Result u4Result, std::size_t depth) {
    for (std::size_t level = 1; level < depth; ++level) {
        PELLOX_DIAG_RESULT(kModule, u4Result);  // a constructed child's decode failed
    }
    return u4Result;
}

// The one walk of the decoder. It reads the content of the constructed root element by
// element and checks each one (its header, the depth bound, its step), whatever the plan;
// where the plan builds nodes, it builds them in pre-order from the arena. A subtree whose
// plan is null goes through the same checks and builds nothing, and once the arena runs out
// the walk only checks and counts.
//
// The levels from the root down to `built` are those whose children are built; below them
// (in a subtree the plan leaves unbuilt) only the checks' state is kept. Each element's step
// through its parent's content is its header as the input wrote it plus its content, so the
// walk keeps to the input's element boundaries whatever length forms it uses. The walk
// keeps its own stack of at most BER_MAX_DEPTH levels, so no input can exhaust the call
// stack.
Result WalkTree(BerNode* root, std::span<const std::uint8_t> content, const BerPlan& plan,
                NodeArena& arena) {
    // The checks' state of the levels above the current one; the current level's is kept
    // apart, in registers.
    std::array<CheckLevel, BER_MAX_DEPTH> checksAbove;
    // The build state of the levels 1 to `built`; builds[built - 1] is the deepest's.
    std::array<BuildLevel, BER_MAX_DEPTH> builds;
    std::size_t depth = 1;  // level of the current element; the root is level 1
    std::size_t built = 1;  // deepest level whose children are built
    BuildLevel* build = builds.data();
    *build = BuildLevel{root, &root->pFirstChild, &plan, 0};
    ByteReader reader(content);
    std::size_t step = 0;
    for (;;) {
        if (reader.Empty()) {
            if (depth == 1) {
                return OK;
            }
            // The constructed element is complete: step past it in its parent's content.
            const std::size_t done = step;
            if (depth == built) {
                --built;
                --build;
            }
            --depth;
            reader = checksAbove[depth - 1].reader;
            step = checksAbove[depth - 1].step;
            if (!reader.Skip(done)) {
                return WalkFailure(ERR_BAD_DATA, depth);
            }
            continue;
        }
        // One element: checked, built when the plan builds here, then stepped over or
        // entered. A failure of its own is reported here and ends the walk.
        bool headerRead = false;
        const Result u4Result =
            VisitBerHeader<HeaderForm::kTree>(reader.Rest(), [&](const BerHeader& h) -> Result {
                headerRead = true;
                if (depth >= BER_MAX_DEPTH) {
                    PELLOX_DIAG_RESULT(kModule, ERR_BAD_DATA);  // one level too deep
                    return WalkFailure(ERR_BAD_DATA, depth);
                }
                // The value lies within the current content: the header read checked that.
                const std::uint8_t* value = reader.Rest().data() + h.headerLength;
                const std::size_t childStep = std::size_t{h.headerLength} + h.length;
                if (depth == built) {
                    BerNode* child = arena.New();
                    if (child != nullptr) {
                        FillNode(*child, h, value, build->node);
                        *build->link = child;
                        build->link = &child->pNext;
                    }
                    const BerPlan* childPlan = ChildPlan(build->plan, build->children++);
                    if (h.constructed && childPlan != nullptr) {
                        ++built;
                        ++build;
                        *build = BuildLevel{child, child != nullptr ? &child->pFirstChild : nullptr,
                                            childPlan, 0};
                    }
                }
                if (h.constructed) {
                    checksAbove[depth - 1].reader = reader;
                    checksAbove[depth - 1].step = step;
                    ++depth;
                    reader = ByteReader(std::span<const std::uint8_t>(value, h.length));
                    step = childStep;
                } else if (!reader.Skip(childStep)) {
                    return WalkFailure(ERR_BAD_DATA, depth);
                }
                return OK;
            });
        if (u4Result != OK) {
            if (!headerRead) {
                PELLOX_DIAG_RESULT(kModule, u4Result);  // the element's header
                PELLOX_DIAG_RESULT(kModule, u4Result);  // the child read
                return WalkFailure(u4Result, depth);
            }
            return u4Result;
        }
    }
}

// Nodes a first block is made for: enough for a blob whose elements take six bytes or more
// on average, within a bound for large blobs. A tree that needs more is built again in a
// block of the exact size.
std::uint32_t FirstGuess(std::uint32_t blobLength) {
    const std::uint32_t guess = blobLength / 6 + 16;
    return guess < 8192 ? guess : 8192;
}

// Where a tree's primitive nodes point: into a copy of the blob made in the tree's block (the
// tree outlives the blob), or into the caller's blob itself (a tree released before the
// blob is).
enum class BlobUse : std::uint8_t { kCopy, kBorrow };

// The decode of BerDecode, BerDecodeInto and BerDecodePlanned: first into the caller's
// storage when it holds the tree, else into a heap block.
Result DecodeTree(const std::uint8_t* pbBlob, std::uint32_t u4BlobLength,
                  std::span<std::byte> storage, const BerPlan& plan, BlobUse use,
                  BerNode** ppRoot) {
    if (pbBlob == nullptr || u4BlobLength == 0 || ppRoot == nullptr) {
        return ERR_INVALID_ARG;
    }
    const std::span<const std::uint8_t> blob(pbBlob, u4BlobLength);
    BerHeader h;
    Result u4Result = ReadBerHeader<HeaderForm::kTree>(blob, h);
    if (u4Result != OK) {
        PELLOX_DIAG_RESULT(kModule, u4Result);  // the element's header
        PELLOX_DIAG_RESULT(kModule, u4Result);  // the top-level read
        return u4Result;
    }
    // Exactly one element: nothing may follow it and nothing may be missing.
    if (std::uint64_t{h.headerLength} + h.length != u4BlobLength) {
        return ERR_BAD_DATA;
    }

    // One block: the nodes, then (unless borrowed) one copy of the blob that the primitive
    // nodes point into. The walk builds the tree and checks the input in the same pass.
    const std::size_t copyLength = use == BlobUse::kCopy ? u4BlobLength : 0;
    std::uint32_t capacity = h.constructed ? FirstGuess(u4BlobLength) : 1;
    bool inStorage = false;
    if (storage.size() >= sizeof(NodeBlock) + sizeof(BerNode) + copyLength &&
        reinterpret_cast<std::uintptr_t>(storage.data()) % alignof(NodeBlock) == 0) {
        inStorage = true;
        capacity = static_cast<std::uint32_t>(std::min<std::size_t>(
            (storage.size() - sizeof(NodeBlock) - copyLength) / sizeof(BerNode), 0xFFFFFFFFu));
    }
    for (;;) {
        NodeBlock* block = nullptr;
        if (inStorage) {
            block = new (storage.data()) NodeBlock{BlockKind::kInStorage, capacity, 0};
        } else {
            block = AllocBlock(BlockKind::kDecoded, capacity, copyLength);
            if (block == nullptr) {
                PELLOX_DIAG_RESULT(kModule, ERR_NO_MEMORY);
                return ERR_NO_MEMORY;
            }
        }
        const std::uint8_t* bytes = pbBlob;
        if (use == BlobUse::kCopy) {
            std::uint8_t* copy = BytesAfterNodes(block);
            std::memcpy(copy, pbBlob, u4BlobLength);
            bytes = copy;
        }
        const std::span<const std::uint8_t> content(bytes + h.headerLength, h.length);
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
    return DecodeTree(pbBlob, u4BlobLength, {}, BerPlanWhole, BlobUse::kCopy, ppRoot);
}

Result BerDecodeInto(const std::uint8_t* pbBlob, std::uint32_t u4BlobLength,
                     std::span<std::byte> storage, BerNode** ppRoot) {
    return DecodeTree(pbBlob, u4BlobLength, storage, BerPlanWhole, BlobUse::kCopy, ppRoot);
}

Result BerDecodePlanned(const std::uint8_t* pbBlob, std::uint32_t u4BlobLength, const BerPlan& plan,
                        BerNode** ppRoot) {
    return DecodeTree(pbBlob, u4BlobLength, {}, plan, BlobUse::kBorrow, ppRoot);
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
    const std::uint32_t count = BerLengthBytes(u4Length);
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
    node->u1HeaderLength = ShortestHeaderLength(u2Tag, u4Length);
    node->u1EncodedHeaderLength = node->u1HeaderLength;
    *ppNode = node;
    return OK;
}

Result BerParseHeader(const std::uint8_t* pbPos, std::uint32_t u4Available, BerElement* pElement) {
    if (pbPos == nullptr || pElement == nullptr) {
        return ERR_INVALID_ARG;
    }
    BerHeader h;
    const Result u4Result =
        ReadBerHeader<HeaderForm::kTree>(std::span<const std::uint8_t>(pbPos, u4Available), h);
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
    ByteReader reader(std::span<const std::uint8_t>(pbPos, u4Available));
    std::span<const std::uint8_t> content;
    if (!reader.Skip(header.u1HeaderLength) || !reader.Take(header.u4Length, content)) {
        return ERR_BAD_DATA;  // the header parse checked that the content fits
    }
    // The element and its content copy share one allocation.
    void* memory = MemAlloc(sizeof(BerElement) + header.u4Length);
    if (memory == nullptr) {
        return ERR_NO_MEMORY;
    }
    auto* element = new (memory) BerElement{header};
    if (header.u4Length != 0) {
        element->pbValue = static_cast<std::uint8_t*>(memory) + sizeof(BerElement);
        MemCopyChecked(element->pbValue, header.u4Length, content.data(), content.size());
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
