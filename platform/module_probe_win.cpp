#include <windows.h>

#include <array>
#include <cstdlib>
#include <cwchar>

#include "platform/module_probe.h"
#include "platform/wide_text_win.h"

namespace pellox::platform {

namespace {

constexpr std::uint32_t kWidePath = 1024;

// VisitWide hands a wide folder name to visit as UTF-8.
void VisitWide(ModuleSearchVisit visit, void* context, ModuleSearchPlace place,
               const wchar_t* folder) {
    // One UTF-16 unit takes at most three bytes in UTF-8, so a folder of kWidePath units, zero
    // included, fits.
    std::array<char, kWidePath * 3> narrow{};
    if (WideToUtf8(folder, narrow.data(), narrow.size())) {
        visit(context, place, narrow.data());
    }
}

}  // namespace

ModuleHandle ModuleLoadFile(const char* path) {
    std::array<wchar_t, kWidePath> wide{};
    if (path == nullptr || MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.data(),
                                               static_cast<int>(wide.size())) <= 0) {
        // Gives ModuleLoadError a code even for a null path, where no system call has set one.
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    return reinterpret_cast<ModuleHandle>(
        LoadLibraryExW(wide.data(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

void ModuleLoadError(std::uint32_t* pCode, char* text, std::uint32_t cap) {
    // Read before anything else, since a later call could replace the code.
    const DWORD code = GetLastError();
    *pCode = code;
    if (text == nullptr || cap == 0) {
        return;
    }
    SystemMessageUtf8(code, text, cap);
}

bool ModulePath(ModuleHandle module, char* out, std::uint32_t cap) {
    std::array<wchar_t, kWidePath> wide{};
    const DWORD n = GetModuleFileNameW(static_cast<HMODULE>(module), wide.data(), kWidePath);
    // GetModuleFileNameW takes null to mean the running program, so a null module is refused here.
    // A return equal to the buffer size means the path was cut.
    if (module == nullptr || n == 0 || n >= kWidePath) {
        return false;
    }
    return WideToUtf8(wide.data(), out, cap);
}

bool ModuleOfAddressPath(const void* address, char* out, std::uint32_t cap) {
    HMODULE module = nullptr;
    // UNCHANGED_REFCOUNT takes no reference, so there is nothing to free, and the handle is good
    // only while the module stays loaded.
    if (address == nullptr || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                                      GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                                  static_cast<LPCWSTR>(address), &module)) {
        return false;
    }
    return ModulePath(module, out, cap);
}

bool FolderWritable(const char* folder) {
    std::array<wchar_t, kWidePath> wide{};
    if (folder == nullptr || MultiByteToWideChar(CP_UTF8, 0, folder, -1, wide.data(),
                                                 static_cast<int>(wide.size())) <= 0) {
        return false;
    }
    const SECURITY_INFORMATION wanted =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD needed = 0;
    GetFileSecurityW(wide.data(), wanted, nullptr, 0, &needed);
    if (needed == 0) {
        return false;
    }
    void* descriptor = std::malloc(needed);
    HANDLE process = nullptr;
    HANDLE token = nullptr;
    bool writable = false;
    if (descriptor != nullptr &&
        GetFileSecurityW(wide.data(), wanted, descriptor, needed, &needed) &&
        OpenProcessToken(GetCurrentProcess(),
                         TOKEN_IMPERSONATE | TOKEN_QUERY | TOKEN_DUPLICATE | STANDARD_RIGHTS_READ,
                         &process) &&
        DuplicateToken(process, SecurityImpersonation, &token)) {
        GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                                FILE_ALL_ACCESS};
        DWORD access = FILE_ADD_FILE;
        MapGenericMask(&access, &mapping);
        PRIVILEGE_SET privileges{};
        DWORD privilegesSize = sizeof privileges;
        DWORD granted = 0;
        BOOL allowed = FALSE;
        writable = AccessCheck(descriptor, token, access, &mapping, &privileges, &privilegesSize,
                               &granted, &allowed) &&
                   allowed;
    }
    if (token != nullptr) {
        CloseHandle(token);
    }
    if (process != nullptr) {
        CloseHandle(process);
    }
    std::free(descriptor);
    return writable;
}

bool ModuleSearchDirectories(const char* programFolder, ModuleSearchVisit visit, void* context) {
    if (visit == nullptr) {
        return false;
    }
    // The standard order for a bare file name (safe search mode): the program's folder, the
    // system folder, the 16-bit system folder, the Windows folder, the current folder, PATH.
    std::array<wchar_t, kWidePath> folder{};
    if (programFolder != nullptr) {
        visit(context, ModuleSearchPlace::ProgramFolder, programFolder);
    } else {
        const DWORD n = GetModuleFileNameW(nullptr, folder.data(), kWidePath);
        if (n == 0 || n >= kWidePath) {
            return false;
        }
        // Cuts the file name off: "C:\tools\app.exe" becomes "C:\tools".
        wchar_t* slash = wcsrchr(folder.data(), L'\\');
        if (slash != nullptr) {
            *slash = L'\0';
        }
        VisitWide(visit, context, ModuleSearchPlace::ProgramFolder, folder.data());
    }
    UINT n = GetSystemDirectoryW(folder.data(), kWidePath);
    // With too small a buffer these calls return the size needed, so n must lie below the capacity
    // before folder is read.
    if (n > 0 && n < kWidePath) {
        VisitWide(visit, context, ModuleSearchPlace::SystemFolder, folder.data());
    }
    n = GetWindowsDirectoryW(folder.data(), kWidePath);
    // The 8 covers "\SYSTEM" (7 characters) and the zero. The check comes first because both
    // folders derive from this one result, though the 16-bit one is visited ahead of it.
    if (n > 0 && n + 8 < kWidePath) {
        std::array<wchar_t, kWidePath> system16{};
        std::swprintf(system16.data(), system16.size(), L"%ls\\SYSTEM", folder.data());
        VisitWide(visit, context, ModuleSearchPlace::SystemFolder16, system16.data());
        VisitWide(visit, context, ModuleSearchPlace::WindowsFolder, folder.data());
    }
    n = GetCurrentDirectoryW(kWidePath, folder.data());
    if (n > 0 && n < kWidePath) {
        VisitWide(visit, context, ModuleSearchPlace::CurrentFolder, folder.data());
    }
    const DWORD needed = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    auto* path =
        needed > 0 ? static_cast<wchar_t*>(std::malloc(needed * sizeof(wchar_t))) : nullptr;
    // The first call counted the zero and this one does not, so success is below needed; if PATH
    // grew in between, the result is not, and PATH is skipped.
    if (path != nullptr && GetEnvironmentVariableW(L"PATH", path, needed) < needed) {
        wchar_t* start = path;
        for (wchar_t* p = path;; ++p) {
            if (*p == L';' || *p == L'\0') {
                // Noted before the separator is overwritten, or the end could not be told from a
                // semicolon. "C:\a;;C:\b" gives two visits, the empty entry being passed over.
                const bool last = *p == L'\0';
                *p = L'\0';
                if (*start != L'\0') {
                    VisitWide(visit, context, ModuleSearchPlace::PathVariable, start);
                }
                if (last) {
                    break;
                }
                start = p + 1;
            }
        }
    }
    std::free(path);
    return true;
}

}  // namespace pellox::platform
