#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/sha256.h"

namespace keyassist {
namespace {

std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// FIPS 180-4's examples and the usual long message; pieces fed in uneven sizes, so block
// boundaries fall inside an Update.
TEST(Sha256, GivesThePublishedDigests) {
    struct Case {
        std::string message;
        const char* digest;
    };
    const std::vector<Case> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {std::string(64, 'x'),  // exactly one block: the padding takes a block of its own
         "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.size());
        EXPECT_EQ(LowerHex(Sha256Of(Bytes(c.message))), c.digest);
        Sha256 pieces;
        for (std::size_t at = 0, step = 1; at < c.message.size();
             at += step, step = step * 3 % 97 + 1) {
            pieces.Update(Bytes(c.message.substr(at, step)));
        }
        EXPECT_EQ(LowerHex(pieces.Finish()), c.digest);
    }
}

// RFC 4231's test cases 1, 2 and 6 (a key longer than a block is hashed first).
TEST(HmacSha256, GivesThePublishedMacs) {
    struct Case {
        std::string key;
        std::string message;
        const char* mac;
    };
    const std::vector<Case> cases = {
        {std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(LowerHex(HmacSha256(Bytes(c.key), Bytes(c.message))), c.mac);
    }
}

}  // namespace
}  // namespace keyassist
