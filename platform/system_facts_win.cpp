#include <windows.h>

#include <array>
#include <string>
#include <vector>

#include "platform/module_signer.h"
#include "platform/system_facts.h"
#include "platform/wide_text_win.h"

namespace pellox::platform {

namespace {

std::string Utf8(const wchar_t* wide) {
    std::array<char, 512> text{};
    return WideToUtf8(wide, text.data(), text.size()) ? std::string(text.data()) : std::string();
}

std::wstring Wide(const char* utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (n <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide.data(), n);
    wide.resize(static_cast<std::size_t>(n - 1));
    return wide;
}

// The true version: RtlGetVersion answers what GetVersionEx hides from programs without a
// compatibility manifest.
struct OsVersion {
    ULONG size;
    ULONG major;
    ULONG minor;
    ULONG build;
    ULONG platform;
    WCHAR servicePack[128];
};
using FnRtlGetVersion = LONG(WINAPI*)(OsVersion*);

}  // namespace

SystemFacts ReadSystemFacts() {
    SystemFacts facts;
    facts.osName = "Windows";
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
        auto rtlGetVersion =
            reinterpret_cast<FnRtlGetVersion>(GetProcAddress(ntdll, "RtlGetVersion"));
        OsVersion version{};
        version.size = sizeof version;
        if (rtlGetVersion != nullptr && rtlGetVersion(&version) == 0) {
            facts.osVersion = std::to_string(version.major) + "." + std::to_string(version.minor);
            facts.osBuild = std::to_string(version.build);
        }
    }
    SYSTEM_INFO system{};
    GetNativeSystemInfo(&system);
    switch (system.wProcessorArchitecture) {
        case PROCESSOR_ARCHITECTURE_AMD64:
            facts.architecture = "x86-64";
            break;
        case PROCESSOR_ARCHITECTURE_ARM64:
            facts.architecture = "arm64";
            break;
        case PROCESSOR_ARCHITECTURE_INTEL:
            facts.architecture = "x86";
            break;
        default:
            facts.architecture = "unknown (" + std::to_string(system.wProcessorArchitecture) + ")";
    }
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        TOKEN_ELEVATION elevation{};
        DWORD size = 0;
        if (GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)) {
            facts.elevated = elevation.TokenIsElevated != 0 ? 1 : 0;
        }
        CloseHandle(token);
    }
    facts.remoteDesktop = GetSystemMetrics(SM_REMOTESESSION) != 0;
    std::array<wchar_t, LOCALE_NAME_MAX_LENGTH> locale{};
    if (GetUserDefaultLocaleName(locale.data(), static_cast<int>(locale.size())) > 0) {
        facts.locale = Utf8(locale.data());
    }
    return facts;
}

std::string FileVersionResource(const char* path) {
    const std::wstring file = Wide(path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (file.empty() || size == 0) {
        return {};
    }
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data())) {
        return {};
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
        fixed == nullptr || length < sizeof(VS_FIXEDFILEINFO)) {
        return {};
    }
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionLS));
}

std::string FileSigner(const char* path) {
    const ModuleSignature signature = ReadModuleSignature(path);
    if (!signature.checked) {
        return "unknown";
    }
    if (!signature.isSigned) {
        return "not signed";
    }
    return signature.subject.empty() ? "signed (the signer's name cannot be read)"
                                     : signature.subject;
}

}  // namespace pellox::platform
