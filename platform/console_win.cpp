#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"

namespace pellox::platform {

bool ProgramArguments(int argc, char** argv, ArgumentVisit visit, void* context) {
    (void)argc;
    (void)argv;
    if (visit == nullptr) {
        return false;
    }
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return false;
    }
    // Every argument converted first, so a failure visits nothing.
    char** narrow =
        static_cast<char**>(std::calloc(static_cast<std::size_t>(count) + 1, sizeof(char*)));
    bool ok = narrow != nullptr;
    for (int i = 0; ok && i < count; ++i) {
        // The length -1 makes the count include the terminating zero, so n is the whole buffer
        // size: a two-byte character alone gives 3.
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        narrow[i] = n > 0 ? static_cast<char*>(std::malloc(static_cast<std::size_t>(n))) : nullptr;
        ok = narrow[i] != nullptr &&
             WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, narrow[i], n, nullptr, nullptr) == n;
    }
    LocalFree(wide);
    for (int i = 0; ok && i < count; ++i) {
        visit(context, narrow[i]);
    }
    // calloc left the slots after a failed conversion null, which free accepts, so this can run
    // over the full count even when the loop above stopped early.
    for (int i = 0; narrow != nullptr && i < count; ++i) {
        std::free(narrow[i]);
    }
    std::free(narrow);
    return ok;
}

namespace {

// WriteAll writes n bytes to a file or pipe.
bool WriteAll(HANDLE handle, const char* bytes, std::size_t n) {
    while (n > 0) {
        DWORD written = 0;
        const DWORD piece = n < 65536 ? static_cast<DWORD>(n) : 65536;
        // A write that succeeds with 0 bytes counts as a failure, since the loop would otherwise
        // never end.
        if (!WriteFile(handle, bytes, piece, &written, nullptr) || written == 0) {
            return false;
        }
        bytes += written;
        n -= written;
    }
    return true;
}

// WriteLines writes text to a file or pipe with each line end as CR LF, as the C runtime's
// text mode writes it.
bool WriteLines(HANDLE handle, const char* text, std::size_t n) {
    while (n > 0) {
        const auto* end = static_cast<const char*>(std::memchr(text, '\n', n));
        const std::size_t line = end == nullptr ? n : static_cast<std::size_t>(end - text);
        if (!WriteAll(handle, text, line) || (end != nullptr && !WriteAll(handle, "\r\n", 2))) {
            return false;
        }
        const std::size_t done = end == nullptr ? line : line + 1;
        text += done;
        n -= done;
    }
    return true;
}

}  // namespace

bool ConsoleWrite(ConsoleStream stream, const char* text, std::size_t n) {
    HANDLE handle =
        GetStdHandle(stream == ConsoleStream::Error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode) == 0) {
        return WriteLines(handle, text, n);
    }
    while (n > 0) {
        // A piece at a time: at most 1024 bytes, ending on a character's boundary.
        std::size_t piece = n < 1024 ? n : 1024;
        // Steps back while the byte after the piece continues a character (10xxxxxx). With a
        // 3-byte character starting at offset 1022, piece goes from 1024 to 1022. A character has
        // at most three such bytes, so the bound of 1020 is only reached by malformed text.
        while (piece < n && piece > 1020 &&
               (static_cast<unsigned char>(text[piece]) & 0xC0) == 0x80) {
            --piece;
        }
        std::array<wchar_t, 1024> wide{};
        // UTF-8 never turns into more UTF-16 units than it has bytes (4 bytes give 2), so 1024
        // units hold any piece.
        const int units = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(piece),
                                              wide.data(), static_cast<int>(wide.size()));
        DWORD written = 0;
        if (units <= 0 ||
            !WriteConsoleW(handle, wide.data(), static_cast<DWORD>(units), &written, nullptr)) {
            return false;
        }
        text += piece;
        n -= piece;
    }
    return true;
}

ConsoleAtStart ReadConsoleAtStart() {
    ConsoleAtStart at;
    std::array<DWORD, 4> processes{};
    at.processes = GetConsoleProcessList(processes.data(), static_cast<DWORD>(processes.size()));
    // Wine runs a program started from a Unix terminal on a console whose window is never
    // shown; a console of its own on Windows is shown (a pseudo-console's is not, but one
    // always has its terminal's shell beside the program).
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const bool wine = ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    const HWND window = GetConsoleWindow();
    at.wineTerminal = wine && (window == nullptr || !IsWindowVisible(window));
    DWORD mode = 0;
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    at.inputIsConsole =
        input != nullptr && input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode) != 0;
    at.outputIsConsole =
        output != nullptr && output != INVALID_HANDLE_VALUE && GetConsoleMode(output, &mode) != 0;
    return at;
}

}  // namespace pellox::platform
