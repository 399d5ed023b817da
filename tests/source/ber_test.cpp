#include "Source/VxBer.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "Source/BerInternal.h"
#include "tests/source/der_fixtures.h"

namespace pellox {
namespace {

using test::Bytes;
using test::Cat;
using test::H;
using test::Repeat;
using test::Seq;
using test::Tlv;

// The shape of one node, as a test expects it.
struct Shape {
    std::uint16_t tag;
    std::uint32_t length;
    std::uint8_t headerLength;
    std::uint32_t constructed;
    std::size_t children;
    bool hasValue;
    std::uint8_t encodedHeaderLength = 0;  // the header as written; 0: the same as headerLength
};

std::size_t CountChildren(const BerNode* node) {
    std::size_t n = 0;
    for (const BerNode* c = node->pFirstChild; c != nullptr; c = c->pNext) {
        ++n;
    }
    return n;
}

std::size_t CountNodes(const BerNode* node) {
    std::size_t n = 1;
    for (const BerNode* c = node->pFirstChild; c != nullptr; c = c->pNext) {
        n += CountNodes(c);
    }
    return n;
}

void ExpectShape(const BerNode* node, const Shape& s) {
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->u2Tag, s.tag);
    EXPECT_EQ(node->u4Length, s.length);
    EXPECT_EQ(node->u1HeaderLength, s.headerLength);
    EXPECT_EQ(node->u1EncodedHeaderLength,
              s.encodedHeaderLength != 0 ? s.encodedHeaderLength : s.headerLength);
    EXPECT_EQ(node->bConstructed, s.constructed);
    EXPECT_EQ(CountChildren(node), s.children);
    EXPECT_EQ(node->pbValue != nullptr, s.hasValue);
}

// Checks the tree's invariants below node: parent links, no content in constructed nodes,
// the shortest-form header length, children covering the content exactly by their sizes as
// written.
void ExpectInvariants(const BerNode* node) {
    if (node->bConstructed != 0) {
        EXPECT_EQ(node->pbValue, nullptr);
    }
    EXPECT_EQ(node->u1HeaderLength,
              (node->u2Tag > 0xFF ? 2u : 1u) + BerEncodeLength(node->u4Length));
    std::uint64_t covered = 0;
    for (const BerNode* c = node->pFirstChild; c != nullptr; c = c->pNext) {
        EXPECT_EQ(c->pParent, node);
        covered += c->u1EncodedHeaderLength + std::uint64_t{c->u4Length};
        ExpectInvariants(c);
    }
    if (node->bConstructed != 0) {
        EXPECT_EQ(covered, node->u4Length);
    }
}

TEST(BerDecode, DecodesTheRootOfEachForm) {
    struct Case {
        const char* name;
        Bytes input;
        Shape root;
    };
    const std::vector<Case> cases = {
        {"empty SEQUENCE", H("30 00"), {0x30, 0, 2, 1, 0, false}},
        {"NULL has no content copy", H("05 00"), {0x05, 0, 2, 0, 0, false}},
        {"INTEGER", H("02 01 05"), {0x02, 1, 2, 0, 0, true}},
        // A length byte 0x80 is the short form for 128; the node records the shortest form
        // of 128, which takes two length bytes.
        {"length byte 0x80 is 128",
         Cat({H("04 80"), Repeat(0xAB, 128)}),
         {0x04, 128, 3, 0, 0, true, 2}},
        {"two-byte identifier", H("1F 21 01 00"), {0x1F21, 1, 3, 0, 0, true}},
        {"two-byte identifier, second byte's top bit set",
         H("1F 81 01 00"),
         {0x1F81, 1, 3, 0, 0, true}},
        {"constructed two-byte identifier",
         H("3F 05 03 02 01 07"),
         {0x3F05, 3, 2 + 1, 1, 1, false}},
        {"long form 0x81", Cat({H("04 81 C8"), Repeat(1, 200)}), {0x04, 200, 3, 0, 0, true}},
        {"long form 0x82", Cat({H("04 82 01 00"), Repeat(2, 256)}), {0x04, 256, 4, 0, 0, true}},
        {"long form 0x83",
         Cat({H("04 83 01 00 00"), Repeat(3, 65536)}),
         {0x04, 65536, 5, 0, 0, true}},
        // Longer-than-needed forms are read; the node records the shortest form beside the
        // header as written.
        {"non-minimal long form", H("04 81 05 01 02 03 04 05"), {0x04, 5, 2, 0, 0, true, 3}},
        {"non-minimal 0x83 form", H("30 83 00 00 03 02 01 05"), {0x30, 3, 2, 1, 1, false, 5}},
        {"context [3] constructed", H("A3 03 02 01 00"), {0xA3, 3, 2, 1, 1, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + test::Hex(c.input).substr(0, 40));
        const test::ExactBuffer in(c.input);
        test::TreeHolder tree;
        ASSERT_EQ(BerDecode(in.data(), in.size(), &tree.root), OK);
        ExpectShape(tree.root, c.root);
        EXPECT_EQ(tree.root->pParent, nullptr);
        EXPECT_EQ(tree.root->pNext, nullptr);
        ExpectInvariants(tree.root);
    }
}

TEST(BerDecode, PrimitiveContentIsACopyThatOutlivesTheInput) {
    Bytes input = H("04 03 AA BB CC");
    test::TreeHolder tree;
    ASSERT_EQ(BerDecode(input.data(), static_cast<std::uint32_t>(input.size()), &tree.root), OK);
    input.assign(input.size(), 0);
    ASSERT_NE(tree.root->pbValue, nullptr);
    EXPECT_EQ(test::Hex(tree.root->pbValue, tree.root->u4Length), "AABBCC");
}

TEST(BerDecode, NestedTreeLinksAndCopies) {
    // SEQUENCE { SEQUENCE { INTEGER 5 } }: only the INTEGER has content; each parent link
    // names its container.
    const Bytes input = H("30 05 30 03 02 01 05");
    test::TreeHolder tree;
    ASSERT_EQ(BerDecode(input.data(), 7, &tree.root), OK);
    const BerNode* outer = tree.root;
    const BerNode* inner = outer->pFirstChild;
    ExpectShape(outer, {0x30, 5, 2, 1, 1, false});
    ExpectShape(inner, {0x30, 3, 2, 1, 1, false});
    const BerNode* integer = inner->pFirstChild;
    ExpectShape(integer, {0x02, 1, 2, 0, 0, true});
    EXPECT_EQ(inner->pParent, outer);
    EXPECT_EQ(integer->pParent, inner);
    EXPECT_EQ(integer->pbValue[0], 5);
    ExpectInvariants(outer);
}

TEST(BerDecode, ChildrenInOrderWithZeroTagChild) {
    // Inside a constructed value 00 00 is a child with tag 0 and no content.
    const Bytes input = H("30 08 02 01 01 00 00 04 01 09");
    test::TreeHolder tree;
    ASSERT_EQ(BerDecode(input.data(), static_cast<std::uint32_t>(input.size()), &tree.root), OK);
    const BerNode* a = tree.root->pFirstChild;
    ASSERT_NE(a, nullptr);
    const BerNode* b = a->pNext;
    ASSERT_NE(b, nullptr);
    const BerNode* c = b->pNext;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->pNext, nullptr);
    ExpectShape(a, {0x02, 1, 2, 0, 0, true});
    ExpectShape(b, {0x00, 0, 2, 0, 0, false});
    ExpectShape(c, {0x04, 1, 2, 0, 0, true});
    EXPECT_EQ(c->pbValue[0], 9);
}

// Each rung fails in one way; the decoder must give exactly this code.
TEST(BerDecode, MalformedLadder) {
    struct Case {
        const char* name;
        Bytes input;
        Result expected;
    };
    Bytes nulls;  // 64 NULL elements, 128 bytes
    for (int i = 0; i < 64; ++i) {
        nulls.insert(nulls.end(), {0x05, 0x00});
    }
    const std::vector<Case> cases = {
        {"element followed by one more byte", H("02 01 05 00"), ERR_BAD_DATA},
        {"blob one byte shorter than its element", H("02 02 05"), ERR_BAD_DATA},
        {"identifier only", H("30"), ERR_BAD_DATA},
        {"two-byte identifier cut off", H("1F"), ERR_BAD_DATA},
        {"long length cut off", H("04 82 01"), ERR_BAD_DATA},
        {"length byte 0x84 at the top", H("04 84 00 00 00 01 AA"), ERR_BAD_DATA},
        {"length byte 0x84 inside", H("30 07 04 84 00 00 00 01 AA"), ERR_BAD_DATA},
        {"length byte 0xFF", H("04 FF"), ERR_BAD_DATA},
        {"single left-over byte inside", H("30 04 02 01 05 00"), ERR_BAD_DATA},
        {"child longer than its parent's content", H("30 03 02 02 05"), ERR_BAD_DATA},
        {"grandchild malformed", H("30 05 30 03 02 05 05"), ERR_BAD_DATA},
        {"constructed child with bad length form", H("30 04 30 85 00 00"), ERR_BAD_DATA},
        // A child written 04 81 02 takes five bytes with its content: the byte after it is
        // left over, not an element of its own.
        {"left-over byte after a long-form child", H("30 06 04 81 02 AA 00 00"), ERR_BAD_DATA},
        // 0x80 reads as 128, never as an indefinite length: what follows 30 80 is its content.
        {"30 80 with fewer than 128 bytes after it", Cat({H("30 80"), Repeat(0, 126)}),
         ERR_BAD_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + test::Hex(c.input).substr(0, 40));
        const test::ExactBuffer in(c.input);
        BerNode* root = reinterpret_cast<BerNode*>(&root);  // must stay untouched
        BerNode* const before = root;
        EXPECT_EQ(BerDecode(in.data(), in.size(), &root), c.expected);
        EXPECT_EQ(root, before);
    }
}

// A child's place in its parent follows the header as the input wrote it, whatever its
// length form: each child's content is the input's bytes after its own header, and the next
// child starts where it ends.
TEST(BerDecode, ChildrenFollowTheHeadersAsWritten) {
    struct Case {
        const char* name;
        Bytes input;
        std::vector<Shape> children;
        std::vector<std::string> contents;  // hex of each primitive child's content
    };
    Bytes nulls;  // 64 NULL elements, 128 bytes
    for (int i = 0; i < 64; ++i) {
        nulls.insert(nulls.end(), {0x05, 0x00});
    }
    const std::string zeros(256, '0');
    const std::vector<Case> cases = {
        {"0x81 form of a short length",
         H("30 05 04 81 02 AA BB"),
         {{0x04, 2, 2, 0, 0, true, 3}},
         {"AABB"}},
        {"0x82 form, then a DER child",
         H("30 09 02 82 00 01 05 02 02 01 07"),
         {{0x02, 1, 2, 0, 0, true, 4}, {0x02, 2, 2, 0, 0, true}},
         {"05", "0107"}},
        {"0x83 form of a constructed child",
         H("30 0A 30 83 00 00 03 02 01 09 05 00"),
         {{0x30, 3, 2, 1, 1, false, 5}, {0x05, 0, 2, 0, 0, false}},
         {"", ""}},
        // The one-byte form 0x80 of 128 is shorter than its shortest form, 81 80.
        {"last child 04 80",
         Cat({H("30 81 82 04 80"), Repeat(0, 128)}),
         {{0x04, 128, 3, 0, 0, true, 2}},
         {zeros}},
        {"last child 30 80 of 64 NULLs",
         Cat({H("30 81 82 30 80"), nulls}),
         {{0x30, 128, 3, 1, 64, false, 2}},
         {""}},
        {"04 80 followed by a sibling",
         Cat({H("30 81 85 04 80"), Repeat(0, 128), H("02 01 2A")}),
         {{0x04, 128, 3, 0, 0, true, 2}, {0x02, 1, 2, 0, 0, true}},
         {zeros, "2A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + test::Hex(c.input).substr(0, 40));
        const test::ExactBuffer in(c.input);
        test::TreeHolder tree;
        ASSERT_EQ(BerDecode(in.data(), in.size(), &tree.root), OK);
        ASSERT_EQ(CountChildren(tree.root), c.children.size());
        const BerNode* child = tree.root->pFirstChild;
        for (std::size_t i = 0; i < c.children.size(); ++i, child = child->pNext) {
            SCOPED_TRACE(i);
            ExpectShape(child, c.children[i]);
            if (child->pbValue != nullptr) {
                EXPECT_EQ(test::Hex(child->pbValue, child->u4Length), c.contents[i]);
            }
        }
        ExpectInvariants(tree.root);
    }
}

TEST(BerDecode, RefusesNullAndEmptyArguments) {
    const Bytes input = H("05 00");
    BerNode* root = nullptr;
    EXPECT_EQ(BerDecode(nullptr, 2, &root), ERR_INVALID_ARG);
    EXPECT_EQ(BerDecode(input.data(), 0, &root), ERR_INVALID_ARG);
    EXPECT_EQ(BerDecode(input.data(), 2, nullptr), ERR_INVALID_ARG);
    EXPECT_EQ(root, nullptr);
}

// Nesting is bounded: 64 levels decode, 65 fail, and a deep input cannot exhaust the stack.
TEST(BerDecode, NestingIsBoundedAt64Levels) {
    // `levels` SEQUENCEs, each holding the next, around a NULL; built outside in.
    const auto nested = [](std::size_t levels) {
        std::vector<std::uint32_t> contentLength(levels, 0);
        std::uint32_t size = 2;  // 05 00
        for (std::size_t i = levels - 1; i-- > 0;) {
            contentLength[i] = size;
            size += 1 + BerEncodeLength(size);
        }
        Bytes b;
        for (std::size_t i = 0; i + 1 < levels; ++i) {
            std::array<std::uint8_t, 5> length{};
            const std::uint32_t n = BerEncodeLength(contentLength[i], length);
            b.push_back(0x30);
            b.insert(b.end(), length.begin(), length.begin() + n);
        }
        b.push_back(0x05);
        b.push_back(0x00);
        return b;
    };
    {
        const Bytes input = nested(BER_MAX_DEPTH);
        test::TreeHolder tree;
        ASSERT_EQ(BerDecode(input.data(), static_cast<std::uint32_t>(input.size()), &tree.root),
                  OK);
        std::size_t depth = 1;
        for (const BerNode* n = tree.root; n->pFirstChild != nullptr; n = n->pFirstChild) {
            ++depth;
        }
        EXPECT_EQ(depth, BER_MAX_DEPTH);
    }
    for (const std::size_t levels : {std::size_t{65}, std::size_t{66}, std::size_t{100000}}) {
        SCOPED_TRACE(levels);
        const Bytes input = nested(levels);
        BerNode* root = nullptr;
        EXPECT_EQ(BerDecode(input.data(), static_cast<std::uint32_t>(input.size()), &root),
                  ERR_BAD_DATA);
    }
}

// Every proper prefix of a well-formed blob fails cleanly, read from an exact-size buffer.
TEST(BerDecode, EveryPrefixOfACertificateFails) {
    for (const char* file : {"rsa2048.der", "prime256v1.der", "sm2.der"}) {
        SCOPED_TRACE(file);
        const Bytes cert = test::LoadCert(file);
        ASSERT_FALSE(cert.empty());
        for (std::size_t n = 1; n < cert.size(); ++n) {
            const test::ExactBuffer prefix(cert.data(), n);
            BerNode* root = nullptr;
            ASSERT_EQ(BerDecode(prefix.data(), prefix.size(), &root), ERR_BAD_DATA) << n;
        }
        const test::ExactBuffer whole(cert);
        test::TreeHolder tree;
        ASSERT_EQ(BerDecode(whole.data(), whole.size(), &tree.root), OK);
        ExpectInvariants(tree.root);
    }
}

// Every byte changed in turn: the decoder must never read outside the input, and whatever
// it accepts must hold the tree's invariants.
TEST(BerDecode, EverySingleByteChangeIsHandled) {
    const Bytes cert = test::LoadCert("prime256v1.der");
    ASSERT_FALSE(cert.empty());
    test::ForEachSingleByteChange(cert, [](const test::ExactBuffer& in, std::size_t i) {
        test::TreeHolder tree;
        const Result r = BerDecode(in.data(), in.size(), &tree.root);
        ASSERT_TRUE(r == OK || r == ERR_BAD_DATA) << i << ": " << test::Name(r);
        if (r == OK) {
            ExpectInvariants(tree.root);
        }
    });
}

TEST(BerDecode, ReportsFailuresFromVxBer) {
    struct Case {
        const char* name;
        Bytes input;
        bool reports;
    };
    const std::vector<Case> cases = {
        {"bad top-level header", H("04 85 00"), true},
        {"bad child header", H("30 03 04 85 00"), true},
        {"bad grandchild header", H("30 05 30 03 04 85 00"), true},
        {"too deep",
         [] {
             Bytes b = H("05 00");
             for (int i = 0; i < 70; ++i) {
                 b = Tlv(0x30, b);
             }
             return b;
         }(),
         true},
        // The top-level size test reports nothing.
        {"trailing byte", H("05 00 00"), false},
        {"trailing byte after a long-form element", H("04 81 01 AA 00"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordingSink sink;
        BerNode* root = nullptr;
        ASSERT_EQ(BerDecode(c.input.data(), static_cast<std::uint32_t>(c.input.size()), &root),
                  ERR_BAD_DATA);
        if (c.reports) {
            sink.ExpectAllFrom("VxBer", ERR_BAD_DATA);
        } else {
            EXPECT_TRUE(sink.reports().empty());
        }
    }
}

// The n-th allocation fails, for every n the decode makes: ERR_NO_MEMORY, nothing handed
// out, nothing leaked (LeakSanitizer checks the last part at exit).
TEST(BerDecode, EveryAllocationFailureIsReported) {
    const test::AllocFailureOff off;
    const Bytes cert = test::LoadCert("rsa2048.der");
    ASSERT_FALSE(cert.empty());
    AllocFailAfter(-1);
    {
        test::TreeHolder tree;
        ASSERT_EQ(BerDecode(cert.data(), static_cast<std::uint32_t>(cert.size()), &tree.root), OK);
    }
    const std::uint64_t allocations = AllocCount();
    ASSERT_GT(allocations, 0u);
    for (std::uint64_t n = 0; n < allocations; ++n) {
        SCOPED_TRACE(n);
        test::RecordingSink sink;
        AllocFailAfter(static_cast<long>(n));
        BerNode* root = nullptr;
        EXPECT_EQ(BerDecode(cert.data(), static_cast<std::uint32_t>(cert.size()), &root),
                  ERR_NO_MEMORY);
        EXPECT_EQ(root, nullptr);
        sink.ExpectAllFrom("VxBer", ERR_NO_MEMORY);
    }
}

// A tree with more nodes than the decoder first makes room for is built again in a block of
// the exact size: the result is the same, and each of the two allocations may fail.
TEST(BerDecode, TreeWithMoreNodesThanFirstGuessed) {
    Bytes content;
    for (int i = 0; i < 1000; ++i) {
        content = Cat({content, H("05 00")});
    }
    const Bytes input = Tlv(0x30, content);
    const test::AllocFailureOff off;
    AllocFailAfter(-1);
    {
        test::TreeHolder tree;
        ASSERT_EQ(BerDecode(input.data(), static_cast<std::uint32_t>(input.size()), &tree.root),
                  OK);
        EXPECT_EQ(CountChildren(tree.root), 1000u);
        ExpectInvariants(tree.root);
    }
    const std::uint64_t allocations = AllocCount();
    EXPECT_EQ(allocations, 2u);
    for (std::uint64_t n = 0; n < allocations; ++n) {
        AllocFailAfter(static_cast<long>(n));
        BerNode* root = nullptr;
        EXPECT_EQ(BerDecode(input.data(), static_cast<std::uint32_t>(input.size()), &root),
                  ERR_NO_MEMORY);
    }
}

// A plan shaped as a certificate reader's: the root's children; below its first child that
// child's children, with the whole subtree of the seventh; below the root's other children
// only their children.
const std::array<const BerPlan*, 7> kFirstBelow = {nullptr, nullptr, nullptr,      nullptr,
                                                   nullptr, nullptr, &BerPlanWhole};
const BerPlan kFirstPlan{kFirstBelow, nullptr};
const std::array<const BerPlan*, 1> kRootBelow = {&kFirstPlan};
const BerPlan kTestPlan{kRootBelow, &BerPlanChildrenOnly};

// A planned decode builds fewer nodes but checks exactly as the whole decode does: for every
// single-byte change of a real certificate, the same result and the same reports.
TEST(BerDecodePlanned, ChecksAsTheWholeDecodeDoes) {
    const Bytes cert = test::LoadCert("rsa2048.der");
    ASSERT_FALSE(cert.empty());
    test::ForEachSingleByteChange(cert, [](const test::ExactBuffer& in, std::size_t i) {
        std::size_t wholeReports = 0;
        Result whole = OK;
        {
            test::RecordingSink sink;
            test::TreeHolder tree;
            whole = BerDecode(in.data(), in.size(), &tree.root);
            wholeReports = sink.reports().size();
        }
        test::RecordingSink sink;
        test::TreeHolder tree;
        const Result planned = BerDecodePlanned(in.data(), in.size(), kTestPlan, &tree.root);
        ASSERT_EQ(planned, whole) << i;
        ASSERT_EQ(sink.reports().size(), wholeReports) << i;
    });
    // What the plan builds: the first child's children, the seventh's whole subtree, and
    // nothing below the others (a certificate's names).
    const test::ExactBuffer in(cert);
    test::TreeHolder tree;
    ASSERT_EQ(BerDecodePlanned(in.data(), in.size(), kTestPlan, &tree.root), OK);
    const BerNode* tbs = tree.root->pFirstChild;
    ASSERT_EQ(CountChildren(tbs), 8u);  // with the extensions
    const BerNode* issuer = tbs->pFirstChild->pNext->pNext->pNext;
    EXPECT_EQ(issuer->u2Tag, 0x30);
    EXPECT_EQ(issuer->pFirstChild, nullptr);
    const BerNode* key = issuer->pNext->pNext->pNext;
    ASSERT_EQ(CountChildren(key), 2u);
    EXPECT_EQ(CountChildren(key->pFirstChild), 2u);  // algorithm and NULL parameters
    EXPECT_EQ(key->pFirstChild->pNext->u2Tag, 0x03);
    EXPECT_EQ(key->pNext->pFirstChild, nullptr);  // the extensions: nothing below
    EXPECT_EQ(CountChildren(tbs->pNext), 2u);     // the signature algorithm's children
    EXPECT_EQ(tbs->pNext->pFirstChild->pFirstChild, nullptr);
    // The whole plan builds what BerDecode builds.
    test::TreeHolder whole;
    ASSERT_EQ(BerDecodePlanned(in.data(), in.size(), BerPlanWhole, &whole.root), OK);
    ExpectInvariants(whole.root);
    test::TreeHolder decoded;
    ASSERT_EQ(BerDecode(in.data(), in.size(), &decoded.root), OK);
    EXPECT_EQ(CountNodes(whole.root), CountNodes(decoded.root));
    EXPECT_GT(CountNodes(whole.root), CountNodes(tree.root));
}

TEST(BerDecodeInto, CallerStorageFirstThenTheHeap) {
    const test::AllocFailureOff off;
    const Bytes small = H("30 06 02 01 01 02 01 02");
    BerStorage<512> storage;
    AllocFailAfter(0);  // the heap is not touched when the tree fits
    BerNode* root = nullptr;
    ASSERT_EQ(BerDecodeInto(small.data(), 8, storage.span(), &root), OK);
    EXPECT_EQ(AllocCount(), 0u);
    ExpectShape(root, {0x30, 6, 2, 1, 2, false});
    EXPECT_EQ(root->pFirstChild->pNext->pbValue[0], 2);
    BerFreeNode(root);  // leaves the storage alone

    // Too many nodes for the storage: the tree goes to the heap, released as usual.
    Bytes content;
    for (int i = 0; i < 100; ++i) {
        content = Cat({content, H("05 00")});
    }
    const Bytes many = Tlv(0x30, content);
    AllocFailAfter(-1);
    ASSERT_EQ(
        BerDecodeInto(many.data(), static_cast<std::uint32_t>(many.size()), storage.span(), &root),
        OK);
    EXPECT_EQ(AllocCount(), 1u);
    EXPECT_EQ(CountChildren(root), 100u);
    ExpectInvariants(root);
    BerFreeNode(root);
    // Same failures as BerDecode.
    EXPECT_EQ(BerDecodeInto(small.data(), 7, storage.span(), &root), ERR_BAD_DATA);
}

TEST(BerFreeNode, NullAndNonRootNodesAreIgnored) {
    BerFreeNode(nullptr);
    const Bytes input = H("30 06 02 01 01 02 01 02");
    BerNode* root = nullptr;
    ASSERT_EQ(BerDecode(input.data(), 8, &root), OK);
    // A node with a parent goes with its tree: freeing it alone does nothing, and the tree
    // stays whole until its root is released.
    BerFreeNode(root->pFirstChild);
    ASSERT_NE(root->pFirstChild, nullptr);
    EXPECT_EQ(root->pFirstChild->pbValue[0], 1);
    EXPECT_EQ(root->pFirstChild->pNext->pbValue[0], 2);
    BerFreeNode(root);
}

TEST(BerFreeNode, ReleasesATreeBuiltByHandFromItsRoot) {
    // Created nodes linked under a created root, one of them a decoded tree's root, are
    // released through that root (LeakSanitizer reports what is left).
    BerNode* parent = nullptr;
    BerNode* child = nullptr;
    BerNode* decoded = nullptr;
    const Bytes five = H("05");
    const Bytes input = H("30 04 30 02 05 00");
    ASSERT_EQ(BerCreateNode(0x30, 0, nullptr, &parent), OK);
    ASSERT_EQ(BerCreateNode(0x02, 1, five.data(), &child), OK);
    ASSERT_EQ(BerDecode(input.data(), 6, &decoded), OK);
    parent->pFirstChild = child;
    child->pParent = parent;
    child->pNext = decoded;
    decoded->pParent = parent;
    BerFreeNode(parent);
}

TEST(BerGetChildren, FillsUpToTheCapacityAndCountsAll) {
    const Bytes input = H("30 09 02 01 01 02 01 02 02 01 03");
    test::TreeHolder tree;
    ASSERT_EQ(BerDecode(input.data(), 11, &tree.root), OK);
    struct Case {
        std::uint32_t capacity;
        bool nullArray;
        Result expected;
        std::uint32_t filled;
    };
    for (const Case& c :
         {Case{2, false, ERR_BUFFER_TOO_SMALL, 2}, Case{3, false, OK, 3}, Case{4, false, OK, 3},
          Case{0, true, OK, 0}, Case{0, false, ERR_BUFFER_TOO_SMALL, 0}}) {
        SCOPED_TRACE(c.capacity);
        std::array<BerNode*, 4> slots{};
        std::uint32_t count = c.capacity;
        EXPECT_EQ(BerGetChildren(tree.root, c.nullArray ? nullptr : slots.data(), &count),
                  c.expected);
        EXPECT_EQ(count, 3u);
        for (std::uint32_t i = 0; i < slots.size(); ++i) {
            if (i < c.filled) {
                ASSERT_NE(slots[i], nullptr);
                EXPECT_EQ(slots[i]->pbValue[0], i + 1);
            } else {
                EXPECT_EQ(slots[i], nullptr);
            }
        }
    }
    std::uint32_t count = 0;
    EXPECT_EQ(BerGetChildren(nullptr, nullptr, &count), ERR_INVALID_ARG);
    EXPECT_EQ(BerGetChildren(tree.root, nullptr, nullptr), ERR_INVALID_ARG);
}

TEST(BerEncodeLength, ShortestFormAtEachBoundary) {
    struct Case {
        std::uint32_t length;
        const char* bytes;
    };
    const std::vector<Case> cases = {
        {0, "00"},
        {127, "7F"},
        {128, "8180"},
        {255, "81FF"},
        {256, "820100"},
        {0xFFFF, "82FFFF"},
        {65536, "83010000"},
        {0xFFFFFF, "83FFFFFF"},
        {0x1000000, "8401000000"},
        {0xFFFFFFFF, "84FFFFFFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::array<std::uint8_t, 6> out;
        out.fill(0xEE);
        const std::uint32_t n = BerEncodeLength(c.length, out);
        EXPECT_EQ(test::Hex(out.data(), n), c.bytes);
        EXPECT_EQ(out[n], 0xEE);
        EXPECT_EQ(BerEncodeLength(c.length), n);  // count only
        // An output too small for the whole form is not written at all.
        std::array<std::uint8_t, 6> small;
        small.fill(0xEE);
        EXPECT_EQ(BerEncodeLength(c.length, std::span(small).first(n - 1)), n);
        EXPECT_EQ(small[0], 0xEE);
    }
}

TEST(BerCreateNode, CopiesContentAndSetsTheFlags) {
    struct Case {
        std::uint16_t tag;
        std::uint32_t length;
        std::uint32_t constructed;
        std::uint8_t headerLength;
    };
    const Bytes content = Repeat(0x5A, 300);
    for (const Case& c : {Case{0x02, 3, 0, 2}, Case{0x30, 3, 1, 2}, Case{0x1F21, 1, 0, 3},
                          Case{0x3F21, 0, 1, 3}, Case{0x04, 300, 0, 4}, Case{0x05, 0, 0, 2}}) {
        SCOPED_TRACE(c.tag);
        BerNode* node = nullptr;
        ASSERT_EQ(BerCreateNode(c.tag, c.length, content.data(), &node), OK);
        EXPECT_EQ(node->u2Tag, c.tag);
        EXPECT_EQ(node->u4Length, c.length);
        EXPECT_EQ(node->bConstructed, c.constructed);
        EXPECT_EQ(node->u1HeaderLength, c.headerLength);
        // The content is copied whatever the constructed flag; empty content has no copy.
        if (c.length == 0) {
            EXPECT_EQ(node->pbValue, nullptr);
        } else {
            ASSERT_NE(node->pbValue, nullptr);
            EXPECT_NE(node->pbValue, content.data());
            EXPECT_EQ(Bytes(node->pbValue, node->pbValue + c.length),
                      Bytes(content.begin(), content.begin() + c.length));
        }
        EXPECT_EQ(node->pNext, nullptr);
        EXPECT_EQ(node->pFirstChild, nullptr);
        EXPECT_EQ(node->pParent, nullptr);
        BerFreeNode(node);
    }
    BerNode* node = nullptr;
    EXPECT_EQ(BerCreateNode(0x02, 1, nullptr, &node), ERR_INVALID_ARG);
    EXPECT_EQ(BerCreateNode(0x02, 1, content.data(), nullptr), ERR_INVALID_ARG);
    const test::AllocFailureOff off;
    AllocFailAfter(0);
    EXPECT_EQ(BerCreateNode(0x02, 1, content.data(), &node), ERR_NO_MEMORY);
}

TEST(BerParseHeader, ReadsTheInputsOwnHeaderLength) {
    struct Case {
        Bytes input;
        std::uint32_t available;
        Result expected;
        std::uint16_t tag;
        std::uint32_t length;
        std::uint8_t headerLength;
        std::uint32_t constructed;
    };
    const std::vector<Case> cases = {
        {H("30 03 02 01 05"), 5, OK, 0x30, 3, 2, 1},
        {H("04 81 05 00 00 00 00 00"), 8, OK, 0x04, 5, 3, 0},  // as present, not shortest
        {Cat({H("04 80"), Repeat(0, 128)}), 130, OK, 0x04, 128, 2, 0},
        {H("1F 21 01 00"), 4, OK, 0x1F21, 1, 3, 0},
        {H("3F 21 00"), 3, OK, 0x3F21, 0, 3, 1},
        {H("04 83 00 00 01 AA"), 6, OK, 0x04, 1, 5, 0},
        {H("04 84 00 00 00 01 AA"), 7, ERR_BAD_DATA, 0, 0, 0, 0},
        {H("30 03 02 01 05"), 4, ERR_BAD_DATA, 0, 0, 0, 0},  // content beyond reach
        {H("04 82 00"), 3, ERR_BAD_DATA, 0, 0, 0, 0},        // header cut off
        {H("30 00"), 1, ERR_BAD_DATA, 0, 0, 0, 0},           // length byte beyond reach
        {H("30 00"), 0, ERR_BAD_DATA, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::Hex(c.input).substr(0, 20) + " in " + std::to_string(c.available));
        const test::ExactBuffer in(c.input.data(), c.available);
        BerElement element{};
        ASSERT_EQ(BerParseHeader(in.data(), c.available, &element), c.expected);
        if (c.expected == OK) {
            EXPECT_EQ(element.u2Tag, c.tag);
            EXPECT_EQ(element.u4Length, c.length);
            EXPECT_EQ(element.u1HeaderLength, c.headerLength);
            EXPECT_EQ(element.bConstructed, c.constructed);
        }
    }
}

TEST(BerReadElement, CopiesTheContentAfterTheHeaderAsRead) {
    const Bytes input = H("04 81 03 AA BB CC FF");
    BerElement* element = nullptr;
    ASSERT_EQ(BerReadElement(input.data(), 7, &element), OK);
    EXPECT_EQ(element->u1HeaderLength, 3);
    EXPECT_EQ(test::Hex(element->pbValue, element->u4Length), "AABBCC");
    BerFreeElement(element);
    BerFreeElement(nullptr);

    const Bytes empty = H("05 00");
    ASSERT_EQ(BerReadElement(empty.data(), 2, &element), OK);
    EXPECT_EQ(element->u4Length, 0u);
    EXPECT_EQ(element->pbValue, nullptr);
    BerFreeElement(element);
}

TEST(BerReadElement, FailuresAreReportedAndLeaveNothing) {
    const Bytes input = H("04 02 AA BB");
    BerElement* element = nullptr;
    {
        test::RecordingSink sink;
        EXPECT_EQ(BerReadElement(input.data(), 3, &element), ERR_BAD_DATA);
        sink.ExpectAllFrom("VxBer", ERR_BAD_DATA);
    }
    EXPECT_EQ(element, nullptr);
    EXPECT_EQ(BerReadElement(nullptr, 4, &element), ERR_INVALID_ARG);
    const test::AllocFailureOff off;
    AllocFailAfter(0);
    EXPECT_EQ(BerReadElement(input.data(), 4, &element), ERR_NO_MEMORY);
    EXPECT_EQ(element, nullptr);
}

}  // namespace
}  // namespace pellox
