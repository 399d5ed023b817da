#include "token/loader.h"

#include "platform/module.h"

namespace pellox {

std::atomic<std::uint8_t> bTokenLibraryReady{0};
std::atomic<void*> hTokenLibrary{nullptr};
SlotFunctionList g_SlotFunctionList{};

namespace {
TokenLoaderStats g_stats{};
// Set while an attempt is under way. The token library may call an export from inside its
// entry or its LibInitialize (or a second thread may call one); that call's attempt answers
// false at once, touching nothing, so the attempt under way completes as it would have
// without it.
std::atomic<bool> g_bLoading{false};
// The token library settles for a moment after its initialisation before it is used.
constexpr std::uint32_t kSettleMilliseconds = 50;
#ifdef PELLOX_FUZZ_SEAMS
std::uint32_t g_settleMilliseconds = kSettleMilliseconds;
#else
constexpr std::uint32_t g_settleMilliseconds = kSettleMilliseconds;
#endif

// One full attempt: unload what a previous attempt left, load, fetch the table, LibInitialize.
bool LoadTokenLibrary() {
    bTokenLibraryReady.store(0, std::memory_order_relaxed);
    ++g_stats.u4LoadAttempts;
    // At most one module is held: a failed attempt's module goes before the next load.
    void* module = hTokenLibrary.load(std::memory_order_relaxed);
    if (module != nullptr) {
        platform::ModuleUnload(module);
    }
    module = platform::ModuleLoad(kTokenLibraryName);
    hTokenLibrary.store(module, std::memory_order_relaxed);
    if (module == nullptr) {
        return false;
    }
    auto entry =
        reinterpret_cast<FnSlotGetFunctionList>(platform::ModuleSymbol(module, kTokenEntryName));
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
    ++g_stats.u4Pauses;
    platform::SleepMilliseconds(g_settleMilliseconds);
    // Published after the pause: a second thread never uses a library still settling.
    bTokenLibraryReady.store(1, std::memory_order_release);
    return true;
}

}  // namespace

bool EnsureTokenLibrary() {
    if (bTokenLibraryReady.load(std::memory_order_acquire) == 1) {
        return true;
    }
    // Claims the attempt; a caller that finds one under way answers false at once.
    if (g_bLoading.exchange(true, std::memory_order_acquire)) {
        return false;
    }
    const bool ready = LoadTokenLibrary();
    g_bLoading.store(false, std::memory_order_release);
    return ready;
}

TokenLoaderStats GetTokenLoaderStats() {
    return g_stats;
}

#ifdef PELLOX_FUZZ_SEAMS
void SetTokenSettleMillisecondsForFuzzing(std::uint32_t milliseconds) {
    g_settleMilliseconds = milliseconds;
}
#endif

}  // namespace pellox
