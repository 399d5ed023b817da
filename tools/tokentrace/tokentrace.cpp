// tokentrace: a stand-in for the token library that loads the real one from a full path,
// hands its table on with every operation the library uses wrapped, and writes one line per
// call to a log (trace_line.h). Support equipment: it is never loaded by the shipped library
// unless a person puts it in the real library's place.
//
// PINs never reach the log, nor their lengths: the wrapper of PinChange forwards them
// without reading them.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "platform/environment.h"
#include "platform/log_file.h"
#include "platform/module.h"
#include "platform/module_probe.h"
#include "token/loader.h"
#include "token/records.h"
#include "tools/tokentrace/export.h"
#include "tools/tokentrace/trace_line.h"
#include "tools/tokentrace/trace_log.h"
#include "tools/tokentrace/trace_show.h"

TOKENTRACE_EXPORT std::uint32_t SlotGetFunctionList(pellox::SlotFunctionList* list);

namespace pellox::trace {
namespace {

// The entry's answer when the real library cannot be reached: the library's own "token
// library cannot be used".
constexpr std::uint32_t kUnavailable = RESULT_TOKEN_UNAVAILABLE;
constexpr std::size_t kPathCap = 4096;

// The real library, its operations as it handed them out, and what the log shows of bytes.
// Once loaded, the real library stays until this module is unloaded, as the library keeps its
// token library: then it goes too, so a reload of the trace reloads the real library.
//
// Any thread may call in at any time. The load and the fetch of the table happen under lock,
// one caller at a time; the operations are kept one atomic pointer per slot, so a wrapper
// running on one thread reads a whole pointer while another thread fetches the table again.
struct Trace {
    std::mutex lock;
    platform::ModuleHandle real = nullptr;  // under lock
    // The thread that holds lock while it loads and fetches; 0 when none does.
    std::atomic<std::uint32_t> loadingThread{0};
    std::array<std::atomic<void (*)()>, kSlotCount> table{};
    std::atomic<bool> withBytes{false};
    std::atomic<std::uint64_t> calls{0};
    // Why the latest fetch was refused, for keyassist doctor; empty after one succeeded.
    std::array<char, 2 * kPathCap> refusal{};  // under lock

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
    return reinterpret_cast<Fn>(g_trace.table[slot].load(std::memory_order_acquire));
}

// Calls are numbered in the order they start, from 1; both lines of a call carry its number.
std::uint64_t NextCall() {
    return g_trace.calls.fetch_add(1, std::memory_order_relaxed) + 1;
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

// The first line is written before the call is forwarded, so a call that never comes back is
// in the log. The caller is the return address of this very function, the one the table hands
// out.
template <TokenSlot slot, typename... Args>
struct Wrapper<slot, std::uint32_t (*)(Args...)> {
    static std::uint32_t Call(Args... args) {
        const void* caller = __builtin_return_address(0);
        const Show<slot> show{args...};
        const std::uint64_t call = NextCall();
        TraceLine first(OperationName(slot), call);
        first.Caller(caller);
        show.Inputs(first);
        first.Write();
        const std::uint32_t result = Real<std::uint32_t (*)(Args...)>(slot)(args...);
        TraceLine second(OperationName(slot), call, first);
        second.Returned(result);
        show.Outputs(second, result, g_trace.withBytes.load(std::memory_order_relaxed));
        second.Write();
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

// Refuse, and keep the reason for keyassist doctor (under lock), with the path and the
// system's code and text where there are any.
std::uint32_t RefuseKept(TraceLine& line, const char* reason, const char* path,
                         std::uint32_t systemCode, const char* systemText) {
    std::array<char, 32> code{};
    if (systemCode != 0) {
        FormatText(code.data(), code.size(), ", system error %u", systemCode);
    }
    const bool withText = systemText != nullptr && *systemText != '\0';
    FormatText(g_trace.refusal.data(), g_trace.refusal.size(), "%s%s%s%s%s%s", reason,
               path != nullptr ? ": " : "", path != nullptr ? path : "", code.data(),
               withText ? " (" : "", withText ? systemText : "");
    if (withText) {
        const std::size_t n = std::strlen(g_trace.refusal.data());
        if (n + 1 < g_trace.refusal.size()) {
            g_trace.refusal[n] = ')';
            g_trace.refusal[n + 1] = '\0';
        }
    }
    return Refuse(line, reason, systemText);
}

// Load the real library (when not yet loaded), fetch its table into the caller's and wrap
// what is used. Called under lock.
std::uint32_t LoadAndFetch(SlotFunctionList* list, TraceLine& line) {
    std::array<char, kPathCap> path{};
    const char* reason = nullptr;
    if (!RealModulePath(&path, &reason)) {
        return RefuseKept(line, reason, nullptr, 0, nullptr);
    }
    line.Quoted("module", path.data());
    g_trace.withBytes.store(ReadBytesSetting(), std::memory_order_relaxed);
    if (g_trace.real == nullptr) {
        g_trace.real = platform::ModuleLoadFile(path.data());
        if (g_trace.real == nullptr) {
            std::uint32_t code = 0;
            std::array<char, 1024> text{};
            platform::ModuleLoadError(&code, text.data(), static_cast<std::uint32_t>(text.size()));
            if (code != 0) {
                line.Field("systemCode", code);
            }
            return RefuseKept(line, "the real token library cannot be loaded", path.data(), code,
                              text.data());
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
        return RefuseKept(line, refusal, path.data(), 0, nullptr);
    }
    const std::uint32_t result = entry(list);
    line.Returned(result);
    if (result != 0) {
        FormatText(g_trace.refusal.data(), g_trace.refusal.size(),
                   "the real token library refused to hand over its table: %s, result 0x%08X",
                   path.data(), result);
    } else {
        g_trace.refusal[0] = '\0';
    }
    if (result == 0 && list != nullptr) {
        std::uint32_t wrapped = 0;
        std::uint32_t filled = 0;
        for (const auto fn : list->pfn) {
            filled += fn != nullptr ? 1 : 0;
        }
        // A library that hands out other operations to a later caller: the wrappers forward
        // to the latest.
        for (const UsedSlot& used : kUsedSlots) {
            if (list->pfn[used.slot] != nullptr) {
                g_trace.table[used.slot].store(list->pfn[used.slot], std::memory_order_release);
                list->pfn[used.slot] = WrapperOf(used.slot);
                ++wrapped;
            }
        }
        line.Field("wrapped", wrapped);
        line.Field("passedOn", filled - wrapped);
        line.Field("empty", static_cast<std::uint32_t>(kSlotCount) - filled);
    }
    line.Write();
    return result;
}

// Entry: its first line, then the load and the fetch, one thread at a time. The real library
// calling back into this entry while it loads (from its start-up or its own entry) is answered
// at once: waiting for the lock its own thread holds would never end.
std::uint32_t Entry(SlotFunctionList* list, const void* caller) {
    const std::uint64_t call = NextCall();
    TraceLine first("SlotGetFunctionList", call);
    first.Caller(caller);
    if (list != nullptr) {
        first.Field("size", list->u4Size);
    }
    first.Write();
    TraceLine line("SlotGetFunctionList", call, first);
    const std::uint32_t self = platform::CurrentThreadId();
    if (g_trace.loadingThread.load(std::memory_order_relaxed) == self) {
        return Refuse(line, "called back from the real token library while it loads", nullptr);
    }
    const std::lock_guard<std::mutex> hold(g_trace.lock);
    g_trace.loadingThread.store(self, std::memory_order_relaxed);
    const std::uint32_t result = LoadAndFetch(list, line);
    g_trace.loadingThread.store(0, std::memory_order_relaxed);
    return result;
}

}  // namespace
}  // namespace pellox::trace

TOKENTRACE_EXPORT std::uint32_t SlotGetFunctionList(pellox::SlotFunctionList* list) {
    return pellox::trace::Entry(list, __builtin_return_address(0));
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

// TraceRefusal: why this module's latest SlotGetFunctionList was refused ("the real token
// library cannot be loaded: PATH, system error 126 (...)"), for keyassist doctor; empty when
// it succeeded or none was made. Zero-terminated, *pLen its size with the zero byte (length
// in/out, as TraceForwardsTo).
TOKENTRACE_EXPORT std::uint32_t TraceRefusal(char* text, std::uint32_t* pLen) {
    if (pLen == nullptr) {
        return pellox::ERR_INVALID_ARG;
    }
    std::array<char, sizeof pellox::trace::g_trace.refusal> kept{};
    if (pellox::trace::g_trace.loadingThread.load(std::memory_order_relaxed) ==
        pellox::platform::CurrentThreadId()) {
        return pellox::RESULT_TOKEN_UNAVAILABLE;  // asked from inside the load, under its lock
    }
    {
        const std::lock_guard<std::mutex> hold(pellox::trace::g_trace.lock);
        kept = pellox::trace::g_trace.refusal;
    }
    return pellox::CopyOut(kept.data(), static_cast<std::uint32_t>(std::strlen(kept.data()) + 1),
                           text, pLen);
}
