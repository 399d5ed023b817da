// The library that tests/modules/depmissing needs, built into a folder no test searches.
#include <cstdint>

#include "sim/export.h"

VXSIM_EXPORT std::uint32_t VxSimMissingDependency() {
    return 1;
}
