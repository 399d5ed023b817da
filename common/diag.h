// Diagnostic hook. Failing steps of the decoders report "u4Result = %08X" at level 2 with
// their module and line. The hook is null in a shipped library, so reports are formatted and
// dropped; only tests install a sink.
#pragma once

#include <cstdint>

namespace pellox {

struct DiagSink;

// The sink's table of operations. Only the second one is called.
struct DiagSinkOps {
    void (*reserved)(DiagSink* self);
    std::uint32_t (*report)(DiagSink* self, std::uint32_t level, const char* module,
                            std::uint32_t line, const char* message);
};

struct DiagSink {
    const DiagSinkOps* ops;  // first word: the operations table
};

// Process-wide sink, null unless a test installs one. Read without a lock.
extern DiagSink* DiagHook;

inline constexpr std::uint32_t DIAG_LEVEL_ERROR = 2;

// DiagReport formats the message into a 4097-byte buffer and hands it to the sink, if any.
void DiagReport(std::uint32_t level, const char* module, std::uint32_t line, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;

// Reports a failing step's result code the way every decoder does.
#define PELLOX_DIAG_RESULT(module, code)                                                    \
    ::pellox::DiagReport(::pellox::DIAG_LEVEL_ERROR, (module), __LINE__, "u4Result = %08X", \
                         static_cast<unsigned>(code))

}  // namespace pellox
