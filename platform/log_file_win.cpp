/*
 * Keeps an append-only log through Win32 file handles, where null stands for no file: both ways of
 * getting a handle turn INVALID_HANDLE_VALUE into null, so writing and closing test for null
 * alone.
 */
#include <windows.h>

#include <array>

#include "platform/log_file.h"

namespace pellox::platform {

LogFileHandle LogFileOpen(const char* path) {
    std::array<wchar_t, 1024> wide{};
    // The length -1 converts the terminating zero too, so a path that needs more than 1023 wide
    // characters fails here.
    if (path == nullptr || *path == '\0' ||
        MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.data(), static_cast<int>(wide.size())) <=
            0) {
        return nullptr;
    }
    // FILE_APPEND_DATA alone: every write lands at the end, whoever else appends.
    HANDLE file = CreateFileW(wide.data(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : static_cast<LogFileHandle>(file);
}

LogFileHandle LogFileStandardError() {
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    return handle == INVALID_HANDLE_VALUE ? nullptr : static_cast<LogFileHandle>(handle);
}

bool LogFileWrite(LogFileHandle file, const void* bytes, std::size_t n) {
    if (file == nullptr) {
        return false;
    }
    const auto* p = static_cast<const char*>(bytes);
    while (n > 0) {
        // WriteFile counts in 32 bits, so a large buffer goes out in pieces: 600 MiB as 256, 256
        // and 88.
        const DWORD step = n > 0x10000000u ? 0x10000000u : static_cast<DWORD>(n);
        DWORD done = 0;
        // A success that wrote nothing would loop forever, so it counts as failure; earlier pieces
        // may already be in the file.
        if (!WriteFile(static_cast<HANDLE>(file), p, step, &done, nullptr) || done == 0) {
            return false;
        }
        p += done;
        n -= done;
    }
    return true;
}

void LogFileClose(LogFileHandle file) {
    // The standard error handle belongs to the whole process and stays open.
    if (file != nullptr && file != LogFileStandardError()) {
        CloseHandle(static_cast<HANDLE>(file));
    }
}

std::uint32_t CurrentProcessId() {
    return GetCurrentProcessId();
}

std::uint32_t CurrentThreadId() {
    return GetCurrentThreadId();
}

}  // namespace pellox::platform
