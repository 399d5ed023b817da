// The module's entry routines on Linux: count every load and unload (sim/host.h); and the
// lookup of a function of the process.
#include <dlfcn.h>

#include "sim/host.h"

namespace pellox::sim {

namespace {

__attribute__((constructor)) void OnModuleLoad() {
    EnvIncrement("VXSIM_LOADS");
}
__attribute__((destructor)) void OnModuleUnload() {
    EnvIncrement("VXSIM_UNLOADS");
}

}  // namespace

void* ProcessSymbol(const char* name) {
    return dlsym(RTLD_DEFAULT, name);
}

}  // namespace pellox::sim
