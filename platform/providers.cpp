#include "platform/providers.h"

namespace pellox::platform {

namespace {
// Unguarded like the library's other process-wide state: one call at a time.
const ProviderRegistry* g_registry = nullptr;
}  // namespace

const ProviderRegistry& ProviderRegistryInUse() {
    return g_registry != nullptr ? *g_registry : SystemProviderRegistry();
}

bool SetProviderRegistryForTesting(const ProviderRegistry* registry) {
    if (registry != nullptr && (registry->enumerate == nullptr || registry->lastError == nullptr ||
                                registry->allocZeroed == nullptr || registry->release == nullptr)) {
        return false;
    }
    g_registry = registry;
    return true;
}

}  // namespace pellox::platform
