// ByteReader: a borrowed, bounds-checked view of input bytes. Every read checks that the
// bytes are there and moves the view only when it succeeds, so a failed read leaves the
// reader where it was. The decoders take all their input apart through it: headers, lengths
// and the parts of a value; only comparisons of a whole value with a table go by its span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pellox {

// Forces a small hot function inline (the decoders' inner loops).
#if defined(__GNUC__)
#define PELLOX_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define PELLOX_ALWAYS_INLINE inline
#endif

class ByteReader {
  public:
    // Trivial, so that arrays of readers cost nothing until used; a default reader is not
    // to be read from.
    ByteReader() = default;
    constexpr explicit ByteReader(std::span<const std::uint8_t> bytes)
        : pos_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    constexpr std::size_t Remaining() const { return static_cast<std::size_t>(end_ - pos_); }
    constexpr bool Empty() const { return pos_ == end_; }
    // The bytes not read yet.
    constexpr std::span<const std::uint8_t> Rest() const {
        return std::span<const std::uint8_t>(pos_, Remaining());
    }

    constexpr bool ReadU8(std::uint8_t& out) {
        if (Empty()) {
            return false;
        }
        out = pos_[0];
        ++pos_;
        return true;
    }

    // Reads n (at most 4) bytes as a big-endian number.
    constexpr bool ReadBigEndian(std::size_t n, std::uint32_t& out) {
        if (n > 4 || n > Remaining()) {
            return false;
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < n; ++i) {
            value = (value << 8) | pos_[i];
        }
        out = value;
        pos_ += n;
        return true;
    }

    // Takes the next n bytes as a view of their own.
    constexpr bool Take(std::size_t n, std::span<const std::uint8_t>& out) {
        if (n > Remaining()) {
            return false;
        }
        out = std::span<const std::uint8_t>(pos_, n);
        pos_ += n;
        return true;
    }

    constexpr bool Skip(std::size_t n) {
        if (n > Remaining()) {
            return false;
        }
        pos_ += n;
        return true;
    }

  private:
    // The view is [pos_, end_); pos_ moves only after a bounds check.
    const std::uint8_t* pos_;
    const std::uint8_t* end_;
};

// Reads a BER identifier: one byte, or two when the low five bits of the first are all ones
// (only that one following byte belongs to the identifier, whatever its top bit). The tag is
// the byte itself or first * 256 + second; constructed is bit 0x20 of the first byte.
constexpr bool ReadIdentifier(ByteReader& reader, std::uint16_t& tag, bool& constructed) {
    ByteReader r = reader;
    std::uint8_t b0 = 0;
    if (!r.ReadU8(b0)) {
        return false;
    }
    std::uint16_t value = b0;
    if ((b0 & 0x1F) == 0x1F) {
        std::uint8_t b1 = 0;
        if (!r.ReadU8(b1)) {
            return false;
        }
        value = static_cast<std::uint16_t>((b0 << 8) | b1);
    }
    tag = value;
    constructed = (b0 & 0x20) != 0;
    reader = r;
    return true;
}

}  // namespace pellox
