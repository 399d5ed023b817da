// The process environment: reading and writing its variables. On Windows these are the
// process's own variables (GetEnvironmentVariableA/SetEnvironmentVariableA), which every
// module of the process shares; the C runtime's getenv keeps a copy of its own that misses
// later changes.
#pragma once

#include <cstdint>

namespace pellox::platform {

enum class EnvironmentRead {
    Unset,     // the variable is not set
    Ok,        // out holds the value, zero-terminated
    TooSmall,  // the value needs more than cap - 1 bytes; out holds nothing of it
};

// EnvironmentGet reads the variable name into out (capacity cap; null and 0 to ask for the
// length only, which answers TooSmall for any set variable) and sets *pLen
// to the value's length in bytes, without the terminating zero byte.
EnvironmentRead EnvironmentGet(const char* name, char* out, std::uint32_t cap, std::uint32_t* pLen);

// EnvironmentSet sets the variable to value; a null value removes it. Answers false when the
// system refused.
bool EnvironmentSet(const char* name, const char* value);

}  // namespace pellox::platform
