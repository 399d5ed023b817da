// The module's entry routine on Windows: count every load and unload (sim/host.h); and the
// lookup of a function of the process.
#include <windows.h>
// tlhelp32.h needs windows.h first.
#include <tlhelp32.h>

#include "sim/host.h"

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

namespace pellox::sim {

// Every module of the process in turn, the program first, as the system lists them.
void* ProcessSymbol(const char* name) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    if (snapshot == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    void* found = nullptr;
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32FirstW(snapshot, &entry); more && found == nullptr;
         more = Module32NextW(snapshot, &entry)) {
        found = reinterpret_cast<void*>(GetProcAddress(entry.hModule, name));
    }
    CloseHandle(snapshot);
    return found;
}

}  // namespace pellox::sim
