// SHA-256 (FIPS 180-4) and HMAC-SHA-256 (RFC 2104), for the bundle: the token library's digest
// and the keyed hash that stands for a redacted serial. Small and unhurried: never used where
// speed matters, and nothing here is secret beyond the moment.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace keyassist {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
  public:
    Sha256();
    void Update(std::span<const std::uint8_t> bytes);
    Sha256Digest Finish();

  private:
    void Block(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_{};
    std::array<std::uint8_t, 64> pending_{};
    std::size_t held_ = 0;
    std::uint64_t length_ = 0;  // bytes taken so far
};

Sha256Digest Sha256Of(std::span<const std::uint8_t> bytes);
Sha256Digest HmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);

// LowerHex: the bytes as lower-case hex (digests are written so).
std::string LowerHex(std::span<const std::uint8_t> bytes);

}  // namespace keyassist
