// The process environment as the settings reader asks for it (trace_settings.h's
// VariableGet), for the trace module and keyassist doctor alike.
#pragma once

#include <cstdint>

#include "platform/environment.h"

namespace pellox::trace {

inline int ReadTraceVariable(void*, const char* name, char* out, std::uint32_t cap) {
    std::uint32_t len = 0;
    switch (platform::EnvironmentGet(name, out, cap, &len)) {
        case platform::EnvironmentRead::Ok:
            return 1;
        case platform::EnvironmentRead::TooSmall:
            return -1;
        case platform::EnvironmentRead::Unset:
            break;
    }
    return 0;
}

}  // namespace pellox::trace
