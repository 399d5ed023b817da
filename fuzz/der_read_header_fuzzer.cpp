// Fuzz target: DerReadHeader, beside the tree decoder's own header readers (BerParseHeader,
// BerReadElement) over the same bytes. Each agrees with the model of its length forms; what
// is accepted fits within the bytes in reach; a refusal writes no out-parameter.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Source/VxBer.h"
#include "Source/VxDer.h"
#include "common/result.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace pellox;

void CheckDerReadHeader(fuzzmodel::Bytes input) {
    const auto count = static_cast<std::uint32_t>(input.size());
    std::uint16_t tag = 0xBEEF;
    std::uint32_t length = 0xDEADBEEF;
    std::uint32_t headerLength = 0xDEADBEEF;
    const Result rc = DerReadHeader(input.data(), count, &tag, &length, &headerLength);
    if (count == 0) {
        FUZZ_CHECK(rc == ERR_INVALID_ARG);
        return;
    }
    const auto model = fuzzmodel::ReadHeader(input, false);
    if (!model) {
        FUZZ_CHECK(rc == ERR_BAD_DATA);
        FUZZ_CHECK(tag == 0xBEEF && length == 0xDEADBEEF && headerLength == 0xDEADBEEF);
        return;
    }
    FUZZ_CHECK(rc == OK);
    FUZZ_CHECK(tag == model->u2Tag);
    FUZZ_CHECK(length == model->u4Length);
    FUZZ_CHECK(headerLength == model->u4HeaderLength);
    FUZZ_CHECK(std::uint64_t{headerLength} + length <= count);

    // Every out-parameter is optional.
    FUZZ_CHECK(DerReadHeader(input.data(), count, nullptr, nullptr, nullptr) == OK);
    std::uint32_t lengthOnly = 0;
    FUZZ_CHECK(DerReadHeader(input.data(), count, nullptr, &lengthOnly, nullptr) == OK);
    FUZZ_CHECK(lengthOnly == length);
}

void CheckBerHeader(fuzzmodel::Bytes input) {
    if (input.empty()) {
        return;
    }
    const auto count = static_cast<std::uint32_t>(input.size());
    const auto model = fuzzmodel::ReadHeader(input, true);

    BerElement element{0xBEEF, 0xDEADBEEF, nullptr, 0xEE, 0xDEADBEEF};
    const Result rc = BerParseHeader(input.data(), count, &element);
    if (!model) {
        FUZZ_CHECK(rc == ERR_BAD_DATA);
    } else {
        FUZZ_CHECK(rc == OK);
        FUZZ_CHECK(element.u2Tag == model->u2Tag);
        FUZZ_CHECK(element.u4Length == model->u4Length);
        FUZZ_CHECK(element.u1HeaderLength == model->u4HeaderLength);
        FUZZ_CHECK(element.bConstructed == (model->bConstructed ? 1u : 0u));
        FUZZ_CHECK(element.pbValue == nullptr);
    }

    BerElement* read = nullptr;
    const Result readRc = BerReadElement(input.data(), count, &read);
    if (!model) {
        FUZZ_CHECK(readRc == ERR_BAD_DATA);
        FUZZ_CHECK(read == nullptr);
        return;
    }
    FUZZ_CHECK(readRc == OK);
    FUZZ_CHECK(read != nullptr);
    FUZZ_CHECK(read->u2Tag == model->u2Tag);
    FUZZ_CHECK(read->u4Length == model->u4Length);
    FUZZ_CHECK(read->u1HeaderLength == model->u4HeaderLength);
    if (read->u4Length != 0) {
        FUZZ_CHECK(read->pbValue != nullptr);
        FUZZ_CHECK(std::equal(read->pbValue, read->pbValue + read->u4Length,
                              input.begin() + model->u4HeaderLength));
    }
    BerFreeElement(read);

    // Where both readers take the same length form, they agree.
    const auto der = fuzzmodel::ReadHeader(input, false);
    const std::uint8_t lengthByte = input[model->u4IdLength];
    if (lengthByte != 0x80) {
        FUZZ_CHECK(der.has_value());
        FUZZ_CHECK(der->u4Length == model->u4Length);
        FUZZ_CHECK(der->u4HeaderLength == model->u4HeaderLength);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0xFFFFFFFFu) {
        return 0;
    }
    const fuzzmodel::Bytes input(data, size);
    CheckDerReadHeader(input);
    CheckBerHeader(input);
    // The first half alone in a buffer of its own size: a header is never read past the count.
    if (size > 1) {
        const std::vector<std::uint8_t> half(data, data + size / 2);
        CheckDerReadHeader(half);
        CheckBerHeader(half);
    }
    return 0;
}
