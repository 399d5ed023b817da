// The simulator's C exports: the entry "SlotGetFunctionList", the operations it hands out in
// the table, and the control exports of sim/sim_control.h. Each takes the lock, starts the
// model on first use and catches everything: no exception leaves the module.
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "sim/export.h"
#include "sim/sim_control.h"
#include "sim/simulator.h"
#include "token/records.h"

namespace pellox::sim {
namespace {

// The body runs with the lock held, so it must not call one of the exports: std::mutex is not
// recursive and the thread would block on itself. The type of onFailure comes from the body's
// result, which lets callers pass a plain 1u or an error constant. An exception from the lock or
// from EnsureStarted is answered with onFailure too.
template <class Body>
auto Guarded(Body body, decltype(body(TheSimulator())) onFailure) noexcept {
    try {
        std::lock_guard<std::mutex> hold(TheSimulatorLock());
        Simulator& sim = TheSimulator();
        sim.EnsureStarted();
        return body(sim);
    } catch (...) {
        return onFailure;
    }
}

// Guarded needs a result type for its onFailure parameter, and void cannot be one, so the body is
// wrapped to answer 0. The caller gets no sign of an exception.
template <class Body>
void GuardedVoid(Body body) noexcept {
    Guarded(
        [&](Simulator& sim) {
            body(sim);
            return 0;
        },
        0);
}

// This wrapper and the Op functions after it hand their arguments on unchanged; checks of slots,
// handles and pointers belong to the Simulator method. VXSIM_ERR_INTERNAL stands for a caught
// exception, while other results are the method's own.
std::uint32_t OpLibInitialize() {
    return Guarded([&](Simulator& s) { return s.LibInitialize(); }, VXSIM_ERR_INTERNAL);
}
std::uint32_t OpSlotEnumerate(std::uint32_t flags, std::uint32_t* slots, std::uint32_t* count) {
    return Guarded([&](Simulator& s) { return s.SlotEnumerate(flags, slots, count); },
                   VXSIM_ERR_INTERNAL);
}
std::uint32_t OpTokenInitialize(std::uint32_t slot, TokenInitParams* params) {
    return Guarded([&](Simulator& s) { return s.TokenInitialize(slot, params); },
                   VXSIM_ERR_INTERNAL);
}
std::uint32_t OpTokenGetInfo(std::uint32_t slot, TokenInfo* info) {
    return Guarded([&](Simulator& s) { return s.TokenGetInfo(slot, info); }, VXSIM_ERR_INTERNAL);
}
std::uint32_t OpContainerEnumerate(std::uint32_t slot, std::uint32_t* ids, std::uint32_t* count) {
    return Guarded([&](Simulator& s) { return s.ContainerEnumerate(slot, ids, count); },
                   VXSIM_ERR_INTERNAL);
}
std::uint32_t OpCertificateRead(std::uint32_t container, std::uint32_t keyType,
                                std::uint8_t* buffer, std::uint32_t* length) {
    return Guarded(
        [&](Simulator& s) { return s.CertificateRead(container, keyType, buffer, length); },
        VXSIM_ERR_INTERNAL);
}
std::uint32_t OpContainerGetInfo(std::uint32_t container, ContainerInfo* info) {
    return Guarded([&](Simulator& s) { return s.ContainerGetInfo(container, info); },
                   VXSIM_ERR_INTERNAL);
}
std::uint32_t OpPinChange(std::uint32_t slot, std::uint32_t pinType, const char* oldPin,
                          std::uint32_t oldLen, const char* newPin, std::uint32_t newLen) {
    return Guarded(
        [&](Simulator& s) { return s.PinChange(slot, pinType, oldPin, oldLen, newPin, newLen); },
        VXSIM_ERR_INTERNAL);
}
std::uint32_t OpPinGetInfo(std::uint32_t slotOrHandle, std::uint32_t pinType,
                           std::uint32_t* maxTries, std::uint32_t* triesLeft,
                           std::uint32_t* pinFlag) {
    return Guarded(
        [&](Simulator& s) {
            return s.PinGetInfo(slotOrHandle, pinType, maxTries, triesLeft, pinFlag);
        },
        VXSIM_ERR_INTERNAL);
}
std::uint32_t OpApplicationOpen(std::uint32_t slot, const char* name, std::uint32_t* handle) {
    return Guarded([&](Simulator& s) { return s.ApplicationOpen(slot, name, handle); },
                   VXSIM_ERR_INTERNAL);
}
std::uint32_t OpApplicationClose(std::uint32_t handle) {
    return Guarded([&](Simulator& s) { return s.ApplicationClose(handle); }, VXSIM_ERR_INTERNAL);
}
std::uint32_t OpPublicKeyExport(std::uint32_t container, std::uint32_t keyType,
                                PublicKeyBlob* blob) {
    return Guarded([&](Simulator& s) { return s.PublicKeyExport(container, keyType, blob); },
                   VXSIM_ERR_INTERNAL);
}

// Every used slot of the table, each checked against its slot's type.
template <class Fn>
void (*Untyped(Fn fn))() {
    // The cast erases the signature, so the check has to come before it: with Fn named explicitly,
    // a function of another signature does not compile as the argument. A caller must cast the
    // pointer back to the same Fn before calling it.
    return reinterpret_cast<void (*)()>(fn);
}

// A slot not assigned here keeps the null of the empty initializer. A new operation needs its Op
// function, its line here and its place in Op and kOpNames.
FunctionTable FullTable() {
    FunctionTable t{};
    t[SLOT_LIB_INITIALIZE] = Untyped<FnLibInitialize>(OpLibInitialize);
    t[SLOT_SLOT_ENUMERATE] = Untyped<FnSlotEnumerate>(OpSlotEnumerate);
    t[SLOT_TOKEN_INITIALIZE] = Untyped<FnTokenInitialize>(OpTokenInitialize);
    t[SLOT_TOKEN_GET_INFO] = Untyped<FnTokenGetInfo>(OpTokenGetInfo);
    t[SLOT_CONTAINER_ENUMERATE] = Untyped<FnContainerEnumerate>(OpContainerEnumerate);
    t[SLOT_CERTIFICATE_READ] = Untyped<FnCertificateRead>(OpCertificateRead);
    t[SLOT_CONTAINER_GET_INFO] = Untyped<FnContainerGetInfo>(OpContainerGetInfo);
    t[SLOT_PIN_CHANGE] = Untyped<FnPinChange>(OpPinChange);
    t[SLOT_PIN_GET_INFO] = Untyped<FnPinGetInfo>(OpPinGetInfo);
    t[SLOT_APPLICATION_OPEN] = Untyped<FnApplicationOpen>(OpApplicationOpen);
    t[SLOT_APPLICATION_CLOSE] = Untyped<FnApplicationClose>(OpApplicationClose);
    t[SLOT_PUBLIC_KEY_EXPORT] = Untyped<FnPublicKeyExport>(OpPublicKeyExport);
    return t;
}

// Length-in/length-out hand-out of a text, zero-terminated when the zero byte fits too.
std::uint32_t CopyTextOut(const std::string& text, char* buf, std::uint32_t* len) {
    if (len == nullptr) {
        return 1;
    }
    const auto n = static_cast<std::uint32_t>(text.size());
    // A null buffer asks for the size only; the answer leaves out the zero byte.
    if (buf == nullptr) {
        *len = n;
        return 0;
    }
    // Too little room copies nothing and reports the length needed, so the caller can try again.
    if (*len < n) {
        *len = n;
        return 1;
    }
    std::memcpy(buf, text.data(), n);
    // For a text of 5 bytes, a room of 5 gets the bytes without a terminator and a room of 6 gets
    // buf[5] = '\0'; both report 5. A caller that wants a C string must offer the measured length
    // plus one.
    if (*len > n) {
        buf[n] = '\0';
    }
    *len = n;
    return 0;
}

}  // namespace
}  // namespace pellox::sim

using pellox::sim::Guarded;
using pellox::sim::GuardedVoid;
using pellox::sim::Simulator;

VXSIM_EXPORT std::uint32_t SlotGetFunctionList(pellox::SlotFunctionList* list) {
    // Built once, on the first call; the language makes that initialization thread-safe, so it can
    // stand outside the lock. It then lives as long as the module.
    static const pellox::sim::FunctionTable full = pellox::sim::FullTable();
    return Guarded([&](Simulator& s) { return s.SlotGetFunctionList(list, full); },
                   VXSIM_ERR_INTERNAL);
}

VXSIM_EXPORT void SimReset(void) {
    // As the very first call this still starts the model before resetting it, since Guarded runs
    // EnsureStarted ahead of the body.
    GuardedVoid([](Simulator& s) { s.Reset(); });
}

VXSIM_EXPORT uint32_t SimLoadScenario(const char* json) {
    // The result type is spelled out because the literal 1 is an int, and two returns of different
    // types would not compile. The empty directory makes "file" references in the text relative to
    // the current directory.
    return Guarded(
        [&](Simulator& s) -> std::uint32_t {
            if (json == nullptr) {
                s.SetLastError("no scenario text");
                return 1;
            }
            return s.LoadScenario(json, "");
        },
        1u);
}

VXSIM_EXPORT uint32_t SimLoadScenarioFile(const char* path) {
    return Guarded([&](Simulator& s) { return s.LoadScenarioFile(path); }, 1u);
}

VXSIM_EXPORT uint32_t SimSetFault(const char* operation, uint32_t code, uint32_t nthCall,
                                  uint32_t onceOnly) {
    // Any nonzero onceOnly counts as true. An exception is answered with 1.
    return Guarded(
        [&](Simulator& s) { return s.SetFault(operation, code, nthCall, onceOnly != 0); }, 1u);
}

VXSIM_EXPORT uint32_t SimSetOverstatement(const char* operation, uint32_t extra) {
    return Guarded([&](Simulator& s) { return s.SetOverstatement(operation, extra); }, 1u);
}

VXSIM_EXPORT uint32_t SimSetUnderstatement(const char* operation, uint32_t fewer) {
    return Guarded([&](Simulator& s) { return s.SetUnderstatement(operation, fewer); }, 1u);
}

VXSIM_EXPORT void SimClearFaults(void) {
    GuardedVoid([](Simulator& s) { s.ClearFaults(); });
}

VXSIM_EXPORT void SimSetLibInitializeFailures(uint32_t n) {
    GuardedVoid([&](Simulator& s) { s.SetLibInitializeFailures(n); });
}

VXSIM_EXPORT uint32_t SimSetEmptySlot(uint32_t slotIndex) {
    return Guarded([&](Simulator& s) { return s.SetEmptySlot(slotIndex); }, 1u);
}

VXSIM_EXPORT uint32_t SimGetCallLog(char* buf, uint32_t* len) {
    // The text is taken and copied under one lock, so a single call is consistent. Between a call
    // that measures and one that reads, the log may have grown; the second then answers 1 with the
    // new length.
    return Guarded([&](Simulator& s) { return pellox::sim::CopyTextOut(s.CallLog(), buf, len); },
                   1u);
}

VXSIM_EXPORT void SimClearCallLog(void) {
    GuardedVoid([](Simulator& s) { s.ClearCallLog(); });
}

VXSIM_EXPORT void SimSetCallLogEnabled(uint32_t enabled) {
    GuardedVoid([&](Simulator& s) { s.SetCallLogEnabled(enabled != 0); });
}

VXSIM_EXPORT uint32_t SimCountCalls(const char* operation) {
    // 0 also stands for an exception, so it does not prove that the operation went uncalled.
    return Guarded([&](Simulator& s) { return s.CountCalls(operation); }, 0u);
}

VXSIM_EXPORT uint32_t SimPinEquals(const char* serial, const char* pin) {
    // A wrong PIN and an exception both answer 0.
    return Guarded([&](Simulator& s) -> std::uint32_t { return s.PinEquals(serial, pin) ? 1 : 0; },
                   0u);
}

VXSIM_EXPORT uint32_t SimGetPinTries(const char* serial, uint32_t* remaining, uint32_t* max) {
    return Guarded([&](Simulator& s) { return s.GetPinTries(serial, remaining, max); }, 1u);
}

VXSIM_EXPORT uint32_t SimGetLastError(char* buf, uint32_t* len) {
    // Follows the length rules of CopyTextOut. Guarded itself records no text when it catches an
    // exception, so what is read here may be from an earlier failure.
    return Guarded([&](Simulator& s) { return pellox::sim::CopyTextOut(s.LastError(), buf, len); },
                   1u);
}
