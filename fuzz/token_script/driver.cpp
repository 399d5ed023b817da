// The export driver: argument shapes from the script, each call checked against the header's
// contract and against what the scripted token library answered (its call log).
#include "fuzz/token_script/driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/token_script/script.h"

namespace vxfuzz {
namespace {

constexpr std::uint8_t kFill = 0xA5;
constexpr std::size_t kGuard = 32;
constexpr int kMaxCalls = 6;

// Slots of the token library's table (token/records.h), by number.
constexpr std::uint32_t kTokenInitialize = 5;
constexpr std::uint32_t kTokenGetInfo = 7;
constexpr std::uint32_t kContainerEnumerate = 22;
constexpr std::uint32_t kPinChange = 36;
constexpr std::uint32_t kPinGetInfo = 80;

constexpr std::uint32_t kTokenPinIncorrect = 0xE0603007u;
constexpr std::uint32_t kTokenPinInvalid = 0xE0603008u;
constexpr std::uint32_t kTokenPinLocked = 0xE0616983u;

// An output block of a stated capacity between guard bytes, all filled beforehand.
class Guarded {
  public:
    explicit Guarded(std::size_t cap) : cap_(cap), block_(cap + 2 * kGuard, kFill) {}
    std::uint8_t* data() { return block_.data() + kGuard; }
    std::size_t cap() const { return cap_; }
    bool GuardsIntact() const {
        return std::all_of(block_.begin(), block_.begin() + kGuard,
                           [](std::uint8_t b) { return b == kFill; }) &&
               std::all_of(block_.end() - kGuard, block_.end(),
                           [](std::uint8_t b) { return b == kFill; });
    }
    // Bytes [from, to) of the capacity still hold the fill.
    bool Untouched(std::size_t from = 0, std::size_t to = SIZE_MAX) const {
        to = std::min(to, cap_);
        return from >= to ||
               std::all_of(block_.begin() + kGuard + from, block_.begin() + kGuard + to,
                           [](std::uint8_t b) { return b == kFill; });
    }
    bool Zero(std::size_t to) const {
        return std::all_of(block_.begin() + kGuard, block_.begin() + kGuard + std::min(to, cap_),
                           [](std::uint8_t b) { return b == 0; });
    }

  private:
    std::size_t cap_;
    std::vector<std::uint8_t> block_;
};

std::uint32_t Fill32() {
    std::uint32_t v = 0;
    std::memset(&v, kFill, sizeof v);
    return v;
}

// What the slot walk of one call saw: the first serial that begins with the given text, or
// a failed TokenGetInfo that ended the walk.
struct Lookup {
    bool bFailed = false;
    bool bFound = false;
    std::uint32_t u4Slot = 0;
};

std::string_view View(const SerialAnswer& a) {
    return {a.text, a.u4Length};
}

Lookup FindFirst(const CallLog& log, const char* given) {
    Lookup l;
    const std::string_view g = given != nullptr ? std::string_view(given) : std::string_view();
    for (std::uint32_t i = 0; i < log.u4SerialCount; ++i) {
        const SerialAnswer& a = log.serials[i];
        if (a.u4Result != 0) {
            l.bFailed = true;
            return l;
        }
        if (!g.empty() && View(a).substr(0, g.size()) == g) {
            l.bFound = true;
            l.u4Slot = a.u4Slot;
            return l;
        }
    }
    return l;
}

// With VXFUZZ_TRACE set, each call's export and result go to stderr (names and numbers only).
void Trace(const char* name, std::uint32_t r) {
    static const bool on = std::getenv("VXFUZZ_TRACE") != nullptr;
    if (on) {
        std::fprintf(stderr, "%s -> 0x%08X\n", name, static_cast<unsigned>(r));
    }
}

bool Answered(const CallLog& log, std::uint32_t code) {
    return std::find(log.u4Codes, log.u4Codes + log.u4CodeCount, code) !=
               log.u4Codes + log.u4CodeCount ||
           log.u4CodeCount == kMaxCodes;
}

std::uint32_t CallsMade(const CallLog& log) {
    std::uint32_t n = 0;
    for (const std::uint32_t c : log.u4Calls) {
        n += c;
    }
    return n;
}

// Checks that hold after every call: no call through an empty slot, every application
// opened is closed with the handle it got, and the table's size word was right.
void CheckCommon(const CallLog& log) {
    for (std::uint32_t s = 0; s < kTableSlots; ++s) {
        FUZZ_CHECK(log.u1Present[s] != 0 || log.u4Calls[s] == 0);
    }
    FUZZ_CHECK(log.u4BadTableSize == 0);
    FUZZ_CHECK(log.u4OpenCount == log.u4CloseCount);
    for (std::uint32_t i = 0; i < std::min(log.u4CloseCount, kMaxHandles); ++i) {
        FUZZ_CHECK(log.u4Closed[i] == log.u4Opened[i]);
    }
}

// A result in the list, or one the token library answered during the call.
bool Documented(std::uint32_t r, std::initializer_list<std::uint32_t> codes, const CallLog& log) {
    return std::find(codes.begin(), codes.end(), r) != codes.end() || Answered(log, r);
}

class Run {
  public:
    explicit Run(Exports* exports) : x_(*exports) {}

    void Call() {
        switch (VxFuzzTake() % 5) {
            case 0:
                GetKeySN();
                break;
            case 1:
                InitializeUSBKey();
                break;
            case 2:
                GetKeyCertSN();
                break;
            case 3:
                GetKeyStatusInfo();
                break;
            default:
                ChangePIN();
                break;
        }
    }

  private:
    const Exports& x_;
    std::vector<std::string> known_;  // serials answered so far in this input
    std::uint32_t lastKeySn_ = 0;
    std::uint32_t lastCertSn_ = 0;
    std::string serial_;

    const CallLog& Log() {
        const CallLog& log = *VxFuzzLog();
        CheckCommon(log);
        for (std::uint32_t i = 0; i < log.u4SerialCount && known_.size() < 64; ++i) {
            if (log.serials[i].u4Result == 0) {
                known_.emplace_back(View(log.serials[i]));
            }
        }
        return log;
    }

    std::string Text(std::size_t max) {
        std::string t;
        const std::size_t n = VxFuzzTake() % (max + 1);
        for (std::size_t i = 0; i < n; ++i) {
            t.push_back(static_cast<char>(VxFuzzTake()));
        }
        return t;
    }

    // A serial argument: null, empty, text from the script, a prefix of a serial the key
    // answered, a whole one with a character more, or a long text.
    const char* Serial() {
        switch (VxFuzzTake() % 6) {
            case 0:
                return nullptr;
            case 1:
                serial_.clear();
                break;
            case 2:
                serial_ = Text(48);
                break;
            case 3:
            case 4: {
                const std::uint8_t pick = VxFuzzTake();
                const std::uint8_t cut = VxFuzzTake();
                if (known_.empty() || known_[pick % known_.size()].empty()) {
                    serial_.assign(1, 'A');
                    break;
                }
                const std::string& k = known_[pick % known_.size()];
                serial_ = k.substr(0, 1 + cut % k.size());
                if (serial_.size() == k.size() && (cut & 0x80) != 0) {
                    serial_.push_back(static_cast<char>(VxFuzzTake()));
                }
                break;
            }
            default:
                serial_.assign(1000, 'A');
                break;
        }
        return serial_.c_str();
    }

    // A capacity: no length at all, a size query, 0, the last length told and one either
    // side of it, a small one from the script, a large one.
    struct Capacity {
        bool bNoLen = false;
        bool bNoOut = false;
        std::uint32_t u4Cap = 0;
    };
    Capacity Cap(std::uint32_t last) {
        Capacity c;
        switch (VxFuzzTake() % 8) {
            case 0:
                c.bNoLen = true;
                break;
            case 1:
                c.bNoOut = true;
                c.u4Cap = VxFuzzTake();
                break;
            case 2:
                break;
            case 3:
                c.u4Cap = last;
                break;
            case 4:
                c.u4Cap = last == 0 ? 0 : last - 1;
                break;
            case 5:
                c.u4Cap = last + 1;
                break;
            case 6:
                c.u4Cap = VxFuzzTake();
                break;
            default:
                c.u4Cap = 8192;
                break;
        }
        c.u4Cap = std::min<std::uint32_t>(c.u4Cap, 1u << 20);
        return c;
    }

    // A length word holding the capacity and a text buffer of that capacity, each guarded,
    // either of them possibly absent.
    struct TextOutput {
        explicit TextOutput(const Capacity& c) : len(sizeof(std::uint32_t)), out(c.u4Cap) {
            if (!c.bNoLen) {
                pLen = reinterpret_cast<std::uint32_t*>(len.data());
                std::memcpy(pLen, &c.u4Cap, sizeof c.u4Cap);
            }
            if (!c.bNoOut) {
                pOut = reinterpret_cast<char*>(out.data());
            }
        }
        Guarded len;
        Guarded out;
        std::uint32_t* pLen = nullptr;
        char* pOut = nullptr;
    };

    void GetKeySN() {
        const Capacity c = Cap(lastKeySn_);
        TextOutput o(c);
        auto& [len, out, pLen, pOut] = o;
        VxFuzzMark();
        const std::uint32_t r = x_.GetKeySN(pLen, pOut);
        Trace("GetKeySN", r);
        const CallLog& log = Log();
        FUZZ_CHECK(len.GuardsIntact() && out.GuardsIntact());
        FUZZ_CHECK(out.Untouched() || pOut != nullptr);
        if (pLen == nullptr) {
            FUZZ_CHECK(r == PELLOX_ERR_INVALID_ARG && CallsMade(log) == 0);
            return;
        }
        FUZZ_CHECK(r == PELLOX_OK || r == PELLOX_RESULT_TOKEN_UNAVAILABLE ||
                   r == PELLOX_RESULT_TOKEN_INFO_FAILED || r == PELLOX_ERR_NO_MEMORY);
        const Lookup l = FindFirst(log, nullptr);
        FUZZ_CHECK(l.bFailed == (r == PELLOX_RESULT_TOKEN_INFO_FAILED));
        if (log.u4Calls[kTokenGetInfo] != 0 && !l.bFailed) {
            FUZZ_CHECK(r == PELLOX_OK || r == PELLOX_ERR_NO_MEMORY);
        }
        std::uint32_t told = 0;
        std::memcpy(&told, pLen, sizeof told);
        if (r != PELLOX_OK) {
            FUZZ_CHECK(told == c.u4Cap && out.Untouched());
            return;
        }
        // The serials answered, joined by "|".
        std::string text;
        for (std::uint32_t i = 0; i < log.u4SerialCount; ++i) {
            if (i != 0) {
                text.push_back('|');
            }
            text.append(View(log.serials[i]));
        }
        FUZZ_CHECK(told == text.size());
        lastKeySn_ = told;
        if (pOut == nullptr) {
            return;
        }
        if (c.u4Cap >= text.size()) {
            FUZZ_CHECK(std::memcmp(pOut, text.data(), text.size()) == 0);
            FUZZ_CHECK(out.Untouched(text.size()));
        } else {
            FUZZ_CHECK(out.Zero(c.u4Cap));
        }
    }

    void InitializeUSBKey() {
        const char* serial = Serial();
        VxFuzzMark();
        const std::uint32_t r = x_.InitializeUSBKey(serial);
        Trace("InitializeUSBKey", r);
        const CallLog& log = Log();
        if (serial == nullptr || serial[0] == '\0') {
            FUZZ_CHECK(r == PELLOX_ERR_INVALID_ARG && CallsMade(log) == 0);
            return;
        }
        const Lookup l = FindFirst(log, serial);
        if (l.bFailed) {
            FUZZ_CHECK(r == PELLOX_RESULT_TOKEN_INFO_FAILED);
        }
        if (log.u4Calls[kTokenInitialize] != 0) {
            // Only the first key the serial names is initialised, and its result is the answer.
            FUZZ_CHECK(log.u4Calls[kTokenInitialize] == 1);
            FUZZ_CHECK(l.bFound && log.u4InitSlot == l.u4Slot);
            FUZZ_CHECK(log.u4InitParamsNonZero == 0);
            FUZZ_CHECK(r == log.u4InitResult);
            return;
        }
        FUZZ_CHECK(r == PELLOX_RESULT_TOKEN_UNAVAILABLE || r == PELLOX_RESULT_TOKEN_INFO_FAILED ||
                   r == PELLOX_ERR_KEY_NOT_FOUND);
        if (r == PELLOX_ERR_KEY_NOT_FOUND) {
            FUZZ_CHECK(!l.bFound && !l.bFailed);
        }
        if (l.bFound) {
            FUZZ_CHECK(r == PELLOX_RESULT_TOKEN_UNAVAILABLE);
        }
    }

    void GetKeyCertSN() {
        const char* serial = Serial();
        const Capacity c = Cap(lastCertSn_);
        TextOutput o(c);
        auto& [len, out, pLen, pOut] = o;
        VxFuzzMark();
        const std::uint32_t r = x_.GetKeyCertSN(serial, pLen, pOut);
        Trace("GetKeyCertSN", r);
        const CallLog& log = Log();
        FUZZ_CHECK(len.GuardsIntact() && out.GuardsIntact());
        FUZZ_CHECK(out.Untouched() || pOut != nullptr);
        if (serial == nullptr || serial[0] == '\0' || pLen == nullptr) {
            FUZZ_CHECK(r == PELLOX_ERR_INVALID_ARG && CallsMade(log) == 0);
            std::uint32_t kept = c.u4Cap;
            if (pLen != nullptr) {
                std::memcpy(&kept, pLen, sizeof kept);
            }
            FUZZ_CHECK(out.Untouched() && kept == c.u4Cap);
            return;
        }
        const Lookup l = FindFirst(log, serial);
        if (l.bFailed) {
            FUZZ_CHECK(r == PELLOX_RESULT_TOKEN_INFO_FAILED);
        }
        if (log.u4Calls[kContainerEnumerate] != 0) {
            // The key the serial names, or slot 0 when none does.
            FUZZ_CHECK(log.u4ContainerSlot == (l.bFound ? l.u4Slot : 0));
        }
        std::uint32_t told = 0;
        std::memcpy(&told, pLen, sizeof told);
        // The decoder's argument code, past the argument checks: an empty certificate or
        // signature value (fuzz/regressions/token_exports/ holds both), so only after a read.
        if (r == PELLOX_ERR_INVALID_ARG && !Answered(log, r)) {
            FUZZ_CHECK(log.u4CertsRead != 0 && told == c.u4Cap && out.Untouched());
            return;
        }
        FUZZ_CHECK(Documented(r,
                              {PELLOX_OK, PELLOX_RESULT_MINUS_1, PELLOX_RESULT_TOKEN_UNAVAILABLE,
                               PELLOX_RESULT_TOKEN_INFO_FAILED, PELLOX_ERR_BAD_DATA,
                               PELLOX_ERR_BUFFER_TOO_SMALL, PELLOX_ERR_NO_MEMORY},
                              log));
        if (r == PELLOX_RESULT_MINUS_1) {
            // Too small a capacity: its bytes zeroed, *pLen kept (or the token library's -1,
            // with nothing written).
            FUZZ_CHECK(told == c.u4Cap);
            FUZZ_CHECK(Answered(log, r) ? out.Untouched() : pOut != nullptr && out.Zero(c.u4Cap));
            return;
        }
        if (r != PELLOX_OK) {
            FUZZ_CHECK(told == c.u4Cap && out.Untouched());
            return;
        }
        if (pOut == nullptr) {
            lastCertSn_ = told;
            return;
        }
        if (told != c.u4Cap || log.u4CertsRead == 0) {
            // No certificate at all: *pLen = 0, pOut untouched.
            FUZZ_CHECK(told == 0 && out.Untouched());
            return;
        }
        // The text: upper-case hex serials joined by "|", one per certificate read, then the
        // capacity's rest untouched.
        std::size_t n = 0;
        const auto* bytes = reinterpret_cast<const unsigned char*>(pOut);
        while (n < c.u4Cap && bytes[n] != kFill) {
            ++n;
        }
        FUZZ_CHECK(out.Untouched(n));
        std::uint32_t bars = 0;
        std::size_t part = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const char ch = pOut[i];
            if (ch == '|') {
                FUZZ_CHECK(part % 2 == 0);
                ++bars;
                part = 0;
                continue;
            }
            FUZZ_CHECK((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'));
            ++part;
        }
        FUZZ_CHECK(part % 2 == 0);
        FUZZ_CHECK(bars + 1 == log.u4CertsRead);
    }

    void GetKeyStatusInfo() {
        const char* serial = Serial();
        const bool noStatus = VxFuzzTake() % 4 == 0;
        Guarded status(sizeof(KeyStatus));
        KeyStatus* pStatus = noStatus ? nullptr : reinterpret_cast<KeyStatus*>(status.data());
        VxFuzzMark();
        const std::uint32_t r = x_.GetKeyStatusInfo(serial, pStatus);
        Trace("GetKeyStatusInfo", r);
        const CallLog& log = Log();
        FUZZ_CHECK(status.GuardsIntact());
        if (serial == nullptr || serial[0] == '\0' || pStatus == nullptr) {
            FUZZ_CHECK(r == PELLOX_ERR_INVALID_ARG && CallsMade(log) == 0 && status.Untouched());
            return;
        }
        const Lookup l = FindFirst(log, serial);
        if (l.bFailed) {
            FUZZ_CHECK(r == PELLOX_RESULT_TOKEN_INFO_FAILED);
        }
        // The decoder's codes, its argument code among them (see above).
        FUZZ_CHECK(
            Documented(r,
                       {PELLOX_OK, PELLOX_RESULT_TOKEN_UNAVAILABLE, PELLOX_RESULT_TOKEN_INFO_FAILED,
                        PELLOX_ERR_BAD_DATA, PELLOX_ERR_BUFFER_TOO_SMALL, PELLOX_ERR_NO_MEMORY},
                       log) ||
            (r == PELLOX_ERR_INVALID_ARG && log.u4CertsRead != 0));
        if (log.u4Calls[kPinGetInfo] == 0 || log.u4PinInfoResult != 0) {
            FUZZ_CHECK(status.Untouched());
            return;
        }
        FUZZ_CHECK(log.u4PinInfoFirstSlot == (l.bFound ? l.u4Slot : 0));
        KeyStatus s{};
        std::memcpy(&s, pStatus, sizeof s);
        FUZZ_CHECK(s.bPinState <= 1 && s.bPinTriesLeft <= 1 && s.bCertsMatch <= 1);
        if (log.u4TriesWritten != 0) {
            FUZZ_CHECK(s.bPinTriesLeft == (log.u4Tries != 0 ? 1u : 0u));
        }
        if (log.u4FlagWritten != 0) {
            FUZZ_CHECK(s.bPinState == (log.u4Flag != 1 ? 1u : 0u));
        }
        if (r == PELLOX_OK && log.u4Calls[kContainerEnumerate] == 1 && log.u4ContainerResult == 0 &&
            log.u4ContainerCount == 0) {
            FUZZ_CHECK(s.bCertsMatch == 1);  // without containers
        }
    }

    // A PIN argument: null, empty, a PIN the policy takes, ones it refuses, text from the
    // script.
    std::string pins_[2];
    const char* Pin(int which) {
        switch (VxFuzzTake() % 6) {
            case 0:
                return nullptr;
            case 1:
                pins_[which].clear();
                break;
            case 2:
                pins_[which] = "Qz81Lm4w";
                break;
            case 3:
                pins_[which] = "123456";
                break;
            case 4:
                pins_[which] = "Qz81Lm4wQz81Lm4wQ";
                break;
            default:
                pins_[which] = Text(20);
                break;
        }
        return pins_[which].c_str();
    }

    static std::uint32_t Outcome(std::uint32_t t, std::uint32_t r) {
        if (t == 0) {
            return PELLOX_RESULT_PIN_LOCKED;
        }
        if (t <= 5) {
            return t;
        }
        switch (r) {
            case kTokenPinLocked:
                return PELLOX_RESULT_PIN_LOCKED;
            case kTokenPinInvalid:
                return PELLOX_RESULT_PIN_INVALID;
            case kTokenPinIncorrect:
                return PELLOX_RESULT_PIN_INCORRECT;
            default:
                return r;
        }
    }

    void ChangePIN() {
        const char* serial = Serial();
        const char* oldPin = Pin(0);
        const char* newPin = Pin(1);
        const bool noRetry = VxFuzzTake() % 4 == 0;
        Guarded retry(sizeof(std::uint32_t));
        std::uint32_t* pRetry = noRetry ? nullptr : reinterpret_cast<std::uint32_t*>(retry.data());
        VxFuzzMark();
        const std::uint32_t r = x_.ChangePIN(serial, oldPin, newPin, pRetry);
        Trace("ChangePIN", r);
        const CallLog& log = Log();
        FUZZ_CHECK(retry.GuardsIntact());
        const auto empty = [](const char* s) { return s == nullptr || s[0] == '\0'; };
        if (empty(serial) || empty(oldPin) || empty(newPin) || pRetry == nullptr) {
            FUZZ_CHECK(r == PELLOX_ERR_INVALID_ARG && CallsMade(log) == 0 && retry.Untouched());
            return;
        }
        const Lookup l = FindFirst(log, serial);
        if (l.bFailed) {
            FUZZ_CHECK(r == PELLOX_RESULT_TOKEN_INFO_FAILED);
        }
        std::uint32_t t = 0;
        std::memcpy(&t, pRetry, sizeof t);
        if (log.u4Calls[kPinChange] == 0) {
            // Nothing sent: the lookup's or the policy's code, *pRetry untouched.
            FUZZ_CHECK(r == PELLOX_RESULT_TOKEN_UNAVAILABLE ||
                       r == PELLOX_RESULT_TOKEN_INFO_FAILED || r == PELLOX_ERR_KEY_NOT_FOUND ||
                       r == PELLOX_RESULT_PIN_POLICY);
            FUZZ_CHECK(retry.Untouched() && log.u4OpenCount == 0);
            FUZZ_CHECK((r == PELLOX_ERR_KEY_NOT_FOUND) ==
                       (!l.bFound && !l.bFailed && r != PELLOX_RESULT_TOKEN_UNAVAILABLE));
            if (r == PELLOX_RESULT_PIN_POLICY) {
                FUZZ_CHECK(l.bFound);
            }
            return;
        }
        // Sent once, to the key the serial names, with both PINs whole; the tries read back
        // through the application handle; the result folded from both.
        FUZZ_CHECK(log.u4Calls[kPinChange] == 1);
        FUZZ_CHECK(l.bFound && log.u4PinChangeSlot == l.u4Slot && log.u4PinType == 1);
        FUZZ_CHECK(log.u4OldLen == std::strlen(oldPin) && log.u4NewLen == std::strlen(newPin));
        FUZZ_CHECK(std::memcmp(log.oldPin, oldPin, std::min<std::size_t>(log.u4OldLen, kMaxPin)) ==
                   0);
        FUZZ_CHECK(std::memcmp(log.newPin, newPin, std::min<std::size_t>(log.u4NewLen, kMaxPin)) ==
                   0);
        FUZZ_CHECK(log.u4OpenCount == 1 && log.u4Calls[kPinGetInfo] == 1);
        FUZZ_CHECK(log.u4PinInfoFirstSlot == log.u4Opened[0]);
        FUZZ_CHECK(log.u4TriesWritten != 0 ? t == log.u4Tries : t == Fill32());
        FUZZ_CHECK(r == Outcome(t, log.u4PinChangeResult));
    }
};

bool g_restartNeeded = true;

}  // namespace

void RunInput(Exports* exports, Restart restart, FailAllocation failAllocation,
              const std::uint8_t* data, std::size_t size) {
    const bool scripted = size != 0 && (data[0] & 1) != 0;
    const long failAt = size != 0 ? static_cast<long>(data[0] >> 1) - 1 : -1;
    VxFuzzBegin(size != 0 ? data + 1 : data, size != 0 ? size - 1 : 0,
                scripted ? kScriptedLoad : 0);
    // A scripted load starts from nothing; so does the first input after one, with the full
    // table again. Otherwise the binding made by an earlier input is the same one this
    // input would make.
    if (scripted || g_restartNeeded) {
        restart(exports);
    }
    g_restartNeeded = scripted;
    if (failAllocation != nullptr) {
        failAllocation(failAt);
    }
    Run run(exports);
    for (int i = 0; i < kMaxCalls && (i == 0 || VxFuzzRemaining() != 0); ++i) {
        run.Call();
    }
    if (failAllocation != nullptr) {
        failAllocation(-1);
    }
    VxFuzzEnd();
}

}  // namespace vxfuzz
