// The floor of the certificate benchmark: a zero-copy, bounds-checked walk from a DER
// certificate to its serial number and subject public key. It allocates nothing, copies
// nothing and checks only what it needs to reach those fields within the bytes.
#pragma once

#include <cstdint>
#include <span>

namespace pellox::bench {

struct WalkedCertificate {
    std::span<const std::uint8_t> serial;     // INTEGER content, as encoded
    std::span<const std::uint8_t> algorithm;  // subject key algorithm identifier content
    std::span<const std::uint8_t> modulus;    // RSA: without the leading zero byte
    std::span<const std::uint8_t> exponent;   // RSA: likewise
    std::span<const std::uint8_t> point;      // other keys: the key bytes (04 || X || Y)
};

// WalkCertificate answers true when the certificate's outer shape holds and both fields
// were reached inside the bytes.
bool WalkCertificate(std::span<const std::uint8_t> der, WalkedCertificate& out);

}  // namespace pellox::bench
