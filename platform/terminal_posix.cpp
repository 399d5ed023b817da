#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/terminal.h"

namespace pellox::platform {

namespace {
// The mode before TerminalEchoOff; one standard input per process.
termios g_saved{};
}  // namespace

bool TerminalEchoOff() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved) != 0) {
        return false;
    }
    termios quiet = g_saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    return tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
}

void TerminalEchoRestore() {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
}

bool TerminalQuietShowsLineEnd() {
    return true;
}

TerminalRead TerminalReadByte(char* c, std::uint32_t* pError) {
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, c, 1);
        if (got == 1) {
            return TerminalRead::Byte;
        }
        if (got == 0) {
            return TerminalRead::End;
        }
        if (errno != EINTR) {
            *pError = static_cast<std::uint32_t>(errno);
            return TerminalRead::Error;
        }
    }
}

void TerminalErrorText(std::uint32_t error, char* out, std::size_t cap) {
    if (out == nullptr || cap == 0) {
        return;
    }
    std::snprintf(out, cap, "%s", std::strerror(static_cast<int>(error)));
}

}  // namespace pellox::platform
