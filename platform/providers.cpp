#include "platform/providers.h"

namespace pellox::platform {

namespace {
// Unguarded like the library's other process-wide state: one call at a time.
const ProviderRegistry* g_registry = nullptr;
}  // namespace

const ProviderRegistry& ProviderRegistryInUse() {
    return g_registry != nullptr ? *g_registry : SystemProviderRegistry();
}

void SetProviderRegistryForTesting(const ProviderRegistry* registry) {
    g_registry = registry;
}

}  // namespace pellox::platform
