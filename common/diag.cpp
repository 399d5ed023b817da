/*
 * Formats a message on the stack and passes it to the sink in DiagHook; a null format reports
 * nothing, and longer text arrives cut.
 */
#include "common/diag.h"

#include <array>
#include <cstdarg>

#include "common/bytes.h"

namespace pellox {

DiagSink* DiagHook = nullptr;

void DiagReport(std::uint32_t level, const char* module, std::uint32_t line, const char* fmt, ...) {
    std::array<char, 4097> text{};
    if (fmt == nullptr) {
        return;
    }
    std::va_list args;
    va_start(args, fmt);
    FormatTextV(text.data(), text.size(), fmt, &args);
    va_end(args);
    // The hook is read once, so the pointer checked is the pointer called.
    DiagSink* sink = DiagHook;
    if (sink == nullptr || sink->ops == nullptr || sink->ops->report == nullptr) {
        return;
    }
    sink->ops->report(sink, level, module, line, text.data());
}

}  // namespace pellox
