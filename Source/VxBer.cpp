#include "Source/VxBer.h"

#include <cstring>
#include <functional>
#include <new>

#include "Source/ByteReader.h"
#include "common/alloc.h"
#include "common/bytes.h"
#include "common/diag.h"

namespace pellox {

namespace {

constexpr const char* kModule = "VxBer";

// Every node of this module lives in a block that starts with this header: a decoded tree
// (nodes in pre-order, then one copy of the decoded blob) or a node from BerCreateNode (the
// node, then its content copy). The root is the first node after the header.
struct alignas(alignof(BerNode)) NodeBlock {
    BerNode* pNodesEnd;  // one past the block's last node
    std::uint64_t reserved;
};
static_assert(sizeof(NodeBlock) % alignof(BerNode) == 0);

BerNode* FirstNode(NodeBlock* block) {
    return reinterpret_cast<BerNode*>(reinterpret_cast<unsigned char*>(block) + sizeof(NodeBlock));
}

NodeBlock* BlockOf(BerNode* root) {
    return reinterpret_cast<NodeBlock*>(reinterpret_cast<unsigned char*>(root) - sizeof(NodeBlock));
}

// Allocates a block for nodeCount nodes and byteCount content bytes; null when the sizes
// overflow or the allocation fails. The nodes are zeroed.
NodeBlock* AllocBlock(std::size_t nodeCount, std::size_t byteCount) {
    constexpr std::size_t kMax = static_cast<std::size_t>(-1);
    if (nodeCount > (kMax - sizeof(NodeBlock)) / sizeof(BerNode)) {
        return nullptr;
    }
    const std::size_t nodeBytes = sizeof(NodeBlock) + nodeCount * sizeof(BerNode);
    if (byteCount > kMax - nodeBytes) {
        return nullptr;
    }
    void* memory = MemAlloc(nodeBytes + byteCount);
    if (memory == nullptr) {
        return nullptr;
    }
    auto* block = new (memory) NodeBlock{};
    BerNode* nodes = FirstNode(block);
    for (std::size_t i = 0; i < nodeCount; ++i) {
        new (&nodes[i]) BerNode{};
    }
    block->pNodesEnd = nodes + nodeCount;
    return block;
}

bool InBlock(const BerNode* node, const BerNode* first, const BerNode* end) {
    const std::less<const BerNode*> before;
    return !before(node, first) && before(node, end);
}

// Releases the block of root and every block linked under it by hand: a child or sibling
// link that leaves a block leads to the root of another block. A block's own root's sibling
// belongs to whoever linked the root, so it is followed only for blocks reached by a link.
void FreeBlock(BerNode* root, bool followRootSibling) {
    NodeBlock* block = BlockOf(root);
    BerNode* const end = block->pNodesEnd;
    for (BerNode* node = root; node != end; ++node) {
        if (node->pFirstChild != nullptr && !InBlock(node->pFirstChild, root, end)) {
            FreeBlock(node->pFirstChild, true);
        }
        if (node->pNext != nullptr && (node != root || followRootSibling) &&
            !InBlock(node->pNext, root, end)) {
            FreeBlock(node->pNext, true);
        }
    }
    MemFree(block);
}

// One header as the tree decoder reads it.
struct TreeHeader {
    std::uint16_t tag = 0;
    std::uint32_t length = 0;        // content length
    std::uint32_t headerLength = 0;  // identifier + length bytes as present
    bool constructed = false;
};

// The tree decoder's header form: length byte 0x00..0x80 is the length itself (0x80 is 128),
// 0x81..0x83 announce 1..3 length bytes, anything above fails. The content must fit.
Result ReadTreeHeader(std::span<const std::uint8_t> bytes, TreeHeader& out) {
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

// The shortest-form header length a node records for a tag and a content length.
std::uint8_t NodeHeaderLength(std::uint16_t tag, std::uint32_t length) {
    return static_cast<std::uint8_t>((tag > 0xFF ? 2 : 1) + BerEncodeLength(length));
}

// A node's step through its parent's content: shortest-form header + content.
std::size_t NodeStep(const TreeHeader& h) {
    return std::size_t{NodeHeaderLength(h.tag, h.length)} + h.length;
}

// First pass over the content of a constructed node at the given level (the root is level
// 1): checks everything the build relies on, counts the nodes below, allocates nothing.
// Fails where the decode of a tree fails, with the same codes and reports.
Result MeasureChildren(std::span<const std::uint8_t> content, std::uint32_t level,
                       std::uint32_t& count) {
    ByteReader r(content);
    while (!r.Empty()) {
        TreeHeader h;
        Result u4Result = ReadTreeHeader(r.Rest(), h);
        if (u4Result != OK) {
            PELLOX_DIAG_RESULT(kModule, u4Result);  // the element's header
            PELLOX_DIAG_RESULT(kModule, u4Result);  // the child read
            return u4Result;
        }
        if (level >= BER_MAX_DEPTH) {
            PELLOX_DIAG_RESULT(kModule, ERR_BAD_DATA);
            return ERR_BAD_DATA;
        }
        ++count;
        if (h.constructed) {
            u4Result =
                MeasureChildren(r.Rest().subspan(h.headerLength, h.length), level + 1, count);
            if (u4Result != OK) {
                PELLOX_DIAG_RESULT(kModule, u4Result);
                return u4Result;
            }
        }
        // The step is taken from the node's shortest-form header, so a non-shortest length
        // form in the input moves the walk off the element boundary.
        if (!r.Skip(NodeStep(h))) {
            return ERR_BAD_DATA;
        }
    }
    return OK;
}

void FillNode(BerNode& node, const TreeHeader& h, std::uint8_t* content) {
    node.u2Tag = h.tag;
    node.u4Length = h.length;
    node.pbValue = (!h.constructed && h.length != 0) ? content : nullptr;
    node.u1HeaderLength = NodeHeaderLength(h.tag, h.length);
    node.bConstructed = h.constructed ? 1 : 0;
}

// Second pass, over bytes the first pass accepted: builds the children of parent from its
// content in pre-order into the nodes from next on. Content pointers go into `content`,
// which the tree owns. The checks only guard against a disagreement with the first pass.
bool BuildChildren(BerNode* parent, std::span<std::uint8_t> content, BerNode*& next, BerNode* end) {
    std::size_t offset = 0;
    BerNode* last = nullptr;
    while (offset < content.size()) {
        TreeHeader h;
        if (ReadTreeHeader(content.subspan(offset), h) != OK || next == end) {
            return false;
        }
        BerNode* child = next++;
        std::span<std::uint8_t> value = content.subspan(offset + h.headerLength, h.length);
        FillNode(*child, h, value.data());
        child->pParent = parent;
        if (last == nullptr) {
            parent->pFirstChild = child;
        } else {
            last->pNext = child;
        }
        last = child;
        if (h.constructed && !BuildChildren(child, value, next, end)) {
            return false;
        }
        const std::size_t step = NodeStep(h);
        if (step > content.size() - offset) {
            return false;
        }
        offset += step;
    }
    return true;
}

}  // namespace

Result BerDecode(const std::uint8_t* pbBlob, std::uint32_t u4BlobLength, BerNode** ppRoot) {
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
    std::uint32_t count = 1;
    if (h.constructed) {
        u4Result = MeasureChildren(blob.subspan(h.headerLength), 1, count);
        if (u4Result != OK) {
            return u4Result;
        }
    }

    // One block: the nodes, then one copy of the blob that the primitive nodes point into.
    NodeBlock* block = AllocBlock(count, u4BlobLength);
    if (block == nullptr) {
        PELLOX_DIAG_RESULT(kModule, ERR_NO_MEMORY);
        return ERR_NO_MEMORY;
    }
    BerNode* root = FirstNode(block);
    auto* copy = reinterpret_cast<std::uint8_t*>(block->pNodesEnd);
    std::memcpy(copy, pbBlob, u4BlobLength);
    const std::span<std::uint8_t> content(copy + h.headerLength, h.length);
    FillNode(*root, h, content.data());
    BerNode* next = root + 1;
    if (h.constructed &&
        (!BuildChildren(root, content, next, block->pNodesEnd) || next != block->pNodesEnd)) {
        MemFree(block);
        PELLOX_DIAG_RESULT(kModule, ERR_BAD_DATA);
        return ERR_BAD_DATA;
    }
    *ppRoot = root;
    return OK;
}

void BerFreeNode(BerNode* pNode) {
    if (pNode == nullptr || pNode->pParent != nullptr) {
        return;
    }
    FreeBlock(pNode, false);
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
    NodeBlock* block = AllocBlock(1, u4Length);
    if (block == nullptr) {
        return ERR_NO_MEMORY;
    }
    BerNode* node = FirstNode(block);
    node->u2Tag = u2Tag;
    if (u2Tag <= 0xFF) {
        node->bConstructed = (u2Tag & 0x20) != 0 ? 1 : 0;
    } else {
        node->bConstructed = (u2Tag & 0x2000) != 0 ? 1 : 0;
    }
    if (u4Length != 0) {
        node->pbValue = reinterpret_cast<std::uint8_t*>(block->pNodesEnd);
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
