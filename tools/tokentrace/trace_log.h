// The trace's settings and its log, each set up once, by the first thread that needs it,
// through the system's one-time initialisation.
//
// The log is a regular file: PELLOX_TRACE_FILE or log=, else tokentrace.log beside the trace
// module; when that cannot be opened, the per-user place (platform::LogFileUserPath); when
// that fails too, the calls go on untraced. Nothing ever goes to standard error. What went
// wrong (a refused path and its reason, the settings' problems) is the log's first line. The
// log is capped: one over its cap when first opened is renamed to NAME.1 and begun anew; one
// that reaches it while running gets a last line saying so and nothing more. A write the
// system refuses (a full disk) stops the logging. After the until= day (UTC) nothing is
// logged.
#pragma once

#include <cstddef>

#include "tools/tokentrace/trace_settings.h"

namespace pellox::trace {

// Settings: the settings in force, read once (tokentrace.ini beside the trace module, then the
// environment).
const TraceSettings& Settings();

// LogWrite hands one whole line, with its end of line, to the log, in one write.
void LogWrite(const char* bytes, std::size_t n);
// LogClose closes the log (the module's unload).
void LogClose();

}  // namespace pellox::trace
