// What the simulator needs from the system: the process environment (environment.cpp, over
// platform/environment.h: on Windows the process's own variables, which the CRT's getenv
// does not see), the load and unload counters (the module entry routine of host_posix.cpp
// and host_win.cpp counts every load in VXSIM_LOADS and every unload in VXSIM_UNLOADS), and
// the lookup of a function exported by a module of the process that loaded the module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pellox::sim {

// EnvGet: the variable's value, or nothing when it is not set.
std::optional<std::string> EnvGet(const char* name);
// EnvSet: sets the variable to value.
void EnvSet(const char* name, const char* value);
// EnvIncrement: reads the variable as a decimal number (unset counts as 0) and writes it
// back increased by one. Used by the entry routines; allocates nothing.
void EnvIncrement(const char* name);

// ProcessSymbol: the address of the function of that name exported by a module already in
// the process (the program or a library it loaded), or null when none exports it.
void* ProcessSymbol(const char* name);

}  // namespace pellox::sim
