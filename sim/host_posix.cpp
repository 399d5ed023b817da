#include <cstdio>
#include <cstdlib>

#include "sim/host.h"

namespace pellox::sim {

std::optional<std::string> EnvGet(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

void EnvSet(const char* name, const char* value) {
    setenv(name, value, 1);
}

void EnvIncrement(const char* name) {
    const char* value = std::getenv(name);
    const unsigned long n = value != nullptr ? std::strtoul(value, nullptr, 10) : 0;
    char text[24];
    std::snprintf(text, sizeof text, "%lu", n + 1);
    setenv(name, text, 1);
}

namespace {

__attribute__((constructor)) void OnModuleLoad() {
    EnvIncrement("VXSIM_LOADS");
}
__attribute__((destructor)) void OnModuleUnload() {
    EnvIncrement("VXSIM_UNLOADS");
}

}  // namespace

}  // namespace pellox::sim
