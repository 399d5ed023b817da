// tokentrace: a stand-in for the token library that loads the real one from a full path,
// hands its table on with every operation the library uses wrapped, and writes one line per
// call to a log (trace_line.h). Support equipment: it is never loaded by the shipped library
// unless a person puts it in the real library's place.
//
// PINs never reach the log, nor their lengths: the wrapper of PinChange forwards them
// without reading them.
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "platform/environment.h"
#include "platform/module.h"
#include "platform/module_probe.h"
#include "token/loader.h"
#include "token/records.h"
#include "tools/tokentrace/export.h"
#include "tools/tokentrace/trace_line.h"
#include "tools/tokentrace/trace_log.h"

TOKENTRACE_EXPORT std::uint32_t SlotGetFunctionList(pellox::SlotFunctionList* list);

namespace pellox::trace {
namespace {

// The entry's answer when the real library cannot be reached: the library's own "token
// library cannot be used".
constexpr std::uint32_t kUnavailable = RESULT_TOKEN_UNAVAILABLE;
constexpr std::size_t kPathCap = 4096;
// How many identifiers of a listing a line shows.
constexpr std::uint32_t kIdsShown = 64;
// How many bytes of an application name a line shows.
constexpr std::size_t kNameShown = 256;

// The real library, its table as it handed it out, and what the log shows of bytes. Once
// loaded, the real library stays until this module is unloaded, as the library keeps its
// token library: then it goes too, so a reload of the trace reloads the real library.
struct Trace {
    platform::ModuleHandle real = nullptr;
    SlotFunctionList table{};
    bool withBytes = false;

    Trace() = default;
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;
    ~Trace() {
        platform::ModuleUnload(real);
        LogClose();
    }
};
Trace g_trace;

template <typename Fn>
Fn Real(TokenSlot slot) {
    return reinterpret_cast<Fn>(g_trace.table.pfn[slot]);
}

// The copy of the token library in the system folder (Windows; Linux has none).
struct SystemFolderCopy {
    std::array<char, kPathCap>* out;
    bool found;
};

void VisitSystemFolder(void* context, platform::ModuleSearchPlace place, const char* folder) {
    auto* copy = static_cast<SystemFolderCopy*>(context);
    if (copy->found || place != platform::ModuleSearchPlace::SystemFolder) {
        return;
    }
    std::array<char, 256> file{};
    if (!platform::ModuleFileName(kTokenLibraryName, file.data(),
                                  static_cast<std::uint32_t>(file.size()))) {
        return;
    }
    // The folder's own separator.
    const char* separator = std::strchr(folder, '\\') != nullptr ? "\\" : "/";
    copy->found = FormatText(copy->out->data(), copy->out->size(), "%s%s%s", folder, separator,
                             file.data()) == 1;
}

// RealModulePath: module= or PELLOX_TRACE_MODULE, or the copy in the system folder; false with the
// reason when there is none.
bool RealModulePath(std::array<char, kPathCap>* out, const char** reason) {
    const TraceSettings::Path& module = Settings().module;
    if (module.tooLong) {
        *reason = module.from == SettingSource::File ? "module= in tokentrace.ini is too long"
                                                     : "PELLOX_TRACE_MODULE is too long";
        return false;
    }
    if (module.value[0] != '\0') {
        return StrCopyBounded(out->data(), out->size(), module.value.data()) == 1;
    }
    SystemFolderCopy copy{out, false};
    platform::ModuleSearchDirectories(nullptr, VisitSystemFolder, &copy);
    if (!copy.found) {
        (*out)[0] = '\0';
        *reason =
            "PELLOX_TRACE_MODULE is not set: it must name the real token library by its "
            "full path";
        return false;
    }
    return true;
}

bool ReadBytesSetting() {
    return Settings().bytes;
}

// Identifiers handed out in an array: those within both the room given and the count told.
void Ids(TraceLine& line, const char* name, const std::uint32_t* ids, std::uint32_t room,
         const std::uint32_t* told, bool hex) {
    if (ids == nullptr || told == nullptr) {
        return;
    }
    const std::uint32_t n = *told < room ? *told : room;
    line.Text(" ");
    line.Text(name);
    line.Text("=[");
    for (std::uint32_t i = 0; i < n && i < kIdsShown; ++i) {
        std::array<char, 24> id{};
        FormatText(id.data(), id.size(), hex ? "%s0x%X" : "%s%u", i == 0 ? "" : ",", ids[i]);
        line.Text(id.data());
    }
    line.Text(n > kIdsShown ? ",...]" : "]");
}

// What a line shows of one operation. Show<slot> is made from the call's arguments before the
// call; Inputs writes what went in, Outputs what came back.
template <TokenSlot slot>
struct Show;

template <>
struct Show<SLOT_LIB_INITIALIZE> {
    void Inputs(TraceLine&) const {}
    void Outputs(TraceLine&, std::uint32_t) const {}
};

// The two listings: the identifiers handed out, within the room given.
template <bool hex>
struct Listing {
    const char* owner;
    std::uint32_t id;
    const char* array;
    const char* outName;
    const std::uint32_t* ids;
    const std::uint32_t* count;
    std::uint32_t room;
    void Inputs(TraceLine& line) const {
        line.Field(owner, id);
        line.Pointer(array, ids);
        line.Count("count", count);
    }
    void Outputs(TraceLine& line, std::uint32_t result) const {
        line.Count("count", count);
        if (result == 0) {
            Ids(line, outName, ids, room, count, hex);
        }
    }
};

template <>
struct Show<SLOT_SLOT_ENUMERATE> : Listing<false> {
    Show(std::uint32_t flags, std::uint32_t* slots, std::uint32_t* n)
        : Listing{"flags", flags, "slots", "slotIds", slots, n, n != nullptr ? *n : 0} {}
};

template <>
struct Show<SLOT_CONTAINER_ENUMERATE> : Listing<true> {
    Show(std::uint32_t slot, std::uint32_t* containers, std::uint32_t* n)
        : Listing{"slot",     slot, "containers",         "containerIds",
                  containers, n,    n != nullptr ? *n : 0} {}
};

template <>
struct Show<SLOT_TOKEN_INITIALIZE> {
    std::uint32_t slot;
    const TokenInitParams* params;
    void Inputs(TraceLine& line) const {
        line.Field("slot", slot);
        line.Pointer("params", params);
    }
    void Outputs(TraceLine&, std::uint32_t) const {}
};

template <>
struct Show<SLOT_TOKEN_GET_INFO> {
    std::uint32_t slot;
    const TokenInfo* info;
    void Inputs(TraceLine& line) const {
        line.Field("slot", slot);
        line.Pointer("info", info);
    }
    void Outputs(TraceLine& line, std::uint32_t result) const {
        if (result == 0 && info != nullptr) {
            const std::string_view serial = TokenSerial(*info);
            line.Quoted("serial", serial);
            line.Field("serialLen", static_cast<std::uint32_t>(serial.size()));
        }
    }
};

template <>
struct Show<SLOT_CERTIFICATE_READ> {
    std::uint32_t container;
    std::uint32_t keyType;
    const std::uint8_t* buffer;
    const std::uint32_t* length;
    std::uint32_t room;
    Show(std::uint32_t c, std::uint32_t k, const std::uint8_t* b, const std::uint32_t* l)
        : container(c), keyType(k), buffer(b), length(l), room(l != nullptr ? *l : 0) {}
    void Inputs(TraceLine& line) const {
        line.HexField("container", container);
        line.Field("keyType", keyType);
        line.Pointer("buffer", buffer);
        line.Count("length", length);
    }
    void Outputs(TraceLine& line, std::uint32_t result) const {
        line.Count("length", length);
        if (result == 0 && buffer != nullptr && length != nullptr) {
            // Only the bytes of the buffer, whatever length the library told.
            line.Bytes("certificate", buffer, *length < room ? *length : room, g_trace.withBytes);
        }
    }
};

template <>
struct Show<SLOT_CONTAINER_GET_INFO> {
    std::uint32_t container;
    const ContainerInfo* info;
    void Inputs(TraceLine& line) const {
        line.HexField("container", container);
        line.Pointer("info", info);
    }
    void Outputs(TraceLine& line, std::uint32_t result) const {
        if (result == 0 && info != nullptr) {
            line.HexField("keyState1", info->u4KeyState1);
            line.HexField("keyState2", info->u4KeyState2);
        }
    }
};

// The PINs and their lengths are not even kept: only the slot and the PIN type.
template <>
struct Show<SLOT_PIN_CHANGE> {
    std::uint32_t slot;
    std::uint32_t pinType;
    Show(std::uint32_t s, std::uint32_t t, const char*, std::uint32_t, const char*, std::uint32_t)
        : slot(s), pinType(t) {}
    void Inputs(TraceLine& line) const {
        line.Field("slot", slot);
        line.Field("pinType", pinType);
        line.Text(" oldPin=<PIN withheld> newPin=<PIN withheld>");
    }
    void Outputs(TraceLine&, std::uint32_t) const {}
};

template <>
struct Show<SLOT_PIN_GET_INFO> {
    std::uint32_t slotOrHandle;
    std::uint32_t pinType;
    const std::uint32_t* maxTries;
    const std::uint32_t* triesLeft;
    const std::uint32_t* pinFlag;
    void Inputs(TraceLine& line) const {
        line.HexField("slotOrHandle", slotOrHandle);
        line.Field("pinType", pinType);
    }
    void Outputs(TraceLine& line, std::uint32_t result) const {
        if (result == 0) {
            line.Count("maxTries", maxTries);
            line.Count("triesLeft", triesLeft);
            line.Count("pinFlag", pinFlag);
        }
    }
};

template <>
struct Show<SLOT_APPLICATION_OPEN> {
    std::uint32_t slot;
    const char* name;
    const std::uint32_t* handle;
    void Inputs(TraceLine& line) const {
        line.Field("slot", slot);
        if (name == nullptr) {
            line.Text(" name=null");
            return;
        }
        const void* end = std::memchr(name, 0, kNameShown);
        line.Quoted("name", std::string_view(name, end != nullptr
                                                       ? static_cast<std::size_t>(
                                                             static_cast<const char*>(end) - name)
                                                       : kNameShown));
    }
    void Outputs(TraceLine& line, std::uint32_t result) const {
        if (result == 0 && handle != nullptr) {
            line.HexField("handle", *handle);
        }
    }
};

template <>
struct Show<SLOT_APPLICATION_CLOSE> {
    std::uint32_t handle;
    void Inputs(TraceLine& line) const { line.HexField("handle", handle); }
    void Outputs(TraceLine&, std::uint32_t) const {}
};

template <>
struct Show<SLOT_PUBLIC_KEY_EXPORT> {
    std::uint32_t container;
    std::uint32_t keyType;
    const PublicKeyBlob* blob;
    void Inputs(TraceLine& line) const {
        line.HexField("container", container);
        line.Field("keyType", keyType);
        line.Pointer("blob", blob);
    }
    void Outputs(TraceLine& line, std::uint32_t result) const {
        if (result == 0 && blob != nullptr) {
            line.HexField("algorithm", blob->u4Algorithm);
            line.Field("keyLength", blob->u4KeyLength);
            // The whole record: what its layout holds depends on the algorithm.
            line.Bytes("record", reinterpret_cast<const std::uint8_t*>(blob), sizeof(PublicKeyBlob),
                       g_trace.withBytes);
        }
    }
};

constexpr const char* OperationName(TokenSlot slot) {
    for (const UsedSlot& used : kUsedSlots) {
        if (used.slot == slot) {
            return used.operation;
        }
    }
    return "?";
}

// The one wrapper skeleton, made for each used slot with that slot's own type: what went in,
// the real operation, its result and what came back.
template <TokenSlot slot, typename Fn = typename SlotFunction<slot>::type>
struct Wrapper;

template <TokenSlot slot, typename... Args>
struct Wrapper<slot, std::uint32_t (*)(Args...)> {
    static std::uint32_t Call(Args... args) {
        const Show<slot> show{args...};
        TraceLine line(OperationName(slot));
        show.Inputs(line);
        const std::uint32_t result = Real<std::uint32_t (*)(Args...)>(slot)(args...);
        line.Returned(result);
        show.Outputs(line, result);
        line.Write();
        return result;
    }
};

// The wrapper of each used slot.
void (*WrapperOf(TokenSlot slot))() {
    switch (slot) {
#define PELLOX_TRACE_WRAPPER(index, s, name, fn, usedBy) \
    case s:                                              \
        return reinterpret_cast<void (*)()>(&Wrapper<s>::Call);
        PELLOX_USED_SLOTS(PELLOX_TRACE_WRAPPER)
#undef PELLOX_TRACE_WRAPPER
    }
    return nullptr;
}

// The entry's failure: logged with its reason, answered with kUnavailable.
std::uint32_t Refuse(TraceLine& line, const char* reason, const char* systemText) {
    line.Returned(kUnavailable);
    line.Quoted("reason", reason);
    if (systemText != nullptr && *systemText != '\0') {
        line.Quoted("system", systemText);
    }
    line.Write();
    return kUnavailable;
}

// Entry: load the real library (once), fetch its table into the caller's, wrap what is used.
std::uint32_t Entry(SlotFunctionList* list) {
    TraceLine line("SlotGetFunctionList");
    std::array<char, kPathCap> path{};
    const char* reason = nullptr;
    if (!RealModulePath(&path, &reason)) {
        return Refuse(line, reason, nullptr);
    }
    line.Quoted("module", path.data());
    g_trace.withBytes = ReadBytesSetting();
    if (g_trace.real == nullptr) {
        g_trace.real = platform::ModuleLoadFile(path.data());
        if (g_trace.real == nullptr) {
            std::uint32_t code = 0;
            std::array<char, 1024> text{};
            platform::ModuleLoadError(&code, text.data(), static_cast<std::uint32_t>(text.size()));
            if (code != 0) {
                line.Field("systemCode", code);
            }
            return Refuse(line, "the real token library cannot be loaded", text.data());
        }
    }
    auto entry = reinterpret_cast<FnSlotGetFunctionList>(
        platform::ModuleSymbol(g_trace.real, kTokenEntryName));
    const char* refusal = nullptr;
    if (entry == nullptr) {
        refusal = "the real token library exports no SlotGetFunctionList";
    } else if (entry == &::SlotGetFunctionList) {
        refusal = "PELLOX_TRACE_MODULE names the trace module itself";
    }
    if (refusal != nullptr) {
        platform::ModuleUnload(g_trace.real);
        g_trace.real = nullptr;
        return Refuse(line, refusal, nullptr);
    }
    if (list != nullptr) {
        line.Field("size", list->u4Size);
    }
    const std::uint32_t result = entry(list);
    line.Returned(result);
    if (result == 0 && list != nullptr) {
        g_trace.table = *list;
        std::uint32_t wrapped = 0;
        for (const UsedSlot& used : kUsedSlots) {
            if (list->pfn[used.slot] != nullptr) {
                list->pfn[used.slot] = WrapperOf(used.slot);
                ++wrapped;
            }
        }
        std::uint32_t filled = 0;
        for (const auto fn : g_trace.table.pfn) {
            filled += fn != nullptr ? 1 : 0;
        }
        line.Field("wrapped", wrapped);
        line.Field("passedOn", filled - wrapped);
        line.Field("empty", static_cast<std::uint32_t>(kSlotCount) - filled);
    }
    line.Write();
    return result;
}

}  // namespace
}  // namespace pellox::trace

TOKENTRACE_EXPORT std::uint32_t SlotGetFunctionList(pellox::SlotFunctionList* list) {
    return pellox::trace::Entry(list);
}

// TraceForwardsTo: the full path of the real token library this module forwards to, for
// keyassist doctor; zero-terminated, *pLen its size with the zero byte (length in/out).
// RESULT_TOKEN_UNAVAILABLE when no real library is named.
TOKENTRACE_EXPORT std::uint32_t TraceForwardsTo(char* path, std::uint32_t* pLen) {
    std::array<char, pellox::trace::kPathCap> real{};
    const char* reason = nullptr;
    if (pLen == nullptr) {
        return pellox::ERR_INVALID_ARG;
    }
    if (!pellox::trace::RealModulePath(&real, &reason)) {
        return pellox::RESULT_TOKEN_UNAVAILABLE;
    }
    return pellox::CopyOut(real.data(), static_cast<std::uint32_t>(std::strlen(real.data()) + 1),
                           path, pLen);
}
