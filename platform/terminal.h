// The terminal behind standard input, for reading secrets: switching its echo off and back on,
// and reading it one byte at a time straight from the input handle (no stream buffer keeps a
// copy of what was read).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pellox::platform {

// TerminalEchoOff switches echo off when standard input is a terminal (a console on Windows)
// and answers true; it answers false, and changes nothing, when it is not one or the mode
// cannot be set. Each true is undone by one TerminalEchoRestore. While echo is off, a way out
// of the program by a signal or a console event discards the input not yet read (so no typed
// character reaches the shell) and puts the mode back first: SIGINT, SIGTERM, SIGHUP and
// SIGQUIT (when not ignored), and Ctrl-Z, which turns echo back on while the program is
// stopped and off again when it goes on, or at once when the system discards the stop (an
// orphaned process group); on Windows the console's control events. A stop and a continue
// each discard the input not yet read, and the next TerminalReadByte answers Restart.
// TerminalEchoRestore also discards the input not yet read.
bool TerminalEchoOff();
void TerminalEchoRestore();
// TerminalQuietShowsLineEnd: whether the terminal still shows the line end while echo is off
// (termios: yes, ECHONL; the Windows console: no, the caller writes it).
bool TerminalQuietShowsLineEnd();

enum class TerminalRead {
    Byte,     // *c holds the byte read
    End,      // the input ended
    Error,    // the input cannot be read; *pError holds the system's code
    Restart,  // the program was stopped or continued since the last read, and what had been
              // typed was discarded: the entry starts over
};

// TerminalReadByte reads one byte of standard input into *c. An interrupted read is made
// again, unless a stop or continue came in between (Restart); any other failure is an Error,
// never retried.
TerminalRead TerminalReadByte(char* c, std::uint32_t* pError);

// TerminalErrorText writes the system's text for an error code of TerminalReadByte into out
// (capacity cap, always zero-terminated when cap > 0).
void TerminalErrorText(std::uint32_t error, char* out, std::size_t cap);

}  // namespace pellox::platform
