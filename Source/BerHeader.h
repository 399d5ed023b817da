// The one reader of BER/DER element headers, and the one count of shortest-form length
// bytes. The tree decoder (VxBer) and the standalone header reader (VxDer) differ only in how
// they read a length byte, so the form is a parameter. Not part of the modules' public
// interface.
#pragma once

#include <cstdint>
#include <span>

#include "Source/ByteReader.h"
#include "common/result.h"

namespace pellox {

// How a header's length byte L is read.
enum class HeaderForm : std::uint8_t {
    // The tree decoder: L 0x00..0x80 is the length itself (0x80 is 128); 0x81..0x83 announce
    // 1..3 length bytes; 0x84..0xFF are refused.
    kTree,
    // DerReadHeader: L 0x00..0x80 is L & 0x7F (0x80 is 0); 0x81..0x84 announce 1..4 length
    // bytes; 0x85..0xFF are refused.
    kDer,
};

// Most length bytes that follow a long-form length byte.
constexpr std::uint32_t MaxLengthBytes(HeaderForm form) {
    return form == HeaderForm::kTree ? 3 : 4;
}

// Number of bytes (1 to 5) of the shortest-form DER length of `length`.
constexpr std::uint32_t BerLengthBytes(std::uint32_t length) {
    return 1u + (length >= 0x80u) + (length >= 0x100u) + (length >= 0x10000u) +
           (length >= 0x1000000u);
}

// The shortest-form header length of an element with this tag and content length: what a
// BerNode records as u1HeaderLength, whatever form the input used.
constexpr std::uint8_t ShortestHeaderLength(std::uint16_t tag, std::uint32_t length) {
    return static_cast<std::uint8_t>(1u + (tag > 0xFF) + BerLengthBytes(length));
}
static_assert(ShortestHeaderLength(0x04, 128) == 3 && ShortestHeaderLength(0x1F21, 1) == 3 &&
              ShortestHeaderLength(0x30, 0x1000000) == 6);

// One element's header as read from the input.
struct BerHeader {
    std::uint16_t tag = 0;                // as BerNode::u2Tag
    bool constructed = false;             // bit 0x20 of the first identifier byte
    std::uint8_t shortestHeaderLength{};  // ShortestHeaderLength(tag, length)
    std::uint32_t length = 0;             // content length
    std::uint32_t headerLength = 0;       // identifier + length bytes as present
};

// The headers the common path of VisitBerHeader leaves: a two-byte identifier, a header cut
// off after its identifier, a refused length byte. Gives the header, or one with
// headerLength 0 when refused.
template <HeaderForm form>
[[gnu::noinline]] BerHeader ReadLongBerHeader(std::span<const std::uint8_t> bytes) {
    ByteReader r(bytes);
    BerHeader h;
    std::uint8_t lengthByte = 0;
    if (!ReadIdentifier(r, h.tag, h.constructed) || !r.ReadU8(lengthByte)) {
        return BerHeader{};
    }
    if (lengthByte <= 0x80) {
        h.length = form == HeaderForm::kTree ? lengthByte : (lengthByte & 0x7Fu);
    } else if (lengthByte <= 0x80 + MaxLengthBytes(form)) {
        if (!r.ReadBigEndian(lengthByte - 0x80u, h.length)) {
            return BerHeader{};
        }
    } else {
        return BerHeader{};
    }
    if (h.length > r.Remaining()) {
        return BerHeader{};
    }
    h.headerLength = static_cast<std::uint32_t>(bytes.size() - r.Remaining());
    h.shortestHeaderLength = ShortestHeaderLength(h.tag, h.length);
    return h;
}

// VisitBerHeader reads the header at the start of `bytes` in the given form and hands it to
// `use`, giving what `use` gives; ERR_BAD_DATA, without calling `use`, for a refused length
// byte or a header or content that does not fit in `bytes` (header bytes are read only within
// `bytes`). Each way of reading calls `use` on its own, so a caller that has `use` inlined
// gets a copy of it for the common header, where the header's lengths are constants.
template <HeaderForm form, typename Use>
PELLOX_ALWAYS_INLINE Result VisitBerHeader(std::span<const std::uint8_t> bytes, Use&& use) {
    ByteReader r(bytes);
    std::uint8_t identifier = 0;
    std::uint8_t lengthByte = 0;
    if (r.ReadU8(identifier) && (identifier & 0x1F) != 0x1F && r.ReadU8(lengthByte)) {
        // Most headers: a one-byte identifier and a length below 0x80, the shortest form.
        if (lengthByte < 0x80) [[likely]] {
            if (lengthByte > r.Remaining()) {
                return ERR_BAD_DATA;
            }
            BerHeader h;
            h.tag = identifier;
            h.constructed = (identifier & 0x20) != 0;
            h.length = lengthByte;
            h.headerLength = 2;
            h.shortestHeaderLength = 2;
            return use(h);
        }
        // Then the length byte 0x80, or a long form the form reads.
        if (lengthByte <= 0x80 + MaxLengthBytes(form)) {
            const std::size_t n = lengthByte - 0x80u;
            std::uint32_t length = form == HeaderForm::kTree ? 0x80u : 0u;
            if ((n > 0 && !r.ReadBigEndian(n, length)) || length > r.Remaining()) {
                return ERR_BAD_DATA;
            }
            BerHeader h;
            h.tag = identifier;
            h.constructed = (identifier & 0x20) != 0;
            h.length = length;
            h.headerLength = static_cast<std::uint32_t>(2 + n);
            h.shortestHeaderLength = static_cast<std::uint8_t>(1 + BerLengthBytes(length));
            return use(h);
        }
    }
    // A two-byte identifier, a header cut off after its identifier, or a refused length byte.
    const BerHeader h = ReadLongBerHeader<form>(bytes);
    if (h.headerLength == 0) {
        return ERR_BAD_DATA;
    }
    return use(h);
}

// ReadBerHeader reads the header at the start of `bytes` into `out`, as VisitBerHeader reads
// it; `out` is written on success only.
template <HeaderForm form>
PELLOX_ALWAYS_INLINE Result ReadBerHeader(std::span<const std::uint8_t> bytes, BerHeader& out) {
    return VisitBerHeader<form>(bytes, [&out](const BerHeader& h) {
        out = h;
        return OK;
    });
}

}  // namespace pellox
