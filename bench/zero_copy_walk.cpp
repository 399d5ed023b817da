/*
 * Finds the serial number and public key by descending through nested DER elements. Each level
 * gets its own Cursor over the content its parent's Take returned, so an inner length cannot reach
 * past the enclosing element. Elements must be taken in encoded order, since a Cursor only moves
 * forward. The spans in out point into der, which must outlive them.
 */
#include "bench/zero_copy_walk.h"

#include <algorithm>
#include <array>

namespace pellox::bench {

namespace {

// A view of DER bytes that takes one element at a time, each within what is left.
class Cursor {
  public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool Empty() const { return bytes_.empty(); }

    // Takes the next element, which must carry the one-byte tag, and gives its content.
    bool Take(std::uint8_t tag, std::span<const std::uint8_t>& content) {
        if (bytes_.size() < 2 || bytes_[0] != tag) {
            return false;
        }
        std::size_t length = bytes_[1];
        std::size_t header = 2;
        // Long form: the low seven bits count the length bytes that follow, big-endian. 82 01 0A
        // gives n = 2, length = 266 and header = 4.
        if (length > 0x80) {
            const std::size_t n = length - 0x80;
            if (n > 4 || bytes_.size() < 2 + n) {
                return false;
            }
            length = 0;
            for (std::size_t i = 0; i < n; ++i) {
                length = (length << 8) | bytes_[2 + i];
            }
            header += n;
        } else if (length == 0x80) {
            return false;  // indefinite length: not DER
        }
        // Subtracting cannot wrap, because the checks above ensure header is at most the size;
        // header + length could wrap where size_t has 32 bits.
        if (length > bytes_.size() - header) {
            return false;
        }
        content = bytes_.subspan(header, length);
        bytes_ = bytes_.subspan(header + length);
        return true;
    }

    bool Skip(std::uint8_t tag) {
        std::span<const std::uint8_t> ignored;
        return Take(tag, ignored);
    }

    // Takes the element if it carries the tag; answers false only for a malformed one.
    bool SkipOptional(std::uint8_t tag) { return bytes_.empty() || bytes_[0] != tag || Skip(tag); }

  private:
    std::span<const std::uint8_t> bytes_;
};

// 1.2.840.113549.1.1.1
constexpr std::array<std::uint8_t, 9> kRsaEncryption = {0x2A, 0x86, 0x48, 0x86, 0xF7,
                                                        0x0D, 0x01, 0x01, 0x01};

// A DER INTEGER is signed, so a positive value with its top bit set carries a zero byte in front:
// 00 C3 becomes C3.
std::span<const std::uint8_t> WithoutLeadingZero(std::span<const std::uint8_t> n) {
    return !n.empty() && n[0] == 0 ? n.subspan(1) : n;
}

}  // namespace

bool WalkCertificate(std::span<const std::uint8_t> der, WalkedCertificate& out) {
    Cursor top(der);
    std::span<const std::uint8_t> certificate, tbs, spki, algorithm, oid, key;
    if (!top.Take(0x30, certificate) || !top.Empty()) {
        return false;
    }
    Cursor c(certificate);
    if (!c.Take(0x30, tbs) || !c.Skip(0x30) || !c.Skip(0x03)) {
        return false;
    }
    Cursor t(tbs);
    // The optional [0] version comes first, then the serial; the four skipped sequences are
    // signature algorithm, issuer, validity and subject.
    if (!t.SkipOptional(0xA0) || !t.Take(0x02, out.serial) || !t.Skip(0x30) || !t.Skip(0x30) ||
        !t.Skip(0x30) || !t.Skip(0x30) || !t.Take(0x30, spki)) {
        return false;
    }
    Cursor s(spki);
    // The first content byte of a BIT STRING counts its unused bits; a key fills whole bytes, so
    // it must be 0.
    if (!s.Take(0x30, algorithm) || !s.Take(0x03, key) || key.empty() || key[0] != 0) {
        return false;
    }
    Cursor a(algorithm);
    if (!a.Take(0x06, oid)) {
        return false;
    }
    out.algorithm = oid;
    key = key.subspan(1);
    if (std::ranges::equal(oid, kRsaEncryption)) {
        Cursor k(key);
        std::span<const std::uint8_t> rsa;
        if (!k.Take(0x30, rsa)) {
            return false;
        }
        Cursor r(rsa);
        if (!r.Take(0x02, out.modulus) || !r.Take(0x02, out.exponent)) {
            return false;
        }
        out.modulus = WithoutLeadingZero(out.modulus);
        out.exponent = WithoutLeadingZero(out.exponent);
        out.point = {};
    } else {
        // The fields of the other key kind are emptied, so a reused out keeps no stale spans.
        out.point = key;
        out.modulus = out.exponent = {};
    }
    return true;
}

}  // namespace pellox::bench
