#include "token/loader.h"

#include "platform/module.h"

namespace pellox {

std::uint8_t bTokenLibraryReady = 0;
void* hTokenLibrary = nullptr;
SlotFunctionList g_SlotFunctionList{};

namespace {
TokenLoaderStats g_stats{};
// Set while an attempt is under way. The token library may call an export from inside its
// entry or its LibInitialize; that call's attempt answers false at once, touching nothing,
// so the attempt under way completes as it would have without it.
bool g_bLoading = false;
// The token library settles for a moment after its initialisation before it is used.
constexpr std::uint32_t kSettleMilliseconds = 50;

// One full attempt: unload what a previous attempt left, load, fetch the table, LibInitialize.
bool LoadTokenLibrary() {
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

}  // namespace

bool EnsureTokenLibrary() {
    if (bTokenLibraryReady == 1) {
        return true;
    }
    if (g_bLoading) {
        return false;
    }
    g_bLoading = true;
    const bool ready = LoadTokenLibrary();
    g_bLoading = false;
    return ready;
}

TokenLoaderStats GetTokenLoaderStats() {
    return g_stats;
}

}  // namespace pellox
