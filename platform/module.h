// Loading a shared module by its base name, finding a symbol in it, unloading it, and
// sleeping. The base name "VxPelloxEBankCspV2" becomes "VxPelloxEBankCspV2.dll" on Windows
// (LoadLibraryW, the system's ordinary search for a bare file name) and
// "libVxPelloxEBankCspV2.so" elsewhere (dlopen, the ordinary library search).
#pragma once

#include <cstdint>

namespace pellox::platform {

using ModuleHandle = void*;

// ModuleLoad returns the module's handle, or null when it cannot be loaded.
ModuleHandle ModuleLoad(const char* baseName);
// ModuleSymbol returns the address of an exported function, or null.
void* ModuleSymbol(ModuleHandle module, const char* name);
// ModuleUnload drops one reference to the module; null does nothing.
void ModuleUnload(ModuleHandle module);
// ModuleIsLoaded tells whether the process holds the module now, without loading it.
bool ModuleIsLoaded(const char* baseName);
// ModuleFileName gives the platform's file name for a base name ("x" -> "x.dll" / "libx.so")
// into out (capacity cap); answers false when it does not fit.
bool ModuleFileName(const char* baseName, char* out, std::uint32_t cap);

void SleepMilliseconds(std::uint32_t ms);

}  // namespace pellox::platform
