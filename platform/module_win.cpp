/*
 * Loads, queries and unloads DLLs by base name. ModuleFileName builds the narrow name,
 * WideFileName widens it, and both ModuleLoad and ModuleIsLoaded use that result, so they ask the
 * system for the same file.
 */
#include <windows.h>

#include <array>
#include <cstdio>

#include "platform/module.h"

namespace pellox::platform {

namespace {

// Widens an ASCII file name; answers false when it does not fit.
bool WideFileName(const char* baseName, wchar_t* out, std::uint32_t cap) {
    std::array<char, 512> narrow{};
    if (!ModuleFileName(baseName, narrow.data(), static_cast<std::uint32_t>(narrow.size()))) {
        return false;
    }
    std::uint32_t i = 0;
    for (; narrow[i] != '\0'; ++i) {
        // Keeps one place for the zero: a cap of 6 takes "x.dll", a cap of 5 does not.
        if (i + 1 >= cap) {
            return false;
        }
        // Going through unsigned char stops a byte above 127 from being sign-extended into a
        // different wide character.
        out[i] = static_cast<wchar_t>(static_cast<unsigned char>(narrow[i]));
    }
    out[i] = L'\0';
    return true;
}

}  // namespace

bool ModuleFileName(const char* baseName, char* out, std::uint32_t cap) {
    if (baseName == nullptr || out == nullptr || cap == 0) {
        return false;
    }
    const int n = std::snprintf(out, cap, "%s.dll", baseName);
    // A length equal to cap means the name was cut to make room for the zero, so it is refused.
    return n > 0 && static_cast<std::uint32_t>(n) < cap;
}

ModuleHandle ModuleLoad(const char* baseName) {
    std::array<wchar_t, 512> file{};
    if (!WideFileName(baseName, file.data(), static_cast<std::uint32_t>(file.size()))) {
        return nullptr;
    }
    return reinterpret_cast<ModuleHandle>(LoadLibraryW(file.data()));
}

void* ModuleSymbol(ModuleHandle module, const char* name) {
    if (module == nullptr || name == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void ModuleUnload(ModuleHandle module) {
    if (module != nullptr) {
        FreeLibrary(static_cast<HMODULE>(module));
    }
}

bool ModuleIsLoaded(const char* baseName) {
    std::array<wchar_t, 512> file{};
    if (!WideFileName(baseName, file.data(), static_cast<std::uint32_t>(file.size()))) {
        return false;
    }
    // GetModuleHandleW adds no reference, so there is nothing to release.
    return GetModuleHandleW(file.data()) != nullptr;
}

void SleepMilliseconds(std::uint32_t ms) {
    Sleep(ms);
}

}  // namespace pellox::platform
