// The trace module (tools/tokentrace) between the library and the simulator: its log holds
// two lines for each call the simulator records (the first before the call, naming the
// library as the caller, the second with its result), in the same order and with the same
// results; no
// PIN and no PIN length reaches it; text from the key is escaped; certificate bytes appear
// only when asked for; a real library that cannot be used makes the exports answer -11 with
// the reason logged; a call back into the entry during the load is answered at once; and its
// table wraps exactly the used slots the real library filled.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "PelloxAssistDll.h"
#include "common/bytes.h"
#include "platform/module.h"
#include "platform/module_probe.h"
#include "tests/support/case_name.h"
#include "tests/support/sim_client.h"
#include "tests/tokentrace/trace_calls.h"
#include "token/records.h"

namespace pellox::test {
namespace {

constexpr char kNoEntryModule[] = PELLOX_TRACE_TEST_NOENTRY;
constexpr char kPassModule[] = PELLOX_TRACE_TEST_PASS_MODULE;
constexpr char kCallbackModule[] = PELLOX_TRACE_TEST_CALLBACK_MODULE;
constexpr char kTraceModule[] = PELLOX_TRACE_TEST_TRACE;
constexpr char kLogDir[] = PELLOX_TRACE_TEST_LOG_DIR;
constexpr char kSweepScenario[] = PELLOX_TRACE_TEST_SCENARIO;
constexpr char kDemoCertificate[] = PELLOX_TRACE_TEST_DEMO_CERT;

#if defined(_WIN32)
constexpr char kLibraryCaller[] = " caller=PelloxAssistDll.dll+0x";
#else
constexpr char kLibraryCaller[] = " caller=libPelloxAssistDll.so";
#endif

constexpr char kDemoSerial[] = "PX2026000001";
constexpr char kDemoPin[] = "135790";
constexpr std::uint32_t kUnavailable = 0xFFFFFFF5u;

class Trace : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string name = test::CaseFileName();
        logPath_ = std::string(kLogDir) + "/" + name + ".log";
        std::remove(logPath_.c_str());
        SetProcessEnv("PELLOX_TRACE_FILE", logPath_.c_str());
    }
    std::string Log() const { return ReadFile(logPath_); }
    std::vector<std::string> LogLines() const { return CallLogLines(Log()); }
    std::vector<TracedCall> LogCalls() const { return Calls(LogLines()); }

    std::string logPath_;
};

// Calls of every token-library export, clean and with failures injected, and the simulator's
// own record of them.
TEST_F(Trace, LogHoldsTwoLinesPerCallInTheSimulatorsOrderWithItsResults) {
    SimClient sim;
    ASSERT_TRUE(sim.Loaded());
    sim.Reset();
    ASSERT_TRUE(sim.LoadScenarioFile(kSweepScenario)) << sim.LastError();
    sim.ClearCallLog();

    std::uint32_t len = 0;
    EXPECT_EQ(GetKeySN(&len, nullptr), 0u);
    std::string serials(len, '\0');
    EXPECT_EQ(GetKeySN(&len, serials.data()), 0u);
    std::vector<char> text(4096);
    len = static_cast<std::uint32_t>(text.size());
    EXPECT_EQ(GetKeyCertSN("FS-B02", &len, text.data()), 0u);
    KeyStatus status{};
    EXPECT_EQ(GetKeyStatusInfo("FS-B02", &status), 0u);
    std::uint32_t retry = 0;
    EXPECT_EQ(ChangePIN("FS-B02", "24681357", "Rk7q2Zp4m", &retry), 0u);
    EXPECT_EQ(ChangePIN("FS-B02", "97531086", "Wq8r3Xs5n", &retry), PELLOX_RESULT_PIN_INCORRECT);
    EXPECT_EQ(InitializeUSBKey("FS-A01"), 0u);
    // Failures injected in the simulator reach the log as the simulator answered them.
    ASSERT_TRUE(sim.SetFault("CertificateRead", 0xE0601234u, 2));
    len = static_cast<std::uint32_t>(text.size());
    GetKeyCertSN("FS-B02", &len, text.data());
    ASSERT_TRUE(sim.SetFault("TokenGetInfo", 0xE0601235u, 1));
    len = 0;
    EXPECT_EQ(GetKeySN(&len, nullptr), 0xFFFFFFFBu);
    ASSERT_TRUE(sim.SetFault("PinGetInfo", 0xE0601236u, 1));
    GetKeyStatusInfo("FS-B02", &status);

    const std::vector<std::string> simLines = CallLogLines(sim.CallLog());
    const std::vector<TracedCall> calls = LogCalls();
    ASSERT_GT(simLines.size(), 20u);
    ASSERT_EQ(calls.size(), simLines.size()) << Log();
    for (std::size_t i = 0; i < simLines.size(); ++i) {
        const TracedCall& call = calls[i];
        EXPECT_EQ(call.operation, CallLogOperation(simLines[i]))
            << "call " << i << ": " << call.first << "\n  simulator: " << simLines[i];
        EXPECT_EQ(ResultOf(call.second), ResultOf(simLines[i]))
            << "call " << i << ": " << call.second << "\n  simulator: " << simLines[i];
        // Every call came from the library's exports.
        EXPECT_NE(call.first.find(kLibraryCaller), std::string::npos) << call.first;
    }
    EXPECT_EQ(LogLines().size(), 2 * calls.size()) << Log();
    EXPECT_NE(Log().find("SlotGetFunctionList call=1 module="), std::string::npos);
    EXPECT_NE(Log().find("serial=\"FS-B02\" serialLen=6"), std::string::npos);
    EXPECT_NE(Log().find("containerIds=[0x3001,0x3002]"), std::string::npos);
    EXPECT_NE(Log().find("name=\"WenloAppNetBankV2\""), std::string::npos);
    EXPECT_NE(Log().find("-> 0xE0603007 (TOKEN_PIN_INCORRECT)"), std::string::npos);
}

// The PINs of a change, a failed change and a change back, searched for in the log as bytes
// and as hex (the log is asked for certificate bytes too); a PinChange line has no field
// beyond the slot and PIN type.
TEST_F(Trace, ChangePinLeavesNoPinAndNoPinLengthInTheLog) {
    SetProcessEnv("PELLOX_TRACE_BYTES", "1");
    SimClient sim;
    ASSERT_TRUE(sim.Loaded());
    sim.Reset();
    const char* const pins[] = {kDemoPin, "Rk7q2Zp4m", "Wq8r3Xs5nT2", "Zz9y8X7w6V5u4"};
    std::uint32_t retry = 0;
    EXPECT_EQ(ChangePIN(kDemoSerial, pins[0], pins[1], &retry), 0u);
    EXPECT_EQ(ChangePIN(kDemoSerial, pins[3], pins[2], &retry), PELLOX_RESULT_PIN_INCORRECT);
    EXPECT_EQ(ChangePIN(kDemoSerial, pins[1], pins[0], &retry), 0u);
    EXPECT_TRUE(sim.PinEquals(kDemoSerial, kDemoPin));

    const std::string log = Log();
    for (const char* pin : pins) {
        EXPECT_EQ(log.find(pin), std::string::npos) << pin;
        std::string hex(2 * std::strlen(pin) + 1, '\0');
        BytesToHex(reinterpret_cast<const std::uint8_t*>(pin),
                   static_cast<std::uint32_t>(std::strlen(pin)), hex.data());
        hex.resize(2 * std::strlen(pin));
        EXPECT_EQ(log.find(hex), std::string::npos) << pin;
    }
    int changes = 0;
    for (const TracedCall& call : LogCalls()) {
        if (call.operation != "PinChange") {
            continue;
        }
        ++changes;
        const std::string first = Fields(call.first);
        const std::size_t caller = first.find(" caller=");
        ASSERT_NE(caller, std::string::npos) << call.first;
        EXPECT_EQ(first.substr(first.find(' ', caller + 1)),
                  " slot=1 pinType=1 oldPin=<PIN withheld> newPin=<PIN withheld>")
            << call.first;
        const std::string second = Fields(call.second);
        const std::string result = second.substr(0, second.rfind(" took="));
        EXPECT_TRUE(result == " PinChange -> 0x00000000 (OK)" ||
                    result == " PinChange -> 0xE0603007 (TOKEN_PIN_INCORRECT)")
            << call.second;
    }
    EXPECT_EQ(changes, 3);
}

// Serials that try to leave their quotes, end the line or change how a terminal shows it: a
// line end that starts a forged line, an escape sequence, a quote and a backslash, DEL, C1
// controls (raw and as UTF-8), the bidirectional controls that reorder text, a non-ASCII
// letter. Each is escaped, so the log keeps two lines per call and no byte outside printable
// ASCII but the line ends.
struct Serial {
    const char* name;
    const char* json;    // the serial in the scenario's JSON
    const char* logged;  // as the log writes it, inside its quotes
};

void PrintTo(const Serial& c, std::ostream* os) {
    *os << c.name;
}

class TraceSerial : public Trace, public ::testing::WithParamInterface<Serial> {};

TEST_P(TraceSerial, OutsideTextIsEscaped) {
    SimClient sim;
    ASSERT_TRUE(sim.Loaded());
    sim.Reset();
    ASSERT_TRUE(sim.LoadScenario(std::string(R"({"keys": [{"serial": ")") + GetParam().json +
                                 R"(", "pin": "135790"}]})"))
        << sim.LastError();
    sim.ClearCallLog();
    std::uint32_t len = 0;
    EXPECT_EQ(GetKeySN(&len, nullptr), 0u);

    const std::string log = Log();
    EXPECT_NE(log.find(std::string("serial=\"") + GetParam().logged + "\" serialLen="),
              std::string::npos)
        << log;
    for (const char c : log) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(c == '\n' || (byte >= 0x20 && byte < 0x7F)) << static_cast<int>(byte);
    }
    EXPECT_EQ(LogCalls().size(), CallLogLines(sim.CallLog()).size()) << log;
    EXPECT_EQ(LogLines().size(), 2 * LogCalls().size()) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TraceSerial,
    ::testing::Values(Serial{"ForgedLine", R"(PX\n2026-01-01T00:00:00Z pid=1 \u001b[2J\"\\\u00e9)",
                             R"(PX\x0A2026-01-01T00:00:00Z pid=1 \x1B[2J\"\\\xC3\xA9)"},
                      Serial{"Delete", R"(PX\u007f20)", R"(PX\x7F20)"},
                      // U+0085 (NEL) and U+009B (CSI) as UTF-8.
                      Serial{"C1Controls", R"(PX\u0085\u009b2J)", R"(PX\xC2\x85\xC2\x9B2J)"},
                      // RIGHT-TO-LEFT OVERRIDE, LEFT-TO-RIGHT ISOLATE, POP DIRECTIONAL ISOLATE.
                      Serial{"BidiControls", R"(PX\u202e10\u2066ab\u2069)",
                             R"(PX\xE2\x80\xAE10\xE2\x81\xA6ab\xE2\x81\xA9)"}),
    [](const ::testing::TestParamInfo<Serial>& param) { return std::string(param.param.name); });

// FNV-1a, 64 bits, written here apart from the trace's own: the offset basis folded over the
// bytes, each one xored in and multiplied by the FNV prime, as the algorithm's authors define it.
std::string Fnv1a64Hex(const std::string& bytes) {
    const std::uint64_t hash = std::accumulate(
        bytes.begin(), bytes.end(), std::uint64_t{14695981039346656037ull},
        [](std::uint64_t h, char c) {
            return (h ^ static_cast<unsigned char>(c)) * std::uint64_t{1099511628211ull};
        });
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(hash));
    return text;
}

// The hash above on the published vectors of FNV-1a 64, so it is not checked against itself.
TEST(Fnv1a64, MatchesThePublishedValues) {
    EXPECT_EQ(Fnv1a64Hex(""), "CBF29CE484222325");
    EXPECT_EQ(Fnv1a64Hex("a"), "AF63DC4C8601EC8C");
    EXPECT_EQ(Fnv1a64Hex("foobar"), "85944171F73967E8");
}

// Certificate bytes: their length and hash always (the hash of every byte of the
// certificate), their hex text only with PELLOX_TRACE_BYTES=1.
class TraceBytes : public Trace, public ::testing::WithParamInterface<const char*> {};

TEST_P(TraceBytes, CertificateBytesOnlyWhenAskedFor) {
    if (GetParam() != nullptr) {
        SetProcessEnv("PELLOX_TRACE_BYTES", GetParam());
    }
    SimClient sim;
    ASSERT_TRUE(sim.Loaded());
    sim.Reset();
    std::vector<char> text(4096);
    std::uint32_t len = static_cast<std::uint32_t>(text.size());
    ASSERT_EQ(GetKeyCertSN(kDemoSerial, &len, text.data()), 0u);

    const std::string der = ReadFile(kDemoCertificate);
    ASSERT_GT(der.size(), 100u);
    std::string hex(2 * der.size() + 1, '\0');
    BytesToHex(reinterpret_cast<const std::uint8_t*>(der.data()),
               static_cast<std::uint32_t>(der.size()), hex.data());
    hex.resize(2 * der.size());
    const std::string log = Log();
    EXPECT_NE(log.find(" certificate=" + std::to_string(der.size()) + " fnv=" + Fnv1a64Hex(der)),
              std::string::npos)
        << log;
    const bool asked = GetParam() != nullptr && std::string(GetParam()) == "1";
    EXPECT_EQ(log.find(" hex=" + hex + " took=") != std::string::npos, asked);
    EXPECT_EQ(log.find(hex.substr(0, 64)) != std::string::npos, asked);
}

INSTANTIATE_TEST_SUITE_P(Settings, TraceBytes, ::testing::Values(nullptr, "0", "yes", "1"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return param.param == nullptr ? std::string("Unset")
                                                           : "Value" + std::string(param.param);
                         });

// A real library that cannot be used: every export that needs it answers -11, and each of
// their load attempts is a logged refusal with its reason.
struct Refusal {
    const char* name;
    std::optional<std::string> module;  // PELLOX_TRACE_MODULE; none: unset
    const char* reason;
    std::optional<std::string> shown;  // how the module named in the line ends; none: no module
};

void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.name;
}

class TraceRefusal : public Trace, public ::testing::WithParamInterface<Refusal> {};

TEST_P(TraceRefusal, ExportsAnswerMinus11AndTheLogSaysWhy) {
    const Refusal& c = GetParam();
    SetProcessEnv("PELLOX_TRACE_MODULE", c.module ? c.module->c_str() : nullptr);
    std::uint32_t len = 0;
    EXPECT_EQ(GetKeySN(&len, nullptr), kUnavailable);
    EXPECT_EQ(InitializeUSBKey(kDemoSerial), kUnavailable);
    std::uint32_t retry = 0;
    EXPECT_EQ(ChangePIN(kDemoSerial, kDemoPin, "Rk7q2Zp4m", &retry), kUnavailable);
    std::vector<char> text(256);
    len = static_cast<std::uint32_t>(text.size());
    EXPECT_EQ(GetKeyCertSN(kDemoSerial, &len, text.data()), kUnavailable);
    KeyStatus status{};
    EXPECT_EQ(GetKeyStatusInfo(kDemoSerial, &status), kUnavailable);

    const std::vector<TracedCall> calls = LogCalls();
    ASSERT_EQ(calls.size(), 5u) << Log();
    EXPECT_EQ(LogLines().size(), 10u) << Log();
    for (const TracedCall& call : calls) {
        EXPECT_EQ(call.operation, "SlotGetFunctionList") << call.first;
        const std::string& line = call.second;
        EXPECT_NE(line.find(" -> 0xFFFFFFF5 (RESULT_TOKEN_UNAVAILABLE) reason=\""),
                  std::string::npos)
            << line;
        EXPECT_NE(line.find(std::string("reason=\"") + c.reason + "\""), std::string::npos) << line;
        EXPECT_EQ(line.find("module=\"\""), std::string::npos) << line;
        if (c.shown) {
            EXPECT_NE(line.find(*c.shown + "\" "), std::string::npos) << line;
        } else {
            EXPECT_EQ(line.find("module=\""), std::string::npos) << line;
        }
    }
}

#if defined(_WIN32)
constexpr char kUnsetReason[] = "the real token library cannot be loaded";
const std::optional<std::string> kUnsetModule = "\\\\system32\\\\VxPelloxEBankCspV2.dll";
#else
constexpr char kUnsetReason[] =
    "PELLOX_TRACE_MODULE is not set: it must name the real token library by its full path";
const std::optional<std::string> kUnsetModule;
#endif

std::string MissingModule() {
    std::string path = std::string(kLogDir) + "/no-such-folder/" + "VxPelloxEBankCspV2.dll";
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TraceRefusal,
    ::testing::Values(
        Refusal{"Missing", MissingModule(), "the real token library cannot be loaded",
                "/no-such-folder/VxPelloxEBankCspV2.dll"},
        Refusal{"NoEntry", kNoEntryModule, "the real token library exports no SlotGetFunctionList",
                kNoEntryModule},
        Refusal{"ItsOwnModule", kTraceModule, "PELLOX_TRACE_MODULE names the trace module itself",
                kTraceModule},
        // Linux: the variable is required; Windows: the system folder holds no copy here.
        Refusal{"Unset", std::nullopt, kUnsetReason, kUnsetModule},
        // An empty value is no path: the same as unset.
        Refusal{"Empty", std::string(), kUnsetReason, kUnsetModule}),
    [](const ::testing::TestParamInfo<Refusal>& param) { return std::string(param.param.name); });

// The trace's table against the real library's: the used slots it filled are wrapped, the
// slots the library never uses are handed on unchanged, an empty slot stays empty; a wrapper
// forwards and logs.
TEST_F(Trace, TableWrapsUsedSlotsAndPassesTheRestOn) {
    SetProcessEnv("PELLOX_TRACE_MODULE", kPassModule);
    platform::ModuleHandle trace = platform::ModuleLoad("VxPelloxEBankCspV2");
    ASSERT_NE(trace, nullptr);
    platform::ModuleHandle real = platform::ModuleLoadFile(kPassModule);
    ASSERT_NE(real, nullptr);
    auto traceEntry = reinterpret_cast<FnSlotGetFunctionList>(
        platform::ModuleSymbol(trace, "SlotGetFunctionList"));
    auto realEntry = reinterpret_cast<FnSlotGetFunctionList>(
        platform::ModuleSymbol(real, "SlotGetFunctionList"));
    ASSERT_NE(traceEntry, nullptr);
    ASSERT_NE(realEntry, nullptr);
    ASSERT_NE(traceEntry, realEntry);

    SlotFunctionList traced{kSlotFunctionListSize, 0, {}};
    SlotFunctionList direct{kSlotFunctionListSize, 0, {}};
    ASSERT_EQ(traceEntry(&traced), 0u);
    ASSERT_EQ(realEntry(&direct), 0u);
    for (std::size_t k = 0; k < kSlotCount; ++k) {
        if (k == SLOT_LIB_INITIALIZE || k == SLOT_TOKEN_GET_INFO) {
            EXPECT_NE(traced.pfn[k], nullptr) << k;
            EXPECT_NE(traced.pfn[k], direct.pfn[k]) << k;
        } else {
            EXPECT_EQ(traced.pfn[k], direct.pfn[k]) << k;
        }
    }
    EXPECT_EQ(traced.pfn[SLOT_SLOT_ENUMERATE], nullptr);
    EXPECT_NE(traced.pfn[1], nullptr);
    EXPECT_EQ(reinterpret_cast<FnLibInitialize>(traced.pfn[SLOT_LIB_INITIALIZE])(), 0x1234u);
    const std::string log = Log();
    EXPECT_NE(log.find("wrapped=2 passedOn=3 empty=140"), std::string::npos) << log;
    EXPECT_NE(log.find(" LibInitialize call=2 -> 0x00001234 took="), std::string::npos) << log;
    platform::ModuleUnload(real);
    platform::ModuleUnload(trace);
}

// The real library calls the trace's entry from inside its own, while the trace loads it under
// its lock: that call is answered -11 at once and logged, and the load under way finishes.
TEST_F(Trace, ACallBackIntoTheEntryWhileItLoadsIsAnsweredAtOnce) {
    SetProcessEnv("PELLOX_TRACE_MODULE", kCallbackModule);
    SetProcessEnv("VXCALLBACK_TRACE", kTraceModule);
    SetProcessEnv("VXCALLBACK_RESULT", nullptr);
    platform::ModuleHandle trace = platform::ModuleLoad("VxPelloxEBankCspV2");
    ASSERT_NE(trace, nullptr);
    auto entry = reinterpret_cast<FnSlotGetFunctionList>(
        platform::ModuleSymbol(trace, "SlotGetFunctionList"));
    ASSERT_NE(entry, nullptr);
    SlotFunctionList table{kSlotFunctionListSize, 0, {}};
    EXPECT_EQ(entry(&table), 0u);
    EXPECT_EQ(GetProcessEnv("VXCALLBACK_RESULT"), "FFFFFFF5");
    EXPECT_EQ(reinterpret_cast<FnLibInitialize>(table.pfn[SLOT_LIB_INITIALIZE])(), 0u);

    const std::vector<TracedCall> calls = LogCalls();
    ASSERT_EQ(calls.size(), 3u) << Log();
    EXPECT_NE(calls[1].second.find(" -> 0xFFFFFFF5 (RESULT_TOKEN_UNAVAILABLE) reason=\"called "
                                   "back from the real token library while it loads\""),
              std::string::npos)
        << Log();
    EXPECT_NE(calls[0].second.find(" -> 0x00000000 (OK) wrapped=1 "), std::string::npos) << Log();
    platform::ModuleUnload(trace);
}

}  // namespace
}  // namespace pellox::test
