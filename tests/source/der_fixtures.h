// Helpers of the certificate decoding tests: hex fixtures, a small DER builder, exact-size
// heap copies (so that AddressSanitizer sees any read past the input), a diagnostic sink
// that records what the decoders report, and the certificate files of tests/data/certs.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Source/VxBer.h"
#include "common/alloc.h"
#include "common/diag.h"
#include "common/result.h"

namespace pellox::test {

using Bytes = std::vector<std::uint8_t>;

// "30 03 02 01 05" or "300302 0105": hex digits, whitespace ignored.
inline Bytes H(const std::string& hex) {
    Bytes out;
    int high = -1;
    for (const char c : hex) {
        int v = -1;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        } else {
            continue;
        }
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    EXPECT_LT(high, 0) << "odd number of hex digits in " << hex;
    return out;
}

inline std::string Hex(const std::uint8_t* p, std::size_t n) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}
inline std::string Hex(const Bytes& b) {
    return Hex(b.data(), b.size());
}

inline Bytes Repeat(std::uint8_t value, std::size_t n) {
    return Bytes(n, value);
}

// Concatenation.
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// One DER element: tag byte(s), shortest-form length, content.
inline Bytes Tlv(std::uint16_t tag, const Bytes& content) {
    Bytes out;
    if (tag > 0xFF) {
        out.push_back(static_cast<std::uint8_t>(tag >> 8));
    }
    out.push_back(static_cast<std::uint8_t>(tag));
    std::uint8_t length[5] = {};
    const std::uint32_t n = BerEncodeLength(static_cast<std::uint32_t>(content.size()),
                                            std::span<std::uint8_t>(length));
    out.insert(out.end(), length, length + n);
    out.insert(out.end(), content.begin(), content.end());
    return out;
}
inline Bytes Seq(std::initializer_list<Bytes> parts) {
    return Tlv(0x30, Cat(parts));
}

// Where the element starting at `at` lies: its header length and content length. For DER
// with one-byte tags (the certificates OpenSSL makes); a test fails on anything else.
struct TlvAt {
    std::size_t headerLength = 0;
    std::size_t contentLength = 0;
    std::size_t size() const { return headerLength + contentLength; }
};
inline TlvAt ReadTlv(const Bytes& der, std::size_t at) {
    TlvAt t;
    if (at + 2 > der.size() || (der[at] & 0x1F) == 0x1F || der[at + 1] == 0x80) {
        ADD_FAILURE() << "not a DER element at " << at;
        return t;
    }
    const std::uint8_t first = der[at + 1];
    const std::size_t lengthBytes = first < 0x80 ? 0 : first - 0x80u;
    t.headerLength = 2 + lengthBytes;
    t.contentLength = first < 0x80 ? first : 0;
    for (std::size_t i = 0; i < lengthBytes && at + 2 + i < der.size(); ++i) {
        t.contentLength = (t.contentLength << 8) | der[at + 2 + i];
    }
    if (at + t.size() > der.size()) {
        ADD_FAILURE() << "element at " << at << " runs past the bytes";
        t.contentLength = 0;
    }
    return t;
}

// The element `der` with `extra` added at the end of the content of the constructed element
// that `path` leads to (child indices, from der's own element down); every element on the
// way gets its length written again, in the shortest form.
inline Bytes AppendInside(const Bytes& der, const std::vector<std::size_t>& path,
                          const Bytes& extra, std::size_t depth = 0) {
    const TlvAt outer = ReadTlv(der, 0);
    const auto contentAt = der.begin() + static_cast<std::ptrdiff_t>(outer.headerLength);
    Bytes content(contentAt, contentAt + static_cast<std::ptrdiff_t>(outer.contentLength));
    if (depth == path.size()) {
        content.insert(content.end(), extra.begin(), extra.end());
    } else {
        std::size_t at = 0;
        for (std::size_t i = 0; i < path[depth]; ++i) {
            at += ReadTlv(content, at).size();
        }
        const TlvAt child = ReadTlv(content, at);
        const auto childAt = content.begin() + static_cast<std::ptrdiff_t>(at);
        const Bytes changed =
            AppendInside(Bytes(childAt, childAt + static_cast<std::ptrdiff_t>(child.size())), path,
                         extra, depth + 1);
        content.erase(childAt, childAt + static_cast<std::ptrdiff_t>(child.size()));
        content.insert(content.begin() + static_cast<std::ptrdiff_t>(at), changed.begin(),
                       changed.end());
    }
    return Tlv(der[0], content);
}

// A heap copy of exactly the bytes, nothing after them.
class ExactBuffer {
  public:
    explicit ExactBuffer(const std::uint8_t* p, std::size_t n)
        : size_(n), data_(new std::uint8_t[n == 0 ? 1 : n]) {
        if (n != 0) {
            std::memcpy(data_.get(), p, n);
        }
    }
    explicit ExactBuffer(const Bytes& b) : ExactBuffer(b.data(), b.size()) {}
    const std::uint8_t* data() const { return data_.get(); }
    std::uint32_t size() const { return static_cast<std::uint32_t>(size_); }

  private:
    std::size_t size_;
    std::unique_ptr<std::uint8_t[]> data_;
};

// Calls check(changed, i) for each single-byte change of `bytes`: every byte i in turn XORed
// with 0xFF, 0x80 and 0x01, the changed bytes in an exact-size buffer. Stops at the first
// fatal failure.
template <typename Check>
void ForEachSingleByteChange(const Bytes& bytes, Check&& check) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        for (const std::uint8_t flip :
             {std::uint8_t{0xFF}, std::uint8_t{0x80}, std::uint8_t{0x01}}) {
            Bytes changed = bytes;
            changed[i] ^= flip;
            const ExactBuffer in(changed);
            check(in, i);
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
        }
    }
}

// Owns a decoded tree for the length of a test.
struct TreeHolder {
    BerNode* root = nullptr;
    TreeHolder() = default;
    TreeHolder(const TreeHolder&) = delete;
    TreeHolder& operator=(const TreeHolder&) = delete;
    ~TreeHolder() { BerFreeNode(root); }
};

// A decoded tree of some DER bytes, released at the end of the test.
class Tree {
  public:
    explicit Tree(const Bytes& der) {
        result_ = BerDecode(der.data(), static_cast<std::uint32_t>(der.size()), &root_);
        EXPECT_EQ(result_, OK) << "fixture does not decode: " << Hex(der);
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    ~Tree() { BerFreeNode(root_); }
    BerNode* root() const { return root_; }

  private:
    BerNode* root_ = nullptr;
    Result result_ = OK;
};

// Content bytes of an OBJECT IDENTIFIER given as dotted text ("1.2.840.113549.1.1.11").
inline Bytes OidContent(const std::string& dotted) {
    std::vector<std::uint64_t> arcs;
    std::uint64_t value = 0;
    for (const char c : dotted + ".") {
        if (c == '.') {
            arcs.push_back(value);
            value = 0;
        } else {
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
        }
    }
    Bytes out;
    if (arcs.size() < 2) {
        ADD_FAILURE() << "not an object identifier: " << dotted;
        return out;
    }
    arcs[1] += arcs[0] * 40;
    for (std::size_t i = 1; i < arcs.size(); ++i) {
        Bytes groups;
        std::uint64_t v = arcs[i];
        do {
            groups.insert(groups.begin(), static_cast<std::uint8_t>((v & 0x7F) | 0x80));
            v >>= 7;
        } while (v != 0);
        groups.back() &= 0x7F;
        out.insert(out.end(), groups.begin(), groups.end());
    }
    return out;
}
inline Bytes Oid(const std::string& dotted) {
    return Tlv(0x06, OidContent(dotted));
}

// The message every failing step reports: "u4Result = %08X" with its code.
inline std::string ResultMessage(Result code) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "u4Result = %08X", static_cast<unsigned>(code));
    return text.data();
}

// Records every diagnostic while installed; restores the previous hook on destruction.
class RecordingSink {
  public:
    struct Report {
        std::uint32_t level;
        std::string module;
        std::uint32_t line;
        std::string message;
    };

    RecordingSink() : previous_(DiagHook) { DiagHook = &sink_.base; }
    RecordingSink(const RecordingSink&) = delete;
    RecordingSink& operator=(const RecordingSink&) = delete;
    ~RecordingSink() { DiagHook = previous_; }

    const std::vector<Report>& reports() const { return reports_; }
    void clear() { reports_.clear(); }

    // Every report is level 2, from `module`, on a real line, saying "u4Result = <code>".
    void ExpectAllFrom(const std::string& module, Result code) const {
        ASSERT_FALSE(reports_.empty()) << "no diagnostic reported";
        const std::string expected = ResultMessage(code);
        for (const Report& r : reports_) {
            EXPECT_EQ(r.level, 2u);
            EXPECT_EQ(r.module, module);
            EXPECT_NE(r.line, 0u);
            EXPECT_EQ(r.message, expected);
        }
    }
    bool AnyFrom(const std::string& module) const {
        for (const Report& r : reports_) {
            if (r.module == module) {
                return true;
            }
        }
        return false;
    }

  private:
    struct Sink {
        DiagSink base;
        RecordingSink* owner;
    };
    static std::uint32_t Record(DiagSink* self, std::uint32_t level, const char* module,
                                std::uint32_t line, const char* message) {
        RecordingSink* owner = reinterpret_cast<Sink*>(self)->owner;
        owner->reports_.push_back(
            {level, module != nullptr ? module : "", line, message != nullptr ? message : ""});
        return 0;
    }
    static constexpr DiagSinkOps kOps{nullptr, &RecordingSink::Record};

    Sink sink_{{&kOps}, this};
    DiagSink* previous_;
    std::vector<Report> reports_;
};

// Turns allocation failure off again however a test ends.
struct AllocFailureOff {
    AllocFailureOff() { AllocFailAfter(-1); }
    ~AllocFailureOff() { AllocFailAfter(-1); }
    AllocFailureOff(const AllocFailureOff&) = delete;
    AllocFailureOff& operator=(const AllocFailureOff&) = delete;
};

inline std::string CertPath(const std::string& name) {
    return std::string(PELLOX_TEST_DATA_DIR) + "/certs/" + name;
}

// The bytes of tests/data/certs/<name>; fails the test when the file cannot be read.
inline Bytes LoadCert(const std::string& name) {
    Bytes out;
    std::FILE* f = std::fopen(CertPath(name).c_str(), "rb");
    EXPECT_NE(f, nullptr) << "cannot open " << CertPath(name);
    if (f == nullptr) {
        return out;
    }
    std::array<std::uint8_t, 4096> buf{};
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) != 0) {
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
    }
    std::fclose(f);
    return out;
}

inline std::string Name(Result r) {
    const char* name = ResultName(r);
    if (name != nullptr) {
        return name;
    }
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%08X", static_cast<unsigned>(r));
    return text.data();
}

}  // namespace pellox::test
