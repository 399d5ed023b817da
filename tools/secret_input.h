// Reading secrets (PINs) from the person at the terminal: without echo when standard input
// is a terminal, plainly from standard input otherwise (for scripts). Bytes are read one at a
// time straight from the input handle (platform/terminal.h), so no stream buffer keeps a copy
// of a secret.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace keyassist {

enum class SecretRead {
    Ok,         // buf holds the line, without its line end, zero-terminated
    End,        // the input ended before a line end and nothing was read
    TooLong,    // the line does not fit in cap - 1 bytes; the rest of it was consumed
    HoldsZero,  // the line holds a zero byte (NUL), which no zero-terminated PIN can carry
    Error,      // standard input cannot be read (closed, or failing); *pError holds the code
};

// ReadSecret switches echo off, then writes prompt to standard error, reads one line into buf
// (capacity cap) and returns how it went. A line ends at LF or CR LF (a CR elsewhere is part
// of the line). Whatever the outcome, buf holds no part of the line beyond what Ok hands
// back: a line that is too long, holds a zero byte or is cut by a read error leaves buf
// cleared. A way out of the program while echo is off discards what was typed and puts the
// terminal back (platform/terminal.h); after a stop and a continue the entry starts over,
// with the prompt written again.
SecretRead ReadSecret(const char* prompt, char* buf, std::size_t cap, std::uint32_t* pError);

// InputErrorText: "system error 9: Bad file descriptor" for a code of SecretRead::Error.
std::string InputErrorText(std::uint32_t error);

}  // namespace keyassist
