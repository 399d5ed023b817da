// Fuzz target: BerDecode. Whatever the bytes, the decoder agrees with an independent model of
// its rules: an accepted blob gives the model's tree (each constructed node covered exactly by
// its children, each primitive content equal to the input bytes it came from, no pointer into
// the input); a refused one gives ERR_BAD_DATA and leaves the out-parameter alone. Shortest-
// form input re-encodes from the tree to the same bytes, and BerGetChildren agrees with the
// links of every node.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Source/VxBer.h"
#include "common/result.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace pellox;

void Encode(const BerNode* node, std::vector<std::uint8_t>& out) {
    if (node->u2Tag > 0xFF) {
        out.push_back(static_cast<std::uint8_t>(node->u2Tag >> 8));
    }
    out.push_back(static_cast<std::uint8_t>(node->u2Tag));
    std::uint8_t length[5] = {};
    const std::uint32_t n = BerEncodeLength(node->u4Length, length);
    FUZZ_CHECK(n == BerEncodeLength(node->u4Length));
    out.insert(out.end(), length, length + n);
    if (node->bConstructed != 0) {
        for (const BerNode* c = node->pFirstChild; c != nullptr; c = c->pNext) {
            Encode(c, out);
        }
    } else if (node->u4Length != 0) {
        out.insert(out.end(), node->pbValue, node->pbValue + node->u4Length);
    }
}

void CheckChildrenListing(const BerNode* node) {
    const auto links = fuzzmodel::Children(node);
    const auto total = static_cast<std::uint32_t>(links.size());

    std::uint32_t count = 12345;
    FUZZ_CHECK(BerGetChildren(node, nullptr, &count) == OK);
    FUZZ_CHECK(count == total);

    std::vector<BerNode*> slots(total + 1, nullptr);
    count = total;
    FUZZ_CHECK(BerGetChildren(node, slots.data(), &count) == OK);
    FUZZ_CHECK(count == total);
    for (std::uint32_t i = 0; i < total; ++i) {
        FUZZ_CHECK(slots[i] == links[i]);
    }
    FUZZ_CHECK(slots[total] == nullptr);

    if (total > 0) {
        std::vector<BerNode*> short_slots(total, nullptr);
        count = total - 1;
        FUZZ_CHECK(BerGetChildren(node, short_slots.data(), &count) == ERR_BUFFER_TOO_SMALL);
        FUZZ_CHECK(count == total);
        for (std::uint32_t i = 0; i + 1 < total; ++i) {
            FUZZ_CHECK(short_slots[i] == links[i]);
        }
        FUZZ_CHECK(short_slots[total - 1] == nullptr);
    }
    for (const BerNode* c : links) {
        CheckChildrenListing(c);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 0xFFFFFFFFu) {
        return 0;
    }
    const fuzzmodel::Bytes input(data, size);
    static BerNode untouched{};
    BerNode* root = &untouched;
    const Result rc = BerDecode(data, static_cast<std::uint32_t>(size), &root);
    const auto model = fuzzmodel::Decode(input);
    if (!model) {
        FUZZ_CHECK(rc == ERR_BAD_DATA);
        FUZZ_CHECK(root == &untouched);
        return 0;
    }
    FUZZ_CHECK(rc == OK);
    FUZZ_CHECK(root != &untouched);
    fuzzmodel::CheckSameTree(root, *model, input, nullptr);
    CheckChildrenListing(root);
    if (model->bCanonical) {
        std::vector<std::uint8_t> again;
        Encode(root, again);
        FUZZ_CHECK(again.size() == size);
        FUZZ_CHECK(std::equal(again.begin(), again.end(), data));
    }
    BerFreeNode(root);
    return 0;
}
