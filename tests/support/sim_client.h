// SimClient: the tests' and benchmarks' handle on the token library simulator. It loads the
// module the library loads (by the same base name, through the same platform loader, so it
// must be on the search path: LIBPATH ${PELLOX_SIM_DIR}) and wraps the control exports of
// sim/sim_control.h. While a SimClient lives, the module stays loaded and the library shares
// its model; the destructor drops the client's reference. When the module found is the trace
// module (tools/tokentrace), the client reaches the simulator it forwards to
// (PELLOX_TRACE_MODULE), so the same tests run with the trace in between.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/module.h"
#include "sim/sim_control.h"
#include "token/records.h"

namespace pellox::test {

// GetProcessEnv: the process environment variable's value, "" when it is not set.
// SetProcessEnv: sets it; a null value removes it. Both go through platform/environment.h,
// which the simulator's modules use too, so a test and a module see the same variables.
std::string GetProcessEnv(const char* name);
void SetProcessEnv(const char* name, const char* value);
// GetProcessEnvNumber: the variable read as a decimal number, 0 when unset or not a number.
std::uint32_t GetProcessEnvNumber(const char* name);

// CallLogLines splits a call log into its lines; CallLogOperation names a line's operation
// (its first word).
std::vector<std::string> CallLogLines(const std::string& log);
std::string CallLogOperation(const std::string& line);

class SimClient {
  public:
    // Loads the simulator; Loaded() tells whether that worked and every control export was
    // found. The model is not reset: call Reset() for a known state.
    SimClient();
    ~SimClient();
    SimClient(const SimClient&) = delete;
    SimClient& operator=(const SimClient&) = delete;

    bool Loaded() const { return loaded_; }
    platform::ModuleHandle Module() const { return module_; }

    void Reset() const;
    // LoadScenario / LoadScenarioFile answer true when the scenario was taken; on false,
    // LastError() says why and the model is unchanged.
    bool LoadScenario(const std::string& json) const;
    bool LoadScenarioFile(const std::string& path) const;
    std::string LastError() const;

    // SetFault: operation returns code at its nthCall-th call from now; once only, or from
    // that call on. Answers false for an unknown operation or nthCall 0.
    bool SetFault(const char* operation, std::uint32_t code, std::uint32_t nthCall = 1,
                  bool onceOnly = true) const;
    // SetOverstatement: SlotEnumerate, ContainerEnumerate or CertificateRead reports the room
    // it was given plus extra (0: honest again). False for another operation.
    bool SetOverstatement(const char* operation, std::uint32_t extra) const;
    // SetUnderstatement: the same operations report fewer items or bytes than they wrote
    // (0: honest again). False for another operation.
    bool SetUnderstatement(const char* operation, std::uint32_t fewer) const;
    void ClearFaults() const;
    void SetLibInitializeFailures(std::uint32_t n) const;
    bool SetEmptySlot(std::uint32_t slotIndex) const;

    std::string CallLog() const;
    void ClearCallLog() const;
    void SetCallLogEnabled(bool enabled) const;
    std::uint32_t CountCalls(const char* operation) const;

    bool PinEquals(const char* serial, const char* pin) const;
    // PinTries: remaining and maximum tries of the key with that serial; false if none.
    bool PinTries(const char* serial, std::uint32_t* remaining, std::uint32_t* max) const;

    // GetFunctionList calls the module's own "SlotGetFunctionList" with a table preset as the
    // library presets it (size 1168, second word 0), for tests that drive the table directly.
    std::uint32_t GetFunctionList(SlotFunctionList* list) const;

  private:
    platform::ModuleHandle module_ = nullptr;
    platform::ModuleHandle front_ = nullptr;  // the trace module in front of it, if any
    bool loaded_ = false;
    PFN_SimReset reset_ = nullptr;
    PFN_SimLoadScenario loadScenario_ = nullptr;
    PFN_SimLoadScenarioFile loadScenarioFile_ = nullptr;
    PFN_SimGetLastError lastError_ = nullptr;
    PFN_SimSetFault setFault_ = nullptr;
    PFN_SimSetOverstatement setOverstatement_ = nullptr;
    PFN_SimSetUnderstatement setUnderstatement_ = nullptr;
    PFN_SimClearFaults clearFaults_ = nullptr;
    PFN_SimSetLibInitializeFailures setLibInitFailures_ = nullptr;
    PFN_SimSetEmptySlot setEmptySlot_ = nullptr;
    PFN_SimGetCallLog getCallLog_ = nullptr;
    PFN_SimClearCallLog clearCallLog_ = nullptr;
    PFN_SimSetCallLogEnabled setCallLogEnabled_ = nullptr;
    PFN_SimCountCalls countCalls_ = nullptr;
    PFN_SimPinEquals pinEquals_ = nullptr;
    PFN_SimGetPinTries getPinTries_ = nullptr;
    FnSlotGetFunctionList getFunctionList_ = nullptr;
};

}  // namespace pellox::test
