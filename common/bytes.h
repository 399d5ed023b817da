// Bounded copies, buffer clearing, the length-in/length-out protocol, hex conversion and
// formatting. Every routine here is re-entrant; BufferAlloc takes its buffer from the heap
// (the library's allocator), the others work in the caller's storage and on the stack.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "common/result.h"

namespace pellox {

// MemCopyBounded copies n bytes from src to dst (ranges may overlap). n == 0 succeeds
// without touching anything. A null dst gives ERR_INVALID_ARG; a null src zeroes the cap
// bytes of dst and gives ERR_BAD_DATA; cap < n zeroes the cap bytes of dst and gives
// ERR_DEST_TOO_SMALL.
Result MemCopyBounded(void* dst, std::size_t cap, const void* src, std::size_t n);

// MemCopyChecked is MemCopyBounded answering 1 on success and 0 otherwise.
int MemCopyChecked(void* dst, std::size_t cap, const void* src, std::size_t n);

// MemMoveChecked moves n bytes (overlap allowed) and answers 1; n == 0 answers 1 at once; a
// null pointer or cap < n answers 0 and touches nothing.
int MemMoveChecked(void* dst, std::size_t cap, const void* src, std::size_t n);

// CopyOut hands n bytes of src out by the length-in/length-out protocol: a null dst is a
// size query (*pLen = n); *pLen < n gives ERR_BUFFER_TOO_SMALL with *pLen = n and nothing
// written; otherwise the bytes are copied and *pLen = n. A null pLen gives ERR_INVALID_ARG.
Result CopyOut(const void* src, std::uint32_t n, void* dst, std::uint32_t* pLen);

// SecureFill writes value into count bytes in a way the compiler cannot drop, so that
// secrets really leave memory. A null buffer or a zero count does nothing.
void SecureFill(void* buf, std::uint8_t value, std::size_t count);

// BufferAlloc allocates size bytes into *pp, copying them from src or zero-filling them.
// Gives ERR_INVALID_ARG for a null pp, ERR_NO_MEMORY (with *pp null) when allocation fails.
// Release with BufferFree.
Result BufferAlloc(std::uint8_t** pp, const void* src, std::uint32_t size);
// BufferFree releases *pp and sets it to null; null pp or *pp does nothing.
void BufferFree(std::uint8_t** pp);

// StrCopyBounded copies at most cap - 1 characters of src and a zero byte into dst. Answers 0
// and writes nothing for a null dst, zero cap or null src; 1 otherwise.
int StrCopyBounded(char* dst, std::size_t cap, const char* src);

// StrToLowerBounded lower-cases A-Z in the first min(strlen(s), cap) bytes of s in place.
// Returns s (null for a null s).
char* StrToLowerBounded(char* s, std::size_t cap);

// FormatText / FormatTextV: printf-style formatting into dst, cut to cap - 1 characters and
// always zero-terminated. Answers 1 when the whole text fitted; 0 when it was cut, the
// formatting failed, or an argument was null or cap zero.
int FormatText(char* dst, std::size_t cap, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
int FormatTextV(char* dst, std::size_t cap, const char* fmt, std::va_list* args);

// HexDigit: 0-9, a-f, A-F give 0 to 15; any other character gives -1, so a caller can
// refuse it.
int HexDigit(char c);

// HexDigitValue: HexDigit, with 0 for any other character (the device path's lenient
// reading, where a stray character counts as 0).
int HexDigitValue(char c);

// HexToBytes decodes text two characters per byte; a final single character fills the high
// half. out must hold (strlen(text) + 1) / 2 bytes. Returns the bytes written.
std::size_t HexToBytes(const char* text, std::uint8_t* out);

// BytesToHex writes two upper-case hex characters per byte and a zero byte; out must hold
// 2n + 1 characters. Returns 2n.
std::uint32_t BytesToHex(const std::uint8_t* bytes, std::uint32_t n, char* out);

}  // namespace pellox
