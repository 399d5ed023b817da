// The trace's log: where the lines go. Opened at the first line, from PELLOX_TRACE_FILE or
// beside the module, else standard error.
#pragma once

#include <cstddef>

namespace pellox::trace {

// LogWrite hands one whole line, with its end of line, to the log.
void LogWrite(const char* bytes, std::size_t n);
// LogClose closes the log (the module's unload).
void LogClose();

}  // namespace pellox::trace
