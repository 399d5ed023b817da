// A module under the token library's file name that exports no "SlotGetFunctionList": the
// loader must fail on it, keep it until its next attempt, and then unload it. It counts its
// loads and unloads in VXSIM_LOADS / VXSIM_UNLOADS like the simulator (sim/host_*.cpp).
#include <cstdint>

#include "sim/export.h"

// One export, so the module has an export table to search.
VXSIM_EXPORT std::uint32_t VxSimNoEntryModule(void) {
    return 1;
}
