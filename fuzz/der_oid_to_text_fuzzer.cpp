// Fuzz target: DerOidToText, DerNodeOidToText and DerLookupAlgorithm. The first byte chooses
// the capacity, the rest is an OBJECT IDENTIFIER's content. The text equals the model's (first
// byte as "b/40.b%40", then 32-bit arcs printed as signed decimal, an unfinished arc dropped),
// cut to the capacity and terminated within it; nothing past the capacity is written. The
// lookup matches a table row only on the whole 63-character-bounded text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "Source/VxBer.h"
#include "Source/VxDer.h"
#include "common/result.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace pellox;

std::string ModelText(const std::uint8_t* content, std::size_t count) {
    char piece[32];
    std::snprintf(piece, sizeof piece, "%d.%d", content[0] / 40, content[0] % 40);
    std::string text = piece;
    std::uint32_t accumulator = 0;
    for (std::size_t i = 1; i < count; ++i) {
        accumulator = (accumulator << 7) | (content[i] & 0x7Fu);
        if ((content[i] & 0x80) == 0) {
            std::snprintf(piece, sizeof piece, ".%d", static_cast<std::int32_t>(accumulator));
            text += piece;
            accumulator = 0;
        }
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 0xFFFF) {
        return 0;
    }
    const std::size_t capacity = 1 + data[0] % 96;
    const std::uint8_t* content = data + 1;
    const auto count = static_cast<std::uint32_t>(size - 1);
    const std::string expected = ModelText(content, count);

    constexpr char kCanary = '\x5A';
    std::array<char, 128> text;
    text.fill(kCanary);
    FUZZ_CHECK(DerOidToText(content, count, text.data(), capacity) == OK);
    const std::size_t written = strnlen(text.data(), capacity);
    FUZZ_CHECK(written < capacity);
    FUZZ_CHECK(std::string(text.data(), written) == expected.substr(0, capacity - 1));
    for (std::size_t i = capacity; i < text.size(); ++i) {
        FUZZ_CHECK(text[i] == kCanary);
    }

    // Through a node, with the lookup's 64-character buffer.
    BerNode* node = nullptr;
    FUZZ_CHECK(BerCreateNode(0x06, count, content, &node) == OK);
    std::array<char, 64> nodeText{};
    FUZZ_CHECK(DerNodeOidToText(node, nodeText.data(), nodeText.size()) == OK);
    const std::string bounded = expected.substr(0, nodeText.size() - 1);
    FUZZ_CHECK(bounded == nodeText.data());

    std::uint32_t keyCode = 0xDEADBEEF;
    std::uint32_t hashCode = 0xDEADBEEF;
    const Result rc = DerLookupAlgorithm(node, &keyCode, &hashCode);
    const AlgorithmRecord* row = nullptr;
    for (const AlgorithmRecord& r : AlgorithmTable) {
        if (bounded == r.szOid) {
            row = &r;
            break;
        }
    }
    if (row == nullptr) {
        FUZZ_CHECK(rc == ERR_BAD_DATA);
        FUZZ_CHECK(keyCode == 0xDEADBEEF && hashCode == 0xDEADBEEF);
    } else {
        FUZZ_CHECK(rc == OK);
        FUZZ_CHECK(keyCode == row->u4KeyCode && hashCode == row->u4HashCode);
    }
    BerFreeNode(node);

    // A node of another tag is refused.
    BerNode* other = nullptr;
    FUZZ_CHECK(BerCreateNode(0x04, count, content, &other) == OK);
    FUZZ_CHECK(DerNodeOidToText(other, nodeText.data(), nodeText.size()) == ERR_BAD_DATA);
    BerFreeNode(other);
    return 0;
}
