#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sim/host.h"

namespace pellox::sim {

std::optional<std::string> EnvGet(const char* name) {
    const DWORD needed = GetEnvironmentVariableA(name, nullptr, 0);
    if (needed == 0) {
        return std::nullopt;  // unset; an empty value needs 1 (its zero byte)
    }
    std::vector<char> value(needed);
    const DWORD n = GetEnvironmentVariableA(name, value.data(), needed);
    if (n >= needed) {
        return std::nullopt;
    }
    return std::string(value.data(), n);
}

void EnvSet(const char* name, const char* value) {
    SetEnvironmentVariableA(name, value);
}

void EnvIncrement(const char* name) {
    char text[24] = {};
    const DWORD n = GetEnvironmentVariableA(name, text, sizeof text);
    const unsigned long v = (n > 0 && n < sizeof text) ? std::strtoul(text, nullptr, 10) : 0;
    std::snprintf(text, sizeof text, "%lu", v + 1);
    SetEnvironmentVariableA(name, text);
}

}  // namespace pellox::sim

// Counts loads and unloads in the process environment, so a test can see the module really
// leave the process without holding a handle of its own.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        pellox::sim::EnvIncrement("VXSIM_LOADS");
    } else if (reason == DLL_PROCESS_DETACH) {
        pellox::sim::EnvIncrement("VXSIM_UNLOADS");
    }
    return TRUE;
}
