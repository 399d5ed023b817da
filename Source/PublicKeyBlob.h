// PublicKeyBlob: the 2828-byte public-key record shared with the token library's
// PublicKeyExport. Numbers are unsigned big-endian byte strings written from the first byte
// of their area; the rest of the area is zero. The layout from offset 8 on depends on
// u4Algorithm.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pellox {

struct RsaPublicKeyArea {
    std::uint32_t u4ExponentLength;            // offset 8
    std::array<std::uint8_t, 512> u1Exponent;  // offset 12
    std::array<std::uint8_t, 512> u1Modulus;   // offset 524
    std::array<std::uint8_t, 1792> u1Unused;   // offset 1036
};

struct Sm2PublicKeyArea {
    std::array<std::uint8_t, 32> u1X;         // offset 8
    std::array<std::uint8_t, 32> u1Y;         // offset 40
    std::array<std::uint8_t, 2756> u1Unused;  // offset 72
};

struct CurvePublicKeyArea {
    std::array<std::uint8_t, 256> u1X;        // offset 8
    std::array<std::uint8_t, 256> u1Y;        // offset 264
    std::array<std::uint8_t, 2308> u1Unused;  // offset 520
};

struct PublicKeyBlob {
    std::uint32_t u4Algorithm;  // key code: ALG_RSA, ALG_SM2 or a named-curve code
    // RSA: modulus bytes; SM2: 32; named curve: its field element length, the width of each
    // coordinate (CurveGetFieldLength: 28 for secp224k1, whose order takes 29 bytes)
    std::uint32_t u4KeyLength;
    union {
        RsaPublicKeyArea rsa;
        Sm2PublicKeyArea sm2;
        CurvePublicKeyArea curve;
    };
};

static_assert(sizeof(PublicKeyBlob) == 2828);
static_assert(offsetof(PublicKeyBlob, rsa) == 8);
static_assert(offsetof(PublicKeyBlob, rsa) + offsetof(RsaPublicKeyArea, u1Exponent) == 12);
static_assert(offsetof(PublicKeyBlob, rsa) + offsetof(RsaPublicKeyArea, u1Modulus) == 524);
static_assert(offsetof(PublicKeyBlob, sm2) + offsetof(Sm2PublicKeyArea, u1Y) == 40);
static_assert(offsetof(PublicKeyBlob, curve) + offsetof(CurvePublicKeyArea, u1Y) == 264);
static_assert(offsetof(PublicKeyBlob, curve) + offsetof(CurvePublicKeyArea, u1Unused) == 520);

}  // namespace pellox
