// A 64-bit module under the token library's file name that needs a library of its own which
// is not on the search: the file is there, yet it cannot be loaded (Windows error 126).
#include <cstdint>

#include "sim/export.h"

extern "C" std::uint32_t VxSimMissingDependency();

VXSIM_EXPORT std::uint32_t VxSimDependentModule(void) {
    return VxSimMissingDependency();
}
