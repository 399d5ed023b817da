// A host program that loads PelloxAssistDll.dll from its own folder, as a bank's software
// would, after narrowing the DLL search when asked ("narrow":
// SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)), calls GetKeySN and says which
// token library that call loaded:
//   GetKeySN: 0x00000000
//   token library: C:\windows\system32\VxPelloxEBankCspV2.dll   (or "none")
#include <windows.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const bool narrow = argc > 1 && std::strcmp(argv[1], "narrow") == 0;
    if (narrow && !SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) {
        std::printf("SetDefaultDllDirectories failed: %lu\n", GetLastError());
        return 2;
    }
    HMODULE dll = LoadLibraryW(L"PelloxAssistDll.dll");
    if (dll == nullptr) {
        std::printf("PelloxAssistDll.dll not loaded: %lu\n", GetLastError());
        return 2;
    }
    using FnGetKeySN = std::uint32_t (*)(std::uint32_t * pLen, char* pOut);
    auto getKeySN =
        reinterpret_cast<FnGetKeySN>(reinterpret_cast<void*>(GetProcAddress(dll, "GetKeySN")));
    if (getKeySN == nullptr) {
        std::printf("no GetKeySN\n");
        return 2;
    }
    std::uint32_t len = 0;
    std::printf("GetKeySN: 0x%08X\n", static_cast<unsigned>(getKeySN(&len, nullptr)));
    HMODULE token = GetModuleHandleW(L"VxPelloxEBankCspV2.dll");
    std::array<wchar_t, 1024> wide{};
    std::array<char, 4096> path{};
    if (token == nullptr ||
        GetModuleFileNameW(token, wide.data(), static_cast<DWORD>(wide.size())) == 0 ||
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), -1, path.data(), static_cast<int>(path.size()),
                            nullptr, nullptr) <= 0) {
        std::printf("token library: none\n");
    } else {
        std::printf("token library: %s\n", path.data());
    }
    return 0;
}
