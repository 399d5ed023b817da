// A 64-bit module under the token library's file name whose start-up routine refuses to start
// (Windows error 1114). Linux has no such refusal: there it loads, without an entry.
#include <cstdint>

#include "sim/export.h"

// The module entry routine on Windows, by its name and C linkage: FALSE at process attach.
extern "C" int DllMain(void*, unsigned long reason, void*) {
    return reason == 1 ? 0 : 1;
}

VXSIM_EXPORT std::uint32_t VxSimStartFailsModule(void) {
    return 1;
}
