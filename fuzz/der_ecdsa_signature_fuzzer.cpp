// Fuzz target: DerDecodeEcdsaSignature, with DerPadSignature and
// DerDecodeEcdsaSignatureForCurve. The first byte is a curve byte length n, the rest the
// encoded signature. Results agree with a model of SEQUENCE { INTEGER r, INTEGER s } read by
// the standalone header reader; the length-in/length-out protocol holds (size query, too
// small a buffer untouched, exact buffer filled).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Source/VxDer.h"
#include "common/result.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace pellox;
using Bytes = fuzzmodel::Bytes;

struct Outcome {
    Result rc = OK;
    std::vector<std::uint8_t> out;
};

// Header at the start of in as DerReadHeader reads it, or its failure code.
Result ModelHeader(Bytes in, fuzzmodel::Header& h) {
    if (in.empty()) {
        return ERR_INVALID_ARG;
    }
    const auto read = fuzzmodel::ReadHeader(in, false);
    if (!read) {
        return ERR_BAD_DATA;
    }
    h = *read;
    return OK;
}

// One INTEGER at the start of in: its magnitude (one leading zero byte dropped) and the
// bytes its element takes.
Result ModelInteger(Bytes in, Bytes& magnitude, std::size_t& taken) {
    fuzzmodel::Header h;
    if (const Result rc = ModelHeader(in, h); rc != OK) {
        return rc;
    }
    if (h.u2Tag != 0x02 || h.u4Length < 1 || h.u4Length > 257) {
        return ERR_BAD_DATA;
    }
    magnitude = in.subspan(h.u4HeaderLength, h.u4Length);
    if (magnitude[0] == 0) {
        magnitude = magnitude.subspan(1);
    }
    if (magnitude.size() > 256) {
        return ERR_BAD_DATA;
    }
    taken = h.u4HeaderLength + h.u4Length;
    return OK;
}

Outcome ModelDecode(Bytes sig) {
    Outcome o;
    fuzzmodel::Header seq;
    if ((o.rc = ModelHeader(sig, seq)) != OK) {
        return o;
    }
    if (seq.u2Tag != 0x30) {
        o.rc = ERR_BAD_DATA;
        return o;
    }
    Bytes content = sig.subspan(seq.u4HeaderLength, seq.u4Length);
    Bytes r, s;
    std::size_t taken = 0;
    if ((o.rc = ModelInteger(content, r, taken)) != OK) {
        return o;
    }
    if ((o.rc = ModelInteger(content.subspan(taken), s, taken)) != OK) {
        return o;
    }
    const std::size_t w = std::max(r.size(), s.size());
    o.out.assign(2 * w, 0);
    std::copy(r.begin(), r.end(), o.out.begin() + static_cast<std::ptrdiff_t>(w - r.size()));
    std::copy(s.begin(), s.end(), o.out.end() - static_cast<std::ptrdiff_t>(s.size()));
    return o;
}

Outcome ModelPad(std::uint32_t n, Bytes rs) {
    Outcome o;
    if (n == 0) {
        o.rc = ERR_INVALID_ARG;
        return o;
    }
    if (rs.empty() || rs.size() % 2 != 0 || rs.size() > 2 * std::size_t{n}) {
        o.rc = ERR_BAD_DATA;
        return o;
    }
    const std::size_t h = rs.size() / 2;
    o.out.assign(2 * std::size_t{n}, 0);
    std::copy(rs.begin(), rs.begin() + static_cast<std::ptrdiff_t>(h),
              o.out.begin() + static_cast<std::ptrdiff_t>(n - h));
    std::copy(rs.end() - static_cast<std::ptrdiff_t>(h), rs.end(),
              o.out.end() - static_cast<std::ptrdiff_t>(h));
    return o;
}

// Runs one operation through the whole length-in/length-out protocol against the model.
template <typename Call>
void CheckProtocol(const Outcome& expected, Call call) {
    std::uint32_t length = 0xDEADBEEF;
    const Result query = call(nullptr, &length);
    FUZZ_CHECK(query == expected.rc);
    if (expected.rc != OK) {
        std::array<std::uint8_t, 1024> roomy{};
        length = static_cast<std::uint32_t>(roomy.size());
        FUZZ_CHECK(call(roomy.data(), &length) == expected.rc);
        return;
    }
    const auto size = static_cast<std::uint32_t>(expected.out.size());
    FUZZ_CHECK(length == size);

    constexpr std::uint8_t kCanary = 0xA5;
    std::vector<std::uint8_t> buffer(size + 1, kCanary);
    if (size > 0) {
        length = size - 1;
        FUZZ_CHECK(call(buffer.data(), &length) == ERR_BUFFER_TOO_SMALL);
        FUZZ_CHECK(length == size);
        FUZZ_CHECK(
            std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == kCanary; }));
    }
    length = size;
    FUZZ_CHECK(call(buffer.data(), &length) == OK);
    FUZZ_CHECK(length == size);
    FUZZ_CHECK(std::equal(expected.out.begin(), expected.out.end(), buffer.begin()));
    FUZZ_CHECK(buffer[size] == kCanary);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 0xFFFF) {
        return 0;
    }
    const std::uint32_t n = data[0];
    // The signature in a buffer of its own size, so that a read past its end is seen.
    const std::vector<std::uint8_t> sig(data + 1, data + size);
    const auto sigLength = static_cast<std::uint32_t>(sig.size());

    const Outcome decoded = ModelDecode(sig);
    CheckProtocol(decoded, [&](std::uint8_t* out, std::uint32_t* len) {
        return DerDecodeEcdsaSignature(sig.data(), sigLength, out, len);
    });

    Outcome forCurve = decoded;
    if (decoded.rc == OK) {
        forCurve = ModelPad(n, decoded.out);
    }
    CheckProtocol(forCurve, [&](std::uint8_t* out, std::uint32_t* len) {
        return DerDecodeEcdsaSignatureForCurve(sig.data(), sigLength, n, out, len);
    });

    if (!sig.empty()) {
        CheckProtocol(ModelPad(n, sig), [&](std::uint8_t* out, std::uint32_t* len) {
            return DerPadSignature(n, sig.data(), sigLength, out, len);
        });
    }
    FUZZ_CHECK(DerDecodeEcdsaSignature(sig.data(), sigLength, nullptr, nullptr) == ERR_INVALID_ARG);
    return 0;
}
