// What keyassist doctor asks the loader beyond what the library needs: loading by path, the
// system's reason for a failed load, a loaded module's path, and the folders of the search for
// a bare name. Paths are UTF-8. Kept apart from module.h so the shipped library, which needs
// none of it, does not carry it.
#pragma once

#include <cstdint>

#include "platform/module.h"

namespace pellox::platform {

// ModuleLoadFile loads the module at path. On Windows the modules it needs are then looked
// for from its own folder first (LOAD_WITH_ALTERED_SEARCH_PATH). Null when it cannot be loaded.
ModuleHandle ModuleLoadFile(const char* path);

// ModuleLoadError gives the system's code and text for the load that failed last on this
// thread: GetLastError and its FormatMessage text on Windows, dlerror's text (code 0) on
// Linux. Call it right after the failed ModuleLoad or ModuleLoadFile. text (capacity cap) is
// always zero-terminated when cap > 0.
void ModuleLoadError(std::uint32_t* pCode, char* text, std::uint32_t cap);

// ModulePath writes the full path of a loaded module into out (capacity cap)
// (GetModuleFileNameW; the loader's link map on Linux); false when it does not fit.
bool ModulePath(ModuleHandle module, char* out, std::uint32_t cap);

// ModuleOfAddressPath writes the full path of the loaded module that holds address (a
// function of it) into out (capacity cap): GetModuleHandleExW's, dladdr's. False when no
// module holds it or the path does not fit.
bool ModuleOfAddressPath(const void* address, char* out, std::uint32_t cap);

// FolderWritable: whether this process may create a file in folder (UTF-8): access() for the
// effective user on Linux, the folder's security descriptor checked against the process's
// token on Windows. False when it cannot be told.
bool FolderWritable(const char* folder);

// Where a folder of the search for a bare module name comes from.
enum class ModuleSearchPlace {
    ProgramFolder,   // the program's folder (Windows), or the folder asked to be looked at first
    SystemFolder,    // Windows: GetSystemDirectoryW
    SystemFolder16,  // Windows: the 16-bit system folder, SYSTEM beside the Windows folder
    WindowsFolder,   // Windows: GetWindowsDirectoryW
    CurrentFolder,   // Windows: the current folder
    PathVariable,    // Windows: a folder of PATH
    LibraryPath,     // Linux: a folder of LD_LIBRARY_PATH
    LibraryPathCurrent,  // Linux: an empty (or ".") element of LD_LIBRARY_PATH, the current folder
    LoaderCache,         // Linux: /etc/ld.so.cache (ldconfig), not a folder of its own
    DefaultFolder,       // Linux: the program's RPATH or RUNPATH, and the loader's built-in folders
};

// ModuleSearchDirectories hands the folders of the system's search for a bare module name to
// visit, in the order the system looks. programFolder, when not null, stands first in place
// of the running program's own folder (Windows) or ahead of the search (Linux, where a
// program's folder is not searched). Answers false when the system would not tell.
using ModuleSearchVisit = void (*)(void* context, ModuleSearchPlace place, const char* folder);
bool ModuleSearchDirectories(const char* programFolder, ModuleSearchVisit visit, void* context);

}  // namespace pellox::platform
