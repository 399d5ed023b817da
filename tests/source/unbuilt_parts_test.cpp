// The parts of a certificate that CertParse checks without building their nodes (the
// issuer and subject names, the extensions) are held to the same rules as BerDecode holds
// them to: a real OpenSSL certificate with one malformed or deep element spliced deep into
// one of those parts gives the same result, and the same VxBer reports, through both.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "Source/VxBer.h"
#include "Source/VxP7.h"
#include "tests/source/der_fixtures.h"

namespace pellox {
namespace {

using test::Bytes;
using test::Cat;
using test::H;
using test::Repeat;
using test::Tlv;

// Where the element goes: inside the constructed element that `path` leads to, from the
// Certificate down; `level` is that element's level, the Certificate being level 1.
struct Part {
    const char* name;
    std::vector<std::size_t> path;
    std::size_t level() const { return path.size() + 1; }
};

const Part kParts[] = {
    // tbsCertificate, issuer, its first RelativeDistinguishedName, its AttributeTypeAndValue
    {"Issuer", {0, 3, 0, 0}},
    {"Subject", {0, 5, 0, 0}},
    // tbsCertificate, [3], Extensions, the first Extension
    {"Extensions", {0, 7, 0, 0}},
};

// SEQUENCEs nested so that the innermost element (a NULL unless given) sits at level
// `deepest` when the outermost sits at `first`.
Bytes NestedDownTo(std::size_t first, std::size_t deepest, const Bytes& innermost = H("05 00")) {
    Bytes b = innermost;
    for (std::size_t level = deepest; level > first; --level) {
        b = Tlv(0x30, b);
    }
    return b;
}

// One rule of the walk: the element to splice in, given the level it will sit at, and the
// result both readers must give.
struct Rule {
    const char* name;
    std::function<Bytes(std::size_t level)> element;
    Result expected;
};

const Rule kRules[] = {
    {"Level64Accepted", [](std::size_t level) { return NestedDownTo(level, BER_MAX_DEPTH); }, OK},
    {"Level65Refused", [](std::size_t level) { return NestedDownTo(level, BER_MAX_DEPTH + 1); },
     ERR_BAD_DATA},
    {"Level65ConstructedRefused",
     [](std::size_t level) { return NestedDownTo(level, BER_MAX_DEPTH + 1, H("30 00")); },
     ERR_BAD_DATA},
    // 04 81 02 AA BB: three header bytes, two content bytes, the next element after them.
    {"NonShortestLengthAccepted", [](std::size_t) { return H("30 05 04 81 02 AA BB"); }, OK},
    // The same with one byte more: that byte alone is not an element.
    {"ByteLeftOverAfterANonShortestLengthRefused",
     [](std::size_t) { return H("30 06 04 81 02 AA 00 00"); }, ERR_BAD_DATA},
    // 04 80 is 128 bytes, and takes two header bytes.
    {"LengthByte80Accepted",
     [](std::size_t) {
         return Cat({H("30 81 82 04 80"), Repeat(0, 128)});
     },
     OK},
    {"LengthByte84Refused", [](std::size_t) { return H("30 07 04 84 00 00 00 01 AA"); },
     ERR_BAD_DATA},
    {"LengthByte85Refused", [](std::size_t) { return H("30 04 30 85 00 00"); }, ERR_BAD_DATA},
    {"ByteLeftOverInsideRefused", [](std::size_t) { return H("30 04 02 01 05 00"); }, ERR_BAD_DATA},
    {"ChildLongerThanItsParentRefused", [](std::size_t) { return H("30 05 30 03 02 02 05"); },
     ERR_BAD_DATA},
    {"ZeroTagPairAccepted", [](std::size_t) { return H("30 04 00 00 05 00"); }, OK},
};

void PrintTo(const Part& p, std::ostream* os) {
    *os << p.name;
}
void PrintTo(const Rule& r, std::ostream* os) {
    *os << r.name;
}

std::size_t ReportsFrom(const test::RecordingSink& sink, const std::string& module) {
    std::size_t n = 0;
    for (const auto& report : sink.reports()) {
        n += report.module == module ? 1 : 0;
    }
    return n;
}

class UnbuiltPartTest : public testing::TestWithParam<std::tuple<Part, Rule>> {};

TEST_P(UnbuiltPartTest, CertParseAgreesWithBerDecode) {
    const Part& part = std::get<0>(GetParam());
    const Rule& rule = std::get<1>(GetParam());
    const Bytes original = test::LoadCert("rsa2048.der");
    ASSERT_FALSE(original.empty());
    const Bytes element = rule.element(part.level() + 1);
    SCOPED_TRACE(test::Hex(element).substr(0, 80));
    const test::ExactBuffer cert(test::AppendInside(original, part.path, element));
    ASSERT_GT(cert.size(), original.size());

    test::RecordingSink decodeSink;
    test::TreeHolder tree;
    const Result decoded = BerDecode(cert.data(), cert.size(), &tree.root);

    test::RecordingSink parseSink;
    CertInfo info{};
    info.bWantExtensions = 1;
    const Result parsed = CertParse(cert.data(), cert.size(), &info);

    EXPECT_EQ(test::Name(decoded), test::Name(rule.expected));
    EXPECT_EQ(test::Name(parsed), test::Name(decoded));
    EXPECT_EQ(ReportsFrom(parseSink, "VxBer"), ReportsFrom(decodeSink, "VxBer"));
    if (parsed == OK && decoded == OK) {
        // The spliced part still lies where the tree puts it, with its new size.
        const BerNode* tbs = tree.root->pFirstChild;
        const BerNode* issuer = tbs->pFirstChild->pNext->pNext->pNext;
        const BerNode* subject = issuer->pNext->pNext;
        const auto size = [](const BerNode* n) { return n->u1EncodedHeaderLength + n->u4Length; };
        EXPECT_EQ(info.u4IssuerLength, size(issuer));
        EXPECT_EQ(info.u4SubjectLength, size(subject));
        ASSERT_NE(info.pbExtensions, nullptr);
        EXPECT_EQ(info.pbExtensions + info.u4ExtensionsLength,
                  cert.data() + cert.size() - size(tbs->pNext) - size(tbs->pNext->pNext));
    } else {
        EXPECT_EQ(ReportsFrom(parseSink, "VxP7"), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, UnbuiltPartTest,
                         testing::Combine(testing::ValuesIn(kParts), testing::ValuesIn(kRules)),
                         [](const testing::TestParamInfo<UnbuiltPartTest::ParamType>& row) {
                             return std::string(std::get<0>(row.param).name) +
                                    std::get<1>(row.param).name;
                         });

}  // namespace
}  // namespace pellox
