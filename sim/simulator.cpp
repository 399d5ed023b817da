/*
 * Plays a token library in memory: a model of keys, PINs, containers and certificates, parsed from
 * JSON, answers the table's operations. Each operation passes through Run, which counts the call,
 * lets a configured fault replace it, refuses it before LibInitialize where that matters, runs the
 * body and records a log line. The control methods change that same model, so faults and
 * misstatements are swapped out together with the keys. EnsureStarted has to run first, since it
 * puts the demo key and any VXSIM_SCENARIO in place. All state sits in one shared object, and its
 * methods do no locking of their own.
 */
#include "sim/simulator.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/bytes.h"
#include "sim/host.h"
#include "sim/sim_control.h"

namespace pellox::sim {

namespace {

// Bounds the memory a long run can take: Record stops storing lines at this number, and CallLog
// then ends with one line counting the rest.
constexpr std::size_t kMaxLogLines = 200000;
constexpr const char* kTokenLabel = "PelloxSim";
constexpr const char* kTokenModel = "VxPellox eBank Key V2 (simulated)";

// Declared apart from its definition because GCC rejects an attribute in this position on a
// definition. It lets the compiler check the arguments against fmt.
std::string Format(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

std::string Format(const char* fmt, ...) {
    // Longer results are cut to 255 characters; vsnprintf keeps the last byte for the terminating
    // zero. Text of unknown length should be shortened first, as Printable does.
    std::array<char, 256> text{};
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text.data(), text.size(), fmt, args);
    va_end(args);
    return std::string(text.data());
}

// Text of a caller's zero-terminated argument for the log: at most 64 printable characters.
std::string Printable(const char* text) {
    if (text == nullptr) {
        return "null";
    }
    std::string out;
    for (std::size_t i = 0; i < 64 && text[i] != '\0'; ++i) {
        const char c = text[i];
        // A space becomes '?' as well, so the argument stays one word in the log line. Bytes from
        // 0x80 up fail one of the two tests whether char is signed or not.
        out.push_back(c > ' ' && c < 0x7F ? c : '?');
    }
    return out;
}

// Callers format this before Run, because the body later overwrites the count and the log should
// show the capacity as it came in.
std::string Cap(const std::uint32_t* count) {
    return count == nullptr ? std::string("null") : std::to_string(*count);
}

// Cuts the text to cap - 1 bytes and always terminates it. cap must be at least 1, as the unsigned
// cap - 1 would wrap at 0.
void CopyText(std::uint8_t* dst, std::size_t cap, const std::string& text) {
    const std::size_t n = std::min(text.size(), cap - 1);
    std::memcpy(dst, text.data(), n);
    dst[n] = 0;
}

std::optional<std::uint32_t> EnvNumber(const char* name) {
    const auto value = EnvGet(name);
    return value ? ParseNumber(*value) : std::nullopt;
}

// Reads a whole file; the caller clears the text when it may hold PINs.
bool ReadFile(const char* path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// "scenarios/two.json" gives "scenarios"; a bare "two.json" gives an empty folder. Both separators
// count on every platform.
std::string FolderOf(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

}  // namespace

// Built at the first call; the language makes that first construction safe between threads, but
// not the use of the object afterwards.
Simulator& TheSimulator() {
    static Simulator sim;
    return sim;
}

// No method in this file takes this lock, so calls from several threads need it held around them,
// including the time a returned pointer into the model is in use.
std::mutex& TheSimulatorLock() {
    static std::mutex lock;
    return lock;
}

// ---- model ----

void Simulator::EnsureStarted() {
    if (started_) {
        return;
    }
    // Set before the work, so a scenario that fails to load is reported once and not tried again
    // at the next call.
    started_ = true;
    // The demo goes in first: a failed scenario load leaves the model as it was, so the demo key
    // then stays in use.
    Reset();
    if (const auto path = EnvGet("VXSIM_SCENARIO"); path && !path->empty()) {
        if (LoadScenarioFile(path->c_str()) != 0) {
            std::fprintf(stderr, "vxsim: VXSIM_SCENARIO \"%s\" not loaded: %s\n", path->c_str(),
                         lastError_.c_str());
        }
    }
}

void Simulator::Replace(Scenario&& scenario) {
    model_ = std::move(scenario);
    // Handles map to slots of the old model and would name missing or different keys in the new
    // one. The call log, the counts and the initialized state are left alone.
    handles_.clear();
    handlesOpened_ = 0;
    RebuildIndex();
}

// The indexes hold positions in the vectors, not pointers. They must be rebuilt after any change
// to the list of keys or to a key's containers, as Replace and TokenInitialize do.
void Simulator::RebuildIndex() {
    slotIndex_.clear();
    containerIndex_.clear();
    for (std::size_t k = 0; k < model_.keys.size(); ++k) {
        slotIndex_.emplace(model_.keys[k].slot, k);
        for (std::size_t c = 0; c < model_.keys[k].containers.size(); ++c) {
            containerIndex_.emplace(model_.keys[k].containers[c].id, std::make_pair(k, c));
        }
    }
}

// The pointer leads into model_.keys and is good only until the model is replaced.
Key* Simulator::FindKey(std::uint32_t slot) {
    const auto it = slotIndex_.find(slot);
    return it == slotIndex_.end() ? nullptr : &model_.keys[it->second];
}

const Key* Simulator::FindKeyBySerial(const char* serial) const {
    if (serial == nullptr) {
        return nullptr;
    }
    for (const Key& k : model_.keys) {
        if (k.serial == serial) {
            return &k;
        }
    }
    return nullptr;
}

// The identifier alone selects the container, across all keys, which is why the container
// operations take no slot.
Container* Simulator::FindContainer(std::uint32_t id) {
    const auto it = containerIndex_.find(id);
    if (it == containerIndex_.end()) {
        return nullptr;
    }
    return &model_.keys[it->second.first].containers[it->second.second];
}

// ---- calls, faults, log ----

std::optional<std::uint32_t> Simulator::TakeFault(Op op) {
    // Counts calls only while a fault is active. With nthCall 3, calls 1 and 2 return nothing and
    // go on to the real operation, and call 3 returns the code. With onceOnly the fault then
    // switches itself off; otherwise calls 4, 5 and so on return the code too.
    Fault& f = model_.faults[static_cast<std::size_t>(op)];
    if (!f.active) {
        return std::nullopt;
    }
    ++f.calls;
    if (f.calls < f.nthCall) {
        return std::nullopt;
    }
    if (f.onceOnly) {
        f.active = false;
    }
    return f.code;
}

void Simulator::Record(Op op, const std::string& inputs, std::uint32_t result,
                       const std::string& outputs) {
    if (!logEnabled_) {
        return;
    }
    // A full log keeps its oldest lines and drops the new ones, so the start of a run stays
    // readable.
    if (log_.size() >= kMaxLogLines) {
        ++logDropped_;
        return;
    }
    std::string line = OpName(op);
    if (!inputs.empty()) {
        line += ' ';
        line += inputs;
    }
    // Closing handle 0x1001 successfully, for example, logs the operation's name followed by
    // "handle=0x1001 -> 0x00000000". Outputs come after the result, and empty parts leave no extra
    // space.
    line += Format(" -> 0x%08X", result);
    if (!outputs.empty()) {
        line += ' ';
        line += outputs;
    }
    log_.push_back(std::move(line));
}

// Returns true when it has written the whole answer, and the caller must then return 0 at once.
// False means nothing was touched and the honest path goes on, as for a size query. size must not
// be null; the callers check that before.
template <class T>
bool Simulator::Misstated(Op op, const T* items, std::uint32_t n, T* room, std::uint32_t* size,
                          std::string& out) {
    const std::uint32_t extra = model_.overstate[static_cast<std::size_t>(op)];
    const std::uint32_t fewer = model_.understate[static_cast<std::size_t>(op)];
    if ((extra == 0 && fewer == 0) || room == nullptr) {
        return false;
    }
    // Never more than the room given, whatever is reported afterwards. With 3 items, room for 2
    // and extra 5, two are copied and 7 is reported; with room for 10 and fewer 1, three are
    // copied and 2 is reported.
    const std::uint32_t fit = *size < n ? *size : n;
    // An empty list may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (fit > 0) {
        std::memcpy(room, items, fit * sizeof(T));
    }
    if (extra != 0) {
        // Added in 64 bits so that a large capacity stops at the maximum: 0xFFFFFFFF plus 1
        // reports 0xFFFFFFFF, where a 32-bit sum would wrap to 0.
        const std::uint64_t told = static_cast<std::uint64_t>(*size) + extra;
        *size = told > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(told);
        out += Format(" told=%u (overstated)", *size);
    } else {
        *size = fit > fewer ? fit - fewer : 0;
        out += Format(" told=%u (understated)", *size);
    }
    return true;
}

// Body is a callable that takes the output text by reference and returns the result code. What it
// puts in that text is logged whether it succeeds or fails.
template <class Body>
std::uint32_t Simulator::Run(Op op, bool needsInit, const std::string& inputs, Body body) {
    // Counted before anything can end the call, so faulted calls and calls before LibInitialize
    // are included.
    ++counts_[static_cast<std::size_t>(op)];
    // Faults come before the initialization check, so a configured code is returned even when
    // LibInitialize has not run.
    if (const auto code = TakeFault(op)) {
        Record(op, inputs, *code, "(fault)");
        return *code;
    }
    std::string outputs;
    const std::uint32_t result =
        (needsInit && !initialized_) ? VXSIM_ERR_NOT_INITIALIZED : body(outputs);
    Record(op, inputs, result, outputs);
    return result;
}

// ---- the entry and the table's operations ----

std::uint32_t Simulator::SlotGetFunctionList(SlotFunctionList* list, const FunctionTable& full) {
    return Run(Op::SlotGetFunctionList, false, "", [&](std::string& out) -> std::uint32_t {
        // Tested before list is looked at, so the forced result is returned even for a null or
        // undersized list.
        if (const auto code = EnvNumber("VXSIM_ENTRY_RESULT")) {
            out = "(VXSIM_ENTRY_RESULT)";
            return *code;
        }
        if (list == nullptr) {
            return VXSIM_ERR_BAD_ARGUMENT;
        }
        // The caller fills in u4Size beforehand. A larger value passes, but only the kSlotCount
        // entries are written.
        if (list->u4Size < kSlotFunctionListSize) {
            return VXSIM_ERR_BUFFER_TOO_SMALL;
        }
        // A copy, so slots named by the environment variable are empty for this call only and do
        // not stay in the model.
        std::bitset<kSlotCount> empty = model_.emptySlots;
        // VXSIM_EMPTY_SLOT: one table index, or several separated by commas.
        if (const auto value = EnvGet("VXSIM_EMPTY_SLOT")) {
            std::string_view rest(*value);
            while (!rest.empty()) {
                const std::size_t comma = rest.find(',');
                const auto k = ParseNumber(rest.substr(0, comma));
                // A part that is no number or is out of range is skipped and the rest still
                // counts: "3,900,7" empties slots 3 and 7.
                if (k && *k < kSlotCount) {
                    empty.set(*k);
                }
                rest =
                    comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            }
        }
        for (std::size_t k = 0; k < kSlotCount; ++k) {
            list->pfn[k] = empty.test(k) ? nullptr : full[k];
            // Only slots that the full table fills are logged, so the line shows what the emptying
            // really took away, such as "empty=3,7".
            if (empty.test(k) && full[k] != nullptr) {
                out += (out.empty() ? "empty=" : ",") + std::to_string(k);
            }
        }
        return 0;
    });
}

std::uint32_t Simulator::LibInitialize() {
    return Run(Op::LibInitialize, false, "", [&](std::string& out) -> std::uint32_t {
        // Failures set through the model are used up before the environment variable is consulted,
        // so the two add up.
        if (model_.libInitializeFailures > 0) {
            --model_.libInitializeFailures;
            out = "(told to fail)";
            return VXSIM_ERR_LIB_INIT_FAILED;
        }
        if (const auto n = EnvNumber("VXSIM_LIBINIT_FAILURES"); n && *n > 0) {
            // The countdown is written back to the environment, not kept in the model, so Reset or
            // a scenario load does not end it. Starting at "2", two calls fail, leaving "1" and
            // then "0", and the third succeeds.
            EnvSet("VXSIM_LIBINIT_FAILURES", std::to_string(*n - 1).c_str());
            out = "(VXSIM_LIBINIT_FAILURES)";
            return VXSIM_ERR_LIB_INIT_FAILED;
        }
        // No method here sets this back to false, and a repeated LibInitialize simply succeeds
        // again.
        initialized_ = true;
        return 0;
    });
}

std::uint32_t Simulator::SlotEnumerate(std::uint32_t flags, std::uint32_t* slots,
                                       std::uint32_t* count) {
    const std::string in = Format("flags=%u cap=%s", flags, Cap(count).c_str());
    return Run(Op::SlotEnumerate, true, in, [&](std::string& out) -> std::uint32_t {
        if (count == nullptr || flags != kSlotEnumerateFlags) {
            return VXSIM_ERR_BAD_ARGUMENT;
        }
        const auto n = static_cast<std::uint32_t>(model_.keys.size());
        out = Format("count=%u", n);
        std::vector<std::uint32_t> listed;
        for (const Key& key : model_.keys) {
            listed.push_back(key.slot);
        }
        // Has to come before the capacity check, because a misstated answer returns 0 even when
        // the list does not fit.
        if (Misstated(Op::SlotEnumerate, listed.data(), n, slots, count, out)) {
            return 0;
        }
        // Capacity matters only when there is an array. With 2 keys and room for 1, nothing is
        // written, count becomes 2 and the caller can try again; a null array gets the count with
        // result 0.
        if (slots != nullptr && *count < n) {
            *count = n;
            return VXSIM_ERR_BUFFER_TOO_SMALL;
        }
        if (slots != nullptr) {
            for (std::uint32_t i = 0; i < n; ++i) {
                slots[i] = model_.keys[i].slot;
            }
        }
        *count = n;
        return 0;
    });
}

std::uint32_t Simulator::TokenInitialize(std::uint32_t slot, TokenInitParams* params) {
    return Run(Op::TokenInitialize, true, Format("slot=%u", slot),
               [&](std::string&) -> std::uint32_t {
                   Key* key = FindKey(slot);
                   if (key == nullptr) {
                       return VXSIM_ERR_NO_SUCH_SLOT;
                   }
                   // Only tested for null; none of its fields are read.
                   if (params == nullptr) {
                       return VXSIM_ERR_BAD_ARGUMENT;
                   }
                   // A fresh key: no containers, the initial PIN (or the same one) with
                   // every try back.
                   key->containers.clear();
                   if (key->initPin) {
                       // Copied rather than moved, so the initial PIN is still there for the next
                       // TokenInitialize.
                       key->pin = key->initPin->Copy();
                   }
                   key->triesLeft = key->maxTries;
                   // The index still lists the removed containers; without the rebuild,
                   // FindContainer would reach past the end of the emptied vector.
                   RebuildIndex();
                   return 0;
               });
}

std::uint32_t Simulator::TokenGetInfo(std::uint32_t slot, TokenInfo* info) {
    return Run(Op::TokenGetInfo, true, Format("slot=%u", slot), [&](std::string&) -> std::uint32_t {
        const Key* key = FindKey(slot);
        if (key == nullptr) {
            return VXSIM_ERR_NO_SUCH_SLOT;
        }
        if (info == nullptr) {
            return VXSIM_ERR_BAD_ARGUMENT;
        }
        // Clears the fields not filled below and the bytes behind each text, so the caller sees no
        // leftovers of its own memory.
        std::memset(info, 0, sizeof *info);
        CopyText(info->u1Reserved0.data(), 32, kTokenLabel);
        CopyText(reinterpret_cast<std::uint8_t*>(info->szSerialNumber.data()),
                 info->szSerialNumber.size(), key->serial);
        CopyText(info->u1Reserved1.data(), 64, kTokenModel);
        return 0;
    });
}

std::uint32_t Simulator::ContainerEnumerate(std::uint32_t slot, std::uint32_t* ids,
                                            std::uint32_t* count) {
    const std::string in = Format("slot=%u cap=%s", slot, Cap(count).c_str());
    return Run(Op::ContainerEnumerate, true, in, [&](std::string& out) -> std::uint32_t {
        // The slot is checked before count, so an unknown slot is reported as such even when count
        // is null.
        const Key* key = FindKey(slot);
        if (key == nullptr) {
            return VXSIM_ERR_NO_SUCH_SLOT;
        }
        if (count == nullptr) {
            return VXSIM_ERR_BAD_ARGUMENT;
        }
        const auto n = static_cast<std::uint32_t>(key->containers.size());
        out = Format("count=%u", n);
        std::vector<std::uint32_t> listed;
        for (const Container& c : key->containers) {
            listed.push_back(c.id);
        }
        if (Misstated(Op::ContainerEnumerate, listed.data(), n, ids, count, out)) {
            return 0;
        }
        // Same protocol as SlotEnumerate: the needed count is handed back and no identifier is
        // written, not even those that would fit.
        if (ids != nullptr && *count < n) {
            *count = n;
            return VXSIM_ERR_BUFFER_TOO_SMALL;
        }
        if (ids != nullptr) {
            for (std::uint32_t i = 0; i < n; ++i) {
                ids[i] = key->containers[i].id;
            }
        }
        *count = n;
        return 0;
    });
}

std::uint32_t Simulator::CertificateRead(std::uint32_t container, std::uint32_t keyType,
                                         std::uint8_t* buffer, std::uint32_t* length) {
    const std::string in = Format("container=0x%X type=%u buf=%s len=%s", container, keyType,
                                  buffer == nullptr ? "null" : "set", Cap(length).c_str());
    return Run(Op::CertificateRead, true, in, [&](std::string& out) -> std::uint32_t {
        const Container* c = FindContainer(container);
        if (c == nullptr) {
            return VXSIM_ERR_NO_SUCH_CONTAINER;
        }
        // Also guards the array access below: key types 1 and 2 become indexes 0 and 1.
        if (length == nullptr || (keyType != 1 && keyType != 2)) {
            return VXSIM_ERR_BAD_ARGUMENT;
        }
        const auto& cert = c->cert[keyType - 1];
        if (!cert) {
            return VXSIM_NO_CERTIFICATE;
        }
        const auto n = static_cast<std::uint32_t>(cert->size());
        out = Format("len=%u", n);
        if (Misstated(Op::CertificateRead, cert->data(), n, buffer, length, out)) {
            return 0;
        }
        // For a 900-byte certificate, a null buffer yields length 900 and result 0. A second call
        // with 900 bytes of room copies it, while one with 500 writes no bytes and sets length to
        // 900 again.
        if (buffer != nullptr && *length < n) {
            *length = n;
            return VXSIM_ERR_BUFFER_TOO_SMALL;
        }
        if (buffer != nullptr && n > 0) {
            std::memcpy(buffer, cert->data(), n);
        }
        *length = n;
        return 0;
    });
}

std::uint32_t Simulator::ContainerGetInfo(std::uint32_t container, ContainerInfo* info) {
    return Run(Op::ContainerGetInfo, true, Format("container=0x%X", container),
               [&](std::string& out) -> std::uint32_t {
                   const Container* c = FindContainer(container);
                   if (c == nullptr) {
                       return VXSIM_ERR_NO_SUCH_CONTAINER;
                   }
                   if (info == nullptr) {
                       return VXSIM_ERR_BAD_ARGUMENT;
                   }
                   std::memset(info, 0, sizeof *info);
                   // The room is one more than the longest name, so a name of kMaxNameLength bytes
                   // keeps its last character and still gets a terminator.
                   CopyText(info->u1Reserved0.data(), kMaxNameLength + 1, c->name);
                   info->u4KeyState1 = c->keyState1;
                   info->u4KeyState2 = c->keyState2;
                   out = Format("state1=%u state2=%u", c->keyState1, c->keyState2);
                   return 0;
               });
}

std::uint32_t Simulator::PinChange(std::uint32_t slot, std::uint32_t pinType, const char* oldPin,
                                   std::uint32_t oldLen, const char* newPin, std::uint32_t newLen) {
    // Lengths only: the PINs themselves never reach the log.
    const std::string in =
        Format("slot=%u type=%u oldLen=%u newLen=%u", slot, pinType, oldLen, newLen);
    return Run(Op::PinChange, true, in, [&](std::string& out) -> std::uint32_t {
        Key* key = FindKey(slot);
        if (key == nullptr) {
            return VXSIM_ERR_NO_SUCH_SLOT;
        }
        // Malformed calls are refused before the PIN is compared, so they cost no try. A null
        // pointer with length 0 passes as an empty PIN.
        if (pinType != kPinTypeUser || (oldPin == nullptr && oldLen > 0) ||
            (newPin == nullptr && newLen > 0)) {
            return VXSIM_ERR_BAD_ARGUMENT;
        }
        // Checked before the comparison, so a locked key refuses the right PIN too. With 3 tries,
        // three wrong PINs each answer "incorrect" and leave 2, 1 and 0; the fourth call answers
        // "locked".
        if (key->triesLeft == 0) {
            out = "tries=0";
            return VXSIM_PIN_LOCKED;
        }
        if (!key->pin.Equals(oldPin, oldLen)) {
            // The try that uses up the last one still answers "incorrect"; the lock shows
            // from the next call on.
            --key->triesLeft;
            out = Format("tries=%u", key->triesLeft);
            return VXSIM_PIN_INCORRECT;
        }
        key->triesLeft = key->maxTries;  // the old PIN was verified
        out = Format("tries=%u", key->triesLeft);
        // Comes after the old PIN was verified, so an unusable new PIN still gives all tries back
        // while the old PIN stays valid.
        if (newLen == 0 || newLen > kMaxPinLength) {
            return VXSIM_PIN_INVALID;
        }
        // initPin is not touched, so TokenInitialize can go back to it later.
        key->pin = Secret(newPin, newLen);
        return 0;
    });
}

std::uint32_t Simulator::PinGetInfo(std::uint32_t slotOrHandle, std::uint32_t pinType,
                                    std::uint32_t* maxTries, std::uint32_t* triesLeft,
                                    std::uint32_t* pinFlag) {
    // An open application handle first, then a slot.
    const auto handle = handles_.find(slotOrHandle);
    const bool isHandle = handle != handles_.end();
    // Resolved before Run so that the log line can say whether the caller passed a handle or a
    // slot. A handle leads to the slot it was opened for.
    const std::uint32_t slot = isHandle ? handle->second : slotOrHandle;
    const std::string in = isHandle ? Format("handle=0x%X type=%u", slotOrHandle, pinType)
                                    : Format("slot=%u type=%u", slotOrHandle, pinType);
    return Run(Op::PinGetInfo, true, in, [&](std::string& out) -> std::uint32_t {
        const Key* key = FindKey(slot);
        if (key == nullptr) {  // an open handle always names a key of the model
            return VXSIM_ERR_NO_SUCH_SLOT;
        }
        if (pinType != kPinTypeUser) {
            return VXSIM_ERR_BAD_ARGUMENT;
        }
        // Each output may be null, so a caller can ask for just one of the three values.
        if (maxTries != nullptr) {
            *maxTries = key->maxTries;
        }
        if (triesLeft != nullptr) {
            *triesLeft = key->triesLeft;
        }
        if (pinFlag != nullptr) {
            *pinFlag = key->pinFlag;
        }
        out = Format("max=%u tries=%u flag=%u", key->maxTries, key->triesLeft, key->pinFlag);
        return 0;
    });
}

std::uint32_t Simulator::ApplicationOpen(std::uint32_t slot, const char* name,
                                         std::uint32_t* handle) {
    const std::string in = Format("slot=%u name=%s", slot, Printable(name).c_str());
    return Run(Op::ApplicationOpen, true, in, [&](std::string& out) -> std::uint32_t {
        if (FindKey(slot) == nullptr) {
            return VXSIM_ERR_NO_SUCH_SLOT;
        }
        if (name == nullptr || handle == nullptr) {
            return VXSIM_ERR_BAD_ARGUMENT;
        }
        if (std::strcmp(name, kTokenApplicationName) != 0) {
            return VXSIM_ERR_NO_SUCH_APPLICATION;
        }
        // Handles never equal a slot number of the model, so PinGetInfo can tell them apart.
        std::uint32_t h;
        // Starting from 0x1000, the first candidate is 0x1001; if a key sits in slot 0x1001, the
        // handle becomes 0x1002. The counter also goes on after ApplicationClose, so a closed
        // handle is not handed to the next opening.
        do {
            h = VXSIM_HANDLE_BASE + ++handlesOpened_;
        } while (slotIndex_.count(h) != 0 || handles_.count(h) != 0);
        handles_.emplace(h, slot);
        *handle = h;
        out = Format("handle=0x%X", h);
        return 0;
    });
}

std::uint32_t Simulator::ApplicationClose(std::uint32_t handle) {
    return Run(Op::ApplicationClose, true, Format("handle=0x%X", handle),
               [&](std::string&) -> std::uint32_t {
                   // erase returns how many entries it removed, so closing the same handle twice
                   // gives VXSIM_ERR_BAD_HANDLE the second time.
                   return handles_.erase(handle) == 1 ? 0 : VXSIM_ERR_BAD_HANDLE;
               });
}

std::uint32_t Simulator::PublicKeyExport(std::uint32_t container, std::uint32_t keyType,
                                         PublicKeyBlob* blob) {
    return Run(Op::PublicKeyExport, true, Format("container=0x%X type=%u", container, keyType),
               [&](std::string& out) -> std::uint32_t {
                   const Container* c = FindContainer(container);
                   if (c == nullptr) {
                       return VXSIM_ERR_NO_SUCH_CONTAINER;
                   }
                   if (blob == nullptr || (keyType != 1 && keyType != 2)) {
                       return VXSIM_ERR_BAD_ARGUMENT;
                   }
                   const auto& key = c->publicKey[keyType - 1];
                   if (!key) {
                       return VXSIM_ERR_NO_PUBLIC_KEY;
                   }
                   // Copies the whole fixed-size structure. There is no length argument, so blob
                   // must point to a complete PublicKeyBlob.
                   std::memcpy(blob, key.get(), sizeof *blob);
                   out = Format("alg=0x%X keyLength=%u", key->u4Algorithm, key->u4KeyLength);
                   return 0;
               });
}

// ---- control ----

void Simulator::Reset() {
    Scenario demo;
    std::string error;
    // Passed with its size, so the embedded text needs no terminating zero.
    const std::string_view text(reinterpret_cast<const char*>(kDemoScenarioJson),
                                kDemoScenarioJsonSize);
    if (!ParseScenario(text, "", &demo, &error)) {
        std::fprintf(stderr, "vxsim: the built-in demo scenario does not load: %s\n",
                     error.c_str());
    }
    Replace(std::move(demo));
    // Clears the counts as well as the lines, but leaves recording switched off if
    // SetCallLogEnabled turned it off.
    ClearCallLog();
    lastError_.clear();
}

std::uint32_t Simulator::LoadScenario(std::string_view json, const std::string& baseDir) {
    // Parsed into a local object and moved in only on success, so a scenario that fails halfway
    // leaves no trace in the model.
    Scenario s;
    std::string error;
    if (!ParseScenario(json, baseDir, &s, &error)) {
        lastError_ = std::move(error);
        return 1;
    }
    Replace(std::move(s));
    lastError_.clear();
    return 0;
}

std::uint32_t Simulator::LoadScenarioFile(const char* path) {
    if (path == nullptr) {
        lastError_ = "no scenario file named";
        return 1;
    }
    std::string text;
    if (!ReadFile(path, &text)) {
        lastError_ = std::string("cannot read \"") + path + "\"";
        return 1;
    }
    const std::uint32_t result = LoadScenario(text, FolderOf(path));
    SecureFill(text.data(), 0, text.size());  // it holds the PINs
    if (result != 0) {
        // LoadScenario has stored only the reason, so the path is put in front to show which file
        // it belongs to.
        lastError_ = std::string(path) + ": " + lastError_;
    }
    return result;
}

std::uint32_t Simulator::SetFault(const char* operation, std::uint32_t code, std::uint32_t nthCall,
                                  bool onceOnly) {
    const auto op = OpFromName(operation == nullptr ? "" : operation);
    if (!op || nthCall == 0) {
        lastError_ = !op ? "SimSetFault: unknown operation \"" + Printable(operation) + "\""
                         : std::string("SimSetFault: nthCall counts from 1");
        return 1;
    }
    Fault& f = model_.faults[static_cast<std::size_t>(*op)];
    // Overwrites the whole entry with its call counter at 0, so nthCall counts from here and not
    // from earlier calls.
    f = Fault{true, code, nthCall, 0, onceOnly};
    return 0;
}

std::uint32_t Simulator::SetMisstatement(const char* control, const char* operation,
                                         std::uint32_t extra, std::uint32_t fewer) {
    const auto op = OpFromName(operation == nullptr ? "" : operation);
    if (!op || !CanOverstate(*op)) {
        lastError_ = std::string(control) + ": \"" + Printable(operation) +
                     "\" is not SlotEnumerate, ContainerEnumerate or CertificateRead";
        return 1;
    }
    // Both values are written every time, which is how setting one kind clears the other: an
    // overstatement of 5 stores 5 and 0. control is only used to name the export in the error
    // text.
    model_.overstate[static_cast<std::size_t>(*op)] = extra;
    model_.understate[static_cast<std::size_t>(*op)] = fewer;
    return 0;
}

std::uint32_t Simulator::SetOverstatement(const char* operation, std::uint32_t extra) {
    return SetMisstatement("SimSetOverstatement", operation, extra, 0);
}

std::uint32_t Simulator::SetUnderstatement(const char* operation, std::uint32_t fewer) {
    return SetMisstatement("SimSetUnderstatement", operation, 0, fewer);
}

void Simulator::ClearFaults() {
    // These settings live in the model, so the ones a scenario brought along go too. Keys, PINs,
    // remaining tries and open handles stay as they are.
    model_.faults = {};
    model_.overstate = {};
    model_.understate = {};
    model_.emptySlots.reset();
    model_.libInitializeFailures = 0;
}

std::uint32_t Simulator::SetEmptySlot(std::uint32_t slotIndex) {
    // bitset::set throws for an index out of range, and the control exports must not throw.
    if (slotIndex >= kSlotCount) {
        lastError_ = "SimSetEmptySlot: the table has slots 0 to 144";
        return 1;
    }
    model_.emptySlots.set(slotIndex);
    return 0;
}

std::string Simulator::CallLog() const {
    std::string text;
    for (const std::string& line : log_) {
        text += line;
        text += '\n';
    }
    if (logDropped_ > 0) {
        text += '(';
        text += std::to_string(logDropped_);
        text += " more calls not logged: the log is full)\n";
    }
    return text;
}

void Simulator::ClearCallLog() {
    log_.clear();
    logDropped_ = 0;
    // The counters inside active faults are separate, so clearing the log does not shift the call
    // at which a fault strikes.
    counts_ = {};
}

std::uint32_t Simulator::CountCalls(const char* operation) const {
    // Reads the totals kept by Run, which go on while recording is off or the log is full. An
    // unknown name gives 0.
    const auto op = OpFromName(operation == nullptr ? "" : operation);
    return op ? counts_[static_cast<std::size_t>(*op)] : 0;
}

bool Simulator::PinEquals(const char* serial, const char* pin) const {
    const Key* key = FindKeyBySerial(serial);
    // Compares directly in the model: no try is used up on a mismatch and nothing is counted or
    // logged, so a test can check a PIN without disturbing what it measures.
    return key != nullptr && pin != nullptr && key->pin.Equals(pin, std::strlen(pin));
}

std::uint32_t Simulator::GetPinTries(const char* serial, std::uint32_t* remaining,
                                     std::uint32_t* max) const {
    // Does not pass through Run, so it works before LibInitialize and is unaffected by faults. On
    // an unknown serial neither output is written.
    const Key* key = FindKeyBySerial(serial);
    if (key == nullptr) {
        return 1;
    }
    if (remaining != nullptr) {
        *remaining = key->triesLeft;
    }
    if (max != nullptr) {
        *max = key->maxTries;
    }
    return 0;
}

}  // namespace pellox::sim
