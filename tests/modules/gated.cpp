// A token library whose LibInitialize waits at a gate the test opens, so a test can call the
// library from a second thread while the first is loading. VxSimGatedStarted tells whether
// LibInitialize has been entered; VxSimGatedOpen lets it return. Then it behaves, without state
// of its own: one key, slot 1, serial PXGATED01, the same for any number of threads.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "sim/export.h"
#include "tests/modules/one_key.h"
#include "token/records.h"

namespace {

constexpr char kSerial[] = "PXGATED01";
constexpr std::uint32_t kSlot = 1;

// Relaxed on purpose: the gate must not order the loading thread's writes before the test's
// reads, so that only the loader's own flag can (what the ThreadSanitizer build checks).
std::atomic<bool> g_started{false};
std::atomic<bool> g_open{false};

std::uint32_t LibInitialize() {
    g_started.store(true, std::memory_order_relaxed);
    while (!g_open.load(std::memory_order_relaxed)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

}  // namespace

VXSIM_EXPORT std::uint32_t SlotGetFunctionList(pellox::SlotFunctionList* list) {
    list->pfn[pellox::SLOT_LIB_INITIALIZE] = reinterpret_cast<void (*)()>(&LibInitialize);
    pellox::test::OneKeyListing<kSlot, kSerial>(list);
    return 0;
}

VXSIM_EXPORT std::uint32_t VxSimGatedStarted(void) {
    return g_started.load(std::memory_order_relaxed) ? 1 : 0;
}

VXSIM_EXPORT void VxSimGatedOpen(void) {
    g_open.store(true, std::memory_order_relaxed);
}
