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

// The slots the library uses: each is wrapped when the real library fills it.
constexpr std::array<TokenSlot, 12> kWrappedSlots = {
    SLOT_LIB_INITIALIZE,     SLOT_SLOT_ENUMERATE,      SLOT_TOKEN_INITIALIZE,
    SLOT_TOKEN_GET_INFO,     SLOT_CONTAINER_ENUMERATE, SLOT_CERTIFICATE_READ,
    SLOT_CONTAINER_GET_INFO, SLOT_PIN_CHANGE,          SLOT_PIN_GET_INFO,
    SLOT_APPLICATION_OPEN,   SLOT_APPLICATION_CLOSE,   SLOT_PUBLIC_KEY_EXPORT,
};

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

// ---- the wrappers: inputs, the call, the result, outputs ----

std::uint32_t TraceLibInitialize() {
    TraceLine line("LibInitialize");
    const std::uint32_t result = Real<FnLibInitialize>(SLOT_LIB_INITIALIZE)();
    line.Returned(result);
    line.Write();
    return result;
}

std::uint32_t TraceSlotEnumerate(std::uint32_t flags, std::uint32_t* slots, std::uint32_t* count) {
    TraceLine line("SlotEnumerate");
    line.Field("flags", flags);
    line.Pointer("slots", slots);
    line.Count("count", count);
    const std::uint32_t room = count != nullptr ? *count : 0;
    const std::uint32_t result = Real<FnSlotEnumerate>(SLOT_SLOT_ENUMERATE)(flags, slots, count);
    line.Returned(result);
    line.Count("count", count);
    if (result == 0) {
        Ids(line, "slotIds", slots, room, count, false);
    }
    line.Write();
    return result;
}

std::uint32_t TraceTokenInitialize(std::uint32_t slot, TokenInitParams* params) {
    TraceLine line("TokenInitialize");
    line.Field("slot", slot);
    line.Pointer("params", params);
    const std::uint32_t result = Real<FnTokenInitialize>(SLOT_TOKEN_INITIALIZE)(slot, params);
    line.Returned(result);
    line.Write();
    return result;
}

std::uint32_t TraceTokenGetInfo(std::uint32_t slot, TokenInfo* info) {
    TraceLine line("TokenGetInfo");
    line.Field("slot", slot);
    line.Pointer("info", info);
    const std::uint32_t result = Real<FnTokenGetInfo>(SLOT_TOKEN_GET_INFO)(slot, info);
    line.Returned(result);
    if (result == 0 && info != nullptr) {
        const std::string_view serial = TokenSerial(*info);
        line.Quoted("serial", serial);
        line.Field("serialLen", static_cast<std::uint32_t>(serial.size()));
    }
    line.Write();
    return result;
}

std::uint32_t TraceContainerEnumerate(std::uint32_t slot, std::uint32_t* containers,
                                      std::uint32_t* count) {
    TraceLine line("ContainerEnumerate");
    line.Field("slot", slot);
    line.Pointer("containers", containers);
    line.Count("count", count);
    const std::uint32_t room = count != nullptr ? *count : 0;
    const std::uint32_t result =
        Real<FnContainerEnumerate>(SLOT_CONTAINER_ENUMERATE)(slot, containers, count);
    line.Returned(result);
    line.Count("count", count);
    if (result == 0) {
        Ids(line, "containerIds", containers, room, count, true);
    }
    line.Write();
    return result;
}

std::uint32_t TraceCertificateRead(std::uint32_t container, std::uint32_t keyType,
                                   std::uint8_t* buffer, std::uint32_t* length) {
    TraceLine line("CertificateRead");
    line.HexField("container", container);
    line.Field("keyType", keyType);
    line.Pointer("buffer", buffer);
    line.Count("length", length);
    const std::uint32_t room = length != nullptr ? *length : 0;
    const std::uint32_t result =
        Real<FnCertificateRead>(SLOT_CERTIFICATE_READ)(container, keyType, buffer, length);
    line.Returned(result);
    line.Count("length", length);
    if (result == 0 && buffer != nullptr && length != nullptr) {
        // Only the bytes of the buffer, whatever length the library told.
        line.Bytes("certificate", buffer, *length < room ? *length : room, g_trace.withBytes);
    }
    line.Write();
    return result;
}

std::uint32_t TraceContainerGetInfo(std::uint32_t container, ContainerInfo* info) {
    TraceLine line("ContainerGetInfo");
    line.HexField("container", container);
    line.Pointer("info", info);
    const std::uint32_t result = Real<FnContainerGetInfo>(SLOT_CONTAINER_GET_INFO)(container, info);
    line.Returned(result);
    if (result == 0 && info != nullptr) {
        line.HexField("keyState1", info->u4KeyState1);
        line.HexField("keyState2", info->u4KeyState2);
    }
    line.Write();
    return result;
}

std::uint32_t TracePinChange(std::uint32_t slot, std::uint32_t pinType, const char* oldPin,
                             std::uint32_t oldLen, const char* newPin, std::uint32_t newLen) {
    TraceLine line("PinChange");
    line.Field("slot", slot);
    line.Field("pinType", pinType);
    line.Text(" oldPin=<PIN withheld> newPin=<PIN withheld>");
    const std::uint32_t result =
        Real<FnPinChange>(SLOT_PIN_CHANGE)(slot, pinType, oldPin, oldLen, newPin, newLen);
    line.Returned(result);
    line.Write();
    return result;
}

std::uint32_t TracePinGetInfo(std::uint32_t slotOrHandle, std::uint32_t pinType,
                              std::uint32_t* maxTries, std::uint32_t* triesLeft,
                              std::uint32_t* pinFlag) {
    TraceLine line("PinGetInfo");
    line.HexField("slotOrHandle", slotOrHandle);
    line.Field("pinType", pinType);
    const std::uint32_t result =
        Real<FnPinGetInfo>(SLOT_PIN_GET_INFO)(slotOrHandle, pinType, maxTries, triesLeft, pinFlag);
    line.Returned(result);
    if (result == 0) {
        line.Count("maxTries", maxTries);
        line.Count("triesLeft", triesLeft);
        line.Count("pinFlag", pinFlag);
    }
    line.Write();
    return result;
}

std::uint32_t TraceApplicationOpen(std::uint32_t slot, const char* name, std::uint32_t* handle) {
    TraceLine line("ApplicationOpen");
    line.Field("slot", slot);
    if (name != nullptr) {
        const void* end = std::memchr(name, 0, kNameShown);
        line.Quoted("name", std::string_view(name, end != nullptr
                                                       ? static_cast<std::size_t>(
                                                             static_cast<const char*>(end) - name)
                                                       : kNameShown));
    } else {
        line.Text(" name=null");
    }
    const std::uint32_t result = Real<FnApplicationOpen>(SLOT_APPLICATION_OPEN)(slot, name, handle);
    line.Returned(result);
    if (result == 0 && handle != nullptr) {
        line.HexField("handle", *handle);
    }
    line.Write();
    return result;
}

std::uint32_t TraceApplicationClose(std::uint32_t handle) {
    TraceLine line("ApplicationClose");
    line.HexField("handle", handle);
    const std::uint32_t result = Real<FnApplicationClose>(SLOT_APPLICATION_CLOSE)(handle);
    line.Returned(result);
    line.Write();
    return result;
}

std::uint32_t TracePublicKeyExport(std::uint32_t container, std::uint32_t keyType,
                                   PublicKeyBlob* blob) {
    TraceLine line("PublicKeyExport");
    line.HexField("container", container);
    line.Field("keyType", keyType);
    line.Pointer("blob", blob);
    const std::uint32_t result =
        Real<FnPublicKeyExport>(SLOT_PUBLIC_KEY_EXPORT)(container, keyType, blob);
    line.Returned(result);
    if (result == 0 && blob != nullptr) {
        line.HexField("algorithm", blob->u4Algorithm);
        line.Field("keyLength", blob->u4KeyLength);
        // The whole record: what its layout holds depends on the algorithm.
        line.Bytes("record", reinterpret_cast<const std::uint8_t*>(blob), sizeof(PublicKeyBlob),
                   g_trace.withBytes);
    }
    line.Write();
    return result;
}

template <class Fn>
void (*Untyped(Fn fn))() {
    return reinterpret_cast<void (*)()>(fn);
}

// The wrapper of each used slot, checked against its slot's type.
void (*Wrapper(TokenSlot slot))() {
    switch (slot) {
        case SLOT_LIB_INITIALIZE:
            return Untyped<FnLibInitialize>(TraceLibInitialize);
        case SLOT_SLOT_ENUMERATE:
            return Untyped<FnSlotEnumerate>(TraceSlotEnumerate);
        case SLOT_TOKEN_INITIALIZE:
            return Untyped<FnTokenInitialize>(TraceTokenInitialize);
        case SLOT_TOKEN_GET_INFO:
            return Untyped<FnTokenGetInfo>(TraceTokenGetInfo);
        case SLOT_CONTAINER_ENUMERATE:
            return Untyped<FnContainerEnumerate>(TraceContainerEnumerate);
        case SLOT_CERTIFICATE_READ:
            return Untyped<FnCertificateRead>(TraceCertificateRead);
        case SLOT_CONTAINER_GET_INFO:
            return Untyped<FnContainerGetInfo>(TraceContainerGetInfo);
        case SLOT_PIN_CHANGE:
            return Untyped<FnPinChange>(TracePinChange);
        case SLOT_PIN_GET_INFO:
            return Untyped<FnPinGetInfo>(TracePinGetInfo);
        case SLOT_APPLICATION_OPEN:
            return Untyped<FnApplicationOpen>(TraceApplicationOpen);
        case SLOT_APPLICATION_CLOSE:
            return Untyped<FnApplicationClose>(TraceApplicationClose);
        case SLOT_PUBLIC_KEY_EXPORT:
            return Untyped<FnPublicKeyExport>(TracePublicKeyExport);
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
        for (const TokenSlot slot : kWrappedSlots) {
            if (list->pfn[slot] != nullptr) {
                list->pfn[slot] = Wrapper(slot);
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
