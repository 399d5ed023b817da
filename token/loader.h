// The token library binding: loads the key maker's library on first use, keeps its table of
// operations, and keeps both for the life of the process once its LibInitialize succeeded.
#pragma once

#include <atomic>
#include <cstdint>

#include "token/records.h"

namespace pellox {

// Base name of the token library; the platform layer makes it a file name.
inline constexpr const char* kTokenLibraryName = "VxPelloxEBankCspV2";
inline constexpr const char* kTokenEntryName = "SlotGetFunctionList";

// Process-wide state, all zero at start. The host calls one export at a time, so no lock is
// taken; but a host that breaks that rule must not crash, so the ready flag publishes the
// module handle and the table: it is stored (release) only after both are written, and read
// (acquire) before either is used. A second thread sees either no library or all of it.
extern std::atomic<std::uint8_t> bTokenLibraryReady;
extern std::atomic<void*> hTokenLibrary;
extern SlotFunctionList g_SlotFunctionList;

// EnsureTokenLibrary answers true when the library is ready. When it is not, it makes one
// full attempt: unload what a previous attempt left, load, fetch the table, LibInitialize.
// Called again while an attempt is under way (the token library calling an export from
// inside its entry or its LibInitialize, or a second thread), it answers false at once and
// changes nothing.
bool EnsureTokenLibrary();

// The calling rule of every export that needs the library: true when it is (or became) ready.
inline bool TokenLibraryUsable() {
    return bTokenLibraryReady.load(std::memory_order_acquire) != 0 || EnsureTokenLibrary();
}

// TokenOp returns the table's operation at a slot as its function type (null when empty).
template <typename Fn>
Fn TokenOp(TokenSlot slot) {
    return reinterpret_cast<Fn>(g_SlotFunctionList.pfn[slot]);
}

// Counters of the loader's work, for tests: attempts made and pauses taken after success.
struct TokenLoaderStats {
    std::uint32_t u4LoadAttempts;
    std::uint32_t u4Pauses;
};
TokenLoaderStats GetTokenLoaderStats();

#ifdef PELLOX_FUZZ_SEAMS
// The fuzz build alone may shorten the pause after a successful start (the shipped library
// always waits kSettleMilliseconds): its targets start the token library again and again.
void SetTokenSettleMillisecondsForFuzzing(std::uint32_t milliseconds);
#endif

}  // namespace pellox
