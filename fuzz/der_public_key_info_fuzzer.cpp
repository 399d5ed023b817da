// Fuzz target: DerReadPublicKeyInfo and DerReadPublicKeyValue over a decoded tree. The input
// is decoded with BerDecode; every SEQUENCE of the tree is read as a SubjectPublicKeyInfo and
// every BIT STRING as a subjectPublicKey under each kind of key code. Each result and each of
// the 2828 bytes of the record agree with the model; a refusal leaves the record untouched
// or all zero, as the step that refused it says.
#include <array>
#include <cstddef>
#include <cstdint>

#include "Source/VxBer.h"
#include "Source/VxDer.h"
#include "common/result.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/public_key_check.h"

namespace {

using namespace pellox;

constexpr std::array<std::uint32_t, 9> kKeyCodes = {
    ALG_RSA,          ALG_SM2,  ALG_EC_P256, ALG_EC_P521,     ALG_EC_SECP224K1,
    ALG_EC_SECP192K1, ALG_NONE, ALG_EC,      ALG_SM2_ENCRYPT,
};

void Visit(const BerNode* node, int& budget) {
    if (budget-- <= 0) {
        return;
    }
    if (node->u2Tag == 0x30) {
        fuzzmodel::CheckPublicKeyInfo(node);
    } else if (node->u2Tag == 0x03) {
        for (std::uint32_t code : kKeyCodes) {
            fuzzmodel::CheckPublicKeyValue(node, code);
        }
    } else if (budget % 8 == 0) {
        // Any other node is refused as either element.
        fuzzmodel::CheckPublicKeyInfo(node);
        fuzzmodel::CheckPublicKeyValue(node, ALG_RSA);
    }
    for (const BerNode* c = node->pFirstChild; c != nullptr; c = c->pNext) {
        Visit(c, budget);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 0xFFFFFFFFu) {
        return 0;
    }
    BerNode* root = nullptr;
    if (BerDecode(data, static_cast<std::uint32_t>(size), &root) != OK) {
        return 0;
    }
    int budget = 256;
    Visit(root, budget);
    BerFreeNode(root);
    return 0;
}
