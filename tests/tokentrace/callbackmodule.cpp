// A token library that calls back into the trace module while the trace loads it: from inside
// its "SlotGetFunctionList" it calls the trace's own entry (the module at VXCALLBACK_TRACE)
// and records the answer in VXCALLBACK_RESULT (hex), then hands out a table with LibInitialize.
#include <array>
#include <cstdint>
#include <cstdio>

#include "platform/module.h"
#include "platform/module_probe.h"
#include "sim/export.h"
#include "sim/host.h"
#include "token/records.h"

namespace {

std::uint32_t LibInitialize() {
    return 0;
}

void CallTheTraceBack() {
    const auto path = pellox::sim::EnvGet("VXCALLBACK_TRACE");
    if (!path) {
        return;
    }
    pellox::platform::ModuleHandle trace = pellox::platform::ModuleLoadFile(path->c_str());
    auto entry = reinterpret_cast<pellox::FnSlotGetFunctionList>(
        pellox::platform::ModuleSymbol(trace, "SlotGetFunctionList"));
    if (entry != nullptr) {
        pellox::SlotFunctionList table{pellox::kSlotFunctionListSize, 0, {}};
        std::array<char, 16> text{};
        std::snprintf(text.data(), text.size(), "%08X", entry(&table));
        pellox::sim::EnvSet("VXCALLBACK_RESULT", text.data());
    }
    pellox::platform::ModuleUnload(trace);
}

}  // namespace

VXSIM_EXPORT std::uint32_t SlotGetFunctionList(pellox::SlotFunctionList* list) {
    if (list == nullptr || list->u4Size < pellox::kSlotFunctionListSize) {
        return 1;
    }
    CallTheTraceBack();
    list->pfn = {};
    list->pfn[pellox::SLOT_LIB_INITIALIZE] = reinterpret_cast<void (*)()>(&LibInitialize);
    return 0;
}
