// The simulated token library: the model, the operations of the table on it, the fault
// injection, the call log and the control operations. One instance per loaded module; the
// export glue (exports.cpp) takes the lock, catches every exception and calls in here.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sim/model.h"
#include "token/records.h"

namespace pellox::sim {

using FunctionTable = std::array<void (*)(), kSlotCount>;

class Simulator {
  public:
    // Loads the demo key, then the scenario file named by VXSIM_SCENARIO, once per module.
    void EnsureStarted();

    // Table operations and the entry; records as in token/records.h.
    std::uint32_t SlotGetFunctionList(SlotFunctionList* list, const FunctionTable& full);
    std::uint32_t LibInitialize();
    std::uint32_t SlotEnumerate(std::uint32_t flags, std::uint32_t* slots, std::uint32_t* count);
    std::uint32_t TokenInitialize(std::uint32_t slot, TokenInitParams* params);
    std::uint32_t TokenGetInfo(std::uint32_t slot, TokenInfo* info);
    std::uint32_t ContainerEnumerate(std::uint32_t slot, std::uint32_t* ids, std::uint32_t* count);
    std::uint32_t CertificateRead(std::uint32_t container, std::uint32_t keyType,
                                  std::uint8_t* buffer, std::uint32_t* length);
    std::uint32_t ContainerGetInfo(std::uint32_t container, ContainerInfo* info);
    std::uint32_t PinChange(std::uint32_t slot, std::uint32_t pinType, const char* oldPin,
                            std::uint32_t oldLen, const char* newPin, std::uint32_t newLen);
    std::uint32_t PinGetInfo(std::uint32_t slotOrHandle, std::uint32_t pinType,
                             std::uint32_t* maxTries, std::uint32_t* triesLeft,
                             std::uint32_t* pinFlag);
    std::uint32_t ApplicationOpen(std::uint32_t slot, const char* name, std::uint32_t* handle);
    std::uint32_t ApplicationClose(std::uint32_t handle);
    std::uint32_t PublicKeyExport(std::uint32_t container, std::uint32_t keyType,
                                  PublicKeyBlob* blob);

    // Control operations (sim/sim_control.h).
    void Reset();
    std::uint32_t LoadScenario(std::string_view json, const std::string& baseDir);
    std::uint32_t LoadScenarioFile(const char* path);
    std::uint32_t SetFault(const char* operation, std::uint32_t code, std::uint32_t nthCall,
                           bool onceOnly);
    std::uint32_t SetOverstatement(const char* operation, std::uint32_t extra);
    std::uint32_t SetUnderstatement(const char* operation, std::uint32_t fewer);
    void ClearFaults();
    void SetLibInitializeFailures(std::uint32_t n) { model_.libInitializeFailures = n; }
    std::uint32_t SetEmptySlot(std::uint32_t slotIndex);
    std::string CallLog() const;
    void ClearCallLog();
    void SetCallLogEnabled(bool enabled) { logEnabled_ = enabled; }
    std::uint32_t CountCalls(const char* operation) const;
    bool PinEquals(const char* serial, const char* pin) const;
    std::uint32_t GetPinTries(const char* serial, std::uint32_t* remaining,
                              std::uint32_t* max) const;
    const std::string& LastError() const { return lastError_; }
    void SetLastError(std::string text) { lastError_ = std::move(text); }

  private:
    // Runs one operation: counts it, applies a due fault (which then does nothing else),
    // refuses it before LibInitialize when needsInit, and logs one line with its result.
    // body(out) returns the result and may append output fields to out.
    template <class Body>
    std::uint32_t Run(Op op, bool needsInit, const std::string& inputs, Body body);
    std::optional<std::uint32_t> TakeFault(Op op);
    // SetMisstatement: sets an operation's overstatement and understatement (one of them 0);
    // control names the control export in the reason of a refusal.
    std::uint32_t SetMisstatement(const char* control, const char* operation, std::uint32_t extra,
                                  std::uint32_t fewer);
    // Misstated: with room given, copy what fits of the n true items, report the room plus
    // the overstatement, or what was copied less the understatement, and succeed. False when
    // op is honest (nothing done).
    template <class T>
    bool Misstated(Op op, const T* items, std::uint32_t n, T* room, std::uint32_t* size,
                   std::string& out);
    void Record(Op op, const std::string& inputs, std::uint32_t result, const std::string& outputs);

    void Replace(Scenario&& scenario);
    void RebuildIndex();
    Key* FindKey(std::uint32_t slot);
    const Key* FindKeyBySerial(const char* serial) const;
    Container* FindContainer(std::uint32_t id);

    bool started_ = false;
    bool initialized_ = false;  // LibInitialize has succeeded in this module
    Scenario model_;
    std::unordered_map<std::uint32_t, std::size_t> slotIndex_;  // slot -> key index
    std::unordered_map<std::uint32_t, std::pair<std::size_t, std::size_t>> containerIndex_;
    std::map<std::uint32_t, std::uint32_t> handles_;  // open application handle -> slot
    std::uint32_t handlesOpened_ = 0;

    std::vector<std::string> log_;
    std::size_t logDropped_ = 0;
    bool logEnabled_ = true;
    std::array<std::uint32_t, kOpCount> counts_{};
    std::string lastError_;
};

// The module's one instance and the lock that guards it.
Simulator& TheSimulator();
std::mutex& TheSimulatorLock();

}  // namespace pellox::sim
