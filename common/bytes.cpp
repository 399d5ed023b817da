/*
 * Memory, text and hex helpers that take explicit sizes and report failure through a Result, a 1/0
 * answer or a count. MemCopyBounded holds the main copy rules; MemCopyChecked reduces its answer
 * to 1 or 0, and CopyOut and BufferAlloc copy through that. BufferAlloc and BufferFree take their
 * memory from MemAlloc and MemFree, so the allocation failure seam reaches them too.
 */
#include "common/bytes.h"

#include <cstdio>
#include <cstring>

#include "common/alloc.h"

namespace pellox {

Result MemCopyBounded(void* dst, std::size_t cap, const void* src, std::size_t n) {
    if (n == 0) {
        return OK;
    }
    if (dst == nullptr) {
        return ERR_INVALID_ARG;
    }
    if (src == nullptr) {
        // The whole cap is cleared, not just n bytes, so cap must be the real size of dst and a
        // failed copy leaves no old content behind.
        std::memset(dst, 0, cap);
        return ERR_BAD_DATA;
    }
    if (cap < n) {
        std::memset(dst, 0, cap);
        return ERR_DEST_TOO_SMALL;
    }
    std::memmove(dst, src, n);
    return OK;
}

int MemCopyChecked(void* dst, std::size_t cap, const void* src, std::size_t n) {
    return MemCopyBounded(dst, cap, src, n) == OK ? 1 : 0;
}

int MemMoveChecked(void* dst, std::size_t cap, const void* src, std::size_t n) {
    if (n == 0) {
        return 1;
    }
    if (dst == nullptr || src == nullptr || cap < n) {
        return 0;
    }
    std::memmove(dst, src, n);
    return 1;
}

Result CopyOut(const void* src, std::uint32_t n, void* dst, std::uint32_t* pLen) {
    if (pLen == nullptr) {
        return ERR_INVALID_ARG;
    }
    if (dst == nullptr) {
        *pLen = n;
        return OK;
    }
    // With n = 20 and *pLen = 16 the caller gets the error and *pLen = 20, and can retry with a
    // buffer of that size.
    if (*pLen < n) {
        *pLen = n;
        return ERR_BUFFER_TOO_SMALL;
    }
    // *pLen still holds the caller's capacity here and serves as the bound, so it is overwritten
    // only after the copy.
    MemCopyChecked(dst, *pLen, src, n);
    *pLen = n;
    return OK;
}

void SecureFill(void* buf, std::uint8_t value, std::size_t count) {
    // A zero count must leave before the loop, whose condition reads the first byte even when
    // nothing was written.
    if (buf == nullptr || count == 0) {
        return;
    }
    // memset at full speed; the empty asm that may read the buffer keeps the compiler from
    // dropping the stores as dead, and the volatile read-back checks the first byte.
    volatile const std::uint8_t* first = static_cast<volatile const std::uint8_t*>(buf);
    do {
        std::memset(buf, value, count);
        __asm__ __volatile__("" : : "r"(buf) : "memory");
    } while (*first != value);
}

Result BufferAlloc(std::uint8_t** pp, const void* src, std::uint32_t size) {
    if (pp == nullptr) {
        return ERR_INVALID_ARG;
    }
    *pp = static_cast<std::uint8_t*>(MemAlloc(size));
    if (*pp == nullptr) {
        return ERR_NO_MEMORY;
    }
    if (src != nullptr) {
        MemCopyChecked(*pp, size, src, size);
    } else {
        SecureFill(*pp, 0, size);
    }
    return OK;
}

void BufferFree(std::uint8_t** pp) {
    if (pp == nullptr || *pp == nullptr) {
        return;
    }
    MemFree(*pp);
    *pp = nullptr;
}

int StrCopyBounded(char* dst, std::size_t cap, const char* src) {
    if (dst == nullptr || cap == 0 || src == nullptr) {
        return 0;
    }
    std::size_t n = std::strlen(src);
    // One byte is kept for the terminator: cap = 4 and "abcdef" give "abc". The comparison is safe
    // from wrapping because cap is not 0 here.
    if (n > cap - 1) {
        n = cap - 1;
    }
    std::memmove(dst, src, n);
    dst[n] = '\0';
    return 1;
}

char* StrToLowerBounded(char* s, std::size_t cap) {
    if (s == nullptr || cap == 0) {
        return s;
    }
    // The bound is tested before the character is read, so s needs no terminator within cap.
    for (std::size_t i = 0; i < cap && s[i] != '\0'; ++i) {
        if (s[i] >= 'A' && s[i] <= 'Z') {
            s[i] = static_cast<char>(s[i] - 'A' + 'a');
        }
    }
    return s;
}

int FormatTextV(char* dst, std::size_t cap, const char* fmt, std::va_list* args) {
    if (dst == nullptr || cap == 0 || fmt == nullptr || args == nullptr) {
        return 0;
    }
    // A format string from a caller is a feature of this helper; callers pass literals.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
    // This consumes *args; a caller that wants to format the same arguments again must va_copy
    // them first.
    const int n = std::vsnprintf(dst, cap, fmt, *args);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    if (n < 0) {
        dst[0] = '\0';
        return 0;
    }
    // vsnprintf returns the length of the whole text without its terminator, so n == cap already
    // means a cut: 8 characters into cap = 8 keep only 7.
    return static_cast<std::size_t>(n) < cap ? 1 : 0;
}

int FormatText(char* dst, std::size_t cap, const char* fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    const int ok = FormatTextV(dst, cap, fmt, &args);
    va_end(args);
    return ok;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

int HexDigitValue(char c) {
    const int value = HexDigit(c);
    return value < 0 ? 0 : value;
}

std::size_t HexToBytes(const char* text, std::uint8_t* out) {
    if (text == nullptr || out == nullptr) {
        return 0;
    }
    std::size_t written = 0;
    // Stepping by two cannot jump over the terminator, because an odd final character breaks out
    // below. "ABC" gives AB C0.
    for (const char* p = text; *p != '\0'; p += 2) {
        const int high = HexDigitValue(p[0]);
        const int low = p[1] != '\0' ? HexDigitValue(p[1]) : 0;
        out[written++] = static_cast<std::uint8_t>((high << 4) | low);
        if (p[1] == '\0') {
            break;
        }
    }
    return written;
}

std::uint32_t BytesToHex(const std::uint8_t* bytes, std::uint32_t n, char* out) {
    static constexpr char kAlphabet[] = "0123456789ABCDEF";
    if (out == nullptr) {
        return 0;
    }
    if (bytes == nullptr) {
        // Null bytes count as an empty input, so out still becomes a valid empty string and 0 is
        // returned.
        n = 0;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        out[2 * i] = kAlphabet[bytes[i] >> 4];
        out[2 * i + 1] = kAlphabet[bytes[i] & 0x0F];
    }
    out[2 * n] = '\0';
    return 2 * n;
}

}  // namespace pellox
