/*
 * Loads, queries and unloads shared modules through the dl functions, building the file name in
 * one place so that loading and the loaded check ask for the same name.
 */
#include <dlfcn.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/module.h"

namespace pellox::platform {

bool ModuleFileName(const char* baseName, char* out, std::uint32_t cap) {
    if (baseName == nullptr || out == nullptr || cap == 0) {
        return false;
    }
    const int n = std::snprintf(out, cap, "lib%s.so", baseName);
    // snprintf returns the full length without the zero, so n equal to cap means a cut name:
    // "libx.so" is 7 characters and needs cap 8.
    return n > 0 && static_cast<std::uint32_t>(n) < cap;
}

ModuleHandle ModuleLoad(const char* baseName) {
    std::array<char, 512> file{};
    if (!ModuleFileName(baseName, file.data(), static_cast<std::uint32_t>(file.size()))) {
        return nullptr;
    }
    return dlopen(file.data(), RTLD_NOW | RTLD_LOCAL);
}

void* ModuleSymbol(ModuleHandle module, const char* name) {
    if (module == nullptr || name == nullptr) {
        return nullptr;
    }
    return dlsym(module, name);
}

void ModuleUnload(ModuleHandle module) {
    if (module != nullptr) {
        dlclose(module);
    }
}

bool ModuleIsLoaded(const char* baseName) {
    std::array<char, 512> file{};
    if (!ModuleFileName(baseName, file.data(), static_cast<std::uint32_t>(file.size()))) {
        return false;
    }
    // RTLD_NOLOAD loads nothing but still takes a reference on a module it finds; the dlclose
    // below gives it back.
    void* h = dlopen(file.data(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (h == nullptr) {
        return false;
    }
    dlclose(h);
    return true;
}

void SleepMilliseconds(std::uint32_t ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // An interrupted nanosleep leaves the remaining time in left, so the next round sleeps just
    // the rest.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace pellox::platform
