// The fault sweep: every token operation an export calls is made to fail at each of its calls
// in turn, through the shared library (the DLL under Wine) with the simulator as the token
// library. The calls are counted from the call log of a clean run of each export when the
// program starts; for each (operation, n) the n-th call alone fails, and the export must answer
// what its reference documents for that failure, leave untouched what stays untouched, and leak
// nothing (each case is a process of its own, checked by LeakSanitizer in the native build).
//
// The expected answers come from one small table of rules per export, one row per operation
// (and code), never from the export's own output. An operation that a clean run calls and that
// has no row fails the sweep: a new call needs its rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "PelloxAssistDll.h"
#include "tests/support/sim_client.h"

namespace pellox::test {
namespace {

// The sweep's scenario (tests/fault_sweep/fault_sweep.json): two keys, 9 tries of 10 each; the
// second, named by the sweep, holds two containers of two certificates with their public keys.
constexpr char kScenario[] = PELLOX_FAULT_SWEEP_SCENARIO;
constexpr char kSerial[] = "FS-B02";  // listed second: the lookup reads both keys
constexpr char kOtherSerial[] = "FS-A01";
constexpr char kPin[] = "24681357";
constexpr char kInitPin[] = "97531086";  // a key's PIN after TokenInitialize
constexpr char kNewPin[] = "Rk7q2Zp4m";
constexpr std::uint32_t kTriesBefore = 9;
constexpr std::uint32_t kMaxTries = 10;

// A code the library gives no meaning to; and the token library's "no certificate".
constexpr std::uint32_t kUnknownCode = 0xE0601234u;
constexpr std::uint32_t kNoCertificate = VXSIM_NO_CERTIFICATE;

// What outputs hold before a call, to tell whether the call wrote them. As a tries count it is
// above five, so ChangePIN decides by the change's result when the count is not read back.
constexpr std::uint32_t kUntouched = 0xA5A5A5A5u;
constexpr char kGuard = '#';

// The loader's own calls, made at the token library's first use in the process; its tests
// fail them.
bool IsLoaderOperation(const std::string& op) {
    return op == "SlotGetFunctionList" || op == "LibInitialize";
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

bool LoadSweepScenario(const SimClient& sim) {
    sim.Reset();
    if (!sim.LoadScenarioFile(kScenario)) {
        return false;
    }
    sim.ClearCallLog();
    return true;
}

// One case of the sweep: the n-th of the clean run's calls of operation fails with code.
struct SweepCase {
    std::string name;       // the case's name: Operation_NofCalls_Code
    std::string operation;  // empty when the clean run could not be made (name says why)
    std::uint32_t n = 0;
    std::uint32_t calls = 0;  // calls of the operation in a clean run
    std::uint32_t code = 0;
};

void PrintTo(const SweepCase& c, std::ostream* os) {
    *os << c.name;
}

std::string CaseName(const ::testing::TestParamInfo<SweepCase>& info) {
    return info.param.name;
}

std::string Describe(const SweepCase& c) {
    return c.operation + " call " + std::to_string(c.n) + " of " + std::to_string(c.calls) +
           " fails with " + Hex(c.code);
}

// The codes each operation is failed with.
std::vector<std::uint32_t> CodesFor(const std::string& op) {
    if (op == "CertificateRead") {
        return {kUnknownCode, kNoCertificate};
    }
    return {kUnknownCode};
}

const char* CodeName(std::uint32_t code) {
    return code == kNoCertificate ? "NoCertificate" : "UnknownCode";
}

// A stand-in case that fails, named by the reason the clean run could not be counted.
SweepCase NoCases(const char* reason) {
    SweepCase c;
    c.name = reason;
    return c;
}

// SweepCases runs the export once on the sweep's scenario and makes one case for every call
// of every token operation in the call log, in the order the operations were first called.
std::vector<SweepCase> SweepCases(void (*cleanCall)()) {
    SimClient sim;
    if (!sim.Loaded()) {
        return {NoCases("SimulatorNotLoaded")};
    }
    if (!LoadSweepScenario(sim)) {
        return {NoCases("ScenarioRefused")};
    }
    cleanCall();
    std::vector<std::pair<std::string, std::uint32_t>> counts;
    for (const std::string& line : CallLogLines(sim.CallLog())) {
        const std::string op = CallLogOperation(line);
        if (IsLoaderOperation(op)) {
            continue;
        }
        auto it = counts.begin();
        while (it != counts.end() && it->first != op) {
            ++it;
        }
        if (it == counts.end()) {
            counts.emplace_back(op, 1);
        } else {
            ++it->second;
        }
    }
    sim.Reset();
    std::vector<SweepCase> cases;
    for (const auto& [op, calls] : counts) {
        for (std::uint32_t code : CodesFor(op)) {
            for (std::uint32_t n = 1; n <= calls; ++n) {
                cases.push_back({op + "_" + std::to_string(n) + "of" + std::to_string(calls) + "_" +
                                     CodeName(code),
                                 op, n, calls, code});
            }
        }
    }
    if (cases.empty()) {
        return {NoCases("NoTokenOperationCalled")};
    }
    return cases;
}

// What an export answers for one failure: a fixed code, or the failing call's own code.
struct Answer {
    bool passedOn;
    std::uint32_t code;
};
constexpr Answer kPassedOn{true, 0};
constexpr Answer Returns(std::uint32_t code) {
    return {false, code};
}

// What the export's outputs, and the key, hold after the failure.
enum class Outputs {
    Untouched,      // every output as the caller left it; nothing done to the key
    AsClean,        // what a clean run leaves
    TriesOnly,      // ChangePIN: the tries read back, the PIN not changed
    ChangedUnread,  // ChangePIN: the PIN changed, the tries not read back (*pRetry untouched)
    WithoutThatCertificate,  // GetKeyCertSN: the text without the certificate whose read failed
    PinFlagsOnly,            // GetKeyStatusInfo: the PIN flags written, bCertsMatch 0
};

struct Rule {
    const char* operation;
    std::uint32_t code;  // the failing call's code this row is for
    Answer answer;
    Outputs outputs;
    bool endsCall;  // the failing call is the last call the export makes
};

template <std::size_t N>
const Rule* FindRule(const Rule (&rules)[N], const SweepCase& c) {
    for (const Rule& rule : rules) {
        if (c.operation == rule.operation && c.code == rule.code) {
            return &rule;
        }
    }
    return nullptr;
}

std::uint32_t Expected(const Rule& rule, const SweepCase& c) {
    return rule.answer.passedOn ? c.code : rule.answer.code;
}

// The fixture of every export's sweep: the scenario loaded and the case's fault set.
class Sweep : public ::testing::TestWithParam<SweepCase> {
  protected:
    void SetUp() override {
        const SweepCase& c = GetParam();
        ASSERT_FALSE(c.operation.empty()) << "no clean run to count calls from: " << c.name;
        ASSERT_TRUE(sim.Loaded());
        ASSERT_TRUE(LoadSweepScenario(sim)) << sim.LastError();
        ASSERT_TRUE(sim.SetFault(c.operation.c_str(), c.code, c.n, true));
    }

    // The n-th call of the operation is the one that failed, and when the rule says the
    // export stops there, no call came after it.
    void ExpectFaultHit(const Rule& rule) const {
        const SweepCase& c = GetParam();
        const std::vector<std::string> lines = CallLogLines(sim.CallLog());
        std::uint32_t seen = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (CallLogOperation(lines[i]) != c.operation || ++seen != c.n) {
                continue;
            }
            EXPECT_NE(lines[i].find("-> " + Hex(c.code) + " (fault)"), std::string::npos)
                << lines[i];
            if (rule.endsCall) {
                EXPECT_EQ(i + 1, lines.size()) << "called after the failure: " << lines.back();
            }
            return;
        }
        ADD_FAILURE() << "only " << seen << " calls of " << c.operation << "\n" << sim.CallLog();
    }

    // The key's PIN and tries: as the scenario has them, or changed to pin with a full count.
    void ExpectKey(const char* serial, const char* pin, std::uint32_t tries) const {
        std::uint32_t remaining = kUntouched;
        EXPECT_TRUE(sim.PinTries(serial, &remaining, nullptr)) << serial;
        EXPECT_EQ(remaining, tries) << serial;
        EXPECT_TRUE(sim.PinEquals(serial, pin)) << serial;
    }

    SimClient sim;
};

// ---- GetKeySN ----------------------------------------------------------------------------

const Rule kGetKeySnRules[] = {
    // The listing's own code is not passed on; neither *pLen nor pOut is written.
    {"SlotEnumerate", kUnknownCode, Returns(PELLOX_RESULT_TOKEN_UNAVAILABLE), Outputs::Untouched,
     true},
    {"TokenGetInfo", kUnknownCode, Returns(PELLOX_RESULT_TOKEN_INFO_FAILED), Outputs::Untouched,
     true},
};

const std::string kKeySerials = std::string(kOtherSerial) + "|" + kSerial;

void CleanGetKeySN() {
    std::vector<char> out(kKeySerials.size());
    auto len = static_cast<std::uint32_t>(out.size());
    GetKeySN(&len, out.data());
}

class GetKeySnSweep : public Sweep {};

TEST_P(GetKeySnSweep, AnswersAsDocumented) {
    const SweepCase& c = GetParam();
    SCOPED_TRACE(Describe(c));
    const Rule* rule = FindRule(kGetKeySnRules, c);
    ASSERT_NE(rule, nullptr) << "no rule for " << c.operation;

    // Exact-size heap buffers: a write past the capacity is a sanitizer report.
    std::vector<char> out(kKeySerials.size(), kGuard);
    auto len = std::make_unique<std::uint32_t>(static_cast<std::uint32_t>(out.size()));
    EXPECT_EQ(Hex(GetKeySN(len.get(), out.data())), Hex(Expected(*rule, c)));
    ASSERT_EQ(rule->outputs, Outputs::Untouched);
    EXPECT_EQ(*len, out.size());
    EXPECT_EQ(std::string(out.begin(), out.end()), std::string(out.size(), kGuard));
    ExpectFaultHit(*rule);
}

INSTANTIATE_TEST_SUITE_P(Sweep, GetKeySnSweep, ::testing::ValuesIn(SweepCases(&CleanGetKeySN)),
                         CaseName);

// ---- InitializeUSBKey --------------------------------------------------------------------

const Rule kInitializeRules[] = {
    {"SlotEnumerate", kUnknownCode, Returns(PELLOX_RESULT_TOKEN_UNAVAILABLE), Outputs::Untouched,
     true},
    {"TokenGetInfo", kUnknownCode, Returns(PELLOX_RESULT_TOKEN_INFO_FAILED), Outputs::Untouched,
     true},
    // The token library's result, unchanged; the faulted call initialised nothing.
    {"TokenInitialize", kUnknownCode, kPassedOn, Outputs::Untouched, true},
};

void CleanInitializeUSBKey() {
    InitializeUSBKey(kSerial);
}

class InitializeSweep : public Sweep {};

TEST_P(InitializeSweep, AnswersAsDocumented) {
    const SweepCase& c = GetParam();
    SCOPED_TRACE(Describe(c));
    const Rule* rule = FindRule(kInitializeRules, c);
    ASSERT_NE(rule, nullptr) << "no rule for " << c.operation;

    EXPECT_EQ(Hex(InitializeUSBKey(kSerial)), Hex(Expected(*rule, c)));
    ASSERT_EQ(rule->outputs, Outputs::Untouched);
    ExpectKey(kSerial, kPin, kTriesBefore);  // an initialised key has the new PIN, all tries
    ExpectKey(kOtherSerial, kPin, kTriesBefore);
    ExpectFaultHit(*rule);
}

INSTANTIATE_TEST_SUITE_P(Sweep, InitializeSweep,
                         ::testing::ValuesIn(SweepCases(&CleanInitializeUSBKey)), CaseName);

// ---- ChangePIN ---------------------------------------------------------------------------

const Rule kChangePinRules[] = {
    // The lookup's codes; nothing reaches the key and *pRetry is untouched.
    {"SlotEnumerate", kUnknownCode, Returns(PELLOX_RESULT_TOKEN_UNAVAILABLE), Outputs::Untouched,
     true},
    {"TokenGetInfo", kUnknownCode, Returns(PELLOX_RESULT_TOKEN_INFO_FAILED), Outputs::Untouched,
     true},
    // The change fails; the tries (9, more than five) are still read back, so the change's own
    // code is the result.
    {"PinChange", kUnknownCode, kPassedOn, Outputs::TriesOnly, false},
    // The tries are not read back: the caller's value (above five) stands, so the change's
    // result, 0, decides. A failed open still reads and closes, with handle 0.
    {"ApplicationOpen", kUnknownCode, Returns(PELLOX_OK), Outputs::ChangedUnread, false},
    {"PinGetInfo", kUnknownCode, Returns(PELLOX_OK), Outputs::ChangedUnread, false},
    // The close's result is not looked at.
    {"ApplicationClose", kUnknownCode, Returns(PELLOX_OK), Outputs::AsClean, true},
};

void CleanChangePIN() {
    std::uint32_t retry = kUntouched;
    ChangePIN(kSerial, kPin, kNewPin, &retry);
}

class ChangePinSweep : public Sweep {};

TEST_P(ChangePinSweep, AnswersAsDocumented) {
    const SweepCase& c = GetParam();
    SCOPED_TRACE(Describe(c));
    const Rule* rule = FindRule(kChangePinRules, c);
    ASSERT_NE(rule, nullptr) << "no rule for " << c.operation;

    auto retry = std::make_unique<std::uint32_t>(kUntouched);
    EXPECT_EQ(Hex(ChangePIN(kSerial, kPin, kNewPin, retry.get())), Hex(Expected(*rule, c)));
    switch (rule->outputs) {
        case Outputs::Untouched:
            EXPECT_EQ(Hex(*retry), Hex(kUntouched));
            ExpectKey(kSerial, kPin, kTriesBefore);
            break;
        case Outputs::TriesOnly:
            EXPECT_EQ(*retry, kTriesBefore);
            ExpectKey(kSerial, kPin, kTriesBefore);
            break;
        case Outputs::ChangedUnread:
            EXPECT_EQ(Hex(*retry), Hex(kUntouched));
            ExpectKey(kSerial, kNewPin, kMaxTries);
            break;
        case Outputs::AsClean:
            EXPECT_EQ(*retry, kMaxTries);
            ExpectKey(kSerial, kNewPin, kMaxTries);
            break;
        default:
            ADD_FAILURE() << "not an outcome of ChangePIN";
    }
    ExpectKey(kOtherSerial, kPin, kTriesBefore);
    ExpectFaultHit(*rule);
}

INSTANTIATE_TEST_SUITE_P(Sweep, ChangePinSweep, ::testing::ValuesIn(SweepCases(&CleanChangePIN)),
                         CaseName);

// ---- GetKeyCertSN ------------------------------------------------------------------------

// The certificates of the sweep's key in reading order (containers as listed, key type 2
// before key type 1), by their serial INTEGER's content bytes (tests/data/certs/expected.txt,
// sim/README.md).
const char* const kCertificateSerials[] = {"5302", "008F000000000004001234", "009A2026000002",
                                           "008F000000000008001234"};

// The listing's text, leaving out the certificate at position skip (none when out of range).
std::string CertificateText(std::size_t skip = SIZE_MAX) {
    std::string text;
    for (std::size_t i = 0; i < std::size(kCertificateSerials); ++i) {
        if (i != skip) {
            text += (text.empty() ? "" : "|") + std::string(kCertificateSerials[i]);
        }
    }
    return text;
}

const Rule kGetKeyCertSnRules[] = {
    {"SlotEnumerate", kUnknownCode, Returns(PELLOX_RESULT_TOKEN_UNAVAILABLE), Outputs::Untouched,
     true},
    {"TokenGetInfo", kUnknownCode, Returns(PELLOX_RESULT_TOKEN_INFO_FAILED), Outputs::Untouched,
     true},
    {"ContainerEnumerate", kUnknownCode, kPassedOn, Outputs::Untouched, true},
    // Any code but "no certificate" ends the listing with it, certificates read before or not.
    {"CertificateRead", kUnknownCode, kPassedOn, Outputs::Untouched, true},
    // "No certificate", at the length query or at the read itself: that certificate is left
    // out and the others are listed.
    {"CertificateRead", kNoCertificate, Returns(PELLOX_OK), Outputs::WithoutThatCertificate, false},
};

void CleanGetKeyCertSN() {
    std::vector<char> out(CertificateText().size());
    auto len = static_cast<std::uint32_t>(out.size());
    GetKeyCertSN(kSerial, &len, out.data());
}

class GetKeyCertSnSweep : public Sweep {};

TEST_P(GetKeyCertSnSweep, AnswersAsDocumented) {
    const SweepCase& c = GetParam();
    SCOPED_TRACE(Describe(c));
    const Rule* rule = FindRule(kGetKeyCertSnRules, c);
    ASSERT_NE(rule, nullptr) << "no rule for " << c.operation;

    const std::uint32_t capacity = static_cast<std::uint32_t>(CertificateText().size());
    std::vector<char> out(capacity, kGuard);
    auto len = std::make_unique<std::uint32_t>(capacity);
    EXPECT_EQ(Hex(GetKeyCertSN(kSerial, len.get(), out.data())), Hex(Expected(*rule, c)));
    // A big enough buffer keeps the caller's capacity in *pLen, whatever is written.
    EXPECT_EQ(*len, capacity);
    std::string expected(capacity, kGuard);
    if (rule->outputs == Outputs::WithoutThatCertificate) {
        // Two calls per certificate, the length query and the read: the n-th call belongs to
        // certificate (n - 1) / 2.
        const std::string text = CertificateText((c.n - 1) / 2);
        expected.replace(0, text.size(), text);
    } else {
        ASSERT_EQ(rule->outputs, Outputs::Untouched);
    }
    EXPECT_EQ(std::string(out.begin(), out.end()), expected);
    ExpectFaultHit(*rule);
}

INSTANTIATE_TEST_SUITE_P(Sweep, GetKeyCertSnSweep,
                         ::testing::ValuesIn(SweepCases(&CleanGetKeyCertSN)), CaseName);

// ---- GetKeyStatusInfo --------------------------------------------------------------------

const Rule kGetKeyStatusInfoRules[] = {
    {"SlotEnumerate", kUnknownCode, Returns(PELLOX_RESULT_TOKEN_UNAVAILABLE), Outputs::Untouched,
     true},
    {"TokenGetInfo", kUnknownCode, Returns(PELLOX_RESULT_TOKEN_INFO_FAILED), Outputs::Untouched,
     true},
    {"PinGetInfo", kUnknownCode, kPassedOn, Outputs::Untouched, true},
    // From here on the PIN flags stand and bCertsMatch is 0; every code is passed on.
    {"ContainerEnumerate", kUnknownCode, kPassedOn, Outputs::PinFlagsOnly, true},
    {"ContainerGetInfo", kUnknownCode, kPassedOn, Outputs::PinFlagsOnly, true},
    {"CertificateRead", kUnknownCode, kPassedOn, Outputs::PinFlagsOnly, true},
    // Not forgiven here: a key pair in state 7 must have its certificate.
    {"CertificateRead", kNoCertificate, kPassedOn, Outputs::PinFlagsOnly, true},
    {"PublicKeyExport", kUnknownCode, kPassedOn, Outputs::PinFlagsOnly, true},
};

void CleanGetKeyStatusInfo() {
    KeyStatus status{};
    GetKeyStatusInfo(kSerial, &status);
}

class GetKeyStatusInfoSweep : public Sweep {};

TEST_P(GetKeyStatusInfoSweep, AnswersAsDocumented) {
    const SweepCase& c = GetParam();
    SCOPED_TRACE(Describe(c));
    const Rule* rule = FindRule(kGetKeyStatusInfoRules, c);
    ASSERT_NE(rule, nullptr) << "no rule for " << c.operation;

    auto status = std::make_unique<KeyStatus>();
    *status = {kUntouched, kUntouched, kUntouched};
    EXPECT_EQ(Hex(GetKeyStatusInfo(kSerial, status.get())), Hex(Expected(*rule, c)));
    if (rule->outputs == Outputs::PinFlagsOnly) {
        // PIN flag 0 and 9 tries left.
        EXPECT_EQ(Hex(status->bPinState), Hex(1));
        EXPECT_EQ(Hex(status->bPinTriesLeft), Hex(1));
        EXPECT_EQ(Hex(status->bCertsMatch), Hex(0));
    } else {
        ASSERT_EQ(rule->outputs, Outputs::Untouched);
        EXPECT_EQ(Hex(status->bPinState), Hex(kUntouched));
        EXPECT_EQ(Hex(status->bPinTriesLeft), Hex(kUntouched));
        EXPECT_EQ(Hex(status->bCertsMatch), Hex(kUntouched));
    }
    ExpectFaultHit(*rule);
}

INSTANTIATE_TEST_SUITE_P(Sweep, GetKeyStatusInfoSweep,
                         ::testing::ValuesIn(SweepCases(&CleanGetKeyStatusInfo)), CaseName);

// ---- The clean runs the sweep counts from ------------------------------------------------

class CleanRun : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Loaded());
        ASSERT_TRUE(LoadSweepScenario(sim)) << sim.LastError();
    }
    SimClient sim;
};

TEST_F(CleanRun, EveryExportSucceedsOnTheScenario) {
    std::vector<char> out(kKeySerials.size(), kGuard);
    auto len = static_cast<std::uint32_t>(out.size());
    EXPECT_EQ(GetKeySN(&len, out.data()), PELLOX_OK);
    EXPECT_EQ(std::string(out.begin(), out.end()), kKeySerials);

    std::vector<char> text(CertificateText().size(), kGuard);
    len = static_cast<std::uint32_t>(text.size());
    EXPECT_EQ(GetKeyCertSN(kSerial, &len, text.data()), PELLOX_OK);
    EXPECT_EQ(std::string(text.begin(), text.end()), CertificateText());

    KeyStatus status = {kUntouched, kUntouched, kUntouched};
    EXPECT_EQ(GetKeyStatusInfo(kSerial, &status), PELLOX_OK);
    EXPECT_EQ(status.bPinState, 1u);
    EXPECT_EQ(status.bPinTriesLeft, 1u);
    EXPECT_EQ(status.bCertsMatch, 1u);  // every certificate carries its key pair's key

    std::uint32_t retry = kUntouched;
    EXPECT_EQ(ChangePIN(kSerial, kPin, kNewPin, &retry), PELLOX_OK);
    EXPECT_EQ(retry, kMaxTries);
    EXPECT_TRUE(sim.PinEquals(kSerial, kNewPin));

    EXPECT_EQ(InitializeUSBKey(kSerial), PELLOX_OK);
    EXPECT_TRUE(sim.PinEquals(kSerial, kInitPin));
    EXPECT_TRUE(sim.PinEquals(kOtherSerial, kPin));
}

}  // namespace
}  // namespace pellox::test
