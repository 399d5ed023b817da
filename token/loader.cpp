#include "token/loader.h"

#include "platform/module.h"

namespace pellox {

std::uint8_t bTokenLibraryReady = 0;
void* hTokenLibrary = nullptr;
SlotFunctionList g_SlotFunctionList{};

namespace {
TokenLoaderStats g_stats{};
// The token library settles for a moment after its initialisation before it is used.
constexpr std::uint32_t kSettleMilliseconds = 50;
}  // namespace

bool EnsureTokenLibrary() {
    if (bTokenLibraryReady == 1) {
        return true;
    }
    bTokenLibraryReady = 0;
    ++g_stats.u4LoadAttempts;
    // At most one module is held: a failed attempt's module goes before the next load.
    if (hTokenLibrary != nullptr) {
        platform::ModuleUnload(hTokenLibrary);
    }
    hTokenLibrary = platform::ModuleLoad(kTokenLibraryName);
    if (hTokenLibrary == nullptr) {
        return false;
    }
    auto entry = reinterpret_cast<FnSlotGetFunctionList>(
        platform::ModuleSymbol(hTokenLibrary, kTokenEntryName));
    if (entry == nullptr) {
        return false;  // the module stays loaded until the next attempt
    }
    g_SlotFunctionList.u4Reserved = 0;
    g_SlotFunctionList.u4Size = kSlotFunctionListSize;
    if (entry(&g_SlotFunctionList) != 0) {
        return false;
    }
    auto libInitialize = TokenOp<FnLibInitialize>(SLOT_LIB_INITIALIZE);
    if (libInitialize == nullptr || libInitialize() != 0) {
        return false;
    }
    bTokenLibraryReady = 1;
    ++g_stats.u4Pauses;
    platform::SleepMilliseconds(kSettleMilliseconds);
    return true;
}

TokenLoaderStats GetTokenLoaderStats() {
    return g_stats;
}

}  // namespace pellox
