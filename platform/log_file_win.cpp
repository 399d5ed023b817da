#include <windows.h>

#include <array>

#include "platform/log_file.h"
#include "platform/wide_text_win.h"

namespace pellox::platform {

namespace {
constexpr std::size_t kWideCap = 1024;

// ToWide: path as a wide text; false when it does not fit (TooLong) or is not UTF-8.
bool ToWide(const char* path, std::array<wchar_t, kWideCap>* wide, LogFileProblem* problem) {
    *problem = LogFileProblem::Other;
    if (path == nullptr || *path == '\0') {
        *problem = LogFileProblem::NoFolder;
        return false;
    }
    const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (needed <= 0) {
        return false;
    }
    if (static_cast<std::size_t>(needed) > wide->size()) {
        *problem = LogFileProblem::TooLong;
        return false;
    }
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide->data(),
                            static_cast<int>(wide->size())) <= 0) {
        return false;
    }
    *problem = LogFileProblem::None;
    return true;
}

LogFileProblem ProblemOfError(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return LogFileProblem::Denied;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return LogFileProblem::NoFolder;
        case ERROR_FILENAME_EXCED_RANGE:
            return LogFileProblem::TooLong;
        case ERROR_PIPE_BUSY:
        case ERROR_BAD_PIPE:
        case ERROR_PIPE_NOT_CONNECTED:
            return LogFileProblem::Fifo;
        default:
            return LogFileProblem::Other;
    }
}

bool MakeFolder(const wchar_t* path) {
    return CreateDirectoryW(path, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}
}  // namespace

LogFileOpened LogFileOpen(const char* path) {
    LogFileOpened opened;
    std::array<wchar_t, kWideCap> wide{};
    if (!ToWide(path, &wide, &opened.problem)) {
        return opened;
    }
    // FILE_APPEND_DATA alone for writing: every write lands at the end, whoever else appends.
    // FILE_FLAG_OPEN_REPARSE_POINT: a link is opened itself, not followed, and then refused.
    HANDLE file =
        CreateFileW(wide.data(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        opened.systemCode = GetLastError();
        opened.problem = ProblemOfError(opened.systemCode);
        // A folder is refused as access denied: say which.
        const DWORD attributes = GetFileAttributesW(wide.data());
        if (opened.systemCode == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            opened.problem = LogFileProblem::Folder;
        }
        return opened;
    }
    const DWORD type = GetFileType(file);
    BY_HANDLE_FILE_INFORMATION info{};
    if (type == FILE_TYPE_PIPE) {
        opened.problem = LogFileProblem::Fifo;
    } else if (type == FILE_TYPE_CHAR) {
        opened.problem = LogFileProblem::Device;
    } else if (type != FILE_TYPE_DISK) {
        opened.problem = LogFileProblem::NotRegular;
    } else if (!GetFileInformationByHandle(file, &info)) {
        opened.systemCode = GetLastError();
        opened.problem = LogFileProblem::Other;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        opened.problem = LogFileProblem::Symlink;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        opened.problem = LogFileProblem::Folder;
    }
    if (opened.problem != LogFileProblem::None) {
        CloseHandle(file);
        return opened;
    }
    opened.file = static_cast<LogFileHandle>(file);
    opened.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return opened;
}

namespace {
// The process's appends one at a time: where the system appends by taking the file's end and
// then writing there (Wine does, and so can a network share), two threads could write at the
// same end and one line overwrite another.
SRWLOCK g_appendLock = SRWLOCK_INIT;
}  // namespace

bool LogFileWrite(LogFileHandle file, const void* bytes, std::size_t n) {
    if (file == nullptr || n > 0xFFFFFFFFu) {
        return false;
    }
    DWORD done = 0;
    AcquireSRWLockExclusive(&g_appendLock);
    const BOOL wrote =
        WriteFile(static_cast<HANDLE>(file), bytes, static_cast<DWORD>(n), &done, nullptr);
    ReleaseSRWLockExclusive(&g_appendLock);
    return wrote && done == n;
}

void LogFileClose(LogFileHandle file) {
    if (file != nullptr) {
        CloseHandle(static_cast<HANDLE>(file));
    }
}

bool LogFileRename(const char* from, const char* to) {
    std::array<wchar_t, kWideCap> wideFrom{};
    std::array<wchar_t, kWideCap> wideTo{};
    LogFileProblem problem = LogFileProblem::None;
    return ToWide(from, &wideFrom, &problem) && ToWide(to, &wideTo, &problem) &&
           MoveFileExW(wideFrom.data(), wideTo.data(), MOVEFILE_REPLACE_EXISTING);
}

bool LogFileUserPath(const char* folder, const char* file, bool create, char* out,
                     std::uint32_t cap) {
    if (folder == nullptr || file == nullptr || out == nullptr || cap == 0) {
        return false;
    }
    out[0] = '\0';
    std::array<wchar_t, kWideCap> base{};
    const DWORD n =
        GetEnvironmentVariableW(L"LOCALAPPDATA", base.data(), static_cast<DWORD>(base.size()));
    if (n == 0 || n >= base.size()) {
        return false;
    }
    std::array<wchar_t, kWideCap> wideFolder{};
    std::array<wchar_t, 256> wideName{};
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, folder, -1, wideName.data(),
                            static_cast<int>(wideName.size())) <= 0) {
        return false;
    }
    std::size_t at = 0;
    for (const wchar_t* parts[] = {base.data(), L"\\", wideName.data()};
         const wchar_t* part : parts) {
        for (; *part != L'\0'; ++part) {
            if (at + 1 >= wideFolder.size()) {
                return false;
            }
            wideFolder[at++] = *part;
        }
    }
    wideFolder[at] = L'\0';
    // LOCALAPPDATA belongs to the user: a folder made in it inherits the user's rights alone.
    if (create && !MakeFolder(wideFolder.data())) {
        return false;
    }
    std::array<char, 4096> folderPath{};
    if (!WideToUtf8(wideFolder.data(), folderPath.data(), folderPath.size())) {
        return false;
    }
    std::size_t len = 0;
    for (const char* parts[] = {folderPath.data(), "\\", file}; const char* part : parts) {
        for (; *part != '\0'; ++part) {
            if (len + 1 >= cap) {
                out[0] = '\0';
                return false;
            }
            out[len++] = *part;
        }
    }
    out[len] = '\0';
    return true;
}

bool SmallFileRead(const char* path, char* out, std::uint32_t cap, std::uint32_t* pLen,
                   bool* pTruncated) {
    if (out == nullptr || pLen == nullptr || pTruncated == nullptr) {
        return false;
    }
    *pLen = 0;
    *pTruncated = false;
    std::array<wchar_t, kWideCap> wide{};
    LogFileProblem problem = LogFileProblem::None;
    if (!ToWide(path, &wide, &problem)) {
        return false;
    }
    HANDLE file = CreateFileW(wide.data(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    LARGE_INTEGER size{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
        CloseHandle(file);
        return false;
    }
    DWORD got = 0;
    const bool read = ReadFile(file, out, cap, &got, nullptr) != 0;
    CloseHandle(file);
    if (!read) {
        return false;
    }
    *pLen = got;
    *pTruncated = static_cast<std::uint64_t>(size.QuadPart) > cap;
    return true;
}

std::uint32_t CurrentProcessId() {
    return GetCurrentProcessId();
}

std::uint32_t CurrentThreadId() {
    return GetCurrentThreadId();
}

}  // namespace pellox::platform
