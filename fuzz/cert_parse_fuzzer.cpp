// Fuzz target: CertParse followed by CertReadSerialNumber. For an accepted certificate the
// recorded fields lie where an independent model of the tree finds their headers in the
// input, with their sizes as written and the expected tags; the serial number read back from
// its element is the INTEGER's content in the input; the subject public key agrees with the
// public key model; asking for the extensions changes nothing else. CertParse never accepts
// what BerDecode refuses: it gives BerDecode's code. CertReadSerialNumber is also run on the
// raw input against the tree model.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Source/VxBer.h"
#include "Source/VxP7.h"
#include "common/result.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/public_key_check.h"

namespace {

using namespace pellox;
using fuzzmodel::Bytes;

// CertReadSerialNumber over an element, through the whole length-in/length-out protocol.
// expected is null when the element must be refused.
void CheckSerialRead(Bytes element, const Bytes* expected) {
    const auto length = static_cast<std::uint32_t>(element.size());
    std::uint32_t count = 0xDEADBEEF;
    const Result query = CertReadSerialNumber(element.data(), length, nullptr, &count);
    if (expected == nullptr) {
        FUZZ_CHECK(query == ERR_BAD_DATA);
        return;
    }
    FUZZ_CHECK(query == OK);
    FUZZ_CHECK(count == expected->size());
    std::vector<std::uint8_t> out(expected->size() + 1, 0xA5);
    count = static_cast<std::uint32_t>(expected->size() - 1);
    FUZZ_CHECK(CertReadSerialNumber(element.data(), length, out.data(), &count) ==
               ERR_BUFFER_TOO_SMALL);
    FUZZ_CHECK(count == expected->size());
    FUZZ_CHECK(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0xA5; }));
    count = static_cast<std::uint32_t>(expected->size());
    FUZZ_CHECK(CertReadSerialNumber(element.data(), length, out.data(), &count) == OK);
    FUZZ_CHECK(count == expected->size());
    FUZZ_CHECK(std::equal(expected->begin(), expected->end(), out.begin()));
    FUZZ_CHECK(out[expected->size()] == 0xA5);
}

// The raw input read as a serialNumber element.
void CheckRawSerial(Bytes input) {
    const auto model = fuzzmodel::Decode(input);
    if (model && model->u2Tag == 0x02 && model->u4Length >= 1) {
        const Bytes content = input.subspan(model->contentOffset, model->u4Length);
        CheckSerialRead(input, &content);
    } else {
        CheckSerialRead(input, nullptr);
    }
}

struct Field {
    const std::uint8_t* pb;
    std::uint32_t u4Length;
};

void CheckAccepted(Bytes input, const CertInfo& info) {
    const auto model = fuzzmodel::Decode(input);
    FUZZ_CHECK(model.has_value());
    FUZZ_CHECK(model->u2Tag == 0x30 && model->children.size() >= 3);
    const fuzzmodel::Node& tbs = model->children[0];
    FUZZ_CHECK(tbs.u2Tag == 0x30 && model->children[1].u2Tag == 0x30);
    FUZZ_CHECK(model->children[2].u2Tag == 0x03);
    FUZZ_CHECK(tbs.children.size() >= 7);
    const std::uint16_t tags[7] = {0xA0, 0x02, 0x30, 0x30, 0x30, 0x30, 0x30};
    for (std::size_t i = 0; i < 7; ++i) {
        FUZZ_CHECK(tbs.children[i].u2Tag == tags[i]);
    }

    // Where each element of the TBSCertificate lies in the input, as the model read it there:
    // its header's offset and its size as written.
    std::vector<Field> at;
    for (const fuzzmodel::Node& child : tbs.children) {
        const std::uint32_t elementSize = child.u1EncodedHeaderLength + child.u4Length;
        FUZZ_CHECK(child.offset + elementSize <= input.size());
        at.push_back({input.data() + child.offset, elementSize});
    }
    FUZZ_CHECK(info.pbSerialNumber == at[1].pb && info.u4SerialNumberLength == at[1].u4Length);
    FUZZ_CHECK(info.pbIssuer == at[3].pb && info.u4IssuerLength == at[3].u4Length);
    FUZZ_CHECK(info.pbValidity == at[4].pb && info.u4ValidityLength == at[4].u4Length);
    FUZZ_CHECK(info.pbSubject == at[5].pb && info.u4SubjectLength == at[5].u4Length);
    if (tbs.children.size() > 7 && tbs.children[7].u2Tag == 0xA3) {
        FUZZ_CHECK(info.pbExtensions == at[7].pb && info.u4ExtensionsLength == at[7].u4Length);
    } else {
        FUZZ_CHECK(info.pbExtensions == nullptr && info.u4ExtensionsLength == 0);
    }
    FUZZ_CHECK(*info.pbIssuer == 0x30 && *info.pbValidity == 0x30 && *info.pbSubject == 0x30);
    FUZZ_CHECK(info.pbExtensions == nullptr || *info.pbExtensions == 0xA3);

    // The serial element read back is the INTEGER's content bytes of the input, whatever
    // length forms the certificate uses.
    const fuzzmodel::Node& serial = tbs.children[1];
    const Bytes element(info.pbSerialNumber, info.u4SerialNumberLength);
    const Bytes content = input.subspan(serial.contentOffset, serial.u4Length);
    CheckSerialRead(element, serial.u4Length >= 1 ? &content : nullptr);

    // The subject public key, against the model over the library's own tree.
    BerNode* root = nullptr;
    FUZZ_CHECK(BerDecode(input.data(), static_cast<std::uint32_t>(input.size()), &root) == OK);
    const BerNode* spki = root->pFirstChild->pFirstChild;
    for (int i = 0; i < 6; ++i) {
        spki = spki->pNext;
    }
    FUZZ_CHECK(fuzzmodel::CheckPublicKeyInfo(spki, &info.PublicKey, OK) == OK);
    BerFreeNode(root);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 0xFFFFFFFFu) {
        return 0;
    }
    const Bytes input(data, size);
    const auto length = static_cast<std::uint32_t>(size);

    CertInfo info;
    std::memset(&info, 0, sizeof info);
    info.bWantExtensions = 1;
    const Result rc = CertParse(data, length, &info);

    static const std::uint8_t untouched = 0;
    CertInfo plain;
    std::memset(&plain, 0, sizeof plain);
    plain.pbExtensions = &untouched;
    plain.u4ExtensionsLength = 0xDEADBEEF;
    FUZZ_CHECK(CertParse(data, length, &plain) == rc);

    // The parts CertParse checks without building them follow the same rules as the rest.
    BerNode* tree = nullptr;
    const Result decoded = BerDecode(data, length, &tree);
    BerFreeNode(tree);
    if (decoded != OK) {
        FUZZ_CHECK(rc == decoded);
    }

    CheckRawSerial(input);
    if (rc != OK) {
        // ERR_INVALID_ARG comes from an ECDSA signature SEQUENCE with nothing in it.
        FUZZ_CHECK(rc == ERR_BAD_DATA || rc == ERR_BUFFER_TOO_SMALL || rc == ERR_INVALID_ARG);
        return 0;
    }
    FUZZ_CHECK(plain.pbExtensions == &untouched && plain.u4ExtensionsLength == 0xDEADBEEF);
    plain.bWantExtensions = 1;
    plain.pbExtensions = info.pbExtensions;
    plain.u4ExtensionsLength = info.u4ExtensionsLength;
    FUZZ_CHECK(std::memcmp(&plain, &info, sizeof info) == 0);
    CheckAccepted(input, info);
    return 0;
}
