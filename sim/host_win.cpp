// The module's entry routine on Windows: count every load and unload (sim/host.h).
#include <windows.h>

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
