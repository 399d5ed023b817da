#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/terminal.h"
#include "platform/wide_text_win.h"

namespace pellox::platform {

namespace {
// The console mode before TerminalEchoOff; one standard input per process.
DWORD g_saved = 0;
volatile LONG g_active = 0;

// Ctrl-C, Ctrl-Break, the console closed, log-off, shut-down: what was typed but not read
// discarded (else the shell reads it), the mode back as it was, then the next handler (the
// system's ends the program).
BOOL WINAPI OnConsoleEvent(DWORD) {
    if (InterlockedCompareExchange(&g_active, 0, 0) != 0) {
        const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        FlushConsoleInputBuffer(input);
        SetConsoleMode(input, g_saved);
    }
    return FALSE;
}
}  // namespace

bool TerminalEchoOff() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &g_saved)) {
        return false;
    }
    InterlockedExchange(&g_active, 1);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    if (SetConsoleMode(input, g_saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) == 0) {
        InterlockedExchange(&g_active, 0);
        SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
        return false;
    }
    return true;
}

void TerminalEchoRestore() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    FlushConsoleInputBuffer(input);
    SetConsoleMode(input, g_saved);
    InterlockedExchange(&g_active, 0);
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

bool TerminalQuietShowsLineEnd() {
    return false;
}

TerminalRead TerminalReadByte(char* c, std::uint32_t* pError) {
    DWORD got = 0;
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), c, 1, &got, nullptr)) {
        const DWORD error = GetLastError();
        // A pipe whose writer has gone has simply ended.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
            return TerminalRead::End;
        }
        *pError = error;
        return TerminalRead::Error;
    }
    return got == 1 ? TerminalRead::Byte : TerminalRead::End;
}

void TerminalErrorText(std::uint32_t error, char* out, std::size_t cap) {
    if (out == nullptr || cap == 0) {
        return;
    }
    // The system's text, in UTF-8 whatever the code page; the caller puts it in a sentence.
    std::size_t end = SystemMessageUtf8(error, out, cap) ? std::strlen(out) : 0;
    while (end > 0 && (out[end - 1] == ' ' || out[end - 1] == '.')) {
        --end;
    }
    out[end] = '\0';
    if (end == 0) {
        std::snprintf(out, cap, "system error %lu", static_cast<unsigned long>(error));
    }
}

}  // namespace pellox::platform
