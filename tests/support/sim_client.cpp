/*
 * Drives the simulator through function pointers looked up by name. The constructor loads the
 * module and resolves the exports; loaded_ becomes true only when all of them were found, and the
 * wrappers test it before they call through a pointer. Wrappers that answer bool take 0 from the
 * export as success, except PinEquals, where 1 means equal. The environment helpers stand apart
 * from the simulator, but the constructor uses one to learn which module a trace module forwards
 * to.
 */
#include "tests/support/sim_client.h"

#include <cstdlib>
#include <sstream>

#include "platform/environment.h"
#include "platform/module_probe.h"

namespace pellox::test {

// A final line break adds no empty line: "a\nb\n" gives two lines, and an empty log gives none.
std::vector<std::string> CallLogLines(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// In a line without a space find gives npos, so substr returns the whole line.
std::string CallLogOperation(const std::string& line) {
    return line.substr(0, line.find(' '));
}

// The first call passes no buffer and only learns the length. The buffer then gets one character
// more for the terminating null, and the result is cut back: a length of 5 makes a buffer of 6 and
// a string of 5.
std::string GetProcessEnv(const char* name) {
    std::uint32_t len = 0;
    if (platform::EnvironmentGet(name, nullptr, 0, &len) == platform::EnvironmentRead::Unset) {
        return std::string();
    }
    // The value may change between the calls; ask again until it fits.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string value(len + 1, '\0');
        const auto got = platform::EnvironmentGet(name, value.data(),
                                                  static_cast<std::uint32_t>(value.size()), &len);
        if (got == platform::EnvironmentRead::Unset) {
            return std::string();
        }
        if (got == platform::EnvironmentRead::Ok) {
            value.resize(len);
            return value;
        }
    }
    // A value that did not fit in three tries is reported like an unset one.
    return std::string();
}

void SetProcessEnv(const char* name, const char* value) {
    platform::EnvironmentSet(name, value);
}

// The digit check comes first because strtoul alone would accept a sign or leading blanks and stop
// at the first other character: "12x" gives 0 here, not 12.
std::uint32_t GetProcessEnvNumber(const char* name) {
    const std::string text = GetProcessEnv(name);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
}

namespace {

// Fn is deduced from the member passed in, and the cast is unchecked, so the member's type must
// match the export's real signature.
template <class Fn>
bool Resolve(platform::ModuleHandle module, const char* name, Fn* out) {
    *out = reinterpret_cast<Fn>(platform::ModuleSymbol(module, name));
    return *out != nullptr;
}

}  // namespace

SimClient::SimClient() : module_(platform::ModuleLoad("VxPelloxEBankCspV2")) {
    if (module_ == nullptr) {
        return;
    }
    // The trace module (tools/tokentrace) found in the simulator's place: the simulator is
    // the module it forwards to. The trace module stays held, so the library keeps finding it.
    const std::string traced = GetProcessEnv("PELLOX_TRACE_MODULE");
    // A missing SimReset is what marks the module as a trace module. If the variable is unset as
    // well, module_ stays as it is and the lookups below leave loaded_ false.
    if (platform::ModuleSymbol(module_, "SimReset") == nullptr && !traced.empty()) {
        front_ = module_;
        module_ = platform::ModuleLoadFile(traced.c_str());
        if (module_ == nullptr) {
            return;
        }
    }
    // The chain stops at the first missing export and leaves the later pointers null, so no
    // wrapper may call one unless loaded_ is true.
    loaded_ = Resolve(module_, "SimReset", &reset_) &&
              Resolve(module_, "SimLoadScenario", &loadScenario_) &&
              Resolve(module_, "SimLoadScenarioFile", &loadScenarioFile_) &&
              Resolve(module_, "SimGetLastError", &lastError_) &&
              Resolve(module_, "SimSetFault", &setFault_) &&
              Resolve(module_, "SimSetOverstatement", &setOverstatement_) &&
              Resolve(module_, "SimSetUnderstatement", &setUnderstatement_) &&
              Resolve(module_, "SimClearFaults", &clearFaults_) &&
              Resolve(module_, "SimSetLibInitializeFailures", &setLibInitFailures_) &&
              Resolve(module_, "SimSetEmptySlot", &setEmptySlot_) &&
              Resolve(module_, "SimGetCallLog", &getCallLog_) &&
              Resolve(module_, "SimClearCallLog", &clearCallLog_) &&
              Resolve(module_, "SimSetCallLogEnabled", &setCallLogEnabled_) &&
              Resolve(module_, "SimCountCalls", &countCalls_) &&
              Resolve(module_, "SimPinEquals", &pinEquals_) &&
              Resolve(module_, "SimGetPinTries", &getPinTries_) &&
              Resolve(module_, "SlotGetFunctionList", &getFunctionList_);
    if (front_ != nullptr) {
        // Wine takes a bare module name for the module of that name looked at last: the
        // trace module is looked at after the simulator, so the library finds it.
        platform::ModuleSymbol(front_, "SlotGetFunctionList");
    }
}

// Gives back the simulator first, then the trace module; front_ is null when there was none.
// Copying is deleted, so each reference is returned once.
SimClient::~SimClient() {
    platform::ModuleUnload(module_);
    platform::ModuleUnload(front_);
}

void SimClient::Reset() const {
    if (loaded_) {
        reset_();
    }
}

bool SimClient::LoadScenario(const std::string& json) const {
    return loaded_ && loadScenario_(json.c_str()) == 0;
}

bool SimClient::LoadScenarioFile(const std::string& path) const {
    return loaded_ && loadScenarioFile_(path.c_str()) == 0;
}

namespace {

// Fetches a text by the length-in/length-out protocol of the control exports.
std::string FetchText(PFN_SimGetCallLog get) {
    std::uint32_t len = 0;
    if (get == nullptr || get(nullptr, &len) != 0) {
        return std::string();
    }
    std::string text(len + 1, '\0');
    // cap goes in as the room, terminator included, and comes back as the text's length. Failure
    // of either call gives an empty text, which a caller cannot tell from an empty log.
    std::uint32_t cap = len + 1;
    if (get(text.data(), &cap) != 0) {
        return std::string();
    }
    text.resize(cap);
    return text;
}

}  // namespace

// FetchText takes the call log's pointer type, so this compiles only while both exports share one
// signature.
std::string SimClient::LastError() const {
    return loaded_ ? FetchText(lastError_) : std::string("simulator not loaded");
}

bool SimClient::SetFault(const char* operation, std::uint32_t code, std::uint32_t nthCall,
                         bool onceOnly) const {
    return loaded_ && setFault_(operation, code, nthCall, onceOnly ? 1 : 0) == 0;
}

bool SimClient::SetOverstatement(const char* operation, std::uint32_t extra) const {
    return loaded_ && setOverstatement_(operation, extra) == 0;
}

bool SimClient::SetUnderstatement(const char* operation, std::uint32_t fewer) const {
    return loaded_ && setUnderstatement_(operation, fewer) == 0;
}

void SimClient::ClearFaults() const {
    if (loaded_) {
        clearFaults_();
    }
}

void SimClient::SetLibInitializeFailures(std::uint32_t n) const {
    if (loaded_) {
        setLibInitFailures_(n);
    }
}

bool SimClient::SetEmptySlot(std::uint32_t slotIndex) const {
    return loaded_ && setEmptySlot_(slotIndex) == 0;
}

std::string SimClient::CallLog() const {
    return loaded_ ? FetchText(getCallLog_) : std::string();
}

void SimClient::ClearCallLog() const {
    if (loaded_) {
        clearCallLog_();
    }
}

void SimClient::SetCallLogEnabled(bool enabled) const {
    if (loaded_) {
        setCallLogEnabled_(enabled ? 1 : 0);
    }
}

// An unloaded simulator also counts 0, so a test that expects no calls must check Loaded() first.
std::uint32_t SimClient::CountCalls(const char* operation) const {
    return loaded_ ? countCalls_(operation) : 0;
}

bool SimClient::PinEquals(const char* serial, const char* pin) const {
    return loaded_ && pinEquals_(serial, pin) == 1;
}

// When the simulator is not loaded, both outputs are left untouched.
bool SimClient::PinTries(const char* serial, std::uint32_t* remaining, std::uint32_t* max) const {
    return loaded_ && getPinTries_(serial, remaining, max) == 0;
}

// Returns the module's own result code, not a bool. A null list or an unloaded simulator is
// answered here, without reaching the module.
std::uint32_t SimClient::GetFunctionList(SlotFunctionList* list) const {
    if (!loaded_ || list == nullptr) {
        return VXSIM_ERR_BAD_ARGUMENT;
    }
    list->u4Size = kSlotFunctionListSize;
    list->u4Reserved = 0;
    return getFunctionList_(list);
}

}  // namespace pellox::test
