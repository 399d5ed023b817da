// A token library that calls back into the library loading it: from inside its
// "SlotGetFunctionList", its LibInitialize or both (VXSIM_REENTER = entry, init or both), it
// calls every export that loads the token library, found among the process's modules, once
// with bad arguments and once with good ones, and records what each answered in
// VXSIM_REENTRY_ENTRY / VXSIM_REENTRY_INIT. Then it behaves: one key, slot 1, serial
// PXREENTRY1. Its entry and LibInitialize count their calls in VXSIM_ENTRY_CALLS and
// VXSIM_INIT_CALLS; loads and unloads are counted like the simulator's (sim/host_*.cpp).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/export.h"
#include "sim/host.h"
#include "tests/modules/one_key.h"
#include "token/records.h"

namespace {

using pellox::sim::EnvGet;
using pellox::sim::EnvIncrement;
using pellox::sim::EnvSet;

constexpr char kSerial[] = "PXREENTRY1";
constexpr std::uint32_t kSlot = 1;

// The host's exports, by the public header's signatures.
struct KeyStatusRecord {
    std::uint32_t bPinState;
    std::uint32_t bPinTriesLeft;
    std::uint32_t bCertsMatch;
};
using FnGetKeySN = std::uint32_t (*)(std::uint32_t*, char*);
using FnInitializeUSBKey = std::uint32_t (*)(const char*);
using FnChangePIN = std::uint32_t (*)(const char*, const char*, const char*, std::uint32_t*);
using FnGetKeyCertSN = std::uint32_t (*)(const char*, std::uint32_t*, char*);
using FnGetKeyStatusInfo = std::uint32_t (*)(const char*, KeyStatusRecord*);

template <typename Fn>
Fn Export(const char* name) {
    return reinterpret_cast<Fn>(pellox::sim::ProcessSymbol(name));
}

// One answer: "name=XXXXXXXX", with "+written" when an output the call was given changed.
void Note(std::string& record, const char* name, std::uint32_t code, bool written) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%s=%08X%s", record.empty() ? "" : " ", name,
                  static_cast<unsigned>(code), written ? "+written" : "");
    record += text;
}

constexpr std::uint32_t kMark = 0xA5A5A5A5u;

// Calls every export that loads the token library; "missing" when one is not found.
std::string CallTheExports() {
    const auto getKeySN = Export<FnGetKeySN>("GetKeySN");
    const auto initializeUSBKey = Export<FnInitializeUSBKey>("InitializeUSBKey");
    const auto changePIN = Export<FnChangePIN>("ChangePIN");
    const auto getKeyCertSN = Export<FnGetKeyCertSN>("GetKeyCertSN");
    const auto getKeyStatusInfo = Export<FnGetKeyStatusInfo>("GetKeyStatusInfo");
    if (getKeySN == nullptr || initializeUSBKey == nullptr || changePIN == nullptr ||
        getKeyCertSN == nullptr || getKeyStatusInfo == nullptr) {
        return "missing";
    }
    std::string record;
    char out[16];
    Note(record, "GetKeySN(null)", getKeySN(nullptr, out), false);
    std::memset(out, 'x', sizeof out);
    std::uint32_t len = sizeof out;
    std::uint32_t code = getKeySN(&len, out);
    Note(record, "GetKeySN", code, len != sizeof out || out[0] != 'x');

    Note(record, "InitializeUSBKey(\"\")", initializeUSBKey(""), false);
    Note(record, "InitializeUSBKey", initializeUSBKey("PX"), false);

    std::uint32_t retry = kMark;
    code = changePIN("PX", "135790", "", &retry);
    Note(record, "ChangePIN(\"\")", code, retry != kMark);
    code = changePIN("PX", "135790", "Ab1357", &retry);
    Note(record, "ChangePIN", code, retry != kMark);

    len = kMark;
    code = getKeyCertSN(nullptr, &len, nullptr);
    Note(record, "GetKeyCertSN(null)", code, len != kMark);
    std::memset(out, 'x', sizeof out);
    len = sizeof out;
    code = getKeyCertSN("PX", &len, out);
    Note(record, "GetKeyCertSN", code, len != sizeof out || out[0] != 'x');

    Note(record, "GetKeyStatusInfo(null)", getKeyStatusInfo("PX", nullptr), false);
    KeyStatusRecord status{kMark, kMark, kMark};
    code = getKeyStatusInfo("PX", &status);
    Note(record, "GetKeyStatusInfo", code,
         status.bPinState != kMark || status.bPinTriesLeft != kMark || status.bCertsMatch != kMark);
    return record;
}

// Re-enters when VXSIM_REENTER names this place (or "both").
void MaybeReenter(const char* place, const char* recordName) {
    const auto wanted = EnvGet("VXSIM_REENTER");
    if (!wanted || (*wanted != place && *wanted != "both")) {
        return;
    }
    const std::string record = CallTheExports();
    EnvSet(recordName, record.c_str());
}

std::uint32_t LibInitialize() {
    EnvIncrement("VXSIM_INIT_CALLS");
    MaybeReenter("init", "VXSIM_REENTRY_INIT");
    return 0;
}

}  // namespace

VXSIM_EXPORT std::uint32_t SlotGetFunctionList(pellox::SlotFunctionList* list) {
    EnvIncrement("VXSIM_ENTRY_CALLS");
    MaybeReenter("entry", "VXSIM_REENTRY_ENTRY");
    list->pfn[pellox::SLOT_LIB_INITIALIZE] = reinterpret_cast<void (*)()>(&LibInitialize);
    pellox::test::OneKeyListing<kSlot, kSerial>(list);
    return 0;
}
